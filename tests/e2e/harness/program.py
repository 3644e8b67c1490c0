"""Launching the program under test (or the stand-in) on a Desktop.

Two ways:
  - directly, as a child process with its own stdout/stderr files and an
    exit code that the test can wait for;
  - through WebKitWebDriver, which starts the binary itself with
    `--automation` (through exec_with_pidfile.sh, which tells us its process
    id) and hands back a WebDriver session on the main window's view. The
    program's output then goes to the driver's log, and the exit code is not
    observable.
"""

import os
import signal
import subprocess
import threading
import time
from pathlib import Path

from .wait import GiveUp, wait_until
from .webdriver import Driver

EXIT_TIMEOUT = 10.0
PIDFILE_WRAPPER = str(Path(__file__).resolve().parent / "exec_with_pidfile.sh")


def _is_zombie(pid):
    """A zombie has exited even though its id is still taken."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class Program:
    def __init__(self, desktop, argv, artifacts, *, env=None, webdriver=False, name="murvo",
                 page_load_strategy="normal", cwd=None):
        """`argv` is the command line without `--automation`; with
        `webdriver` its first element is the binary that the driver runs.
        `cwd` is the folder it starts in (the test's own by default)."""
        self.cwd = cwd
        self.desktop = desktop
        self.argv = [str(a) for a in argv]
        self.artifacts = Path(artifacts)
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.env = dict(desktop.env)
        for key, value in (env or {}).items():
            if value is None:
                self.env.pop(key, None)
            else:
                self.env[key] = value
        self.webdriver = webdriver
        self.page_load_strategy = page_load_strategy
        self.name = name
        self.process = None
        self.driver = None
        self.session = None
        self._pid = None
        self._pidfile = self.artifacts / f"{name}.pid"
        self._window = None

    # Life cycle ----------------------------------------------------------

    def start(self, session_timeout=60.0):
        if self.webdriver:
            self.driver = Driver(self.env, self.artifacts / f"{self.name}.webdriver.log")
            self.session = self._create_session(session_timeout)
        else:
            self._stdout = open(self.artifacts / f"{self.name}.stdout", "wb")
            self._stderr = open(self.artifacts / f"{self.name}.stderr", "wb")
            self.process = subprocess.Popen(
                self.argv, env=self.env, stdin=subprocess.DEVNULL, cwd=self.cwd,
                stdout=self._stdout, stderr=self._stderr, start_new_session=True)
            self._pid = self.process.pid
        return self

    def _create_session(self, timeout):
        """Creates the WebDriver session, failing at once, with the
        program's output, when the program dies before the driver attaches
        (the driver would wait for it until its own timeout)."""
        outcome = {}
        self._pidfile.unlink(missing_ok=True)

        def create():
            try:
                outcome["session"] = self.driver.new_session(
                    PIDFILE_WRAPPER, [str(self._pidfile), self.argv[0], "--automation", *self.argv[1:]],
                    timeout=timeout, page_load_strategy=self.page_load_strategy)
            except Exception as error:  # noqa: BLE001 - re-raised below
                outcome["error"] = error

        thread = threading.Thread(target=create, daemon=True)
        thread.start()
        deadline = time.monotonic() + timeout
        while thread.is_alive():
            thread.join(0.1)
            if self._pid is None:
                self._pid = self._read_pidfile()
            if self._pid is not None and not self.running() and thread.is_alive():
                raise RuntimeError("the program exited before WebDriver attached to it:\n"
                                   + self.stderr()[-4000:])
            if time.monotonic() > deadline:
                raise RuntimeError(f"no WebDriver session after {timeout:g}s:\n" + self.stderr()[-4000:])
        if "error" in outcome:
            raise RuntimeError(f"WebDriver session failed: {outcome['error']}\n" + self.stderr()[-4000:])
        return outcome["session"]

    def _read_pidfile(self):
        try:
            text = self._pidfile.read_text()
        except FileNotFoundError:
            return None
        return int(text) if text.endswith("\n") else None

    def stop(self):
        """Ends the program however it is running, and waits until it is
        gone: the next program on the same bus would otherwise hand over to
        it as the running instance. Safe to call twice."""
        if self.driver is not None:
            pid = self._pid if self._pid is not None else self._read_pidfile()
            if self.session is not None:
                self.session.close()
                self.session = None
            self.driver.stop()
            self.driver = None
            if pid is not None:
                # Ending the session closes the view; whether the program
                # then quits is its own business, so it is told to.
                self._pid = pid
                if self.running():
                    self.signal(signal.SIGTERM)
                try:
                    wait_until(lambda: not self.running(), EXIT_TIMEOUT, what="the program to exit")
                except AssertionError:
                    self.signal(signal.SIGKILL)
                    wait_until(lambda: not self.running(), EXIT_TIMEOUT, what="the killed program to go")
        if self.process is not None and self.process.poll() is None:
            self.signal(signal.SIGTERM)
            try:
                self.process.wait(EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.signal(signal.SIGKILL)
                self.process.wait(EXIT_TIMEOUT)
        for stream in ("_stdout", "_stderr"):
            if hasattr(self, stream):
                getattr(self, stream).close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *_exc):
        self.stop()

    # Observing -----------------------------------------------------------

    @property
    def pid(self):
        return self._pid

    def running(self):
        if self.process is not None:
            return self.process.poll() is None
        if self._pid is None:
            return False
        try:
            os.kill(self._pid, 0)
        except ProcessLookupError:
            return False
        return not _is_zombie(self._pid)

    def signal(self, number):
        try:
            if self.process is not None:
                os.killpg(self.process.pid, number)
            else:
                os.kill(self._pid, number)
        except (ProcessLookupError, TypeError):
            pass

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """Waits for a directly launched program to exit; returns the code
        (negative for a signal, as subprocess reports it)."""
        if self.process is None:
            raise RuntimeError("the exit code is only known for a direct launch")
        return self.process.wait(timeout)

    def stdout(self):
        return self._read(f"{self.name}.stdout")

    def stderr(self):
        """The program's standard error; under WebDriver, the driver's log,
        which carries the program's output too."""
        if self.webdriver:
            return self._read(f"{self.name}.webdriver.log")
        return self._read(f"{self.name}.stderr")

    def _read(self, name):
        path = self.artifacts / name
        return path.read_text(errors="replace") if path.exists() else ""

    def main_window(self, timeout=20.0):
        """The X id of the program's top-level window, found the first time
        it is visible and remembered (a hidden window is not found again)."""
        def visible_window():
            if not self.running():
                raise GiveUp(f"the program exited before showing a window:\n{self.stderr()[-4000:]}")
            return (self.desktop.x_windows(pid=self.pid) or [None])[0]

        if self._window is None:
            self._window = wait_until(visible_window, timeout, what=f"a visible window of pid {self.pid}")
        return self._window
