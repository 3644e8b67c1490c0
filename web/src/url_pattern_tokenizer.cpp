// The URL Pattern Standard's tokenizer: a pattern string (or a whole
// constructor string) into the tokens that the two parsers read.

#include "url_pattern_internal.h"

#include <unicode/uchar.h>

namespace murvo::web::url_pattern_internal {

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t cp, bool first)
{
    if (cp == '$' || cp == '_') {
        return true;
    }
    const auto c = static_cast<UChar32>(cp);
    // Digits have ID_Continue but not ID_Start, so a name can't begin with one. The parser relies
    // on this to keep its numbered names apart from written ones.
    if (first) {
        return u_hasBinaryProperty(c, UCHAR_ID_START) != 0;
    }
    // The zero-width non-joiner and joiner are accepted after the first code point, as in
    // ECMAScript identifiers.
    return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE) != 0;
}

namespace {

// https://urlpattern.spec.whatwg.org/#tokenizing
class Tokenizer {
public:
    // The tokens hold views into input, so the text must outlive them. Under the strict policy the
    // first error discards all tokens gathered so far.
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

    // At the top of the loop m_index is the start of the next token. Each branch either adds one
    // token, which moves m_index past it, or returns false. A ")" outside a group has no branch of
    // its own and becomes an ordinary Char.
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
                // Without this check the next read would decode past the end of the input.
                if (m_next_index == m_input.size()) {
                    if (!tokenizing_error(m_next_index, m_index, "a \"\\\" at the end escapes nothing", error)) {
                        return false;
                    }
                    continue;
                }
                // The value leaves out the backslash while the token's index still points at it:
                // "\:" at offset 0 gives index 0 and value ":". Any code point may be escaped,
                // whether or not it is special.
                const std::size_t escaped_index = m_next_index;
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
        // Added after every successful run, with an empty value and the input's length as its
        // index. Empty input gives just this token, and the pattern parser depends on it as its
        // stop mark.
        add_token_with_default_length(TokenType::End, m_index, m_index);
        return true;
    }

    // Entered with m_index at the ":", which the token's value leaves out. For ":id/" at offset 0,
    // name_start is 1, the "/" at 3 stops the scan, and the value is "id".
    bool name(Error& error)
    {
        std::size_t name_position = m_next_index;
        const std::size_t name_start = name_position;
        while (name_position < m_input.size()) {
            seek_and_get_next_code_point(name_position);
            const bool first = name_position == name_start;
            if (!is_valid_name_code_point(m_code_point, first)) {
                break;
            }
            // Moves on only once the code point is accepted, so after a break this is the end of
            // the name and the rejected code point is left for the next token.
            name_position = m_next_index;
        }
        if (name_position <= name_start) {
            // Resuming at name_start means that a lenient run marks just the ":" as invalid and
            // reads what follows again as ordinary tokens.
            return tokenizing_error(name_start, m_index, "\":\" is not followed by a valid group name", error);
        }
        add_token_with_default_length(TokenType::Name, name_position, name_start);
        return true;
    }

    // Finds the ")" that matches the "(" at m_index, with depth starting at 1 for that opening
    // one. Every error resumes at regexp_start, so a lenient run turns just the "(" into an
    // invalid-char token and tokenizes the rest of the group again.
    bool regexp(Error& error)
    {
        static constexpr std::string_view MALFORMED = "malformed regular-expression group";
        std::size_t depth = 1;
        std::size_t regexp_position = m_next_index;
        const std::size_t regexp_start = regexp_position;
        while (regexp_position < m_input.size()) {
            seek_and_get_next_code_point(regexp_position);
            // The body of a group must be ASCII. The same test is repeated below for an escaped
            // character, which would otherwise slip past it.
            if (m_code_point > 0x7F) {
                return tokenizing_error(regexp_start, m_index, MALFORMED, error);
            }
            // The outer group may not be a "(?" group itself; that form is accepted only when
            // nested.
            if (regexp_position == regexp_start && m_code_point == '?') {
                return tokenizing_error(regexp_start, m_index, MALFORMED, error);
            }
            // The backslash and its character are skipped as a pair, so in "(a\)b)" the escaped
            // ")" doesn't lower the depth and the group runs to the last one.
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
                // The look-ahead is undone, so the next turn of the loop starts at the "?" right
                // after the nested "(".
                m_next_index = temporary_position;
            }
            regexp_position = m_next_index;
        }
        // Reached with a depth above zero when the input ran out first, as in "(a(?:b)", where the
        // one ")" closes the inner group.
        if (depth != 0) {
            return tokenizing_error(regexp_start, m_index, "unbalanced \"(\"", error);
        }
        // regexp_position is already past the closing ")", hence the extra 1. For "(\d+)" at
        // offset 0 the start is 1 and the position 5, so the length is 3. For "()" it is 0, which
        // is refused.
        const std::size_t regexp_length = regexp_position - regexp_start - 1;
        if (regexp_length == 0) {
            return tokenizing_error(regexp_start, m_index, "empty regular-expression group", error);
        }
        add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
        return true;
    }

    // Callers must make sure that m_next_index is inside the input. m_index stays where it is, so
    // scanning ahead doesn't lose the start of the current token.
    void get_next_code_point()
    {
        const Utf8CodePoint cp = decode_utf8(m_input, m_next_index);
        m_code_point = cp.value;
        m_next_index += cp.length;
    }

    void seek_and_get_next_code_point(std::size_t index)
    {
        m_next_index = index;
        get_next_code_point();
    }

    // The one place that moves m_index. The token records the old value, the offset where its
    // syntax begins, even when the value starts later, as it does for names, groups and escapes.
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
        // Fits tokens of a single code point: m_next_index must still be where the read at m_index
        // left it.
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
        // Callers return this result directly, so true lets run continue from next_position, and
        // error is left untouched.
        add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
        return true;
    }

    std::string_view m_input;
    TokenizePolicy m_policy;
    std::vector<Token> m_tokens;
    // Start of the token being read, as a byte offset. m_next_index is the offset just past the
    // code point decoded last, which may be well ahead of it while a name or group is scanned.
    std::size_t m_index = 0;
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;
};

} // namespace

// https://urlpattern.spec.whatwg.org/#tokenize
std::optional<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy, Error& error)
{
    return Tokenizer::tokenize(input, policy, error);
}

} // namespace murvo::web::url_pattern_internal
