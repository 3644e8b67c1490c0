"""One instance per session, under a window manager: a later launch hands
its command line to the running instance and ends, over the session bus
and, where there is none, over a socket in the user's runtime folder."""

import shutil
import signal
import stat
import tempfile
import time
from pathlib import Path

import pytest

from harness.service import simple_page
from harness.wait import SCALE, wait_until

DESKTOP_OPTIONS = {"window_manager": True}
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher")
# A hand-over is a message and a reply; anything near this is a hang.
HAND_OVER_LIMIT = 5.0


@pytest.fixture
def session(request, desktop, service):
    """The environment of every launch in the test: the desktop's own for
    "bus", and for "no-bus" one in which no session bus can be found.

    GLib finds a bus through DBUS_SESSION_BUS_ADDRESS, then at
    $XDG_RUNTIME_DIR/bus (where the desktop keeps its bus), then by X11
    autolaunch through dbus-launch; so the variable goes, the runtime folder
    is a fresh one, and dbus-launch is a stand-in that fails."""
    service.route("*", "/", simple_page("home"))
    if request.param == "bus":
        return {}
    tools = desktop.root / "no-bus-tools"
    tools.mkdir(exist_ok=True)
    (tools / "dbus-launch").write_text("#!/bin/sh\nexit 1\n")
    (tools / "dbus-launch").chmod(0o755)
    runtime = Path(tempfile.mkdtemp(prefix="murvo-nobus-", dir="/tmp"))
    request.addfinalizer(lambda: shutil.rmtree(runtime, ignore_errors=True))
    return {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": str(runtime),
            "PATH": f"{tools}:{desktop.env['PATH']}"}


def has_bus(session):
    return "DBUS_SESSION_BUS_ADDRESS" not in session


def wait_forward(desktop, window):
    wait_until(lambda: desktop.is_viewable(window) and desktop.active_window() == window, 10,
               what="the first instance's window to come forward")


def registrations(desktop):
    return desktop.tray_registrations.new_entries(lambda e: e["event"] == "registered")


def registered_items(desktop):
    # A call to the tray host after the launch ended also makes sure that
    # anything that launch sent the host has arrived.
    return desktop.bus.get_property(*WATCHER, "RegisteredStatusNotifierItems")


@pytest.mark.parametrize("session, put_away", [
    ("bus", "hidden"),
    ("bus", "minimised"),
    # Without a bus there is no tray item, so closing does not hide.
    ("no-bus", "minimised"),
], indirect=["session"])
def test_second_launch_brings_the_first_window_forward_and_ends(
        desktop, service, murvo_binary, launch, session, put_away):
    first = launch(desktop, [murvo_binary], env=session, name="first")
    window = first.main_window()
    if has_bus(session):
        desktop.tray_item(timeout=20)
    if put_away == "hidden":
        desktop.close_with_window_manager(window)
        wait_until(lambda: not desktop.is_viewable(window), 10, what="the window to hide")
    else:
        desktop.minimize(window)
    desktop.tray_registrations.mark()

    with desktop.watch_client_list() as clients:
        started = time.monotonic()
        # Arguments are received and ignored: this URL is neither loaded
        # nor handed to the default browser.
        second = launch(desktop, [murvo_binary, "--new-window", "https://other.test/"], env=session,
                        name="second")
        assert second.wait_exit(15) == 0, second.stderr()
        took = time.monotonic() - started
        wait_forward(desktop, window)
    assert took < HAND_OVER_LIMIT * SCALE, took
    assert clients.windows() == {window}
    assert first.running()
    assert registrations(desktop) == []
    if has_bus(session):
        assert len(registered_items(desktop)) == 1
    assert desktop.opened_urls.new_entries() == []
    assert service.requests(lambda r: r.host == "other.test") == []


@pytest.mark.parametrize("session", ["bus", "no-bus"], indirect=True)
def test_simultaneous_launches_leave_one_instance(desktop, murvo_binary, launch, session):
    with desktop.watch_client_list() as clients:
        launches = [launch(desktop, [murvo_binary], env=session, name=f"launch{i}") for i in range(8)]
        wait_until(lambda: sum(not p.running() for p in launches) >= 7, 30, what="seven of the launches to end")
        running = [p for p in launches if p.running()]
        assert len(running) == 1, "every launch ended"
        assert [p.wait_exit(1) for p in launches if p is not running[0]] == [0] * 7
        window = running[0].main_window()
        if has_bus(session):
            desktop.tray_item(timeout=20)
    assert clients.windows() == {window}
    if has_bus(session):
        assert len(registrations(desktop)) == 1
        assert len(registered_items(desktop)) == 1


@pytest.mark.parametrize("session", ["no-bus"], indirect=True)
def test_killed_instance_without_a_bus_leaves_no_stale_claim(desktop, murvo_binary, launch, session):
    # (Over the bus, test_tray_and_instance.py covers this.)
    runtime = Path(session["XDG_RUNTIME_DIR"])
    killed = launch(desktop, [murvo_binary], env=session, name="killed")
    killed.main_window()
    socket = runtime / "orvi.murvo.desktop.sock"
    # Only the user may hand a launch over.
    assert stat.S_IMODE(socket.stat().st_mode) == 0o600
    killed.signal(signal.SIGKILL)
    killed.wait_exit(10)
    # The lock went with the process; its socket file stays behind.
    assert stat.S_ISSOCK(socket.lstat().st_mode)

    again = launch(desktop, [murvo_binary], env=session, name="again")
    window = again.main_window()
    desktop.minimize(window)
    later = launch(desktop, [murvo_binary], env=session, name="later")
    assert later.wait_exit(15) == 0
    wait_forward(desktop, window)
    assert again.running()
