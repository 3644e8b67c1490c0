"""The options the program answers itself, before anything else starts:
--version and --help print to standard output and end with 0, an option it
does not know is one line on standard error and exit code 2. The same
without a display, with one, and while an instance runs, which they leave
alone (a hand-over would bring its window forward)."""

import subprocess

import pytest

from harness.wait import wait_until

DESKTOP_OPTIONS = {"window_manager": True}
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher")

USAGE_START = "Usage: murvo [OPTION]... [URL]...\n"
UNKNOWN = "murvo: unrecognized option '--bogus' (see 'murvo --help')\n"

ANSWERS = [
    pytest.param(["--version"], 0, "Murvo 1.0.4\n", "", id="version"),
    pytest.param(["--help"], 0, USAGE_START, "", id="help"),
    # After an argument that would be handed over, and before a known one.
    pytest.param(["https://murvo.app/", "--bogus", "--version"], 2, "", UNKNOWN, id="unknown-option"),
]


@pytest.fixture(params=["no-display", "display", "instance-running"])
def situation(request, desktop, service, murvo_binary, launch):
    """The environment of the command, the windows the desktop has, and a
    check that the running instance (if any) is as it was."""
    if request.param == "no-display":
        return {"DISPLAY": None, "WAYLAND_DISPLAY": None}, set(), lambda: None
    if request.param == "display":
        return {}, set(), lambda: None
    instance = launch(desktop, [murvo_binary], name="instance")
    window = instance.main_window()
    item = desktop.tray_item(timeout=20)
    desktop.minimize(window)
    wait_until(lambda: not desktop.is_viewable(window), 10, what="the instance's window to be minimised")

    def left_alone():
        # A call that the instance answers from its event loop: any
        # hand-over that reached it before would have shown the window by
        # the time the answer comes.
        assert desktop.bus.get_property(item.service, item.path, "org.kde.StatusNotifierItem", "Id") == "murvo"
        assert instance.running()
        assert not desktop.is_viewable(window)
        assert desktop.bus.get_property(*WATCHER, "RegisteredStatusNotifierItems") == [f"{item.service}{item.path}"]

    return {}, {window}, left_alone


@pytest.mark.parametrize("args, code, out, err", ANSWERS)
def test_options_are_answered_before_anything_starts(desktop, murvo_binary, launch, situation, args, code, out, err):
    env, windows, left_alone = situation
    with desktop.watch_client_list() as clients:
        program = launch(desktop, [murvo_binary, *args], env=env, name="command")
        assert program.wait_exit(10) == code
    if out == USAGE_START:
        assert program.stdout().startswith(USAGE_START) and "\n      --version  " in program.stdout()
    else:
        assert program.stdout() == out
    assert program.stderr() == err
    assert clients.windows() == windows
    left_alone()


def test_an_answer_that_cannot_be_written_is_a_failure(desktop, murvo_binary):
    with open("/dev/full", "w") as full:
        result = subprocess.run([str(murvo_binary), "--version"], stdout=full, stderr=subprocess.PIPE, text=True,
                                env=desktop.env, timeout=10)
    assert result.returncode == 1
    assert result.stderr == "murvo: cannot write the answer: No space left on device\n"
