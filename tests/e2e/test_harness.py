"""Self-tests of the harness, against the stand-in window and the system's
own tools rather than the program: if one of these fails, the program's
tests cannot be trusted either."""

import http.client
import socket
import ssl

import pytest

from harness.bus import SignalRecorder
from harness.network import set_network_available
from harness.service import Drop, Hang, Page, Truncated, simple_page
from harness.wait import wait_until


def test_standin_loads_the_service_over_the_test_ca(desktop, service, launch, standin):
    # Proves the hosts file, the CA bundle that WebKit's TLS stack reads and
    # the X server in one go, without WebDriver.
    program = launch(desktop, [*standin, "https://murvo.app/"])
    wait_until(lambda: "load-finished https://murvo.app/" in program.stdout()
               or "load-failed" in program.stdout(), 30, what="the stand-in to load the page")
    assert "load-failed" not in program.stdout() and "tls-error" not in program.stdout()
    assert "title murvo.app home" in program.stdout()
    assert [(r.scheme, r.host, r.path) for r in service.requests()] == [("https", "murvo.app", "/")]
    assert program.main_window()


@pytest.mark.parametrize("url, scheme, host, port", [
    ("https://chat.murvo.app/", "https", "chat.murvo.app", 443),
    ("http://murvo.app/", "http", "murvo.app", 80),
    ("https://murvo.app:8443/", "https", "murvo.app", 8443),
    ("https://rehearsal.test/", "https", "rehearsal.test", 443),
    ("https://murvo-web.fly.dev/", "https", "murvo-web.fly.dev", 443),
])
def test_webdriver_drives_the_standin(desktop, service, launch, standin, url, scheme, host, port):
    program = launch(desktop, standin, webdriver=True)
    session = program.session
    service.route("*", "/", simple_page("clickable", '<button id="b" onclick="document.title=location.host">b</button>'))
    session.get(url)
    assert session.url() == url
    session.find("#b").click()
    assert session.wait_for_title(host if port in (80, 443) else f"{host}:{port}")
    request = service.wait_for_request(lambda r: r.path == "/")
    assert (request.scheme, request.host, request.port) == (scheme, host, port)
    # Asynchronous scripts answer through their callback.
    assert session.execute_async("const done = arguments[0]; setTimeout(() => done(6 * 7), 10);") == 42
    assert program.main_window() in desktop.x_windows(name=host if port in (80, 443) else f"{host}:{port}")


def test_notification_server_records_notify_and_emits_actions(desktop):
    result = desktop.run(["notify-send", "--app-name=tester", "Summary", "<b>body</b> & more"])
    assert result.returncode == 0, result.stderr
    entry = desktop.notifications.wait_for(lambda e: e["call"] == "Notify")
    assert (entry["app_name"], entry["summary"], entry["body"]) == ("tester", "Summary", "<b>body</b> & more")

    recorder = SignalRecorder(desktop.bus, interface="org.freedesktop.Notifications")
    try:
        desktop.notifications_control().invoke_action(entry["id"], "default", "token-1")
        invoked = recorder.wait_for(lambda s: s["member"] == "ActionInvoked")
        assert invoked["args"] == (entry["id"], "default")
        # The activation token comes first, as real servers send it.
        assert [s["member"] for s in recorder.received][:2] == ["ActivationToken", "ActionInvoked"]
    finally:
        recorder.close()
    (capabilities,) = desktop.bus.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "GetCapabilities")
    assert capabilities == ["body", "body-markup", "actions"]


@pytest.mark.parametrize("url", [
    "https://other.test/x?a=1&b=%20#frag",
    "http://other.test/",
    "mailto:someone@example.com?subject=Hi%20there",
    "tel:+15551234567",
])
def test_default_handler_recorder_receives_the_url(desktop, url):
    result = desktop.run(["gio", "open", url])
    assert result.returncode == 0, result.stderr
    assert desktop.opened_urls.wait_for()["argv"] == [url]


def test_launcher_entry_recorder_sees_update_signals(desktop):
    result = desktop.run([
        "gdbus", "emit", "--session", "--object-path", "/com/canonical/unity/launcherentry/1",
        "--signal", "com.canonical.Unity.LauncherEntry.Update", "application://orvi.murvo.desktop.desktop",
        "{'count': <int64 3>, 'count-visible': <true>}"])
    assert result.returncode == 0, result.stderr
    entry = desktop.launcher_entries.wait_for()
    assert entry["app_uri"] == "application://orvi.murvo.desktop.desktop"
    assert entry["properties"] == {"count": 3, "count-visible": True}


