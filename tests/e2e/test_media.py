"""Camera, microphone and screen for the service's own pages: a prompt over
the window names the host and what it asks for, the answer holds per origin
and kind for the rest of the run, and every other page, every sub-frame and
every other permission is refused without a prompt.

The program runs without WebDriver here: WebKit answers capture requests of
a view under automation by itself and never asks the program. The pages do
what each test needs by themselves and report every outcome to the fake
service (GET /e2e/report?key=…&value=<JSON>); a page waits at a gate
(GET /e2e/gate?name=…) until the test opens it.

The desktop gets an audio server of its own with a sine-wave source, which
the program's capture finds as its only microphone."""

import json
import shutil
import threading

import pytest

from harness.service import Page, simple_page
from harness.wait import wait_until

DESKTOP_OPTIONS = {"window_manager": True}

MICROPHONE = "{} wants to use your microphone"
REFUSED = {"ok": False, "error": "NotAllowedError"}

AUDIO_SERVER_CONFIG = """
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=silence
load-module module-sine-source source_name=tone frequency=440
"""

# What every test page can do.
PRELUDE = """<script>
function report(key, value) {
    return fetch('/e2e/report?' + new URLSearchParams({key, value: JSON.stringify(value)}));
}
function gate(name) { return fetch('/e2e/gate?' + new URLSearchParams({name})); }
window.streams = [];
// Settles with what a page learns of a getUserMedia() call.
function capture(constraints) {
    return navigator.mediaDevices.getUserMedia(constraints || {audio: true}).then((stream) => {
        window.streams.push(stream);
        const track = stream.getAudioTracks()[0];
        return {ok: true, state: track.readyState, label: track.label};
    }, (error) => ({ok: false, error: error.name}));
}
// The loudest sample heard on the last stream within a few seconds: the
// fake source's tone, not a silent stand-in.
function loudness() {
    const context = new AudioContext();
    const analyser = context.createAnalyser();
    context.createMediaStreamSource(window.streams[window.streams.length - 1]).connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    const deadline = Date.now() + 10000;
    context.resume();
    return new Promise((resolve) => (function listen() {
        analyser.getFloatTimeDomainData(samples);
        const loudest = samples.reduce((m, s) => Math.max(m, Math.abs(s)), 0);
        if (loudest > 0.05 || Date.now() > deadline) { context.close(); resolve(loudest); }
        else setTimeout(listen, 50);
    })());
}
</script>"""


def script_page(title, script, body=""):
    return simple_page(title, body, PRELUDE + f"<script>(async () => {{ {script} }})();</script>")


class Gates:
    """GET /e2e/gate?name=N answers once the test opens gate N."""

    def __init__(self):
        self._events = {}
        self._lock = threading.Lock()

    def _event(self, name):
        with self._lock:
            return self._events.setdefault(name, threading.Event())

    def open(self, name):
        self._event(name).set()

    def __call__(self, request):
        self._event(request.query.get("name", [""])[0]).wait(60)
        return Page("open", "text/plain")


@pytest.fixture(scope="module")
def audio_server(desktop):
    """A PulseAudio server on the desktop's runtime folder, where the
    program looks for one by default, whose only source plays a tone."""
    if shutil.which("pulseaudio") is None:
        pytest.skip("pulseaudio is not installed (scripts/setup.sh installs it)")
    config = desktop.root / "audio-server.pa"
    config.write_text(AUDIO_SERVER_CONFIG)
    desktop.spawn("pulseaudio", [
        "pulseaudio", "-n", "-F", str(config), "--daemonize=no", "--exit-idle-time=-1",
        "--use-pid-file=no", "--log-target=stderr",
    ])
    socket = desktop.runtime_dir / "pulse" / "native"
    wait_until(socket.exists, 20, what=f"the audio server's socket {socket}")
    yield
    desktop.stop_process("pulseaudio")


