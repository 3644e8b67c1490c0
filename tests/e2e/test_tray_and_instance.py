"""The tray item on the desktop's StatusNotifierWatcher, close-to-hide, and
the hand-over to the running instance, under a window manager."""

import pytest

from harness.icons import assert_argb_icon
from harness.service import simple_page
from harness.wait import stays_false, wait_until

DESKTOP_OPTIONS = {"window_manager": True}


@pytest.fixture
def running(desktop, service, murvo_binary, launch):
    """The program launched directly (its exit code matters here), with its
    window up and its tray item registered."""
    service.route("*", "/", simple_page("home"))
    program = launch(desktop, [murvo_binary], name="murvo")
    program.main_window()
    return program, desktop.tray_item(timeout=20)


def hide_by_closing(desktop, program):
    window = program.main_window()
    desktop.close_with_window_manager(window)
    wait_until(lambda: not desktop.is_viewable(window), 10, what="the window to hide")
    assert program.running()
    return window


def wait_shown(desktop, window):
    try:
        wait_until(lambda: desktop.is_viewable(window) and desktop.active_window() == window, 10,
                   what="the main window to be shown and active")
    except AssertionError as error:
        state = desktop.window_properties(window, "_NET_WM_STATE", "WM_STATE")
        raise AssertionError(f"{error}; viewable={desktop.is_viewable(window)}, "
                             f"active={desktop.active_window()}, window={window}, {state}") from None


def test_tray_item_properties_and_menu(running):
    _program, item = running
    properties = item.properties()
    assert properties["Id"] == "murvo"
    assert properties["ItemIsMenu"] is False
    assert properties["ToolTip"][2] == "Murvo"
    entries = [(props.get("type", "standard"), props.get("label", "").replace("_", ""))
               for _id, props in item.menu_items()]
    assert entries == [("standard", "Open Murvo"), ("separator", ""), ("standard", "Quit Murvo")]


def window_icons(desktop, window):
    """The window's _NET_WM_ICON images as (width, height, ARGB bytes)."""
    out = desktop.window_properties(window, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON")
    _name, _, values = out.partition("=")
    numbers = [int(v) for v in values.replace(",", " ").split()]
    icons = []
    while numbers:
        width, height = numbers[0], numbers[1]
        pixels = numbers[2:2 + width * height]
        icons.append((width, height, b"".join(p.to_bytes(4, "big") for p in pixels)))
        numbers = numbers[2 + width * height:]
    return icons


def test_tray_and_window_icons_show_the_mark_on_a_transparent_background(running):
    program, item = running
    pixmaps = item.properties()["IconPixmap"]
    assert pixmaps, "the tray item has no pixmap"
    for width, height, argb in pixmaps:
        assert_argb_icon(width, height, bytes(argb), f"the tray pixmap of {width}x{height}")
    icons = window_icons(program.desktop, program.main_window())
    assert icons, "the window has no icon"
    for width, height, argb in icons:
        assert_argb_icon(width, height, argb, f"the window icon of {width}x{height}")


@pytest.mark.parametrize("bring_back", [
    lambda item: item.activate(),
    lambda item: item.click_menu_item(item.menu_item_by_label("Open Murvo")),
], ids=["left-click", "open-menu-item"])
def test_close_hides_and_the_tray_brings_the_window_back(running, desktop, bring_back):
    program, item = running
    window = hide_by_closing(desktop, program)
    bring_back(item)
    wait_shown(desktop, window)


def test_open_restores_a_minimised_window(running, desktop):
    program, item = running
    window = program.main_window()
    desktop.minimize(window)
    item.activate()
    wait_shown(desktop, window)


def test_quit_from_the_tray_exits_with_zero_while_hidden(running, desktop):
    program, item = running
    hide_by_closing(desktop, program)
    item.click_menu_item(item.menu_item_by_label("Quit Murvo"))
    assert program.wait_exit(15) == 0


def test_item_registers_again_with_a_new_tray_host(running, desktop):
    _program, item = running
    desktop.tray_registrations.mark()
    desktop.restart_tray_host()
    entry = desktop.tray_registrations.wait_for(lambda e: e["event"] == "registered", timeout=15)
    assert (entry["service"], entry["path"]) == (item.service, item.path)


def test_second_launch_hands_over_and_exits_with_zero(running, desktop, murvo_binary, launch):
    program, _item = running
    window = hide_by_closing(desktop, program)
    second = launch(desktop, [murvo_binary], name="second")
    assert second.wait_exit(15) == 0
    wait_shown(desktop, window)
    assert program.running()


def test_killed_instance_leaves_no_stale_claim(desktop, service, murvo_binary, launch):
    first = launch(desktop, [murvo_binary], name="first")
    first.main_window()
    first.signal(9)
    first.wait_exit(10)
    again = launch(desktop, [murvo_binary], name="again")
    assert again.main_window()
    assert again.running()


def test_without_any_tray_closing_does_not_hide(make_desktop, service, murvo_binary, launch):
    # With no tray to bring it back, hiding would strand the user.
    bare = make_desktop(window_manager=True, tray_host=False)
    program = launch(bare, [murvo_binary])
    window = program.main_window()
    bare.close_with_window_manager(window)
    # The close goes ahead, and with its only window gone the program ends
    # in order, rather than living on hidden where nothing can reach it.
    assert program.wait_exit() == 0


def start_hidden(desktop, service, murvo_binary, launch):
    """The program started into the tray, up to the service's page: its tray
    item registered and the service loaded behind the hidden window."""
    service.route("*", "/", simple_page("home"))
    program = launch(desktop, [murvo_binary, "--hidden"], name="hidden")
    item = desktop.tray_item(timeout=20)
    service.wait_for_request(lambda r: r.host == "murvo.app" and r.path == "/", timeout=30,
                             what="the service's page, loaded while hidden")
    return program, item


def no_window_shows(desktop, program):
    # The window manager maps a window as soon as the program shows it.
    assert stays_false(lambda: desktop.x_windows(pid=program.pid), 2) is True, "a window showed"


@pytest.mark.parametrize("bring_back", [
    lambda item, launch, murvo_binary, desktop: item.activate(),
    lambda item, launch, murvo_binary, desktop: launch(desktop, [murvo_binary], name="plain").wait_exit(15),
], ids=["tray-left-click", "plain-second-launch"])
def test_hidden_start_stays_in_the_tray_until_opened(desktop, service, murvo_binary, launch, bring_back):
    program, item = start_hidden(desktop, service, murvo_binary, launch)
    no_window_shows(desktop, program)
    # The autostart of a later login that finds the program running leaves
    # it in the tray too.
    again = launch(desktop, [murvo_binary, "--hidden"], name="again")
    assert again.wait_exit(15) == 0
    no_window_shows(desktop, program)
    bring_back(item, launch, murvo_binary, desktop)
    window = program.main_window()
    wait_shown(desktop, window)
    # Shown the first time, it is a full window: its content is drawn at the
    # size it was made with, not an empty frame.
    assert desktop.window_geometry(window)[2:] == (1320, 860)
    assert program.running()


def test_hidden_start_without_any_tray_shows_the_window(make_desktop, service, murvo_binary, launch):
    # Hidden where no tray shows the icon, the window could never be reached.
    bare = make_desktop(window_manager=True, tray_host=False)
    service.route("*", "/", simple_page("home"))
    program = launch(bare, [murvo_binary, "--hidden"])
    window = program.main_window()
    wait_shown(bare, window)
    assert program.running()
