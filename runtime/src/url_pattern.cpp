// URL patterns: tokenizer, pattern-string parser, constructor string parser,
// component canonicalisers, compilation into a small matching program, and the
// matcher. The algorithms follow the URL Pattern Standard step by step; where
// the standard runs the URL parser with a state override, which the URL API
// does not offer, the same result is reached through the public API or by the
// few lines of percent-encoding that the override amounts to.

#include <murvo/runtime/url_pattern.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvo::runtime {

namespace {

using Component = UrlPattern::Component;
using Instruction = UrlPattern::Instruction;
using Op = UrlPattern::Instruction::Op;

// ---------------------------------------------------------------------------
// UTF-8

struct CodePoint {
    // A byte that cannot be decoded comes back as U+FFFD with length 1, while a real U+FFFD in the
    // input (EF BF BD) has length 3. to_scalar_values tells the two apart by exactly this pair, so
    // the length matters even where the value looks the same.
    char32_t value = 0;
    std::size_t length = 1;
};

// Decodes the code point at byte `i`. A byte that does not start a valid
// sequence reads as U+FFFD of length 1, so every loop makes progress.
CodePoint decode_utf8(std::string_view s, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        return { lead, 1 };
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs a sequence of this length. C0 80 decodes to 0 in two bytes,
    // which is below 0x80, so the check at the end rejects it as an overlong form.
    char32_t minimum = 0;
    // The mask strips the length bits and keeps the payload. For C3 A9 the lead gives 3, and the
    // loop below makes (3 << 6) | 0x29, which is 0xE9.
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        value = lead & 0x1FU;
        minimum = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        value = lead & 0x0FU;
        minimum = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        value = lead & 0x07U;
        minimum = 0x10000;
    } else {
        // A continuation byte (80 to BF) or a byte from F8 up cannot lead a sequence.
        return { 0xFFFD, 1 };
    }
    // Tested before the loop, because the loop reads s[i + k] without a check of its own. A
    // sequence cut off by the end of the text is replaced one byte at a time.
    if (i + length > s.size()) {
        return { 0xFFFD, 1 };
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(s[i + k]);
        // The length stays 1 and not k, so that the byte which broke the sequence is read again as
        // a lead of its own: C3 41 gives U+FFFD and then "A", and the "A" is not lost.
        if ((byte & 0xC0U) != 0x80U) {
            return { 0xFFFD, 1 };
        }
        value = (value << 6U) | (byte & 0x3FU);
    }
    // Rejects overlong forms, values past the end of Unicode and surrogate halves, none of which
    // is a scalar value.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return { 0xFFFD, 1 };
    }
    return { value, length };
}

// The branches choose the shortest form, the only one that decode_utf8 accepts back. U+20AC takes
// the third branch and gives E2 82 AC. The argument is not checked; the one caller passes U+FFFD,
// which becomes EF BF BD.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0U | (cp >> 6U));
        out += static_cast<char>(0x80U | (cp & 0x3FU));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0U | (cp >> 12U));
        out += static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (cp & 0x3FU));
    } else {
        out += static_cast<char>(0xF0U | (cp >> 18U));
        out += static_cast<char>(0x80U | ((cp >> 12U) & 0x3FU));
        out += static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (cp & 0x3FU));
    }
}

// Everything that enters through the API is made valid UTF-8 first, the way
// a USVString conversion replaces what cannot be decoded with U+FFFD; every
// later step may then step by code points and percent-encode byte by byte.
std::string to_scalar_values(std::string_view input)
{
    std::string out;
    // Only a starting size: each undecodable byte grows from one byte to three, and the string
    // then grows by itself.
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) {
        const CodePoint cp = decode_utf8(input, i);
        if (cp.value == 0xFFFD && cp.length == 1) {
            append_utf8(out, 0xFFFD);
        } else {
            // A valid sequence, a genuine U+FFFD included, is copied byte for byte.
            out.append(input.substr(i, cp.length));
        }
        i += cp.length;
    }
    return out;
}

// An absent member stays absent and does not become an empty string. process_init and the pattern
// builder treat the two differently: an absent component of a pattern ends up as "*", an empty one
// matches only empty text.
std::optional<std::string> optional_to_scalar_values(const std::optional<std::string>& input)
{
    if (!input) {
        return std::nullopt;
    }
    return to_scalar_values(std::string_view(*input));
}

