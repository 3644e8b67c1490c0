// What the stages of the URL-pattern implementation share. Each stage of the
// URL Pattern Standard has a source file of its own, and a reader can take
// them in the standard's order:
//
//   url_pattern_tokenizer.cpp           the tokenizer (strict and lenient)
//   url_pattern_parser.cpp              the pattern-string parser into parts,
//                                       and the normalised pattern string
//   url_pattern_canonicalize.cpp        the component canonicalisers (the
//                                       "encoding callbacks")
//   url_pattern_matcher.cpp             a component's part list compiled into
//                                       a shape or a small program, and the
//                                       matcher that runs it
//   url_pattern_constructor_string.cpp  the constructor string parser
//   url_pattern.cpp                     URLPatternInit processing and the
//                                       URLPattern API itself
#pragma once

#include <murvo/web/result.h>
#include <murvo/web/url.h>
#include <murvo/web/url_pattern.h>
#include <murvo/web/utf8.h>

#include "url_internal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvo::web::url_pattern_internal {

// The compiled form of one component: a shape that needs no program, or a
// small program for the backtracking matcher.
struct Instruction {
    enum class Op : std::uint8_t {
        Literal, // text[a, a + b) must follow
        AnyExcept, // one code point other than `delimiter` ('\0': any)
        Split, // try a, and b if a fails
        Jump, // continue at a
        Save, // record the position in capture slot a
        Match, // succeed at the end of the input
    };
    Op op = Op::Match;
    char delimiter = '\0';
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};
using Op = Instruction::Op;

enum class Shape : std::uint8_t {
    Empty, // matches only the empty string
    Literal, // matches exactly `text`
    MatchAll, // a lone "*": matches everything, one group
    Affix, // text[0, head) "*" text[head, end): one group, the middle
    Program, // everything else
};

struct Component {
    std::string pattern;
    Shape shape = Shape::MatchAll;
    // An Affix whose "*" stands for whole hostname labels only.
    bool labels_only = false;
    std::uint32_t head = 0;
    std::string text;
    std::vector<Instruction> program;
    std::vector<std::string> group_names;
};

// ---------------------------------------------------------------------------
// Text
//
// The URL parser's byte classes, percent-encode sets and percent-encoder
// (url_internal.h), and the library's UTF-8 decoder (utf8.h), serve here too:
// a pattern's fixed text must come out byte for byte as the URL parser
// writes the same text.

using url_internal::ascii_lower;
using url_internal::is_ascii_digit;
using url_internal::is_ascii_hex_digit;

inline std::string quoted(std::string_view text)
{
    std::string out = "\"";
    out.append(text);
    out += '"';
    return out;
}

inline Error make_error(std::string message)
{
    return Error { std::move(message) };
}

inline constexpr std::array<std::string_view, 6> SPECIAL_SCHEMES = { "ftp", "file", "http", "https", "ws", "wss" };

inline bool is_special_scheme(std::string_view scheme)
{
    return std::find(SPECIAL_SCHEMES.begin(), SPECIAL_SCHEMES.end(), scheme) != SPECIAL_SCHEMES.end();
}

// ---------------------------------------------------------------------------
// Tokens (url_pattern_tokenizer.cpp)

enum class TokenType : std::uint8_t {
    Open,
    Close,
    Regexp,
    Name,
    Char,
    EscapedChar,
    OtherModifier,
    Asterisk,
    End,
    InvalidChar,
};

struct Token {
    TokenType type = TokenType::End;
    std::size_t index = 0; // byte offset in the input
    std::string_view value;
};

enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

// Whether a code point may start (`first`) or continue a group name: the
// identifier characters of ECMAScript.
[[nodiscard]] bool is_valid_name_code_point(char32_t cp, bool first);

// The standard's "tokenize". Strict tokenizing (pattern strings) fails on
// the first malformed construct; lenient tokenizing (the constructor string,
// where the ":" of "https://" is an ordinary character) records an
// invalid-char token and carries on. The tokens are views into `input`.
[[nodiscard]] std::optional<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy, Error& error);

// ---------------------------------------------------------------------------
// Component canonicalisers (url_pattern_canonicalize.cpp)

// The URL parser drops every tab and newline of its input, with or without
// a state override.
[[nodiscard]] std::string without_tab_or_newline(std::string_view input);

