#include "shell_url.h"

#include <murvo/web/ascii.h>
#include <murvo/web/utf8.h>

#include <murvo/build_settings.h>

#include <cstdlib>

namespace murvo {

namespace {

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// The length of the white-space character that ends `text`, or 0.
std::size_t trailing_white_space_length(std::string_view text)
{
    // The longest White_Space sequence is three bytes; try each length that
    // ends exactly at the end and decodes as one character.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        const web::Utf8CodePoint c = web::decode_utf8(text, text.size() - length);
        if (c.well_formed && c.length == length)
            return is_white_space(c.value) ? length : 0;
    }
    return 0;
}

} // namespace

std::string_view trim_leading_unicode_white_space(std::string_view text)
{
    while (!text.empty()) {
        const web::Utf8CodePoint c = web::decode_utf8(text, 0);
        if (!c.well_formed || !is_white_space(c.value))
            return text;
        text.remove_prefix(c.length);
    }
    return text;
}

std::string_view trim_unicode_white_space(std::string_view text)
{
    text = trim_leading_unicode_white_space(text);
    while (const std::size_t length = trailing_white_space_length(text))
        text.remove_suffix(length);
    return text;
}

std::optional<web::Url> shell_url_override()
{
    // The environment is read on every call, so a caller never sees a value
    // that an earlier caller cached.
#ifdef _WIN32
    // The narrow environment is in the ANSI code page, which cannot carry
    // every URL; the wide one is UTF-16 and may hold unpaired surrogates,
    // which make the value unusable.
    const wchar_t* raw = _wgetenv(L"MURVO_SHELL_URL");
    if (raw == nullptr)
        return shell_url_override(std::nullopt);
    const auto utf8 = web::utf16_to_utf8(std::wstring_view(raw));
    if (!utf8)
        return std::nullopt;
    return shell_url_override(std::string_view(*utf8));
#else
    const char* raw = std::getenv("MURVO_SHELL_URL");
    if (raw == nullptr)
        return shell_url_override(std::nullopt);
    return shell_url_override(std::string_view(raw));
#endif
}

std::optional<web::Url> shell_url_override(std::optional<std::string_view> raw)
{
    if (!raw || !web::is_valid_utf8(*raw))
        return std::nullopt;
    auto url = web::Url::parse(trim_unicode_white_space(*raw));
    if (!url || url->scheme() != "https" || !url->has_host())
        return std::nullopt;
    // The shell URL is written into every page of the main window, so a
    // user name or password in it would be handed to every page the window
    // shows, foreign ones included. Such a value is not an override.
    if (!url->username_view().empty() || !url->password_view().empty())
        return std::nullopt;
    const std::string host = web::ascii_lowercase(url->hostname());
    if (host.empty())
        return std::nullopt;
    // Production is the default already. An override there would make a
    // production host the rehearsal host, which the navigation policy lets
    // in on every path, storage files included.
    if (is_in_service_domain(host))
        return std::nullopt;
    return url;
}

bool is_in_service_domain(std::string_view host)
{
    const std::string_view domain = settings::SERVICE_DOMAIN;
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

std::string shell_host(const std::optional<web::Url>& override_url)
{
    if (!override_url || !override_url->has_host())
        return {};
    return web::ascii_lowercase(override_url->hostname());
}

ShellTarget shell_target(const std::optional<web::Url>& override_url)
{
    if (!override_url)
        return { std::string(settings::DEFAULT_SHELL_URL), {} };
    return { override_url->href(), shell_host(override_url) };
}

} // namespace murvo
