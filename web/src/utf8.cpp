// UTF-8 checks, repair and truncation, and UTF-16 conversion. The URL parser
// works on UTF-8 bytes, so its input is first made well-formed here: every
// later step can then treat bytes above 0x7F as parts of whole code points.
#include "url_internal.h"

#include <murvo/web/utf8.h>

#include <cstring>

namespace murvo::web::url_internal {

namespace {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";

} // namespace

bool is_ascii(std::string_view input)
{
    const char* p = input.data();
    std::size_t n = input.size();
    std::uint64_t bits = 0;
    while (n >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        bits |= word;
        p += 8;
        n -= 8;
    }
    if ((bits & HIGH_BITS) != 0)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    }
    return true;
}

void append_repaired_utf8(std::string& out, std::string_view input, bool drop_tab_newline)
{
    const std::size_t n = input.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(input[i]);
        if (b < 0x80) {
            if (!drop_tab_newline || (b != '\t' && b != '\n' && b != '\r'))
                out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const Utf8CodePoint code_point = decode_utf8(input, i);
        if (code_point.well_formed)
            out.append(input.data() + i, code_point.length);
        else
            out.append(REPLACEMENT, 3);
        i += code_point.length;
    }
}

} // namespace murvo::web::url_internal

namespace murvo::web {

bool is_valid_utf8(std::string_view bytes)
{
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8CodePoint code_point = decode_utf8(bytes, i);
        if (!code_point.well_formed)
            return false;
        i += code_point.length;
    }
    return true;
}

std::string replace_ill_formed_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    url_internal::append_repaired_utf8(out, bytes, false);
    return out;
}

std::string truncate_utf8(std::string_view bytes, std::size_t max_code_points)
{
    // Each unit of the repaired text (a code point, or the U+FFFD of an
    // ill-formed subpart) comes from at most four bytes, and the repair tells
    // it from at most four bytes starting at its first. So the n-th unit
    // starts at byte 4 * (n - 1) at the latest and is told from bytes before
    // 4 * n: repairing just the first 4 * max_code_points bytes gives the
    // first max_code_points units exactly as repairing the whole text would.
    const std::size_t window = bytes.size() / 4 < max_code_points ? bytes.size() : max_code_points * 4;
    std::string text = replace_ill_formed_utf8(bytes.substr(0, window));
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In well-formed UTF-8 every byte that is not a continuation byte
        // starts a code point.
        if (is_utf8_continuation_byte(text[i]))
            continue;
        if (count == max_code_points) {
            text.resize(i);
            break;
        }
        ++count;
    }
    return text;
}

namespace {

enum class Unpaired : std::uint8_t { Fail, Replace };

template <typename Unit> std::optional<std::string> convert_utf16(std::basic_string_view<Unit> units, Unpaired unpaired)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto unit = static_cast<char32_t>(units[i]);
        char32_t code_point = unit;
        bool paired = true;
        if (unit > 0xFFFF || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            paired = false;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            const auto low = i + 1 < units.size() ? static_cast<char32_t>(units[i + 1]) : char32_t { 0 };
            paired = low >= 0xDC00 && low <= 0xDFFF;
            if (paired) {
                code_point = 0x10000 + ((unit - 0xD800) << 10U) + (low - 0xDC00);
                ++i;
            }
        }
        if (!paired) {
            if (unpaired == Unpaired::Fail)
                return std::nullopt;
            code_point = 0xFFFD;
        }
        append_utf8(out, code_point);
    }
    return out;
}

} // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view units)
{
    return convert_utf16(units, Unpaired::Fail);
}

std::string utf16_to_utf8_replacing(std::u16string_view units)
{
    return *convert_utf16(units, Unpaired::Replace);
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API's wide strings are UTF-16");

std::optional<std::string> utf16_to_utf8(std::wstring_view units)
{
    return convert_utf16(units, Unpaired::Fail);
}

std::string utf16_to_utf8_replacing(std::wstring_view units)
{
    return *convert_utf16(units, Unpaired::Replace);
}

std::wstring utf8_to_wide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8CodePoint decoded = decode_utf8(text, i);
        i += decoded.length;
        const char32_t c = decoded.value;
        if (c >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10U)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FFU)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}
#endif

} // namespace murvo::web