// An encoding callback: the canonical form of a piece of fixed text of one
// component, or none (with `error` set) when the URL parser would refuse it.
using Encoder = std::optional<std::string> (*)(std::string_view value, Error& error);

[[nodiscard]] std::optional<std::string> canonicalize_protocol(std::string_view value, Error& error);
[[nodiscard]] std::optional<std::string> canonicalize_userinfo(std::string_view value, Error& error);
[[nodiscard]] std::optional<std::string> canonicalize_hostname(std::string_view value, Error& error);
[[nodiscard]] std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value, Error& error);
// Against the protocol when one is known: its default port reads as no port.
[[nodiscard]] std::optional<std::string> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol, Error& error);
[[nodiscard]] std::optional<std::string> canonicalize_port_alone(std::string_view value, Error& error);
[[nodiscard]] std::optional<std::string> canonicalize_pathname(std::string_view value, Error& error);
[[nodiscard]] std::optional<std::string> canonicalize_opaque_pathname(std::string_view value, Error& error);
[[nodiscard]] std::optional<std::string> canonicalize_search(std::string_view value, Error& error);
[[nodiscard]] std::optional<std::string> canonicalize_hash(std::string_view value, Error& error);

// ---------------------------------------------------------------------------
// Parts and the pattern-string parser (url_pattern_parser.cpp)

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type = PartType::FixedText;
    Modifier modifier = Modifier::None;
    std::string value; // fixed text, or the regexp of a regexp part
    std::string name;
    std::string prefix;
    std::string suffix;
};

// The delimiter and prefix code points of a component; '\0' for none. The
// standard's three option sets only ever use "/" and ".".
struct Options {
    char delimiter = '\0';
    char prefix = '\0';
};

inline constexpr Options DEFAULT_OPTIONS {};
inline constexpr Options HOSTNAME_OPTIONS { '.', '\0' };
inline constexpr Options PATHNAME_OPTIONS { '/', '/' };

// The standard's "parse a pattern string": the part list of one component,
// its fixed texts canonicalised by `encoder`.
[[nodiscard]] std::optional<std::vector<Part>> parse_pattern_string(
    std::string_view input, Options options, Encoder encoder, Error& error);

// The standard's "generate a pattern string": the normalised pattern that the
// URLPattern getters return.
[[nodiscard]] std::string generate_pattern_string(const std::vector<Part>& parts, Options options);

// The text with every character that means something in a pattern string
// escaped with "\".
[[nodiscard]] std::string escape_pattern_string(std::string_view input);

// ---------------------------------------------------------------------------
// Compiled components and the matcher (url_pattern_matcher.cpp)

// How a full wildcard of the hostname matches: as the standard's ".*", or
// only as one or more non-empty dot-separated labels.
using HostWildcard = UrlPatternHostnameWildcard;

struct CompiledComponent {
    Component component;
    // The first regular-expression group of the component, which this
    // implementation refuses once the whole pattern is known to be valid.
    std::optional<std::string> unsupported_regexp;
};

// Parses one component's pattern string and compiles it into the shape or
// program that matches it.
[[nodiscard]] std::optional<CompiledComponent> compile_component(
    std::string_view input, Encoder encoder, Options options, HostWildcard host_wildcard, Error& error);

// Every component against its value, in the standard's order; none as soon
// as one does not match.
[[nodiscard]] std::optional<UrlPatternResult> exec_components(
    const std::array<Component, URL_PATTERN_COMPONENT_COUNT>& components,
    const std::array<std::string, URL_PATTERN_COMPONENT_COUNT>& values);

// Whether a compiled protocol component matches one of the special schemes,
// which decides how the rest of the pattern is read.
[[nodiscard]] bool protocol_component_matches_special_scheme(const Component& protocol);

[[nodiscard]] Error unsupported_regexp_error(std::string_view component, std::string_view regexp);

// ---------------------------------------------------------------------------
// The constructor string parser (url_pattern_constructor_string.cpp)

// The standard's "parse a constructor string": the dictionary that the
// string stands for, its members still pattern strings.
[[nodiscard]] std::optional<UrlPatternInit> parse_constructor_string(std::string_view input, Error& error);

} // namespace murvo::web::url_pattern_internal

namespace murvo::web {

struct UrlPattern::Compiled {
    std::array<url_pattern_internal::Component, URL_PATTERN_COMPONENT_COUNT> components;
};

} // namespace murvo::web