UrlPatternInit to_scalar_values(const UrlPatternInit& init)
{
    // The braces are filled by position, so the order here has to follow the declaration order of
    // UrlPatternInit. The members are alike in type, and two that were swapped would still
    // compile.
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

// The length of the code point that starts at `pos` of valid UTF-8.
std::size_t code_point_length(std::string_view s, std::size_t pos)
{
    // Reads only the lead byte and trusts the rest, which is what makes it cheaper than
    // decode_utf8 in the matcher's inner loop. It therefore needs text that is already valid
    // UTF-8.
    const auto lead = static_cast<unsigned char>(s[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps a step inside the string, so that the matcher's position cannot pass the end of the
    // input.
    return std::min(length, s.size() - pos);
}

// Also used to tell automatic group names ("0", "1") from names written in the pattern, which
// cannot begin with a digit.
bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_ascii_hex_digit(char c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Meant for error messages only: quotes inside the text are not escaped.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    out.append(text);
    out += '"';
    return out;
}

Error make_error(std::string message)
{
    return Error { std::move(message) };
}

// ---------------------------------------------------------------------------
// Percent-encoding and the component canonicalisers

enum class EncodeSet : std::uint8_t { C0Control, Fragment, SpecialQuery, Userinfo };

// Works on single bytes. Every byte above 0x7E is in every set, so a multi-byte character is
// encoded one byte at a time: U+00E9 becomes "%C3%A9". "%" is in none of the sets, so text that is
// already percent-encoded passes through unchanged.
bool in_encode_set(unsigned char c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7E) {
        return true;
    }
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    // "#" is missing on purpose from this list's point of view: inside a fragment a further "#"
    // ends nothing and stays as it is.
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    // Here "#" is included, since left bare it would end the query and start the fragment.
    case EncodeSet::SpecialQuery:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Userinfo:
        // The range from "[" to "^" covers four neighbours in ASCII: "[", "\", "]" and "^".
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}'
            || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    // Reached only for a value outside the enumeration, where encoding the byte is the answer that
    // cannot change the structure of a URL.
    return true;
}

// The digits are upper case, so 0xE9 gives "%E9". Components are compared as text, so the case of
// the digits counts in a match.
void append_percent_encoded(std::string& out, unsigned char c)
{
    static constexpr std::string_view HEX = "0123456789ABCDEF";
    out += '%';
    out += HEX[c >> 4U];
    out += HEX[c & 0x0FU];
}

// Cannot fail, and a second run changes nothing: what it adds is "%" and hex digits, and no set
// contains those.
std::string percent_encode(std::string_view input, EncodeSet set)
{
    std::string out;
    out.reserve(input.size());
    for (const char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_encode_set(c, set)) {
            append_percent_encoded(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

// A space is not one of these. It is kept or percent-encoded by each component's own rule.
bool is_tab_or_newline(char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

// The URL parser drops every tab and newline of its input, with or without
// a state override.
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

// In lower case and compared exactly. The list serves two purposes: looking up a known scheme, and
// trying a protocol pattern against each entry to learn whether it can match a special one.
constexpr std::array<std::string_view, 6> SPECIAL_SCHEMES = { "ftp", "file", "http", "https", "ws", "wss" };

bool is_special_scheme(std::string_view scheme)
{
    return std::find(SPECIAL_SCHEMES.begin(), SPECIAL_SCHEMES.end(), scheme) != SPECIAL_SCHEMES.end();
}

using Encoder = std::optional<std::string> (*)(std::string_view value, Error& error);

std::optional<std::string> canonicalize_protocol(std::string_view value, Error& error)
{
    // Empty text has to succeed in every canonicaliser that serves as an Encoder, because add_part
    // also passes the prefix and suffix of a group through it, and these are mostly empty.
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
    // Reading the scheme back from the parsed URL gives the parser's own spelling, the same form
    // that a tested URL's scheme has. It is copied into a string because the URL is local to this
    // function.
    return std::string(url->scheme());
}

// Setting a username or password on a URL is a plain percent-encoding with
// the userinfo set; the URL parser is not involved.
std::optional<std::string> canonicalize_userinfo(std::string_view value, Error& /*error*/)
{
    return percent_encode(value, EncodeSet::Userinfo);
}

// The host state of the URL parser with the hostname state override, on a
// dummy https URL: the host ends at "/", "?", "#" or "\" (whatever follows is
// ignored), a ":" outside brackets fails, and the host itself goes through the
// host parser of a special URL. The host parser is reached through a whole
// "https://host/" parse, which is equivalent once the characters that would
// mean something else in an authority ("@" and ":") have been dealt with.
std::optional<std::string> canonicalize_hostname(std::string_view value, Error& error)
{
    if (value.empty()) {
        return std::string();
    }
    // Tabs and newlines go first, so that the scan below and the host parser see the same
    // characters.
    const std::string input = without_tab_or_newline(value);
    std::string buffer;
    bool inside_brackets = false;
    for (const char c : input) {
        // Only the part before the delimiter counts: "example.com/path" leaves "example.com" in
        // the buffer.
        if (c == '/' || c == '?' || c == '#' || c == '\\') {
            break;
        }
        // Inside brackets a ":" belongs to an IPv6 address, so "[::1]" passes while
        // "example.com:80" fails here with the message about the port.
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
    // The host as the parser writes it, not as it was given, so that a pattern's text and a URL's
    // hostname are compared in the same form.
    return url->hostname();
}

// Checks the characters and lowers their case without parsing an address, because a pattern hands
// over fragments: for "[2001:DB8:*]" the encoder sees "[2001:DB8:" and "]" separately, and neither
// is an address. The first becomes "[2001:db8:". A "." is not in the accepted set, so a dotted
// IPv4 tail fails.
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
std::optional<std::string> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol, Error& error)
{
    if (value.empty()) {
        return std::string();
    }
    const std::string input = without_tab_or_newline(value);
    // Counts the leading digits only: "80ab" has two and reads as port 80, while "ab" has none and
    // fails.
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
        // Tested after each digit and not once at the end. The number is at most 65535 before a
        // step, so a step gives at most 655359 and a long run of digits cannot overflow the 32-bit
        // value.
        if (port > 65535) {
            error = make_error("invalid port " + quoted(value) + ": out of range");
            return std::nullopt;
        }
    }
    // With the protocol "https" the port 443 becomes the empty string, which is also how a URL
    // reports its default port. Without a protocol the comparison is skipped.
    const std::optional<std::uint16_t> default_port = protocol ? Url::default_port(*protocol) : std::nullopt;
    if (default_port && *default_port == port) {
        return std::string();
    }
    // Written anew from the number, so leading zeros disappear: "0080" gives "80".
    return std::to_string(port);
}

// Fits canonicalize_port to the Encoder signature. A pattern's port is encoded without knowing the
// protocol; UrlPatternBuilder::create has by then replaced a port that is exactly the scheme's
// default with the empty string.
std::optional<std::string> canonicalize_port_alone(std::string_view value, Error& error)
{
    return canonicalize_port(value, std::nullopt, error);
}

// The path start state override on a dummy https URL with an empty path. The
// override differs from a whole parse in two ways, both undone here before
// parsing "https://dummy.invalid" + value: "?" and "#" do not end the path but
// are percent-encoded, and trailing spaces and controls are not stripped but
// percent-encoded. Tabs and newlines vanish either way.
std::optional<std::string> canonicalize_pathname(std::string_view value, Error& error)
{
    if (value.empty()) {
        return std::string();
    }
    const bool leading_slash = value.front() == '/';
    // A fragment without a leading slash gets "/-" in front, which is taken off again at the end.
    // The slash makes it a path at all, and the "-" keeps ".." from being resolved as a dot
    // segment: ".." is parsed as "/-..", stays whole, and comes back as "..".
    std::string modified = leading_slash ? "" : "/-";
    modified.append(value);
    std::string input = "https://dummy.invalid";
    for (const char ch : modified) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_tab_or_newline(ch)) {
            continue;
        }
        // The space is included here, which is why trailing spaces survive the parse. "a?b" is
        // parsed as "/-a%3Fb" and returned as "a%3Fb".
        if (c <= 0x20 || ch == '?' || ch == '#') {
            append_percent_encoded(input, c);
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
        // The path may have shrunk to less than the two added characters: "a/../.." is parsed as
        // "/-a/../..", which resolves to "/", and the result is then empty.
        result.erase(0, std::min<std::size_t>(2, result.size()));
    }
    return result;
}

// The opaque path state with a state override: code points are encoded with
// the C0 control set, a space stays a space unless "?" or "#" follows it, and
// "?" or "#" ends the path (what follows would be query or fragment, which
// the caller does not read).
std::optional<std::string> canonicalize_opaque_pathname(std::string_view value, Error& /*error*/)
{
    const std::string input = without_tab_or_newline(value);
    std::string result;
    result.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char ch = input[i];
        if (ch == '?' || ch == '#') {
            // What was collected so far is the result; nothing after the "?" or "#" is looked at.
            break;
        }
        if (ch == ' ') {
            // Only the very next character is examined. Of two spaces before a "?", the first
            // stays a space and the second becomes "%20".
            const bool before_query_or_fragment = i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#');
            result += before_query_or_fragment ? "%20" : " ";
            continue;
        }
        const auto c = static_cast<unsigned char>(ch);
        // With the C0 control set this affects controls, DEL and the bytes of non-ASCII
        // characters; other printable ASCII is copied.
        if (in_encode_set(c, EncodeSet::C0Control)) {
            append_percent_encoded(result, c);
        } else {
            result += ch;
        }
    }
    return result;
}

// The query state override of a special URL: "#" is part of the query here
// and gets encoded with the rest of the special-query set.
std::optional<std::string> canonicalize_search(std::string_view value, Error& /*error*/)
{
    return percent_encode(without_tab_or_newline(value), EncodeSet::SpecialQuery);
}

// As with the search, no input can make this fail; the unused error parameter is there so that it
// fits the Encoder signature.
std::optional<std::string> canonicalize_hash(std::string_view value, Error& /*error*/)
{
    return percent_encode(without_tab_or_newline(value), EncodeSet::Fragment);
}

// ---------------------------------------------------------------------------
// Tokenizer

enum class TokenType : std::uint8_t {
    Open,
    Close,
    // The value is the expression without its outer parentheses.
    Regexp,
    // The value is the name without its ":".
    Name,
    Char,
    // The value is the character after the backslash, without the backslash.
    EscapedChar,
    // "+" or "?". The "*" has a type of its own, because only the parser can tell whether it is a
    // wildcard or a modifier.
    OtherModifier,
    Asterisk,
    // The last token of every list, with an empty value. Both parsers rely on it as their stop
    // mark.
    End,
    // Produced only by lenient tokenizing, for a "\", ":" or "(" that does not start what it
    // normally starts.
    InvalidChar,
};

// A piece of the pattern string. The value is a view into the tokenizer's input, so that text has
// to outlive the tokens.
struct Token {
    TokenType type = TokenType::End;
    // Points at the first byte of the whole token, its ":" , "(" or "\" included, while the value
    // starts after that mark. In "/:id" the name token has index 1 and the value "id". The
    // constructor string parser cuts components by these offsets.
    std::size_t index = 0; // byte offset in the input
    std::string_view value;
};

enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

// Digits are allowed after the first place but not in it. add_part depends on this: it names the
// unnamed groups "0", "1" and so on, and no written name can collide with them.
bool is_valid_name_code_point(char32_t cp, bool first)
{
    if (cp == '$' || cp == '_') {
        return true;
    }
    const auto c = static_cast<UChar32>(cp);
    if (first) {
        return u_hasBinaryProperty(c, UCHAR_ID_START) != 0;
    }
    // U+200C and U+200D are the zero-width non-joiner and joiner, which are accepted beside the
    // ID_Continue property.
    return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE) != 0;
}

// Splits a pattern string into tokens in one pass. During a pass of run, m_index stays at the
// start of the token being read while m_next_index runs ahead with the decoding; add_token records
// the token and only then moves m_index on. The two parsers differ only in the policy they ask
// for.
class Tokenizer {
public:
    static std::optional<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy, Error& error)
    {
        Tokenizer t(input, policy);
        if (!t.run(error)) {
            return std::nullopt;
        }
        return std::move(t.m_tokens);
    }

private:
    Tokenizer(std::string_view input, TokenizePolicy policy)
        : m_input(input)
        , m_policy(policy)
    {
    }

    // Each pass of the loop adds exactly one token or fails. Every token, an invalid-char one
    // included, ends after the place where it started, so the loop ends.
    bool run(Error& error)
    {
        while (m_index < m_input.size()) {
            seek_and_get_next_code_point(m_index);
            if (m_code_point == '*') {
                add_token_with_default_position_and_length(TokenType::Asterisk);
                continue;
            }
            if (m_code_point == '+' || m_code_point == '?') {
                add_token_with_default_position_and_length(TokenType::OtherModifier);
                continue;
            }
            if (m_code_point == '\\') {
                // A backslash needs a character after it. In lenient mode the lone backslash
                // becomes an invalid-char token and the loop goes on to the end token.
                if (m_next_index == m_input.size()) {
                    if (!tokenizing_error(m_next_index, m_index, "a \"\\\" at the end escapes nothing", error)) {
                        return false;
                    }
                    continue;
                }
                const std::size_t escaped_index = m_next_index;
                // Takes a whole code point and not a byte, so an escaped non-ASCII character stays
                // in one piece.
                get_next_code_point();
                add_token_with_default_length(TokenType::EscapedChar, m_next_index, escaped_index);
                continue;
            }
            if (m_code_point == '{') {
                add_token_with_default_position_and_length(TokenType::Open);
                continue;
            }
            if (m_code_point == '}') {
                add_token_with_default_position_and_length(TokenType::Close);
                continue;
            }
            if (m_code_point == ':') {
                if (!name(error)) {
                    return false;
                }
                continue;
            }
            if (m_code_point == '(') {
                if (!regexp(error)) {
                    return false;
                }
                continue;
            }
            add_token_with_default_position_and_length(TokenType::Char);
        }
        // Added outside the loop, so an empty input also yields one token.
        add_token_with_default_length(TokenType::End, m_index, m_index);
        return true;
    }

    bool name(Error& error)
    {
        // A position of its own is needed because looking at a code point already moves
        // m_next_index past it. When the code point turns out not to belong to the name,
        // name_position still marks the end of the name.
        std::size_t name_position = m_next_index;
        const std::size_t name_start = name_position;
        while (name_position < m_input.size()) {
            seek_and_get_next_code_point(name_position);
            const bool first = name_position == name_start;
            if (!is_valid_name_code_point(m_code_point, first)) {
                break;
            }
            name_position = m_next_index;
        }
        if (name_position <= name_start) {
            return tokenizing_error(name_start, m_index, "\":\" is not followed by a valid group name", error);
        }
        add_token_with_default_length(TokenType::Name, name_position, name_start);
        return true;
    }

    bool regexp(Error& error)
    {
        static constexpr std::string_view MALFORMED = "malformed regular-expression group";
        // Starts at 1 for the "(" that run has already read.
        std::size_t depth = 1;
        std::size_t regexp_position = m_next_index;
        const std::size_t regexp_start = regexp_position;
        while (regexp_position < m_input.size()) {
            seek_and_get_next_code_point(regexp_position);
            // Only ASCII is accepted inside the group, after a backslash too.
            if (m_code_point > 0x7F) {
                return tokenizing_error(regexp_start, m_index, MALFORMED, error);
            }
            // "(?" at the very start would make the outer group something other than a plain
            // capturing group.
            if (regexp_position == regexp_start && m_code_point == '?') {
                return tokenizing_error(regexp_start, m_index, MALFORMED, error);
            }
            // An escaped character is skipped as a pair, so that "\(" and "\)" do not change the
            // depth.
            if (m_code_point == '\\') {
                if (m_next_index == m_input.size()) {
                    return tokenizing_error(regexp_start, m_index, MALFORMED, error);
                }
                get_next_code_point();
                if (m_code_point > 0x7F) {
                    return tokenizing_error(regexp_start, m_index, MALFORMED, error);
                }
                regexp_position = m_next_index;
                continue;
            }
            if (m_code_point == ')') {
                --depth;
                if (depth == 0) {
                    regexp_position = m_next_index;
                    break;
                }
            } else if (m_code_point == '(') {
                ++depth;
                if (m_next_index == m_input.size()) {
                    return tokenizing_error(regexp_start, m_index, MALFORMED, error);
                }
                const std::size_t temporary_position = m_next_index;
                get_next_code_point();
                // Only non-capturing and other "(?" groups may nest, since the
                // standard counts a pattern's groups by its own parts.
                if (m_code_point != '?') {
                    return tokenizing_error(regexp_start, m_index, MALFORMED, error);
                }
                // The "?" was only peeked at; going back lets the next pass read it as an ordinary
                // character of the expression.
                m_next_index = temporary_position;
            }
            regexp_position = m_next_index;
        }
        if (depth != 0) {
            return tokenizing_error(regexp_start, m_index, "unbalanced \"(\"", error);
        }
        // The final -1 leaves out the closing ")". For "(\d+)" the start is 1 and the position
        // after the ")" is 5, so the length is 3 and the value is "\d+".
        const std::size_t regexp_length = regexp_position - regexp_start - 1;
        if (regexp_length == 0) {
            return tokenizing_error(regexp_start, m_index, "empty regular-expression group", error);
        }
        add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
        return true;
    }

    // Needs m_next_index below the input's size, since the decoder reads that byte without a
    // check. Each caller tests this first.
    void get_next_code_point()
    {
        const CodePoint cp = decode_utf8(m_input, m_next_index);
        m_code_point = cp.value;
        m_next_index += cp.length;
    }

    void seek_and_get_next_code_point(std::size_t index)
    {
        m_next_index = index;
        get_next_code_point();
    }

    // The order matters: the token takes the old m_index as its start, and then m_index moves to
    // where the next token begins.
    void add_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length)
    {
        m_tokens.push_back(Token { type, m_index, m_input.substr(value_position, value_length) });
        m_index = next_position;
    }

    void add_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position)
    {
        add_token(type, next_position, value_position, next_position - value_position);
    }

    void add_token_with_default_position_and_length(TokenType type)
    {
        add_token_with_default_length(type, m_next_index, m_index);
    }

    // Strict tokenizing (pattern strings) fails; lenient tokenizing (the
    // constructor string, where ":" in "https://" is an ordinary character)
    // records an invalid-char token and carries on.
    bool tokenizing_error(std::size_t next_position, std::size_t value_position, std::string_view what, Error& error)
    {
        if (m_policy == TokenizePolicy::Strict) {
            error = make_error("invalid pattern " + quoted(m_input) + ": " + std::string(what) + " at offset "
                + std::to_string(value_position));
            return false;
        }
        // Only the text from value_position to next_position is given up, which for a failed name
        // or regexp is the single ":" or "(". Tokenizing resumes right behind it, so the
        // characters of the failed group are read again one by one.
        add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
        return true;
    }

    std::string_view m_input;
    TokenizePolicy m_policy;
    std::vector<Token> m_tokens;
    std::size_t m_index = 0;
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;
};

