// The start page as the window's way back: a main-frame load that fails, or
// that ends on no document, never leaves the engine's bare error page or a
// blank window behind. The start page waits for the service, tells the user
// it is offline, retries with its back-off and on the "online" event, and
// opens the service again once it answers.

#include "gtk_backend.h"

#include <string>

namespace murvo::runtime::gtk {

namespace {

// The failures that show nothing of their own: a load that another load
// replaced or that was stopped, a response that became a download, and one
// that a plug-in took. The previous document stays, as it should.
bool is_silent_failure(const GError* error)
{
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        || g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

// The engine loads any "about:" address as an empty document; only
// about:blank is one on purpose (pages and the window itself use it).
bool is_empty_stand_in(const web::Url& url)
{
    return url.scheme() == "about" && url.pathname() != "blank";
}

} // namespace

bool GtkWebviewWindow::is_first_document(std::string_view uri) const
{
    const AppConfig& config = m_app.config();
    auto url = web::Url::parse(uri);
    return url && url->scheme() == config.packaged_content_scheme && url->hostname() == config.packaged_content_host
        && url->pathname() == "/" + m_description.first_document;
}

gboolean GtkWebviewWindow::on_load_failed(
    WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    const std::string_view failed = uri ? uri : "";
    // A refused load that fails on its own before the stop lands (a refused
    // connection) must not leave the webview's error page behind either.
    if (!window->m_blocked_uri.empty() && window->m_blocked_uri == failed)
        return TRUE;
    if (is_silent_failure(error))
        return FALSE;
    window->m_load_failed = true;
    // The start page failing in turn has no better page to go to.
    if (window->is_first_document(failed))
        return FALSE;
    window->fall_back_to_start_page();
    return TRUE;
}

void GtkWebviewWindow::check_committed_document(const char* uri)
{
    auto url = web::Url::parse(uri ? uri : "");
    if (url && is_empty_stand_in(*url))
        fall_back_to_start_page();
}

void GtkWebviewWindow::note_finished_load()
{
    // The service (or another web page the window allows) is up again: the
    // next failure starts the back-off afresh.
    if (!m_load_failed && shows_web_document()) {
        const char* uri = webkit_web_view_get_uri(m_webview);
        auto url = web::Url::parse(uri ? uri : "");
        if (url && (url->scheme() == "http" || url->scheme() == "https"))
            m_fallbacks = 0;
    }
}

// The first return goes to the start page as it starts (it probes the
// service and opens it when it answers). Each further one before a web
// document loads again starts with the offline panel at the next step of
// its back-off: a service that answers the probe but fails its page, or a
// rehearsal server (which is opened without a probe) that is down, is
// tried again ever more slowly instead of in a tight loop.
void GtkWebviewWindow::fall_back_to_start_page()
{
    m_main_load = {};
    m_blocked_uri.clear();
    const unsigned step = m_fallbacks++;
    load_first_document(step == 0 ? std::string() : "?retry=" + std::to_string(step));
}

} // namespace murvo::runtime::gtk
