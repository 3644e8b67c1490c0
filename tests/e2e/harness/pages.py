"""Page-side helpers for driving the program's window through WebDriver."""

import itertools
import json

from .service import Page

_sentinels = itertools.count(1)

ADD_LINK = """
const [href, target, id] = arguments;
const link = document.createElement('a');
link.href = href;
link.id = id;
link.textContent = id;
if (target) link.target = target;
link.style.display = 'block';
document.body.prepend(link);
"""

ADD_BUTTON = """
const [code, id] = arguments;
const button = document.createElement('button');
button.id = id;
button.textContent = id;
button.setAttribute('onclick', code);
document.body.prepend(button);
"""


def click_new_link(session, href, target=None):
    """Adds a link to the current page and clicks it like a user would."""
    element_id = f"link{next(_sentinels)}"
    session.execute(ADD_LINK, href, target, element_id)
    session.find(f"#{element_id}").click()


def click_new_button(session, code):
    """Adds a button whose click runs `code` and clicks it (a user gesture,
    which window.open needs)."""
    element_id = f"button{next(_sentinels)}"
    session.execute(ADD_BUTTON, code, element_id)
    session.find(f"#{element_id}").click()


def assert_nothing_else_opened(session, desktop):
    """Checks that no URL reached the default handler since the log's mark
    (a test that expects one marks the log again once it has arrived),
    without waiting a fixed time: a sentinel link is clicked, and it must be
    the only thing the handler receives."""
    sentinel = f"https://other.test/sentinel-{next(_sentinels)}"
    click_new_link(session, sentinel)
    desktop.opened_urls.wait_for(lambda e: e["argv"] == [sentinel], what=f"the sentinel {sentinel}")
    opened = [e["argv"] for e in desktop.opened_urls.new_entries()]
    assert opened == [[sentinel]], f"unexpected URLs handed to the default handler: {opened}"


def attachment(name, content=b"payload", content_type="application/octet-stream"):
    """A response that the browser saves as a download named `name`."""
    return Page(content, content_type, headers={"Content-Disposition": f'attachment; filename="{name}"'})


def notification_page(title, body):
    """A page that shows one notification as it loads and reports the
    outcome in its title ("shown", "error") and in #outcome, for tests that
    run the program without WebDriver."""
    return Page(
        "<!doctype html><meta charset=utf-8><title>pending</title><p id=outcome>pending</p><script>"
        f"const n = new Notification({json.dumps(title)}, {{body: {json.dumps(body)}}});"
        "const report = (what) => { document.title = what; document.getElementById('outcome').textContent = what; };"
        "n.onshow = () => report('shown'); n.onerror = () => report('error');"
        "</script>")


# The links of links_page, by element id.
LINKS = {
    "foreign": 'href="https://other.test/landing?q=1"',
    "lookalike": 'href="https://evilmurvo.app/"',
    "mailto": 'href="mailto:someone@example.com?subject=Hi%20there"',
    "tel": 'href="tel:+15551234567"',
    "storage": 'href="/storage/files/report.pdf"',
    "subdomain": 'href="https://chat.murvo.app/"',
    "blank": 'href="https://murvo.app/elsewhere" target="_blank"',
    "download": 'href="/e2e/download/report.pdf"',
    "failing-download": 'href="/e2e/download-fails/broken.bin"',
}


def links_page():
    """A page of the links the navigation and download policies care about,
    a window.open button and a cross-origin frame from other.test."""
    links = "".join(f'<p><a id="{key}" {attrs}>{key}</a></p>' for key, attrs in LINKS.items())
    return Page(
        "<!doctype html><meta charset=utf-8><title>links</title>" + links
        + "<p><button id=\"open\" onclick=\"window.open('https://other.test/popup')\">open</button></p>"
        + '<iframe id="frame" src="https://other.test/e2e/frame"></iframe>')
