"""The page's Web Notifications, through the program's bridge, as the
desktop's notification server receives them."""

import time

import pytest

from harness.service import simple_page
from harness.wait import SCALE

# Constructs a notification from the given argument text and reports which
# of its handlers ran; the in-page timer keeps a silent failure from using
# up WebDriver's script timeout.
CONSTRUCT = """
const done = arguments[arguments.length - 1];
const n = new Notification(%s);
n.onshow = () => done('show');
n.onerror = () => done('error');
setTimeout(() => done('neither'), 10000);
"""

STATE = """
const done = arguments[arguments.length - 1];
const calls = [];
const before = Notification.permission;
Notification.requestPermission(p => calls.push('callback:' + p))
    .then(p => done([window.__murvoShell === true, Notification.name, before, calls, 'then:' + p,
                     Notification.permission]));
"""


def construct(session, arguments):
    return session.execute_async(CONSTRUCT % arguments)


def is_notify(entry):
    return entry["call"] == "Notify"


@pytest.mark.parametrize("arguments, summary, body", [
    ('"t", {body: "b"}', "t", "b"),
    ("", "Murvo", ""),
    ('0, {body: 0}', "Murvo", ""),
    ('"", {body: ""}', "Murvo", ""),
    ('"n", {body: 42, tag: "x", icon: "/i.png", silent: true, data: {a: 1}}', "n", "42"),
    ('"Ünïcode ✓", {body: "line 1\\nline 2"}', "Ünïcode ✓", "line 1\nline 2"),
    # The server takes markup in bodies, so the body arrives escaped; the
    # summary is never markup.
    ('"<i>t</i>", {body: "<b>x</b> & y"}', "<i>t</i>", "&lt;b&gt;x&lt;/b&gt; &amp; y"),
])
def test_page_notification_reaches_the_desktop(shared_murvo, desktop, arguments, summary, body):
    shared_murvo.session.get("https://murvo.app/")
    assert construct(shared_murvo.session, arguments) == "show"
    entry = desktop.notifications.wait_for(is_notify)
    assert (entry["summary"], entry["body"]) == (summary, body)
    assert len(desktop.notifications.new_entries(is_notify)) == 1


def test_permission_is_granted_and_read_only(shared_murvo):
    session = shared_murvo.session
    session.get("https://murvo.app/")
    active, name, _before, calls, then, after = session.execute_async(STATE)
    assert (active, name) == (True, "MurvoNotification")
    # The callback runs once, before the promise settles.
    assert calls == ["callback:granted"] and then == "then:granted" and after == "granted"
    assert session.execute("Notification.permission = 'denied'; return Notification.permission") == "granted"


@pytest.mark.parametrize("url, landing, outcome", [
    ("https://chat.murvo.app/", "https://chat.murvo.app/", "show"),
    # Same host name, other port: the script installs itself, the grant
    # does not match, so every call fails.
    ("https://murvo.app:8443/", "https://murvo.app:8443/", "error"),
    # Plain http never holds the service's page: the window goes to https,
    # where the bridge works. (The script's own refusal of plain-http pages
    # is a page test.)
    ("http://murvo.app/", "https://murvo.app/", "show"),
])
def test_bridge_depends_on_the_origin(shared_murvo, desktop, service, url, landing, outcome):
    service.route("*", "/", simple_page("origin"))
    session = shared_murvo.session
    session.get(url)
    session.wait_for_url(landing)
    shell_flag, constructor = session.execute("return [typeof window.__murvoShell, Notification.name]")
    assert (shell_flag, constructor) == ("boolean", "MurvoNotification")
    assert construct(session, '"from ' + url + '"') == outcome
    if outcome == "error":
        state = session.execute_async(STATE)
        assert state[2] == "default" and state[4] == "then:default" and state[5] == "default"
    else:
        assert desktop.notifications.wait_for(is_notify)["summary"] == "from " + url


@pytest.mark.parametrize("shell_url, outcome", [
    # A rehearsal host is not one of the granted origins.
    ("https://rehearsal.test/", "error"),
    # The hosted app's host is, when it is the shell URL.
    ("https://murvo-web.fly.dev/", "show"),
])
def test_bridge_on_the_shell_host(make_desktop, service, murvo_binary, launch, shell_url, outcome):
    # A desktop of its own: on the module's, the shared program is the
    # running instance and a second launch would hand over to it.
    own = make_desktop()
    program = launch(own, [murvo_binary], env={"MURVO_SHELL_URL": shell_url}, webdriver=True)
    program.session.wait_for_url(shell_url, timeout=30)
    assert program.session.execute("return window.__murvoShell") is True
    assert construct(program.session, '"hello"') == outcome
    if outcome == "show":
        assert own.notifications.wait_for(is_notify)["summary"] == "hello"


