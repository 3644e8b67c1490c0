// The program's script-bridge grants, compiled in from the capability files
// in shell/capabilities.
#pragma once

#include <murvo/runtime/grants.h>
#include <murvo/web/url.h>

#include <string_view>
#include <vector>

namespace murvo {

// The origins of the packaged content on this platform: the packaged-content
// scheme and host on Linux, the shell content host over http and https on
// Windows.
[[nodiscard]] std::vector<runtime::LocalOrigin> packaged_content_origins();

// Built, with every URL pattern compiled, on first use; read-only afterwards.
[[nodiscard]] const runtime::GrantTable& grant_table();

// Whether a page at `page_url` in the window labelled `window_label` may
// run `command` through the script bridge.
[[nodiscard]] bool is_allowed(std::string_view command, std::string_view window_label, const web::Url& page_url);

} // namespace murvo
