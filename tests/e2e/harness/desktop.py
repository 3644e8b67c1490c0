"""A hermetic desktop session for one test or one module: fresh home and XDG
folders, an X server, a private session bus with the desktop peers on it, a
default handler that records the URLs it is given, and optionally a window
manager.

It must run inside run_hermetic.sh (private network, hosts and CA bundle);
the X server is started with -nolock, which is safe only because that script
gives the namespace a private /tmp/.X11-unix and X's abstract sockets belong
to the private network namespace.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from .bus import BusClient, Notifications, SettingsPortal, TrayItem
from .logs import JsonLinesLog
from .wait import WaitTimeout, wait_until

PYTHON = "/usr/bin/python3"
PEERS = Path(__file__).resolve().parent.parent / "peers"
STARTUP_TIMEOUT = 20.0

# The schemes that the program hands to the system's default handlers.
RECORDED_SCHEMES = ("https", "http", "mailto", "tel")
RECORDER_DESKTOP_ID = "murvo-e2e-url-recorder.desktop"

# A session bus that can start nothing on its own: with the system's service
# directories GTK and GLib would activate portals, the accessibility bus or
# dconf, which fail or stall without a real session.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{servicedir}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
{limits}</busconfig>
"""


def desktop_exec_quote(argument):
    """Quotes one argument for the Exec key of a desktop entry."""
    escaped = "".join("\\" + c if c in '"`$\\' else c for c in argument)
    return '"' + escaped.replace("%", "%%") + '"'


