// Pieces of the URL parser shared by its source files and by the URL-pattern
// canonicalisers: byte classes, the percent-encode sets and the one
// percent-encoder, the URL parser's UTF-8 repair, the host parser and IDNA.
#pragma once

#include <murvo/web/ascii.h>
#include <murvo/web/url.h>
#include <murvo/web/utf8.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace murvo::web::url_internal {

// Every percent-encode set of the URL Standard is one bit, so that a single
// table lookup answers "does this byte need encoding in set S". Each set
// contains every byte of a multi-byte UTF-8 sequence (they all include the
// code points above U+007E), which is what lets the parser encode valid
// UTF-8 byte by byte instead of code point by code point.
enum EncodeSet : std::uint8_t {
    // https://url.spec.whatwg.org/#c0-control-percent-encode-set
    C0_CONTROL_SET = 1U << 0U,
    // https://url.spec.whatwg.org/#fragment-percent-encode-set
    FRAGMENT_SET = 1U << 1U,
    // https://url.spec.whatwg.org/#query-percent-encode-set
    QUERY_SET = 1U << 2U,
    // https://url.spec.whatwg.org/#special-query-percent-encode-set
    SPECIAL_QUERY_SET = 1U << 3U,
    // https://url.spec.whatwg.org/#path-percent-encode-set
    PATH_SET = 1U << 4U,
    // https://url.spec.whatwg.org/#userinfo-percent-encode-set
    USERINFO_SET = 1U << 5U,
    // https://url.spec.whatwg.org/#component-percent-encode-set
    COMPONENT_SET = 1U << 6U,
};

constexpr std::array<std::uint8_t, 256> make_encode_table()
{
    std::array<std::uint8_t, 256> table {};
    for (unsigned c = 0; c < 256; ++c) {
        const bool c0 = c < 0x20 || c > 0x7E;
        const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        const bool special_query = query || c == '\'';
        const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        const bool userinfo
            = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
        const bool component = userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
        std::uint8_t bits = 0;
        bits |= c0 ? C0_CONTROL_SET : 0;
        bits |= fragment ? FRAGMENT_SET : 0;
        bits |= query ? QUERY_SET : 0;
        bits |= special_query ? SPECIAL_QUERY_SET : 0;
        bits |= path ? PATH_SET : 0;
        bits |= userinfo ? USERINFO_SET : 0;
        bits |= component ? COMPONENT_SET : 0;
        table[c] = bits;
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> ENCODE_TABLE = make_encode_table();

[[nodiscard]] constexpr bool in_set(char c, EncodeSet set)
{
    return (ENCODE_TABLE[static_cast<unsigned char>(c)] & set) != 0;
}

inline constexpr char UPPER_HEX[] = "0123456789ABCDEF";

inline void append_percent_encoded_byte(std::string& out, char c)
{
    const auto byte = static_cast<unsigned char>(c);
    const char encoded[3] = { '%', UPPER_HEX[byte >> 4U], UPPER_HEX[byte & 0xFU] };
    out.append(encoded, 3);
}

// Appends `input` with every byte in `set` percent-encoded. Runs of bytes
// that need no encoding are appended whole.
// https://url.spec.whatwg.org/#string-utf-8-percent-encode
inline void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set)
{
    const char* p = input.data();
    const char* const end = p + input.size();
    while (p != end) {
        const char* run = p;
        while (p != end && !in_set(*p, set))
            ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        append_percent_encoded_byte(out, *p);
        ++p;
    }
}

[[nodiscard]] inline std::string percent_encoded(std::string_view input, EncodeSet set)
{
    std::string out;
    out.reserve(input.size());
    append_percent_encoded(out, input, set);
    return out;
}

[[nodiscard]] constexpr bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

[[nodiscard]] constexpr bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

[[nodiscard]] constexpr bool is_ascii_hex_digit(char c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

[[nodiscard]] constexpr unsigned hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

using web::ascii_lower;

// U+0000, tab, LF, CR, space, "#", "/", ":", "<", ">", "?", "@", "[", "\",
// "]", "^" and "|".
// https://url.spec.whatwg.org/#forbidden-host-code-point
[[nodiscard]] constexpr bool is_forbidden_host_code_point(char c)
{
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// The forbidden host code points plus the C0 controls, "%" and U+007F.
// https://url.spec.whatwg.org/#forbidden-domain-code-point
[[nodiscard]] constexpr bool is_forbidden_domain_code_point(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '%' || is_forbidden_host_code_point(c);
}

[[nodiscard]] bool is_ascii(std::string_view input);

// Appends `input` to `out` with every ill-formed UTF-8 sequence replaced by
// U+FFFD, one replacement per maximal subpart, as the Encoding Standard's
// UTF-8 decoder does. Tab, LF and CR are dropped on the way when
// `drop_tab_newline` is set; they are ASCII and so can only end an ill-formed
// sequence, never hide inside one, which is why the two can share one pass.
void append_repaired_utf8(std::string& out, std::string_view input, bool drop_tab_newline);

// The host parser: appends the serialised host to `out` and reports its
// kind, or returns false on failure (leaving `out` in an unspecified state).
// `input` is valid UTF-8 and not empty unless `is_opaque` is set.
// https://url.spec.whatwg.org/#concept-host-parser
[[nodiscard]] bool parse_host(std::string_view input, bool is_opaque, std::string& out, Url::HostKind& kind);

// The domain parser with beStrict false on a valid UTF-8 domain (already
// percent-decoded): appends the ASCII result to `out` or returns false.
// https://url.spec.whatwg.org/#concept-domain-to-ascii
[[nodiscard]] bool append_domain_to_ascii(std::string_view domain, std::string& out);

} // namespace murvo::web::url_internal
