"""The web process dying under the window (a crash, the memory limit, a
kill): the window starts over from the start page, and a process that keeps
dying leaves the start page's offline panel up instead of a loop.

WebDriver ends its session when the page's process dies, so these tests
watch the program from the service's side: the start page's probe, and a
beacon that the service's page sends each time it runs."""

import os
import signal
from pathlib import Path

import pytest

from harness.service import simple_page
from harness.wait import stays_false, wait_until

HOME_PAGE = simple_page("home", "", "<script>new Image().src = '/e2e/loaded?t=' + Date.now();</script>")


def descendants(pid):
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def process_name(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def web_processes(program):
    return [pid for pid in descendants(program.pid) if process_name(pid).startswith("WebKitWebProces")]


def kill_web_processes(program):
    victims = wait_until(lambda: web_processes(program), 10, what="a web process")
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not set(victims) & set(web_processes(program)), 10, what="the web process to die")


def count(service, path):
    return len(service.requests(lambda r: r.path == path))


def wait_for_count(service, path, expected, what):
    wait_until(lambda: count(service, path) >= expected, 30, what=what)
    assert count(service, path) == expected


@pytest.fixture
def program(make_desktop, service, murvo_binary, launch):
    service.route("murvo.app", "/", HOME_PAGE)
    started = launch(make_desktop(), [murvo_binary])
    wait_for_count(service, "/e2e/loaded", 1, "the service's page")
    return started


def test_a_killed_web_process_starts_the_window_over(program, service):
    kill_web_processes(program)
    # The start page probed again, then opened the service once more.
    wait_for_count(service, "/manifest.webmanifest", 2, "the start page's probe after the crash")
    wait_for_count(service, "/e2e/loaded", 2, "the service's page after the crash")
    assert program.running()


def test_a_web_process_that_keeps_dying_leaves_the_offline_panel(program, service):
    # Three terminations within a minute are recovered from on their own...
    for n in range(2, 5):
        kill_web_processes(program)
        wait_for_count(service, "/e2e/loaded", n, f"the service's page after crash {n - 1}")
    assert count(service, "/manifest.webmanifest") == 4
    # ...the fourth is not: a new process shows the start page, which waits
    # for the user instead of probing.
    kill_web_processes(program)
    wait_until(lambda: web_processes(program), 10, what="a new web process")
    # The normal start page would probe within a second.
    assert stays_false(lambda: count(service, "/manifest.webmanifest") > 4, 4) is True
    assert program.running()
    # The panel is up, and its "Try again" works as always: the button is
    # the page's one focusable element, pressed here from the keyboard.
    window = program.main_window()
    program.desktop.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    program.desktop.run(["xdotool", "key", "--clearmodifiers", "Tab", "Return"], check=True)
    wait_for_count(service, "/manifest.webmanifest", 5, "the retry's probe")
    wait_for_count(service, "/e2e/loaded", 5, "the service's page after the retry")
