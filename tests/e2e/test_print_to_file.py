"""Print to File saves into the user's documents folder, wherever the
program was started from."""

import pytest

from harness.service import simple_page
from harness.wait import wait_until

DESKTOP_OPTIONS = {"window_manager": True}


@pytest.mark.parametrize("documents_in_user_dirs", [False, True], ids=["conventional-folder", "user-dirs"])
def test_print_to_file_saves_into_the_documents_folder(desktop, service, murvo_binary, launch, tmp_path,
                                                       documents_in_user_dirs):
    service.route("murvo.app", "/", simple_page("to paper", "<p>to paper</p>"))
    if documents_in_user_dirs:
        documents = desktop.home / "Papers"
        with open(desktop.config_home / "user-dirs.dirs", "a") as dirs:
            dirs.write('XDG_DOCUMENTS_DIR="$HOME/Papers"\n')
    else:
        # No documents folder among the user's folders (the desktop's
        # user-dirs.dirs names only Downloads), but the usual one exists.
        documents = desktop.home / "Documents"
    documents.mkdir()
    started_in = tmp_path / "started-here"
    started_in.mkdir()
    program = launch(desktop, [murvo_binary], cwd=started_in)
    window = program.main_window()
    service.wait_for_request(lambda r: r.host == "murvo.app" and r.path == "/", timeout=30,
                             what="the service's page")
    desktop.activate(window)
    desktop.run(["xdotool", "key", "--clearmodifiers", "ctrl+p"], check=True)
    dialog = wait_until(lambda: [w for w in desktop.x_windows(pid=program.pid) if w != window], 20,
                        what="the print dialog")[0]
    desktop.activate(dialog)
    # The dialog's only printer here is the file printer: Down chooses it,
    # and Return prints once the dialog has the printer's options (until
    # then it takes no Return, so Return is pressed while the dialog stays).
    desktop.run(["xdotool", "key", "Down"], check=True)
    saved = documents / "output.pdf"

    def printed():
        if dialog in desktop.x_windows(pid=program.pid):
            desktop.run(["xdotool", "key", "Return"], check=True)
        return saved.exists() and saved.read_bytes().startswith(b"%PDF")

    wait_until(printed, 20, what="the printed file")
    assert list(started_in.iterdir()) == []
