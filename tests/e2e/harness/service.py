"""A fake of the messaging service: https on 127.0.0.1:443 and plain http on
127.0.0.1:80, answering for every host name that run_hermetic.sh maps to
loopback, told apart by the Host header.

Tests decide what each (host, path) answers with `route`, take the service
down in one of several ways with `set_mode`, and wait on the request log.
Responses are sent with HTTP/1.0 and Connection: close, so every request is
a new connection and a change of mode applies to the very next request.
"""

import html
import http.server
import json
import socket
import socketserver
import ssl
import struct
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

from .wait import wait_until

ANY_HOST = "*"
HANG_LIMIT = 300.0  # a hung connection is released at the latest after this


@dataclass
class Page:
    """A complete response."""
    body: bytes | str = b""
    content_type: str = "text/html; charset=utf-8"
    status: int = 200
    headers: dict = field(default_factory=dict)

    def encoded(self):
        return self.body.encode() if isinstance(self.body, str) else self.body


@dataclass
class Truncated:
    """A download that fails midway: the headers and a first chunk of `sent`
    bytes, then, after `linger` seconds, a TCP reset.

    libsoup takes an orderly close as the end of the body, even against
    Content-Length or an unfinished chunked body, so only a reset fails the
    download. The pause lets the client read the headers first (a reset
    discards what it has not read yet), so the browser sees a download
    start and then fail, not a load that fails."""
    sent: int = 1000
    linger: float = 0.5
    content_type: str = "application/octet-stream"
    headers: dict = field(default_factory=dict)


@dataclass
class Drop:
    """The connection is reset before any answer."""


@dataclass
class Hang:
    """The connection stays open and unanswered until the mode changes,
    the route is replaced, or the service stops."""


@dataclass
class Paused:
    """A response that stops after its headers and the first part of its
    body until the test sets `resume`, then sends the rest and ends in
    order: a download that is under way for as long as the test needs."""
    first: bytes
    rest: bytes
    resume: threading.Event
    content_type: str = "application/octet-stream"
    headers: dict = field(default_factory=dict)


@dataclass
class Request:
    scheme: str
    host: str
    port: int
    method: str
    target: str
    path: str
    query: dict
    headers: dict
    time: float


def simple_page(title, body_html="", head_html=""):
    return Page(
        "<!doctype html><html><head><meta charset=utf-8>"
        f"<title>{html.escape(title)}</title>{head_html}</head>"
        f"<body>{body_html}</body></html>")


def default_route(host, path):
    """What every host answers unless a test routed the path: a home page,
    the probe's manifest, the pages of harness.pages under /e2e/, and 404."""
    from . import pages  # pages builds on this module

    if path == "/manifest.webmanifest":
        return Page(json.dumps({"name": "Murvo", "start_url": "/"}), "application/manifest+json")
    if path == "/":
        return simple_page(f"{host} home", f'<h1 id="host">{html.escape(host)}</h1>')
    if path == "/e2e/links":
        return pages.links_page()
    if path == "/e2e/frame":
        return simple_page("frame")
    if path.startswith("/e2e/download/"):
        return pages.attachment(path.rsplit("/", 1)[1], b"downloaded by the e2e suite\n")
    if path.startswith("/e2e/download-fails/"):
        name = path.rsplit("/", 1)[1]
        return Truncated(headers={"Content-Disposition": f'attachment; filename="{name}"'})
    return Page("not found", "text/plain; charset=utf-8", 404)


