"""Fixtures of the end-to-end suite.

The suite runs inside tests/e2e/run_hermetic.sh (ctest does that): the
namespaces, hosts and CA exist before pytest starts. Here:

  service        session: the fake service on :443, :80 and :8443, reset
                 before every test;
  desktop        module: X, a private bus with the peers, fresh XDG folders;
                 a module sets DESKTOP_OPTIONS (a dict of Desktop keyword
                 arguments) to change it, e.g. {"window_manager": True};
                 every test starts with the peers' logs marked and the
                 Downloads folder empty;
  make_desktop   function: a factory for a desktop with other options, for
                 the few tests that need one of their own;
  murvo_binary   session: MURVO_BINARY, or the test is skipped;
  launch         function: starts the program (or any argv) on a desktop,
                 directly or under WebDriver, and ends it after the test;
  murvo          function: the program under WebDriver on `desktop`, with
                 the default environment, once its service page is up;
  shared_murvo   module: the same, shared by a module's tests.
"""

import hashlib
import os
import shutil
from pathlib import Path

import pytest

from harness.desktop import Desktop
from harness.program import Program
from harness.service import FakeService

E2E_DIR = Path(__file__).resolve().parent
STANDIN = E2E_DIR / "standin" / "standin_webview.py"


def pytest_configure(config):
    if os.environ.get("MURVO_E2E_HERMETIC") != "1":
        raise pytest.UsageError(
            "the e2e suite must run inside tests/e2e/run_hermetic.sh, e.g.\n"
            "  tests/e2e/run_hermetic.sh /usr/bin/python3 -m pytest tests/e2e")


def output_root():
    root = Path(os.environ.get("MURVO_E2E_OUTPUT") or "/tmp/murvo-e2e-output")
    root.mkdir(parents=True, exist_ok=True)
    return root


_artifacts = {}  # test node id or module name -> its artifacts folders


def artifacts_dir(node_name):
    # Shortened for the file system, with a hash so that two long test ids
    # never share (and wipe) one folder.
    safe = "".join(c if c.isalnum() or c in "-_.=" else "_" for c in node_name)[:120]
    digest = hashlib.sha1(node_name.encode()).hexdigest()[:8]
    path = output_root() / f"{safe}-{digest}"
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"report_{report.when}", report)
    if report.failed:
        folders = _artifacts.get(item.nodeid, []) + _artifacts.get(item.module.__name__, [])
        if folders:
            report.sections.append(("e2e artifacts", "\n".join(str(f) for f in folders)))


@pytest.fixture(scope="session")
def service():
    with FakeService(os.environ["MURVO_E2E_TLS_DIR"]) as fake:
        yield fake


@pytest.fixture(autouse=True)
def _fresh_service(request):
    # Only tests that use the service get a reset; the others need no server.
    if "service" in request.fixturenames:
        request.getfixturevalue("service").reset()


@pytest.fixture(scope="module")
def desktop(request):
    options = getattr(request.module, "DESKTOP_OPTIONS", {})
    root = artifacts_dir(f"{request.module.__name__}.desktop")
    _artifacts.setdefault(request.module.__name__, []).append(root)
    with Desktop(root, **options) as shared:
        yield shared


@pytest.fixture(autouse=True)
def _fresh_desktop(request):
    if "desktop" not in request.fixturenames:
        return
    shared = request.getfixturevalue("desktop")
    for log in (shared.notifications, shared.launcher_entries, shared.opened_urls, shared.tray_registrations):
        log.mark()
    if shared.downloads.exists():
        shutil.rmtree(shared.downloads)
    shared.downloads.mkdir(parents=True)


@pytest.fixture
def make_desktop(request):
    made = []

    def make(**options):
        root = artifacts_dir(f"{request.node.nodeid}.desktop{len(made)}")
        _artifacts.setdefault(request.node.nodeid, []).append(root)
        created = Desktop(root, **options)
        made.append(created)
        created.__enter__()
        return created

    yield make
    for created in reversed(made):
        created.stop()


@pytest.fixture(scope="session")
def murvo_binary():
    value = os.environ.get("MURVO_BINARY", "")
    if not value:
        pytest.skip("MURVO_BINARY is not set: the program was not built")
    # Absolute, so that a program started in another folder is the same.
    path = Path(os.path.abspath(value))
    if not (path.is_file() and os.access(path, os.X_OK)):
        pytest.skip(f"MURVO_BINARY {value} does not exist or is not executable")
    return path


@pytest.fixture
def launch(request):
    """launch(desktop, argv, env=None, webdriver=False, name=None,
    page_load_strategy="normal", cwd=None) -> a started Program.

    argv[0] is the binary; an env value of None removes the variable.
    Everything launched is stopped after the test, and its output is kept
    in the test's artifacts folder.
    """
    started = []
    folder = artifacts_dir(request.node.nodeid)
    _artifacts.setdefault(request.node.nodeid, []).append(folder)

    def start(on_desktop, argv, env=None, webdriver=False, name=None, page_load_strategy="normal", cwd=None):
        program = Program(on_desktop, argv, folder, env=env, webdriver=webdriver,
                          name=name or f"program{len(started)}", page_load_strategy=page_load_strategy, cwd=cwd)
        started.append(program)
        return program.start()

    yield start
    failed = getattr(request.node, "report_call", None) is not None and request.node.report_call.failed
    for program in reversed(started):
        if failed and program.session is not None:
            # What the window showed when the test failed.
            try:
                (folder / f"{program.name}.png").write_bytes(program.session.screenshot_png())
            except Exception:  # noqa: BLE001 - a screenshot is a courtesy
                pass
        program.stop()


@pytest.fixture
def murvo(desktop, service, murvo_binary, launch):
    """The program under WebDriver, on the service's start URL."""
    program = launch(desktop, [murvo_binary], webdriver=True, name="murvo")
    program.session.wait_for_url("https://murvo.app/", timeout=30)
    return program


@pytest.fixture(scope="module")
def shared_murvo(request, desktop, service, murvo_binary):
    """One program under WebDriver for a whole module whose tests do not
    disturb each other; each test navigates where it needs to be."""
    folder = artifacts_dir(f"{request.module.__name__}.program")
    _artifacts.setdefault(request.module.__name__, []).append(folder)
    program = Program(desktop, [murvo_binary], folder, webdriver=True, name="murvo")
    # A module's fixtures come before the per-test reset, so the routes of
    # the previous module's last test (a dropped probe, say) would still
    # answer this program's first requests.
    service.reset()
    try:
        program.start()
        program.session.wait_for_url("https://murvo.app/", timeout=30)
        yield program
    finally:
        program.stop()


@pytest.fixture
def standin():
    """The argv of the stand-in window (an executable script)."""
    return [STANDIN]
