// The application's fixed description: its identity, its package
// information and its packaged content. Everything here is compiled in;
// nothing is read from disk at run time.
#pragma once

#include <murvo/package_info.h>
#include <murvo/runtime/assets.h>
#include <murvo/runtime/result.h>
#include <murvo/runtime/semver.h>

#include <array>
#include <string>
#include <string_view>

namespace murvo {

// The identity comes from the build (cmake/MurvoPackage.cmake), which also
// writes the desktop entry and the package from it.
inline constexpr std::string_view PRODUCT_NAME = package::PRODUCT_NAME;
inline constexpr std::string_view VERSION_TEXT = package::VERSION_TEXT;
// Names the per-user folders, the single-instance objects and the desktop
// entry ("<identifier>.desktop").
inline constexpr std::string_view APP_IDENTIFIER = package::IDENTIFIER;
// The packaged content's folder, relative to the folder of the configuration.
inline constexpr std::string_view FRONTEND_DIR = "../src";
// The script bridge's names: the page global that notification_bridge.js
// calls, and the messages between the web process and the program.
inline constexpr std::string_view BRIDGE_PAGE_GLOBAL = "__murvoBridge";
inline constexpr std::string_view BRIDGE_CALL_MESSAGE = "murvo.invoke";
inline constexpr std::string_view BRIDGE_REPLY_MESSAGE = "murvo.reply";
inline constexpr std::string_view BRIDGE_ACTIVATION_MESSAGE = "murvo.activation";
inline constexpr std::array<std::string_view, 5> PACKAGING_ICONS = {
    "icons/32x32.png",
    "icons/128x128.png",
    "icons/128x128@2x.png",
    "icons/icon.icns",
    "icons/icon.ico",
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

} // namespace murvo
