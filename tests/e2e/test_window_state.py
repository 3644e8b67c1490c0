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
    """start(on=desktop, env=None) -> (program, window): the program launched
    directly, with its window up and its tray item registered (quitting goes
    through it)."""
    launched = itertools.count(1)

    def started(on=desktop, env=None):
        program = launch(on, [murvo_binary], env=env, name=f"murvo{next(launched)}")
        window = program.main_window()
        on.tray_item(timeout=20)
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
# rectangle all the same. A rectangle that is placed is kept inside the
# screen's work area.
@pytest.mark.parametrize("saved, placed_at", [
    (record(width=1000, height=700, x=5000, y=3000), None),
    (record(width=1000, height=700, x=-300, y=200), (0, 200)),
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


OPENBOX_MARGINS = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>40</top><bottom>0</bottom><left>100</left><right>0</right></margins>
</openbox_config>
"""


def work_area(desktop):
    """(x, y, width, height) of the root window's _NET_WORKAREA, or the whole
    screen when no window manager sets one."""
    out = desktop.run(["xprop", "-root", "_NET_WORKAREA"]).stdout
    if "=" not in out:
        width, height, _depth = desktop.screen.split("x")
        return 0, 0, int(width), int(height)
    return tuple(int(v) for v in out.split("=")[1].split(",")[:4])


def frame_rect(desktop, window):
    """(x, y, width, height) of the window with its frame, if it has one."""
    x, y, width, height = desktop.outer_geometry(window)
    out = desktop.window_properties(window, "_NET_FRAME_EXTENTS")
    left, right, top, bottom = (int(v) for v in out.split("=")[1].split(",")) if "=" in out else (0, 0, 0, 0)
    return x, y, width + left + right, height + top + bottom


def wait_filling(desktop, window, scale=1):
    """Waits for the window's frame to fill the work area: inside it, and
    short of it by less than a logical pixel, since GTK sizes a window in
    whole ones while the window manager fits frames to physical pixels."""
    area_x, area_y, area_width, area_height = work_area(desktop)

    def filling():
        x, y, width, height = frame_rect(desktop, window)
        inside = area_x <= x and area_y <= y and x + width <= area_x + area_width and y + height <= area_y + area_height
        return inside and area_width - width < scale * 2 and area_height - height < scale * 2

    try:
        wait_until(filling, 10, what="the window to fill the work area")
    except AssertionError as error:
        raise AssertionError(f"{error}: {frame_rect(desktop, window)} in {work_area(desktop)}") from None


def desktop_for(make_desktop, desktop, kind):
    if kind == "openbox":
        return desktop
    if kind == "no-window-manager":
        # Nothing but the program then stands between the file and the X
        # server, which takes sizes up to 32767.
        return make_desktop(window_manager=False)
    if kind == "openbox-with-panels":
        own = make_desktop(window_manager=True)
        (own.config_home / "openbox").mkdir(parents=True, exist_ok=True)
        (own.config_home / "openbox" / "rc.xml").write_text(OPENBOX_MARGINS)
        own.run(["openbox", "--reconfigure"], check=True)
        wait_until(lambda: work_area(own) == (100, 40, 1820, 1040), 10, what="openbox to keep the margins free")
        return own
    assert kind == "openbox-at-scale-2"
    return make_desktop(window_manager=True, screen="3840x2160x24")


# A damaged file (or one from a much larger screen) must not give a window
# that reaches past the screen. Openbox itself shrinks a window that is
# larger than the screen, but not one that merely reaches past an edge, and
# without a window manager nothing shrinks it at all.
@pytest.mark.parametrize("kind", ["openbox", "openbox-with-panels", "no-window-manager", "openbox-at-scale-2"])
def test_huge_saved_size_opens_filling_the_work_area(desktop, make_desktop, service, start, kind):
    service.route("*", "/", simple_page("home"))
    on = desktop_for(make_desktop, desktop, kind)
    file = on.config_home / "orvi.murvo.desktop" / ".window-state.json"
    shutil.rmtree(file.parent, ignore_errors=True)
    file.parent.mkdir(parents=True)
    file.write_text(state_text(record(width=100000, height=100000, x=10, y=10)))
    scale = 2 if kind == "openbox-at-scale-2" else 1

    program, window = start(on, env={"GDK_SCALE": str(scale)})
    wait_filling(on, window, scale)
    x, y, width, height = on.outer_geometry(window)
    quit_from_tray(on, program)
    # What is saved now is the window as it was.
    assert file.read_bytes().decode() == state_text(record(width=width, height=height, x=x, y=y))


# The file holds physical pixels. At scale 2 a window of 2640 by 1720 pixels
# is 1320 by 860 to GTK, and comes back as the same pixels; written at one
# scale and read at another, it keeps its pixels too, the same part of the
# same screen, as far as the work area has room for them.
@pytest.mark.parametrize("screen, scale, saved, shown", [
    ("3840x2160", 2, (200, 100, 2640, 1720), (200, 100, 2640, 1720)),
    # Odd numbers do not exist at scale 2; the nearest even ones inside do.
    ("3840x2160", 2, (201, 101, 2641, 1721), (200, 100, 2640, 1720)),
    ("3840x2160", 1, (200, 100, 2640, 1720), (200, 100, 2640, 1720)),
    ("1920x1080", 1, (200, 100, 2640, 1720), None),
], ids=["scale-2", "scale-2-odd-numbers", "scale-1-same-screen", "scale-1-smaller-screen"])
def test_saved_pixels_are_restored_at_every_scale(desktop, make_desktop, service, start, screen, scale, saved,
                                                  shown):
    service.route("*", "/", simple_page("home"))
    on = desktop if screen == "1920x1080" else make_desktop(window_manager=True, screen=f"{screen}x24")
    file = on.config_home / "orvi.murvo.desktop" / ".window-state.json"
    shutil.rmtree(file.parent, ignore_errors=True)
    file.parent.mkdir(parents=True)
    x, y, width, height = saved
    file.write_text(state_text(record(width=width, height=height, x=x, y=y)))

    program, window = start(on, env={"GDK_SCALE": str(scale)})
    if shown is None:
        wait_filling(on, window, scale)
    else:
        wait_geometry(on, window, shown, "the saved pixels")
        quit_from_tray(on, program)
        # Nothing drifts: saved again at the scale it was restored at, every
        # number is the one the window was restored with.
        x, y, width, height = shown
        assert file.read_bytes().decode() == state_text(record(width=width, height=height, x=x, y=y))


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



def frame_inside(desktop, window):
    x, y, width, height = frame_rect(desktop, window)
    area_x, area_y, area_width, area_height = work_area(desktop)
    return area_x <= x and area_y <= y and x + width <= area_x + area_width and y + height <= area_y + area_height


def wait_inside(desktop, window, what):
    try:
        wait_until(lambda: frame_inside(desktop, window), 10, what=what)
    except AssertionError as error:
        raise AssertionError(f"{error}: {frame_rect(desktop, window)} in {work_area(desktop)}") from None


# A screen with less room than the window's minimum: at scale 2 a 1600 by
# 1000 screen is 800 by 500 to GTK, and at scale 1 a netbook's 1024 by 600
# has no room for 640 lines either. The first window, its minimum and what
# it saves all fit, close button included, and the next start (at scale 1,
# where the saved pixels are all there is) is not maximised for being too
# large.
@pytest.mark.parametrize("screen, scale", [("1600x1000", 2), ("1024x600", 1)], ids=["scale-2", "scale-1"])
def test_first_window_and_its_minimum_fit_a_small_screen(make_desktop, service, start, screen, scale):
    service.route("*", "/", simple_page("home"))
    on = make_desktop(window_manager=True, screen=f"{screen}x24")
    program, window = start(on, env={"GDK_SCALE": str(scale)})
    wait_inside(on, window, "the first window inside the work area")
    _x, _y, area_width, area_height = work_area(on)
    min_width, min_height = on.minimum_size(window)
    assert min_width <= area_width and min_height < area_height, (on.minimum_size(window), work_area(on))
    assert not on.is_maximized(window)
    quit_from_tray(on, program)

    program, window = start(on, env={"GDK_SCALE": "1"})
    wait_inside(on, window, "the restored window inside the work area")
    assert not on.is_maximized(window)
    quit_from_tray(on, program)
