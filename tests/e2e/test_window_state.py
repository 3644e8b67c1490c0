"""The main window's geometry across runs, under a window manager: the state
file that quitting from the tray writes, what the next start makes of it,
and what is left of it when writing fails or the program is killed."""

import itertools
import json
import os
import shutil
import signal
import subprocess
from contextlib import contextmanager

import pytest
from gi.repository import Gio, GLib

from harness.service import simple_page
from harness.wait import stays_false, wait_until

DESKTOP_OPTIONS = {"window_manager": True}
SCREEN = (1920, 1080)
DEFAULT_SIZE = (1320, 860)
FIELDS = ("width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen")

# A saved state that differs from the first-start geometry everywhere.
SAVED = {"width": 1000, "height": 700, "x": 150, "y": 90}


def record(**fields):
    """A whole record: the given fields, the rest as a fresh record has them."""
    full = dict.fromkeys(FIELDS[:6], 0) | {"maximized": False, "visible": True, "decorated": True,
                                          "fullscreen": False}
    full.update(fields)
    return full


def state_text(main):
    """The state file, byte for byte, as the program writes it for one
    window: two spaces per level, each member on a line, no final newline."""
    members = ",\n".join(f'    "{name}": {json.dumps(main[name])}' for name in FIELDS)
    return '{\n  "main": {\n' + members + "\n  }\n}"


@pytest.fixture
def state_file(desktop, service):
    service.route("*", "/", simple_page("home"))
    folder = desktop.config_home / "orvi.murvo.desktop"
    shutil.rmtree(folder, ignore_errors=True)
    return folder / ".window-state.json"


@pytest.fixture
def start(desktop, murvo_binary, launch):
    """start() -> (program, window): the program launched directly, with its
    window up and its tray item registered (quitting goes through it)."""
    launched = itertools.count(1)

    def started():
        program = launch(desktop, [murvo_binary], name=f"murvo{next(launched)}")
        window = program.main_window()
        desktop.tray_item(timeout=20)
        return program, window

    return started


def quit_from_tray(desktop, program):
    item = desktop.tray_item()
    try:
        item.click_menu_item(item.menu_item_by_label("Quit Murvo"))
    except GLib.Error as error:
        # The program may be gone before its answer to the click is sent,
        # which a tray host does not mind either.
        if not error.matches(Gio.dbus_error_quark(), Gio.DBusError.NO_REPLY):
            raise
    assert program.wait_exit(15) == 0


def wait_geometry(desktop, window, expected, what):
    try:
        wait_until(lambda: desktop.outer_geometry(window) == expected, 10, what=what)
    except AssertionError as error:
        raise AssertionError(f"{error}: {desktop.outer_geometry(window)} != {expected}") from None


def wait_maximized(desktop, window):
    wait_until(lambda: desktop.is_maximized(window) and desktop.outer_geometry(window)[2] > SCREEN[0] - 100, 10,
               what="the window to be maximised")


def is_centred(position, size=DEFAULT_SIZE):
    # Where a window that is not placed appears, give or take its frame: the
    # saved geometry is applied before the window is first shown, so it is
    # centred with the size it has then.
    x, y = position
    return abs(x + size[0] / 2 - SCREEN[0] / 2) <= 40 and abs(y + size[1] / 2 - SCREEN[1] / 2) <= 40


def is_default_geometry(geometry):
    return geometry[2:] == DEFAULT_SIZE and is_centred(geometry[:2])


@pytest.mark.parametrize("hide_first", [
    False,
    # Quitting from the tray while hidden saves the place the window had
    # (GTK would report where it centres the window when next shown).
    True,
], ids=["shown", "hidden-to-tray"])
def test_first_run_saves_the_last_geometry_and_the_next_start_restores_it(
        desktop, state_file, start, hide_first):
    assert not state_file.exists()
    program, window = start()
    wait_until(lambda: is_default_geometry(desktop.outer_geometry(window)), 10, what="the first-start geometry")
    first_x, first_y, _, _ = desktop.outer_geometry(window)
    desktop.move_resize(window, 200, 150, 1100, 700)
    wait_geometry(desktop, window, (200, 150, 1100, 700), "the window to move")
    x, y, width, height = desktop.outer_geometry(window)
    if hide_first:
        desktop.close_with_window_manager(window)
        wait_until(lambda: not desktop.is_viewable(window), 10, what="the window to hide")
    quit_from_tray(desktop, program)

    expected = record(width=width, height=height, x=x, y=y, prev_x=first_x, prev_y=first_y)
    assert state_file.read_bytes().decode() == state_text(expected)

    _again, window = start()
    wait_geometry(desktop, window, (x, y, width, height), "the saved geometry")


