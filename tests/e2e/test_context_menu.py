"""The page's context menu, opened with the mouse's right button and driven
with the keyboard as a user would (GTK's menu takes the keyboard while it is
up): the items it has for each kind of link, told apart by what each does,
and the inspector only with --inspect."""

import pytest

from harness.service import simple_page
from harness.wait import wait_until

DESKTOP_OPTIONS = {"window_manager": True}
PYTHON = "/usr/bin/python3"

LINKS = {
    "foreign": "https://other.test/e2e/download/report.pdf",
    "service": "https://murvo.app/menu/elsewhere",
    "mail": "mailto:someone@example.com?subject=Hi",
}
# A link in a frame of the page: the engine's "Open Link" would load it in
# the frame, where the navigation policy does not look.
FRAMED = "https://other.test/menu/framed"
PAGE = simple_page("menu", "".join(f'<p><a id="{key}" href="{href}">{key}</a></p>' for key, href in LINKS.items())
                   + f"""<iframe id="frame" srcdoc='<a id="framed" href="{FRAMED}">framed</a>'></iframe>"""
                   + '<div id="nothing" style="height: 300px"></div>',
                   head_html="<script>addEventListener('keydown', (e) => (window.keys ||= []).push(e.key), true)</script>")
# Where an element is in the window's view, in a frame of the page or not.
WHERE = """const [css, frame] = arguments;
let doc = document, dx = 0, dy = 0;
if (frame) {
  const f = document.querySelector(frame), r = f.getBoundingClientRect();
  [doc, dx, dy] = [f.contentDocument, r.x + f.clientLeft, r.y + f.clientTop];
}
const r = doc.querySelector(css).getBoundingClientRect();
return [Math.round(dx + r.x + 5), Math.round(dy + r.y + r.height / 2)];"""

# Empties the clipboard: its owner is gone as soon as this exits.
CLEAR_CLIPBOARD = """import gi
gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gtk
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.set_text('', -1)
clipboard.store()
"""
READ_CLIPBOARD = """import gi
gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gtk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')
"""


class Menu:
    """Opens the context menu at an element and picks an item by its place."""

    def __init__(self, program, desktop):
        self.program, self.desktop, self.session = program, desktop, program.session
        self.window = program.main_window()

    def popups(self):
        return set(self.desktop.x_windows(pid=self.program.pid)) - {self.window}

    def open_at(self, css, frame=None):
        self.desktop.activate(self.window)
        x, y, _, _ = self.desktop.window_geometry(self.window)
        dx, dy = self.session.execute(WHERE, css, frame)
        self.desktop.run(["xdotool", "mousemove", str(x + dx), str(y + dy), "click", "3"], check=True)
        wait_until(self.popups, 10, what=f"the context menu at {css}")

    def pick(self, css, keys, frame=None):
        """Opens the menu at `css` and presses `keys` in it, then Return."""
        self.open_at(css, frame)
        self.desktop.run(["xdotool", "key", *keys, "Return"], check=True)
        wait_until(lambda: not self.popups(), 10, what="the menu to close")


# What each item does, checked after it is picked.

def hands_to_browser(url):
    def check(menu, service):
        entry = menu.desktop.opened_urls.wait_for(what=f"{url} at the default handler")
        assert entry["argv"] == [url]
        assert menu.session.url() == "https://murvo.app/menu"
    return check


def opens_in_window(url):
    def check(menu, service):
        menu.session.wait_for_url(url)
        assert menu.desktop.opened_urls.new_entries() == []
    return check


def downloads(menu, service):
    wait_until(lambda: [p for p in menu.desktop.downloads.iterdir() if p.is_file()], 20,
               what="the linked file in the Downloads folder")
    assert menu.session.url() == "https://murvo.app/menu"
    assert menu.desktop.opened_urls.new_entries() == []


def copies(url):
    def check(menu, service):
        wait_until(lambda: menu.desktop.run([PYTHON, "-c", READ_CLIPBOARD]).stdout == url, 10,
                   what=f"{url} on the clipboard")
    return check


@pytest.fixture
def menu(shared_murvo, service, desktop):
    service.route("murvo.app", "/menu", PAGE)
    service.route("murvo.app", "/menu/elsewhere", simple_page("elsewhere"))
    service.route("other.test", "/menu/framed", simple_page("framed"))
    return Menu(shared_murvo, desktop)


# The items of each link's menu, in order: the menu has no others, since
# Up (from the top, the last item) is the last of these.
@pytest.mark.parametrize("link, frame, items", [
    # A link the window hands to the browser says so, and does it; the
    # new-window item is gone.
    ("#foreign", None, [hands_to_browser(LINKS["foreign"]), downloads, copies(LINKS["foreign"])]),
    ("#framed", "#frame", [hands_to_browser(FRAMED), downloads, copies(FRAMED)]),
    ("#service", None, [opens_in_window(LINKS["service"]), downloads, copies(LINKS["service"])]),
    # Nothing to download behind a mail address.
    ("#mail", None, [hands_to_browser(LINKS["mail"]), copies(LINKS["mail"])]),
], ids=["foreign", "foreign-in-a-frame", "service", "mail"])
def test_link_menu_items(menu, service, desktop, link, frame, items):
    choices = [["Down"] * (n + 1) for n in range(len(items))] + [["Up"]]
    for keys, effect in zip(choices, items + items[-1:]):
        menu.session.get("https://murvo.app/menu")
        for stale in desktop.downloads.iterdir():
            if stale.is_file():
                stale.unlink()
        desktop.run([PYTHON, "-c", CLEAR_CLIPBOARD], check=True)
        desktop.opened_urls.mark()
        menu.pick(link, keys, frame)
        effect(menu, service)


def press(desktop, keys):
    desktop.run(["xdotool", "key", "--clearmodifiers", keys], check=True)


def view_height(session):
    return session.execute("return innerHeight")


def test_without_the_developer_option_there_is_no_inspector(menu, service, desktop):
    session = menu.session
    session.get("https://murvo.app/menu")
    height = view_height(session)
    loads = len(service.requests(lambda r: r.path == "/menu"))
    # The page's menu ends with Reload.
    menu.pick("#nothing", ["Up"])
    wait_until(lambda: len(service.requests(lambda r: r.path == "/menu")) == loads + 1, 10, what="a reload")
    session.wait_for_url("https://murvo.app/menu")
    # Ctrl+Shift+I is no shortcut then: the page gets it.
    press(desktop, "ctrl+shift+i")
    session.wait_for_script("return (window.keys || []).includes('I')", what="the page to get Ctrl+Shift+I")
    assert view_height(session) == height


@pytest.mark.parametrize("open_inspector", [
    # The page's menu ends with the inspector's item.
    lambda menu, desktop: menu.pick("#nothing", ["Up"]),
    lambda menu, desktop: press(desktop, "ctrl+shift+i"),
], ids=["menu", "ctrl+shift+i"])
def test_the_developer_option_offers_the_inspector(make_desktop, service, murvo_binary, launch, open_inspector):
    own = make_desktop(window_manager=True)
    service.route("*", "/", PAGE)
    program = launch(own, [murvo_binary, "--inspect"], webdriver=True, name="inspect")
    session = program.session
    session.wait_for_url("https://murvo.app/")
    height = view_height(session)
    menu = Menu(program, own)
    own.activate(menu.window)
    open_inspector(menu, own)
    # It docks in the window, below the page.
    wait_until(lambda: view_height(session) < height, 10, what="the inspector to open below the page")
    assert "I" not in session.execute("return window.keys || []")
