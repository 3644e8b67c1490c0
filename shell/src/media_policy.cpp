#include "media_policy.h"

#include "grants_table.h"

namespace murvo {

namespace {

// One of the commands that only the service's grant holds among remote pages.
constexpr std::string_view SERVICE_COMMAND = "notification.notify";

} // namespace

bool may_request_media(std::string_view window_label, const web::Url& page_url)
{
    const runtime::GrantTable& grants = grant_table();
    if (grants.is_local_page(page_url))
        return false;
    return grants.is_allowed(SERVICE_COMMAND, window_label, page_url);
}

} // namespace murvo