def read_line_from_fd(fd, timeout, what):
    """Reads one line from a pipe, failing after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise WaitTimeout(f"timed out after {timeout:g}s waiting for {what}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise RuntimeError(f"{what}: the pipe closed before a line arrived")
            data += chunk
    return data.split(b"\n", 1)[0].decode()


class Desktop:
    """One desktop session. Use as a context manager, or call start() and
    stop(); stop() is safe after a failed start()."""

    def __init__(self, root, *, window_manager=False, tray_host=True,
                 notification_capabilities=("body", "body-markup", "actions"),
                 downloads_folder=True, screen="1920x1080x24", bus_max_message_size=None,
                 bus_max_replies=None,
                 color_scheme=None):
        self.root = Path(root)
        self.window_manager = window_manager
        self.tray_host = tray_host
        self.notification_capabilities = tuple(notification_capabilities)
        self.downloads_folder = downloads_folder
        self.screen = screen
        # The bus closes a connection that sends a larger message.
        self.bus_max_message_size = bus_max_message_size
        self.bus_max_replies = bus_max_replies
        # With a number, the settings portal runs and holds it as the
        # freedesktop color-scheme (1 dark, 2 light, 0 no preference);
        # without one there is no portal, as on many desktops.
        self.color_scheme = color_scheme
        self._processes = {}  # name -> Popen, in start order
        self._client_watches = 0
        self.env = {}
        self.bus = None

        self.home = self.root / "home"
        self.config_home = self.root / "config"
        self.data_home = self.root / "data"
        self.cache_home = self.root / "cache"
        # Sockets live here (the bus's, and whatever the program makes), so
        # it is a short path of its own: a socket path must fit in 108 bytes.
        self.runtime_dir = None
        self.logs = self.root / "logs"
        # Where downloads go when user-dirs.dirs names a folder; without it
        # the program falls back to ~/Downloads.
        self.downloads = self.home / "Test Downloads" if downloads_folder else self.home / "Downloads"

        self.notifications = JsonLinesLog(self.logs / "notifications.jsonl")
        self.launcher_entries = JsonLinesLog(self.logs / "launcher-entry.jsonl")
        self.opened_urls = JsonLinesLog(self.logs / "opened-urls.jsonl")
        self.tray_registrations = JsonLinesLog(self.logs / "tray.jsonl")
        self.portal_calls = JsonLinesLog(self.logs / "settings-portal.jsonl")

    # Life cycle ----------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *_exc):
        self.stop()

    def start(self):
        if os.environ.get("MURVO_E2E_HERMETIC") != "1":
            raise RuntimeError("the desktop must run inside tests/e2e/run_hermetic.sh")
        self._make_folders()
        self._register_url_recorder()
        self.env = self._base_env()
        self._start_x()
        self._start_bus()
        self.bus = BusClient(self.env["DBUS_SESSION_BUS_ADDRESS"])
        self.start_notification_server()
        self._start_peer("launcher-entry", "launcher_entry_recorder.py",
                         [str(self.launcher_entries.path)], "org.murvo.test.LauncherEntryRecorder")
        if self.tray_host:
            self.start_tray_host()
        if self.color_scheme is not None:
            self.start_settings_portal(self.color_scheme)
        if self.window_manager:
            self._start_window_manager()

    def stop(self):
        if self.bus is not None:
            try:
                self.bus.close()
            except Exception:  # noqa: BLE001 - the bus may be gone already
                pass
            self.bus = None
        for name in reversed(list(self._processes)):
            self.stop_process(name)
        if self.runtime_dir is not None:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)

    # Folders and default handlers -----------------------------------------

    def _make_folders(self):
        for folder in (self.home, self.config_home, self.data_home, self.cache_home, self.logs,
                       self.data_home / "applications", self.root / "bus-services"):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir = Path(tempfile.mkdtemp(prefix="murvo-run-", dir="/tmp"))
        os.chmod(self.runtime_dir, 0o700)
        if self.downloads_folder:
            self.downloads.mkdir(parents=True, exist_ok=True)
            relative = self.downloads.relative_to(self.home)
            (self.config_home / "user-dirs.dirs").write_text(
                f'XDG_DOWNLOAD_DIR="$HOME/{relative}"\n')

    def _register_url_recorder(self):
        applications = self.data_home / "applications"
        exec_line = " ".join(desktop_exec_quote(a) for a in (
            PYTHON, str(PEERS / "url_recorder.py"), str(self.opened_urls.path))) + " %u"
        mime_types = "".join(f"x-scheme-handler/{s};" for s in RECORDED_SCHEMES)
        (applications / RECORDER_DESKTOP_ID).write_text(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Murvo e2e URL recorder\n"
            f"Exec={exec_line}\n"
            "NoDisplay=true\n"
            "Terminal=false\n"
            f"MimeType={mime_types}\n")
        associations = "".join(f"x-scheme-handler/{s}={RECORDER_DESKTOP_ID};\n" for s in RECORDED_SCHEMES)
        # The user's mimeapps.list outranks whatever browser the machine has
        # installed; mimeinfo.cache makes the entry a known handler as well.
        (self.config_home / "mimeapps.list").write_text(
            "[Default Applications]\n" + associations + "\n[Added Associations]\n" + associations)
        (applications / "mimeinfo.cache").write_text("[MIME Cache]\n" + associations)

    def _base_env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": str(self.home),
            "USER": os.environ.get("USER", "root"),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "XDG_SESSION_TYPE": "x11",
            # No accessibility bus: it would be activated on our bus and fail.
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            # No dconf: settings live in memory for the session.
            "GSETTINGS_BACKEND": "memory",
            "GIO_USE_VFS": "local",
        }
        # Sanitizer builds of the program need their options passed through.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "G_DEBUG", "G_MESSAGES_DEBUG"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    # Processes ------------------------------------------------------------

    def spawn(self, name, argv, *, env=None, stdin=subprocess.DEVNULL, pass_fds=()):
        """Starts a process whose output goes to logs/<name>.log and that
        stop() ends. The name must be unique among running processes."""
        if name in self._processes and self._processes[name].poll() is None:
            raise RuntimeError(f"{name} is already running")
        log = open(self.logs / f"{name}.log", "ab")
        process = subprocess.Popen(
            argv, env=env or self.env, stdin=stdin, stdout=log, stderr=subprocess.STDOUT,
            pass_fds=pass_fds, start_new_session=True)
        log.close()
        self._processes[name] = process
        return process

    def stop_process(self, name, timeout=5.0):
        process = self._processes.pop(name, None)
        if process is None or process.poll() is not None:
            return
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout)

    def log_text(self, name):
        path = self.logs / f"{name}.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        try:
            process = self.spawn("xvfb", [
                "Xvfb", "-displayfd", str(write_fd), "-nolock", "-nolisten", "tcp",
                "-noreset", "-screen", "0", self.screen,
            ], env={"PATH": self.env["PATH"]}, pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = -1
            try:
                number = read_line_from_fd(read_fd, STARTUP_TIMEOUT, "Xvfb to report its display")
            except (WaitTimeout, RuntimeError) as error:
                raise RuntimeError(f"{error}; Xvfb said: {self.log_text('xvfb')!r}") from None
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)
        assert process.poll() is None
        self.display = f":{number}"
        self.env["DISPLAY"] = self.display

    def _start_bus(self):
        socket = self.runtime_dir / "bus"
        config = self.root / "session-bus.conf"
        limits = ""
        if self.bus_max_message_size is not None:
            limits += f'  <limit name="max_message_size">{int(self.bus_max_message_size)}</limit>\n'
        if self.bus_max_replies is not None:
            # How many calls one connection may have waiting for replies.
            limits += f'  <limit name="max_replies_per_connection">{int(self.bus_max_replies)}</limit>\n'
        config.write_text(BUS_CONFIG.format(socket=socket, servicedir=self.root / "bus-services", limits=limits))
        read_fd, write_fd = os.pipe()
        try:
            self.spawn("dbus-daemon", [
                "dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                f"--print-address={write_fd}",
            ], pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = -1
            try:
                address = read_line_from_fd(read_fd, STARTUP_TIMEOUT, "the bus to report its address")
            except (WaitTimeout, RuntimeError) as error:
                raise RuntimeError(f"{error}; dbus-daemon said: {self.log_text('dbus-daemon')!r}") from None
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_peer(self, name, script, args, bus_name):
        # -B: the peers import their shared start-up (bus_peer.py), and no
        # bytecode cache is to be left in the source tree.
        process = self.spawn(name, [PYTHON, "-B", str(PEERS / script), *args])
        try:
            self.bus.wait_for_name(bus_name, STARTUP_TIMEOUT)
        except WaitTimeout:
            raise RuntimeError(f"{name} did not start (exit {process.poll()}): {self.log_text(name)}") from None
        return process

    def _stop_peer(self, name, bus_name):
        self.stop_process(name)
        self.bus.wait_for_name_gone(bus_name)

    def start_notification_server(self, capabilities=None):
        if capabilities is not None:
            self.notification_capabilities = tuple(capabilities)
        self._start_peer("notifications", "notification_server.py", [
            str(self.notifications.path), "--capabilities", ",".join(self.notification_capabilities),
        ], Notifications.NAME)

    def stop_notification_server(self):
        self._stop_peer("notifications", Notifications.NAME)

    def start_tray_host(self):
        self._start_peer("tray-host", "status_notifier_watcher.py",
                         [str(self.tray_registrations.path)], "org.kde.StatusNotifierWatcher")

    def stop_tray_host(self):
        self._stop_peer("tray-host", "org.kde.StatusNotifierWatcher")

    def restart_tray_host(self):
        self.stop_tray_host()
        self.start_tray_host()

    def start_settings_portal(self, color_scheme=None):
        """The settings portal, holding `color_scheme` (if given) as the
        freedesktop color-scheme."""
        args = [str(self.portal_calls.path)]
        if color_scheme is not None:
            args += ["--color-scheme", str(int(color_scheme))]
        self._start_peer("settings-portal", "settings_portal.py", args, SettingsPortal.NAME)

    def stop_settings_portal(self):
        self._stop_peer("settings-portal", SettingsPortal.NAME)

    def _start_window_manager(self):
        self.spawn("openbox", ["openbox", "--sm-disable"])
        wait_until(self._window_manager_ready, STARTUP_TIMEOUT, what="openbox to manage the screen")

    def _window_manager_ready(self):
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                capture_output=True, text=True, timeout=5)
        return "window id" in result.stdout

    # Helpers for tests ----------------------------------------------------

    def notifications_control(self):
        return Notifications(self.bus)

    def settings_portal(self):
        return SettingsPortal(self.bus)

    def tray_item(self, timeout=10.0):
        """The most recently registered tray item that is still on the bus."""
        def current():
            for entry in reversed(self.tray_registrations.entries()):
                if entry["event"] == "registered" and self.bus.name_owner(entry["service"]):
                    return TrayItem(self.bus, entry["service"], entry["path"])
            return None
        return wait_until(current, timeout, what="a tray item to register")

    def run(self, argv, timeout=10.0, **kwargs):
        """Runs a short command in the desktop's environment."""
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout, **kwargs)

    def x_windows(self, *, name=None, pid=None, visible_only=True):
        """Ids of top-level X windows matching a _NET_WM_NAME or a pid."""
        argv = ["xdotool", "search"]
        if visible_only:
            argv.append("--onlyvisible")
        if pid is not None:
            argv += ["--pid", str(pid)]
        if name is not None:
            argv += ["--name", f"^{name}$"]
        elif pid is None:
            raise ValueError("give a name or a pid")
        result = self.run(argv)
        return [int(w) for w in result.stdout.split()]

    def window_geometry(self, window_id):
        """(x, y, width, height) of the window's client area, from xwininfo."""
        out = self.run(["xwininfo", "-id", str(window_id)]).stdout
        fields = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def window_properties(self, window_id, *names):
        return self.run(["xprop", "-id", str(window_id), *names]).stdout

    def is_urgent(self, window_id):
        """Whether the window asks for attention (the urgency bit of WM_HINTS)."""
        return "urgency hint bit is set" in self.window_properties(window_id, "WM_HINTS")

    def minimum_size(self, window_id):
        """The (width, height) minimum of WM_NORMAL_HINTS, or None."""
        for line in self.window_properties(window_id, "WM_NORMAL_HINTS").splitlines():
            if "minimum size:" in line:
                width, _, height = line.split("minimum size:")[1].strip().partition(" by ")
                return int(width), int(height)
        return None

    def active_window(self):
        result = self.run(["xdotool", "getactivewindow"])
        return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else None

    def is_viewable(self, window_id):
        """Mapped and not minimised."""
        out = self.run(["xwininfo", "-id", str(window_id)]).stdout
        return "Map State: IsViewable" in out

    def activate(self, window_id):
        self.run(["xdotool", "windowactivate", "--sync", str(window_id)], check=True)

    def minimize(self, window_id):
        self.run(["xdotool", "windowminimize", "--sync", str(window_id)], check=True)

    def close_with_window_manager(self, window_id):
        """Closes a window the way its close button does: _NET_CLOSE_WINDOW
        to the window manager, which sends the window WM_DELETE_WINDOW.
        (A synthesised Alt+F4 depends on focus and was seen to get lost.)"""
        if not self.window_manager:
            raise RuntimeError("closing a window like a user needs window_manager=True")
        self.run(["wmctrl", "-i", "-c", hex(window_id)], check=True)

    def outer_geometry(self, window_id):
        """(x, y, width, height) as the program keeps a window's state: the
        root position of its outermost frame (the window manager's
        top-level window that holds it) and the size of its client area."""
        _x, _y, width, height = self.window_geometry(window_id)
        frame = window_id
        while True:
            fields = {}
            for line in self.run(["xwininfo", "-id", str(frame), "-tree"]).stdout.splitlines():
                key, _, value = line.strip().partition(":")
                fields[key] = value.split()[0] if value.split() else ""
            if fields["Parent window id"] == fields["Root window id"]:
                break
            frame = int(fields["Parent window id"], 16)
        x, y, _w, _h = self.window_geometry(frame)
        return x, y, width, height

    def move_resize(self, window_id, x=-1, y=-1, width=-1, height=-1):
        """Asks the window manager to put the frame's top-left corner at
        (x, y) and to give the client area width by height; -1 keeps one."""
        self.run(["wmctrl", "-i", "-r", hex(window_id), "-e", f"0,{x},{y},{width},{height}"], check=True)

    def maximize(self, window_id):
        self.run(["wmctrl", "-i", "-r", hex(window_id), "-b", "add,maximized_vert,maximized_horz"], check=True)

    def unmaximize(self, window_id):
        self.run(["wmctrl", "-i", "-r", hex(window_id), "-b", "remove,maximized_vert,maximized_horz"], check=True)

    def is_maximized(self, window_id):
        state = self.window_properties(window_id, "_NET_WM_STATE")
        return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state

    def watch_client_list(self):
        """A ClientListWatch on this desktop; use it as a context manager."""
        if not self.window_manager:
            raise RuntimeError("the client list is the window manager's: it needs window_manager=True")
        self._client_watches += 1
        return ClientListWatch(self, f"client-list-{self._client_watches}")


