// The URL Pattern Standard's pattern-string parser: the tokens of one
// component's pattern into a list of parts (fixed text, segment and full
// wildcards, regular-expression groups, with their prefixes, suffixes and
// modifiers), and back from parts to the normalised pattern string.

#include "url_pattern_internal.h"

#include <cassert>

namespace murvo::web::url_pattern_internal {

namespace {

// Turns pattern text into parts in one pass over the strict tokens, and writes parts back as text
// that parses to equivalent parts under the same options. On the way in, plain text gathers in a
// shared pending buffer until a group or the end forces it out as one encoded fixed part. That
// flush has to come before the next part is pushed, because the order of the list is the order of
// the pattern. The generator works from each part and its neighbours, adding braces, parentheses
// or a backslash where the bare text would be read differently.
constexpr std::string_view FULL_WILDCARD_REGEXP_VALUE = ".*";

bool is_regexp_special(char c)
{
    return std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos;
}

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string segment_wildcard_regexp(Options options)
{
    // With the delimiter '/' the result is "[^\/]+?", and with '-' it is "[^-]+?". Without a
    // delimiter it is "[^]+?", where ECMAScript's "[^]" matches any character. add_part compares
    // group text with this exact spelling, so parser and generator must both build it here.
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
    // '\0' stands for an option that is not set, so even a NUL byte in the pattern does not match
    // it. The size test keeps longer prefixes, and code points of several bytes, from matching on
    // their first byte.
    return code_point != '\0' && text.size() == 1 && text[0] == code_point;
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
class PatternParser {
public:
    // Token values are views into input, which must therefore stay alive for the whole parse. On
    // failure the partly built list is dropped with the parser and the caller gets nullopt.
    static std::optional<std::vector<Part>> parse(
        std::string_view input, Options options, Encoder encoder, Error& error)
    {
        std::optional<std::vector<Token>> tokens = tokenize(input, TokenizePolicy::Strict, error);
        if (!tokens) {
            return std::nullopt;
        }
        PatternParser parser(input, std::move(*tokens), options, encoder);
        if (!parser.run(error)) {
            return std::nullopt;
        }
        // m_parts is a member, not a local variable, so without std::move the return would copy
        // the list.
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

    // Each turn of the loop consumes at least one token or fails, and the End token is consumed
    // last, which ends the loop. With '/' as the prefix option, "/foo/:id?" first gathers "/foo"
    // as pending text. The second "/" is then taken together with the name, giving a fixed part
    // "/foo" and an optional segment wildcard "id" with prefix "/".
    bool run(Error& error)
    {
        while (m_index < m_tokens.size()) {
            // The character is taken before it is known whether a group follows. If none does, it
            // is not lost: fixed_token below picks it up as plain text.
            const Token* char_token = try_consume(TokenType::Char);
            const Token* name_token = try_consume(TokenType::Name);
            const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
            if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
                std::string prefix = char_token != nullptr ? std::string(char_token->value) : std::string();
                // Outside braces, just the option's prefix character can belong to a group. With
                // '/' as that option, "a:id" puts "a" into the fixed text and leaves the group
                // without a prefix.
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
            // An escaped character is tried only after the group check, so it can't become a
            // prefix: "\/:id" gives fixed text "/" followed by a group with no prefix.
            const Token* fixed_token = char_token != nullptr ? char_token : try_consume(TokenType::EscapedChar);
            if (fixed_token != nullptr) {
                m_pending_fixed_value += fixed_token->value;
                continue;
            }
            // Inside braces, text of any length may surround the group: "{/v:num.x}?" has prefix
            // "/v", name "num" and suffix ".x", and the "?" covers all three. Braces don't nest,
            // because a second "{" is neither text nor a group and so fails the check for "}".
            if (try_consume(TokenType::Open) != nullptr) {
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
            if (!maybe_add_part_from_pending_fixed_value(error)) {
                return false;
            }
            // Whatever fits no branch above ends up here, such as a stray "}" or a "+" with no
            // group before it, and is reported as an error unless it is the End token.
            if (!consume_required(TokenType::End, "the end of the pattern", error)) {
                return false;
            }
        }
        return true;
    }

    // Moves on only when the type matches, so callers can try one type after another. The End
    // token closes the list and is consumed by run's last step alone, which is why there is a
    // token to look at on every call. The returned pointer stays valid because m_tokens doesn't
    // change after construction.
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

    const Token* try_consume_modifier()
    {
        // "*" has a token type of its own because it can also be a wildcard, so both types have to
        // be tried.
        const Token* token = try_consume(TokenType::OtherModifier);
        return token != nullptr ? token : try_consume(TokenType::Asterisk);
    }

    const Token* try_consume_regexp_or_wildcard(const Token* name_token)
    {
        const Token* token = try_consume(TokenType::Regexp);
        // After a name, "*" is left for try_consume_modifier: ":id*" is a repeated segment
        // wildcard, not a name followed by a full wildcard. In "**" the first is the wildcard and
        // the second its modifier.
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
        // The End token has an empty value, so it is described in words instead of being quoted.
        std::string found = token.type == TokenType::End ? std::string("the end") : quoted(token.value);
        error = make_error("invalid pattern " + quoted(m_input) + ": expected " + std::string(what) + ", found " + found
            + " at offset " + std::to_string(token.index));
        return false;
    }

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
        // The encoder gets the whole run of text at once, not character by character. When it
        // fails, the error it was handed is passed up and parsing stops.
        std::optional<std::string> encoded = m_encoder(m_pending_fixed_value, error);
        if (!encoded) {
            return false;
        }
        m_pending_fixed_value.clear();
        m_parts.push_back(Part { PartType::FixedText, Modifier::None, std::move(*encoded), "", "", "" });
        return true;
    }

    // Decides what a group becomes: more pending text, a fixed part with a modifier, or a matching
    // part with a name. The caller passes null for each token that the pattern didn't have.
    bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
        const std::string& suffix, const Token* modifier_token, Error& error)
    {
        Modifier modifier = Modifier::None;
        if (modifier_token != nullptr) {
            modifier = modifier_token->value == "?" ? Modifier::Optional
                : modifier_token->value == "*"      ? Modifier::ZeroOrMore
                                                    : Modifier::OneOrMore;
        }
        // Braces without a group or modifier change nothing, so their text joins the pending run:
        // "x{abc}y" ends as the single fixed part "xabcy".
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == Modifier::None) {
            m_pending_fixed_value += prefix;
            return true;
        }
        // Text gathered before a "{...}" group has to be pushed ahead of it. For a group outside
        // braces, run has already done this and the call finds nothing pending.
        if (!maybe_add_part_from_pending_fixed_value(error)) {
            return false;
        }
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
            // A "{text}" group with a modifier: consume_text took all of its
            // text as the prefix, so there is never a suffix here.
            assert(suffix.empty());
            // An empty group such as "{}?" adds no part.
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
        // Classification goes by the text, not by how it was written: "(.*)" becomes the same kind
        // of part as "*", and with '/' as delimiter ":id([^\/]+?)" the same as ":id". The value is
        // then cleared, since the type alone says what to match.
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
            name = std::to_string(m_next_numeric_name);
            ++m_next_numeric_name;
        }
        // Fixed parts have an empty name, which can't equal a group's name, so they need no
        // exception here.
        const bool duplicate
            = std::any_of(m_parts.begin(), m_parts.end(), [&](const Part& part) { return part.name == name; });
        if (duplicate) {
            error = make_error(
                "invalid pattern " + quoted(m_input) + ": the group name " + quoted(name) + " is used twice");
            return false;
        }
        // Prefix and suffix are encoded separately, as literal text. The regular expression and
        // the name are stored without going through the encoder.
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

    std::string_view m_input;
    std::vector<Token> m_tokens;
    Options m_options;
    Encoder m_encoder;
    std::string m_segment_wildcard_regexp;
    std::vector<Part> m_parts;
    // Literal text not yet encoded, gathered from plain characters, escaped characters and brace
    // groups without a modifier. It must be flushed before another part is pushed.
    std::string m_pending_fixed_value;
    std::size_t m_index = 0;
    std::size_t m_next_numeric_name = 0;
};

bool first_code_point_is_name_part(std::string_view text)
{
    // Passing false asks whether the code point could continue a name, not start one, so a digit
    // counts. Empty text is ruled out before decoding.
    return !text.empty() && is_valid_name_code_point(decode_utf8(text, 0).value, false);
}

} // namespace

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input)
{
    std::string result;
    result.reserve(input.size());
    for (const char c : input) {
        // Working byte by byte is enough: the listed characters are all ASCII, and in UTF-8 the
        // bytes of a longer code point are 0x80 or above.
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) {
            result += '\\';
        }
        result += c;
    }
    return result;
}

