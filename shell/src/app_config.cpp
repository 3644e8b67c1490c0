/*
 * Turns constants and page data fixed at build time into a package description, which fails if the
 * version does not parse, and a table with a single asset.
 */
#include "app_config.h"

#include <murvo/web/ascii.h>

#include <cstddef>
#include <cstdint>

namespace murvo::embedded {
// Written by the build (murvo_embed) from src/index.html.
extern const std::uint8_t start_page_data[];
extern const std::size_t start_page_stored_size;
extern const std::size_t start_page_size;
} // namespace murvo::embedded

namespace murvo {

runtime::Result<PackageInfo> package_info()
{
    auto version = runtime::SemVer::parse(VERSION_TEXT);
    if (!version)
        return runtime::Error { "invalid version text \"" + std::string(VERSION_TEXT) + "\"" };
    std::string package_name = web::ascii_lowercase(PRODUCT_NAME);
    return PackageInfo {
        .name = std::string(PRODUCT_NAME),
        .version = std::move(*version),
        .authors = std::string(package::AUTHORS),
        .description = std::string(package::DESCRIPTION),
        .package_name = std::move(package_name),
    };
}

const runtime::AssetTable& packaged_assets()
{
    // Both objects are static, so the returned reference stays valid after the call. They are
    // built once, on the first call, the array before the table made from it.
    static const runtime::PackagedAsset assets[] = {
        { "/index.html", { embedded::start_page_data, embedded::start_page_stored_size }, embedded::start_page_size },
    };
    static const runtime::AssetTable table(assets);
    return table;
}

} // namespace murvo
