"""What the program tells servers and pages it is: WebKit's own user agent,
whole, with the product's name and version after it, so that services tell
the desktop client apart without their browser detection being thrown off."""

import pytest

from harness.desktop import PYTHON
from harness.service import Drop

START_PAGE = "murvo://localhost/index.html"
DEFAULT_USER_AGENT = ("import gi; gi.require_version('WebKit2', '4.1'); from gi.repository import WebKit2; "
                      "print(WebKit2.Settings().get_user_agent())")
VERSION = """
const done = arguments[arguments.length - 1];
window.__murvoBridge.invoke('app.version', {}).then(done, (error) => done(null));
"""


@pytest.fixture(scope="module")
def webkit_user_agent(desktop):
    """The user agent of a bare WebKitGTK view of the system's WebKit."""
    agent = desktop.run([PYTHON, "-c", DEFAULT_USER_AGENT], check=True).stdout.strip()
    assert agent.startswith("Mozilla/5.0 ") and "AppleWebKit/" in agent and "Safari/" in agent, agent
    return agent


def test_start_page_its_probe_and_the_service_name_the_product(desktop, service, murvo_binary, launch,
                                                               webkit_user_agent):
    # The service is down at first, so the start page stays and can be asked
    # for the version that the program has from its configuration.
    service.route("murvo.app", "/manifest.webmanifest", Drop())
    program = launch(desktop, [murvo_binary], webdriver=True)
    session = program.session
    session.wait_for_script("return document.body.classList.contains('offline')", timeout=30)
    assert session.url() == START_PAGE
    version = session.execute_async(VERSION)
    assert version
    expected = f"{webkit_user_agent} Murvo/{version}"

    probe = service.wait_for_request(lambda r: r.path == "/manifest.webmanifest", what="the probe")
    assert probe.headers["user-agent"] == expected
    assert session.execute("return navigator.userAgent") == expected

    # The start page's next try finds the service up and replaces itself.
    service.reset()
    session.wait_for_url("https://murvo.app/", timeout=30)
    page = service.wait_for_request(lambda r: r.host == "murvo.app" and r.path == "/", what="the service page")
    assert page.headers["user-agent"] == expected
    assert session.execute("return navigator.userAgent") == expected