def test_tray_host_records_registration_and_restarts(desktop):
    watcher = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher")
    # A fake item on the test's own connection, registered by object path.
    desktop.bus.call(*watcher, "RegisterStatusNotifierItem", "s", ("/StatusNotifierItem",))
    own_name = desktop.bus.connection.get_unique_name()
    item = desktop.tray_item()
    assert (item.service, item.path) == (own_name, "/StatusNotifierItem")
    assert desktop.bus.get_property(*watcher[:2], watcher[2], "IsStatusNotifierHostRegistered") is True

    desktop.restart_tray_host()
    # A new host knows nothing until the item registers again.
    assert desktop.bus.get_property(*watcher[:2], watcher[2], "RegisteredStatusNotifierItems") == []
    desktop.bus.call(*watcher, "RegisterStatusNotifierItem", "s", ("/StatusNotifierItem",))
    assert len(desktop.tray_registrations.wait_count(2, lambda e: e["event"] == "registered")) == 2


def https_get(path, host="murvo.app", timeout=5):
    context = ssl.create_default_context(cafile="/etc/ssl/certs/ca-certificates.crt")
    connection = http.client.HTTPSConnection(host, 443, context=context, timeout=timeout)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def _openssl_handshake(**locations):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.load_verify_locations(**locations)
    with socket.create_connection(("murvo.app", 443), timeout=5) as raw:
        with context.wrap_socket(raw, server_hostname="murvo.app") as tls:
            return tls.getpeercert()["subject"]


def _glib_networking_handshake():
    # WebKit's network process reaches TLS through GIO, which asks
    # glib-networking for its system database.
    from gi.repository import Gio
    client = Gio.SocketClient.new()
    client.set_tls(True)
    client.set_timeout(5)
    connection = client.connect_to_host("murvo.app", 443, None)
    try:
        tls = connection.get_base_io_stream() if not isinstance(connection, Gio.TlsConnection) else connection
        return tls.get_peer_certificate().get_subject_name()
    finally:
        connection.close()


@pytest.mark.parametrize("client", ["openssl default file", "openssl default folder", "glib-networking"])
def test_every_tls_client_trusts_the_test_ca(service, client):
    # The private certificate folder must serve each way a TLS client
    # finds the system's roots, not only the bundle.
    defaults = ssl.get_default_verify_paths()
    if client == "openssl default file":
        assert "murvo.app" in str(_openssl_handshake(cafile=defaults.openssl_cafile))
    elif client == "openssl default folder":
        assert "murvo.app" in str(_openssl_handshake(capath=defaults.openssl_capath))
    else:
        assert "murvo.app" in _glib_networking_handshake()


def test_the_certificate_folder_is_private_and_keeps_the_system_roots():
    # A mount over the folder, not over a file in it: the host replacing its
    # bundle during a run cannot take the test CA away.
    mounts = [line.split()[4] for line in open("/proc/self/mountinfo")]
    assert "/etc/ssl/certs" in mounts
    assert "/etc/ssl/certs/ca-certificates.crt" not in mounts
    bundle = open("/etc/ssl/certs/ca-certificates.crt").read()
    assert bundle.count("BEGIN CERTIFICATE") > 1


def test_service_modes_and_failing_responses(service):
    service.route("murvo.app", "/broken.bin", Truncated(sent=1000))
    service.route("murvo.app", "/drop", Drop())
    service.route("other.test", "/", Page("other", "text/plain"))

    assert https_get("/manifest.webmanifest")[0] == 200
    status, links = https_get("/e2e/links")
    assert status == 200 and b'id="failing-download"' in links and b"https://other.test/e2e/frame" in links
    assert https_get("/", host="other.test") == (200, b"other")
    with pytest.raises((http.client.IncompleteRead, ConnectionResetError)):
        https_get("/broken.bin")
    with pytest.raises((ConnectionError, http.client.RemoteDisconnected, ssl.SSLError)):
        https_get("/drop")

    service.set_mode("refuse")
    with pytest.raises(ConnectionRefusedError):
        https_get("/")
    service.set_mode("drop")
    with pytest.raises((ConnectionError, ssl.SSLError, http.client.RemoteDisconnected)):
        https_get("/")
    service.set_mode("hang")
    with pytest.raises((socket.timeout, TimeoutError)):
        https_get("/", timeout=0.5)
    service.set_mode("up")
    assert https_get("/")[0] == 200
    # Every request that reached a handler is logged, in order.
    assert [r.path for r in service.requests(lambda r: r.host == "murvo.app")][:4] == [
        "/manifest.webmanifest", "/e2e/links", "/broken.bin", "/drop"]


def test_route_hang_is_released_by_a_new_route(service):
    service.route("murvo.app", "/slow", Hang())
    with pytest.raises((socket.timeout, TimeoutError)):
        https_get("/slow", timeout=0.5)
    service.route("murvo.app", "/slow", Page("done", "text/plain"))
    assert https_get("/slow") == (200, b"done")


def test_taking_the_network_away_fires_offline_and_online(desktop, service, launch, standin):
    program = launch(desktop, standin, webdriver=True)
    session = program.session
    session.get("https://murvo.app/")
    session.execute("window.seen = []; for (const e of ['online', 'offline']) "
                    "addEventListener(e, () => seen.push(e));")
    try:
        set_network_available(False)
        session.wait_for_script("return navigator.onLine === false && seen.includes('offline')")
    finally:
        set_network_available(True)
    session.wait_for_script("return navigator.onLine === true && seen.join() === 'offline,online'")
