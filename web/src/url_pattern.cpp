// URL patterns: the URLPattern constructor (from a constructor string or a
// URLPatternInit dictionary) and matching of dictionaries. The stages it
// builds on each have a file of their own; url_pattern_internal.h lists them.

#include <murvo/web/url_pattern.h>

#include "url_pattern_internal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvo::web {

using namespace url_pattern_internal;

namespace {

// Everything that enters through the API is made valid UTF-8 first, the way
// a USVString conversion replaces what cannot be decoded with U+FFFD (and
// the way the URL parser repairs its input, so that a pattern and a URL
// written with the same bytes agree); every later step may then step by code
// points and percent-encode byte by byte.
std::string to_scalar_values(std::string_view input)
{
    return replace_ill_formed_utf8(input);
}

// An absent member stays absent instead of becoming an empty string: process_init decides from
// has_value() what to inherit from the base URL, so the two must not be confused.
std::optional<std::string> optional_to_scalar_values(const std::optional<std::string>& input)
{
    if (!input) {
        return std::nullopt;
    }
    return to_scalar_values(std::string_view(*input));
}

// The initialisers are positional and all of one type, so the compiler would not notice two of
// them swapped; their order has to follow the declaration order of UrlPatternInit.
UrlPatternInit to_scalar_values(const UrlPatternInit& init)
{
    return UrlPatternInit {
        optional_to_scalar_values(init.protocol),
        optional_to_scalar_values(init.username),
        optional_to_scalar_values(init.password),
        optional_to_scalar_values(init.hostname),
        optional_to_scalar_values(init.port),
        optional_to_scalar_values(init.pathname),
        optional_to_scalar_values(init.search),
        optional_to_scalar_values(init.hash),
        optional_to_scalar_values(init.base_url),
    };
}

// ---------------------------------------------------------------------------
// URLPatternInit processing

enum class ProcessType : std::uint8_t { Pattern, Url };

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, ProcessType type)
{
    // Text taken from a parsed base URL is literal. In a pattern it has to be escaped, or a "+" or
    // "*" in the base path would be read as pattern syntax; for matching it is used as it is.
    return type == ProcessType::Pattern ? escape_pattern_string(input) : std::string(input);
}

