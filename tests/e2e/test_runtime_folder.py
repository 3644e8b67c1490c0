"""Where the engine's sandbox puts its sockets when the session's runtime
folder is not the private one that the base-directory rules promise: never
in a folder that others may enter, nor in the folder the program was started
from, but in one of the user's own that only the user may enter."""

import os
import shutil
import stat
import tempfile
from pathlib import Path

import pytest

from harness.service import simple_page
from test_web_process import descendants


def proxy_sockets(folder):
    return sorted(Path(folder).glob("webkitgtk/*-proxy-*"))


def engine_runtime_folder(program):
    """The runtime folder the program handed its engine: the one in the
    environment of the engine's processes."""
    values = set()
    for pid in descendants(program.pid):
        try:
            environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        values |= {e.split(b"=", 1)[1].decode() for e in environ if e.startswith(b"XDG_RUNTIME_DIR=")}
    assert len(values) == 1, f"the engine's processes have the runtime folders {values}"
    return Path(values.pop())


@pytest.fixture
def scratch(request):
    folder = Path(tempfile.mkdtemp(prefix="murvo-cwd-", dir="/tmp"))
    request.addfinalizer(lambda: shutil.rmtree(folder, ignore_errors=True))
    return folder


@pytest.mark.parametrize("case", ["world-writable", "unset", "relative"])
def test_the_engines_sockets_go_to_a_private_folder(desktop, service, murvo_binary, launch, scratch, case):
    service.route("*", "/", simple_page("home"))
    shared = scratch / "shared"
    shared.mkdir()
    shared.chmod(0o1777)
    env = {"world-writable": {"XDG_RUNTIME_DIR": str(shared)},
           "unset": {"XDG_RUNTIME_DIR": None},
           "relative": {"XDG_RUNTIME_DIR": "run"}}[case]
    program = launch(desktop, [murvo_binary], env=env, cwd=scratch)
    program.main_window()
    # The service's page is drawn by a web process, whose sandbox's bus
    # proxy exists by then.
    service.wait_for_request(lambda r: r.host == "murvo.app" and r.path == "/", timeout=30)

    private = engine_runtime_folder(program)
    assert private.is_absolute()
    info = private.stat()
    assert (info.st_uid, stat.S_IMODE(info.st_mode)) == (os.geteuid(), 0o700), private
    assert proxy_sockets(private), f"no proxy socket in {private}"
    # Nothing of the engine's where it does not belong: the shared folder,
    # the working folder (a relative value) or the cache folder (where GLib
    # falls back when the variable is unset).
    for folder in (shared, scratch, scratch / "run", desktop.cache_home):
        assert not (folder / "webkitgtk").exists(), folder


def test_a_private_session_folder_is_the_engines_own(desktop, service, murvo_binary, launch):
    # Where the desktop's sound server and display sockets are too.
    service.route("*", "/", simple_page("home"))
    program = launch(desktop, [murvo_binary])
    program.main_window()
    service.wait_for_request(lambda r: r.host == "murvo.app" and r.path == "/", timeout=30)
    assert engine_runtime_folder(program) == desktop.runtime_dir
    assert proxy_sockets(desktop.runtime_dir)