def test_body_is_sent_as_text_to_a_server_without_markup(make_desktop, service, murvo_binary, launch):
    plain = make_desktop(notification_capabilities=("body", "actions"))
    program = launch(plain, [murvo_binary], webdriver=True)
    program.session.wait_for_url("https://murvo.app/", timeout=30)
    assert construct(program.session, '"t", {body: "<b>x</b> & y"}') == "show"
    assert plain.notifications.wait_for(is_notify)["body"] == "<b>x</b> & y"


# Starts a notification without waiting for it; its outcome lands in
# window.__outcome.
START = """
window.__outcome = null;
const n = new Notification(arguments[0]);
n.onshow = () => { window.__outcome = 'show'; };
n.onerror = () => { window.__outcome = 'error'; };
"""

# Far below D-Bus's default call timeout (25 s), which is how long a window
# used to hang on a server that stopped answering.
PROMPT = 5.0

# What the program sends at most, in code points, before escaping.
TITLE_LIMIT = 256
BODY_LIMIT = 1024


@pytest.fixture
def stallable(desktop):
    control = desktop.notifications_control()
    yield control
    control.stall(False)


@pytest.mark.parametrize("known_server", [True, False], ids=["known-server", "new-server"])
def test_a_stalled_server_never_freezes_the_window(shared_murvo, desktop, stallable, murvo_binary, launch,
                                                   known_server):
    session = shared_murvo.session
    session.get("https://murvo.app/")
    if known_server:
        # Its capabilities are known, so the notification call itself hangs.
        assert construct(session, '"first"') == "show"
    else:
        # A new owner of the name: the program asks for its capabilities
        # again, and that call hangs.
        desktop.stop_notification_server()
        desktop.start_notification_server()
    desktop.notifications.mark()
    stallable.stall()
    session.execute(START, "stalled")
    desktop.notifications.wait_for(lambda e: e.get("stalled"), what="a call to the stalled server")

    # The window answers while the call is out...
    started = time.monotonic()
    assert session.execute("return 6 * 7") == 42
    assert time.monotonic() - started < PROMPT * SCALE
    # ...and so does the single instance: a second launch hands over.
    started = time.monotonic()
    second = launch(desktop, [murvo_binary], name="second")
    assert second.wait_exit(15) == 0, second.stderr()
    assert time.monotonic() - started < PROMPT * SCALE
    # The page hears of the failure once the program stops waiting.
    assert session.wait_for_script("return window.__outcome", timeout=20) == "error"

    stallable.stall(False)
    desktop.notifications.mark()
    assert construct(session, '"after the stall"') == "show"
    assert desktop.notifications.wait_for(is_notify)["summary"] == "after the stall"


@pytest.mark.parametrize("arguments, summary, body", [
    # 40 MiB: a three-byte character is the last one kept, another the
    # first one cut.
    ("'big', {body: 'a'.repeat(%d) + '€€' + 'b'.repeat(40 << 20)}" % (BODY_LIMIT - 1),
     "big", "a" * (BODY_LIMIT - 1) + "€"),
    # Four-byte characters count once each (the page counts them twice).
    ("'😀'.repeat(%d), {body: 'x' + '😀'.repeat(%d)}" % (TITLE_LIMIT + 10, BODY_LIMIT),
     "😀" * TITLE_LIMIT, "x" + "😀" * (BODY_LIMIT - 1)),
    # 9 MiB of '<' would be four times as long once escaped for the
    # markup-capable server; the cut comes first.
    ("'t', {body: '<'.repeat(9 << 20)}", "t", "&lt;" * BODY_LIMIT),
], ids=["40MiB", "four-byte", "markup"])
def test_oversized_text_is_cut_to_what_servers_show(shared_murvo, desktop, arguments, summary, body):
    session = shared_murvo.session
    session.get("https://murvo.app/")
    assert construct(session, arguments) == "show"
    entry = desktop.notifications.wait_for(is_notify)
    assert entry["summary"] == summary
    assert len(entry["body"]) == len(body) and entry["body"] == body
    # The program lives on, and so does its way to the server.
    desktop.notifications.mark()
    assert construct(session, '"next"') == "show"
    assert desktop.notifications.wait_for(is_notify)["summary"] == "next"


