"""A start that cannot succeed: one line on standard error, an abort, no
window and no state file, under a window manager that would list any window
shown."""

import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

DESKTOP_OPTIONS = {"window_manager": True}

NO_DISPLAY = ("Murvo failed to start: cannot open the display: Murvo needs a graphical session; start it from the"
              " desktop, or set DISPLAY (X11) or WAYLAND_DISPLAY to the session's display")


@pytest.fixture
def hide():
    """hide(folder): an empty, read-only folder shows in its place until the
    test ends (the suite has a mount namespace of its own)."""
    hidden = []

    def hide_folder(folder):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=4k,mode=755", "hidden", str(folder)], check=True)
        hidden.append(folder)

    yield hide_folder
    for folder in reversed(hidden):
        subprocess.run(["umount", str(folder)], check=True)


def without_a_display(desktop, binary, hide):
    return [binary], {"DISPLAY": None, "WAYLAND_DISPLAY": None}, NO_DISPLAY


def with_an_unreachable_display(desktop, binary, hide):
    # No server answers for this display in the suite's namespaces.
    return [binary], {"DISPLAY": ":87", "WAYLAND_DISPLAY": None}, NO_DISPLAY


def without_the_web_extension(desktop, binary, hide):
    # The build tree's program, its module gone: it says where it looked,
    # and takes no installed module instead.
    folder = binary.parent / "web-extensions"
    if not folder.is_dir():
        pytest.skip(f"{binary} is not a program in its build tree")
    hide(folder)
    return [binary], {}, f"Murvo failed to start: the web extension is missing from {folder}"


def copied_out_of_the_build_tree(desktop, binary, hide):
    # A copy away from the build tree is an installed program, even with a
    # module lying beside it: it looks in the private folder it was
    # configured with, and only there.
    installed = os.environ.get("MURVO_E2E_INSTALLED_WEB_EXTENSIONS")
    if not installed or not (binary.parent / "web-extensions").is_dir():
        pytest.skip("needs a build-tree program and MURVO_E2E_INSTALLED_WEB_EXTENSIONS (ctest sets it)")
    folder = desktop.root / "lonely"
    folder.mkdir(exist_ok=True)
    copy = shutil.copy2(binary, folder / "murvo")
    shutil.copytree(binary.parent / "web-extensions", folder / "web-extensions", dirs_exist_ok=True)
    if Path(installed).is_dir():
        hide(installed)  # an installation on this machine
    return [copy], {}, f"Murvo failed to start: the web extension is missing from {installed}"


@pytest.mark.parametrize("provoke", [
    without_a_display, with_an_unreachable_display, without_the_web_extension, copied_out_of_the_build_tree,
], ids=["no-display", "unreachable-display", "no-web-extension", "copy-out-of-the-build-tree"])
def test_failed_start_says_why_in_one_line_and_aborts(desktop, murvo_binary, launch, hide, provoke):
    argv, env, line = provoke(desktop, murvo_binary, hide)
    state_folder = desktop.config_home / "orvi.murvo.desktop"
    shutil.rmtree(state_folder, ignore_errors=True)
    with desktop.watch_client_list() as clients:
        program = launch(desktop, argv, env=env)
        code = program.wait_exit(15)
    # One line: the failing thread, the place in the source, then the reason.
    assert re.fullmatch(r"thread 'main' failed at shell/src/lib\.cpp:\d+:\d+: " + re.escape(line) + "\n",
                        program.stderr()), program.stderr()
    assert program.stdout() == ""
    assert code == -signal.SIGABRT
    assert clients.windows() == set()
    assert not state_folder.exists()
