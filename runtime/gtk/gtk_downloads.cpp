// Downloads started by the application's webviews.

#include "gtk_backend.h"

namespace murvo::runtime::gtk {

namespace {

struct DownloadState {
    WebviewHooks* hooks;
    bool failed = false;
};

// Where the webview itself would put the file: its own default folder and
// the name it derived for the download. The hook normally replaces it.
std::filesystem::path proposed_destination(const char* suggested_name)
{
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path base = folder && g_path_is_absolute(folder) ? folder : g_get_home_dir();
    return base / (suggested_name ? suggested_name : "");
}

}  // namespace

void GtkApp::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self)
{
    auto* app = static_cast<GtkApp*>(self);
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWebviewWindow* owner = nullptr;
    for (auto& window : app->m_windows) {
        if (window->webview() == view)
            owner = window.get();
    }
    if (!owner) {
        // Not from one of our windows: nothing decides where it would go.
        webkit_download_cancel(download);
        return;
    }
    auto* state = new DownloadState{&owner->hooks()};
    g_object_set_data_full(G_OBJECT(download), "murvo-download", state,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });

    g_signal_connect(download, "decide-destination",
                     G_CALLBACK((+[](WebKitDownload* d, const char* suggested, gpointer data) -> gboolean {
                         auto* s = static_cast<DownloadState*>(data);
                         const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(d));
                         DownloadRequest request{uri ? uri : "", proposed_destination(suggested)};
                         if (s->hooks->download_requested)
                             s->hooks->download_requested(request);
                         GMallocPtr<char> file_uri(g_filename_to_uri(request.destination.c_str(), nullptr, nullptr));
                         if (!file_uri) {
                             webkit_download_cancel(d);
                             return TRUE;
                         }
                         webkit_download_set_destination(d, file_uri.get());
                         return TRUE;
                     })),
                     state);
    g_signal_connect(download, "failed", G_CALLBACK((+[](WebKitDownload*, GError*, gpointer data) {
                         static_cast<DownloadState*>(data)->failed = true;
                     })),
                     state);
    g_signal_connect(download, "finished", G_CALLBACK((+[](WebKitDownload* d, gpointer data) {
                         auto* s = static_cast<DownloadState*>(data);
                         const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(d));
                         DownloadOutcome outcome{uri ? uri : "", std::nullopt, !s->failed};
                         if (const char* destination = webkit_download_get_destination(d)) {
                             GMallocPtr<char> path(g_filename_from_uri(destination, nullptr, nullptr));
                             if (path)
                                 outcome.path = std::filesystem::path(path.get());
                         }
                         if (s->hooks->download_finished)
                             s->hooks->download_finished(outcome);
                     })),
                     state);
}

}  // namespace murvo::runtime::gtk
