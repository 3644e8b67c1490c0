#!/usr/bin/python3
"""A stand-in for the real program, used only by the harness's self-tests.

It is a bare WebKitGTK window, nothing like the product: it exists so that
the harness (namespaces, hosts, CA bundle, X server, bus, WebDriver client)
can be proven on its own. It mimics the two parts of the program's contract
that the harness relies on: the window is titled "Murvo" until the page sets
a title, and `--automation` allows WebDriver to drive the window's view.

Each load event is printed to stdout as one line, so a test can wait for
`load-finished <uri>` or `load-failed <uri> <message>` in the output.

Usage: standin_webview.py [--automation] [URL]   (default https://murvo.app/)
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


def main(argv):
    automation = "--automation" in argv
    rest = [a for a in argv if a != "--automation"]
    url = rest[0] if rest else "https://murvo.app/"

    context = WebKit2.WebContext.new_ephemeral()
    view = WebKit2.WebView(web_context=context, is_controlled_by_automation=automation)
    window = Gtk.Window(title="Murvo")
    window.set_default_size(800, 600)
    window.add(view)

    def on_load_changed(v, event):
        if event == WebKit2.LoadEvent.FINISHED:
            report("load-finished", v.get_uri())

    def on_load_failed(v, event, uri, error):
        report("load-failed", uri, error.message)
        return False

    def on_tls_error(v, uri, certificate, errors):
        report("tls-error", uri, int(errors))
        return False

    def on_title(v, _pspec):
        title = v.get_title()
        window.set_title(title if title else "Murvo")
        report("title", title)

    view.connect("load-changed", on_load_changed)
    view.connect("load-failed", on_load_failed)
    view.connect("load-failed-with-tls-errors", on_tls_error)
    view.connect("notify::title", on_title)
    # WebDriver closes the view when its session ends.
    view.connect("close", lambda _v: Gtk.main_quit())

    if automation:
        context.set_automation_allowed(True)

        def on_automation_started(_ctx, session):
            info = WebKit2.ApplicationInfo.new()
            info.set_name("murvo-standin")
            info.set_version(1, 0, 0)
            session.set_application_info(info)
            # The session asks for a view; the answer is the one window's
            # view, which must be flagged as controlled by automation.
            session.connect("create-web-view", lambda _s: view)

        context.connect("automation-started", on_automation_started)

    window.connect("destroy", lambda _w: Gtk.main_quit())
    window.show_all()
    # Under WebDriver the session chooses what to load.
    if not automation:
        view.load_uri(url)
    report("ready")
    Gtk.main()
    return 0


if __name__ == "__main__":
    GLib.set_prgname("murvo-standin")
    sys.exit(main(sys.argv[1:]))
