// Downloads of the window's pages. The download hook chooses where the file
// goes; the engine's own download UI stays hidden. Pointed straight at that
// path, the engine would write its partial file beside it under a name of
// its own, which could be a file of the user's; so it writes into a private
// folder, made exclusively in the destination's folder, and the complete
// file is moved to its name without replacing anything. The private folder
// sits beside the destination so that the move is a rename on one volume:
// it costs nothing however large the file, and it cannot fail half way.

#include "webview2_binding.h"

#include <murvo/runtime/download_placement.h>

#include <random>

namespace murvo::runtime::win32 {

namespace fs = std::filesystem;

struct Webview2Download {
    std::weak_ptr<void> alive;
    const WebviewHooks* hooks = nullptr;
    std::string url;
    fs::path proposed;
    fs::path destination;
    fs::path private_folder;
    fs::path private_file;
    Com<ICoreWebView2DownloadOperation> operation;
    EventRegistrationToken token {};
    bool finished = false;

    ~Webview2Download() { remove_private_folder(); }
    void remove_private_folder()
    {
        if (private_folder.empty())
            return;
        std::error_code ignored;
        fs::remove_all(private_folder, ignored);
        private_folder.clear();
    }
};

namespace {

// A folder of ours in `parent`: made only where no name exists yet.
std::optional<fs::path> make_private_folder(const fs::path& parent, const std::wstring& prefix)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        wchar_t suffix[16];
        swprintf(suffix, 16, L"%08x", static_cast<unsigned>(random()));
        fs::path folder = parent / (prefix + suffix);
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::nullopt;
    }
    return std::nullopt;
}

void finish(std::shared_ptr<Webview2Download> state, bool completed)
{
    if (state->finished)
        return;
    state->finished = true;
    DownloadOutcome outcome { state->url, std::nullopt, false };
    const bool window_alive = !state->alive.expired();
    if (completed && window_alive) {
        outcome.path = place_complete_download(state->private_file, state->destination,
            DownloadRequest { state->url, state->proposed }, state->hooks->download_requested);
        outcome.success = outcome.path.has_value();
    }
    // Whatever is left in it (the file that could not be placed, the
    // engine's partial file after a failure) goes with it.
    state->remove_private_folder();
    trace("webview download " + state->url + (outcome.success ? " -> " + narrow(outcome.path->native()) : " failed"));
    if (window_alive && state->hooks->download_finished)
        state->hooks->download_finished(outcome);
    // The operation holds the handler, which holds this state: letting go
    // of the operation ends the cycle, and the engine frees both.
    state->operation.reset();
}

} // namespace

void Webview2Content::fail_downloads_under_way()
{
    // Taken out first: a hook may end the window, and this list with it.
    for (const auto& held : std::exchange(m_downloads, {})) {
        // Not cancelled through the engine: its process is gone. Should the
        // engine still report the download, its handler finds it ended.
        if (auto state = held.lock())
            finish(std::move(state), false);
    }
}

HRESULT Webview2Content::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args)
{
    // The engine's own download bar and its downloads page are not shown.
    args->put_Handled(TRUE);
    auto state = std::make_shared<Webview2Download>();
    state->alive = m_alive;
    state->hooks = &m_window.hooks();
    if (FAILED(args->get_DownloadOperation(state->operation.put())) || !state->operation) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    LPWSTR raw = nullptr;
    if (SUCCEEDED(state->operation->get_Uri(&raw)))
        state->url = take_engine_string(raw);
    raw = nullptr;
    if (SUCCEEDED(args->get_ResultFilePath(&raw)) && raw != nullptr) {
        state->proposed = fs::path(raw);
        CoTaskMemFree(raw);
    }
    DownloadRequest request { state->url, state->proposed };
    if (state->hooks->download_requested)
        state->hooks->download_requested(request);
    state->destination = request.destination;

    const std::wstring prefix = L"." + wide(m_window.app().config().identifier) + L".download-";
    auto folder = state->destination.has_parent_path() ? make_private_folder(state->destination.parent_path(), prefix)
                                                       : std::nullopt;
    if (!folder) {
        // Nowhere to write it: the download ends as one that did not finish.
        args->put_Cancel(TRUE);
        trace("webview download " + state->url + " failed (no folder)");
        if (state->hooks->download_finished)
            state->hooks->download_finished(DownloadOutcome { state->url, std::nullopt, false });
        return S_OK;
    }
    state->private_folder = *folder;
    // The final name's extension stays, so that the engine's checks of the
    // file see what kind of file it is.
    state->private_file = *folder / (L"download" + state->destination.extension().native());
    args->put_ResultFilePath(state->private_file.c_str());

    auto handler = make_handler<ICoreWebView2StateChangedEventHandler>(IID_ICoreWebView2StateChangedEventHandler,
        [state](ICoreWebView2DownloadOperation* operation, IUnknown*) -> HRESULT {
            COREWEBVIEW2_DOWNLOAD_STATE now {};
            if (FAILED(operation->get_State(&now)))
                return S_OK;
            if (now == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED)
                finish(state, true);
            else if (now == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED)
                finish(state, false);
            return S_OK;
        });
    if (FAILED(state->operation->add_StateChanged(handler.get(), &state->token))) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    std::erase_if(m_downloads, [](const auto& held) {
        const auto other = held.lock();
        return !other || other->finished;
    });
    m_downloads.push_back(state);
    trace("webview download " + state->url + " started");
    return S_OK;
}

} // namespace murvo::runtime::win32