// For patterns a leading slash may also be escaped or open a group, so "\/a" and "{/a}?" count as
// absolute. With ProcessType::Url those same strings are relative, as is the empty string for both
// types.
bool is_absolute_pathname(std::string_view input, ProcessType type)
{
    if (input.empty()) {
        return false;
    }
    if (input[0] == '/') {
        return true;
    }
    if (type == ProcessType::Url || input.size() < 2) {
        return false;
    }
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

std::string without_prefix(std::string text, char prefix)
{
    if (!text.empty() && text.front() == prefix) {
        text.erase(0, 1);
    }
    return text;
}

// The standard's "process a URLPatternInit". For the "url" type every member
// of the result starts as the empty string; for "pattern" they start absent.
// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
std::optional<UrlPatternInit> process_init(const UrlPatternInit& init, ProcessType type, Error& error)
{
    UrlPatternInit result;
    if (type == ProcessType::Url) {
        // The final nullopt is base_url, which the result never carries: whatever the base
        // contributes is merged into the other eight members below.
        result = UrlPatternInit { "", "", "", "", "", "", "", "", std::nullopt };
    }
    std::optional<Url> base_url;
    if (init.base_url) {
        base_url = Url::parse(*init.base_url);
        if (!base_url) {
            error = make_error("invalid base URL " + quoted(*init.base_url));
            return std::nullopt;
        }
        const bool has_protocol = init.protocol.has_value();
        const bool has_hostname = init.hostname.has_value();
        const bool has_port = init.port.has_value();
        const bool has_pathname = init.pathname.has_value();
        if (!has_protocol) {
            result.protocol = process_base_url_string(base_url->scheme(), type);
        }
        // Credentials are inherited for matching only. A pattern leaves them absent, so
        // UrlPatternBuilder::process later turns them into "*" and a base URL's user name never
        // narrows what the pattern matches.
        if (type != ProcessType::Pattern && !has_protocol && !has_hostname && !has_port && !init.username) {
            result.username = process_base_url_string(base_url->username(), type);
        }
        if (type != ProcessType::Pattern && !has_protocol && !has_hostname && !has_port && !init.username
            && !init.password) {
            result.password = process_base_url_string(base_url->password(), type);
        }
        if (!has_protocol && !has_hostname) {
            result.hostname = process_base_url_string(base_url->hostname(), type);
        }
        if (!has_protocol && !has_hostname && !has_port) {
            // Copied without escaping, since a URL's port is either empty or made of digits.
            result.port = base_url->port();
        }
        if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
            result.pathname = process_base_url_string(base_url->pathname(), type);
        }
        if (!has_protocol && !has_hostname && !has_port && !has_pathname && !init.search) {
            result.search = process_base_url_string(without_prefix(base_url->search(), '?'), type);
        }
        if (!has_protocol && !has_hostname && !has_port && !has_pathname && !init.search && !init.hash) {
            result.hash = process_base_url_string(without_prefix(base_url->hash(), '#'), type);
        }
    }
    // From here the members given explicitly overwrite the defaults and inherited values. Only
    // matching input is canonicalised now; pattern members keep their raw text, because encoding
    // would damage the syntax, and compile() hands the canonicalisers to compile_component
    // instead.
    const bool canonicalize = type == ProcessType::Url;
    if (init.protocol) {
        std::string stripped = *init.protocol;
        // One trailing colon is optional, so "https:" and "https" name the same protocol.
        if (!stripped.empty() && stripped.back() == ':') {
            stripped.pop_back();
        }
        if (canonicalize) {
            std::optional<std::string> value = canonicalize_protocol(stripped, error);
            if (!value) {
                return std::nullopt;
            }
            stripped = std::move(*value);
        }
        // The protocol has to be settled before the port and the pathname, which both read
        // result.protocol below, whether it was given, inherited or left empty.
        result.protocol = std::move(stripped);
    }
    // Percent-encoding cannot fail, so username and password have no error path. Encoding byte by
    // byte relies on the callers having repaired the UTF-8 first; "a@b" becomes "a%40b".
    if (init.username) {
        result.username
            = canonicalize ? url_internal::percent_encoded(*init.username, url_internal::USERINFO_SET) : *init.username;
    }
    if (init.password) {
        result.password
            = canonicalize ? url_internal::percent_encoded(*init.password, url_internal::USERINFO_SET) : *init.password;
    }
    if (init.hostname) {
        if (canonicalize) {
            result.hostname = canonicalize_hostname(*init.hostname, error);
            if (!result.hostname) {
                return std::nullopt;
            }
        } else {
            result.hostname = *init.hostname;
        }
    }
    if (init.port) {
        if (canonicalize) {
            // A view into result.protocol, which must therefore stay unmodified until
            // canonicalize_port returns.
            std::optional<std::string_view> protocol;
            if (result.protocol) {
                protocol = *result.protocol;
            }
            result.port = canonicalize_port(*init.port, protocol, error);
            if (!result.port) {
                return std::nullopt;
            }
        } else {
            result.port = *init.port;
        }
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative pathname is resolved against the directory of the base path: base "/a/b" with
        // "c" finds the last slash at index 2 and gives "/a/" + "c" = "/a/c". An opaque path has
        // no directories, so nothing is prepended there. For a pattern the base part is escaped
        // before joining, so it stays literal in front of the caller's syntax.
        if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            const std::string base_path = process_base_url_string(base_url->pathname(), type);
            const std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) {
                pathname = base_path.substr(0, slash + 1) + pathname;
            }
        }
        if (canonicalize) {
            // An unknown (empty) protocol is treated like a special scheme, so a dictionary
            // holding nothing but a pathname gets the ordinary path rules, not the opaque ones.
            const std::string protocol = result.protocol.value_or("");
            std::optional<std::string> value = protocol.empty() || is_special_scheme(protocol)
                ? canonicalize_pathname(pathname, error)
                : canonicalize_opaque_pathname(pathname, error);
            if (!value) {
                return std::nullopt;
            }
            pathname = std::move(*value);
        }
        result.pathname = std::move(pathname);
    }
    if (init.search) {
        std::string stripped = without_prefix(*init.search, '?');
        // The special-query set is used whatever the protocol is, so an apostrophe becomes "%27"
        // even under a non-special scheme.
        result.search = canonicalize
            ? url_internal::percent_encoded(without_tab_or_newline(stripped), url_internal::SPECIAL_QUERY_SET)
            : std::move(stripped);
    }
    if (init.hash) {
        std::string stripped = without_prefix(*init.hash, '#');
        // "#" is not in the fragment set, so one inside the hash survives: "#a#b" is stored as
        // "a#b".
        result.hash = canonicalize
            ? url_internal::percent_encoded(without_tab_or_newline(stripped), url_internal::FRAGMENT_SET)
            : std::move(stripped);
    }
    return result;
}

