"""The page's Web Notifications, through the program's bridge, as the
desktop's notification server receives them."""

import pytest

from harness.service import simple_page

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


@pytest.mark.parametrize("url, bridge_active, outcome", [
    ("https://chat.murvo.app/", True, "show"),
    # Same host name, other port: the script installs itself, the grant
    # does not match, so every call fails.
    ("https://murvo.app:8443/", True, "error"),
    # Plain http: the script stays out of the page altogether.
    ("http://murvo.app/", False, None),
])
def test_bridge_depends_on_the_origin(shared_murvo, desktop, service, url, bridge_active, outcome):
    service.route("*", "/", simple_page("origin"))
    session = shared_murvo.session
    session.get(url)
    session.wait_for_url(url)
    shell_flag, constructor = session.execute("return [typeof window.__murvoShell, Notification.name]")
    if not bridge_active:
        assert shell_flag == "undefined" and constructor != "MurvoNotification"
        return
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
