#include "navigation.h"

#include "shell_url.h"

#include <murvo/build_settings.h>
#include <murvo/web/ascii.h>

#include <algorithm>

namespace murvo {

namespace {

constexpr std::string_view STORAGE_PATH_PREFIX = "/storage/";

// Files under the storage path are downloads and shared files that belong in
// the browser, whichever allowed host serves them. The test is on the
// normalised path and is case-sensitive: "/Storage/x" is another path.
NavigationVerdict storage_path_verdict(const web::Url& url)
{
    return url.pathname().starts_with(STORAGE_PATH_PREFIX) ? NavigationVerdict::Deny : NavigationVerdict::Allow;
}

NavigationVerdict web_verdict(const web::Url& url, std::string_view shell_host)
{
    const std::string host = web::ascii_lowercase(url.hostname());
    if (host == settings::SHELL_CONTENT_HOST)
        return NavigationVerdict::Allow;
    // The port plays no part: local development servers run on any port.
    if (host == "localhost" || host == "127.0.0.1")
        return NavigationVerdict::Allow;
    if (is_in_service_domain(host))
        return storage_path_verdict(url);
    if (!shell_host.empty() && host == shell_host)
        return NavigationVerdict::Allow;
    if (host.ends_with(settings::STORAGE_HOST_SUFFIX))
        return storage_path_verdict(url);
    // Plain suffix tests, as configured: a suffix without a leading dot also
    // takes a longer label that ends in the same letters.
    const auto& office = settings::OFFICE_VIEWER_HOST_SUFFIXES;
    if (std::any_of(office.begin(), office.end(), [&](std::string_view suffix) { return host.ends_with(suffix); }))
        return NavigationVerdict::Allow;
    return NavigationVerdict::Deny;
}

} // namespace

NavigationVerdict navigation_verdict(const web::Url& url, std::string_view shell_host)
{
    const std::string_view scheme = url.scheme();
    // "ipc" and "asset" are the window shell's bridge and file-asset schemes;
    // the packaged-content scheme serves the start page.
    if (scheme == "about" || scheme == "blob" || scheme == "data" || scheme == "ipc" || scheme == "asset"
        || scheme == settings::PACKAGED_CONTENT_SCHEME)
        return NavigationVerdict::Allow;
    if (scheme == "http" || scheme == "https")
        return web_verdict(url, shell_host);
    return NavigationVerdict::Deny;
}

bool allow_navigation(const web::Url& url, runtime::Opener& opener)
{
    const std::string host = shell_host(shell_url_override());
    if (navigation_verdict(url, host) == NavigationVerdict::Allow)
        return true;
    open_externally(url, opener);
    return false;
}

// A window without an address bar must never show the service over
// plaintext: whoever sits on the network could answer in its place, and the
// user could not tell.
std::optional<std::string> https_upgrade(const web::Url& url, std::string_view shell_host)
{
    if (url.scheme() != "http")
        return std::nullopt;
    const std::string host = web::ascii_lowercase(url.hostname());
    if (!is_in_service_domain(host) && (shell_host.empty() || host != shell_host))
        return std::nullopt;
    std::string secure = "https://";
    std::string_view href = url.href();
    // Everything after "http://" stays as it is, the default port aside:
    // the parser has dropped ":80", and an explicit other port is kept.
    secure += href.substr(std::string_view("http://").size());
    return secure;
}

std::optional<std::string> upgrade_navigation(const web::Url& url)
{
    return https_upgrade(url, shell_host(shell_url_override()));
}

runtime::NewWindowAnswer handle_new_window(const web::Url& url, runtime::Opener& opener)
{
    // Even the service's own pages go to the browser: a second window would
    // escape the navigation policy and the grants, which know only "main".
    open_externally(url, opener);
    return runtime::NewWindowAnswer::Deny;
}

void open_externally(const web::Url& url, runtime::Opener& opener)
{
    const std::string_view scheme = url.scheme();
    if (scheme != "mailto" && scheme != "tel" && scheme != "http" && scheme != "https")
        return;
    // No handler for the scheme, or one that fails to start: the navigation
    // stays cancelled either way, and there is nobody to tell.
    (void)opener.open_url(url.href());
}

} // namespace murvo
