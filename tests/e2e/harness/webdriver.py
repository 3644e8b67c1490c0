"""A small W3C WebDriver client for WebKitWebDriver, over urllib.

WebKitWebDriver starts the browser binary itself, with the arguments of the
session's "webkitgtk:browserOptions" and with its own environment, so the
driver is started with the desktop's environment (plus whatever the test
sets, such as MURVO_SHELL_URL).
"""

import json
import socket
import subprocess
import urllib.error
import urllib.request

from .wait import wait_until

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
REQUEST_TIMEOUT = 60.0


class WebDriverError(Exception):
    def __init__(self, status, error, message, data=None):
        super().__init__(f"{error} (HTTP {status}): {message}")
        self.status, self.error, self.message, self.data = status, error, message, data


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """A running WebKitWebDriver process."""

    def __init__(self, env, log_path, executable="WebKitWebDriver"):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self._log = open(log_path, "ab")
        self.process = subprocess.Popen(
            [executable, f"--port={self.port}", "--host=127.0.0.1"], env=env,
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            start_new_session=True)
        wait_until(self._ready, 15, what="WebKitWebDriver to listen")

    def _ready(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"WebKitWebDriver exited with {self.process.returncode}")
        try:
            return request("GET", f"{self.base}/status", timeout=2) is not None
        except (OSError, WebDriverError):
            return False

    def new_session(self, binary, args=(), timeout=60.0, extra_capabilities=None, page_load_strategy="normal"):
        """Starts the browser and returns its session. With the "normal"
        strategy the driver waits for a pending navigation to finish before
        most commands; tests of loads that hang need "none"."""
        capabilities = {"webkitgtk:browserOptions": {"binary": str(binary), "args": list(args)},
                        "pageLoadStrategy": page_load_strategy}
        capabilities.update(extra_capabilities or {})
        value = request("POST", f"{self.base}/session",
                        {"capabilities": {"alwaysMatch": capabilities}}, timeout=timeout)
        return Session(self, value["sessionId"], value.get("capabilities", {}))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        self._log.close()


def request(method, url, body=None, timeout=REQUEST_TIMEOUT):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as response:
            payload = json.loads(response.read() or b"null")
    except urllib.error.HTTPError as error:
        try:
            payload = json.loads(error.read() or b"null")
        except ValueError:
            payload = None
        value = (payload or {}).get("value") or {}
        raise WebDriverError(error.code, value.get("error", "unknown error"),
                             value.get("message", str(error)), value.get("data")) from None
    return payload.get("value") if isinstance(payload, dict) else payload


class Element:
    def __init__(self, session, element_id):
        self.session, self.id = session, element_id

    def _call(self, method, suffix, body=None):
        return self.session._call(method, f"/element/{self.id}{suffix}", body)

    def click(self):
        self._call("POST", "/click", {})

    def text(self):
        return self._call("GET", "/text")

    def attribute(self, name):
        return self._call("GET", f"/attribute/{name}")

    def property(self, name):
        return self._call("GET", f"/property/{name}")

    def send_keys(self, text):
        self._call("POST", "/value", {"text": text})

    def rect(self):
        return self._call("GET", "/rect")


class Session:
    def __init__(self, driver, session_id, capabilities):
        self.driver, self.id, self.capabilities = driver, session_id, capabilities

    def _call(self, method, suffix, body=None, timeout=REQUEST_TIMEOUT):
        return request(method, f"{self.driver.base}/session/{self.id}{suffix}", body, timeout)

    def _wrap(self, value):
        if isinstance(value, dict) and ELEMENT_KEY in value:
            return Element(self, value[ELEMENT_KEY])
        if isinstance(value, list):
            return [self._wrap(v) for v in value]
        return value

    def close(self):
        """Ends the session; WebKitWebDriver then ends the browser."""
        try:
            self._call("DELETE", "", timeout=20)
        except (OSError, WebDriverError):
            pass

    # Navigation and state
    def get(self, url):
        self._call("POST", "/url", {"url": url})

    def url(self):
        return self._call("GET", "/url")

    def title(self):
        return self._call("GET", "/title")

    def back(self):
        self._call("POST", "/back", {})

    def refresh(self):
        self._call("POST", "/refresh", {})

    def window_handles(self):
        return self._call("GET", "/window/handles")

    def set_timeouts(self, script_ms=None, page_load_ms=None, implicit_ms=None):
        body = {}
        if script_ms is not None:
            body["script"] = script_ms
        if page_load_ms is not None:
            body["pageLoad"] = page_load_ms
        if implicit_ms is not None:
            body["implicit"] = implicit_ms
        self._call("POST", "/timeouts", body)

    def screenshot_png(self):
        import base64
        return base64.b64decode(self._call("GET", "/screenshot"))

    # Elements
    def find(self, css):
        return Element(self, self._call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT_KEY])

    def find_all(self, css):
        found = self._call("POST", "/elements", {"using": "css selector", "value": css})
        return [Element(self, e[ELEMENT_KEY]) for e in found]

    # Scripts
    def execute(self, script, *args):
        """Runs a function body in the page and returns its value."""
        return self._wrap(self._call("POST", "/execute/sync", {"script": script, "args": list(args)}))

    def execute_async(self, script, *args):
        """Runs a function body whose last argument is a callback; returns
        what the callback was given."""
        return self._wrap(self._call("POST", "/execute/async", {"script": script, "args": list(args)}))

    # Waiting
    def wait_for_title(self, expected, timeout=15.0):
        """Waits for a title equal to `expected` (a string) or for which
        `expected` (a callable) is true; returns the title."""
        check = expected if callable(expected) else (lambda t: t == expected)

        def title_ok():
            title = self._quiet(self.title)
            return title if title is not None and check(title) else None

        return wait_until(title_ok, timeout, what=f"the page title to be {expected!r}")

    def wait_for_url(self, expected, timeout=15.0):
        check = expected if callable(expected) else (lambda u: u == expected)

        def url_ok():
            url = self._quiet(self.url)
            return url if url is not None and check(url) else None

        return wait_until(url_ok, timeout, what=f"the page URL to be {expected!r}")

    def wait_for_script(self, script, timeout=15.0, what=None):
        """Waits until a script (a function body) returns a truthy value."""
        return wait_until(lambda: self._quiet(lambda: self.execute(script)), timeout,
                          what=what or f"script {script!r} to be true")

    def wait_for_element(self, css, timeout=15.0):
        def present():
            found = self._quiet(lambda: self.find_all(css))
            return found[0] if found else None
        return wait_until(present, timeout, what=f"an element matching {css!r}")

    @staticmethod
    def _quiet(call):
        """A call made while the page is between documents may fail; that
        counts as "not yet" for the wait helpers."""
        try:
            return call()
        except WebDriverError:
            return None

