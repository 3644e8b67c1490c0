// UTF-8 decoding, encoding, checks and repair, and UTF-16 conversion: the one
// implementation that everything taking text from outside uses (URLs, URL
// patterns, the environment, command lines, file names, page titles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvo::web {

// One code point read from UTF-8 bytes.
struct Utf8CodePoint {
    // U+FFFD for an ill-formed sequence.
    char32_t value = 0;
    // The bytes read: the whole sequence, or for an ill-formed one its
    // maximal subpart (the lead byte and the continuation bytes that were
    // still acceptable), which is what one U+FFFD replaces. Never 0, so a
    // loop that steps by it always makes progress.
    std::size_t length = 1;
    bool well_formed = true;
};

// Decodes the code point that starts at byte `offset` (which must be inside
// the bytes) by the Unicode standard's table of well-formed sequences: no
// overlong forms, no surrogates, nothing above U+10FFFF. Stepping through
// text by it replaces ill-formed input exactly as replace_ill_formed_utf8()
// does.
// https://encoding.spec.whatwg.org/#utf-8-decoder
[[nodiscard]] inline Utf8CodePoint decode_utf8(std::string_view bytes, std::size_t offset)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    const std::size_t available = bytes.size() - offset;
    const unsigned lead = s[0];
    if (lead < 0x80)
        return { lead, 1, true };
    std::size_t continuations = 0;
    char32_t value = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        value = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        value = lead & 0x0FU;
        // The second byte rules out overlong forms and surrogates.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        value = lead & 0x07U;
        // The second byte rules out overlong forms and values above U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return { 0xFFFD, 1, false };
    }
    for (std::size_t k = 1; k <= continuations; ++k) {
        if (k >= available || s[k] < low || s[k] > high)
            return { 0xFFFD, k, false };
        value = (value << 6U) | (s[k] & 0x3FU);
        low = 0x80;
        high = 0xBF;
    }
    return { value, continuations + 1, true };
}

// Whether the byte continues a sequence rather than starting a code point.
[[nodiscard]] constexpr bool is_utf8_continuation_byte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// The length of the code point that starts at `offset` of well-formed UTF-8,
// told from its lead byte alone (and never past the end), for code that steps
// through text already checked or repaired.
[[nodiscard]] constexpr std::size_t utf8_code_point_length(std::string_view text, std::size_t offset)
{
    const auto lead = static_cast<unsigned char>(text[offset]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t available = text.size() - offset;
    return length < available ? length : available;
}

// Appends the UTF-8 form of a Unicode scalar value (not a surrogate, not
// above U+10FFFF).
inline void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        const char bytes[2]
            = { static_cast<char>(0xC0U | (code_point >> 6U)), static_cast<char>(0x80U | (code_point & 0x3FU)) };
        out.append(bytes, 2);
    } else if (code_point < 0x10000) {
        const char bytes[3] = { static_cast<char>(0xE0U | (code_point >> 12U)),
            static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)), static_cast<char>(0x80U | (code_point & 0x3FU)) };
        out.append(bytes, 3);
    } else {
        const char bytes[4] = { static_cast<char>(0xF0U | (code_point >> 18U)),
            static_cast<char>(0x80U | ((code_point >> 12U) & 0x3FU)),
            static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)), static_cast<char>(0x80U | (code_point & 0x3FU)) };
        out.append(bytes, 4);
    }
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes as well-formed UTF-8: each maximal subpart of an ill-formed
// sequence becomes one U+FFFD, the way the WHATWG UTF-8 decoder and the
// Unicode standard's recommended practice replace them.
[[nodiscard]] std::string replace_ill_formed_utf8(std::string_view bytes);

// The first `max_code_points` code points of the bytes, repaired as
// replace_ill_formed_utf8() repairs them (each U+FFFD counts as one). The
// cut falls between code points, never inside a sequence, and only the first
// 4 * max_code_points bytes are read, so a huge input costs no more than a
// short one.
[[nodiscard]] std::string truncate_utf8(std::string_view bytes, std::size_t max_code_points);

// UTF-16 text as UTF-8, or none when it is not Unicode text: an unpaired
// surrogate, or a unit above 0xFFFF (which only a wider unit type can hold).
// Windows hands out environment values and file names in UTF-16, and both
// may hold unpaired surrogates.
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::u16string_view units);
// The same with each unpaired surrogate replaced by U+FFFD, for text that
// is passed on rather than judged (a command line, a folder's name).
[[nodiscard]] std::string utf16_to_utf8_replacing(std::u16string_view units);
#ifdef _WIN32
// The same for the wide strings of the Windows API, whose units are UTF-16.
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::wstring_view units);
[[nodiscard]] std::string utf16_to_utf8_replacing(std::wstring_view units);
// UTF-8 text as a wide string for the Windows API, ill-formed sequences
// replaced by U+FFFD.
[[nodiscard]] std::wstring utf8_to_wide(std::string_view text);
#endif

} // namespace murvo::web
