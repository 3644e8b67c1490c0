"""The session ending under the program, as a user's day ends: a session
manager or `systemctl --user stop` sending SIGTERM, the terminal going away
(SIGHUP), the display connection closing. The window's place and the page
zoom are saved as a Quit saves them, and the program then ends as it would
have without: by the signal, or with 1 for the lost display."""

import json
import signal

import pytest

from harness.service import simple_page
from harness.wait import wait_until

DESKTOP_OPTIONS = {"window_manager": True}
PLACE = (200, 120, 1000, 700)
# Written compactly: the program writes its own layout, so a file in this
# one afterwards was never saved.
SEEDED_ZOOM = '{"main":1.5}'


@pytest.fixture
def config(desktop, service):
    service.route("*", "/", simple_page("home"))
    folder = desktop.config_home / "orvi.murvo.desktop"
    for name in (".window-state.json", ".zoom.json"):
        (folder / name).unlink(missing_ok=True)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ".zoom.json").write_text(SEEDED_ZOOM)
    return folder


def started_and_moved(desktop, murvo_binary, launch):
    program = launch(desktop, [murvo_binary])
    window = program.main_window()
    item = desktop.tray_item(timeout=20)
    desktop.move_resize(window, *PLACE)
    wait_until(lambda: desktop.outer_geometry(window) == PLACE, 10, what="the window at its new place")
    # A round trip through the program's loop, which has then taken the
    # window manager's configure events that came before it.
    item.properties()
    return program, window


def saved(config):
    state = json.loads((config / ".window-state.json").read_text())["main"]
    zoom = (config / ".zoom.json").read_text()
    return (state["x"], state["y"], state["width"], state["height"]), zoom


@pytest.mark.parametrize("end, code", [
    (lambda desktop, program, window: program.signal(signal.SIGTERM), -signal.SIGTERM),
    (lambda desktop, program, window: program.signal(signal.SIGHUP), -signal.SIGHUP),
    # The X server ends the client's connection, as when the display goes.
    (lambda desktop, program, window: desktop.run(["xkill", "-id", str(window)], check=True), 1),
], ids=["SIGTERM", "SIGHUP", "display-closed"])
def test_the_state_is_saved_when_the_session_ends(desktop, murvo_binary, launch, config, end, code):
    program, window = started_and_moved(desktop, murvo_binary, launch)
    end(desktop, program, window)
    assert program.wait_exit(15) == code
    place, zoom = saved(config)
    assert place == PLACE
    # The restored zoom, written again in the program's own layout.
    assert zoom == '{\n  "main": 1.5\n}'


def test_a_second_signal_ends_the_program_at_once(desktop, murvo_binary, launch, config):
    program, _window = started_and_moved(desktop, murvo_binary, launch)
    # Both arrive together: the first asks for the orderly end, the second
    # ends the program before it gets there, and nothing is half written.
    program.signal(signal.SIGSTOP)
    program.signal(signal.SIGTERM)
    program.signal(signal.SIGHUP)
    program.signal(signal.SIGCONT)
    assert program.wait_exit(15) in (-signal.SIGTERM, -signal.SIGHUP)
    assert not (config / ".window-state.json").exists()
    assert (config / ".zoom.json").read_text() == SEEDED_ZOOM
    assert not [p.name for p in config.iterdir() if p.name not in (".zoom.json",)]
