// URL patterns as the URL Pattern Standard defines them: the constructor
// string parser, the pattern-string parser with its canonicalising encoders,
// and matching of URLs against the eight compiled components.
// https://urlpattern.spec.whatwg.org/
//
// Supported: fixed text, "*" full wildcards, ":name" segment wildcards,
// "{...}" groups, the modifiers "?", "*" and "+", escapes, constructor strings
// with or without a base URL, URLPatternInit dictionaries, and exec with the
// standard's group values. Not supported: regular-expression groups "(...)"
// other than the two that the standard itself writes for "*" and ":name"
// ("(.*)" and the segment-wildcard class), and the ignoreCase option. Those
// are refused at compile time with an error rather than matched wrongly.
//
// Matching runs on the compiled part list, never through a regular-expression
// library: a backtracking matcher that remembers the (instruction, position)
// pairs it has already tried, so its cost is bounded by the program length
// times the input length whatever the pattern. A component that is a plain
// "*", a fixed text or empty is matched without running the program at all.
#pragma once

#include <murvo/web/result.h>
#include <murvo/web/url.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::web {

// The eight components in the standard's order; the values index arrays.
enum class UrlPatternComponent : std::uint8_t {
    Protocol,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
};
inline constexpr std::size_t URL_PATTERN_COMPONENT_COUNT = 8;

// "protocol", "username", ... as the standard's dictionary members are named.
[[nodiscard]] std::string_view url_pattern_component_name(UrlPatternComponent component);

// The standard's URLPatternInit dictionary: a member that is not present is
// std::nullopt, which is not the same as a present empty string.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;
};

// One group of a component match. A group of an optional part that did not
// take part in the match has no value (the standard's undefined).
struct UrlPatternGroup {
    std::string name;
    std::optional<std::string> value;
};

struct UrlPatternComponentResult {
    std::string input;
    std::vector<UrlPatternGroup> groups;
};

// What a "*" in the hostname pattern stands for. The standard's wildcard is
// any text, which lets "https://*.host" match the degenerate ".host" that
// the URL parser accepts; a caller that uses patterns as access rules may
// ask for whole labels instead.
enum class UrlPatternHostnameWildcard : std::uint8_t {
    AnyText,
    // One or more whole, non-empty labels: "https://*.host" matches
    // "a.host" and "a.b.host" but neither "host" nor ".host".
    WholeLabels,
};

struct UrlPatternResult {
    std::array<UrlPatternComponentResult, URL_PATTERN_COMPONENT_COUNT> components;

    [[nodiscard]] const UrlPatternComponentResult& operator[](UrlPatternComponent component) const
    {
        return components[static_cast<std::size_t>(component)];
    }
};

class UrlPattern {
public:
    // The URLPattern constructor given a constructor string and an optional
    // base URL. A string without a protocol needs a base URL.
    [[nodiscard]] static Result<UrlPattern> compile(
        std::string_view constructor_string, std::optional<std::string_view> base_url = std::nullopt);
    // The URLPattern constructor given a URLPatternInit dictionary.
    [[nodiscard]] static Result<UrlPattern> compile(const UrlPatternInit& init);

    // The constructor in its two stages, for a caller that adjusts the
    // dictionary in between. process() is the constructor's dictionary
    // processing of the constructor string: every member present ("*" for
    // one the string leaves out) and a special scheme's default port
    // dropped. compile_processed() compiles such a dictionary as it stands,
    // without processing it again; a member that is missing fails.
    // compile(s, base) is compile_processed(process(s, base)).
    [[nodiscard]] static Result<UrlPatternInit> process(
        std::string_view constructor_string, std::optional<std::string_view> base_url = std::nullopt);
    [[nodiscard]] static Result<UrlPattern> compile_processed(const UrlPatternInit& processed,
        UrlPatternHostnameWildcard hostname_wildcard = UrlPatternHostnameWildcard::AnyText);

    // The component's pattern string, normalised as the standard's getters
    // return it (for example "/foo/*" for "/foo/(.*)").
    [[nodiscard]] std::string_view pattern(UrlPatternComponent component) const;

    // Matches a parsed URL. Components that are a plain "*" are not even read
    // from the URL, and beyond what the URL's accessors return for the other
    // components the matcher allocates nothing unless a component needs the
    // general matcher on an input of more than a few hundred characters. A
    // compiled pattern is immutable, so it may be shared between threads.
    [[nodiscard]] bool test(const Url& url) const;
    // Parses `input` (against `base_url` when given) first; an input or base
    // that does not parse matches nothing.
    [[nodiscard]] bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    // Matches a URLPatternInit input, canonicalised as the standard's "url"
    // processing does; an input that fails to canonicalise matches nothing.
    [[nodiscard]] bool test(const UrlPatternInit& input) const;

    [[nodiscard]] std::optional<UrlPatternResult> exec(const Url& url) const;
    [[nodiscard]] std::optional<UrlPatternResult> exec(
        std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    [[nodiscard]] std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

private:
    UrlPattern() = default;
    friend class UrlPatternBuilder;

    // The compiled components (url_pattern_internal.h). Immutable once
    // built, so copies of a pattern share them.
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
};

} // namespace murvo::web
