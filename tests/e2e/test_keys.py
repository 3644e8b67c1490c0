"""The window's own keys, pressed like a user presses them (xdotool to the
program's X window, not WebDriver's key actions, which go to the page):
what each does, and that the page sees none of them."""

import json

import pytest

from harness.service import simple_page
from harness.wait import stays_false, wait_until

DESKTOP_OPTIONS = {"window_manager": True}
SCREEN = (1920, 1080)

# Records every key and mouse button event the page gets, in session storage,
# where it survives the reloads and history moves the keys cause.
RECORDER = """<script>
const record = (what) => {
  const seen = JSON.parse(sessionStorage.getItem('seen') || '[]');
  seen.push(what);
  sessionStorage.setItem('seen', JSON.stringify(seen));
};
for (const type of ['keydown', 'keypress', 'keyup'])
  addEventListener(type, (e) => record(type + ':' + e.key), true);
for (const type of ['mousedown', 'mouseup', 'auxclick'])
  addEventListener(type, (e) => record(type + ':' + e.button), true);
</script>"""
MODIFIERS = {"Control", "Shift", "Alt", "Meta"}


def recorded_page(title, body=""):
    return simple_page(title, body, head_html=RECORDER)


def seen_by_page(session):
    """What the page saw since it last forgot, less the modifier keys: a
    shortcut's Ctrl goes to the page before the window knows what follows."""
    seen = json.loads(session.execute("return sessionStorage.getItem('seen') || '[]'"))
    return [event for event in seen if event.split(":", 1)[1] not in MODIFIERS]


def forget_seen(session):
    session.execute("sessionStorage.removeItem('seen')")


def press(desktop, *keys):
    desktop.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def type_text(desktop, text):
    desktop.run(["xdotool", "type", "--clearmodifiers", text], check=True)


@pytest.fixture
def window(shared_murvo, desktop):
    """The shared program's window, active: xdotool's keys go to it."""
    window = shared_murvo.main_window()
    desktop.activate(window)
    return window


def open_page(shared_murvo, service, path, page):
    service.route("murvo.app", path, page)
    session = shared_murvo.session
    session.get(f"https://murvo.app{path}")
    session.wait_for_url(f"https://murvo.app{path}")
    forget_seen(session)
    return session


def requests_for(service, path):
    return service.requests(lambda r: r.host == "murvo.app" and r.path == path)


@pytest.mark.parametrize("keys, past_the_cache", [
    ("ctrl+r", False),
    ("F5", False),
    ("ctrl+shift+r", True),
    ("shift+F5", True),
    ("ctrl+F5", True),
])
def test_reload_keys_load_the_page_again(shared_murvo, service, desktop, window, keys, past_the_cache):
    session = open_page(shared_murvo, service, "/keys/reload", recorded_page("reload"))
    before = len(requests_for(service, "/keys/reload"))
    press(desktop, keys)
    wait_until(lambda: len(requests_for(service, "/keys/reload")) == before + 1, 10, what=f"{keys} to reload")
    session.wait_for_url("https://murvo.app/keys/reload")
    headers = requests_for(service, "/keys/reload")[-1].headers
    asks_afresh = "no-cache" in (headers.get("cache-control", ""), headers.get("pragma", ""))
    assert asks_afresh is past_the_cache, headers
    assert seen_by_page(session) == []
    assert len(requests_for(service, "/keys/reload")) == before + 1


def error_page(shared_murvo, service):
    """The engine's error page for a service page that cannot be reached,
    with the service back up: reloading it would load the page."""
    service.set_mode("refuse")
    shared_murvo.session.get("https://murvo.app/keys/unreachable")
    service.set_mode("up")


def blank_page(shared_murvo, _service):
    shared_murvo.session.get("about:blank")


@pytest.mark.parametrize("show, keys", [
    (blank_page, "F5"),
    (error_page, "ctrl+r"),
    (error_page, "ctrl+shift+r"),
], ids=["blank-F5", "error-ctrl+r", "error-ctrl+shift+r"])
def test_reloading_a_window_without_a_document_goes_back_to_the_start_page(
        shared_murvo, service, desktop, window, show, keys):
    service.route("murvo.app", "/", simple_page("home"))
    show(shared_murvo, service)
    session = shared_murvo.session
    probes = service.request_count()
    press(desktop, keys)
    # The start page probes the service and opens it.
    service.wait_for_request(lambda r: r.path == "/manifest.webmanifest" and "shell" in r.query, after=probes,
                             what="the start page's probe")
    session.wait_for_url("https://murvo.app/")
    assert not requests_for(service, "/keys/unreachable")[1:]


