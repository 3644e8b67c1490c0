#include "shell_url.h"

#include <murvo/runtime/utf8.h>

#include <murvo/build_settings.h>

#include <cstdlib>

namespace murvo {

namespace {

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes one well-formed UTF-8 sequence at the start of `text`. Returns its
// length, or 0 when the bytes there are not well-formed.
std::size_t decode_utf8(std::string_view text, char32_t& out)
{
    if (text.empty())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    // Overlong forms, UTF-16 surrogates and values beyond Unicode are not
    // text; an environment string holding them came from no valid Unicode.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    out = value;
    return length;
}

// The length of the white-space character that ends `text`, or 0.
std::size_t trailing_white_space_length(std::string_view text)
{
    // The longest White_Space sequence is three bytes; try each length that
    // ends exactly at the end and decodes as one character.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        char32_t c = 0;
        if (decode_utf8(text.substr(text.size() - length), c) == length)
            return is_white_space(c) ? length : 0;
    }
    return 0;
}

#ifdef _WIN32
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// None when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::wstring_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char32_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size())
                return std::nullopt;
            const auto low = static_cast<char32_t>(text[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}
#endif

}  // namespace

std::string ascii_lowercase(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string_view trim_leading_unicode_white_space(std::string_view text)
{
    for (;;) {
        char32_t c = 0;
        const std::size_t length = decode_utf8(text, c);
        if (length == 0 || !is_white_space(c))
            return text;
        text.remove_prefix(length);
    }
}

std::string_view trim_unicode_white_space(std::string_view text)
{
    text = trim_leading_unicode_white_space(text);
    while (const std::size_t length = trailing_white_space_length(text))
        text.remove_suffix(length);
    return text;
}

std::optional<runtime::Url> shell_url_override()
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
    const auto utf8 = utf16_to_utf8(raw);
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

std::optional<runtime::Url> shell_url_override(std::optional<std::string_view> raw)
{
    if (!raw || !runtime::is_valid_utf8(*raw))
        return std::nullopt;
    auto url = runtime::Url::parse(trim_unicode_white_space(*raw));
    if (!url || url->scheme() != "https" || !url->has_host())
        return std::nullopt;
    // The shell URL is written into every page of the main window, so a
    // user name or password in it would be handed to every page the window
    // shows, foreign ones included. Such a value is not an override.
    if (!url->username_view().empty() || !url->password_view().empty())
        return std::nullopt;
    const std::string host = ascii_lowercase(url->hostname());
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

std::string shell_host(const std::optional<runtime::Url>& override_url)
{
    if (!override_url || !override_url->has_host())
        return {};
    return ascii_lowercase(override_url->hostname());
}

ShellTarget shell_target(const std::optional<runtime::Url>& override_url)
{
    if (!override_url)
        return {std::string(settings::DEFAULT_SHELL_URL), {}};
    return {override_url->href(), shell_host(override_url)};
}

}  // namespace murvo
