"""Spell checking in text fields, in the user's languages: a misspelt word
gets the dictionary's suggestions at the top of its context menu."""

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402 - after the version is chosen

from harness.service import simple_page  # noqa: E402
from harness.wait import wait_until  # noqa: E402

DESKTOP_OPTIONS = {"window_manager": True}

# One misspelt word, large, at the top left of a text area that fills the
# page, so that a click near the corner lands on it.
EDITOR = simple_page(
    "editor",
    '<textarea id="text" spellcheck="true" style="position: fixed; inset: 0; margin: 0; padding: 8px;'
    ' border: 0; font: 96px monospace"></textarea>')


def menus(desktop, program):
    main = program.main_window()
    return [w for w in desktop.x_windows(pid=program.pid) if w != main]


@pytest.mark.parametrize("lang", [
    "C.UTF-8",
    # No German dictionary is installed: English rather than no checking.
    "de_DE.UTF-8",
], ids=["c-locale", "no-dictionary-for-the-language"])
def test_a_misspelt_word_gets_suggestions(desktop, service, murvo_binary, launch, lang):
    service.route("murvo.app", "/", EDITOR)
    program = launch(desktop, [murvo_binary], env={"LANG": lang}, webdriver=True)
    session = program.session
    session.wait_for_url("https://murvo.app/", timeout=30)
    window = program.main_window()
    desktop.activate(window)
    # Typed, so that the checker sees the word end.
    session.find("#text").send_keys("wnat ")
    desktop.run(["xdotool", "mousemove", "--window", str(window), "60", "70", "click", "3"], check=True)
    wait_until(lambda: menus(desktop, program), 10, what="the context menu")
    # The first item is the first suggestion.
    desktop.run(["xdotool", "key", "Down", "Return"], check=True)
    wait_until(lambda: session.execute("return document.getElementById('text').value") == "want ", 10,
               what="the suggestion to replace the word")


# Where the editor's two words are, in pixels of the view, at 96 px
# monospace (0.6 em a character) from 8 px in: "wnat" from the first
# character, "xyzzq" from the sixth; the red wave of a misspelt word runs
# just below the baseline.
FIRST_WORD = range(20, 220)
SECOND_WORD = range(310, 570)
UNDERLINE_ROWS = range(85, 125)


def underlined(session):
    """Which of the two words the checker marks as misspelt, read from a
    screenshot: the columns under a word that hold red pixels."""
    loader = GdkPixbuf.PixbufLoader.new_with_type("png")
    loader.write(session.screenshot_png())
    loader.close()
    pixbuf = loader.get_pixbuf()
    pixels, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()

    def red_in(columns):
        for y in UNDERLINE_ROWS:
            for x in columns:
                r, g, b = pixels[y * stride + x * channels:y * stride + x * channels + 3]
                if r > 150 and g < 110 and b < 110:
                    return True
        return False

    return red_in(FIRST_WORD), red_in(SECOND_WORD)


def test_learn_spelling_accepts_the_word_from_then_on(desktop, service, murvo_binary, launch):
    service.route("murvo.app", "/", EDITOR)
    program = launch(desktop, [murvo_binary], env={"LANG": "C.UTF-8"}, webdriver=True)
    session = program.session
    session.wait_for_url("https://murvo.app/", timeout=30)
    window = program.main_window()
    desktop.activate(window)
    session.find("#text").send_keys("wnat xyzzq ")
    wait_until(lambda: underlined(session) == (True, True), 10, what="both words marked as misspelt")

    desktop.run(["xdotool", "mousemove", "--window", str(window), "60", "70", "click", "3"], check=True)
    wait_until(lambda: menus(desktop, program), 10, what="the context menu")
    # The item's mnemonic: an item that is greyed out takes no key.
    desktop.run(["xdotool", "key", "l"], check=True)
    word_list = desktop.config_home / "enchant" / "en_US.dic"
    wait_until(lambda: word_list.exists() and word_list.read_text().split() == ["wnat"], 10,
               what="the word in the personal word list")

    # Typed again, the learnt word is taken as written; the other is still
    # marked.
    session.execute("document.getElementById('text').value = ''")
    session.find("#text").send_keys("wnat xyzzq ")
    wait_until(lambda: underlined(session)[1], 10, what="the unknown word marked again")
    assert underlined(session) == (False, True)
