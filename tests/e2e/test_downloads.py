"""Downloads from the program's window: where they land, under which name,
and the notification at the end."""

import os
import threading
from urllib.parse import quote

import pytest

from harness.bus import body_as_shown
from harness.pages import attachment, click_new_link
from harness.service import Page, Paused, simple_page
from harness.wait import wait_until

SAVED = "Saved to your Downloads folder."
NOT_FINISHED = "The download didn't finish."


@pytest.fixture
def session(shared_murvo, service):
    service.route("*", "/", simple_page("home"))
    shared_murvo.session.get("https://murvo.app/")
    return shared_murvo.session


def download(session, desktop, service, name, content):
    path = f"/files/{len(service.requests())}"
    service.route("murvo.app", path, attachment(name, content))
    click_new_link(session, f"https://murvo.app{path}")
    return desktop.notifications.wait_for(lambda e: e["call"] == "Notify", timeout=20,
                                          what=f"the end-of-download notification for {name}")


def files_in(folder):
    return sorted(p.name for p in folder.iterdir() if p.is_file())


def everything_in(folder):
    """Every file and folder under `folder`, hidden ones included, as paths
    relative to it."""
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


def utf8_attachment(name, content):
    """A download named by RFC 5987's filename*, which carries any UTF-8."""
    return Page(content, "application/octet-stream",
                headers={"Content-Disposition": f"attachment; filename*=UTF-8''{quote(name, safe='')}"})


def download_as(session, desktop, service, name, content):
    """Downloads `content` offered under `name` (any UTF-8) and returns the
    end-of-download notification."""
    path = f"/files/{len(service.requests())}"
    service.route("murvo.app", path, utf8_attachment(name, content))
    click_new_link(session, f"https://murvo.app{path}")
    return desktop.notifications.wait_for(lambda e: e["call"] == "Notify", timeout=20,
                                          what="the end-of-download notification")


def test_repeated_download_gets_numbered_names(session, desktop, service):
    for expected in ("report.pdf", "report (1).pdf", "report (2).pdf"):
        desktop.notifications.mark()
        entry = download(session, desktop, service, "report.pdf", expected.encode())
        assert (entry["summary"], body_as_shown(entry["body"])) == ("Murvo", SAVED)
        assert (desktop.downloads / expected).read_bytes() == expected.encode()
    # Nothing else is left behind: no temporary file, no private folder.
    assert everything_in(desktop.downloads) == ["report (1).pdf", "report (2).pdf", "report.pdf"]
    # The window stays on the page that offered the download.
    assert session.url() == "https://murvo.app/"


@pytest.mark.parametrize("taken, expected", [
    ("archive.tar.gz", "archive.tar (1).gz"),
    ("notes", "notes (1)"),
])
def test_name_taken_by_an_existing_file(session, desktop, service, taken, expected):
    (desktop.downloads / taken).write_bytes(b"already here")
    download(session, desktop, service, taken, b"new")
    assert (desktop.downloads / taken).read_bytes() == b"already here"
    assert (desktop.downloads / expected).read_bytes() == b"new"


def test_failed_download_is_announced(session, desktop):
    # The links page's failing download: headers and some data, then a reset.
    session.get("https://murvo.app/e2e/links")
    session.find("#failing-download").click()
    entry = desktop.notifications.wait_for(lambda e: e["call"] == "Notify", timeout=20)
    assert (entry["summary"], body_as_shown(entry["body"])) == ("Murvo", NOT_FINISHED)
    # The part that did arrive is gone, and so is whatever held it.
    assert everything_in(desktop.downloads) == []


def name_limit(folder):
    return os.pathconf(folder, "PC_NAME_MAX")


def test_a_name_of_the_longest_length_the_folder_holds_is_kept(session, desktop, service):
    # WebKit's own temporary name, the destination with ".wkdownload" after
    # it, would not fit beside it.
    limit = name_limit(desktop.downloads)
    name = "\u00e9" * 50 + "n" * (limit - 100 - len(".bin")) + ".bin"
    assert len(name.encode()) == limit
    entry = download_as(session, desktop, service, name, b"longest")
    assert body_as_shown(entry["body"]) == SAVED
    assert everything_in(desktop.downloads) == [name]
    assert (desktop.downloads / name).read_bytes() == b"longest"