def test_history_keys_and_mouse_buttons_go_back_and_forward(shared_murvo, service, desktop, window):
    service.route("murvo.app", "/keys/first", recorded_page("first"))
    session = open_page(shared_murvo, service, "/keys/second", recorded_page("second"))
    session.get("https://murvo.app/keys/first")
    session.get("https://murvo.app/keys/second")
    session.wait_for_url("https://murvo.app/keys/second")
    forget_seen(session)
    desktop.run(["xdotool", "mousemove", "--window", str(window), "300", "300"], check=True)
    for action, arrives in [(["key", "--clearmodifiers", "alt+Left"], "first"),
                            (["key", "--clearmodifiers", "alt+Right"], "second"),
                            (["click", "8"], "first"),
                            (["click", "9"], "second")]:
        desktop.run(["xdotool", *action], check=True)
        session.wait_for_title(arrives)
    # At the end of the history the forward button does nothing, and the page
    # sees it no more than the others.
    desktop.run(["xdotool", "click", "9"], check=True)
    assert stays_false(lambda: session.title() != "second", 1.0) is True
    assert seen_by_page(session) == []


def test_print_key_opens_the_print_dialog(shared_murvo, service, desktop, window):
    session = open_page(shared_murvo, service, "/keys/print", recorded_page("print", "<p>to paper</p>"))
    press(desktop, "ctrl+p")
    dialog = wait_until(lambda: [w for w in desktop.x_windows(pid=shared_murvo.pid) if w != window], 20,
                        what="the print dialog")[0]
    assert desktop.window_properties(dialog, "WM_NAME").endswith(' = "Print"\n')
    desktop.close_with_window_manager(dialog)
    wait_until(lambda: desktop.x_windows(pid=shared_murvo.pid) == [window], 10, what="the print dialog to close")
    assert seen_by_page(session) == []


def is_full_screen(desktop, window):
    return "_NET_WM_STATE_FULLSCREEN" in desktop.window_properties(window, "_NET_WM_STATE")


def test_f11_toggles_full_screen(shared_murvo, service, desktop, window):
    session = open_page(shared_murvo, service, "/keys/full", recorded_page("full"))
    before = desktop.window_geometry(window)
    press(desktop, "F11")
    wait_until(lambda: is_full_screen(desktop, window) and desktop.window_geometry(window) == (0, 0, *SCREEN), 10,
               what="the window to fill the screen")
    press(desktop, "F11")
    wait_until(lambda: not is_full_screen(desktop, window) and desktop.window_geometry(window) == before, 10,
               what="the window to leave full screen")
    assert seen_by_page(session) == []


@pytest.fixture
def launched(make_desktop, service, murvo_binary, launch):
    """launched(tray_host=True) -> (desktop, program, window): the program
    started directly (its exit code matters here) on a desktop of its own
    (the module's shared program holds the instance on the module's), its
    window up and active."""
    service.route("*", "/", recorded_page("home"))

    def start(tray_host=True):
        own = make_desktop(window_manager=True, tray_host=tray_host)
        program = launch(own, [murvo_binary], name="direct")
        window = program.main_window()
        if tray_host:
            own.tray_item(timeout=20)
        own.activate(window)
        return own, program, window

    return start


@pytest.mark.parametrize("tray_host", [True, False], ids=["tray", "no-tray"])
def test_ctrl_w_closes_the_window_as_its_close_button_does(launched, tray_host):
    own, program, window = launched(tray_host)
    press(own, "ctrl+w")
    if tray_host:
        # With a tray to come back from, closing hides the window.
        wait_until(lambda: not own.is_viewable(window), 10, what="the window to hide")
        assert program.running()
        own.tray_item().activate()
        wait_until(lambda: own.is_viewable(window), 10, what="the tray to bring the window back")
    else:
        # Without one, the window closes and the program ends in order.
        assert program.wait_exit() == 0


