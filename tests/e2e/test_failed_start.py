"""A start that cannot succeed: one line on standard error, an abort, no
window and no state file, under a window manager that would list any window
shown."""

import shutil
import signal

import pytest

DESKTOP_OPTIONS = {"window_manager": True}


def without_a_display(desktop, binary):
    return [binary], {"DISPLAY": None, "WAYLAND_DISPLAY": None}, "Murvo failed to start: cannot open the display"


def without_the_web_extension(desktop, binary):
    # A copy of the binary alone, as a broken installation would leave it.
    folder = desktop.root / "lonely"
    folder.mkdir(exist_ok=True)
    copy = shutil.copy2(binary, folder / "murvo")
    return [copy], {}, f"Murvo failed to start: the web extension is missing from {folder / 'web-extensions'}"


@pytest.mark.parametrize("provoke", [without_a_display, without_the_web_extension],
                         ids=["no-display", "no-web-extension"])
def test_failed_start_says_why_in_one_line_and_aborts(desktop, murvo_binary, launch, provoke):
    argv, env, line = provoke(desktop, murvo_binary)
    state_folder = desktop.config_home / "orvi.murvo.desktop"
    shutil.rmtree(state_folder, ignore_errors=True)
    with desktop.watch_client_list() as clients:
        program = launch(desktop, argv, env=env)
        code = program.wait_exit(15)
    assert (program.stderr(), program.stdout()) == (line + "\n", "")
    assert code == -signal.SIGABRT
    assert clients.windows() == set()
    assert not state_folder.exists()