class Run:
    """The program of one test, started on the service page that the test
    routed to https://murvo.app/, with the helpers to watch it."""

    def __init__(self, desktop, service, program):
        self.desktop = desktop
        self.service = service
        self.program = program

    def report(self, key, timeout=20):
        request = self.service.wait_for_request(
            lambda r: r.path == "/e2e/report" and r.query.get("key") == [key], timeout, what=f"report {key!r}")
        return json.loads(request.query["value"][0])

    def has_report(self, key):
        return bool(self.service.requests(lambda r: r.path == "/e2e/report" and r.query.get("key") == [key]))

    def prompts(self, question=None):
        """The program's visible windows other than its main window; with a
        question, only those titled with it."""
        main = self.program.main_window(timeout=30)
        windows = [w for w in self.desktop.x_windows(pid=self.program.pid) if w != main]
        if question is not None:
            windows = [w for w in windows
                       if self.desktop.run(["xdotool", "getwindowname", str(w)]).stdout.strip() == question]
        return windows

    def wait_for_prompt(self, question):
        return wait_until(lambda: (self.prompts(question) or [None])[0], 20, what=f"the prompt {question!r}")

    def answer(self, prompt, keys):
        self.desktop.activate(prompt)
        self.desktop.run(["xdotool", "key", "--clearmodifiers", keys], check=True)
        wait_until(lambda: prompt not in self.prompts(), 10, what="the prompt to close")

    def report_without_prompt(self, key):
        """Waits for the report, failing as soon as a prompt shows before it.
        A prompt holds the request until answered, and none is answered
        here, so a report that has arrived was not asked about; a later
        request of the page may already be prompting, but only once the
        service has logged the report, which is why it is looked for again."""
        def reported_or_prompted():
            if self.has_report(key):
                return True
            if not self.prompts():
                return False
            return True if self.has_report(key) else "prompted"
        assert wait_until(reported_or_prompted, 20, what=f"report {key!r}") != "prompted", \
            f"a prompt showed before report {key!r}"
        return self.report(key, timeout=1)


@pytest.fixture
def start(desktop, service, murvo_binary, launch, audio_server):
    """start(routes) routes each (host, path) to its page, with the gates at
    /e2e/gate, and starts a program of the test's own: the answers it keeps
    last as long as it runs."""
    def started(routes, gates=None):
        for (host, path), page in routes.items():
            service.route(host, path, page)
        service.route("*", "/e2e/gate", gates or Gates())
        program = launch(desktop, [murvo_binary])
        return Run(desktop, service, program)
    return started


def test_an_allowed_microphone_is_live_and_asked_for_once_per_origin(start):
    run = start({
        ("murvo.app", "/"): script_page("first", """
            await report('first', await capture());
            await report('loudness', await loudness());
            await report('again', await capture());
            location.href = '/next';
        """),
        ("murvo.app", "/next"): script_page("next", """
            await report('next document', await capture());
            location.href = 'https://chat.murvo.app/';
        """),
        ("chat.murvo.app", "/"): script_page("chat", "await report('chat', await capture());"),
    })
    prompt = run.wait_for_prompt(MICROPHONE.format("murvo.app"))
    # A dialog of the main window, which blocks the window until answered.
    assert hex(run.program.main_window()) in run.desktop.window_properties(prompt, "WM_TRANSIENT_FOR")
    assert "_NET_WM_STATE_MODAL" in run.desktop.window_properties(prompt, "_NET_WM_STATE")
    assert not run.has_report("first")
    run.answer(prompt, "alt+a")

    first = run.report("first")
    assert first["ok"] and first["state"] == "live", first
    assert "Sine" in first["label"]
    assert run.report("loudness") > 0.05
    # Kept, for the same document and for the origin's next one.
    assert run.report_without_prompt("again")["ok"]
    assert run.report_without_prompt("next document")["ok"]

    # Another of the service's origins is asked on its own.
    prompt = run.wait_for_prompt(MICROPHONE.format("chat.murvo.app"))
    run.answer(prompt, "alt+d")
    assert run.report("chat") == REFUSED


