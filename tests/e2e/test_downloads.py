"""Downloads from the program's window: where they land, under which name,
and the notification at the end."""

import pytest

from harness.bus import body_as_shown
from harness.pages import attachment, click_new_link
from harness.service import simple_page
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


def test_repeated_download_gets_numbered_names(session, desktop, service):
    for expected in ("report.pdf", "report (1).pdf", "report (2).pdf"):
        desktop.notifications.mark()
        entry = download(session, desktop, service, "report.pdf", expected.encode())
        assert (entry["summary"], body_as_shown(entry["body"])) == ("Murvo", SAVED)
        assert (desktop.downloads / expected).read_bytes() == expected.encode()
    assert files_in(desktop.downloads) == ["report (1).pdf", "report (2).pdf", "report.pdf"]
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
