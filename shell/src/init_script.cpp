#include "init_script.h"

#include <murvo/web/json.h>

#include <cstddef>
#include <cstdint>

namespace murvo::embedded {
// Written by the build (murvo_embed) from shell/src/notification_bridge.js;
// the array ends with an extra zero that is not part of the script.
extern const std::uint8_t notification_bridge_script_data[];
extern const std::size_t notification_bridge_script_size;
} // namespace murvo::embedded

namespace murvo {

std::string_view notification_bridge_script()
{
    return { reinterpret_cast<const char*>(embedded::notification_bridge_script_data),
        embedded::notification_bridge_script_size };
}

std::string build_init_script(std::string_view shell_url, std::string_view shell_host)
{
    const std::string_view bridge = notification_bridge_script();
    std::string script;
    script.reserve(64 + shell_url.size() + shell_host.size() + bridge.size());
    script += "window.__MURVO_SHELL_URL=";
    script += web::json_string_literal(shell_url);
    script += ";window.__MURVO_SHELL_HOST=";
    script += web::json_string_literal(shell_host);
    script += ";\n";
    script += bridge;
    return script;
}

} // namespace murvo
