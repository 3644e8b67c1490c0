// Downloads started by the application's webviews.
//
// WebKit writes a download to "<destination>.wkdownload" and renames it to
// the destination once it is complete. Pointed straight at the final path in
// the Downloads folder, that temporary name could be a file of the user's
// (which WebKit would take over) and is longer than the final name, so a
// name that the folder just holds would fail the download. So WebKit writes
// into a private folder of ours, made exclusively next to the destination,
// and the complete file is moved to its final name without replacing
// anything. The private folder sits in the destination's own folder rather
// than under the cache folder, so that the move is a rename on the same file
// system: it costs nothing however large the file, and it cannot fail half
// way for want of space.

#include "gtk_backend.h"

#include <murvo/runtime/download_placement.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace murvo::runtime::gtk {

namespace {

namespace fs = std::filesystem;

// The file's name inside the private folder: short, so that WebKit's
// temporary name beside it fits in any file system.
constexpr char private_file_name[] = "download";

struct DownloadState {
    DownloadState(GtkApp& app_, WebviewHooks& hooks_, std::string folder_prefix_)
        : app(&app_)
        , hooks(&hooks_)
        , folder_prefix(std::move(folder_prefix_))
    {
    }
    DownloadState(const DownloadState&) = delete;
    DownloadState& operator=(const DownloadState&) = delete;
    // A download dropped without finishing leaves nothing behind either.
    ~DownloadState() { remove_private_folder(); }

    void remove_private_folder()
    {
        if (private_folder.empty())
            return;
        std::error_code ignored;
        fs::remove_all(private_folder, ignored);
        private_folder.clear();
    }

    GtkApp* app;
    WebviewHooks* hooks;
    std::string folder_prefix; // the private folder's name before its random part
    fs::path proposed; // the webview's own proposal, for asking the hook again
    fs::path destination; // where the complete file goes
    fs::path private_folder; // ours; empty until made, and again once removed
    bool failed = false;
    bool ended = false; // the outcome has been told; later signals change nothing
};

// Where the webview itself would put the file: its own default folder and
// the name it derived for the download. The hook normally replaces it.
fs::path proposed_destination(const char* suggested_name)
{
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    fs::path base = folder && g_path_is_absolute(folder) ? folder : g_get_home_dir();
    return base / (suggested_name ? suggested_name : "");
}

std::string request_uri(WebKitDownload* download)
{
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    return uri ? uri : "";
}

// A folder that nobody else uses, in `parent`: mkdtemp makes it only where
// no name exists, with access for us alone.
std::optional<fs::path> make_private_folder(const fs::path& parent, const std::string& prefix)
{
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return fs::path(pattern);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data)
{
    auto* state = static_cast<DownloadState*>(data);
    DownloadRequest request { request_uri(download), proposed_destination(suggested) };
    state->proposed = request.destination;
    if (state->hooks->download_requested)
        state->hooks->download_requested(request);
    state->destination = request.destination;

    auto folder = make_private_folder(state->destination.parent_path(), state->folder_prefix);
    if (!folder) {
        // Nowhere to write it: the download ends as one that did not finish.
        webkit_download_cancel(download);
        return TRUE;
    }
    state->private_folder = std::move(*folder);
    const fs::path file = state->private_folder / private_file_name;
    GMallocPtr<char> file_uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    if (!file_uri) {
        state->remove_private_folder();
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_destination(download, file_uri.get());
    return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data)
{
    static_cast<DownloadState*>(data)->failed = true;
}

// Fires once for every download, after "failed" when it did not complete;
// never when WebKit's network process died under it, which the application
// then calls in its place.
void on_finished(WebKitDownload* download, gpointer data)
{
    auto* state = static_cast<DownloadState*>(data);
    if (state->ended)
        return;
    state->ended = true;
    const std::string uri = request_uri(download);
    DownloadOutcome outcome { uri, std::nullopt, false };
    if (!state->failed && !state->private_folder.empty()) {
        outcome.path = place_complete_download(state->private_folder / private_file_name, state->destination,
            DownloadRequest { uri, state->proposed }, state->hooks->download_requested);
        outcome.success = outcome.path.has_value();
    }
    // Whatever is left in it (the file that could not be placed, WebKit's
    // partial file after a failure) goes with it.
    state->remove_private_folder();
    // The hook may end the window, and this list is the application's.
    GtkApp* app = state->app;
    if (state->hooks->download_finished)
        state->hooks->download_finished(outcome);
    app->download_ended(download);
}

} // namespace

void GtkApp::download_under_way(WebKitDownload* download)
{
    m_downloads_under_way.push_back(GObjectPtr<WebKitDownload>::retain(download));
}

void GtkApp::download_ended(WebKitDownload* download)
{
    std::erase_if(m_downloads_under_way, [&](const auto& held) { return held.get() == download; });
}

void GtkApp::fail_downloads_under_way()
{
    // Taken out first: ending one changes the list.
    auto failing = std::exchange(m_downloads_under_way, {});
    for (const auto& download : failing) {
        auto* state = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download.get()), "murvo-download"));
        if (!state || state->ended)
            continue;
        // Not cancelled through WebKit: that would ask the dead process.
        // Should WebKit still report the download, its signals find it ended.
        state->failed = true;
        on_finished(download.get(), state);
    }
}

void GtkApp::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self)
{
    auto* app = static_cast<GtkApp*>(self);
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWebviewWindow* owner = nullptr;
    for (Window* window : app->windows()) {
        // Every window of the application is one of this backend's.
        auto* gtk_window = static_cast<GtkWebviewWindow*>(window);
        if (gtk_window->webview() == view)
            owner = gtk_window;
    }
    if (!owner) {
        // Not from one of our windows: nothing decides where it would go.
        webkit_download_cancel(download);
        return;
    }
    // A hidden folder named after the application, so that a user who sees
    // one while a download runs can tell whose it is.
    auto* state = new DownloadState(*app, owner->hooks(), "." + app->config().identifier + ".download-");
    g_object_set_data_full(
        G_OBJECT(download), "murvo-download", state, [](gpointer data) { delete static_cast<DownloadState*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
    app->download_under_way(download);
    app->watch_network_process();
}

} // namespace murvo::runtime::gtk
