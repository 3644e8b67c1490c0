// The URL Pattern Standard's constructor string parser: a whole pattern such
// as "https://*.example.com/inbox/*" split into the dictionary of component
// patterns, by a state machine over the lenient tokenizer's tokens.

#include "url_pattern_internal.h"

#include <cassert>
#include <initializer_list>

namespace murvo::web::url_pattern_internal {

namespace {

class ConstructorStringParser {
public:
    static std::optional<UrlPatternInit> parse(std::string_view input, Error& error)
    {
        std::optional<std::vector<Token>> tokens = tokenize(input, TokenizePolicy::Lenient, error);
        if (!tokens) {
            return std::nullopt;
        }
        // The parser keeps a view of the input, not a copy, so the caller's text must stay alive
        // until the components have been cut out as strings.
        ConstructorStringParser parser(input, std::move(*tokens));
        if (!parser.run(error)) {
            return std::nullopt;
        }
        return std::move(parser.m_result);
    }

private:
    // Init, Authority and Done have no member in the result, so leaving them through change_state
    // stores nothing.
    enum class State : std::uint8_t {
        Init,
        Protocol,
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

    // Returns false only when the protocol pattern cannot be compiled or needs an unsupported
    // regexp; the error is set by then.
    bool run(Error& error)
    {
        while (m_token_index < m_tokens.size()) {
            // A state change or rewind sets this to 0, so that the token now at m_token_index is
            // examined again under the new state instead of being stepped over. It must be reset
            // on each pass.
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
                        // The skip is 0 because the first token belongs to the pathname itself,
                        // whereas a leading "#" or "?" is dropped with a skip of 1.
                        change_state(State::Pathname, 0);
                    }
                    m_token_index += m_token_increment;
                    continue;
                }
                if (m_state == State::Authority) {
                    // No "@" up to the end: there are no credentials.
                    rewind_and_set_state(State::Hostname);
                    m_token_index += m_token_increment;
                    continue;
                }
                change_state(State::Done, 0);
                break;
            }
            // Component boundaries never fall inside a "{...}" group.
            if (is_group_open()) {
                ++m_group_depth;
                m_token_index += m_token_increment;
                continue;
            }
            if (m_group_depth > 0) {
                if (is_group_close()) {
                    // The closing token goes on to the switch, where its type keeps it from
                    // matching a delimiter. A "}" at depth zero never gets here, so the unsigned
                    // depth cannot wrap.
                    --m_group_depth;
                } else {
                    m_token_index += m_token_increment;
                    continue;
                }
            }
            switch (m_state) {
            case State::Init:
                if (is_protocol_suffix()) {
                    rewind_and_set_state(State::Protocol);
                }
                break;
            case State::Protocol:
                if (is_protocol_suffix()) {
                    // Must run before change_state, while the component start and the current
                    // token still enclose the protocol text. The flag it sets is also read later,
                    // for the default pathname.
                    if (!compute_protocol_matches_special_scheme(error)) {
                        return false;
                    }
                    State next_state = State::Pathname;
                    // One token for ":" alone, three for "://". So "data:foo" goes straight to a
                    // pathname "foo", while "https:example.com" still gets an authority because
                    // its scheme is special.
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next_state = State::Authority;
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next_state = State::Authority;
                    }
                    change_state(next_state, skip);
                }
                break;
            case State::Authority:
                if (is_identity_terminator()) {
                    rewind_and_set_state(State::Username);
                } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
                    // No "@" came before the authority ended, so the text since the component
                    // start is a host and perhaps a port, and is read again as such.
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
                // Colons inside brackets belong to the address: in "[::1]:80" the depth is 1 for
                // the first two and back to 0 at the last, which opens the port.
                if (is_non_special_pattern_char(m_token_index, '[')) {
                    ++m_hostname_ipv6_bracket_depth;
                } else if (is_non_special_pattern_char(m_token_index, ']')) {
                    --m_hostname_ipv6_bracket_depth;
                } else if (is_non_special_pattern_char(m_token_index, ':') && m_hostname_ipv6_bracket_depth == 0) {
                    change_state(State::Port, 1);
                } else if (is_pathname_start()) {
                    // "/" stays part of the pathname, hence skip 0; "?" and "#" are separators and
                    // are left out of the component they open.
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
            // The test is whether hostname is set, not whether it has text, so "data:foo" with its
            // empty hostname gets an empty port as well. A relative "/foo" has no hostname and its
            // port stays unset.
            m_result.port = std::string();
        }
        return true;
    }