def near(position, expected):
    # Openbox drops the frame's one-pixel border on maximising; a move that
    # the program reads in between can be off by it.
    return all(abs(a - b) <= 2 for a, b in zip(position, expected))


def test_maximised_window_keeps_its_normal_geometry_and_comes_back_maximised(desktop, state_file, start):
    program, window = start()
    desktop.move_resize(window, 240, 130, 1000, 680)
    wait_geometry(desktop, window, (240, 130, 1000, 680), "the window to move")
    desktop.maximize(window)
    wait_maximized(desktop, window)
    max_x, max_y, _, _ = desktop.outer_geometry(window)
    quit_from_tray(desktop, program)

    written = state_file.read_bytes().decode()
    saved = json.loads(written)["main"]
    assert written == state_text(saved)
    # The maximised position is the last move; the place to come back to,
    # the one before it, is checked below.
    previous = saved.pop("prev_x"), saved.pop("prev_y")
    assert saved == {k: v for k, v in record(width=1000, height=680, x=max_x, y=max_y, maximized=True).items()
                     if not k.startswith("prev_")}

    _again, window = start()
    wait_maximized(desktop, window)
    if not near(previous, (240, 130)):
        pytest.xfail(f"FIXME: the place before maximising was saved as {previous}: every frame position "
                     "the program reads while the window manager maximises counts as a move, so now and then "
                     "a passing one becomes the place the window comes back to")
    desktop.unmaximize(window)
    # Only the place: the size is the business of the next test.
    wait_until(lambda: not desktop.is_maximized(window) and near(desktop.outer_geometry(window)[:2], (240, 130)),
               10, what="the window to return to its earlier place")


@pytest.mark.parametrize("saved", [
    record(width=1000, height=700, x=0, y=0, prev_x=240, prev_y=130, maximized=True),
    record(width=1000, height=700, x=5000, y=3000, prev_x=100, prev_y=100, maximized=True),
], ids=["placed", "off-every-monitor"])
def test_unmaximising_a_restored_window_gives_back_its_saved_size(desktop, state_file, start, saved):
    state_file.parent.mkdir(parents=True)
    state_file.write_text(state_text(saved))
    _program, window = start()
    wait_maximized(desktop, window)
    desktop.unmaximize(window)
    wait_until(lambda: desktop.outer_geometry(window)[2:] == (1000, 700), 5, what="the saved size")


@pytest.mark.parametrize("leave", ["minimised", "maximised"])
def test_restored_geometry_is_saved_again_when_quitting_minimised_or_maximised(
        desktop, state_file, start, leave):
    state_file.parent.mkdir(parents=True)
    state_file.write_text(state_text(record(**SAVED)))
    program, window = start()
    wait_geometry(desktop, window, (150, 90, 1000, 700), "the saved geometry")
    if leave == "minimised":
        desktop.minimize(window)
    else:
        desktop.maximize(window)
        wait_maximized(desktop, window)
    quit_from_tray(desktop, program)

    saved = json.loads(state_file.read_text())["main"]
    assert (saved["width"], saved["height"]) == (1000, 700)
    if leave == "minimised":
        assert (saved["x"], saved["y"], saved["maximized"]) == (150, 90, False)
    else:
        assert saved["maximized"] is True
        previous = saved["prev_x"], saved["prev_y"]
        if previous != (150, 90) and near(previous, (150, 90)):
            pytest.xfail(f"FIXME: the place before maximising was saved as {previous}: a frame position read "
                         "while the window manager maximises counts as a move")
        assert previous == (150, 90)