// ---------------------------------------------------------------------------
// Parts and the pattern-string parser

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

// One element of a parsed pattern. Fixed text uses only the value and the modifier, and its name
// is empty; the other types have a name that is not empty. Wildcards leave the value empty, as
// their type says everything. For the pathname "/:id?" the single part is a segment wildcard named
// "id" with the prefix "/" and the modifier Optional.
struct Part {
    PartType type = PartType::FixedText;
    Modifier modifier = Modifier::None;
    std::string value; // fixed text, or the regexp of a regexp part
    std::string name;
    // Prefix and suffix are repeated or left out together with the group but are not part of what
    // it captures on a single match.
    std::string prefix;
    std::string suffix;
};

// The delimiter and prefix code points of a component; '\0' for none. The
// standard's three option sets only ever use "/" and ".".
struct Options {
    // The character at which a segment wildcard such as ":id" stops.
    char delimiter = '\0';
    // The character that, written straight before a group, belongs to the group instead of the
    // fixed text.
    char prefix = '\0';
};

// Without a delimiter a segment wildcard can take any character.
constexpr Options DEFAULT_OPTIONS {};
// The hostname has a delimiter but no prefix, so in "a.:sub" the "." remains fixed text and stays
// required even if the group gets a "?".
constexpr Options HOSTNAME_OPTIONS { '.', '\0' };
constexpr Options PATHNAME_OPTIONS { '/', '/' };

// Compared with the text of written expressions, so that "(.*)" becomes the same full wildcard as
// "*".
constexpr std::string_view FULL_WILDCARD_REGEXP_VALUE = ".*";

bool is_regexp_special(char c)
{
    return std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos;
}

// Gives "[^\/]+?" for the pathname, "[^\.]+?" for the hostname and "[^]+?" without a delimiter.
// The text is never run as a regular expression: add_part compares written groups with it, and
// generate_pattern_string prints it for an unnamed segment wildcard.
std::string segment_wildcard_regexp(Options options)
{
    std::string result = "[^";
    if (options.delimiter != '\0') {
        if (is_regexp_special(options.delimiter)) {
            result += '\\';
        }
        result += options.delimiter;
    }
    result += "]+?";
    return result;
}

// Puts a backslash before each character that the tokenizer treats as syntax, so that the result
// parses back to the same text: "a+b" becomes "a\+b". These characters are all ASCII, so going
// byte by byte does not split a UTF-8 sequence.
std::string escape_pattern_string(std::string_view input)
{
    std::string result;
    result.reserve(input.size());
    for (const char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) {
            result += '\\';
        }
        result += c;
    }
    return result;
}

std::string_view modifier_string(Modifier modifier)
{
    switch (modifier) {
    case Modifier::None:
        return "";
    case Modifier::Optional:
        return "?";
    case Modifier::ZeroOrMore:
        return "*";
    case Modifier::OneOrMore:
        return "+";
    }
    return "";
}

bool option_matches(std::string_view text, char code_point)
{
    // The test for '\0' is what makes "no prefix character" match nothing.
    return code_point != '\0' && text.size() == 1 && text[0] == code_point;
}

// Turns a pattern string into parts. Plain characters gather in m_pending_fixed_value until a
// group or the end is reached, and are then encoded in one go; groups become parts through
// add_part. Every step that adds a part flushes the pending text first, which keeps the parts in
// the order of the pattern.
class PatternParser {
public:
    static std::optional<std::vector<Part>> parse(
        std::string_view input, Options options, Encoder encoder, Error& error)
    {
        std::optional<std::vector<Token>> tokens = Tokenizer::tokenize(input, TokenizePolicy::Strict, error);
        if (!tokens) {
            return std::nullopt;
        }
        PatternParser parser(input, std::move(*tokens), options, encoder);
        if (!parser.run(error)) {
            return std::nullopt;
        }
        return std::move(parser.m_parts);
    }

private:
    PatternParser(std::string_view input, std::vector<Token> tokens, Options options, Encoder encoder)
        : m_input(input)
        , m_tokens(std::move(tokens))
        , m_options(options)
        , m_encoder(encoder)
        , m_segment_wildcard_regexp(segment_wildcard_regexp(options))
    {
    }

    bool run(Error& error)
    {
        while (m_index < m_tokens.size()) {
            // A character is taken first because it may be the prefix of a group that follows, as
            // the "/" in "/:id" is. If no group follows, it is treated as fixed text further down.
            const Token* char_token = try_consume(TokenType::Char);
            const Token* name_token = try_consume(TokenType::Name);
            const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
            if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
                std::string prefix = char_token != nullptr ? std::string(char_token->value) : std::string();
                // A character that is not this component's prefix character only happens to stand
                // before the group, so it joins the pending text, and the group has no prefix.
                if (!prefix.empty() && !option_matches(prefix, m_options.prefix)) {
                    m_pending_fixed_value += prefix;
                    prefix.clear();
                }
                if (!maybe_add_part_from_pending_fixed_value(error)) {
                    return false;
                }
                const Token* modifier_token = try_consume_modifier();
                if (!add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token, error)) {
                    return false;
                }
                continue;
            }
            const Token* fixed_token = char_token != nullptr ? char_token : try_consume(TokenType::EscapedChar);
            if (fixed_token != nullptr) {
                // Characters are collected rather than encoded one at a time, since a
                // canonicaliser such as the one for hostnames needs the whole run of text.
                m_pending_fixed_value += fixed_token->value;
                continue;
            }
            if (try_consume(TokenType::Open) != nullptr) {
                // Inside "{...}" the prefix can be any text, not just the prefix character. In
                // "{/v:major}?" it is "/v", and the suffix is empty.
                const std::string prefix = consume_text();
                const Token* inner_name = try_consume(TokenType::Name);
                const Token* inner_regexp_or_wildcard = try_consume_regexp_or_wildcard(inner_name);
                const std::string suffix = consume_text();
                if (!consume_required(TokenType::Close, "\"}\"", error)) {
                    return false;
                }
                const Token* modifier_token = try_consume_modifier();
                if (!add_part(prefix, inner_name, inner_regexp_or_wildcard, suffix, modifier_token, error)) {
                    return false;
                }
                continue;
            }
            // None of the forms above fits, so this is either the end or a token that cannot stand
            // here, such as a "}" without its "{" or a "+" with nothing before it. The call below
            // reports the latter.
            if (!maybe_add_part_from_pending_fixed_value(error)) {
                return false;
            }
            if (!consume_required(TokenType::End, "the end of the pattern", error)) {
                return false;
            }
        }
        return true;
    }

    // Moves on only when the type fits, so several calls in a row can try alternatives. The
    // returned pointer stays valid because m_tokens does not change after construction. The end
    // token keeps m_index in range, as only the final consume_required steps over it.
    const Token* try_consume(TokenType type)
    {
        assert(m_index < m_tokens.size());
        const Token& token = m_tokens[m_index];
        if (token.type != type) {
            return nullptr;
        }
        ++m_index;
        return &token;
    }

    // Called only right after a group. In that place a "*" is a modifier; anywhere else it is a
    // wildcard.
    const Token* try_consume_modifier()
    {
        const Token* token = try_consume(TokenType::OtherModifier);
        return token != nullptr ? token : try_consume(TokenType::Asterisk);
    }

    const Token* try_consume_regexp_or_wildcard(const Token* name_token)
    {
        const Token* token = try_consume(TokenType::Regexp);
        // After a name a "*" must be left alone, since it is the modifier of that name: ":path*"
        // repeats "path" and does not add a wildcard.
        if (name_token == nullptr && token == nullptr) {
            token = try_consume(TokenType::Asterisk);
        }
        return token;
    }

    bool consume_required(TokenType type, std::string_view what, Error& error)
    {
        if (try_consume(type) != nullptr) {
            return true;
        }
        const Token& token = m_tokens[m_index];
        // The end token has an empty value, which would read as a pair of quotes with nothing in
        // them.
        std::string found = token.type == TokenType::End ? std::string("the end") : quoted(token.value);
        error = make_error("invalid pattern " + quoted(m_input) + ": expected " + std::string(what) + ", found " + found
            + " at offset " + std::to_string(token.index));
        return false;
    }

    // Escaped characters count as text here as well, so "{a\:b}" has the text "a:b". The result is
    // empty when the next token is something else.
    std::string consume_text()
    {
        std::string result;
        for (;;) {
            const Token* token = try_consume(TokenType::Char);
            if (token == nullptr) {
                token = try_consume(TokenType::EscapedChar);
            }
            if (token == nullptr) {
                return result;
            }
            result += token->value;
        }
    }

    bool maybe_add_part_from_pending_fixed_value(Error& error)
    {
        if (m_pending_fixed_value.empty()) {
            return true;
        }
        // The stored text is what the encoder returns, which may differ from what was written. A
        // failure ends the whole parse with the encoder's message.
        std::optional<std::string> encoded = m_encoder(m_pending_fixed_value, error);
        if (!encoded) {
            return false;
        }
        m_pending_fixed_value.clear();
        m_parts.push_back(Part { PartType::FixedText, Modifier::None, std::move(*encoded), "", "", "" });
        return true;
    }

    bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
        const std::string& suffix, const Token* modifier_token, Error& error)
    {
        Modifier modifier = Modifier::None;
        if (modifier_token != nullptr) {
            modifier = modifier_token->value == "?" ? Modifier::Optional
                : modifier_token->value == "*"      ? Modifier::ZeroOrMore
                                                    : Modifier::OneOrMore;
        }
        // Braces without a group and without a modifier mean nothing by themselves. The text joins
        // what is pending, so "a{b}c" becomes the one fixed part "abc".
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == Modifier::None) {
            m_pending_fixed_value += prefix;
            return true;
        }
        if (!maybe_add_part_from_pending_fixed_value(error)) {
            return false;
        }
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
            // A "{text}" group with a modifier: consume_text took all of its
            // text as the prefix, so there is never a suffix here.
            assert(suffix.empty());
            // An empty "{}" with a modifier can match only empty text, so no part is needed.
            if (prefix.empty()) {
                return true;
            }
            std::optional<std::string> encoded = m_encoder(prefix, error);
            if (!encoded) {
                return false;
            }
            m_parts.push_back(Part { PartType::FixedText, modifier, std::move(*encoded), "", "", "" });
            return true;
        }
        std::string regexp_value;
        if (regexp_or_wildcard_token == nullptr) {
            regexp_value = m_segment_wildcard_regexp;
        } else if (regexp_or_wildcard_token->type == TokenType::Asterisk) {
            regexp_value = FULL_WILDCARD_REGEXP_VALUE;
        } else {
            regexp_value = regexp_or_wildcard_token->value;
        }
        PartType type = PartType::Regexp;
        // Decided by the text and not by how it was written, so a hand-written expression equal to
        // one of the two wildcards becomes that wildcard. This matters because a part that remains
        // a Regexp is refused later.
        if (regexp_value == m_segment_wildcard_regexp) {
            type = PartType::SegmentWildcard;
            regexp_value.clear();
        } else if (regexp_value == FULL_WILDCARD_REGEXP_VALUE) {
            type = PartType::FullWildcard;
            regexp_value.clear();
        }
        std::string name;
        if (name_token != nullptr) {
            name = name_token->value;
        } else {
            // Only unnamed groups use up a number: a search pattern ":a-*-:b-*" names its groups
            // "a", "0", "b" and "1".
            name = std::to_string(m_next_numeric_name);
            ++m_next_numeric_name;
        }
        // Fixed parts have an empty name and so never count as duplicates.
        const bool duplicate
            = std::any_of(m_parts.begin(), m_parts.end(), [&](const Part& part) { return part.name == name; });
        if (duplicate) {
            error = make_error(
                "invalid pattern " + quoted(m_input) + ": the group name " + quoted(name) + " is used twice");
            return false;
        }
        // Prefix and suffix are canonicalised separately from the text around them, so each has to
        // be acceptable to the encoder by itself.
        std::optional<std::string> encoded_prefix = m_encoder(prefix, error);
        if (!encoded_prefix) {
            return false;
        }
        std::optional<std::string> encoded_suffix = m_encoder(suffix, error);
        if (!encoded_suffix) {
            return false;
        }
        m_parts.push_back(Part { type, modifier, std::move(regexp_value), std::move(name), std::move(*encoded_prefix),
            std::move(*encoded_suffix) });
        return true;
    }

    // Kept for the error messages only; the parsing itself works on the tokens.
    std::string_view m_input;
    std::vector<Token> m_tokens;
    Options m_options;
    Encoder m_encoder;
    std::string m_segment_wildcard_regexp;
    std::vector<Part> m_parts;
    // Decoded but not yet encoded text that has been read since the last part was added.
    std::string m_pending_fixed_value;
    std::size_t m_index = 0;
    std::size_t m_next_numeric_name = 0;
};