def test_a_connection_that_the_bus_closes_is_made_again(make_desktop, service, murvo_binary, launch):
    # A bus that takes a notification with the window icon (64 KiB) and a
    # short body, but not one whose body grows six times once escaped: it
    # closes the connection that sends it.
    tight = make_desktop(tray_host=False, bus_max_message_size=68 * 1024)
    program = launch(tight, [murvo_binary], webdriver=True)
    program.session.wait_for_url("https://murvo.app/", timeout=30)
    assert construct(program.session, '"fits"') == "show"
    assert construct(program.session, "'too big', {body: '\"'.repeat(%d)}" % BODY_LIMIT) == "error"
    # The program lives on, and the next notification goes over a new
    # connection.
    assert program.running()
    tight.notifications.mark()
    assert construct(program.session, '"again"') == "show"
    assert tight.notifications.wait_for(is_notify)["summary"] == "again"


def test_notification_carries_the_application_icon(shared_murvo, desktop):
    session = shared_murvo.session
    session.get("https://murvo.app/")
    assert construct(session, '"icon"') == "show"
    entry = desktop.notifications.wait_for(is_notify)
    assert entry["app_name"] == "Murvo"
    assert entry["hints"]["desktop-entry"] == "orvi.murvo.desktop"
    # The window icon (the 128-pixel mark) as straight RGBA rows: width,
    # height, row stride, alpha, bits per sample, channels, pixels.
    assert entry["hints"]["image-data"] == [128, 128, 512, True, 8, 4, {"bytes": 128 * 128 * 4}]


@pytest.fixture
def server_restored(desktop):
    yield
    if desktop.bus.name_owner("org.freedesktop.Notifications"):
        desktop.stop_notification_server()
    desktop.start_notification_server(("body", "body-markup", "actions"))


def test_notifications_follow_the_server_away_and_back(shared_murvo, desktop, server_restored):
    session = shared_murvo.session
    session.get("https://murvo.app/")
    assert construct(session, '"before"') == "show"

    desktop.stop_notification_server()
    state = session.execute_async(STATE)
    assert state[3] == ["callback:denied"] and state[4] == "then:denied"
    assert construct(session, '"nobody there"') == "error"

    # A new server that takes no markup: the program asks it afresh, so the
    # body arrives as written rather than escaped for the old one.
    desktop.notifications.mark()
    desktop.start_notification_server(("body", "actions"))
    assert construct(session, '"back", {body: "<b>x</b> & y"}') == "show"
    entry = desktop.notifications.wait_for(is_notify)
    assert (entry["summary"], entry["body"]) == ("back", "<b>x</b> & y")
    state = session.execute_async(STATE)
    assert state[4] == "then:granted"


# Constructs `count` notifications in one go and reports how many the page
# was told were shown and how many failed, once every one has settled.
BURST = """
const count = arguments[0], done = arguments[arguments.length - 1];
let shown = 0, failed = 0;
const settle = () => { if (shown + failed === count) done([shown, failed]); };
for (let i = 0; i < count; i++) {
    const n = new Notification('burst ' + i);
    n.onshow = () => { shown++; settle(); };
    n.onerror = () => { failed++; settle(); };
}
setTimeout(() => done(['unsettled', shown, failed]), 40000);
"""

# What the program takes in one burst at least: the notifications it sends
# at once and those it holds until the server has answered them.
BURST_TAKEN = 64


def test_a_burst_is_answered_as_the_server_saw_it(make_desktop, service, murvo_binary, launch):
    # Session buses allow a connection only so many calls waiting for
    # replies (dbus-daemon's own default is 128); a call past that limit is
    # refused by the bus, not by the server.
    desktop = make_desktop(tray_host=False, bus_max_replies=128)
    program = launch(desktop, [murvo_binary], webdriver=True)
    session = program.session
    session.wait_for_url("https://murvo.app/", timeout=30)
    session.set_timeouts(script_ms=int(60000 * SCALE))
    assert construct(session, '"first"') == "show"
    desktop.notifications.mark()

    for burst in range(2):
        outcome = session.execute_async(BURST, 1000)
        assert outcome[0] != "unsettled", outcome
        shown, failed = outcome
        assert shown + failed == 1000
        # The head of the burst is shown, in order; what the page heard of is
        # exactly what reached the server.
        entries = desktop.notifications.wait_count(shown, is_notify, timeout=20)
        assert shown >= BURST_TAKEN
        assert [e["summary"] for e in entries[:BURST_TAKEN]] == [f"burst {i}" for i in range(BURST_TAKEN)]
        assert len(desktop.notifications.new_entries(is_notify)) == shown, (burst, shown, failed)
        desktop.notifications.mark()

    # Nothing is left waiting: the next notification goes straight through.
    assert construct(session, '"after the bursts"') == "show"
    assert desktop.notifications.wait_for(is_notify)["summary"] == "after the bursts"
    assert program.running()
