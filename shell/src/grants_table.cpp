#include "grants_table.h"

#include <murvo/build_settings.h>

#include <cassert>
#include <span>
#include <string>

namespace murvo::generated {
// Written by murvo_generate_grants from the capability files.
std::span<const runtime::GrantCommandData> grant_commands();
} // namespace murvo::generated

namespace murvo {

std::vector<runtime::LocalOrigin> packaged_content_origins()
{
#ifdef _WIN32
    const std::string host(settings::SHELL_CONTENT_HOST);
    return { { "http", host }, { "https", host } };
#else
    return { { std::string(settings::PACKAGED_CONTENT_SCHEME), std::string(settings::PACKAGED_CONTENT_HOST) } };
#endif
}

namespace {

runtime::GrantTable build_grant_table()
{
    auto table = runtime::GrantTable::build(generated::grant_commands(), packaged_content_origins());
    // The generator compiled every pattern with the same compiler, so this
    // cannot fail unless the build is broken. Should it ever, the bridge
    // refuses every call rather than guess at what was meant.
    assert(table.has_value());
    if (!table) {
        auto empty = runtime::GrantTable::build({}, {});
        return std::move(empty).value();
    }
    return std::move(table).value();
}

} // namespace

const runtime::GrantTable& grant_table()
{
    static const runtime::GrantTable table = build_grant_table();
    return table;
}

bool is_allowed(std::string_view command, std::string_view window_label, const web::Url& page_url)
{
    return grant_table().is_allowed(command, window_label, page_url);
}

} // namespace murvo
