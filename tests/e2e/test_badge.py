"""The unread count in the page title, as the launcher-entry signal that
docks and taskbars read."""

import pytest

from harness.service import simple_page

# The desktop entry's file, which docks match the signal to.
APP_URI = "application://orvi.murvo.desktop.desktop"
SET_TITLE = "document.title = arguments[0]"


def shown(count):
    return lambda e: e["app_uri"] == APP_URI and e["properties"].get("count-visible") is True \
        and e["properties"].get("count") == count


def cleared(entry):
    return entry["app_uri"] == APP_URI and entry["properties"].get("count-visible") is False


@pytest.fixture
def session(shared_murvo, service):
    service.route("*", "/", simple_page("home"))
    shared_murvo.session.get("https://murvo.app/")
    return shared_murvo.session


@pytest.mark.parametrize("title, count", [
    ("(3) Inbox", 3),
    ("(1) x", 1),
    ("(250) x", 250),
    (" \t( +12 )x", 12),
])
def test_title_with_a_count_shows_the_badge(session, desktop, title, count):
    session.execute(SET_TITLE, title)
    desktop.launcher_entries.wait_for(shown(count), what=f"a badge of {count}")


@pytest.mark.parametrize("title", [
    "Inbox", "(0) Inbox", "(-2) Inbox", "(99+) Inbox", "Inbox (3)", "((3))", "(1,234)",
    "(9223372036854775808) Inbox",
])
def test_title_without_a_usable_count_clears_the_badge(session, desktop, title):
    session.execute(SET_TITLE, "(5) Inbox")
    desktop.launcher_entries.wait_for(shown(5))
    desktop.launcher_entries.mark()
    session.execute(SET_TITLE, title)
    desktop.launcher_entries.wait_for(cleared, what=f"the badge to clear for {title!r}")
    assert not [e for e in desktop.launcher_entries.new_entries() if e["properties"].get("count-visible")]


def test_each_document_reports_its_title_even_when_unchanged(session, desktop, service):
    # WebKit does not announce a title equal to the previous document's, so
    # this catches a hook that listens to title changes alone.
    service.route("murvo.app", "/inbox", simple_page("(4) Inbox"))
    session.get("https://murvo.app/inbox")
    desktop.launcher_entries.wait_for(shown(4))
    desktop.launcher_entries.mark()
    session.refresh()
    desktop.launcher_entries.wait_for(shown(4), what="the badge to be set again after a reload")
