"""Spell checking in text fields, in the user's languages: a misspelt word
gets the dictionary's suggestions at the top of its context menu."""

import pytest

from harness.service import simple_page
from harness.wait import wait_until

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
