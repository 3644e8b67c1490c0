"""The tray item's own menu, for tray hosts that ask the item to open it
(ContextMenu) instead of showing the exported dbusmenu themselves."""

import pytest

from harness.service import simple_page
from harness.wait import wait_until

DESKTOP_OPTIONS = {"window_manager": True}

# Where the host says the click was, in root coordinates; well inside the
# screen, so that the menu opens exactly there.
AT = (300, 200)


@pytest.fixture
def running(desktop, service, murvo_binary, launch):
    service.route("*", "/", simple_page("home"))
    program = launch(desktop, [murvo_binary], name="murvo")
    program.main_window()
    return program, desktop.tray_item(timeout=20)


def popup_windows(desktop, pid):
    """The program's mapped override-redirect windows on the screen (GTK's
    menus) as {id: (x, y, width, height)}. GTK's off-screen helper window
    that holds a menu's grab is left out."""
    found = {}
    for window in desktop.x_windows(pid=pid):
        info = desktop.run(["xwininfo", "-id", str(window)]).stdout
        if "Override Redirect State: yes" in info and "Map State: IsViewable" in info:
            x, y, width, height = desktop.window_geometry(window)
            if x + width > 0 and y + height > 0:
                found[window] = (x, y, width, height)
    return found


def open_menu(desktop, program, item):
    assert popup_windows(desktop, program.pid) == {}
    item.context_menu(*AT)
    menus = wait_until(lambda: popup_windows(desktop, program.pid), 10, what="the tray menu to appear")
    assert len(menus) == 1, menus
    ((window, geometry),) = menus.items()
    return window, geometry


def wait_closed(desktop, program):
    wait_until(lambda: popup_windows(desktop, program.pid) == {}, 10, what="the tray menu to close")


def program_messages(program):
    """What the program's own process printed. The web process's lines are
    left out: on this desktop it may say that it finds no accessibility bus,
    which has nothing to do with menus."""
    return [line for line in program.stderr().splitlines()
            if line.strip() and not line.lstrip().startswith("** (WebKitWebProcess:")]


def test_context_menu_opens_at_the_point_and_escape_closes_it(running, desktop):
    program, item = running
    _window, (x, y, width, height) = open_menu(desktop, program, item)
    # A menu of two entries and a separator, with its corner at the point.
    assert (x, y) == AT
    assert width > 0 and height > 0
    desktop.run(["xdotool", "key", "Escape"], check=True)
    wait_closed(desktop, program)
    assert program.running()
    # It opens again: nothing of the first time is left holding it.
    open_menu(desktop, program, item)
    desktop.run(["xdotool", "key", "Escape"], check=True)
    wait_closed(desktop, program)
    assert program_messages(program) == []


def click_in_menu(desktop, geometry, row):
    """Clicks the menu's first (row 0) or last (row -1) entry."""
    x, y, width, height = geometry
    target_y = y + 8 if row == 0 else y + height - 8
    desktop.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(target_y)], check=True)
    desktop.run(["xdotool", "click", "1"], check=True)


def test_open_entry_of_the_context_menu_shows_the_hidden_window(running, desktop):
    program, item = running
    window = program.main_window()
    desktop.close_with_window_manager(window)
    wait_until(lambda: not desktop.is_viewable(window), 10, what="the window to hide")
    _menu, geometry = open_menu(desktop, program, item)
    click_in_menu(desktop, geometry, 0)
    wait_closed(desktop, program)
    wait_until(lambda: desktop.is_viewable(window), 10, what="the main window to be shown")
    assert program_messages(program) == []


def test_quit_entry_of_the_context_menu_exits_with_zero(running, desktop):
    program, item = running
    _menu, geometry = open_menu(desktop, program, item)
    click_in_menu(desktop, geometry, -1)
    assert program.wait_exit(15) == 0
    assert program_messages(program) == []
