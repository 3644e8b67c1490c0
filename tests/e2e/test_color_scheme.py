"""The start page's colour scheme follows the desktop's preference: the
freedesktop settings portal's color-scheme (played by peers/settings_portal.py),
GNOME's color-scheme setting (GSettings, played by GLib's keyfile backend in
the desktop's config folder), and GTK's own dark variant. The service stays
unreachable, so the start page stays with its offline panel."""

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402 - after the version is chosen

from harness.service import Drop
from harness.wait import stays_false, wait_until

DARK = "return matchMedia('(prefers-color-scheme: dark)').matches"
LIGHT = "return !matchMedia('(prefers-color-scheme: dark)').matches"
OFFLINE = "return document.body.classList.contains('offline')"
# Where a light scheme that was wrongly made dark, or the reverse, would
# show by now: the portal's answer comes within its time-out of a second.
SETTLED = 1.5


def gnome_color_scheme(on, value):
    """GNOME's org.gnome.desktop.interface color-scheme, in the keyfile that
    GLib's keyfile backend reads (and watches) under the config folder; the
    environment that makes the program read it."""
    keyfile = on.config_home / "glib-2.0" / "settings" / "keyfile"
    keyfile.parent.mkdir(parents=True, exist_ok=True)
    keyfile.write_text(f"[org/gnome/desktop/interface]\ncolor-scheme='{value}'\n")
    return {"GSETTINGS_BACKEND": "keyfile"}


def gtk_prefers_dark(on):
    """GTK's own dark variant, asked for in the user's GTK settings."""
    settings = on.config_home / "gtk-3.0" / "settings.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text("[Settings]\ngtk-application-prefer-dark-theme=1\n")
    return {}


def corner_colour(session):
    """The (r, g, b) of the window's top-left corner, which shows the start
    page's background: pink in the light scheme, a deep wine in the dark."""
    loader = GdkPixbuf.PixbufLoader.new_with_type("png")
    loader.write(session.screenshot_png())
    loader.close()
    pixbuf = loader.get_pixbuf()
    pixels = pixbuf.get_pixels()
    offset = 8 * pixbuf.get_rowstride() + 8 * pixbuf.get_n_channels()
    return tuple(pixels[offset:offset + 3])


def looks_dark(session):
    return max(corner_colour(session)) < 110


def looks_light(session):
    return max(corner_colour(session)) > 160


@pytest.fixture
def start_page(service, murvo_binary, launch):
    """start(on, env=None) -> program: the program under WebDriver, on its
    start page with the offline panel up."""
    service.route("murvo.app", "/manifest.webmanifest", Drop())

    def start(on, env=None):
        program = launch(on, [murvo_binary], env=env, webdriver=True)
        program.session.wait_for_script(OFFLINE, timeout=30)
        return program

    return start


def portal_read(on):
    return wait_until(lambda: [e for e in on.portal_calls.entries() if e["call"] == "Read"], 10,
                      what="the program to read the portal")


@pytest.mark.parametrize("portal, gnome, gtk, dark", [
    (None, None, None, False),
    (1, None, None, True),
    (2, None, None, False),
    (0, None, None, False),
    (None, "prefer-dark", None, True),
    (None, "prefer-light", None, False),
    # The portal speaks for the desktop that runs; GNOME's setting may be
    # another desktop's leftover.
    (0, "prefer-dark", None, False),
    (2, "prefer-dark", None, False),
    ("hangs", "prefer-dark", None, True),
    # GTK's own dark variant stands, whatever the desktop says.
    (2, None, "GTK_THEME", True),
    (2, "prefer-light", "settings.ini", True),
], ids=["no-source", "portal-dark", "portal-light", "portal-no-preference", "gnome-dark-without-portal",
        "gnome-light", "portal-no-preference-outranks-gnome", "portal-light-outranks-gnome",
        "gnome-dark-while-the-portal-hangs", "gtk-theme-dark-variant", "gtk-settings-prefer-dark"])
def test_start_page_scheme_follows_the_desktop(make_desktop, start_page, portal, gnome, gtk, dark):
    on = make_desktop(color_scheme=1 if portal == "hangs" else portal)
    if portal == "hangs":
        on.settings_portal().stall()
    env = gnome_color_scheme(on, gnome) if gnome else {}
    if gtk == "GTK_THEME":
        env["GTK_THEME"] = "Adwaita:dark"
    elif gtk == "settings.ini":
        gtk_prefers_dark(on)
    program = start_page(on, env)
    session = program.session
    if portal is not None:
        portal_read(on)
    if dark:
        session.wait_for_script(DARK, what="the dark scheme")
        wait_until(lambda: looks_dark(session), 10, what=f"a dark page (corner {corner_colour(session)})")
    else:
        assert stays_false(lambda: session.execute(DARK), SETTLED) is True
        assert looks_light(session), corner_colour(session)


def screenshot(program, name):
    (program.artifacts / f"{name}.png").write_bytes(program.session.screenshot_png())


def test_a_change_on_the_desktop_reaches_the_open_page(make_desktop, start_page):
    on = make_desktop(color_scheme=0)
    program = start_page(on)
    session = program.session
    portal_read(on)
    portal = on.settings_portal()
    portal.set_color_scheme(1)
    session.wait_for_script(DARK, what="the dark scheme")
    wait_until(lambda: looks_dark(session), 10, what="a dark page")
    screenshot(program, "start-page-dark")
    portal.set_color_scheme(2)
    session.wait_for_script(LIGHT, what="the light scheme")
    wait_until(lambda: looks_light(session), 10, what="a light page")
    screenshot(program, "start-page-light")
    # Another namespace's change is not the colour scheme's.
    portal.set("org.freedesktop.appearance.other", "color-scheme", GLib.Variant("u", 1))
    assert stays_false(lambda: session.execute(DARK), SETTLED) is True


def test_a_portal_that_comes_and_goes_is_followed(make_desktop, start_page):
    on = make_desktop()
    env = gnome_color_scheme(on, "prefer-light")
    program = start_page(on, env)
    session = program.session
    on.start_settings_portal(1)
    session.wait_for_script(DARK, what="the dark scheme of a portal that started late")
    on.stop_settings_portal()
    # GNOME's setting is in charge again.
    session.wait_for_script(LIGHT, what="GNOME's light scheme")


def test_a_change_of_gnomes_setting_reaches_the_open_page(make_desktop, start_page):
    on = make_desktop()
    env = gnome_color_scheme(on, "default")
    program = start_page(on, env)
    session = program.session
    gnome_color_scheme(on, "prefer-dark")
    session.wait_for_script(DARK, what="the dark scheme")