@pytest.mark.parametrize("full_screen", [False, True], ids=["normal", "full-screen"])
def test_ctrl_q_quits_with_zero_and_saves_the_window_state(launched, full_screen):
    own, program, window = launched()
    state = own.config_home / "orvi.murvo.desktop" / ".window-state.json"
    own.move_resize(window, 100, 80, 1200, 800)
    wait_until(lambda: own.window_geometry(window)[2:] == (1200, 800), 10, what="the window to take its size")
    if full_screen:
        press(own, "F11")
        wait_until(lambda: own.window_geometry(window) == (0, 0, *SCREEN), 10, what="full screen")
    press(own, "ctrl+q")
    assert program.wait_exit() == 0
    saved = json.loads(state.read_text())["main"]
    # Full screen is no geometry to come back to.
    assert (saved["width"], saved["height"], saved["fullscreen"]) == (1200, 800, False)


# The find test's page reports what it sees to the fake service, numbered:
# under WebDriver the page was seen to miss a key press now and then, and
# without it nothing but the program is in the way.
REPORTER = """<script>
let count = 0;
const report = (what) => fetch('/keys/seen?n=' + (++count) + '&e=' + encodeURIComponent(what));
for (const type of ['keydown', 'keypress', 'keyup'])
  addEventListener(type, (e) => report(type + ':' + e.key), true);
addEventListener('focus', () => report('focus'), true);
addEventListener('blur', () => report('blur'), true);
document.addEventListener('selectionchange', () => {
  const s = getSelection();
  report('selection:' + (s.rangeCount && s.toString() ? s.toString() + '@' + s.anchorNode.parentElement.id : ''));
});
addEventListener('load', () => report('loaded'));
</script>"""


def reports(service, after=0):
    """What the page reported, in the order it saw it (fetches may overtake
    each other), from report number `after` on."""
    seen = [(int(r.query["n"][0]), r.query["e"][0]) for r in service.requests(lambda r: r.path == "/keys/seen")]
    return [what for n, what in sorted(seen) if n > after]


def keys_in(events):
    return [e for e in events if e.split(":", 1)[0] in ("keydown", "keypress", "keyup")
            and e.split(":", 1)[1] not in MODIFIERS]


def test_find_bar_steps_through_the_matches_and_the_page_sees_no_key(launched, service):
    body = "".join(f'<p id="m{i}">needle {i}</p>' for i in (1, 2, 3)) + "<p>no match here</p>"
    service.route("murvo.app", "/", simple_page("find", body, head_html=REPORTER))
    desktop, _program, _window = launched()
    wait_until(lambda: "loaded" in reports(service), 20, what="the page to load")

    def selected(match_id):
        def current():
            selections = [e for e in reports(service) if e.startswith("selection:")]
            return selections and selections[-1] == f"selection:needle@{match_id}"
        wait_until(current, 10, what=f"the find bar to select the match in #{match_id}")

    press(desktop, "ctrl+f")
    type_text(desktop, "Needle")
    selected("m1")
    # Enter steps on, around the end; Shift+Enter, Ctrl+G and Ctrl+Shift+G
    # step as well.
    for keys, match_id in [("Return", "m2"), ("Return", "m3"), ("Return", "m1"), ("shift+Return", "m3"),
                           ("ctrl+g", "m1"), ("ctrl+shift+g", "m3")]:
        press(desktop, keys)
        selected(match_id)
    assert "blur" in reports(service)
    assert keys_in(reports(service)) == []

    # Escape closes the bar and gives the keyboard back to the page, which
    # gets the next keys; it never sees the Escape.
    mark = len(reports(service))
    press(desktop, "Escape")
    wait_until(lambda: "focus" in reports(service, mark), 10, what="the page to have the keyboard again")
    # Now and then the engine drops the very first press after the page
    # gets the keyboard back (its release arrives), with or without the
    # find bar; the next one always arrives.
    for _attempt in range(3):
        typed = len(reports(service))
        type_text(desktop, "x")
        wait_until(lambda: "keyup:x" in reports(service, typed), 10, what="the page to get the key typed")
        if "keydown:x" in reports(service, typed):
            break
    assert "keydown:x" in reports(service, mark)
    assert set(keys_in(reports(service))) == {"keydown:x", "keypress:x", "keyup:x"}
    # The last match stays selected, as in a browser.
    assert [e for e in reports(service) if e.startswith("selection:")][-1] == "selection:needle@m3"