bool first_code_point_is_name_part(std::string_view text)
{
    // Asks whether the text would be read as a continuation of a name written directly before it,
    // so digits count too.
    return !text.empty() && is_valid_name_code_point(decode_utf8(text, 0).value, false);
}

// The standard's "generate a pattern string": the normalised pattern that the
// URLPattern getters return.
std::string generate_pattern_string(const std::vector<Part>& parts, Options options)
{
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) {
                result += escape_pattern_string(part.value);
                continue;
            }
            // A modifier applies only to a group, so the braces cannot be dropped here.
            result += '{';
            result += escape_pattern_string(part.value);
            result += '}';
            result += modifier_string(part.modifier);
            continue;
        }
        // Automatic names are digits and are not printed. Parsing the result again numbers the
        // unnamed groups in the same order.
        const bool custom_name = !is_ascii_digit(part.name[0]);
        // A suffix, or a prefix other than the component's own prefix character, can be written
        // only inside braces: the hostname part with the prefix "x" and the name "sub" has to read
        // "{x:sub}".
        bool needs_grouping
            = !part.suffix.empty() || (!part.prefix.empty() && !option_matches(part.prefix, options.prefix));
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None
            && next != nullptr && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::FixedText) {
                // Without braces the following text would run into the name: ":id" and then "x"
                // would read as ":idx", so "{:id}x" is written.
                needs_grouping = first_code_point_is_name_part(next->value);
            } else {
                // An unnamed group directly after a name would be taken for the expression of that
                // name.
                needs_grouping = is_ascii_digit(next->name[0]);
            }
        }
        // Fixed text ending in the prefix character would give that character to the group when
        // parsed again. "/{:id}" keeps its braces because "/:id" would make the "/" a prefix.
        if (!needs_grouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::FixedText
            && options.prefix != '\0' && !previous->value.empty() && previous->value.back() == options.prefix) {
            needs_grouping = true;
        }
        if (needs_grouping) {
            result += '{';
        }
        result += escape_pattern_string(part.prefix);
        if (custom_name) {
            result += ':';
            result += part.name;
        }
        if (part.type == PartType::Regexp) {
            result += '(';
            result += part.value;
            result += ')';
        } else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += '(';
            result += segment_wildcard_regexp(options);
            result += ')';
        } else if (part.type == PartType::FullWildcard) {
            // A bare "*" after a group without a modifier would be read as that group's modifier,
            // so "(.*)" is written instead: "{:a}(.*)" must not become "{:a}*". In the cases
            // listed here there is no such danger, and the short form is used.
            if (!custom_name
                && (previous == nullptr || previous->type == PartType::FixedText || previous->modifier != Modifier::None
                    || needs_grouping || !part.prefix.empty())) {
                result += '*';
            } else {
                result += '(';
                result += FULL_WILDCARD_REGEXP_VALUE;
                result += ')';
            }
        }
        // Inside the braces the suffix follows the name directly; the backslash ends the name, as
        // in "{:a\b}", and is dropped again by the tokenizer.
        if (part.type == PartType::SegmentWildcard && custom_name && first_code_point_is_name_part(part.suffix)) {
            result += '\\';
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) {
            result += '}';
        }
        result += modifier_string(part.modifier);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Compilation of a part list into a matching program

// How a full wildcard of the hostname matches: as the standard's ".*", or, in
// grant patterns, only as one or more non-empty dot-separated labels.
enum class HostWildcard : std::uint8_t { AnyText, Labels };

// The program mirrors, construct for construct, the regular expression that
// the standard generates for the part list, with the same preference order
// (greedy ".*", lazy "[^/]+?", greedy modifiers), so that exec reports the
// groups that the standard's regular expression would capture.
class ProgramBuilder {
public:
    // Writes into the component's program and text and keeps only a reference, so the component
    // has to outlive the builder.
    ProgramBuilder(Component& component, Options options, HostWildcard host_wildcard)
        : m_component(component)
        , m_options(options)
        , m_host_wildcard(host_wildcard)
    {
    }

    void build(const std::vector<Part>& parts)
    {
        // Counts the parts that are not fixed text, in order. compile_component fills group_names
        // by the same rule, and that shared order is what ties slot positions to names.
        std::uint32_t group = 0;
        for (const Part& part : parts) {
            if (part.type == PartType::FixedText) {
                fixed(part);
            } else {
                this->group(part, group);
                ++group;
            }
        }
        // The last instruction of every program. It also guarantees that a program is not empty,
        // which run_program needs for its division.
        emit(Op::Match);
    }

private:
    // The index that the next instruction will get, used as the target of forward jumps.
    std::uint32_t here() const { return static_cast<std::uint32_t>(m_component.program.size()); }

    std::uint32_t emit(Op op, std::uint32_t a = 0, std::uint32_t b = 0, char delimiter = '\0')
    {
        m_component.program.push_back(Instruction { op, delimiter, a, b });
        return here() - 1;
    }

    void literal(std::string_view text)
    {
        // An empty prefix or suffix adds no instruction. Targets are taken from here(), so they
        // stay right whether or not a literal was added.
        if (text.empty()) {
            return;
        }
        // All literals share one string, and an instruction holds an offset and a length. Pointers
        // would not survive the string growing or the component being moved.
        const auto offset = static_cast<std::uint32_t>(m_component.text.size());
        m_component.text.append(text);
        emit(Op::Literal, offset, static_cast<std::uint32_t>(text.size()));
    }

    // A Split whose alternative is patched once its target is known;
    // NO_SPLIT stands for a split that a part without "?" or "*" leaves out.
    static constexpr std::uint32_t NO_SPLIT = std::numeric_limits<std::uint32_t>::max();
    // The first target is the preferred one and is simply the next instruction, which makes the
    // construct greedy. The second stays 0 until close_split sets it.
    std::uint32_t open_split() { return emit(Op::Split, here() + 1, 0); }
    std::uint32_t open_split_if(bool wanted) { return wanted ? open_split() : NO_SPLIT; }
    void close_split(std::uint32_t split)
    {
        if (split != NO_SPLIT) {
            m_component.program[split].b = here();
        }
    }

    void fixed(const Part& part)
    {
        switch (part.modifier) {
        case Modifier::None:
            literal(part.value);
            break;
        case Modifier::Optional: { // (?:text)?
            // For "{ab}?" alone the program is 0 Split(1, 2), 1 Literal "ab", 2 Match.
            const std::uint32_t split = open_split();
            literal(part.value);
            close_split(split);
            break;
        }
        case Modifier::ZeroOrMore: { // (?:text)*
            const std::uint32_t split = open_split();
            literal(part.value);
            // Goes back to the split and not to the literal, so that each round again has the
            // choice to leave: 0 Split(1, 3), 1 Literal, 2 Jump 0, 3 Match.
            emit(Op::Jump, split);
            close_split(split);
            break;
        }
        case Modifier::OneOrMore: { // (?:text)+
            const std::uint32_t start = here();
            literal(part.value);
            // The split stands after the text, so one round is required; going back to the start
            // is preferred over leaving.
            emit(Op::Split, start, here() + 1);
            break;
        }
        }
    }

