// The application's fixed description: its identity, its package
// information and its packaged content. Everything here is compiled in;
// nothing is read from disk at run time.
#pragma once

#include <murvo/runtime/assets.h>
#include <murvo/runtime/result.h>
#include <murvo/runtime/semver.h>

#include <array>
#include <string>
#include <string_view>

namespace murvo {

inline constexpr std::string_view PRODUCT_NAME = "Murvo";
inline constexpr std::string_view VERSION_TEXT = "1.0.4";
// Names the per-user folders and the single-instance objects.
inline constexpr std::string_view APP_IDENTIFIER = "orvi.murvo.desktop";
// The packaged content's folder, relative to the folder of the configuration.
inline constexpr std::string_view FRONTEND_DIR = "../src";
inline constexpr std::array<std::string_view, 5> PACKAGING_ICONS = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

struct PackageInfo {
    std::string name;
    runtime::SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The package information, with the version parsed from VERSION_TEXT. An
// unparsable version is a build mistake and fails startup.
[[nodiscard]] runtime::Result<PackageInfo> package_info();

// The start page under "/index.html", and nothing else.
[[nodiscard]] const runtime::AssetTable& packaged_assets();

}  // namespace murvo