def reset_connection(sock):
    """Closes with a TCP reset instead of an orderly shutdown."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "murvo-e2e"
    sys_version = ""

    def log_message(self, *_args):
        pass

    def do_GET(self):
        self.server.service._handle(self)

    do_POST = do_HEAD = do_PUT = do_OPTIONS = do_DELETE = do_GET


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, service, scheme, ssl_context):
        self.service, self.scheme, self.ssl_context = service, scheme, ssl_context
        super().__init__(address, _Handler)

    def process_request_thread(self, request, client_address):
        # The mode is applied before the TLS handshake, so "drop" and
        # "hang" look like a dead server to the client, not a TLS error.
        if not self.service._admit(request):
            return
        if self.ssl_context is not None:
            request.settimeout(10)
            try:
                request = self.service.tls_context().wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                self.shutdown_request(request)
                return
            request.settimeout(30)
        super().process_request_thread(request, client_address)


class FakeService:
    MODES = ("up", "refuse", "drop", "hang")

    def __init__(self, tls_dir, https_port=443, http_port=80, extra_https_port=8443, bind="127.0.0.1"):
        tls_dir = Path(tls_dir)
        self._trusted = (tls_dir / "server.pem", tls_dir / "server.key")
        self._context = self._make_context(*self._trusted)
        # The extra port serves the same hosts at https on a port other than
        # the default one, which grants tell apart from the default port.
        self._ports = {"https": https_port, "http": http_port}
        if extra_https_port:
            self._ports["https-alt"] = extra_https_port
        self._bind = bind
        self._lock = threading.Condition()
        self._routes = {}
        self._requests = []
        self._mode = "up"
        self._servers = {}
        self._generation = 0  # bumped to release hung connections

    # Life cycle ----------------------------------------------------------

    def start(self):
        self._listen()
        return self

    def stop(self):
        self._close_listeners()
        with self._lock:
            self._generation += 1
            self._lock.notify_all()

    def __enter__(self):
        return self.start()

    def __exit__(self, *_exc):
        self.stop()

    def _listen(self):
        for scheme, port in self._ports.items():
            if scheme in self._servers:
                continue
            server = _Server((self._bind, port), self, scheme.split("-")[0],
                             self._context if scheme.startswith("https") else None)
            thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                                      name=f"fake-service-{scheme}", daemon=True)
            thread.start()
            self._servers[scheme] = (server, thread)

    def _close_listeners(self):
        for server, thread in self._servers.values():
            server.shutdown()
            server.server_close()
            thread.join(5)
        self._servers.clear()

    def reset(self):
        """Forgets routes and requests, brings the service up and serves the
        trusted certificate again."""
        with self._lock:
            self._routes.clear()
            self._requests.clear()
        self.use_certificate(*self._trusted)
        self.set_mode("up")

    @staticmethod
    def _make_context(cert, key):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context

    def tls_context(self):
        with self._lock:
            return self._context

    def use_certificate(self, cert, key):
        """Serves https with another certificate from the next connection
        on (a certificate the client does not trust, say); reset() brings
        the trusted one back."""
        context = self._make_context(cert, key)
        with self._lock:
            self._context = context

    # What tests control ----------------------------------------------------

    def set_mode(self, mode):
        """"up" serves; "refuse" closes the listening sockets (connection
        refused); "drop" accepts and resets every connection; "hang" accepts
        and never answers."""
        if mode not in self.MODES:
            raise ValueError(mode)
        with self._lock:
            self._mode = mode
            self._generation += 1
            self._lock.notify_all()
        if mode == "refuse":
            self._close_listeners()
        else:
            self._listen()

    def route(self, host, path, response):
        """Sets the answer for a host ("*" for every host) and a path
        (without query). `response` is a Page, Truncated, Paused, Drop, Hang,
        or a callable taking the Request and returning one of those."""
        with self._lock:
            self._routes[(host.lower(), path)] = response
            self._generation += 1
            self._lock.notify_all()

    def requests(self, predicate=lambda r: True):
        with self._lock:
            return [r for r in self._requests if predicate(r)]

    def wait_for_request(self, predicate=lambda r: True, timeout=10.0, what=None, after=0):
        """Waits for a request (among those after index `after`) and returns it."""
        def find():
            with self._lock:
                for r in self._requests[after:]:
                    if predicate(r):
                        return r
            return None
        return wait_until(find, timeout, what=what or "a request to the fake service")

    def request_count(self):
        with self._lock:
            return len(self._requests)

    # Serving -------------------------------------------------------------

    def _admit(self, sock):
        with self._lock:
            mode, generation = self._mode, self._generation
        if mode == "up":
            return True
        if mode == "hang":
            self._hold(sock, lambda: self._generation != generation)
            return False
        reset_connection(sock)
        return False

    def _hold(self, sock, released):
        deadline = time.monotonic() + HANG_LIMIT
        with self._lock:
            while not released() and time.monotonic() < deadline:
                self._lock.wait(0.5)
        reset_connection(sock)

    def _lookup(self, host, path):
        with self._lock:
            return self._routes.get((host, path)) or self._routes.get((ANY_HOST, path))

    def _handle(self, handler):
        host = (handler.headers.get("Host") or "").lower()
        if host.startswith("["):
            host = host[: host.find("]") + 1]
        else:
            host = host.split(":", 1)[0]
        parts = urlsplit(handler.path)
        request = Request(
            scheme=handler.server.scheme, host=host, port=handler.server.server_address[1],
            method=handler.command, target=handler.path,
            path=parts.path, query=parse_qs(parts.query, keep_blank_values=True),
            headers={k.lower(): v for k, v in handler.headers.items()}, time=time.time())
        with self._lock:
            self._requests.append(request)
            generation = self._generation

        response = self._lookup(host, parts.path)
        if callable(response):
            response = response(request)
        if response is None:
            response = default_route(host, parts.path)

        if isinstance(response, Drop):
            reset_connection(handler.connection)
            handler.close_connection = True
            return
        if isinstance(response, Hang):
            self._hold(handler.connection, lambda: self._generation != generation)
            handler.close_connection = True
            return
        if isinstance(response, Truncated):
            head = ["HTTP/1.1 200 OK", f"Content-Type: {response.content_type}",
                    "Transfer-Encoding: chunked", "Connection: close"]
            head += [f"{name}: {value}" for name, value in response.headers.items()]
            part = b"x" * response.sent
            handler.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode()
                                + b"%x\r\n" % len(part) + part + b"\r\n")
            handler.wfile.flush()
            time.sleep(response.linger)
            reset_connection(handler.connection)
            handler.close_connection = True
            return

        if isinstance(response, Paused):
            handler.send_response(200)
            handler.send_header("Content-Type", response.content_type)
            handler.send_header("Content-Length", str(len(response.first) + len(response.rest)))
            handler.send_header("Connection", "close")
            for name, value in response.headers.items():
                handler.send_header(name, value)
            handler.end_headers()
            handler.wfile.write(response.first)
            handler.wfile.flush()
            response.resume.wait(HANG_LIMIT)
            handler.wfile.write(response.rest)
            handler.close_connection = True
            return

        body = response.encoded()
        handler.send_response(response.status)
        handler.send_header("Content-Type", response.content_type)
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.send_header("Connection", "close")
        for name, value in response.headers.items():
            handler.send_header(name, value)
        handler.end_headers()
        if handler.command != "HEAD":
            handler.wfile.write(body)
