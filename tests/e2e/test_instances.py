"""One instance per session, under a window manager: a later launch hands
its command line to the running instance and ends, over the socket in the
user's runtime folder or over the session bus, whichever reaches it; it
never becomes a second instance, and the socket takes nothing from idle or
foreign connections."""

import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from harness.desktop import PYTHON
from harness.service import simple_page
from harness.wait import SCALE, wait_until

DESKTOP_OPTIONS = {"window_manager": True}
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher")
IDENTIFIER = "orvi.murvo.desktop"
# A hand-over is a message and a reply; anything near this is a hang.
HAND_OVER_LIMIT = 5.0
# How long a launch keeps trying to reach a running instance that does not
# answer, before it gives up; the waits below leave room beyond it.
GIVE_UP_AFTER = 10.0
# The most hand-over connections the instance reads at once.
PENDING_LIMIT = 8
# Continuous integration may have two cores; every launch of the repeated
# tests is held to two, where the races between launches show.
TWO_CORES = ["taskset", "-c", "0,1"]
# The fatal diagnostic: the thread, the place in the source, then the reason.
NOT_ANSWERING = re.compile(r"thread 'main' failed at shell/src/lib\.cpp:\d+:\d+: "
                           r"Murvo failed to start: single-instance: another instance is running but does not answer\n")


def fresh_runtime_folder(request, mode=0o700):
    folder = Path(tempfile.mkdtemp(prefix="murvo-run-", dir="/tmp"))
    folder.chmod(mode)
    request.addfinalizer(lambda: shutil.rmtree(folder, ignore_errors=True))
    return folder