    // The body of one group: "[^d]+?", ".*", or the grant hostname's labels.
    // `non_empty` makes ".*" into ".+", for "(.*)?": a regular expression
    // rejects an optional group that matches the empty string, so the group
    // then stays undefined rather than capturing "".
    void body(PartType type, bool non_empty = false)
    {
        if (type == PartType::SegmentWildcard) {
            // Each pass takes one code point that is not the delimiter, so at least one is needed.
            const std::uint32_t start = emit(Op::AnyExcept, 0, 0, m_options.delimiter);
            emit(Op::Split, here() + 1, start); // lazy: prefer to stop
            return;
        }
        if (m_host_wildcard == HostWildcard::Labels) {
            // [^.]+(?:\.[^.]+)*
            const std::uint32_t label = emit(Op::AnyExcept, 0, 0, '.');
            // Greedy inside a label: the next character of the same label is preferred over ending
            // it.
            emit(Op::Split, label, here() + 1);
            const std::uint32_t split = open_split();
            literal(".");
            // Returns to the instruction that needs a character, so a dot must be followed by a
            // non-empty label: "a.b" can match, while "a." and "a..b" cannot.
            emit(Op::Jump, label);
            close_split(split);
            return;
        }
        if (non_empty) {
            // Without a delimiter this takes any code point; it is the one required character of
            // ".+".
            emit(Op::AnyExcept);
        }
        const std::uint32_t split = open_split(); // .*
        emit(Op::AnyExcept);
        emit(Op::Jump, split);
        close_split(split);
    }

    void group(const Part& part, std::uint32_t index)
    {
        // Group n uses slots 2n for its start and 2n + 1 for its end, the layout that
        // component_exec reads back.
        const std::uint32_t open = 2 * index;
        const std::uint32_t close = open + 1;
        const bool repeated = part.modifier == Modifier::ZeroOrMore || part.modifier == Modifier::OneOrMore;
        if (part.prefix.empty() && part.suffix.empty()) {
            if (!repeated) { // (X) or (X)?
                const bool optional = part.modifier == Modifier::Optional;
                // When the group is optional and skipped, both Save instructions are skipped as
                // well, and its slots keep NO_POSITION.
                const std::uint32_t split = open_split_if(optional);
                emit(Op::Save, open);
                body(part.type, optional);
                emit(Op::Save, close);
                close_split(split);
                return;
            }
            // The saves stand outside the loop, so the capture is the whole run and not the last
            // round. With "*" and no rounds at all they still run, and the group captures the
            // empty string.
            emit(Op::Save, open); // ((?:X)*) or ((?:X)+)
            if (part.modifier == Modifier::ZeroOrMore) {
                const std::uint32_t split = open_split();
                body(part.type);
                emit(Op::Jump, split);
                close_split(split);
            } else {
                const std::uint32_t start = here();
                body(part.type);
                emit(Op::Split, start, here() + 1);
            }
            emit(Op::Save, close);
            return;
        }
        if (!repeated) { // (?:p(X)s) or (?:p(X)s)?
            // For the pathname "/:id?" this gives 0 Split(1, 6), 1 Literal "/", 2 Save 0, 3
            // AnyExcept "/", 4 Split(5, 3), 5 Save 1, 6 Match. On "/7" the group captures "7"
            // without the slash; on an empty path it stays undefined.
            const std::uint32_t split = open_split_if(part.modifier == Modifier::Optional);
            literal(part.prefix);
            emit(Op::Save, open);
            body(part.type);
            emit(Op::Save, close);
            literal(part.suffix);
            close_split(split);
            return;
        }
        // (?:p((?:X)(?:s p(?:X))*)s) and, for "*", the same made optional.
        const std::uint32_t outer = open_split_if(part.modifier == Modifier::ZeroOrMore);
        // The first prefix lies outside the capture and the ones between rounds lie inside it.
        // "/:path+" on "/a/b" takes "/", then "a", then "/" and "b" in the loop, and captures
        // "a/b".
        literal(part.prefix);
        emit(Op::Save, open);
        body(part.type);
        const std::uint32_t loop = open_split();
        literal(part.suffix);
        literal(part.prefix);
        body(part.type);
        emit(Op::Jump, loop);
        close_split(loop);
        emit(Op::Save, close);
        // The suffix of the last round comes after the closing save, just as the first prefix came
        // before the opening one.
        literal(part.suffix);
        close_split(outer);
    }

    Component& m_component;
    Options m_options;
    HostWildcard m_host_wildcard;
};

// ---------------------------------------------------------------------------
// The matcher

constexpr std::size_t NO_POSITION = std::numeric_limits<std::size_t>::max();

// A stack that lives in place up to N entries and spills to the heap beyond,
// so that ordinary matches allocate nothing.
template <typename T, std::size_t N> class InlineStack {
public:
    // The size counts both places together. The heap part is used only while the inline part is
    // full, so the entries below N are always the older ones.
    void push(const T& value)
    {
        if (m_size < N) {
            m_inline[m_size] = value;
        } else {
            m_spill.push_back(value);
        }
        ++m_size;
    }
    T pop()
    {
        // Lowered first, so that it is the index of the top entry and says which of the two places
        // holds it. The stack must not be empty.
        --m_size;
        if (m_size < N) {
            return m_inline[m_size];
        }
        T value = m_spill.back();
        m_spill.pop_back();
        return value;
    }
    [[nodiscard]] bool empty() const { return m_size == 0; }

private:
    std::array<T, N> m_inline; // entries below m_size are always written first
    std::vector<T> m_spill;
    std::size_t m_size = 0;
};

class VisitedSet {
public:
    explicit VisitedSet(std::size_t bits)
    {
        // Rounded up to whole words. The inline array holds 32 words or 2048 bits, enough for 20
        // instructions on an input of 100 bytes (20 * 101 = 2020).
        const std::size_t words = (bits + 63) / 64;
        if (words <= m_inline.size()) {
            // Only the words in use are cleared: the common match needs a
            // few, and clearing all of them would cost more than matching.
            std::fill_n(m_inline.begin(), words, std::uint64_t { 0 });
            m_words = m_inline.data();
        } else {
            m_heap.assign(words, 0);
            m_words = m_heap.data();
        }
    }
    // Marks the bit and says whether it was already set.
    bool test_and_set(std::size_t bit)
    {
        std::uint64_t& word = m_words[bit / 64];
        const std::uint64_t mask = std::uint64_t { 1 } << (bit % 64);
        const bool was_set = (word & mask) != 0;
        word |= mask;
        return was_set;
    }

private:
    std::array<std::uint64_t, 32> m_inline; // cleared as far as used
    std::vector<std::uint64_t> m_heap;
    // Points either into this object's own array or to its heap block, so a set is built where it
    // is used and not copied.
    std::uint64_t* m_words = nullptr;
};

// A backtracking matcher over the program that never explores the same
// (instruction, position) pair twice. Since the program has no
// back-references, a pair that failed once fails again, and the first path
// that reaches a pair is the one the regular expression would prefer; so the
// result, captures included, is the backtracking result, in time bounded by
// program size times input length.
//
// The visited set takes program size times input length bits. Beyond this
// bound (64 MiB, an input of millions of characters against a pattern of
// hundreds of parts) the input is refused rather than matched, which for the
// bridge's grants means "not granted".
constexpr std::size_t MAX_VISITED_BITS = std::size_t { 1 } << 29U;

// `slots` receives the capture positions when it is not null.
bool run_program(const Component& component, std::string_view input, std::vector<std::size_t>* slots)
{
    struct Job {
        // Where to resume, or RESTORE for a job that only puts a slot back.
        std::uint32_t pc;
        std::uint32_t slot; // for a restore job
        // An input position for an ordinary job, the earlier slot content for a restore job.
        std::size_t position;
    };
    // Cannot be a real instruction index, because the size check below keeps the program far
    // shorter than this.
    constexpr std::uint32_t RESTORE = std::numeric_limits<std::uint32_t>::max();

    const std::vector<Instruction>& program = component.program;
    // Positions run from 0 to the size inclusive, as a program can still have steps to take at the
    // end of the input.
    const std::size_t width = input.size() + 1;
    // Written as a division so that a huge input cannot overflow the product that it guards.
    if (width > MAX_VISITED_BITS / program.size()) {
        return false;
    }
    VisitedSet visited(program.size() * width);
    InlineStack<Job, 32> stack;
    stack.push(Job { 0, 0, 0 });
    while (!stack.empty()) {
        const Job job = stack.pop();
        // Such jobs exist only when `slots` is not null, so the pointer needs no test here.
        if (job.pc == RESTORE) {
            (*slots)[job.slot] = job.position;
            continue;
        }
        std::uint32_t pc = job.pc;
        std::size_t position = job.position;
        for (bool alive = true; alive;) {
            // Besides bounding the time, this ends loops that take no input: a repeated group that
            // matched nothing comes back to the same instruction at the same position and stops.
            if (visited.test_and_set(pc * width + position)) {
                break;
            }
            const Instruction& instruction = program[pc];
            switch (instruction.op) {
            case Op::Literal: {
                const std::string_view text = std::string_view(component.text).substr(instruction.a, instruction.b);
                // The position never exceeds the input's size, so substr cannot throw; at the end
                // it gives an empty view.
                if (input.substr(position).starts_with(text)) {
                    position += text.size();
                    ++pc;
                } else {
                    alive = false;
                }
                break;
            }
            case Op::AnyExcept:
                // The delimiter is an ASCII character, so comparing a single byte is enough: no
                // byte of a multi-byte sequence can equal it.
                if (position < input.size()
                    && (instruction.delimiter == '\0' || input[position] != instruction.delimiter)) {
                    position += code_point_length(input, position);
                    ++pc;
                } else {
                    alive = false;
                }
                break;
            case Op::Split:
                // The alternative is put on the stack and the first target is followed at once.
                // The alternative gets its turn only when everything tried after this point has
                // failed, which is what gives the first target its preference.
                stack.push(Job { instruction.b, 0, position });
                pc = instruction.a;
                break;
            case Op::Jump:
                pc = instruction.a;
                break;
            case Op::Save:
                if (slots != nullptr) {
                    // The old value goes on the stack before the slot is overwritten. It is popped
                    // before any older alternative, so each alternative sees the captures as they
                    // were when it was put aside.
                    stack.push(Job { RESTORE, instruction.a, (*slots)[instruction.a] });
                    (*slots)[instruction.a] = position;
                }
                ++pc;
                break;
            case Op::Match:
                // The whole input has to be used up. For ":id" on "42" the lazy wildcard first
                // stops after "4", fails here at position 1 of 2, and the alternative then takes
                // the "2".
                if (position == input.size()) {
                    // The restore jobs still on the stack are left unused, so the slots keep the
                    // captures of the path that succeeded.
                    return true;
                }
                alive = false;
                break;
            }
        }
    }
    // Every alternative has been tried. The slots have been put back on the way and hold nothing
    // of use.
    return false;
}

// One or more non-empty labels separated by single dots.
bool is_label_sequence(std::string_view text)
{
    return !text.empty() && text.front() != '.' && text.back() != '.' && text.find("..") == std::string_view::npos;
}

