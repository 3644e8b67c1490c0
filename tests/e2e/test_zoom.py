"""Page zoom from the keyboard and the mouse wheel, which the shell binds
itself (the webview has no zoom control of its own), and the zoom kept
across runs in a file of its own beside the window-state file."""

import json

import pytest
from gi.repository import Gio, GLib

from harness.service import simple_page
from harness.wait import stays_false, wait_until

DESKTOP_OPTIONS = {"window_manager": True}
# Zooming in makes a CSS pixel larger, so fewer of them fit across.
WIDTH = "return window.innerWidth"


@pytest.fixture
def zoomable(shared_murvo, service, desktop):
    service.route("*", "/", simple_page("home"))
    session = shared_murvo.session
    session.get("https://murvo.app/")
    session.wait_for_url("https://murvo.app/")
    window = shared_murvo.main_window()
    desktop.activate(window)
    desktop.run(["xdotool", "key", "--clearmodifiers", "ctrl+0"], check=True)
    wait_until(lambda: session.execute(WIDTH) == 1320, 10, what="zoom at 100 %")
    return session, window


def width_after(desktop, session, before, argv):
    desktop.run(argv, check=True)
    return wait_until(lambda: (w := session.execute(WIDTH)) != before and w, 10, what=f"a zoom change by {argv}")


def test_keyboard_zooms_in_out_and_back(zoomable, desktop):
    session, _ = zoomable
    bigger = width_after(desktop, session, 1320, ["xdotool", "key", "--clearmodifiers", "ctrl+plus"])
    assert bigger < 1320
    smaller = width_after(desktop, session, bigger, ["xdotool", "key", "--clearmodifiers", "ctrl+minus"])
    assert smaller > bigger
    smaller = width_after(desktop, session, smaller, ["xdotool", "key", "--clearmodifiers", "ctrl+minus"])
    assert smaller > 1320
    assert width_after(desktop, session, smaller, ["xdotool", "key", "--clearmodifiers", "ctrl+0"]) == 1320


def test_ctrl_wheel_zooms(zoomable, desktop):
    session, window = zoomable
    desktop.run(["xdotool", "mousemove", "--window", str(window), "200", "200"], check=True)
    wheel_up = ["xdotool", "keydown", "ctrl", "click", "4", "keyup", "ctrl"]
    zoomed = width_after(desktop, session, 1320, wheel_up)
    assert zoomed < 1320
    # A plain wheel scrolls and leaves the zoom alone.
    desktop.run(["xdotool", "click", "5"], check=True)
    assert stays_false(lambda: session.execute(WIDTH) != zoomed, 1.0) is True
    wheel_down = ["xdotool", "keydown", "ctrl", "click", "5", "click", "5", "keyup", "ctrl"]
    assert width_after(desktop, session, zoomed, wheel_down) > zoomed


# The page zoom as the page sees it: zooming leaves devicePixelRatio and the
# visual viewport alone, but fewer CSS pixels fit across the same window.
PAGE_WIDTHS = "return [window.outerWidth, window.innerWidth]"


def page_zoom_is(session, level):
    """Whether the page is laid out at `level`, to the CSS pixel the layout
    rounds to (1.21 and 1.331 differ by about 90 of them)."""
    outer, inner = session.execute(PAGE_WIDTHS)
    return abs(inner - outer / level) <= 1


def zoom_file(on):
    return on.config_home / "orvi.murvo.desktop" / ".zoom.json"


def zoom_text(level):
    """The zoom file as the program writes it for the main window."""
    return '{\n  "main": ' + json.dumps(float(level)) + "\n}"


@pytest.fixture
def own_start(make_desktop, service, murvo_binary, launch):
    """start(on) -> (desktop, program, window): the program under WebDriver on
    a desktop of its own (the module's shared program holds the instance on
    the module's), on the service's page, with its tray item registered;
    quitting goes through it, so that the exit is an orderly one."""
    service.route("*", "/", simple_page("home"))

    def start(on=None):
        on = on or make_desktop(window_manager=True)
        program = launch(on, [murvo_binary], webdriver=True)
        program.session.wait_for_url("https://murvo.app/", timeout=30)
        window = program.main_window()
        on.tray_item(timeout=20)
        return on, program, window

    return start


def quit_from_tray(on, program):
    item = on.tray_item()
    try:
        item.click_menu_item(item.menu_item_by_label("Quit Murvo"))
    except GLib.Error as error:
        # The program may be gone before it answers the click.
        if not error.matches(Gio.dbus_error_quark(), Gio.DBusError.NO_REPLY):
            raise
    wait_until(lambda: not program.running(), 15, what="the program to quit")


def test_zoom_survives_a_restart(own_start):
    on, program, window = own_start()
    session = program.session
    assert not zoom_file(on).exists()
    assert page_zoom_is(session, 1.0)
    on.activate(window)
    for steps in (1, 2, 3):
        on.run(["xdotool", "key", "--clearmodifiers", "ctrl+plus"], check=True)
        wait_until(lambda: page_zoom_is(session, 1.1 ** steps), 10, what=f"{steps} zoom steps")
    quit_from_tray(on, program)

    written = zoom_file(on).read_text()
    level = json.loads(written)["main"]
    assert level == pytest.approx(1.331)
    assert written == zoom_text(level)

    _on, again, _window = own_start(on)
    assert page_zoom_is(again.session, 1.331)


@pytest.mark.parametrize("text, level", [
    ('{"main": 1.25}', 1.25),
    ('{"main": 1.25', 1.0),
    ('{"main": 9}', 1.0),
    ('{"main": "1.25"}', 1.0),
    ('{"main": 1.25, "main": 1.25}', 1.0),
], ids=["usable", "malformed", "out-of-range", "not-a-number", "key-twice"])
def test_zoom_file_is_taken_only_when_usable_and_written_at_exit(make_desktop, own_start, text, level):
    on = make_desktop(window_manager=True)
    zoom_file(on).parent.mkdir(parents=True)
    zoom_file(on).write_text(text)
    _on, program, _window = own_start(on)
    # The level is set before the window's first document, so the page has
    # it from the start.
    assert page_zoom_is(program.session, level)
    quit_from_tray(on, program)
    assert zoom_file(on).read_text() == zoom_text(level)
    # The window-state file is written as before, and nothing else.
    assert sorted(p.name for p in zoom_file(on).parent.iterdir()) == [".window-state.json", ".zoom.json"]
