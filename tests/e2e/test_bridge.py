"""The script bridge as pages meet it: which pages may call which commands,
and that a page cannot replace the bridge."""

import pytest

from harness.service import Drop, Hang, simple_page

START_PAGE = "murvo://localhost/index.html"

# Settles with ["ok", answer] or ["refused", message]; never hangs.
INVOKE = """
const [command, done] = [arguments[0], arguments[arguments.length - 1]];
const frame = arguments[1] ? document.getElementById(arguments[1]).contentWindow : window;
frame.__murvoBridge.invoke(command, {}).then(
    (answer) => done(["ok", answer]),
    (error) => done(["refused", String(error && error.message)]));
"""


@pytest.fixture
def service_page(shared_murvo, service):
    service.route("murvo.app", "/", simple_page("service"))
    shared_murvo.session.get("https://murvo.app/")
    shared_murvo.session.wait_for_url("https://murvo.app/")
    return shared_murvo.session


@pytest.mark.parametrize("command, outcome", [
    # The notification commands are the service's; everything else is not.
    ("notification.is_permission_granted", ["ok", True]),
    ("app.name", ["refused", "not allowed"]),
    ("window.title", ["refused", "not allowed"]),
    ("opener.open_url", ["refused", "not allowed"]),
    ("window_state.save_window_state", ["refused", "not allowed"]),
    ("no.such_command", ["refused", "not allowed"]),
])
def test_commands_from_the_service_page(service_page, command, outcome):
    assert service_page.execute_async(INVOKE, command, None) == outcome


REPORT_FROM_FRAME = (
    "<script>window.__murvoBridge.invoke('notification.is_permission_granted', {}).then("
    "(a) => parent.postMessage(['ok', a], '*'), (e) => parent.postMessage(['refused', e.message], '*'));</script>")


def test_frames_inside_the_service_page_can_call_nothing(service_page, service):
    # Same origin or not, a frame is not the page that the grant names.
    service.route("murvo.app", "/framed", simple_page(
        "framed",
        '<iframe src="/inner"></iframe><iframe src="https://other.test/inner"></iframe>',
        "<script>window.reports = []; addEventListener('message', (e) => reports.push([e.origin, e.data]));</script>"))
    service.route("*", "/inner", simple_page("inner", REPORT_FROM_FRAME))
    service_page.get("https://murvo.app/framed")
    reports = service_page.wait_for_script("return window.reports.length === 2 && window.reports")
    assert sorted(reports) == [["https://murvo.app", ["refused", "not allowed"]],
                               ["https://other.test", ["refused", "not allowed"]]]
    # The page itself still may.
    assert service_page.execute_async(INVOKE, "notification.is_permission_granted", None) == ["ok", True]


def test_the_bridge_cannot_be_replaced(service_page):
    result = service_page.execute(
        "'use strict';"
        "const before = window.__murvoBridge;"
        "const attempts = [];"
        "try { window.__murvoBridge = {invoke: () => 'fake'}; attempts.push('assigned'); } catch (e) { attempts.push(e.name); }"
        "try { Object.defineProperty(window, '__murvoBridge', {value: 1}); attempts.push('redefined'); }"
        "catch (e) { attempts.push(e.name); }"
        "try { before.invoke = () => 'fake'; attempts.push('patched'); } catch (e) { attempts.push(e.name); }"
        "try { delete window.__murvoBridge; attempts.push('deleted'); } catch (e) { attempts.push(e.name); }"
        "return [attempts, window.__murvoBridge === before];")
    assert result == [["TypeError", "TypeError", "TypeError", "TypeError"], True]
    assert service_page.execute_async(INVOKE, "notification.is_permission_granted", None) == ["ok", True]


def test_the_start_page_may_call_core_commands(make_desktop, service, murvo_binary, launch):
    # With the service unreachable the start page stays, showing its panel.
    service.route("murvo.app", "/manifest.webmanifest", Drop())
    own = make_desktop()
    program = launch(own, [murvo_binary], webdriver=True)
    session = program.session
    session.wait_for_script("return document.body.classList.contains('offline')", timeout=30)
    assert session.url() == START_PAGE
    assert session.execute_async(INVOKE, "app.name", None) == ["ok", "Murvo"]
    assert session.execute_async(INVOKE, "window.title", None) == ["ok", "Murvo"]
    # Granted or not, what the start page cannot do stays refused.
    assert session.execute_async(INVOKE, "opener.open_url", None) == ["refused", "not allowed"]