// The middle of an Affix match: what the one wildcard took.
std::optional<std::string_view> affix_middle(const Component& component, std::string_view input)
{
    // The component's text holds the fixed text before the wildcard and the text after it in one
    // string, and `head` is the length of the first.
    const std::string_view head = std::string_view(component.text).substr(0, component.head);
    const std::string_view tail = std::string_view(component.text).substr(component.head);
    // The length is compared first because head and tail could otherwise share characters: for
    // "/a*a" the input "/a" starts with "/a" and ends with "a" but is shorter than the three
    // characters needed.
    if (input.size() < component.text.size() || !input.starts_with(head) || !input.ends_with(tail)) {
        return std::nullopt;
    }
    const std::string_view middle = input.substr(head.size(), input.size() - head.size() - tail.size());
    if (component.labels_only && !is_label_sequence(middle)) {
        return std::nullopt;
    }
    // A view into the input, valid only as long as the input is. component_exec copies it.
    return middle;
}

bool component_test(const Component& component, std::string_view input)
{
    switch (component.shape) {
    case UrlPattern::Shape::Empty:
        return input.empty();
    case UrlPattern::Shape::Literal:
        return input == component.text;
    case UrlPattern::Shape::MatchAll:
        return true;
    case UrlPattern::Shape::Affix:
        return affix_middle(component, input).has_value();
    case UrlPattern::Shape::Program:
        // Without slots the matcher pushes no restore jobs, since a plain test has no use for the
        // captures.
        return run_program(component, input, nullptr);
    }
    return false;
}

// Agrees with component_test on what matches and adds the input and the groups. No value means no
// match; a match without groups is a result with an empty list.
std::optional<UrlPatternComponentResult> component_exec(const Component& component, std::string_view input)
{
    UrlPatternComponentResult result;
    result.input = std::string(input);
    switch (component.shape) {
    case UrlPattern::Shape::Empty:
    case UrlPattern::Shape::Literal:
        if (!component_test(component, input)) {
            return std::nullopt;
        }
        return result;
    case UrlPattern::Shape::MatchAll:
        // This shape comes from exactly one wildcard, so there is exactly one group name, and the
        // group is the whole input.
        result.groups.push_back(UrlPatternGroup { component.group_names.front(), std::string(input) });
        return result;
    case UrlPattern::Shape::Affix: {
        const std::optional<std::string_view> middle = affix_middle(component, input);
        if (!middle) {
            return std::nullopt;
        }
        result.groups.push_back(UrlPatternGroup { component.group_names.front(), std::string(*middle) });
        return result;
    }
    case UrlPattern::Shape::Program:
        break;
    }
    // Two slots for each group. One that is still NO_POSITION after a match belongs to a group
    // that took no part in it.
    std::vector<std::size_t> slots(component.group_names.size() * 2, NO_POSITION);
    if (!run_program(component, input, &slots)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < component.group_names.size(); ++i) {
        const std::size_t begin = slots[2 * i];
        const std::size_t end = slots[2 * i + 1];
        std::optional<std::string> value;
        // Leaves the value absent for such a group, which is different from a group that matched
        // the empty string.
        if (begin != NO_POSITION && end != NO_POSITION) {
            value = std::string(input.substr(begin, end - begin));
        }
        result.groups.push_back(UrlPatternGroup { component.group_names[i], std::move(value) });
    }
    return result;
}

// ---------------------------------------------------------------------------
// Compiling one component

struct CompiledComponent {
    Component component;
    // The first regular-expression group of the component, which this
    // implementation refuses once the whole pattern is known to be valid.
    std::optional<std::string> unsupported_regexp;
};

std::optional<CompiledComponent> compile_component(
    std::string_view input, Encoder encoder, Options options, HostWildcard host_wildcard, Error& error)
{
    std::optional<std::vector<Part>> parts = PatternParser::parse(input, options, encoder, error);
    if (!parts) {
        return std::nullopt;
    }
    CompiledComponent compiled;
    Component& component = compiled.component;
    // Built from the parsed and encoded parts, so the stored pattern is the normalised form and
    // may differ from what was written.
    component.pattern = generate_pattern_string(*parts, options);
    for (const Part& part : *parts) {
        if (part.type == PartType::Regexp && !compiled.unsupported_regexp) {
            compiled.unsupported_regexp = "(" + part.value + ")";
        }
        // Names are collected in part order, which has to stay the order in which ProgramBuilder
        // numbers its groups.
        if (part.type != PartType::FixedText) {
            component.group_names.push_back(part.name);
        }
    }
    // Returns before a shape is chosen or a program built, so the component cannot be used for
    // matching. Both callers look at unsupported_regexp and turn it into an error.
    if (compiled.unsupported_regexp) {
        return compiled;
    }
    // The shapes that the grants and most hand-written patterns have are
    // matched directly: fixed text, a lone "*", and one "*" between fixed
    // texts, whose group is then simply what lies between them.
    const auto is_plain = [](const Part& part, PartType type) {
        return part.type == type && part.modifier == Modifier::None && part.prefix.empty() && part.suffix.empty();
    };
    // The index of the first part that is not fixed text; the number of parts stands for "there is
    // none".
    std::size_t wildcard = parts->size();
    for (std::size_t i = 0; i < parts->size(); ++i) {
        if ((*parts)[i].type != PartType::FixedText) {
            wildcard = i;
            break;
        }
    }
    // A wildcard without a modifier takes its prefix and suffix as plain
    // text: "/*" is the text "/" and then "*".
    const bool one_plain_wildcard = wildcard < parts->size() && (*parts)[wildcard].type == PartType::FullWildcard
        && (*parts)[wildcard].modifier == Modifier::None
        && std::all_of(parts->begin(), parts->end(),
            [&](const Part& part) { return &part == &(*parts)[wildcard] || is_plain(part, PartType::FixedText); });
    if (parts->empty()) {
        component.shape = UrlPattern::Shape::Empty;
    } else if (parts->size() == 1 && is_plain(parts->front(), PartType::FixedText)) {
        component.shape = UrlPattern::Shape::Literal;
        component.text = parts->front().value;
    } else if (one_plain_wildcard && parts->size() == 1 && is_plain(parts->front(), PartType::FullWildcard)
        && host_wildcard == HostWildcard::AnyText) {
        // Only where any text will do. In a grant's hostname a lone "*" becomes an Affix with no
        // fixed text and labels_only set, so that an empty host or "a..b" is still refused.
        component.shape = UrlPattern::Shape::MatchAll;
    } else if (one_plain_wildcard) {
        component.shape = UrlPattern::Shape::Affix;
        component.labels_only = host_wildcard == HostWildcard::Labels;
        for (std::size_t i = 0; i < parts->size(); ++i) {
            const Part& part = (*parts)[i];
            if (i == wildcard) {
                component.text += part.prefix;
                component.head = static_cast<std::uint32_t>(component.text.size());
                component.text += part.suffix;
            } else {
                component.text += part.value;
            }
        }
    } else {
        component.shape = UrlPattern::Shape::Program;
        ProgramBuilder(component, options, host_wildcard).build(*parts);
    }
    return compiled;
}

Error unsupported_regexp_error(std::string_view component, std::string_view regexp)
{
    return make_error("regular-expression groups are not supported: " + quoted(regexp) + " in the "
        + std::string(component) + " pattern");
}

// Finds out by trial whether the pattern can match a special scheme, so "http{s}?" and "*" count
// as well as "https". The answer chooses the rules for the pathname.
bool protocol_component_matches_special_scheme(const Component& protocol)
{
    return std::any_of(SPECIAL_SCHEMES.begin(), SPECIAL_SCHEMES.end(),
        [&](std::string_view scheme) { return component_test(protocol, scheme); });
}

// ---------------------------------------------------------------------------
// The constructor string parser

class ConstructorStringParser {
public:
    static std::optional<UrlPatternInit> parse(std::string_view input, Error& error)
    {
        std::optional<std::vector<Token>> tokens = Tokenizer::tokenize(input, TokenizePolicy::Lenient, error);
        if (!tokens) {
            return std::nullopt;
        }
        ConstructorStringParser parser(input, std::move(*tokens));
        if (!parser.run(error)) {
            return std::nullopt;
        }
        return std::move(parser.m_result);
    }

private:
    enum class State : std::uint8_t {
        Init,
        Protocol,
        // A passing state without a component of its own: the text may be credentials or already
        // the host, and which one it is shows only when an "@" or the end of the authority is
        // found.
        Authority,
        Username,
        Password,
        Hostname,
        Port,
        Pathname,
        Search,
        Hash,
        Done,
    };

    ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
        : m_input(input)
        , m_tokens(std::move(tokens))
    {
    }

