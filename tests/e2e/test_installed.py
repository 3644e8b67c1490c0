"""The installed program, as a user of the desktop meets it: started from
the menu through its desktop entry, a second launch from the menu handing
over, and the whole road from the start page to a notification and the
launcher count, with every desktop surface naming the same entry.

Runs only against an installation (tests/packaging/ does that: a scratch
install of a build, or the Debian package, in a throw-away root):
MURVO_INSTALLED_PREFIX names the prefix it was installed under, MURVO_BINARY
the program there, and MURVO_E2E_INSTALLED_WEB_EXTENSIONS its private
folder."""

import configparser
import os
import shlex
import signal
import subprocess
from pathlib import Path

import pytest

from harness.desktop import PEERS, PYTHON
from harness.icons import assert_png_icon
from harness.logs import JsonLinesLog
from harness.service import simple_page
from harness.wait import wait_until

PREFIX = os.environ.get("MURVO_INSTALLED_PREFIX")
if not PREFIX:
    pytest.skip("MURVO_INSTALLED_PREFIX is not set: no installation to test", allow_module_level=True)
PREFIX = Path(PREFIX)
IDENTIFIER = "orvi.murvo.desktop"
ENTRY = PREFIX / "share" / "applications" / f"{IDENTIFIER}.desktop"
APP_URI = f"application://{IDENTIFIER}.desktop"
PRIVATE = Path(os.environ.get("MURVO_E2E_INSTALLED_WEB_EXTENSIONS", "/nonexistent"))

DESKTOP_OPTIONS = {"window_manager": True}

NOTIFY = """
const done = arguments[arguments.length - 1];
const n = new Notification('Installed', {body: 'hello'});
n.onshow = () => done('show');
n.onerror = () => done('error');
setTimeout(() => done('neither'), 10000);
"""


def desktop_entry():
    parser = configparser.RawConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(ENTRY, encoding="utf-8")
    return parser["Desktop Entry"]


def program_pids(binary):
    """Live processes whose executable is the program."""
    target = os.path.realpath(binary)
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == target:
                    with open(f"/proc/{entry}/stat") as stat:
                        if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                            found.add(int(entry))
            except OSError:
                pass  # gone, or not ours to read
    return found


def ends_feedback(startup_id):
    """Whether a startup-notification entry is the "remove" of that id
    (values may be quoted, with backslash escapes)."""
    def matches(entry):
        kind, _, fields = entry.get("message", "").partition(":")
        return kind == "remove" and f"ID={startup_id}" in shlex.split(fields)
    return matches


@pytest.fixture
def startup_messages(desktop):
    """The startup-notification messages broadcast on the desktop's screen."""
    log = JsonLinesLog(desktop.root / "logs" / "startup-notification.jsonl")
    desktop.spawn("startup-notification", [PYTHON, str(PEERS / "startup_notification_recorder.py"), str(log.path)])
    log.wait_for(lambda e: e.get("event") == "ready", what="the startup-notification recorder")
    log.mark()
    yield log
    desktop.stop_process("startup-notification")


@pytest.fixture
def ends(desktop, murvo_binary):
    """Ends whatever instance of the program a test started from the menu."""
    yield
    for pid in program_pids(murvo_binary):
        os.kill(pid, signal.SIGTERM)
    wait_until(lambda: not program_pids(murvo_binary), 10, what="the program to exit")


def test_the_installation_is_what_the_desktop_looks_for(murvo_binary):
    entry = desktop_entry()
    assert murvo_binary == PREFIX / "bin" / "murvo"
    # The installed program finds its module by the configured path alone.
    assert not (murvo_binary.parent / "web-extensions").exists()
    assert (PRIVATE / "libmurvo-web-extension.so").is_file()
    assert entry["Exec"] == "murvo %U" and entry["TryExec"] == "murvo"
    assert entry["StartupWMClass"] == IDENTIFIER and entry["StartupNotify"] == "true"
    icons = PREFIX / "share" / "icons" / "hicolor"
    assert sorted(p.relative_to(icons).as_posix() for p in icons.glob(f"*/apps/{entry['Icon']}.*")) == [
        f"128x128/apps/{IDENTIFIER}.png", f"128x128@2/apps/{IDENTIFIER}.png",
        f"32x32/apps/{IDENTIFIER}.png", f"scalable/apps/{IDENTIFIER}.svg"]
    metainfo = (PREFIX / "share" / "metainfo" / f"{IDENTIFIER}.metainfo.xml").read_text()
    assert f'<launchable type="desktop-id">{ENTRY.name}</launchable>' in metainfo


