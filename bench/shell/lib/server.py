"""Tiny loopback HTTP(S) server for the test web app, with timestamped events.

Every request is recorded as (CLOCK_MONOTONIC ns, method, path, body) so the
harness can see when a peer first asked for the page and when the page's
"/ready" beacon arrived; each connection as ("CONNECT", its client port) when
it is accepted and, over TLS, ("TLS", its client port) when the handshake is
done, which shows when a peer opened its connection and whether it did so
ahead of its first request. Bound to 127.0.0.1 only.

With a certificate and key it speaks TLS, under the host name the certificate
was made for (the harness maps that name to 127.0.0.1 in its private mount
namespace). The TLS handshake runs in the connection's own thread, so a slow
or failing client never holds up another one; a failed handshake is recorded
as a "TLSERR" event, which is what a peer that does not trust the test CA
leaves behind."""
import http.server
import os
import ssl
import threading
import time


class AppServer:
    def __init__(self, root, host="127.0.0.1", port=0, cert=None, key=None, host_name=None):
        self.root = root
        self.events = []
        self.cond = threading.Condition()
        files = {}
        for name, ctype in (("index.html", "text/html; charset=utf-8"),
                            ("app.js", "text/javascript; charset=utf-8"),
                            ("style.css", "text/css; charset=utf-8")):
            with open(os.path.join(root, name), "rb") as f:
                files["/" + name] = (f.read(), ctype)
        files["/"] = files["/index.html"]
        srv = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def _record(self, body=b""):
                ev = (time.monotonic_ns(), self.command, self.path, body)
                with srv.cond:
                    srv.events.append(ev)
                    srv.cond.notify_all()

            def do_GET(self):
                self._record()
                path = self.path.split("?", 1)[0]
                if path in files:
                    data, ctype = files[path]
                    self.send_response(200)
                    self.send_header("Content-Type", ctype)
                    self.send_header("Cache-Control", "no-store")
                else:
                    data = b"not found"
                    self.send_response(404)
                    self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                n = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(n) if n else b""
                self._record(body)
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

        tls = None
        if cert:
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.load_cert_chain(cert, key)

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def finish_request(self, request, client_address):
                srv.record("CONNECT", str(client_address[1]))
                if tls is not None:
                    try:
                        request = tls.wrap_socket(request, server_side=True)
                    except (OSError, ssl.SSLError) as e:
                        srv.record("TLSERR", str(e))
                        return
                    srv.record("TLS", str(client_address[1]))
                    try:
                        super().finish_request(request, client_address)
                    finally:
                        # The wrapper took over the descriptor, so the server's
                        # own clean-up of the plain socket would not close it.
                        request.close()
                    return
                super().finish_request(request, client_address)

            def handle_error(self, request, client_address):
                pass  # a peer torn down mid-request is normal here

        self.httpd = Server((host, port), Handler)
        self.port = self.httpd.server_address[1]
        self.url = f"{'https' if tls else 'http'}://{host_name or host}:{self.port}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def record(self, what, detail):
        with self.cond:
            self.events.append((time.monotonic_ns(), what, detail, b""))
            self.cond.notify_all()

    def wait_for(self, pred, since_ns, deadline_ns):
        """Block until an event with t >= since_ns satisfies pred; None on timeout."""
        with self.cond:
            while True:
                for ev in self.events:
                    if ev[0] >= since_ns and pred(ev):
                        return ev
                left = (deadline_ns - time.monotonic_ns()) / 1e9
                if left <= 0:
                    return None
                self.cond.wait(left)

    def events_since(self, since_ns):
        with self.cond:
            return [ev for ev in self.events if ev[0] >= since_ns]