std::optional<std::vector<Part>> parse_pattern_string(
    std::string_view input, Options options, Encoder encoder, Error& error)
{
    return PatternParser::parse(input, options, encoder, error);
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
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
            // The braces make the modifier apply to the whole text, as a modifier can't directly
            // follow plain characters.
            result += '{';
            result += escape_pattern_string(part.value);
            result += '}';
            result += modifier_string(part.modifier);
            continue;
        }
        const bool custom_name = !is_ascii_digit(part.name[0]);
        // A suffix, or a prefix other than the option's character, belongs to the group only
        // inside braces. Without them it would be read back as separate fixed text.
        bool needs_grouping
            = !part.suffix.empty() || (!part.prefix.empty() && !option_matches(part.prefix, options.prefix));
        // A bare ":id" absorbs what follows if that can extend it. Before the text "bar" it would
        // read as ":idbar", so "{:id}bar" is written, while "/bar" needs no braces. An unnamed
        // group after it would be taken as its regular expression, or its "*" as a modifier. A
        // modifier on this part already separates the two.
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None
            && next != nullptr && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::FixedText) {
                needs_grouping = first_code_point_is_name_part(next->value);
            } else {
                needs_grouping = is_ascii_digit(next->name[0]);
            }
        }
        // Fixed text "/foo/" followed by a group without a prefix would read back as "/foo" and a
        // group with prefix "/". Writing "/foo/{:id}" keeps the slash in the fixed text.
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
            // An unnamed segment wildcard has no short form, so its expression is written in full.
            // add_part recognises it again when the delimiter is the same.
            result += ')';
        } else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += '(';
            result += segment_wildcard_regexp(options);
            result += ')';
        } else if (part.type == PartType::FullWildcard) {
            // A bare "*" right after a group without a modifier would become that group's
            // modifier: "(a)" and a wildcard are written "(a)(.*)", not "(a)*". A brace, a prefix,
            // fixed text or an earlier modifier in between removes the ambiguity. After a custom
            // name "*" would be a modifier as well, so "(.*)" is used there too.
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
        // The backslash ends the name: name "id" with suffix "foo" becomes "{:id\foo}", where
        // "{:idfoo}" would be a longer name. Characters that can continue a name are not among
        // those escape_pattern_string escapes, so the backslash isn't doubled.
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

} // namespace murvo::web::url_pattern_internal
