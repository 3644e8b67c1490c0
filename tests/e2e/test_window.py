"""The main window under a window manager: first-start geometry, minimum
size, attention requests and a notification click bringing it forward."""

import pytest

from harness.service import simple_page
from harness.wait import wait_until

DESKTOP_OPTIONS = {"window_manager": True}
SCREEN = (1920, 1080)

CONSTRUCT = """
const done = arguments[arguments.length - 1];
const n = new Notification(arguments[0]);
n.onshow = () => done('show');
n.onerror = () => done('error');
setTimeout(() => done('neither'), 10000);
"""


@pytest.fixture
def session(shared_murvo, service):
    service.route("*", "/", simple_page("home"))
    shared_murvo.session.get("https://murvo.app/")
    return shared_murvo.session


def count_while_minimised(session, desktop, window):
    """Sets a count until the window asks for attention. The program learns
    that its window lost focus from an event that may come after the title
    change; until then it rightly asks for nothing, so the count is set
    again (a new one each time, since an unchanged title is not reported)."""
    counts = iter(range(2, 1000))
    wait_until(lambda: session.execute(f"document.title = '({next(counts)}) minimised'") or desktop.is_urgent(window),
               10, interval=0.5, what="the urgency hint")


def test_first_start_geometry_and_minimum_size(make_desktop, service, murvo_binary, launch):
    own = make_desktop(window_manager=True)
    program = launch(own, [murvo_binary])
    window = program.main_window()
    x, y, width, height = own.window_geometry(window)
    assert (width, height) == (1320, 860)
    # Centred, give or take the window manager's decorations.
    assert abs(x + width / 2 - SCREEN[0] / 2) <= 40 and abs(y + height / 2 - SCREEN[1] / 2) <= 40, (x, y)
    assert own.minimum_size(window) == (960, 640)


def test_badge_while_in_the_background_asks_for_attention(shared_murvo, session, desktop):
    window = shared_murvo.main_window()
    desktop.activate(window)
    session.execute("document.title = '(1) focused'")
    desktop.launcher_entries.wait_for(lambda e: e["properties"].get("count") == 1)
    assert not desktop.is_urgent(window)

    desktop.minimize(window)
    count_while_minimised(session, desktop, window)
    # Becoming the active window clears the request (GTK does not).
    desktop.activate(window)
    wait_until(lambda: not desktop.is_urgent(window), 10, what="the urgency hint to clear")


def test_the_attention_request_ends_with_the_count(shared_murvo, session, desktop):
    window = shared_murvo.main_window()
    desktop.minimize(window)
    count_while_minimised(session, desktop, window)
    # Read elsewhere while the window stays minimised: nothing waits any more.
    session.execute("document.title = 'Inbox'")
    wait_until(lambda: not desktop.is_urgent(window), 10, what="the urgency hint to clear with the count")
    desktop.activate(window)


@pytest.mark.parametrize("token", ["", "murvo-e2e-token_TIME0"], ids=["no-token", "token"])
def test_clicking_a_notification_brings_the_window_forward(shared_murvo, session, desktop, token):
    window = shared_murvo.main_window()
    desktop.minimize(window)
    assert session.execute_async(CONSTRUCT, "click me") == "show"
    entry = desktop.notifications.wait_for(lambda e: e["call"] == "Notify")
    assert "default" in entry["actions"][::2], entry["actions"]
    desktop.notifications_control().invoke_action(entry["id"], "default", token)
    wait_until(lambda: desktop.is_viewable(window) and desktop.active_window() == window, 10,
               what="the main window to come forward")
