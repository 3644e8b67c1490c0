// Where the window's documents may come from, and what becomes of a page's
// request for a new window.
//
// The engine raises NavigationStarting for the top-level document's
// navigation and again for each server redirect it follows, before the
// request of that hop is sent, so every hop is judged before anything of it
// reaches the network: the secure upgrade first (a plaintext address of the
// service loads its https address instead), then the navigation hook, which
// hands what it refuses to the desktop. A refused hop cancels the whole
// navigation and the window stays on the document it shows.

#include "webview2_binding.h"

namespace murvo::runtime::win32 {

namespace {

bool is_web_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https";
}

std::optional<web::Url> uri_of(ICoreWebView2NavigationStartingEventArgs* args)
{
    LPWSTR raw = nullptr;
    return SUCCEEDED(args->get_Uri(&raw)) ? take_engine_url(raw) : std::nullopt;
}

} // namespace

HRESULT Webview2Content::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args)
{
    BOOL redirected = FALSE;
    args->get_IsRedirected(&redirected);
    auto url = uri_of(args);
    if (!url) {
        args->put_Cancel(TRUE);
        trace("webview navigation refused (not a URL)");
        return S_OK;
    }
    const WebviewHooks& hooks = m_window.hooks();
    const std::string hop = redirected ? "redirect " : "";
    if (is_web_scheme(url->scheme()) && hooks.secure_upgrade) {
        if (auto upgraded = hooks.secure_upgrade(*url)) {
            args->put_Cancel(TRUE);
            trace("webview navigation " + hop + "upgraded " + std::string(url->href()) + " -> " + *upgraded);
            m_webview->Navigate(wide(*upgraded).c_str());
            return S_OK;
        }
    }
    if (hooks.navigation && !hooks.navigation(*url)) {
        args->put_Cancel(TRUE);
        trace("webview navigation " + hop + "refused " + std::string(url->href()));
        return S_OK;
    }
    trace("webview navigation " + hop + "allowed " + std::string(url->href()));
    return S_OK;
}

// Sub-frames load what their page puts in them from the web; every other
// scheme is asked in every frame, as nothing but the small allowed set may
// load anywhere in the window.
HRESULT Webview2Content::on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args)
{
    auto url = uri_of(args);
    if (!url) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    if (is_web_scheme(url->scheme()))
        return S_OK;
    const WebviewHooks& hooks = m_window.hooks();
    if (hooks.navigation && !hooks.navigation(*url)) {
        args->put_Cancel(TRUE);
        trace("webview frame navigation refused " + std::string(url->href()));
    }
    return S_OK;
}

// The window never opens a second one: every request is handled here. Only
// a request of the user's own gesture reaches the hook, and the engine
// spends a gesture on the first window.open() it allows, so a page cannot
// hand the desktop a burst of addresses from one click.
HRESULT Webview2Content::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args)
{
    args->put_Handled(TRUE);
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    LPWSTR raw = nullptr;
    std::string text = SUCCEEDED(args->get_Uri(&raw)) ? take_engine_string(raw) : "";
    // window.open() without an address asks for about:blank, which the hook
    // drops.
    auto url = web::Url::parse(text.empty() ? "about:blank" : text);
    if (!user || !url) {
        trace("webview new window dropped " + text);
        return S_OK;
    }
    trace("webview new window " + std::string(url->href()));
    if (m_window.hooks().new_window)
        (void)m_window.hooks().new_window(*url);
    return S_OK;
}

} // namespace murvo::runtime::win32
