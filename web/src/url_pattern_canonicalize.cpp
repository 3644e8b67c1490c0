// The component canonicalisers of the URL Pattern Standard: each piece of
// fixed text in a pattern, and each member of a dictionary that is matched,
// is put in the form the URL parser would give it, so that a pattern and a
// parsed URL compare byte for byte. Where the standard runs the URL parser
// with a state override, which the URL API does not offer, the same result is
// reached through the public API or by the few lines of percent-encoding that
// the override amounts to.

#include "url_pattern_internal.h"

namespace murvo::web::url_pattern_internal {

namespace {

using url_internal::append_percent_encoded_byte;
using url_internal::in_set;
using url_internal::percent_encoded;

bool is_tab_or_newline(char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::string without_tab_or_newline(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    for (const char c : input) {
        if (!is_tab_or_newline(c)) {
            out += c;
        }
    }
    return out;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
std::optional<std::string> canonicalize_protocol(std::string_view value, Error& error)
{
    if (value.empty()) {
        return std::string();
    }
    // The standard parses a whole dummy URL here rather than using the scheme
    // state override, whose restrictions only suit the protocol setter.
    std::string input(value);
    input += "://dummy.invalid/";
    const std::optional<Url> url = Url::parse(input);
    if (!url) {
        error = make_error("invalid protocol " + quoted(value));
        return std::nullopt;
    }
    return std::string(url->scheme());
}

// Setting a username or password on a URL is a plain percent-encoding with
// the userinfo set; the URL parser is not involved.
// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
std::optional<std::string> canonicalize_userinfo(std::string_view value, Error& /*error*/)
{
    return percent_encoded(value, url_internal::USERINFO_SET);
}

// The host state of the URL parser with the hostname state override, on a
// dummy https URL: the host ends at "/", "?", "#" or "\" (whatever follows is
// ignored), a ":" outside brackets fails, and the host itself goes through the
// host parser of a special URL. The host parser is reached through a whole
// "https://host/" parse, which is equivalent once the characters that would
// mean something else in an authority ("@" and ":") have been dealt with.
// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
std::optional<std::string> canonicalize_hostname(std::string_view value, Error& error)
{
    if (value.empty()) {
        return std::string();
    }
    const std::string input = without_tab_or_newline(value);
    std::string buffer;
    bool inside_brackets = false;
    for (const char c : input) {
        if (c == '/' || c == '?' || c == '#' || c == '\\') {
            break;
        }
        if (c == ':' && !inside_brackets) {
            error = make_error("invalid hostname " + quoted(value) + ": a port does not belong in the hostname");
            return std::nullopt;
        }
        if (c == '[') {
            inside_brackets = true;
        } else if (c == ']') {
            inside_brackets = false;
        }
        buffer += c;
    }
    // A special URL's host may not be empty, and "@" is a forbidden host
    // code point that a whole-URL parse would take for the end of credentials.
    if (buffer.empty() || buffer.find('@') != std::string::npos) {
        error = make_error("invalid hostname " + quoted(value));
        return std::nullopt;
    }
    const std::optional<Url> url = Url::parse("https://" + buffer + "/");
    if (!url) {
        error = make_error("invalid hostname " + quoted(value));
        return std::nullopt;
    }
    return url->hostname();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value, Error& error)
{
    std::string result;
    result.reserve(value.size());
    for (const char c : value) {
        if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
            error = make_error("invalid IPv6 hostname " + quoted(value));
            return std::nullopt;
        }
        result += ascii_lower(c);
    }
    return result;
}

// The port state with a state override: leading digits make the port (the
// rest is ignored), no digit at all fails, and the scheme's default port
// reads as no port. Without a protocol no port is a default port, so the
// pattern "443*" keeps its "443".
// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
std::optional<std::string> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol, Error& error)
{
    if (value.empty()) {
        return std::string();
    }
    const std::string input = without_tab_or_newline(value);
    std::size_t digits = 0;
    while (digits < input.size() && is_ascii_digit(input[digits])) {
        ++digits;
    }
    if (digits == 0) {
        error = make_error("invalid port " + quoted(value));
        return std::nullopt;
    }
    std::uint32_t port = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        port = port * 10 + static_cast<std::uint32_t>(input[i] - '0');
        if (port > 65535) {
            error = make_error("invalid port " + quoted(value) + ": out of range");
            return std::nullopt;
        }
    }
    const std::optional<std::uint16_t> default_port = protocol ? Url::default_port(*protocol) : std::nullopt;
    if (default_port && *default_port == port) {
        return std::string();
    }
    return std::to_string(port);
}

std::optional<std::string> canonicalize_port_alone(std::string_view value, Error& error)
{
    return canonicalize_port(value, std::nullopt, error);
}

// The path start state override on a dummy https URL with an empty path. The
// override differs from a whole parse in two ways, both undone here before
// parsing "https://dummy.invalid" + value: "?" and "#" do not end the path but
// are percent-encoded, and trailing spaces and controls are not stripped but
// percent-encoded. Tabs and newlines vanish either way.
// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
std::optional<std::string> canonicalize_pathname(std::string_view value, Error& error)
{
    if (value.empty()) {
        return std::string();
    }
    const bool leading_slash = value.front() == '/';
    std::string modified = leading_slash ? "" : "/-";
    modified.append(value);
    std::string input = "https://dummy.invalid";
    for (const char ch : modified) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_tab_or_newline(ch)) {
            continue;
        }
        if (c <= 0x20 || ch == '?' || ch == '#') {
            append_percent_encoded_byte(input, ch);
        } else {
            input += ch;
        }
    }
    const std::optional<Url> url = Url::parse(input);
    if (!url) {
        error = make_error("invalid pathname " + quoted(value));
        return std::nullopt;
    }
    std::string result = url->pathname();
    if (!leading_slash) {
        result.erase(0, std::min<std::size_t>(2, result.size()));
    }
    return result;
}

// The opaque path state with a state override: code points are encoded with
// the C0 control set, a space stays a space unless "?" or "#" follows it, and
// "?" or "#" ends the path (what follows would be query or fragment, which
// the caller does not read).
// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
std::optional<std::string> canonicalize_opaque_pathname(std::string_view value, Error& /*error*/)
{
    const std::string input = without_tab_or_newline(value);
    std::string result;
    result.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char ch = input[i];
        if (ch == '?' || ch == '#') {
            break;
        }
        if (ch == ' ') {
            const bool before_query_or_fragment = i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#');
            result += before_query_or_fragment ? "%20" : " ";
            continue;
        }
        if (in_set(ch, url_internal::C0_CONTROL_SET)) {
            append_percent_encoded_byte(result, ch);
        } else {
            result += ch;
        }
    }
    return result;
}

// The query state override of a special URL: "#" is part of the query here
// and gets encoded with the rest of the special-query set.
// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
std::optional<std::string> canonicalize_search(std::string_view value, Error& /*error*/)
{
    return percent_encoded(without_tab_or_newline(value), url_internal::SPECIAL_QUERY_SET);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
std::optional<std::string> canonicalize_hash(std::string_view value, Error& /*error*/)
{
    return percent_encoded(without_tab_or_newline(value), url_internal::FRAGMENT_SET);
}

} // namespace murvo::web::url_pattern_internal