# Grants belong to the document that made the call, not to wherever its
# frame is headed: a navigation that starts, is refused or is stopped
# changes nothing for the page that is still shown.
NAVIGATE_THEN_INVOKE = """
const [target, stop, done] = arguments;
location.href = target;
// Stopped once the navigation is under way.
if (stop) setTimeout(() => window.stop(), 150);
setTimeout(() => window.__murvoBridge.invoke('notification.is_permission_granted', {}).then(
    (answer) => done(["ok", answer]), (error) => done(["refused", String(error && error.message)])), 600);
"""


@pytest.mark.parametrize("page, target, stop, outcome", [
    # The service page keeps its grant after a refused navigation...
    ("https://murvo.app/", "https://murvo.app/storage/x", False, ["ok", True]),
    ("https://murvo.app/", "https://other.test/away", False, ["ok", True]),
    # ...and after one it stopped itself.
    ("https://murvo.app/", "https://murvo.app/e2e/hang", True, ["ok", True]),
    # A page without a grant gets none by heading for a page that has one.
    ("https://files.murvo-fs.io/a", "https://murvo.app/storage/x", False, ["refused", "not allowed"]),
    ("http://localhost/a", "https://murvo.app/storage/x", False, ["refused", "not allowed"]),
    ("https://files.murvo-fs.io/a", "https://murvo.app/e2e/hang", True, ["refused", "not allowed"]),
], ids=["service-refused", "service-foreign", "service-stopped", "storage-refused", "localhost-refused",
        "storage-stopped"])
def test_grants_stay_with_the_document(shared_murvo, service, desktop, page, target, stop, outcome):
    service.route("*", "/a", simple_page("a"))
    service.route("murvo.app", "/", simple_page("service"))
    service.route("murvo.app", "/e2e/hang", Hang())
    session = shared_murvo.session
    session.get(page)
    session.wait_for_url(page)
    assert session.execute_async(NAVIGATE_THEN_INVOKE, target, stop) == outcome
    assert session.execute("return location.href") == page
    desktop.opened_urls.mark()


def test_notifications_keep_working_after_an_external_link(service_page, desktop):
    from harness.pages import click_new_link
    click_new_link(service_page, "https://other.test/elsewhere")
    assert desktop.opened_urls.wait_for()["argv"] == ["https://other.test/elsewhere"]
    desktop.notifications.mark()
    shown = service_page.execute_async(
        "const done = arguments[arguments.length - 1];"
        "const n = new Notification('After the link', {body: 'still here'});"
        "n.onshow = () => done('shown'); n.onerror = () => done('error');")
    assert shown == "shown"
    desktop.notifications.wait_for(lambda e: e.get("summary") == "After the link",
                                   what="the notification at the server")


FRAMES = {
    "srcdoc": '<iframe id="f" srcdoc="<p>inline</p>"></iframe>',
    "about-blank": '<iframe id="f" src="about:blank"></iframe>',
    "sandboxed": '<iframe id="f" sandbox="allow-scripts allow-same-origin" src="/inner"></iframe>',
    "script-written": '<iframe id="f"></iframe><script>const d = document.getElementById("f").contentDocument;'
                      'd.open(); d.write("<p>written</p>"); d.close();</script>',
}


@pytest.mark.parametrize("frame_html", FRAMES.values(), ids=FRAMES.keys())
def test_sub_frames_with_the_parents_origin_get_nothing(service_page, service, frame_html):
    service.route("murvo.app", "/framed", simple_page("framed", frame_html))
    service.route("murvo.app", "/inner", simple_page("inner"))
    service_page.get("https://murvo.app/framed")
    service_page.wait_for_script("const f = document.getElementById('f');"
                                 "return f.contentDocument && f.contentDocument.readyState === 'complete'")
    assert service_page.execute_async(INVOKE, "notification.is_permission_granted", "f") == ["refused",
                                                                                              "not allowed"]
    assert service_page.execute_async(INVOKE, "notification.is_permission_granted", None) == ["ok", True]


def test_a_bridge_object_outlives_its_document_in_vain(service_page, service):
    service.route("murvo.app", "/framed", simple_page("framed", '<iframe id="f" src="/inner"></iframe>'))
    service.route("murvo.app", "/inner", simple_page("inner"))
    service.route("murvo.app", "/inner2", simple_page("inner2"))
    service_page.get("https://murvo.app/framed")
    service_page.wait_for_script("return document.getElementById('f').contentDocument.title === 'inner'")
    answer = service_page.execute_async(
        "const done = arguments[arguments.length - 1];"
        "const f = document.getElementById('f');"
        "const old = f.contentWindow.__murvoBridge;"
        "f.onload = () => old.invoke('notification.is_permission_granted', {}).then("
        "  (a) => done(['ok', a]), (e) => done(['refused', e.message]));"
        "f.src = '/inner2';")
    assert answer == ["refused", "the document is gone"]