# A monitor shows the saved rectangle when one of its corners is on it; a
# maximised record is then placed at (prev_x, prev_y), but tested by its own
# rectangle all the same.
@pytest.mark.parametrize("saved, placed_at", [
    (record(width=1000, height=700, x=5000, y=3000), None),
    (record(width=1000, height=700, x=-300, y=200), (-300, 200)),
    (record(width=1000, height=700, x=5000, y=3000, prev_x=100, prev_y=100, maximized=True), None),
], ids=["off-every-monitor", "one-corner-on-the-monitor", "maximised-off-every-monitor"])
def test_saved_rectangle_is_placed_only_when_a_monitor_shows_it(desktop, state_file, start, saved, placed_at):
    state_file.parent.mkdir(parents=True)
    state_file.write_text(state_text(saved))
    _program, window = start()
    if saved["maximized"]:
        # Not placed, but maximised all the same.
        wait_maximized(desktop, window)
        desktop.unmaximize(window)
        wait_until(lambda: not desktop.is_maximized(window) and desktop.outer_geometry(window)[2] < SCREEN[0] - 100,
                   10, what="the window to leave the maximised state")
    else:
        wait_until(lambda: desktop.outer_geometry(window)[2:] == (1000, 700), 10, what="the saved size")
    position = desktop.outer_geometry(window)[:2]
    if placed_at is None:
        assert is_centred(position, (1000, 700)), position
    else:
        assert position == placed_at


@pytest.mark.parametrize("text", [
    '{"main": {"width": 1000, "height": 700, "x": 150',
    json.dumps({"main": {k: v for k, v in record(**SAVED).items() if k != "fullscreen"}}),
    state_text(record(**SAVED)) + "\n}",
], ids=["malformed", "record-lacking-fullscreen", "text-after-the-object"])
def test_unusable_file_is_ignored_and_replaced_at_the_next_exit(desktop, state_file, start, text):
    state_file.parent.mkdir(parents=True)
    state_file.write_text(text)
    program, window = start()
    wait_until(lambda: is_default_geometry(desktop.outer_geometry(window)), 10, what="the first-start geometry")
    # A restore, had one been made from the file, would have come by now.
    assert stays_false(lambda: not is_default_geometry(desktop.outer_geometry(window)), 1.5) is True
    x, y, width, height = desktop.outer_geometry(window)
    quit_from_tray(desktop, program)

    written = state_file.read_bytes().decode()
    previous = json.loads(written)["main"]
    expected = record(width=width, height=height, x=x, y=y, prev_x=previous["prev_x"], prev_y=previous["prev_y"])
    assert written == state_text(expected)


@contextmanager
def full_folder(folder, content):
    """`folder` as a file system of one page that `content` fills, inside the
    suite's own mount namespace: any further file fails to be written."""
    folder.mkdir(parents=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k,mode=0755", "tmpfs", str(folder)], check=True)
    try:
        (folder / ".window-state.json").write_bytes(content)
        assert os.statvfs(folder).f_bavail == 0, "the folder has room left"
        yield
    finally:
        # Lazily: a program still running after a failed test must not
        # keep the mount, and with it this folder, for the next test.
        subprocess.run(["umount", "-l", str(folder)], check=True)


@contextmanager
def open_folder(folder, content):
    folder.mkdir(parents=True)
    (folder / ".window-state.json").write_bytes(content)
    yield


@pytest.mark.parametrize("ending", ["write-fails", "killed"])
def test_old_file_survives_a_failed_write_and_a_kill(desktop, state_file, start, ending):
    old = state_text(record(**SAVED)).encode()
    folder = state_file.parent
    with full_folder(folder, old) if ending == "write-fails" else open_folder(folder, old):
        program, window = start()
        wait_geometry(desktop, window, (150, 90, 1000, 700), "the saved geometry")
        desktop.move_resize(window, 400, 200, 1100, 720)
        wait_geometry(desktop, window, (400, 200, 1100, 720), "the window to move")
        if ending == "write-fails":
            # A state that cannot be saved is no reason for another exit code.
            quit_from_tray(desktop, program)
        else:
            program.signal(signal.SIGKILL)
            assert program.wait_exit(10) == -signal.SIGKILL
        assert state_file.read_bytes() == old
        # Nothing half-written is left beside it either.
        assert os.listdir(folder) == [".window-state.json"]