@pytest.mark.parametrize("keys", ["alt+d", "Escape"], ids=["dont-allow", "dismissed"])
def test_a_refusal_is_kept(start, keys):
    run = start({
        ("murvo.app", "/"): script_page("first", """
            await report('first', await capture());
            location.href = '/next';
        """),
        ("murvo.app", "/next"): script_page("next", "await report('again', await capture());"),
    })
    run.answer(run.wait_for_prompt(MICROPHONE.format("murvo.app")), keys)
    assert run.report("first") == REFUSED
    assert run.report_without_prompt("again") == REFUSED


def test_a_prompt_goes_with_its_document(start):
    gates = Gates()
    run = start({
        ("murvo.app", "/"): script_page("first", """
            capture();
            await gate('leave');
            location.href = '/next';
        """),
        ("murvo.app", "/next"): script_page("next", "await report('next document', await capture());"),
    }, gates)
    prompt = run.wait_for_prompt(MICROPHONE.format("murvo.app"))
    gates.open("leave")
    # The prompt closes with the document; nothing was answered, so the next
    # document is asked again.
    wait_until(lambda: prompt not in run.prompts(), 20, what="the prompt to go")
    run.answer(run.wait_for_prompt(MICROPHONE.format("murvo.app")), "alt+a")
    assert run.report("next document")["ok"]


FRAME_REPORTS = "await report('frame', await capture());"


@pytest.mark.parametrize("frame", [
    '<iframe src="https://other.test/frame"></iframe>',
    # Capture delegated by the page: the engine would let the frame ask,
    # and a prompt would name the page's host for it.
    '<iframe allow="microphone; camera; display-capture" src="https://other.test/frame"></iframe>',
    '<iframe allow="microphone" src="/frame"></iframe>',
    '<iframe allow="microphone" srcdoc="'
    + (PRELUDE + f"<script>(async () => {{ {FRAME_REPORTS} }})();</script>").replace('"', "&quot;")
    + '"></iframe>',
], ids=["foreign", "foreign-delegated", "same-origin-delegated", "srcdoc-delegated"])
def test_sub_frames_are_refused_without_a_prompt(start, frame):
    run = start({
        ("murvo.app", "/"): simple_page("framed", frame),
        ("*", "/frame"): script_page("frame", FRAME_REPORTS),
    })
    assert run.report_without_prompt("frame") == REFUSED


CAPTURES = "await report('page', await capture());"


@pytest.mark.parametrize("page, script", [
    # Pages that the window shows but that are not the service's.
    ("https://files.murvo-fs.io/media", CAPTURES),
    ("http://localhost/media", CAPTURES),
    ("https://view.officeapps.live.com/media", CAPTURES),
], ids=["storage", "localhost", "viewer"])
def test_other_pages_are_refused_without_a_prompt(start, page, script):
    run = start({
        ("murvo.app", "/"): script_page("service", f"location.href = {json.dumps(page)};"),
        ("*", "/media"): script_page("media", script),
    })
    assert run.report_without_prompt("page") == REFUSED


LOCATION = """
await report('other', await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    () => resolve('granted'),
    (error) => resolve(error.code === error.PERMISSION_DENIED ? 'denied' : 'error ' + error.code))));
"""
# The engine's own notification API, where the bridge does not replace it.
NOTIFICATION = "await report('other', await Notification.requestPermission());"


@pytest.mark.parametrize("page, script", [
    ("https://murvo.app/other", LOCATION),
    ("https://files.murvo-fs.io/other", LOCATION),
    ("https://files.murvo-fs.io/other", NOTIFICATION),
], ids=["location-service", "location-storage", "notification-storage"])
def test_other_permissions_are_refused_without_a_prompt(start, page, script):
    run = start({
        ("murvo.app", "/"): script_page("service", f"location.href = {json.dumps(page)};"),
        ("*", "/other"): script_page("other", script),
    })
    assert run.report_without_prompt("other") == "denied"