def dead_bus(desktop):
    """A bus address whose socket file exists and refuses every connection,
    as a crashed bus daemon leaves it."""
    path = desktop.root / "dead-bus"
    if not path.exists():
        with socket.socket(socket.AF_UNIX) as dead:
            dead.bind(str(path))
    return {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={path}"}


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
    return {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": str(fresh_runtime_folder(request)),
            "PATH": f"{tools}:{desktop.env['PATH']}"}


def has_bus(session):
    return "DBUS_SESSION_BUS_ADDRESS" not in session


def runtime_folder(desktop, session):
    return Path(session.get("XDG_RUNTIME_DIR") or desktop.env["XDG_RUNTIME_DIR"])


def wait_forward(desktop, window):
    wait_until(lambda: desktop.is_viewable(window) and desktop.active_window() == window, 10,
               what="the first instance's window to come forward")


def registrations(desktop):
    return desktop.tray_registrations.new_entries(lambda e: e["event"] == "registered")


def registered_items(desktop):
    # A call to the tray host after the launch ended also makes sure that
    # anything that launch sent the host has arrived.
    return desktop.bus.get_property(*WATCHER, "RegisteredStatusNotifierItems")


def processes():
    """{pid: (parent pid, command name, executable)} of every live process
    (the suite has a PID namespace of its own)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat_file:
                text = stat_file.read()
            executable = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            continue  # gone, or a zombie
        name = text[text.index("(") + 1: text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        if fields[0] != "Z":
            found[int(entry)] = (int(fields[1]), name, executable)
    return found


def outside(table, ancestor):
    """The processes of the table that do not descend from `ancestor`."""
    def descends(pid):
        while pid in table and pid > 1:
            if pid == ancestor:
                return True
            pid = table[pid][0]
        return False

    return {pid for pid in table if not descends(pid)}


def other_instances(binary, first):
    """Processes of the program other than `first` and what it forks (a
    child of the instance is its own business, say while it spawns a
    helper), each with its parent and command line."""
    target = os.path.realpath(binary)
    table = processes()
    found = {}
    for pid in outside(table, first):
        if table[pid][2] == target:
            try:
                found[pid] = (table[pid][0], Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0"))
            except OSError:
                pass  # gone meanwhile
    return found


def web_processes(first=None):
    """WebKit's helper processes; with `first`, only those that do not
    descend from it."""
    table = processes()
    return {pid for pid in outside(table, first) if table[pid][1].startswith("WebKit")}


def hide(desktop, window, _other):
    desktop.close_with_window_manager(window)
    wait_until(lambda: not desktop.is_viewable(window), 10, what="the window to hide")


def minimise(desktop, window, _other):
    desktop.minimize(window)


def cover(desktop, _window, other):
    """Shown, but another window is the active one."""
    desktop.activate(other)
    wait_until(lambda: desktop.active_window() == other, 10, what="the other window to be active")


@pytest.fixture
def other_window(desktop, launch):
    """Some other application's window, to take the focus."""
    launch(desktop, ["xmessage", "-name", "other-window", "-title", "other-window", "another application"],
           name="other")
    return wait_until(lambda: (desktop.x_windows(name="other-window") or [None])[0], 10,
                      what="the other application's window")


@pytest.mark.parametrize("session, put_away", [
    ("bus", hide),
    ("bus", cover),
    ("bus", minimise),
    # Without a bus there is no tray item, so closing does not hide.
    ("no-bus", cover),
    ("no-bus", minimise),
], indirect=["session"], ids=["bus-hidden", "bus-shown", "bus-minimised", "no-bus-shown", "no-bus-minimised"])
def test_second_launch_brings_the_first_window_forward_and_ends(
        desktop, service, murvo_binary, launch, other_window, session, put_away):
    before = web_processes()
    first = launch(desktop, [*TWO_CORES, murvo_binary], env=session, name="first")
    window = first.main_window()
    if has_bus(session):
        desktop.tray_item(timeout=20)
    desktop.tray_registrations.mark()

    for attempt in range(20):
        put_away(desktop, window, other_window)
        with desktop.watch_client_list() as clients:
            started = time.monotonic()
            # Arguments are received and ignored: these URLs are neither
            # loaded nor handed to the default handlers.
            second = launch(desktop, [*TWO_CORES, murvo_binary, "https://other.test/", "mailto:x@other.test"],
                            env=session, name=f"second{attempt}")
            assert second.wait_exit(15) == 0, (attempt, second.stderr())
            took = time.monotonic() - started
            wait_forward(desktop, window)
        assert took < HAND_OVER_LIMIT * SCALE, (attempt, took)
        assert clients.windows() - {other_window} == {window}, attempt
        assert other_instances(murvo_binary, first.pid) == {}, attempt
    # No launch started a web view of its own, even for a moment.
    assert web_processes(first.pid) - before == set()
    assert registrations(desktop) == []
    if has_bus(session):
        assert len(registered_items(desktop)) == 1
        assert desktop.bus.connection_pid(IDENTIFIER) == first.pid
    assert desktop.opened_urls.new_entries() == []
    assert service.requests(lambda r: r.host == "other.test") == []


@pytest.mark.parametrize("session", ["bus", "no-bus"], indirect=True)
def test_simultaneous_launches_leave_one_instance(desktop, murvo_binary, launch, session):
    with desktop.watch_client_list() as clients:
        launches = [launch(desktop, [*TWO_CORES, murvo_binary], env=session, name=f"launch{i}") for i in range(8)]
        wait_until(lambda: sum(not p.running() for p in launches) >= 7, 30, what="seven of the launches to end")
        running = [p for p in launches if p.running()]
        assert len(running) == 1, "every launch ended"
        assert [p.wait_exit(1) for p in launches if p is not running[0]] == [0] * 7
        window = running[0].main_window()
        if has_bus(session):
            desktop.tray_item(timeout=20)
    assert clients.windows() == {window}
    assert other_instances(murvo_binary, running[0].pid) == {}
    if has_bus(session):
        assert len(registrations(desktop)) == 1
        assert len(registered_items(desktop)) == 1


def desktop_env(request, desktop):
    # The desktop's own: its runtime folder and its bus.
    return {}


def own_runtime_folder(request, desktop):
    # The lock there is free; the bus name is the first instance's.
    return {"XDG_RUNTIME_DIR": str(fresh_runtime_folder(request))}


def shared_runtime_folder(request, desktop):
    # Anybody could hold a claim in it, or answer in the instance's place.
    return {"XDG_RUNTIME_DIR": str(fresh_runtime_folder(request, 0o777))}


def no_runtime_folder(request, desktop):
    return {"XDG_RUNTIME_DIR": None}


def unreachable_bus(request, desktop):
    return dead_bus(desktop)


@pytest.mark.parametrize("first_env, second_env", [
    # The second cannot register on the bus: the socket carries it.
    (desktop_env, unreachable_bus),
    # The first has no bus; the second's bus knows no instance.
    (unreachable_bus, desktop_env),
    # Each finds its own lock free; the bus name tells them apart.
    (desktop_env, own_runtime_folder),
    # Without a usable runtime folder, the bus name is the claim.
    (desktop_env, no_runtime_folder),
    (shared_runtime_folder, desktop_env),
], ids=lambda case: case.__name__)
def test_a_launch_hands_over_by_whichever_way_reaches_the_instance(
        request, desktop, service, murvo_binary, launch, first_env, second_env):
    service.route("*", "/", simple_page("home"))
    first = launch(desktop, [murvo_binary], env=first_env(request, desktop), name="first")
    window = first.main_window()
    desktop.minimize(window)
    with desktop.watch_client_list() as clients:
        second = launch(desktop, [murvo_binary], env=second_env(request, desktop), name="second")
        assert second.wait_exit(15) == 0, second.stderr()
        wait_forward(desktop, window)
    assert clients.windows() == {window}
    assert other_instances(murvo_binary, first.pid) == {}


@pytest.mark.parametrize("session", ["bus", "no-bus"], indirect=True)
def test_a_launch_gives_up_on_an_instance_that_does_not_answer(desktop, murvo_binary, launch, session):
    first = launch(desktop, [murvo_binary], env=session, name="first")
    window = first.main_window()
    desktop.minimize(window)
    # Stopped, it still holds its claim and its socket and bus name take
    # messages, but nothing answers.
    first.signal(signal.SIGSTOP)
    try:
        with desktop.watch_client_list() as clients:
            second = launch(desktop, [murvo_binary], env=session, name="second")
            code = second.wait_exit(GIVE_UP_AFTER * 3)
        assert (code, second.stdout()) == (-signal.SIGABRT, "")
        assert NOT_ANSWERING.fullmatch(second.stderr()), second.stderr()
        assert clients.windows() == {window}
        assert other_instances(murvo_binary, first.pid) == {}
    finally:
        first.signal(signal.SIGCONT)


@pytest.mark.parametrize("session", ["no-bus"], indirect=True)
def test_killed_instance_without_a_bus_leaves_no_stale_claim(desktop, murvo_binary, launch, session):
    # (Over the bus, test_tray_and_instance.py covers this.)
    runtime = Path(session["XDG_RUNTIME_DIR"])
    killed = launch(desktop, [murvo_binary], env=session, name="killed")
    killed.main_window()
    socket_file = runtime / f"{IDENTIFIER}.sock"
    # Only the user may hand a launch over.
    assert stat.S_IMODE(socket_file.stat().st_mode) == 0o600
    killed.signal(signal.SIGKILL)
    killed.wait_exit(10)
    # The lock went with the process; its socket file stays behind.
    assert stat.S_ISSOCK(socket_file.lstat().st_mode)

    again = launch(desktop, [murvo_binary], env=session, name="again")
    window = again.main_window()
    desktop.minimize(window)
    later = launch(desktop, [murvo_binary], env=session, name="later")
    assert later.wait_exit(15) == 0
    wait_forward(desktop, window)
    assert again.running()


def closed_by_peer(connection):
    """Whether the instance has closed this connection; it never answers
    one that it drops."""
    try:
        data = connection.recv(1, socket.MSG_DONTWAIT)
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True
    assert data == b"", "the instance answered a connection that sent no message"
    return True


@pytest.mark.parametrize("session", ["bus", "no-bus"], indirect=True)
@pytest.mark.parametrize("sends", [b"", b"/tmp\0/usr/bin/murvo"], ids=["nothing", "unfinished"])
def test_idle_connections_are_dropped_and_do_not_stop_a_hand_over(
        request, desktop, murvo_binary, launch, session, sends):
    first = launch(desktop, [murvo_binary], env=session, name="first")
    window = first.main_window()
    desktop.minimize(window)
    idle = []
    request.addfinalizer(lambda: [c.close() for c in idle])
    path = str(runtime_folder(desktop, session) / f"{IDENTIFIER}.sock")

    def connect():
        # A full backlog refuses a connection for now, not for good.
        connection = socket.socket(socket.AF_UNIX)
        try:
            connection.setblocking(False)
            connection.connect(path)
        except BlockingIOError:
            connection.close()
            return None
        connection.sendall(sends)
        return connection

    for _ in range(50):
        idle.append(wait_until(connect, 10, interval=0.01, what="a connection to the instance's socket"))

    # Those over the limit go at once; the instance waits a moment longer
    # for the others to finish their message.
    wait_until(lambda: sum(map(closed_by_peer, idle)) >= len(idle) - PENDING_LIMIT, 10,
               what="the connections over the limit to be closed")
    assert sum(not closed_by_peer(c) for c in idle) == PENDING_LIMIT

    second = launch(desktop, [murvo_binary], env=session, name="second")
    assert second.wait_exit(15) == 0, second.stderr()
    wait_forward(desktop, window)
    wait_until(lambda: all(map(closed_by_peer, idle)), 10, what="every idle connection to be closed")
    assert other_instances(murvo_binary, first.pid) == {}


# Connects as the given user, sends the message read from standard input,
# ends it, and prints what the instance answers in hexadecimal (nothing for
# a dropped connection).
SEND_AS_USER = """
import socket, sys
message = sys.stdin.buffer.read()
connection = socket.socket(socket.AF_UNIX)
connection.settimeout(10)
connection.connect(sys.argv[1])
answer = b""
try:
    connection.sendall(message)
    connection.shutdown(socket.SHUT_WR)
    answer = connection.recv(16)
except (BrokenPipeError, ConnectionResetError):
    pass
print(answer.hex())
"""


@pytest.mark.parametrize("session", ["no-bus"], indirect=True)
@pytest.mark.parametrize("user, message, taken", [
    (0, b"/tmp\0/usr/bin/murvo", True),
    # Let through the folder's and the socket's own permissions, another
    # user still meets the instance's check of the peer.
    (65534, b"/tmp\0/usr/bin/murvo", False),
    (0, b"", False),
    (0, b"/tmp\0" + b"x" * (1 << 20), False),
], ids=["this-user", "another-user", "empty", "over-1-MiB"])
def test_the_socket_takes_only_whole_messages_from_this_user(
        desktop, murvo_binary, launch, session, user, message, taken):
    runtime = runtime_folder(desktop, session)
    first = launch(desktop, [murvo_binary], env=session, name="first")
    window = first.main_window()
    desktop.minimize(window)
    socket_file = runtime / f"{IDENTIFIER}.sock"
    runtime.chmod(0o711)
    socket_file.chmod(0o666)
    sender = subprocess.run(
        ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups",
         PYTHON, "-c", SEND_AS_USER, str(socket_file)],
        input=message, capture_output=True, timeout=30)
    assert sender.returncode == 0, sender.stderr
    if taken:
        assert sender.stdout.strip() != b""
        wait_forward(desktop, window)
    else:
        assert sender.stdout.strip() == b""
        assert not desktop.is_viewable(window)
