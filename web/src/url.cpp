// The basic URL parser and the accessors of Url.
//
// The parser writes the serialisation as it goes instead of building a URL
// record and serialising it afterwards: every state appends to the href, and
// the few steps that take something back (dot segments, shortening the path)
// only ever cut the end of it. The states are the standard's, but each one
// consumes a whole run of input (a path segment, the query) in one loop
// rather than one code point per turn of the state machine.
#include "url_internal.h"

#include <murvo/web/url.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace murvo::web {

namespace {

using namespace url_internal;

enum class SchemeType : std::uint8_t {
    NotSpecial,
    Http,
    Https,
    Ws,
    Wss,
    Ftp,
    File,
};

SchemeType classify_scheme(std::string_view scheme)
{
    switch (scheme.size()) {
    case 2:
        return scheme == "ws" ? SchemeType::Ws : SchemeType::NotSpecial;
    case 3:
        if (scheme == "wss")
            return SchemeType::Wss;
        return scheme == "ftp" ? SchemeType::Ftp : SchemeType::NotSpecial;
    case 4:
        if (scheme == "http")
            return SchemeType::Http;
        return scheme == "file" ? SchemeType::File : SchemeType::NotSpecial;
    case 5:
        return scheme == "https" ? SchemeType::Https : SchemeType::NotSpecial;
    default:
        return SchemeType::NotSpecial;
    }
}

std::optional<std::uint16_t> default_port_of(SchemeType type)
{
    switch (type) {
    case SchemeType::Http:
    case SchemeType::Ws:
        return 80;
    case SchemeType::Https:
    case SchemeType::Wss:
        return 443;
    case SchemeType::Ftp:
        return 21;
    case SchemeType::NotSpecial:
    case SchemeType::File:
        break;
    }
    return std::nullopt;
}

constexpr bool is_scheme_code_point(char c)
{
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// Byte classes for the scanning loops, so that each byte costs one table
// lookup however many characters a state stops at.
enum ByteClass : std::uint8_t {
    SCHEME_BYTE = 1U << 0U, // ASCII alphanumeric, "+", "-", "."
    AUTHORITY_END = 1U << 1U, // "/", "?", "#"
    BACKSLASH = 1U << 2U, // "\", which ends things in special URLs only
    AT_SIGN = 1U << 3U,
    HOST_DELIMITER = 1U << 4U, // ":", "[", "]"
    PATH_RUN_END = 1U << 5U, // "/" or in the path percent-encode set ("?" and "#" are)
};

constexpr std::array<std::uint8_t, 256> make_byte_classes()
{
    std::array<std::uint8_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        const auto c = static_cast<char>(i);
        std::uint8_t bits = 0;
        bits |= is_scheme_code_point(c) ? SCHEME_BYTE : 0;
        bits |= (c == '/' || c == '?' || c == '#') ? AUTHORITY_END : 0;
        bits |= c == '\\' ? BACKSLASH : 0;
        bits |= c == '@' ? AT_SIGN : 0;
        bits |= (c == ':' || c == '[' || c == ']') ? HOST_DELIMITER : 0;
        bits |= (c == '/' || in_set(c, PATH_SET)) ? PATH_RUN_END : 0;
        table[i] = bits;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> BYTE_CLASS = make_byte_classes();

[[nodiscard]] constexpr std::uint8_t byte_class(char c)
{
    return BYTE_CLASS[static_cast<unsigned char>(c)];
}

constexpr bool is_c0_control_or_space(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

// https://url.spec.whatwg.org/#windows-drive-letter
constexpr bool is_windows_drive_letter(std::string_view s)
{
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
constexpr bool starts_with_windows_drive_letter(std::string_view s)
{
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
constexpr bool is_single_dot_segment(std::string_view s)
{
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}

constexpr bool is_dot_or_encoded_dot(std::string_view s, std::size_t& length)
{
    if (!s.empty() && s[0] == '.') {
        length = 1;
        return true;
    }
    if (s.size() >= 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E')) {
        length = 3;
        return true;
    }
    return false;
}

// https://url.spec.whatwg.org/#double-dot-path-segment
constexpr bool is_double_dot_segment(std::string_view s)
{
    std::size_t first = 0;
    if (!is_dot_or_encoded_dot(s, first))
        return false;
    std::size_t second = 0;
    return is_dot_or_encoded_dot(s.substr(first), second) && first + second == s.size();
}

void append_decimal(std::string& out, unsigned value)
{
    char digits[10];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        out.push_back(digits[--count]);
}

// Leading and trailing C0 controls and spaces are removed, and so are tabs
// and newlines anywhere. Ill-formed UTF-8 becomes U+FFFD first, so that the
// removal cannot join the halves of a broken sequence into a valid one.
// Most inputs need neither, and are then used in place without a copy.
std::string_view clean_input(std::string_view raw, std::string& storage)
{
    while (!raw.empty() && is_c0_control_or_space(raw.front()))
        raw.remove_prefix(1);
    while (!raw.empty() && is_c0_control_or_space(raw.back()))
        raw.remove_suffix(1);
    // Eight bytes at a time, look for any byte below 0x20 or above 0x7F:
    // subtracting 0x20 from each byte sets the high bit of every byte below
    // 0x20 (a borrow from the byte below can only add false alarms, which
    // the exact scan then dismisses), and bytes above 0x7F have it already.
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= raw.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, raw.data() + i, 8);
        if (((word | (word - ONES * 0x20)) & HIGH) != 0)
            break;
    }
    bool has_tab_or_newline = false;
    bool has_non_ascii = false;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        has_tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
        has_non_ascii |= static_cast<unsigned char>(c) >= 0x80;
    }
    if (!has_tab_or_newline && (!has_non_ascii || is_valid_utf8(raw)))
        return raw;
    storage.reserve(raw.size() + 16);
    append_repaired_utf8(storage, raw, true);
    return storage;
}

} // namespace

// https://url.spec.whatwg.org/#concept-basic-url-parser
class UrlParser {
public:
    UrlParser(std::string_view input, const Url* base)
        : m_input(input)
        , m_base(base)
    {
    }

    std::optional<Url> run();

private:
    enum class State : std::uint8_t {
        SchemeStart,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
        Done,
    };

    // The code point at `i` for the purposes of the state machine: bytes
    // above 0x7F never compare equal to any of the ASCII characters the
    // states look for, so a byte stands in for its code point.
    [[nodiscard]] int at(std::size_t i) const
    {
        return i < m_input.size() ? static_cast<unsigned char>(m_input[i]) : -1;
    }

    [[nodiscard]] bool special() const { return m_scheme != SchemeType::NotSpecial; }
    [[nodiscard]] bool is_path_separator(int c) const { return c == '/' || (c == '\\' && special()); }
    [[nodiscard]] bool base_is_file() const
    {
        return m_base != nullptr && static_cast<SchemeType>(m_base->m_scheme_type) == SchemeType::File;
    }

    void set_scheme_from_base();
    void copy_base_authority();
    void copy_base_path();
    void copy_base_query();
    void begin_empty_host();
    void shorten_path();

    // Those returning bool return false when the input fails to parse.
    void parse_scheme(State& state, std::size_t& p);
    void no_scheme_with_opaque_base();
    void authority(std::size_t& p);
    [[nodiscard]] bool host(State& state, std::size_t& p);
    [[nodiscard]] bool port(std::size_t& p);
    [[nodiscard]] bool file_host(State& state, std::size_t& p);
    [[nodiscard]] State path(std::size_t& p);
    [[nodiscard]] State opaque_path(std::size_t& p);
    [[nodiscard]] State query(std::size_t& p);
    void fragment(std::size_t p);

    [[nodiscard]] std::optional<Url> finish();

    std::string_view m_input;
    const Url* m_base;
    std::string m_href;
    SchemeType m_scheme = SchemeType::NotSpecial;
    Url::HostKind m_host_kind = Url::HostKind::None;
    bool m_opaque_path = false;
    bool m_path_started = false;
    std::optional<std::uint16_t> m_port;
    std::size_t m_scheme_end = 0;
    std::size_t m_username_begin = 0;
    std::size_t m_username_end = 0;
    std::size_t m_host_begin = 0;
    std::size_t m_host_end = 0;
    std::size_t m_path_begin = 0;
    std::size_t m_query_begin = std::string::npos;
    std::size_t m_fragment_begin = std::string::npos;
};

void UrlParser::set_scheme_from_base()
{
    m_href.assign(m_base->m_href, 0, m_base->m_scheme_end + 1);
    m_scheme_end = m_base->m_scheme_end;
    m_scheme = static_cast<SchemeType>(m_base->m_scheme_type);
}

// Takes the base's scheme, credentials, host and port: the whole href up to
// the path, except the "/." that a host-less base may carry, which belongs to
// the path's serialisation and is decided again at the end.
void UrlParser::copy_base_authority()
{
    const Url& base = *m_base;
    const std::size_t end = base.m_host_kind == Url::HostKind::None ? base.m_scheme_end + 1 : base.m_path_begin;
    m_href.assign(base.m_href, 0, end);
    m_scheme_end = base.m_scheme_end;
    m_scheme = static_cast<SchemeType>(base.m_scheme_type);
    m_username_begin = base.m_username_begin;
    m_username_end = base.m_username_end;
    m_host_begin = base.m_host_begin;
    m_host_end = base.m_host_end;
    m_host_kind = base.m_host_kind;
    m_port = base.m_port;
    m_path_begin = m_href.size();
    m_path_started = true;
}

void UrlParser::copy_base_path()
{
    const Url& base = *m_base;
    std::size_t end = base.m_href.size();
    if (base.m_query_begin != Url::npos)
        end = base.m_query_begin;
    else if (base.m_fragment_begin != Url::npos)
        end = base.m_fragment_begin;
    m_href.append(base.m_href, base.m_path_begin, end - base.m_path_begin);
}

void UrlParser::copy_base_query()
{
    const Url& base = *m_base;
    if (base.m_query_begin == Url::npos)
        return;
    const std::size_t end = base.m_fragment_begin != Url::npos ? base.m_fragment_begin : base.m_href.size();
    m_query_begin = m_href.size();
    m_href.append(base.m_href, base.m_query_begin, end - base.m_query_begin);
}

// "//" followed by the empty host, for file URLs.
void UrlParser::begin_empty_host()
{
    m_href.append("//");
    m_username_begin = m_username_end = m_host_begin = m_host_end = m_href.size();
    m_host_kind = Url::HostKind::Empty;
}

// Removes the last path segment, except a file URL's lone drive letter.
// https://url.spec.whatwg.org/#shorten-a-urls-path
void UrlParser::shorten_path()
{
    const std::size_t length = m_href.size() - m_path_begin;
    if (length == 0)
        return;
    if (m_scheme == SchemeType::File && length == 3 && is_ascii_alpha(m_href[m_path_begin + 1])
        && m_href[m_path_begin + 2] == ':')
        return;
    // Segments never hold a raw "/", so the last one is in the path.
    m_href.resize(m_href.rfind('/'));
}

// https://url.spec.whatwg.org/#scheme-state
void UrlParser::parse_scheme(State& state, std::size_t& p)
{
    std::size_t end = 0;
    while (end < m_input.size() && (byte_class(m_input[end]) & SCHEME_BYTE) != 0)
        ++end;
    if (at(end) != ':') {
        // Not a scheme after all: start over without one.
        state = State::NoScheme;
        p = 0;
        return;
    }
    m_href.append(m_input.data(), end);
    for (std::size_t i = 0; i < end; ++i)
        m_href[i] = ascii_lower(m_href[i]);
    m_scheme_end = end;
    m_href.push_back(':');
    m_scheme = classify_scheme(std::string_view(m_href).substr(0, end));
    p = end + 1;
    if (m_scheme == SchemeType::File) {
        state = State::File;
    } else if (special() && m_base != nullptr && static_cast<SchemeType>(m_base->m_scheme_type) == m_scheme) {
        state = State::SpecialRelativeOrAuthority;
    } else if (special()) {
        state = State::SpecialAuthoritySlashes;
    } else if (at(p) == '/') {
        state = State::PathOrAuthority;
        ++p;
    } else {
        m_opaque_path = true;
        m_path_begin = m_href.size();
        m_path_started = true;
        state = State::OpaquePath;
    }
}

// "#fragment" against a base with an opaque path: everything but the
// fragment comes from the base.
void UrlParser::no_scheme_with_opaque_base()
{
    const Url& base = *m_base;
    const std::size_t end = base.m_fragment_begin != Url::npos ? base.m_fragment_begin : base.m_href.size();
    m_href.assign(base.m_href, 0, end);
    m_scheme_end = base.m_scheme_end;
    m_scheme = static_cast<SchemeType>(base.m_scheme_type);
    m_opaque_path = true;
    m_path_begin = base.m_path_begin;
    m_path_started = true;
    m_query_begin = base.m_query_begin != Url::npos ? base.m_query_begin : std::string::npos;
}

// The authority state collects everything up to the end of the authority and
// splits it at the last "@": the standard's buffer, which re-encodes every
// earlier "@" as "%40", gives the same credentials as encoding the whole
// span before the last "@" with the userinfo set, which contains "@".
void UrlParser::authority(std::size_t& p)
{
    m_href.append("//");
    m_username_begin = m_href.size();
    const std::uint8_t stop = special() ? AUTHORITY_END | BACKSLASH : AUTHORITY_END;
    std::size_t end = p;
    std::size_t last_at = std::string::npos;
    while (end < m_input.size()) {
        const std::uint8_t bits = byte_class(m_input[end]);
        if ((bits & (stop | AT_SIGN)) != 0) {
            if ((bits & stop) != 0)
                break;
            last_at = end;
        }
        ++end;
    }
    if (last_at == std::string::npos) {
        m_username_end = m_href.size();
        return;
    }
    const std::string_view credentials = m_input.substr(p, last_at - p);
    const std::size_t colon = credentials.find(':');
    append_percent_encoded(m_href, credentials.substr(0, colon), USERINFO_SET);
    m_username_end = m_href.size();
    if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
        m_href.push_back(':');
        append_percent_encoded(m_href, credentials.substr(colon + 1), USERINFO_SET);
    }
    if (m_href.size() != m_username_begin)
        m_href.push_back('@');
    p = last_at + 1;
}

bool UrlParser::host(State& state, std::size_t& p)
{
    const std::uint8_t stop = special() ? AUTHORITY_END | BACKSLASH : AUTHORITY_END;
    std::size_t end = p;
    bool inside_brackets = false;
    while (end < m_input.size()) {
        const char c = m_input[end];
        const std::uint8_t bits = byte_class(c);
        if ((bits & (stop | HOST_DELIMITER)) != 0) {
            if ((bits & stop) != 0 || (c == ':' && !inside_brackets))
                break;
            if (c == '[')
                inside_brackets = true;
            else if (c == ']')
                inside_brackets = false;
        }
        ++end;
    }
    const std::string_view buffer = m_input.substr(p, end - p);
    const bool port_follows = at(end) == ':';
    // No URL has credentials or a port without a host, and a special URL
    // always has a non-empty one.
    if (buffer.empty() && (port_follows || special()))
        return false;
    m_host_begin = m_href.size();
    if (!parse_host(buffer, !special(), m_href, m_host_kind))
        return false;
    m_host_end = m_href.size();
    if (port_follows) {
        p = end + 1;
        state = State::Port;
    } else {
        p = end;
        state = State::PathStart;
    }
    return true;
}

bool UrlParser::port(std::size_t& p)
{
    std::size_t end = p;
    unsigned value = 0;
    while (end < m_input.size() && is_ascii_digit(m_input[end])) {
        value = value * 10 + static_cast<unsigned>(m_input[end] - '0');
        if (value > 65535)
            return false;
        ++end;
    }
    const int c = at(end);
    if (c != -1 && c != '?' && c != '#' && !is_path_separator(c))
        return false;
    if (end != p && value != default_port_of(m_scheme)) {
        m_port = static_cast<std::uint16_t>(value);
        m_href.push_back(':');
        append_decimal(m_href, value);
    }
    p = end;
    return true;
}

bool UrlParser::file_host(State& state, std::size_t& p)
{
    std::size_t end = p;
    while (end < m_input.size()) {
        const char c = m_input[end];
        if (c == '/' || c == '\\' || c == '?' || c == '#')
            break;
        ++end;
    }
    const std::string_view buffer = m_input.substr(p, end - p);
    begin_empty_host();
    if (is_windows_drive_letter(buffer)) {
        // "file://C:/x" is a drive letter, not a host: the path state
        // starts over at the buffer.
        m_path_begin = m_href.size();
        m_path_started = true;
        state = State::Path;
        return true;
    }
    p = end;
    state = State::PathStart;
    if (buffer.empty())
        return true;
    if (!parse_host(buffer, false, m_href, m_host_kind))
        return false;
    if (std::string_view(m_href).substr(m_host_begin) == "localhost") {
        m_href.resize(m_host_begin);
        m_host_kind = Url::HostKind::Empty;
    }
    m_host_end = m_href.size();
    return true;
}

UrlParser::State UrlParser::path(std::size_t& p)
{
    // A run ends at a byte to encode or at a segment's end.
    const std::uint8_t run_end = special() ? PATH_RUN_END | BACKSLASH : PATH_RUN_END;
    while (true) {
        const std::size_t segment_begin = m_href.size();
        m_href.push_back('/');
        std::size_t i = p;
        while (i < m_input.size()) {
            const std::size_t run = i;
            while (i < m_input.size() && (byte_class(m_input[i]) & run_end) == 0)
                ++i;
            m_href.append(m_input.data() + run, i - run);
            if (i == m_input.size())
                break;
            const char c = m_input[i];
            if (c == '/' || c == '?' || c == '#' || (c == '\\' && special()))
                break;
            append_percent_encoded_byte(m_href, c);
            ++i;
        }
        const int terminator = at(i);
        const bool separator = is_path_separator(terminator);
        const std::string_view segment = std::string_view(m_href).substr(segment_begin + 1);
        if (is_double_dot_segment(segment)) {
            m_href.resize(segment_begin);
            shorten_path();
            if (!separator)
                m_href.push_back('/');
        } else if (is_single_dot_segment(segment)) {
            m_href.resize(segment_begin);
            if (!separator)
                m_href.push_back('/');
        } else if (m_scheme == SchemeType::File && segment_begin == m_path_begin && is_windows_drive_letter(segment)) {
            m_href[segment_begin + 2] = ':';
        }
        p = i + 1;
        if (separator)
            continue;
        if (terminator == '?')
            return State::Query;
        if (terminator == '#')
            return State::Fragment;
        return State::Done;
    }
}

UrlParser::State UrlParser::opaque_path(std::size_t& p)
{
    std::size_t i = p;
    while (i < m_input.size()) {
        const char c = m_input[i];
        if (c == '?' || c == '#')
            break;
        if (c == ' ') {
            // A space is kept as is, except right before the query or
            // fragment, where it would be trimmed away when the URL without
            // them is parsed again.
            const int next = at(i + 1);
            if (next == '?' || next == '#')
                m_href.append("%20");
            else
                m_href.push_back(' ');
        } else if (in_set(c, C0_CONTROL_SET)) {
            append_percent_encoded_byte(m_href, c);
        } else {
            m_href.push_back(c);
        }
        ++i;
    }
    p = i + 1;
    const int terminator = at(i);
    if (terminator == '?')
        return State::Query;
    if (terminator == '#')
        return State::Fragment;
    return State::Done;
}

UrlParser::State UrlParser::query(std::size_t& p)
{
    m_query_begin = m_href.size();
    m_href.push_back('?');
    std::size_t end = m_input.find('#', p);
    if (end == std::string_view::npos)
        end = m_input.size();
    append_percent_encoded(m_href, m_input.substr(p, end - p), special() ? SPECIAL_QUERY_SET : QUERY_SET);
    p = end + 1;
    return end < m_input.size() ? State::Fragment : State::Done;
}

void UrlParser::fragment(std::size_t p)
{
    m_fragment_begin = m_href.size();
    m_href.push_back('#');
    if (p < m_input.size())
        append_percent_encoded(m_href, m_input.substr(p), FRAGMENT_SET);
}

std::optional<Url> UrlParser::run()
{
    m_href.reserve(m_input.size() + 16 + (m_base != nullptr ? m_base->m_href.size() : 0));
    State state = State::SchemeStart;
    std::size_t p = 0;
    while (state != State::Done) {
        switch (state) {
        // https://url.spec.whatwg.org/#scheme-start-state
        case State::SchemeStart:
            if (p < m_input.size() && is_ascii_alpha(m_input[p])) {
                parse_scheme(state, p);
            } else {
                state = State::NoScheme;
            }
            break;

        // https://url.spec.whatwg.org/#no-scheme-state
        case State::NoScheme:
            if (m_base == nullptr || (m_base->m_opaque_path && at(p) != '#'))
                return std::nullopt;
            if (m_base->m_opaque_path) {
                no_scheme_with_opaque_base();
                ++p;
                state = State::Fragment;
            } else {
                state = base_is_file() ? State::File : State::Relative;
            }
            break;

        // https://url.spec.whatwg.org/#special-relative-or-authority-state
        case State::SpecialRelativeOrAuthority:
            if (at(p) == '/' && at(p + 1) == '/') {
                p += 2;
                state = State::SpecialAuthorityIgnoreSlashes;
            } else {
                state = State::Relative;
            }
            break;

        // https://url.spec.whatwg.org/#path-or-authority-state
        case State::PathOrAuthority:
            if (at(p) == '/') {
                ++p;
                state = State::Authority;
            } else {
                m_path_begin = m_href.size();
                m_path_started = true;
                state = State::Path;
            }
            break;

        // https://url.spec.whatwg.org/#relative-state
        case State::Relative: {
            set_scheme_from_base();
            const int c = at(p);
            if (is_path_separator(c)) {
                ++p;
                state = State::RelativeSlash;
                break;
            }
            copy_base_authority();
            copy_base_path();
            if (c == '?') {
                ++p;
                state = State::Query;
            } else if (c == '#') {
                copy_base_query();
                ++p;
                state = State::Fragment;
            } else if (c != -1) {
                shorten_path();
                state = State::Path;
            } else {
                copy_base_query();
                state = State::Done;
            }
            break;
        }

        // https://url.spec.whatwg.org/#relative-slash-state
        case State::RelativeSlash: {
            const int c = at(p);
            if (special() && (c == '/' || c == '\\')) {
                ++p;
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                ++p;
                state = State::Authority;
            } else {
                copy_base_authority();
                state = State::Path;
            }
            break;
        }

        // https://url.spec.whatwg.org/#special-authority-slashes-state
        case State::SpecialAuthoritySlashes:
            if (at(p) == '/' && at(p + 1) == '/')
                p += 2;
            state = State::SpecialAuthorityIgnoreSlashes;
            break;

        // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
        case State::SpecialAuthorityIgnoreSlashes:
            while (at(p) == '/' || at(p) == '\\')
                ++p;
            state = State::Authority;
            break;

        // https://url.spec.whatwg.org/#authority-state
        case State::Authority: {
            const std::size_t before = p;
            authority(p);
            // Credentials with nothing after them: "http://user@/".
            if (p != before
                && (at(p) == -1 || at(p) == '/' || at(p) == '?' || at(p) == '#' || (at(p) == '\\' && special())))
                return std::nullopt;
            state = State::Host;
            break;
        }

        // https://url.spec.whatwg.org/#host-state
        case State::Host:
            if (!host(state, p))
                return std::nullopt;
            break;

        // https://url.spec.whatwg.org/#port-state
        case State::Port:
            if (!port(p))
                return std::nullopt;
            state = State::PathStart;
            break;

        // https://url.spec.whatwg.org/#file-state
        case State::File: {
            m_href.assign("file:");
            m_scheme_end = 4;
            m_scheme = SchemeType::File;
            const int c = at(p);
            if (c == '/' || c == '\\') {
                ++p;
                state = State::FileSlash;
            } else if (base_is_file()) {
                copy_base_authority();
                if (c == '?') {
                    copy_base_path();
                    ++p;
                    state = State::Query;
                } else if (c == '#') {
                    copy_base_path();
                    copy_base_query();
                    ++p;
                    state = State::Fragment;
                } else if (c != -1) {
                    // A drive letter replaces the base's whole path.
                    if (!starts_with_windows_drive_letter(m_input.substr(p))) {
                        copy_base_path();
                        shorten_path();
                    }
                    state = State::Path;
                } else {
                    copy_base_path();
                    copy_base_query();
                    state = State::Done;
                }
            } else {
                begin_empty_host();
                m_path_begin = m_href.size();
                m_path_started = true;
                state = State::Path;
            }
            break;
        }

        // https://url.spec.whatwg.org/#file-slash-state
        case State::FileSlash: {
            const int c = at(p);
            if (c == '/' || c == '\\') {
                ++p;
                state = State::FileHost;
                break;
            }
            if (base_is_file()) {
                copy_base_authority();
                // "/x" against "file:///C:/y" stays on drive C.
                const Url& base = *m_base;
                const std::string_view base_path = std::string_view(base.m_href).substr(base.m_path_begin);
                if (!starts_with_windows_drive_letter(m_input.substr(p)) && base_path.size() >= 3 && base_path[0] == '/'
                    && is_ascii_alpha(base_path[1]) && base_path[2] == ':'
                    && (base_path.size() == 3 || base_path[3] == '/' || base_path[3] == '?' || base_path[3] == '#'))
                    m_href.append(base_path.substr(0, 3));
            } else {
                begin_empty_host();
                m_path_begin = m_href.size();
                m_path_started = true;
            }
            state = State::Path;
            break;
        }

        // https://url.spec.whatwg.org/#file-host-state
        case State::FileHost:
            if (!file_host(state, p))
                return std::nullopt;
            break;

        // https://url.spec.whatwg.org/#path-start-state
        case State::PathStart: {
            m_path_begin = m_href.size();
            m_path_started = true;
            const int c = at(p);
            if (special()) {
                if (c == '/' || c == '\\')
                    ++p;
                state = State::Path;
            } else if (c == '?') {
                ++p;
                state = State::Query;
            } else if (c == '#') {
                ++p;
                state = State::Fragment;
            } else if (c != -1) {
                if (c == '/')
                    ++p;
                state = State::Path;
            } else {
                state = State::Done;
            }
            break;
        }

        // https://url.spec.whatwg.org/#path-state
        case State::Path:
            state = path(p);
            break;

        // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
        case State::OpaquePath:
            state = opaque_path(p);
            break;

        // https://url.spec.whatwg.org/#query-state
        case State::Query:
            state = query(p);
            break;

        // https://url.spec.whatwg.org/#fragment-state
        case State::Fragment:
            fragment(p);
            state = State::Done;
            break;

        case State::Done:
            break;
        }
    }
    return finish();
}

// https://url.spec.whatwg.org/#concept-url-serializer
std::optional<Url> UrlParser::finish()
{
    if (m_host_kind == Url::HostKind::None) {
        m_username_begin = m_username_end = m_host_begin = m_host_end = m_scheme_end + 1;
        if (!m_path_started)
            m_path_begin = m_scheme_end + 1;
        // A host-less path that begins with an empty segment would read as
        // an authority when parsed again ("sc://x" instead of the path
        // "//x"), so its serialisation gets "/." in front.
        if (!m_opaque_path && m_href.size() >= m_path_begin + 2 && m_href[m_path_begin] == '/'
            && m_href[m_path_begin + 1] == '/') {
            m_href.insert(m_path_begin, "/.");
            m_path_begin += 2;
            if (m_query_begin != std::string::npos)
                m_query_begin += 2;
            if (m_fragment_begin != std::string::npos)
                m_fragment_begin += 2;
        }
    } else if (!m_path_started) {
        m_path_begin = m_href.size();
    }
    // The offsets are 32-bit and UINT32_MAX marks an absent component.
    if (m_href.size() >= Url::npos)
        return std::nullopt;
    Url url;
    url.m_href = std::move(m_href);
    url.m_scheme_end = static_cast<std::uint32_t>(m_scheme_end);
    url.m_username_begin = static_cast<std::uint32_t>(m_username_begin);
    url.m_username_end = static_cast<std::uint32_t>(m_username_end);
    url.m_host_begin = static_cast<std::uint32_t>(m_host_begin);
    url.m_host_end = static_cast<std::uint32_t>(m_host_end);
    url.m_path_begin = static_cast<std::uint32_t>(m_path_begin);
    url.m_query_begin = m_query_begin == std::string::npos ? Url::npos : static_cast<std::uint32_t>(m_query_begin);
    url.m_fragment_begin
        = m_fragment_begin == std::string::npos ? Url::npos : static_cast<std::uint32_t>(m_fragment_begin);
    url.m_port = m_port;
    url.m_host_kind = m_host_kind;
    url.m_scheme_type = static_cast<std::uint8_t>(m_scheme);
    url.m_opaque_path = m_opaque_path;
    return url;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base)
{
    // Outside the host, one input byte becomes at most nine bytes of the
    // serialisation (an ill-formed byte is U+FFFD, percent-encoded as
    // "%EF%BF%BD"), and the base contributes at most its own href. An input
    // that could outgrow the 32-bit offsets that way fails before any work;
    // a host that IDNA expands past them fails when the offsets are stored.
    constexpr std::size_t MAX_EXPANSION = 9;
    constexpr std::size_t SLACK = 64; // separators the parser adds itself, such as "//" and "/."
    const std::size_t base_size = base != nullptr ? base->m_href.size() : 0;
    const std::size_t budget = base_size + SLACK < npos ? npos - SLACK - base_size : 0;
    if (input.size() > budget / MAX_EXPANSION)
        return std::nullopt;
    std::string storage;
    const std::string_view cleaned = clean_input(input, storage);
    return UrlParser(cleaned, base).run();
}

std::optional<Url> Url::parse(std::string_view input, std::string_view base)
{
    const auto parsed_base = parse(base);
    if (!parsed_base)
        return std::nullopt;
    return parse(input, &*parsed_base);
}

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> Url::default_port(std::string_view scheme)
{
    return default_port_of(classify_scheme(scheme));
}

std::string_view Url::scheme() const
{
    return std::string_view(m_href).substr(0, m_scheme_end);
}

bool Url::is_special() const
{
    return static_cast<SchemeType>(m_scheme_type) != SchemeType::NotSpecial;
}

bool Url::has_query() const
{
    return m_query_begin != npos;
}

bool Url::has_fragment() const
{
    return m_fragment_begin != npos;
}

std::string_view Url::username_view() const
{
    return std::string_view(m_href).substr(m_username_begin, m_username_end - m_username_begin);
}

std::string_view Url::password_view() const
{
    // A password sits between the ":" that ends the username and the "@"
    // before the host.
    if (m_username_end >= m_host_begin || m_href[m_username_end] != ':')
        return {};
    return std::string_view(m_href).substr(m_username_end + 1, m_host_begin - 1 - (m_username_end + 1));
}

std::string_view Url::hostname_view() const
{
    return std::string_view(m_href).substr(m_host_begin, m_host_end - m_host_begin);
}

std::string_view Url::host_view() const
{
    if (m_host_kind == HostKind::None)
        return {};
    return std::string_view(m_href).substr(m_host_begin, m_path_begin - m_host_begin);
}

std::string_view Url::port_view() const
{
    if (!m_port)
        return {};
    return std::string_view(m_href).substr(m_host_end + 1, m_path_begin - (m_host_end + 1));
}

std::string_view Url::pathname_view() const
{
    std::uint32_t end = static_cast<std::uint32_t>(m_href.size());
    if (m_query_begin != npos)
        end = m_query_begin;
    else if (m_fragment_begin != npos)
        end = m_fragment_begin;
    return std::string_view(m_href).substr(m_path_begin, end - m_path_begin);
}

std::string_view Url::query() const
{
    if (m_query_begin == npos)
        return {};
    const std::uint32_t end = m_fragment_begin != npos ? m_fragment_begin : static_cast<std::uint32_t>(m_href.size());
    return std::string_view(m_href).substr(m_query_begin + 1, end - (m_query_begin + 1));
}

std::string_view Url::fragment() const
{
    if (m_fragment_begin == npos)
        return {};
    return std::string_view(m_href).substr(m_fragment_begin + 1);
}

std::string_view Url::href_without_fragment() const
{
    return std::string_view(m_href).substr(0, m_fragment_begin != npos ? m_fragment_begin : m_href.size());
}

std::string Url::protocol() const
{
    return std::string(m_href, 0, m_scheme_end + 1);
}

std::string Url::username() const
{
    return std::string(username_view());
}

std::string Url::password() const
{
    return std::string(password_view());
}

std::string Url::host() const
{
    return std::string(host_view());
}

std::string Url::hostname() const
{
    return std::string(hostname_view());
}

std::string Url::port() const
{
    return std::string(port_view());
}

std::string Url::pathname() const
{
    return std::string(pathname_view());
}

std::string Url::search() const
{
    const std::string_view q = query();
    return q.empty() ? std::string() : std::string(m_href, m_query_begin, q.size() + 1);
}

std::string Url::hash() const
{
    const std::string_view f = fragment();
    return f.empty() ? std::string() : std::string(m_href, m_fragment_begin, f.size() + 1);
}

// https://url.spec.whatwg.org/#concept-url-origin
std::string Url::origin() const
{
    switch (static_cast<SchemeType>(m_scheme_type)) {
    case SchemeType::Http:
    case SchemeType::Https:
    case SchemeType::Ws:
    case SchemeType::Wss:
    case SchemeType::Ftp: {
        // A tuple origin: scheme "://" host, and the port when it is not the
        // default one, which is exactly how the href spells them.
        std::string result;
        result.reserve(m_scheme_end + 3 + (m_path_begin - m_host_begin));
        result.append(m_href, 0, m_scheme_end + 1);
        result.append("//");
        result.append(host_view());
        return result;
    }
    case SchemeType::File:
    case SchemeType::NotSpecial:
        break;
    }
    // A blob URL's origin is that of the URL in its path, when that is an
    // http or https URL. (File origins are opaque here, as everywhere else.)
    if (scheme() == "blob") {
        const auto inner = parse(pathname_view());
        if (inner) {
            const auto type = static_cast<SchemeType>(inner->m_scheme_type);
            if (type == SchemeType::Http || type == SchemeType::Https)
                return inner->origin();
        }
    }
    return "null";
}

} // namespace murvo::web
