/*
 * Parses a semantic version strictly and writes it back as text. Parsing cuts from the right,
 * first the build part and then the pre-release, until only the three numbers remain, and any
 * fault gives no value. As leading zeros in numbers are refused, a parsed version prints exactly
 * as it was read.
 */
#include <murvo/runtime/semver.h>

#include <charconv>

namespace murvo::runtime {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric component: digits only, no leading zero unless it is "0", and no
// overflow.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    // from_chars stops at the first character that is not a digit without reporting an error, so
    // for "1x" only the comparison of end rejects it.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The kinds differ only in leading zeros: "01" is refused in a pre-release but accepted in a
// build, and "0a" passes in both.
enum class IdentifierKind { PreRelease, Build };

bool valid_identifiers(std::string_view text, IdentifierKind kind)
{
    if (text.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part
            = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches a leading, trailing or doubled dot, as in "a..b".
        if (part.empty())
            return false;
        bool numeric = true;
        for (char c : part) {
            if (!is_identifier_char(c))
                return false;
            numeric = numeric && is_digit(c);
        }
        if (kind == IdentifierKind::PreRelease && numeric && part.size() > 1 && part[0] == '0')
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

} // namespace

std::optional<SemVer> SemVer::parse(std::string_view text)
{
    SemVer version;
    // The build part has to go first because it may contain "-": "1.0.0+a-b" has no pre-release. A
    // second "+" stays in the build part and fails its check.
    std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(version.build, IdentifierKind::Build))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, IdentifierKind::PreRelease))
            return std::nullopt;
        text = text.substr(0, dash);
    }
    std::size_t first = text.find('.');
    // Without the test, first + 1 would wrap round to 0 when there is no dot.
    std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    auto major = parse_number(text.substr(0, first));
    auto minor = parse_number(text.substr(first + 1, second - first - 1));
    auto patch = parse_number(text.substr(second + 1));
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string SemVer::to_string() const
{
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty())
        text += "-" + pre_release;
    if (!build.empty())
        text += "+" + build;
    return text;
}

} // namespace murvo::runtime