    bool run(Error& error)
    {
        while (m_token_index < m_tokens.size()) {
            // The step to the next token. change_state and the rewinds set it to 0 because they
            // have already placed the index; without that, the first token of the new component
            // would be skipped.
            m_token_increment = 1;
            if (m_tokens[m_token_index].type == TokenType::End) {
                if (m_state == State::Init) {
                    // No protocol was found, so the string is relative and
                    // starts with whichever component its first token opens.
                    rewind();
                    if (is_hash_prefix()) {
                        change_state(State::Hash, 1);
                    } else if (is_search_prefix()) {
                        change_state(State::Search, 1);
                    } else {
                        change_state(State::Pathname, 0);
                    }
                    m_token_index += m_token_increment;
                    // Starts again from the first token in the new state. No member has been
                    // written yet, as Init has none.
                    continue;
                }
                if (m_state == State::Authority) {
                    // No "@" up to the end: there are no credentials.
                    rewind_and_set_state(State::Hostname);
                    m_token_index += m_token_increment;
                    continue;
                }
                // Moving to Done stores the component that was open at the end.
                change_state(State::Done, 0);
                break;
            }
            // Component boundaries never fall inside a "{...}" group.
            if (is_group_open()) {
                ++m_group_depth;
                m_token_index += m_token_increment;
                continue;
            }
            // Inside a group all tokens are passed over except the closing one, which goes on to
            // the switch but matches none of the separators there.
            if (m_group_depth > 0) {
                if (is_group_close()) {
                    --m_group_depth;
                } else {
                    m_token_index += m_token_increment;
                    continue;
                }
            }
            switch (m_state) {
            case State::Init:
                // A ":" shows that there is a protocol. The tokens are then read a second time in
                // the Protocol state, which stores the text once it reaches the same ":" again.
                if (is_protocol_suffix()) {
                    rewind_and_set_state(State::Protocol);
                }
                break;
            case State::Protocol:
                if (is_protocol_suffix()) {
                    // Has to happen before change_state, because it cuts the protocol text between
                    // the component's start and the current token, and change_state moves both.
                    if (!compute_protocol_matches_special_scheme(error)) {
                        return false;
                    }
                    State next_state = State::Pathname;
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next_state = State::Authority;
                        // Skips the ":" and both slashes. Without slashes only the ":" is skipped:
                        // "https:example.com" still goes on to an authority, while "data:text"
                        // goes on to the pathname.
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next_state = State::Authority;
                    }
                    change_state(next_state, skip);
                }
                break;
            case State::Authority:
                if (is_identity_terminator()) {
                    // An "@" was found, so the authority begins with credentials and is read again
                    // from its start as a username.
                    rewind_and_set_state(State::Username);
                } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
                    rewind_and_set_state(State::Hostname);
                }
                break;
            case State::Username:
                if (is_password_prefix()) {
                    change_state(State::Password, 1);
                } else if (is_identity_terminator()) {
                    change_state(State::Hostname, 1);
                }
                break;
            case State::Password:
                if (is_identity_terminator()) {
                    change_state(State::Hostname, 1);
                }
                break;
            case State::Hostname:
                // Brackets are counted so that the colons of an IPv6 address are not taken for the
                // start of a port.
                if (is_non_special_pattern_char(m_token_index, '[')) {
                    ++m_hostname_ipv6_bracket_depth;
                } else if (is_non_special_pattern_char(m_token_index, ']')) {
                    --m_hostname_ipv6_bracket_depth;
                } else if (is_non_special_pattern_char(m_token_index, ':') && m_hostname_ipv6_bracket_depth == 0) {
                    change_state(State::Port, 1);
                } else if (is_pathname_start()) {
                    // Skips nothing because the "/" belongs to the pathname, whereas "?" and "#"
                    // only separate and are skipped by the calls below.
                    change_state(State::Pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::Search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Port:
                if (is_pathname_start()) {
                    change_state(State::Pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::Search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Pathname:
                if (is_search_prefix()) {
                    change_state(State::Search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Search:
                if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Hash:
            case State::Done:
                break;
            }
            m_token_index += m_token_increment;
        }
        // A pattern that names a host but no port means the default port; an
        // author who wants any port writes ":*".
        if (m_result.hostname && !m_result.port) {
            m_result.port = std::string();
        }
        return true;
    }

    std::optional<std::string>* result_member(State state)
    {
        switch (state) {
        case State::Protocol:
            return &m_result.protocol;
        case State::Username:
            return &m_result.username;
        case State::Password:
            return &m_result.password;
        case State::Hostname:
            return &m_result.hostname;
        case State::Port:
            return &m_result.port;
        case State::Pathname:
            return &m_result.pathname;
        case State::Search:
            return &m_result.search;
        case State::Hash:
            return &m_result.hash;
        // These states have no component of their own. For them change_state stores nothing.
        case State::Init:
        case State::Authority:
        case State::Done:
            break;
        }
        return nullptr;
    }

    static bool is_one_of(State state, std::initializer_list<State> states)
    {
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    // Closes the current component and opens the next. The text between m_component_start and the
    // current token is stored first, since the lines at the end move both marks. A component that
    // the string passed over gets a value here, so that it does not later count as absent and turn
    // into "*".
    void change_state(State new_state, std::size_t skip)
    {
        if (std::optional<std::string>* member = result_member(m_state)) {
            *member = make_component_string();
        }
        if (m_state != State::Init && new_state != State::Done) {
            // "data:text" goes from the protocol straight to the pathname, which says that there
            // is no host, so the hostname is empty and not a wildcard.
            if (is_one_of(m_state, { State::Protocol, State::Authority, State::Username, State::Password })
                && is_one_of(new_state, { State::Port, State::Pathname, State::Search, State::Hash })
                && !m_result.hostname) {
                m_result.hostname = std::string();
            }
            if (is_one_of(m_state,
                    { State::Protocol, State::Authority, State::Username, State::Password, State::Hostname,
                        State::Port })
                && is_one_of(new_state, { State::Search, State::Hash }) && !m_result.pathname) {
                m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
            }
            if (is_one_of(m_state,
                    { State::Protocol, State::Authority, State::Username, State::Password, State::Hostname, State::Port,
                        State::Pathname })
                && new_state == State::Hash && !m_result.search) {
                // A pattern that goes on to a hash without a search means an empty search. One
                // that simply ends before the search leaves it absent, and it then matches
                // anything.
                m_result.search = std::string();
            }
        }
        m_state = new_state;
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    // Goes back to the start of the current component, not of the string. Unlike change_state it
    // stores nothing.
    void rewind()
    {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }

    void rewind_and_set_state(State state)
    {
        rewind();
        m_state = state;
    }

    // Looking ahead past the last token gives the end token, whose empty value equals no
    // character, so callers need no bounds check.
    const Token& safe_token(std::size_t index) const
    {
        if (index < m_tokens.size()) {
            return m_tokens[index];
        }
        assert(!m_tokens.empty() && m_tokens.back().type == TokenType::End);
        return m_tokens.back();
    }

    bool is_non_special_pattern_char(std::size_t index, char value) const
    {
        const Token& token = safe_token(index);
        if (token.value.size() != 1 || token.value[0] != value) {
            return false;
        }
        // An escaped character counts like a plain one, while a name, a regexp or a modifier with
        // the same text does not.
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar
            || token.type == TokenType::InvalidChar;
    }

    bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ':'); }
    bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, '@'); }
    bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ':'); }
    bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, '/'); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, '#'); }
    bool is_group_open() const { return m_tokens[m_token_index].type == TokenType::Open; }
    bool is_group_close() const { return m_tokens[m_token_index].type == TokenType::Close; }

    bool next_is_authority_slashes() const
    {
        return is_non_special_pattern_char(m_token_index + 1, '/')
            && is_non_special_pattern_char(m_token_index + 2, '/');
    }

    // A "?" is a modifier after a name, regexp, group or wildcard, and the
    // start of the search everywhere else.
    bool is_search_prefix() const
    {
        // The tokenizer reads a plain "?" as a modifier, so this line is true only for an escaped
        // one. In "/a?b" the "?" follows a character and starts the search; in "/:id?" it follows
        // a name and stays a modifier.
        if (is_non_special_pattern_char(m_token_index, '?')) {
            return true;
        }
        if (m_tokens[m_token_index].value != "?") {
            return false;
        }
        if (m_token_index == 0) {
            return true;
        }
        const TokenType previous = safe_token(m_token_index - 1).type;
        return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close
            && previous != TokenType::Asterisk;
    }

    std::string make_component_string() const
    {
        assert(m_token_index < m_tokens.size());
        // Cut from the original string by byte offsets, so escapes, braces and groups remain as
        // written. Each component is tokenized again, strictly, when it is compiled.
        const std::size_t begin = safe_token(m_component_start).index;
        const std::size_t end = m_tokens[m_token_index].index;
        return std::string(m_input.substr(begin, end - begin));
    }

    // Whether the protocol can be a special scheme decides whether an
    // authority follows without "//" and whether the pathname defaults to "/".
    bool compute_protocol_matches_special_scheme(Error& error)
    {
        const std::string protocol = make_component_string();
        // Compiled only to answer this one question; UrlPatternBuilder::create compiles the
        // protocol again for the finished pattern.
        std::optional<CompiledComponent> compiled
            = compile_component(protocol, canonicalize_protocol, DEFAULT_OPTIONS, HostWildcard::AnyText, error);
        if (!compiled) {
            return false;
        }
        if (compiled->unsupported_regexp) {
            error = unsupported_regexp_error("protocol", *compiled->unsupported_regexp);
            return false;
        }
        if (protocol_component_matches_special_scheme(compiled->component)) {
            m_protocol_matches_special_scheme = true;
        }
        return true;
    }

    std::string_view m_input;
    std::vector<Token> m_tokens;
    UrlPatternInit m_result;
    // An index into the tokens, not a byte offset. It changes only when a new component is opened,
    // which is what makes the rewinds possible.
    std::size_t m_component_start = 0;
    std::size_t m_token_index = 0;
    std::size_t m_token_increment = 1;
    std::size_t m_group_depth = 0;
    // Signed: a stray "]" takes it below zero, and then no ":" opens a port.
    int m_hostname_ipv6_bracket_depth = 0;
    bool m_protocol_matches_special_scheme = false;
    State m_state = State::Init;
};

// ---------------------------------------------------------------------------
// URLPatternInit processing

enum class ProcessType : std::uint8_t { Pattern, Url };

// Text from a base URL is meant literally. In a pattern its special characters need escaping, or a
// "*" in the base path would become a wildcard; for matching a URL the text is used as it is.
std::string process_base_url_string(std::string_view input, ProcessType type)
{
    return type == ProcessType::Pattern ? escape_pattern_string(input) : std::string(input);
}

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
    // In a pattern the leading slash may also be written as "\/" or "{/".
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
std::optional<UrlPatternInit> process_init(const UrlPatternInit& init, ProcessType type, Error& error)
{
    // Members come first from the base URL and are then overwritten by what the input itself
    // gives. For a pattern the input's values are copied unencoded, since they may hold pattern
    // syntax and are canonicalised piece by piece when compiled; for a URL they are canonicalised
    // here.
    UrlPatternInit result;
    if (type == ProcessType::Url) {
        result = UrlPatternInit { "", "", "", "", "", "", "", "", std::nullopt };
    }
    std::optional<Url> base_url;
    if (init.base_url) {
        base_url = Url::parse(*init.base_url);
        if (!base_url) {
            error = make_error("invalid base URL " + quoted(*init.base_url));
            return std::nullopt;
        }
        // A component is inherited only if neither it nor one that ranks before it is given. With
        // a pathname in the input, the protocol, hostname and port come from the base URL, but its
        // search and hash do not.
        const bool has_protocol = init.protocol.has_value();
        const bool has_hostname = init.hostname.has_value();
        const bool has_port = init.port.has_value();
        const bool has_pathname = init.pathname.has_value();
        if (!has_protocol) {
            result.protocol = process_base_url_string(base_url->scheme(), type);
        }
        // Credentials are inherited only for a URL to be matched. A pattern leaves them absent, so
        // the credentials of its base URL do not become a condition.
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
            // A port is only digits or empty, so there is nothing to escape.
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
    const bool canonicalize = type == ProcessType::Url;
    if (init.protocol) {
        std::string stripped = *init.protocol;
        // Accepts "https:" as well as "https". Only one colon is removed.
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
        result.protocol = std::move(stripped);
    }
    if (init.username) {
        result.username = canonicalize ? percent_encode(*init.username, EncodeSet::Userinfo) : *init.username;
    }
    if (init.password) {
        result.password = canonicalize ? percent_encode(*init.password, EncodeSet::Userinfo) : *init.password;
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
            std::optional<std::string_view> protocol;
            // Depends on the protocol having been settled above, either given or inherited: "443"
            // with "https" becomes the empty port.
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
        // A relative path replaces what follows the last slash of the base path: "c" with the base
        // path "/a/b" becomes "/a/c". An opaque base path has no such structure and is not used.
        if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            const std::string base_path = process_base_url_string(base_url->pathname(), type);
            const std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) {
                pathname = base_path.substr(0, slash + 1) + pathname;
            }
        }
        if (canonicalize) {
            const std::string protocol = result.protocol.value_or("");
            // An unknown protocol is treated like a special one, so its path is resolved and
            // encoded like that of an https URL.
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
        // The question mark may be written or left out; matched values do not contain it either.
        std::string stripped = without_prefix(*init.search, '?');
        result.search = canonicalize ? percent_encode(without_tab_or_newline(stripped), EncodeSet::SpecialQuery)
                                     : std::move(stripped);
    }
    if (init.hash) {
        std::string stripped = without_prefix(*init.hash, '#');
        result.hash = canonicalize ? percent_encode(without_tab_or_newline(stripped), EncodeSet::Fragment)
                                   : std::move(stripped);
    }
    return result;
}

