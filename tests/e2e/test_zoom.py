"""Page zoom from the keyboard and the mouse wheel, which the shell binds
itself (the webview has no zoom control of its own)."""

import pytest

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