@pytest.mark.parametrize("folder, size", [("32x32", 32), ("128x128", 128), ("128x128@2", 256)])
def test_installed_icons_have_a_transparent_background(folder, size):
    assert_png_icon(PREFIX / "share" / "icons" / "hicolor" / folder / "apps" / f"{IDENTIFIER}.png", size)


def test_installed_program_from_start_page_to_notification_and_launcher_count(
        desktop, service, murvo_binary, launch):
    program = launch(desktop, [murvo_binary], webdriver=True)
    session = program.session
    session.wait_for_url("https://murvo.app/", timeout=30)
    # The start page probed the service, then gave way to it.
    assert service.requests(lambda r: r.host == "murvo.app" and r.path == "/manifest.webmanifest")
    assert session.title() == "murvo.app home"

    # The window's class is what the entry says, so docks match the two.
    window = program.main_window()
    assert desktop.window_properties(window, "WM_CLASS").strip() == \
        f'WM_CLASS(STRING) = "{IDENTIFIER}", "{desktop_entry()["StartupWMClass"]}"'

    assert session.execute_async(NOTIFY) == "show"
    shown = desktop.notifications.wait_for(lambda e: e["call"] == "Notify")
    assert (shown["summary"], shown["body"]) == ("Installed", "hello")
    assert f"{shown['hints']['desktop-entry']}.desktop" == ENTRY.name

    session.execute("document.title = '(3) Inbox'")
    entry = desktop.launcher_entries.wait_for(lambda e: e["properties"].get("count-visible") is True,
                                              what="the launcher count")
    assert (entry["app_uri"], entry["properties"]["count"]) == (APP_URI, 3)


def test_menu_starts_it_and_a_second_launch_from_the_menu_hands_over(
        desktop, service, murvo_binary, startup_messages, ends):
    service.route("murvo.app", "/", simple_page("home"))

    def from_the_menu(startup_id, *uris):
        # What a menu does with the entry, with the launch feedback's id in
        # the environment as a launcher passes it.
        # The launched program inherits gio's output, so that goes to a file
        # rather than a pipe that would stay open as long as the program.
        output = desktop.root / f"{startup_id}.log"
        with open(output, "wb") as sink:
            result = subprocess.run(["gio", "launch", str(ENTRY), *uris], stdin=subprocess.DEVNULL, stdout=sink,
                                    stderr=sink, timeout=10, env={**desktop.env, "DESKTOP_STARTUP_ID": startup_id})
        assert result.returncode == 0, output.read_text()

    from_the_menu("menu-launch-1_TIME0")
    first = wait_until(lambda: program_pids(murvo_binary), 20, what="the program to start from the menu")
    assert len(first) == 1
    window = wait_until(lambda: (desktop.x_windows(pid=next(iter(first))) or [None])[0], 20,
                        what="its window")
    startup_messages.wait_for(ends_feedback("menu-launch-1_TIME0"),
                              what="the first launch to end its launch feedback")

    desktop.minimize(window)
    wait_until(lambda: not desktop.is_viewable(window), 10, what="the window to be minimised")
    from_the_menu("menu-launch-2_TIME0", "https://other.test/")
    # The second launch never shows a window: it hands over, ends the
    # feedback the menu started for it, and exits.
    # The hand-over may take up to its own bound of ten seconds.
    startup_messages.wait_for(ends_feedback("menu-launch-2_TIME0"), timeout=20,
                              what="the second launch to end its launch feedback")
    wait_until(lambda: desktop.is_viewable(window), 10, what="the running window to come forward")
    wait_until(lambda: program_pids(murvo_binary) == first, 10, what="the second launch to end")
    assert service.requests(lambda r: r.host == "other.test") == []


def test_broken_installation_says_where_the_module_should_be(desktop, murvo_binary, launch):
    # An empty, read-only folder over the private one (the suite has a mount
    # namespace of its own).
    subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=4k,mode=755", "hidden", str(PRIVATE)], check=True)
    try:
        program = launch(desktop, [murvo_binary])
        code = program.wait_exit(15)
    finally:
        subprocess.run(["umount", str(PRIVATE)], check=True)
    line = f"Murvo failed to start: the web extension is missing from {PRIVATE}\n"
    assert program.stderr().endswith(line) and program.stderr().count("\n") == 1, program.stderr()
    assert code == -signal.SIGABRT
