"""What stays in the window and what goes to the desktop's default handlers,
driven by real clicks in the program's window."""

import pytest

from harness.pages import assert_nothing_else_opened, click_new_button, click_new_link
from harness.service import simple_page

HOME = "https://murvo.app/"

# (link, where the window ends up)
STAYS = [
    ("https://chat.murvo.app/", "https://chat.murvo.app/"),
    ("https://MURVO.APP/Inbox", "https://murvo.app/Inbox"),
    ("https://murvo.app/storage", "https://murvo.app/storage"),
    ("https://murvo.app/docs/storage/x", "https://murvo.app/docs/storage/x"),
    ("https://files.murvo-fs.io/doc", "https://files.murvo-fs.io/doc"),
    ("https://view.officeapps.live.com/op/view.aspx", "https://view.officeapps.live.com/op/view.aspx"),
    ("http://localhost/", "http://localhost/"),
    ("https://127.0.0.1:8443/x", "https://127.0.0.1:8443/x"),
    ("about:blank", "about:blank"),
]

# (link, what the default handler receives: the normalised URL, byte for byte)
EXTERNAL = [
    ("https://other.test/landing?q=1&r=%20#frag", "https://other.test/landing?q=1&r=%20#frag"),
    ("https://OTHER.test/Case", "https://other.test/Case"),
    ("https://evilmurvo.app/", "https://evilmurvo.app/"),
    ("https://other.test/?next=https://murvo.app/", "https://other.test/?next=https://murvo.app/"),
    ("mailto:someone@example.com?subject=Hi%20there", "mailto:someone@example.com?subject=Hi%20there"),
    ("tel:+15551234567", "tel:+15551234567"),
    ("https://murvo.app/storage/files/report.pdf", "https://murvo.app/storage/files/report.pdf"),
    ("https://chat.murvo.app/storage/x", "https://chat.murvo.app/storage/x"),
    ("https://files.murvo-fs.io/storage/doc.pdf", "https://files.murvo-fs.io/storage/doc.pdf"),
    ("http://[::1]/", "http://[::1]/"),
    ("https://murvo-web.fly.dev/", "https://murvo-web.fly.dev/"),
]


@pytest.fixture
def session(shared_murvo, service):
    service.route("*", "/", simple_page("home"))
    shared_murvo.session.get(HOME)
    shared_murvo.session.wait_for_url(HOME)
    return shared_murvo.session


@pytest.mark.parametrize("link, arrives_at", STAYS)
def test_link_stays_in_the_window(session, desktop, link, arrives_at):
    click_new_link(session, link)
    session.wait_for_url(arrives_at)
    assert_nothing_else_opened(session, desktop)


@pytest.mark.parametrize("link, handed_over", EXTERNAL)
def test_link_goes_to_the_default_handler(session, desktop, link, handed_over):
    click_new_link(session, link)
    entry = desktop.opened_urls.wait_for(what=f"{handed_over} at the default handler")
    assert entry["argv"] == [handed_over]
    assert session.url() == HOME
    desktop.opened_urls.mark()
    assert_nothing_else_opened(session, desktop)


@pytest.mark.parametrize("open_it, handed_over", [
    # A new window is never opened in the program, not even for its own pages.
    (lambda s: click_new_link(s, "https://murvo.app/elsewhere", target="_blank"), "https://murvo.app/elsewhere"),
    (lambda s: click_new_link(s, "https://other.test/blank", target="_blank"), "https://other.test/blank"),
    (lambda s: click_new_button(s, "window.open('https://other.test/popup')"), "https://other.test/popup"),
    (lambda s: click_new_button(s, "window.open('mailto:a@example.com')"), "mailto:a@example.com"),
], ids=["blank-service", "blank-foreign", "open-foreign", "open-mailto"])
def test_new_window_requests_go_to_the_default_handler(session, desktop, open_it, handed_over):
    open_it(session)
    assert desktop.opened_urls.wait_for()["argv"] == [handed_over]
    assert len(session.window_handles()) == 1
    assert session.url() == HOME
    desktop.opened_urls.mark()
    assert_nothing_else_opened(session, desktop)


@pytest.mark.parametrize("open_it", [
    lambda s: click_new_link(s, "file:///etc/hostname"),
    lambda s: click_new_link(s, "ftp://other.test/file"),
    # window.open() with no URL asks for about:blank, which is dropped.
    lambda s: click_new_button(s, "window.open()"),
], ids=["file", "ftp", "open-blank"])
def test_other_schemes_are_dropped(session, desktop, open_it):
    open_it(session)
    assert_nothing_else_opened(session, desktop)
    assert session.url() == HOME
    assert len(session.window_handles()) == 1


def test_foreign_iframe_is_not_handed_to_the_browser(session, desktop, service):
    # The policy is about where the window goes; a frame inside the service's
    # page is not a navigation of the window and must not open a browser tab.
    session.get("https://murvo.app/e2e/links")
    service.wait_for_request(lambda r: r.host == "other.test" and r.path == "/e2e/frame")
    assert session.url() == "https://murvo.app/e2e/links"
    assert_nothing_else_opened(session, desktop)


def test_one_click_hands_one_url_to_the_browser(session, desktop):
    # A page that opens a burst of windows from one click gets one through.
    click_new_button(session, "for (let i = 0; i < 10; i++) window.open('https://other.test/burst' + i)")
    assert desktop.opened_urls.wait_for()["argv"] == ["https://other.test/burst0"]
    desktop.opened_urls.mark()
    assert_nothing_else_opened(session, desktop)
    desktop.opened_urls.mark()
    # The next click is a new action of the user's.
    click_new_button(session, "window.open('https://other.test/next')")
    assert desktop.opened_urls.wait_for()["argv"] == ["https://other.test/next"]
    desktop.opened_urls.mark()
    # Without a user action nothing is handed over at all.
    session.execute("setTimeout(() => window.open('https://other.test/unasked'), 0)")
    assert_nothing_else_opened(session, desktop)