// Chooses the hostname encoder in compile(). Besides "[::1]" it accepts a bracket that is escaped
// or opens a group, as in "\[" and "{[". Input shorter than two bytes is never taken for IPv6.
bool is_ipv6_hostname_pattern(std::string_view input)
{
    if (input.size() < 2) {
        return false;
    }
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// Position i must be the component whose UrlPatternComponent value is i, because callers use the
// same index for names, compiled components and match values. The pointers refer into `init`, so
// it has to outlive the array and stay where it is.
std::array<std::optional<std::string>*, URL_PATTERN_COMPONENT_COUNT> members(UrlPatternInit& init)
{
    return { &init.protocol, &init.username, &init.password, &init.hostname, &init.port, &init.pathname, &init.search,
        &init.hash };
}

} // namespace

// The URLPattern constructor after its input has become a dictionary.
// https://urlpattern.spec.whatwg.org/#url-pattern-create
class UrlPatternBuilder {
public:
    // The dictionary processing: every member present and a special
    // scheme's default port dropped.
    static Result<UrlPatternInit> process(const UrlPatternInit& init)
    {
        // Expects members that are already valid UTF-8; both callers repair them first.
        Error error;
        std::optional<UrlPatternInit> processed = process_init(init, ProcessType::Pattern, error);
        if (!processed) {
            return error;
        }
        // After this loop all eight members hold a value, which is what lets the code below and
        // compile() dereference them unchecked. An empty string is a given value and is not
        // replaced: it matches empty text, not anything.
        for (std::optional<std::string>* member : members(*processed)) {
            if (!*member) {
                *member = "*";
            }
        }
        // A parsed URL has an empty port when it uses its scheme's default, so "https" with "443"
        // must become "https" with "" to match it. The comparison is on pattern text: a protocol
        // such as "http{s}?" is not a scheme name and keeps its port.
        if (is_special_scheme(*processed->protocol)) {
            const std::optional<std::uint16_t> default_port = Url::default_port(*processed->protocol);
            if (default_port && *processed->port == std::to_string(*default_port)) {
                processed->port = std::string();
            }
        }
        return std::move(*processed);
    }

    static Result<UrlPatternInit> process_string(
        std::string_view constructor_string, std::optional<std::string_view> base_url)
    {
        const std::string input = to_scalar_values(constructor_string);
        Error error;
        std::optional<UrlPatternInit> init = parse_constructor_string(input, error);
        if (!init) {
            return error;
        }
        // Only constructor strings are held to this. In a dictionary without a protocol or base
        // URL, process() fills the protocol with "*".
        if (!base_url && !init->protocol) {
            return make_error("the pattern " + quoted(input) + " has no protocol and no base URL was given");
        }
        if (base_url) {
            init->base_url = to_scalar_values(*base_url);
        }
        return process(*init);
    }

