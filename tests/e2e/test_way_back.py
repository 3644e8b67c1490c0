"""The window never strands the user: whenever the main frame ends on an
engine error page, or on no document at an address the window lets
through, the window goes back to the start page, which shows its offline
panel while the service cannot be reached, retries, and opens the service
once it answers again. Nothing here depends on a key: a reload by the page
itself fails the same way."""

import subprocess

import pytest

from harness.pages import click_new_link
from harness.service import simple_page
from harness.wait import wait_until

START_PAGE = "murvo://localhost/index.html"
HOME = "https://murvo.app/"
REHEARSAL = "https://rehearsal.test/"

# The start page's state, or "" while the window shows anything else.
START_PAGE_STATE = f"""
if (!location.href.startsWith('{START_PAGE}')) return '';
return document.body.classList.contains('offline') ? 'offline' : 'splash';
"""


def start_page_state(session):
    try:
        return session.execute(START_PAGE_STATE)
    except Exception:  # noqa: BLE001 - between documents
        return ""


def wait_for_offline_panel(session, timeout=30):
    wait_until(lambda: start_page_state(session) == "offline", timeout, what="the start page's offline panel")


def wait_for_service_page(session, home, timeout=30):
    # Under the "none" strategy the driver names a pending address while the
    # start page is still the document: the page's own location counts.
    session.wait_for_script(f"return location.href === '{home}' && document.readyState === 'complete'"
                            " && document.title === 'home'", timeout=timeout, what=f"the page at {home}")


def probes(service):
    return len(service.requests(lambda r: r.path == "/manifest.webmanifest" and "shell" in r.query))


def press_reload(program):
    window = program.main_window()
    program.desktop.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    program.desktop.run(["xdotool", "key", "--clearmodifiers", "ctrl+r"], check=True)


def reload_by_page(program):
    program.session.execute("setTimeout(() => location.reload(), 0)")


@pytest.mark.parametrize("shell_url, reload", [
    (None, press_reload),
    (None, reload_by_page),
    (REHEARSAL, press_reload),
], ids=["service-ctrl+r", "service-page-reload", "rehearsal-ctrl+r"])
def test_a_server_that_stops_and_starts_again_under_the_window(
        make_desktop, service, murvo_binary, launch, shell_url, reload):
    home = shell_url or HOME
    service.route("*", "/", simple_page("home"))
    program = launch(make_desktop(), [murvo_binary], env={"MURVO_SHELL_URL": shell_url}, webdriver=True,
                     page_load_strategy="none")
    session = program.session
    wait_for_service_page(session, home)

    service.set_mode("refuse")
    reload(program)
    wait_for_offline_panel(session)
    # The panel stays up while the server is away, retrying on its own.
    assert start_page_state(session) == "offline"

    service.set_mode("up")
    wait_for_service_page(session, home, timeout=60)
    assert program.running()


def untrusted_certificate(folder):
    """A certificate for the service's names from an authority nobody trusts."""
    cert, key = folder / "untrusted.pem", folder / "untrusted.key"
    subprocess.run(["openssl", "req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-keyout", str(key), "-out", str(cert), "-days", "2", "-subj", "/CN=murvo.app",
                    "-addext", "subjectAltName=DNS:murvo.app,DNS:chat.murvo.app"],
                   check=True, capture_output=True)
    return cert, key


def test_a_certificate_that_turns_bad_mid_session(make_desktop, service, murvo_binary, launch, tmp_path):
    service.route("*", "/", simple_page("home"))
    service.route("murvo.app", "/next", simple_page("next"))
    program = launch(make_desktop(), [murvo_binary], webdriver=True, page_load_strategy="none")
    session = program.session
    wait_for_service_page(session, HOME)

    service.use_certificate(*untrusted_certificate(tmp_path))
    click_new_link(session, "https://murvo.app/next")
    # No way past the certificate (the probe fails on it as well), but a way
    # back: the panel, which keeps trying.
    wait_for_offline_panel(session)
    assert not service.requests(lambda r: r.path == "/next")

    service.reset()
    service.route("*", "/", simple_page("home"))
    wait_for_service_page(session, HOME, timeout=60)


@pytest.mark.parametrize("address", [
    "about:config",
    "ipc://localhost/x",
    "asset://localhost/icon.png",
    "murvo://localhost/not-packaged.html",
])
def test_a_navigation_that_ends_on_no_document_goes_back_to_the_start_page(shared_murvo, service, address):
    service.route("*", "/", simple_page("home"))
    session = shared_murvo.session
    session.get(HOME)
    session.wait_for_url(HOME)
    before = probes(service)
    click_new_link(session, address)
    # The start page probes the service, which is up, and opens it again.
    service.wait_for_request(lambda r: r.path == "/manifest.webmanifest" and "shell" in r.query, after=0,
                             timeout=20, what="the start page's probe")
    wait_until(lambda: probes(service) > before, 20, what="a new probe")
    session.wait_for_url(HOME, timeout=20)
    session.wait_for_title("home")
