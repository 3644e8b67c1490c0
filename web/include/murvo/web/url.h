// A URL as the WHATWG URL Standard defines it: the basic URL parser, the
// serialiser and the accessors of the standard's URL API.
// https://url.spec.whatwg.org/
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvo::web {

class Url {
public:
    enum class HostKind : std::uint8_t {
        None, // no host at all (for example "mailto:x" or "sc:/path")
        Empty, // the empty host ("file:///x", "sc:///x")
        Domain, // an ASCII domain after IDNA processing
        Opaque, // the host of a non-special URL, percent-encoded
        IPv4,
        IPv6,
    };

    // Runs the basic URL parser on `input` against an optional base URL.
    // A failure is a value, never an exception; the input may hold any bytes
    // (invalid UTF-8 is treated as U+FFFD, as a decoder with replacement would).
    // The component offsets are 32-bit: an input long enough that its
    // serialisation might not fit them (beyond about 450 MiB, somewhat less
    // against a long base) fails, and so does a result that outgrows them
    // anyway; nothing wraps.
    [[nodiscard]] static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
    // Parses `base` first; a base that does not parse fails the whole parse.
    [[nodiscard]] static std::optional<Url> parse(std::string_view input, std::string_view base);

    // The URL API's accessors, valued exactly as the standard's getters are.
    [[nodiscard]] const std::string& href() const { return m_href; }
    [[nodiscard]] std::string origin() const;
    [[nodiscard]] std::string protocol() const; // scheme followed by ":"
    [[nodiscard]] std::string username() const;
    [[nodiscard]] std::string password() const;
    [[nodiscard]] std::string host() const; // hostname plus ":" and port when there is a port
    [[nodiscard]] std::string hostname() const; // IPv6 in brackets
    [[nodiscard]] std::string port() const; // "" for none or the default port
    [[nodiscard]] std::string pathname() const;
    [[nodiscard]] std::string search() const; // "" or "?" followed by the query
    [[nodiscard]] std::string hash() const; // "" or "#" followed by the fragment

    // Components without the API's decorations.
    [[nodiscard]] std::string_view scheme() const; // lower case, no ":"
    [[nodiscard]] HostKind host_kind() const { return m_host_kind; }
    [[nodiscard]] bool has_host() const { return m_host_kind != HostKind::None; }
    [[nodiscard]] std::optional<std::uint16_t> port_number() const { return m_port; }
    [[nodiscard]] bool has_opaque_path() const { return m_opaque_path; }
    [[nodiscard]] bool is_special() const;
    [[nodiscard]] bool has_query() const;
    [[nodiscard]] bool has_fragment() const;

    // The same components as views into href(), for callers that compare or
    // match them on every navigation (the navigation policy, the URL-pattern
    // matcher) and should not pay for a copy. A view stays valid as long as
    // this Url is alive and not assigned to. Each *_view() equals the string
    // accessor of the same name. query() and fragment() are search() and
    // hash() without the leading "?" and "#"; they are empty both for an
    // absent and for an empty component (has_query() and has_fragment() tell
    // those apart).
    [[nodiscard]] std::string_view username_view() const;
    [[nodiscard]] std::string_view password_view() const;
    [[nodiscard]] std::string_view host_view() const;
    [[nodiscard]] std::string_view hostname_view() const;
    [[nodiscard]] std::string_view port_view() const;
    [[nodiscard]] std::string_view pathname_view() const;
    [[nodiscard]] std::string_view query() const;
    [[nodiscard]] std::string_view fragment() const;
    // The serialisation without "#" and the fragment: the standard's
    // serialiser with "exclude fragment" set, as used to compare URLs while
    // ignoring fragments.
    [[nodiscard]] std::string_view href_without_fragment() const;

    // The default port of a special scheme ("http" 80, "https" 443, "ws" 80,
    // "wss" 443, "ftp" 21); none for every other scheme.
    [[nodiscard]] static std::optional<std::uint16_t> default_port(std::string_view scheme);

    friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

private:
    Url() = default;
    friend class UrlParser;

    static constexpr std::uint32_t npos = UINT32_MAX;

    // The serialisation is kept whole; components are offsets into it, so
    // accessors are substrings and a copy is one string copy. Without a host,
    // the username and host offsets all sit just after the scheme's ":". The
    // path begins after the port, or after the "/." that keeps a host-less
    // path starting with "//" from reading as an authority.
    std::string m_href;
    std::uint32_t m_scheme_end = 0; // index of ":" after the scheme
    std::uint32_t m_username_begin = 0;
    std::uint32_t m_username_end = 0; // ":" before a password, "@", or the host
    std::uint32_t m_host_begin = 0;
    std::uint32_t m_host_end = 0;
    std::uint32_t m_path_begin = 0;
    std::uint32_t m_query_begin = npos; // index of "?" or npos
    std::uint32_t m_fragment_begin = npos; // index of "#" or npos
    std::optional<std::uint16_t> m_port;
    HostKind m_host_kind = HostKind::None;
    std::uint8_t m_scheme_type = 0; // the parser's classification of the scheme
    bool m_opaque_path = false;
};

// The URL Standard's "domain to ASCII" with beStrict false: UTS #46
// non-transitional processing with CheckBidi and CheckJoiners on,
// UseSTD3ASCIIRules off and the DNS length checks off, followed by the
// forbidden-domain-code-point check. An all-ASCII domain is only lower-cased
// and checked for forbidden code points, whatever UTS #46 would say about its
// "xn--" labels, as the standard now requires for compatibility with sites
// that use such labels. The input is UTF-8; ill-formed UTF-8 fails, as the
// U+FFFD it decodes to is disallowed. None on failure.
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain);

} // namespace murvo::web
