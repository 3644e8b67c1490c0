// Semantic versions (semver.org 2.0.0), for the package information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvo::runtime {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release; // without the "-"; empty when there is none
    std::string build; // without the "+"; empty when there is none

    // Three dot-separated numbers without leading zeros, optionally followed
    // by "-" and dot-separated pre-release identifiers (numeric ones without
    // leading zeros) and by "+" and dot-separated build identifiers.
    [[nodiscard]] static std::optional<SemVer> parse(std::string_view text);

    // The version as parse() reads it: "1.0.4", "2.1.0-rc.1+build.5".
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const SemVer&, const SemVer&) = default;
};

} // namespace murvo::runtime
