// What the main webview may show. The service, the packaged start page, the
// rehearsal host and a few helper origins stay in the window; everything
// else is handed to the system's default handler, and no page ever gets a
// window of its own.
#pragma once

#include <murvo/runtime/services.h>
#include <murvo/runtime/webview.h>
#include <murvo/web/url.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvo {

enum class NavigationVerdict : std::uint8_t { Allow, Deny };

// The rules for a main-frame or sub-frame navigation, as a function of the
// URL and the current rehearsal host (empty for none). The host rules
// compare lower-case hosts as plain text, so a look-alike name that merely
// ends in the same letters as the service domain does not pass as it.
[[nodiscard]] NavigationVerdict navigation_verdict(const web::Url& url, std::string_view shell_host);

// The navigation hook: true lets the navigation proceed. The rehearsal host
// is read from the environment afresh on every call. A denied URL is passed
// to open_externally before the answer.
[[nodiscard]] bool allow_navigation(const web::Url& url, runtime::Opener& opener);

// The secure address for a plaintext navigation to the service or to the
// rehearsal host (given as in navigation_verdict): the same URL over https,
// keeping any explicit port other than 80. None for everything else; local
// hosts keep plain http, which development servers need.
[[nodiscard]] std::optional<std::string> https_upgrade(const web::Url& url, std::string_view shell_host);

// The upgrade hook: https_upgrade with the rehearsal host read afresh.
[[nodiscard]] std::optional<std::string> upgrade_navigation(const web::Url& url);

// The new-window hook: never opens a window; the URL goes to open_externally.
[[nodiscard]] runtime::NewWindowAnswer handle_new_window(const web::Url& url, runtime::Opener& opener);

// Hands a mailto, tel, http or https URL, in its full normalised text, to
// the system's default handler. Every other scheme is dropped, and a failure
// of the handler is dropped too.
void open_externally(const web::Url& url, runtime::Opener& opener);

} // namespace murvo
