"""WebKit's network process dying under the window: every download under
way ends as one that did not finish (its notification, nothing left in the
Downloads folder), and the window starts over from the start page as it
does when the web process dies.

As in test_web_process.py, the program runs without WebDriver and is
watched from the service's side."""

import os
import signal
import threading

from harness.bus import body_as_shown
from harness.service import Paused, simple_page
from harness.wait import wait_until
from test_web_process import count, descendants, process_name

NOT_FINISHED = "The download didn't finish."
BEACON = "<script>new Image().src = '/e2e/loaded?t=' + Date.now();</script>"
# The first visit of the service's page starts two downloads (in frames),
# later visits only report.
FIRST_VISIT = BEACON + "<iframe src='/files/held-a'></iframe><iframe src='/files/held-b'></iframe>"


def network_processes(program):
    return [pid for pid in descendants(program.pid) if process_name(pid).startswith("WebKitNetworkP")]


def test_a_killed_network_process_fails_the_downloads_and_starts_the_window_over(
        make_desktop, service, murvo_binary, launch):
    visits = []

    def home(_request):
        visits.append(1)
        return simple_page("home", "", FIRST_VISIT if len(visits) == 1 else BEACON)

    resume = threading.Event()
    held = {"Content-Disposition": 'attachment; filename="report.pdf"'}
    service.route("murvo.app", "/", home)
    for name in ("a", "b"):
        service.route("murvo.app", f"/files/held-{name}", Paused(b"1" * 4096, b"2" * 4096, resume, headers=held))
    desktop = make_desktop()
    program = launch(desktop, [murvo_binary])
    try:
        # The downloads are under way once their private folders are there.
        wait_until(lambda: len(list(desktop.downloads.iterdir())) == 2, 30, what="the downloads to start")
        victims = wait_until(lambda: network_processes(program), 10, what="the network process")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        notified = lambda: desktop.notifications.new_entries(lambda e: e["call"] == "Notify")  # noqa: E731
        ends = wait_until(lambda: len(notified()) >= 2 and notified(), 20, what="two end-of-download notifications")
    finally:
        resume.set()
    assert [body_as_shown(e["body"]) for e in ends] == [NOT_FINISHED, NOT_FINISHED]
    wait_until(lambda: not list(desktop.downloads.iterdir()), 10, what="the private folder to go")
    # The window starts over: the start page probes, then opens the service.
    wait_until(lambda: count(service, "/manifest.webmanifest") >= 2, 30, what="the start page's probe")
    wait_until(lambda: count(service, "/e2e/loaded") >= 2, 30, what="the service's page again")
    assert program.running()
    assert list(desktop.downloads.iterdir()) == []