@pytest.mark.parametrize("stem_char", ["n", "\u00e9", "\u2603"], ids=["ascii", "two-byte", "three-byte"])
def test_a_name_too_long_for_the_folder_is_shortened_keeping_its_extension(session, desktop, service, stem_char):
    limit = name_limit(desktop.downloads)
    name = stem_char * 300 + ".pdf"
    width = len(stem_char.encode())
    # The stem loses whole characters, as few as it must.
    expected = stem_char * ((limit - len(".pdf")) // width) + ".pdf"
    entry = download_as(session, desktop, service, name, b"first")
    assert body_as_shown(entry["body"]) == SAVED
    assert everything_in(desktop.downloads) == [expected]
    # A second copy is numbered within the limit too.
    desktop.notifications.mark()
    numbered = stem_char * ((limit - len(" (1).pdf")) // width) + " (1).pdf"
    download_as(session, desktop, service, name, b"second")
    assert everything_in(desktop.downloads) == sorted([expected, numbered])
    assert (desktop.downloads / numbered).read_bytes() == b"second"


def test_a_users_file_named_like_a_temporary_file_is_left_alone(session, desktop, service):
    mine = desktop.downloads / "report.pdf.wkdownload"
    mine.write_bytes(b"the user's own file")
    before = os.stat(mine)
    entry = download(session, desktop, service, "report.pdf", b"downloaded")
    assert body_as_shown(entry["body"]) == SAVED
    assert (desktop.downloads / "report.pdf").read_bytes() == b"downloaded"
    assert mine.read_bytes() == b"the user's own file"
    assert os.stat(mine).st_ino == before.st_ino
    assert everything_in(desktop.downloads) == ["report.pdf", "report.pdf.wkdownload"]


def test_a_name_taken_while_the_download_runs_is_not_overwritten(session, desktop, service):
    # The name is chosen when the download starts; a file that takes it
    # before the download completes keeps it, and the download gets the
    # next free name.
    resume = threading.Event()
    # The first part is more than WebKit reads to sniff the type, so that the
    # download starts before the pause.
    first, rest = b"1" * 4096, b"2" * 4096
    service.route("murvo.app", "/files/held", Paused(
        first, rest, resume, headers={"Content-Disposition": 'attachment; filename="report.pdf"'}))
    click_new_link(session, "https://murvo.app/files/held")
    try:
        # The download is under way once something of it is in the folder.
        wait_until(lambda: everything_in(desktop.downloads), 20, what="the download to start")
        (desktop.downloads / "report.pdf").write_bytes(b"arrived meanwhile")
    finally:
        resume.set()
    entry = desktop.notifications.wait_for(lambda e: e["call"] == "Notify", timeout=20)
    assert body_as_shown(entry["body"]) == SAVED
    assert (desktop.downloads / "report.pdf").read_bytes() == b"arrived meanwhile"
    assert (desktop.downloads / "report (1).pdf").read_bytes() == first + rest
    assert everything_in(desktop.downloads) == ["report (1).pdf", "report.pdf"]


def test_without_user_dirs_downloads_go_to_home_downloads(make_desktop, service, murvo_binary, launch):
    bare = make_desktop(downloads_folder=False)
    assert not bare.downloads.exists()
    program = launch(bare, [murvo_binary], webdriver=True)
    program.session.wait_for_url("https://murvo.app/", timeout=30)
    service.route("murvo.app", "/files/a.txt", attachment("a.txt", b"hello"))
    click_new_link(program.session, "https://murvo.app/files/a.txt")
    entry = bare.notifications.wait_for(lambda e: e["call"] == "Notify", timeout=20)
    assert body_as_shown(entry["body"]) == SAVED
    assert wait_until(lambda: (bare.home / "Downloads" / "a.txt").exists(), 5)
    assert (bare.home / "Downloads" / "a.txt").read_bytes() == b"hello"
