// The address the shell opens: the production start URL, or a rehearsal
// server named by the MURVO_SHELL_URL environment variable.
#pragma once

#include <murvo/web/url.h>

#include <optional>
#include <string>
#include <string_view>

namespace murvo {

// The rehearsal override from the process environment, read afresh on every
// call: an absolute https URL outside the service domain and without a user
// name or password, or none. Every
// rejection is silent; an unusable value behaves exactly like an unset one.
[[nodiscard]] std::optional<web::Url> shell_url_override();

// The same decision over a given raw value: the bytes as the environment
// holds them, or none when the variable is unset.
[[nodiscard]] std::optional<web::Url> shell_url_override(std::optional<std::string_view> raw);

// What the start page is pointed at. `url` is the override's normalised
// serialisation or the production start URL; `host` is the override's host
// in ASCII lower case (IPv6 in brackets, never a port), or empty without an
// override. A non-empty host marks a rehearsal address.
struct ShellTarget {
    std::string url;
    std::string host;
    friend bool operator==(const ShellTarget&, const ShellTarget&) = default;
};

[[nodiscard]] ShellTarget shell_target(const std::optional<web::Url>& override_url);

// The override's host in ASCII lower case, or empty without an override.
[[nodiscard]] std::string shell_host(const std::optional<web::Url>& override_url);

// Whether a lower-case host is the service domain or one of its subdomains:
// equal to it, or ending with "." and it. A trailing dot, or a longer label
// that merely ends in the same letters, is another host.
[[nodiscard]] bool is_in_service_domain(std::string_view host);

// Removes characters with the Unicode White_Space property from UTF-8 text.
// Bytes that are not well-formed UTF-8 are never white space. The result is
// a view into `text`.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);
[[nodiscard]] std::string_view trim_leading_unicode_white_space(std::string_view text);

} // namespace murvo