// Looks at how the text begins, including the forms "{[" and "\[" in which a pattern may write the
// bracket. The answer chooses the encoder for the whole hostname.
bool is_ipv6_hostname_pattern(std::string_view input)
{
    if (input.size() < 2) {
        return false;
    }
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

std::array<std::optional<std::string>*, URL_PATTERN_COMPONENT_COUNT> members(UrlPatternInit& init)
{
    // The order has to be that of UrlPatternComponent, because callers pair these entries by index
    // with compiled components and URL values. The pointers are valid only as long as `init` is.
    return { &init.protocol, &init.username, &init.password, &init.hostname, &init.port, &init.pathname, &init.search,
        &init.hash };
}

// The values of a URL that the components are matched against.
std::array<std::string, URL_PATTERN_COMPONENT_COUNT> url_values(const Url& url)
{
    // The same order as in members(). The search and hash lose their "?" and "#", since the
    // patterns are stored without them.
    return { std::string(url.scheme()), url.username(), url.password(), url.hostname(), url.port(), url.pathname(),
        without_prefix(url.search(), '?'), without_prefix(url.hash(), '#') };
}

} // namespace

// The URLPattern constructor after its input has become a dictionary.
class UrlPatternBuilder {
public:
    enum class Completion : std::uint8_t { None, Grant };

    static Result<UrlPattern> create(const UrlPatternInit& init, Completion completion)
    {
        Error error;
        std::optional<UrlPatternInit> processed = process_init(init, ProcessType::Pattern, error);
        if (!processed) {
            return error;
        }
        for (std::optional<std::string>* member : members(*processed)) {
            // Whatever the pattern left open matches anything. After this loop every member has a
            // value, which the dereferences below rely on.
            if (!*member) {
                *member = "*";
            }
        }
        // Works on the text as written, so it applies only to a protocol that is exactly a special
        // scheme. "https" with the port "443" gets an empty port, because that is what a matching
        // URL reports.
        if (is_special_scheme(*processed->protocol)) {
            const std::optional<std::uint16_t> default_port = Url::default_port(*processed->protocol);
            if (default_port && *processed->port == std::to_string(*default_port)) {
                processed->port = std::string();
            }
        }
        if (completion == Completion::Grant) {
            if (processed->search->empty()) {
                processed->search = "*";
            }
            if (processed->hash->empty()) {
                processed->hash = "*";
            }
            if (processed->pathname->empty() || *processed->pathname == "/") {
                processed->pathname = "*";
            }
        }
        const HostWildcard host_wildcard
            = completion == Completion::Grant ? HostWildcard::Labels : HostWildcard::AnyText;

        UrlPattern pattern;
        std::array<std::optional<std::string>, URL_PATTERN_COMPONENT_COUNT> unsupported;
        const auto compile_into = [&](UrlPatternComponent which, std::string_view input, Encoder encoder,
                                      Options options, HostWildcard wildcard) {
            // On failure the message is left in `error`, which the code after the calls returns.
            std::optional<CompiledComponent> compiled = compile_component(input, encoder, options, wildcard, error);
            if (!compiled) {
                return false;
            }
            const auto index = static_cast<std::size_t>(which);
            pattern.m_components[index] = std::move(compiled->component);
            unsupported[index] = std::move(compiled->unsupported_regexp);
            return true;
        };
        // Comes first because the compiled protocol decides how the pathname is encoded and split
        // below.
        if (!compile_into(UrlPatternComponent::Protocol, *processed->protocol, canonicalize_protocol, DEFAULT_OPTIONS,
                HostWildcard::AnyText)) {
            return error;
        }
        const std::size_t protocol_index = static_cast<std::size_t>(UrlPatternComponent::Protocol);
        if (unsupported[protocol_index]) {
            // Without matching the protocol there is no telling which
            // pathname rules apply, so this cannot wait until the end.
            return unsupported_regexp_error("protocol", *unsupported[protocol_index]);
        }
        const bool special = protocol_component_matches_special_scheme(pattern.m_components[protocol_index]);
        // The chain stops at the first component that fails, so `error` holds the message of that
        // one.
        const bool ok = compile_into(UrlPatternComponent::Username, *processed->username, canonicalize_userinfo,
                            DEFAULT_OPTIONS, HostWildcard::AnyText)
            && compile_into(UrlPatternComponent::Password, *processed->password, canonicalize_userinfo, DEFAULT_OPTIONS,
                HostWildcard::AnyText)
            && compile_into(UrlPatternComponent::Hostname, *processed->hostname,
                is_ipv6_hostname_pattern(*processed->hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
                HOSTNAME_OPTIONS, host_wildcard)
            && compile_into(UrlPatternComponent::Port, *processed->port, canonicalize_port_alone, DEFAULT_OPTIONS,
                HostWildcard::AnyText)
            && compile_into(UrlPatternComponent::Pathname, *processed->pathname,
                special ? canonicalize_pathname : canonicalize_opaque_pathname,
                special ? PATHNAME_OPTIONS : DEFAULT_OPTIONS, HostWildcard::AnyText)
            && compile_into(UrlPatternComponent::Search, *processed->search, canonicalize_search, DEFAULT_OPTIONS,
                HostWildcard::AnyText)
            && compile_into(
                UrlPatternComponent::Hash, *processed->hash, canonicalize_hash, DEFAULT_OPTIONS, HostWildcard::AnyText);
        if (!ok) {
            return error;
        }
        // Checked only after all components have compiled, so a pattern that is malformed anywhere
        // is reported as malformed, and only a valid one as unsupported.
        for (std::size_t i = 0; i < URL_PATTERN_COMPONENT_COUNT; ++i) {
            if (unsupported[i]) {
                return unsupported_regexp_error(
                    url_pattern_component_name(static_cast<UrlPatternComponent>(i)), *unsupported[i]);
            }
        }
        return pattern;
    }

    static Result<UrlPattern> create_from_string(
        std::string_view constructor_string, std::optional<std::string_view> base_url, Completion completion)
    {
        const std::string input = to_scalar_values(constructor_string);
        Error error;
        std::optional<UrlPatternInit> init = ConstructorStringParser::parse(input, error);
        if (!init) {
            return error;
        }
        // A relative pattern such as "/a" gets its protocol from a base URL; without one there is
        // nothing to tell which sites it is meant for.
        if (!base_url && !init->protocol) {
            return make_error("the pattern " + quoted(input) + " has no protocol and no base URL was given");
        }
        if (base_url) {
            init->base_url = to_scalar_values(*base_url);
        }
        return create(*init, completion);
    }

    static std::optional<UrlPatternResult> exec(
        const UrlPattern& pattern, const std::array<std::string, URL_PATTERN_COMPONENT_COUNT>& values)
    {
        UrlPatternResult result;
        // Every component has to match, and the first that does not ends the search. The index is
        // the same in the components, the values and the results.
        for (std::size_t i = 0; i < URL_PATTERN_COMPONENT_COUNT; ++i) {
            std::optional<UrlPatternComponentResult> component = component_exec(pattern.m_components[i], values[i]);
            if (!component) {
                return std::nullopt;
            }
            result.components[i] = std::move(*component);
        }
        return result;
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
    return "";
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string, std::optional<std::string_view> base_url)
{
    return UrlPatternBuilder::create_from_string(constructor_string, base_url, UrlPatternBuilder::Completion::None);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init)
{
    // The input is made valid UTF-8 here because create does not do it; the route through a string
    // has already converted its text.
    return UrlPatternBuilder::create(to_scalar_values(init), UrlPatternBuilder::Completion::None);
}

Result<UrlPattern> UrlPattern::compile_grant_pattern(std::string_view constructor_string)
{
    return UrlPatternBuilder::create_from_string(
        constructor_string, std::nullopt, UrlPatternBuilder::Completion::Grant);
}

bool UrlPattern::test(const Url& url) const
{
    // The components most likely to differ come first, and a lone "*" is
    // never read from the URL at all.
    const auto matches = [&](UrlPatternComponent which, auto&& read) {
        const Component& component = m_components[static_cast<std::size_t>(which)];
        // `read` is not called for this shape. For the others it is called only when the turn of
        // that component comes.
        if (component.shape == Shape::MatchAll) {
            return true;
        }
        return component_test(component, read());
    };
    // Views into the URL's serialisation: a grant check allocates nothing.
    return matches(UrlPatternComponent::Protocol, [&] { return url.scheme(); })
        && matches(UrlPatternComponent::Hostname, [&] { return url.hostname_view(); })
        && matches(UrlPatternComponent::Port, [&] { return url.port_view(); })
        && matches(UrlPatternComponent::Pathname, [&] { return url.pathname_view(); })
        && matches(UrlPatternComponent::Search, [&] { return url.query(); })
        && matches(UrlPatternComponent::Hash, [&] { return url.fragment(); })
        && matches(UrlPatternComponent::Username, [&] { return url.username_view(); })
        && matches(UrlPatternComponent::Password, [&] { return url.password_view(); });
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const
{
    std::optional<Url> url;
    if (base_url) {
        url = Url::parse(input, *base_url);
    } else {
        url = Url::parse(input);
    }
    // Input that does not parse as a URL counts as not matching; there is no separate error.
    return url && test(*url);
}

bool UrlPattern::test(const UrlPatternInit& input) const
{
    // Goes through exec, since the members have to be processed into values first.
    return exec(input).has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const
{
    return UrlPatternBuilder::exec(*this, url_values(url));
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input, std::optional<std::string_view> base_url) const
{
    std::optional<Url> url;
    if (base_url) {
        url = Url::parse(input, *base_url);
    } else {
        url = Url::parse(input);
    }
    if (!url) {
        return std::nullopt;
    }
    return exec(*url);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const
{
    Error error;
    // Members that cannot be canonicalised describe no URL, so the result is "no match" and the
    // error text is dropped.
    std::optional<UrlPatternInit> processed = process_init(to_scalar_values(input), ProcessType::Url, error);
    if (!processed) {
        return std::nullopt;
    }
    std::array<std::string, URL_PATTERN_COMPONENT_COUNT> values;
    const auto fields = members(*processed);
    for (std::size_t i = 0; i < URL_PATTERN_COMPONENT_COUNT; ++i) {
        // A member that was neither given nor inherited is the empty string here, and not "*" as
        // in a pattern.
        values[i] = fields[i]->value_or("");
    }
    return UrlPatternBuilder::exec(*this, values);
}

} // namespace murvo::runtime
