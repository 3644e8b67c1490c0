// The initialization script of the main window: the two page globals that
// tell every top-level document where the shell points, followed by the
// notification bridge.
#pragma once

#include <string>
#include <string_view>

namespace murvo {

// The notification bridge page script, exactly as the build embedded it.
[[nodiscard]] std::string_view notification_bridge_script();

// "window.__MURVO_SHELL_URL=<url>;window.__MURVO_SHELL_HOST=<host>;\n"
// with both values as JSON string literals, then the bridge script verbatim.
// The values are escaped, so whatever text reaches them stays a string in
// the page and can never become script.
[[nodiscard]] std::string build_init_script(std::string_view shell_url, std::string_view shell_host);

} // namespace murvo
