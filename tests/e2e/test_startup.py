"""Start page, reachability probe, page globals and persistent website data,
with the real program against the fake service."""

import re
import time

import pytest

from harness.network import set_network_available
from harness.service import Drop, Hang, Page, simple_page
from harness.wait import stays_false, wait_until

START_PAGE = "murvo://localhost/index.html"
GLOBALS = "return [window.__MURVO_SHELL_URL, window.__MURVO_SHELL_HOST]"
OFFLINE = "return document.body.classList.contains('offline')"
HINT = "return document.getElementById('hint').textContent"


def is_probe(request):
    return request.host == "murvo.app" and request.path == "/manifest.webmanifest"


def test_start_page_probes_the_service_then_replaces_itself(murvo, service):
    probe = service.wait_for_request(is_probe)
    assert probe.scheme == "https" and probe.method == "GET"
    assert re.fullmatch(r"\d{12,}", probe.query["shell"][0]), probe.target
    assert "cookie" not in probe.headers and "authorization" not in probe.headers
    page = service.wait_for_request(lambda r: r.host == "murvo.app" and r.path == "/")
    assert page.time >= probe.time
    assert murvo.session.title() == "murvo.app home"
    # The start page replaced itself: there is nothing to go back to.
    assert murvo.session.execute("return history.length") == 1


@pytest.mark.parametrize("override, shell_url, shell_host", [
    (None, "https://murvo.app/", ""),
    ("https://REHEARSAL.test:443/app?x=1", "https://rehearsal.test/app?x=1", "rehearsal.test"),
    ("https://rehearsal.test", "https://rehearsal.test/", "rehearsal.test"),
    # On the service's own domain, or not https: ignored.
    ("https://chat.murvo.app/", "https://murvo.app/", ""),
    ("http://rehearsal.test/", "https://murvo.app/", ""),
    # Credentials would reach every page through the globals: ignored.
    ("https://user:pw@rehearsal.test/app?x=1", "https://murvo.app/", ""),
])
def test_page_globals_follow_the_override(desktop, service, murvo_binary, launch, override, shell_url, shell_host):
    service.route("rehearsal.test", "/app", simple_page("rehearsal"))
    program = launch(desktop, [murvo_binary], env={"MURVO_SHELL_URL": override}, webdriver=True)
    session = program.session
    session.wait_for_url(shell_url, timeout=30)
    assert session.execute(GLOBALS) == [shell_url, shell_host]
    # A reload runs the initialization script again, with the same values.
    session.refresh()
    session.wait_for_script("return document.readyState === 'complete'")
    assert session.execute(GLOBALS) == [shell_url, shell_host]
    probes = service.requests(is_probe)
    if shell_host:
        assert probes == [], "a rehearsal address is opened without a probe"
    else:
        assert len(probes) == 1


@pytest.mark.parametrize("locale, language, accept_language", [
    ({"LANG": "C"}, "en-US", "en-US"),
    ({"LC_ALL": "C", "LANG": "de_DE.UTF-8"}, "en-US", "en-US"),
    ({"LANG": "C.UTF-8"}, "en-US", "en-US"),
    ({"LANG": "pt_BR.UTF-8"}, "pt-BR", "pt-BR"),
    ({"LANGUAGE": "de:fr", "LANG": "de_DE.UTF-8"}, "de", "de,fr;q=0.90"),
], ids=["C", "LC_ALL=C", "C.UTF-8", "LANG", "LANGUAGE"])
def test_pages_get_the_users_languages(desktop, service, murvo_binary, launch, locale, language, accept_language):
    env = {"LANGUAGE": None, "LC_ALL": None, "LC_MESSAGES": None, "LANG": None, **locale}
    program = launch(desktop, [murvo_binary], env=env, webdriver=True)
    session = program.session
    session.wait_for_url("https://murvo.app/", timeout=30)
    # WebKit shows pages only the first language (the rest would help to
    # fingerprint the user); the whole list goes to servers.
    seen = session.execute(
        "return [navigator.language, navigator.languages, Intl.DateTimeFormat().resolvedOptions().locale]")
    assert seen == [language, [language], language]
    page = service.wait_for_request(lambda r: r.host == "murvo.app" and r.path == "/")
    assert page.headers.get("accept-language") == accept_language


def test_sub_frames_get_neither_globals_nor_the_bridge(murvo, service):
    service.route("murvo.app", "/with-frame", simple_page(
        "framed", '<iframe id="f" src="/frame"></iframe>'))
    service.route("murvo.app", "/frame", simple_page("frame"))
    murvo.session.get("https://murvo.app/with-frame")
    murvo.session.wait_for_script(
        "const f = document.getElementById('f'); return f.contentDocument && f.contentDocument.title === 'frame'")
    seen = murvo.session.execute(
        "const w = document.getElementById('f').contentWindow;"
        "return [typeof w.__MURVO_SHELL_URL, typeof w.__MURVO_SHELL_HOST, typeof w.__murvoShell,"
        "        window.__murvoShell === true]")
    assert seen == ["undefined", "undefined", "undefined", True]


def test_probe_with_an_error_status_counts_as_reachable(desktop, service, murvo_binary, launch):
    service.route("murvo.app", "/manifest.webmanifest", Page("gone", "text/plain", status=404))
    program = launch(desktop, [murvo_binary], webdriver=True)
    program.session.wait_for_url("https://murvo.app/", timeout=30)


def wait_offline(session, timeout):
    return session.wait_for_script(OFFLINE, timeout=timeout, what="the offline panel")


