"""Print dialogs from pages: window.print() opens one for the top-level
document of a page the window allows, once per action of the user's in
that document and never while one is open; a sub-frame's print() opens
nothing, a foreign frame's least of all. (Ctrl+P: test_keys.py.)

The engine ignores print() in a view under automation, so the program runs
without WebDriver here: the service's page is the test page, which reports
to the fake service. Each page calls print() in a loop and reports when the
loop is over. A dialog blocks the loop until it is closed, so the test
closes every dialog it sees and counts them until the loop ends."""

import time

import pytest

from harness.service import simple_page
from harness.wait import SCALE, wait_until

DESKTOP_OPTIONS = {"window_manager": True}
LOOPS = 5

# A print loop run by the document's first trusted mousedown, by a message
# from the top-level document, or once loaded (?now); the service hears
# when the page is ready and when a loop is over.
LOOP_SCRIPT = f"""<script>
const report = (what) => {{ new Image().src = '/e2e/' + what + '?' + Date.now() + Math.random(); }};
function loop() {{
  for (let i = 0; i < {LOOPS}; i++) print();
  report('printed');
}}
addEventListener('mousedown', () => setTimeout(loop, 0));
addEventListener('message', (e) => {{ if (e.data === 'go') setTimeout(loop, 0); }});
addEventListener('load', () => {{
  report('ready');
  if (location.search === '?now') setTimeout(loop, 100);
}});
</script>"""
# The frame fills the lower half of the window.
FRAMED = "<style>iframe{border:0;position:fixed;left:0;top:50%;width:100%;height:50%}</style>"
# The top-level document hands its clicks on to the frame.
HAND_ON = "<script>addEventListener('mousedown', () => frames[0].postMessage('go', '*'));</script>"
TOP_HALF, LOWER_HALF = (400, 100), (400, 600)


def page(title):
    return simple_page(title, head_html=LOOP_SCRIPT)


def framing_page(frame_src):
    # The top document's own script only hands clicks on; the loop is the
    # frame's.
    return simple_page("framing", f'<iframe src="{frame_src}"></iframe>', head_html=HAND_ON + FRAMED)


def click_window(desktop, window, at=TOP_HALF):
    desktop.activate(window)
    desktop.run(["xdotool", "mousemove", "--window", str(window), str(at[0]), str(at[1]), "click", "1"], check=True)


def reports(service, what):
    return len(service.requests(lambda r: r.path == f"/e2e/{what}"))


def count_dialogs_until_printed(program, service, loops):
    """Closes each print dialog that opens and counts them, until the
    service has heard of `loops` finished loops in all."""
    desktop = program.desktop
    window = program.main_window()
    seen = set()
    deadline = time.monotonic() + 60 * SCALE
    while time.monotonic() < deadline:
        dialogs = [w for w in desktop.x_windows(pid=program.pid) if w != window]
        for dialog in dialogs:
            if dialog not in seen:
                seen.add(dialog)
                desktop.close_with_window_manager(dialog)
                wait_until(lambda d=dialog: d not in desktop.x_windows(pid=program.pid), 10,
                           what="the print dialog to close")
        if not dialogs and reports(service, "printed") >= loops:
            return len(seen)
        time.sleep(0.05)
    raise AssertionError(f"the print loops did not end ({len(seen)} dialogs so far)")


@pytest.fixture
def start(desktop, service, murvo_binary, launch):
    """Starts the program on a service whose home page is `home`, once the
    page (and any frame of it) is ready."""
    def run(home, ready=1):
        service.route("murvo.app", "/", home)
        program = launch(desktop, [murvo_binary])
        wait_until(lambda: reports(service, "ready") >= ready, 30, what="the page to be ready")
        return program
    return run


def test_a_print_loop_of_the_page_opens_one_dialog_per_click(start, service):
    program = start(page("loop"))
    window = program.main_window()
    for clicks in (1, 2):
        click_window(program.desktop, window)
        assert count_dialogs_until_printed(program, service, clicks) == 1


def test_a_print_loop_without_a_click_opens_nothing(start, service):
    service.route("murvo.app", "/now", page("now"))
    program = start(simple_page("home", head_html="<script>location.replace('/now?now')</script>"), ready=0)
    wait_until(lambda: reports(service, "ready") >= 1, 30, what="the page to be ready")
    assert count_dialogs_until_printed(program, service, 1) == 0


@pytest.mark.parametrize("frame", [
    "https://other.test/print/frame",
    # Of the service's own origin: still a frame, not the page.
    "https://murvo.app/print/frame",
], ids=["foreign", "same-origin"])
@pytest.mark.parametrize("begin", ["on-load", "click-in-frame", "click-in-page"])
def test_a_print_loop_of_a_frame_opens_nothing(start, service, frame, begin):
    host, path = frame.split("://", 1)[1].split("/", 1)
    service.route(host, "/" + path, page("frame"))
    program = start(framing_page(frame + ("?now" if begin == "on-load" else "")))
    window = program.main_window()
    if begin == "click-in-frame":
        click_window(program.desktop, window, LOWER_HALF)
    elif begin == "click-in-page":
        # The user has acted in the top-level document: that does not let a
        # frame print either.
        click_window(program.desktop, window, TOP_HALF)
    assert count_dialogs_until_printed(program, service, 1) == 0