class ClientListWatch:
    """Every window that the window manager lists in the root window's
    _NET_CLIENT_LIST while the watch runs, so that a test sees a window that
    was shown even for a moment, where looking afterwards sees nothing.

    `xprop -spy` prints the list once when it starts and again on every
    change; the watch is ready once the first line is there."""

    def __init__(self, desktop, name):
        self.desktop = desktop
        self.name = name
        self.log = desktop.logs / f"{name}.log"

    def __enter__(self):
        self.log.unlink(missing_ok=True)
        self.desktop.spawn(self.name, ["xprop", "-root", "-spy", "_NET_CLIENT_LIST"])
        wait_until(lambda: self._lines(), STARTUP_TIMEOUT, what="xprop to report the client list")
        return self

    def __exit__(self, *_exc):
        self.desktop.stop_process(self.name)

    def _lines(self):
        data = self.log.read_text(errors="replace") if self.log.exists() else ""
        return [line for line in data[: data.rfind("\n") + 1].splitlines() if "_NET_CLIENT_LIST" in line]

    def windows(self):
        """The ids of every window listed so far."""
        seen = set()
        for line in self._lines():
            _, _, ids = line.partition("#")
            seen.update(int(word.strip(), 16) for word in ids.split(",") if word.strip())
        return seen