def test_service_down_at_start_retries_with_back_off_and_try_again(desktop, service, murvo_binary, launch):
    service.route("murvo.app", "/manifest.webmanifest", Drop())
    program = launch(desktop, [murvo_binary], webdriver=True)
    session = program.session
    wait_offline(session, 30)
    assert session.url() == START_PAGE
    assert re.fullmatch(r"Trying again in [123]s", session.execute(HINT))
    assert session.execute("return document.getElementById('retry').disabled") is False

    # The waits after consecutive failures are 3 s and then 5 s.
    first, second, third = service.wait_for_request(is_probe), None, None
    second = wait_until(lambda: (service.requests(is_probe) + [None, None])[1], 15, what="the second probe")
    third = wait_until(lambda: (service.requests(is_probe) + [None, None, None])[2], 20, what="the third probe")
    assert 2.5 <= second.time - first.time <= 8, second.time - first.time
    assert 4.5 <= third.time - second.time <= 10, third.time - second.time
    # The panel stays up while retrying.
    assert session.execute(OFFLINE) is True

    service.route("murvo.app", "/manifest.webmanifest", Page("{}", "application/manifest+json"))
    session.find("#retry").click()
    session.wait_for_url("https://murvo.app/", timeout=15)


def test_online_event_retries_at_once_and_resets_the_back_off(desktop, service, murvo_binary, launch):
    service.route("murvo.app", "/manifest.webmanifest", Drop())
    program = launch(desktop, [murvo_binary], webdriver=True)
    # Three failures: the page now waits 10 s before its next attempt.
    wait_until(lambda: len(service.requests(is_probe)) >= 3, 30, what="three probes")
    # Only the 10 s wait counts down through 6 to 10.
    program.session.wait_for_script(
        "return /^Trying again in (10|[6-9])s$/.test(document.getElementById('hint').textContent)")
    gone_at = time.time()
    try:
        set_network_available(False)
        program.session.wait_for_script("return navigator.onLine === false")
    finally:
        set_network_available(True)
    fourth = wait_until(lambda: (service.requests(is_probe) + [None] * 4)[3], 15, what="the fourth probe")
    assert fourth.time - gone_at < 9, "the online event did not retry before the 10 s timer"
    # That attempt failed too, and the wait starts again from 3 s.
    fifth = wait_until(lambda: (service.requests(is_probe) + [None] * 5)[4], 15, what="the fifth probe")
    assert 2.5 <= fifth.time - fourth.time <= 8, fifth.time - fourth.time


def test_hung_probe_is_given_up_after_eight_seconds(desktop, service, murvo_binary, launch):
    service.route("murvo.app", "/manifest.webmanifest", Hang())
    program = launch(desktop, [murvo_binary], webdriver=True, page_load_strategy="none")
    probe = service.wait_for_request(is_probe, timeout=30)
    wait_offline(program.session, 20)
    waited = time.time() - probe.time
    assert 7 <= waited <= 15, waited


def test_navigation_that_never_commits_brings_up_the_panel(desktop, service, murvo_binary, launch):
    service.route("murvo.app", "/", Hang())
    # "none": the driver must not wait for the navigation that never ends.
    program = launch(desktop, [murvo_binary], webdriver=True, page_load_strategy="none")
    request = service.wait_for_request(lambda r: r.host == "murvo.app" and r.path == "/", timeout=30)
    # The start page gives the service's page 30 s to commit.
    wait_offline(program.session, 45)
    assert time.time() - request.time >= 25
    # WebDriver's URL is the pending one here; the document is the start page.
    assert program.session.execute("return location.href") == START_PAGE


def test_rehearsal_address_that_never_loads_keeps_the_splash(desktop, service, murvo_binary, launch):
    service.route("rehearsal.test", "/", Hang())
    program = launch(desktop, [murvo_binary], env={"MURVO_SHELL_URL": "https://rehearsal.test/"},
                     webdriver=True, page_load_strategy="none")
    service.wait_for_request(lambda r: r.host == "rehearsal.test", timeout=30)
    # No commit timer for a rehearsal address: well past the probe limit
    # the start page still shows its splash, not the panel.
    assert stays_false(lambda: program.session.execute(OFFLINE), 10) is True
    assert program.session.execute("return location.href") == START_PAGE
    assert service.requests(is_probe) == []


def test_website_data_persists_in_the_xdg_folders(make_desktop, service, murvo_binary, launch):
    # A desktop of its own: the test checks what the program leaves behind.
    own = make_desktop()
    first = launch(own, [murvo_binary], webdriver=True, name="first")
    first.session.wait_for_url("https://murvo.app/", timeout=30)
    first.session.execute(
        "localStorage.setItem('kept', 'yes');"
        "document.cookie = 'session=abc; Secure; Max-Age=3600; Path=/';")
    first.stop()
    assert (own.data_home / "orvi.murvo.desktop").is_dir()
    assert (own.cache_home / "orvi.murvo.desktop").is_dir()

    second = launch(own, [murvo_binary], webdriver=True, name="second")
    second.session.wait_for_url("https://murvo.app/", timeout=30)
    assert second.session.execute("return localStorage.getItem('kept')") == "yes"
    # The probe goes without credentials; the page itself is sent the cookie.
    last_page = service.requests(lambda r: r.host == "murvo.app" and r.path == "/")[-1]
    assert "session=abc" in last_page.headers.get("cookie", "")
    assert all("cookie" not in r.headers for r in service.requests(is_probe))