    // Compiles each member of a processed dictionary into its component.
    static Result<UrlPattern> compile(const UrlPatternInit& processed, HostWildcard host_wildcard)
    {
        Error error;
        auto compiled_pattern = std::make_shared<UrlPattern::Compiled>();
        auto& components = compiled_pattern->components;
        // Regular expressions the matcher does not support are collected here while the remaining
        // components still compile. An outright error in a later component is therefore reported
        // ahead of an unsupported expression in an earlier one.
        std::array<std::optional<std::string>, URL_PATTERN_COMPONENT_COUNT> unsupported;
        const auto compile_into = [&](UrlPatternComponent which, std::string_view input, Encoder encoder,
                                      Options options, HostWildcard wildcard) {
            std::optional<CompiledComponent> compiled = compile_component(input, encoder, options, wildcard, error);
            if (!compiled) {
                return false;
            }
            const auto index = static_cast<std::size_t>(which);
            components[index] = std::move(compiled->component);
            unsupported[index] = std::move(compiled->unsupported_regexp);
            return true;
        };
        if (!compile_into(UrlPatternComponent::Protocol, *processed.protocol, canonicalize_protocol, DEFAULT_OPTIONS,
                HostWildcard::AnyText)) {
            return error;
        }
        const std::size_t protocol_index = static_cast<std::size_t>(UrlPatternComponent::Protocol);
        if (unsupported[protocol_index]) {
            // Without matching the protocol there is no telling which
            // pathname rules apply, so this cannot wait until the end.
            return unsupported_regexp_error("protocol", *unsupported[protocol_index]);
        }
        // Asks the compiled protocol, not its text, so "http{s}?" and "*" count as special because
        // they can match a special scheme. The answer selects both the encoder and the options for
        // the pathname.
        const bool special = protocol_component_matches_special_scheme(components[protocol_index]);
        // The && chain stops at the first component that fails, leaving its message in `error`.
        // The caller's wildcard choice reaches the hostname alone; the other components use
        // AnyText.
        const bool ok = compile_into(UrlPatternComponent::Username, *processed.username, canonicalize_userinfo,
                            DEFAULT_OPTIONS, HostWildcard::AnyText)
            && compile_into(UrlPatternComponent::Password, *processed.password, canonicalize_userinfo, DEFAULT_OPTIONS,
                HostWildcard::AnyText)
            && compile_into(UrlPatternComponent::Hostname, *processed.hostname,
                is_ipv6_hostname_pattern(*processed.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
                HOSTNAME_OPTIONS, host_wildcard)
            && compile_into(UrlPatternComponent::Port, *processed.port, canonicalize_port_alone, DEFAULT_OPTIONS,
                HostWildcard::AnyText)
            && compile_into(UrlPatternComponent::Pathname, *processed.pathname,
                special ? canonicalize_pathname : canonicalize_opaque_pathname,
                special ? PATHNAME_OPTIONS : DEFAULT_OPTIONS, HostWildcard::AnyText)
            && compile_into(UrlPatternComponent::Search, *processed.search, canonicalize_search, DEFAULT_OPTIONS,
                HostWildcard::AnyText)
            && compile_into(
                UrlPatternComponent::Hash, *processed.hash, canonicalize_hash, DEFAULT_OPTIONS, HostWildcard::AnyText);
        if (!ok) {
            return error;
        }
        for (std::size_t i = 0; i < URL_PATTERN_COMPONENT_COUNT; ++i) {
            if (unsupported[i]) {
                return unsupported_regexp_error(
                    url_pattern_component_name(static_cast<UrlPatternComponent>(i)), *unsupported[i]);
            }
        }
        // The pattern receives its compiled state only after everything has succeeded, so a partly
        // compiled one is never returned.
        UrlPattern pattern;
        pattern.m_compiled = std::move(compiled_pattern);
        return pattern;
    }
};

std::string_view url_pattern_component_name(UrlPatternComponent component)
{
    switch (component) {
    case UrlPatternComponent::Protocol:
        return "protocol";
    case UrlPatternComponent::Username:
        return "username";
    case UrlPatternComponent::Password:
        return "password";
    case UrlPatternComponent::Hostname:
        return "hostname";
    case UrlPatternComponent::Port:
        return "port";
    case UrlPatternComponent::Pathname:
        return "pathname";
    case UrlPatternComponent::Search:
        return "search";
    case UrlPatternComponent::Hash:
        return "hash";
    }
    // Reached only for a value outside the listed enumerators. With no default label, a compiler
    // can warn when a new enumerator lacks a case.
    return "";
}

Result<UrlPatternInit> UrlPattern::process(
    std::string_view constructor_string, std::optional<std::string_view> base_url)
{
    return UrlPatternBuilder::process_string(constructor_string, base_url);
}

Result<UrlPattern> UrlPattern::compile_processed(
    const UrlPatternInit& processed, UrlPatternHostnameWildcard hostname_wildcard)
{
    // The dictionary comes from the caller, so its text is repaired again. Nothing is inherited or
    // defaulted at this stage: a base URL is dropped, and an absent member is an error instead of
    // "*".
    UrlPatternInit members_only = to_scalar_values(processed);
    members_only.base_url.reset();
    const auto fields = members(members_only);
    for (std::size_t i = 0; i < URL_PATTERN_COMPONENT_COUNT; ++i) {
        // Guards the unchecked dereferences in UrlPatternBuilder::compile. An empty member passes,
        // since it is present.
        if (!*fields[i]) {
            return make_error("the dictionary has no "
                + std::string(url_pattern_component_name(static_cast<UrlPatternComponent>(i)))
                + " member: a processed dictionary has them all");
        }
    }
    return UrlPatternBuilder::compile(members_only, hostname_wildcard);
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string, std::optional<std::string_view> base_url)
{
    Result<UrlPatternInit> processed = UrlPatternBuilder::process_string(constructor_string, base_url);
    if (!processed) {
        return processed.error();
    }
    return UrlPatternBuilder::compile(*processed, HostWildcard::AnyText);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init)
{
    Result<UrlPatternInit> processed = UrlPatternBuilder::process(to_scalar_values(init));
    if (!processed) {
        return processed.error();
    }
    return UrlPatternBuilder::compile(*processed, HostWildcard::AnyText);
}

// Returns a view, not a copy, so callers should not keep it beyond the life of the pattern.
std::string_view UrlPattern::pattern(UrlPatternComponent component) const
{
    return m_compiled->components[static_cast<std::size_t>(component)].pattern;
}

// Does the full work of exec() and discards the captured result, so calling test() before exec()
// matches twice.
bool UrlPattern::test(const UrlPatternInit& input) const
{
    return exec(input).has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const
{
    // The message is discarded: input that cannot be canonicalised, or whose base URL does not
    // parse, counts as no match, not as an error.
    Error error;
    std::optional<UrlPatternInit> processed = process_init(to_scalar_values(input), ProcessType::Url, error);
    if (!processed) {
        return std::nullopt;
    }
    // Filled in component order to line up with m_compiled->components. A component the input
    // lacks is matched as empty text, so it satisfies "*" but not a pattern that requires some
    // characters.
    std::array<std::string, URL_PATTERN_COMPONENT_COUNT> values;
    const auto fields = members(*processed);
    for (std::size_t i = 0; i < URL_PATTERN_COMPONENT_COUNT; ++i) {
        values[i] = fields[i]->value_or("");
    }
    return exec_components(m_compiled->components, values);
}

} // namespace murvo::web
