"""The script bridge as pages meet it: which pages may call which commands,
and that a page cannot replace the bridge."""

import pytest

from harness.service import Drop, simple_page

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