    // The pointer refers into m_result, so a write through it fills the component; null means that
    // the state has none.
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

    void change_state(State new_state, std::size_t skip)
    {
        if (std::optional<std::string>* member = result_member(m_state)) {
            *member = make_component_string();
        }
        // Leaving Init means a relative pattern, whose earlier components must stay unset rather
        // than become empty.
        if (m_state != State::Init && new_state != State::Done) {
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
                m_result.search = std::string();
            }
        }
        m_state = new_state;
        m_token_index += skip;
        // The new component starts after the skipped delimiter. The skip covers tokens the caller
        // has already matched, so the index does not pass the End token.
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    // Goes back to the start of the current component, not of the input: in Authority that is the
    // token after "//" or after the bare ":".
    void rewind()
    {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }

    // Unlike change_state, stores nothing and fills in no defaults, because the scanned text has
    // not been assigned to a component yet.
    void rewind_and_set_state(State state)
    {
        rewind();
        m_state = state;
    }

    // An index past the end reads as the End token, so next_is_authority_slashes may look two
    // tokens ahead: at the ":" of "a:" the second look falls outside the list.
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
        // The type matters as well as the text: a "/" within a regexp token or the ":" of a name
        // like ":id" is no delimiter. Under the standard's lenient tokenizing, a ":" with no name
        // after it is an invalid-char token, so that type has to count for "https:" to end a
        // protocol.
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
        if (is_non_special_pattern_char(m_token_index, '?')) {
            return true;
        }
        if (m_tokens[m_token_index].value != "?") {
            return false;
        }
        // There is no previous token to look at, and subtracting 1 from index 0 would wrap.
        if (m_token_index == 0) {
            return true;
        }
        // In "/a?b" the token before "?" is a plain character, so the search starts there; in
        // "/:id?" it is a name, so "?" makes that name optional and the pathname goes on.
        const TokenType previous = safe_token(m_token_index - 1).type;
        return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close
            && previous != TokenType::Asterisk;
    }

    // Token indexes are offsets into the input, so the slice keeps the pattern syntax as written,
    // braces and escapes included. The current token is left out; if it is also the first, the
    // result is empty.
    std::string make_component_string() const
    {
        assert(m_token_index < m_tokens.size());
        const std::size_t begin = safe_token(m_component_start).index;
        const std::size_t end = m_tokens[m_token_index].index;
        return std::string(m_input.substr(begin, end - begin));
    }

    // Whether the protocol can be a special scheme decides whether an
    // authority follows without "//" and whether the pathname defaults to "/".
    bool compute_protocol_matches_special_scheme(Error& error)
    {
        const std::string protocol = make_component_string();
        // The protocol is itself a pattern, so comparing its text with scheme names is not enough:
        // "http{s}?" has to be recognised as able to match "https".
        std::optional<CompiledComponent> compiled
            = compile_component(protocol, canonicalize_protocol, DEFAULT_OPTIONS, HostWildcard::AnyText, error);
        if (!compiled) {
            return false;
        }
        // Compilation can succeed and still report a regexp that is not supported, so this needs
        // its own check before the component is used.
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
    // An unset member means the pattern did not mention that component; an empty string means it
    // is present and empty. The default rules depend on the difference.
    UrlPatternInit m_result;
    // This and m_token_index count tokens, not bytes; make_component_string turns them into input
    // offsets.
    std::size_t m_component_start = 0;
    std::size_t m_token_index = 0;
    std::size_t m_token_increment = 1;
    std::size_t m_group_depth = 0;
    // Signed: a stray "]" takes it below zero, and then no ":" opens a port.
    int m_hostname_ipv6_bracket_depth = 0;
    bool m_protocol_matches_special_scheme = false;
    State m_state = State::Init;
};

} // namespace

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
std::optional<UrlPatternInit> parse_constructor_string(std::string_view input, Error& error)
{
    return ConstructorStringParser::parse(input, error);
}

} // namespace murvo::web::url_pattern_internal
