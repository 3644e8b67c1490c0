// UTF-8 checks for the URL parser. The parser works on UTF-8 bytes, so its
// input is first made well-formed: every later step can then treat bytes
// above 0x7F as parts of whole code points.
#include "url_internal.h"

#include <murvo/runtime/utf8.h>

#include <cstring>

namespace murvo::runtime::url_internal {

namespace {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;

// The length of the well-formed sequence at s[i], or 0 when it is
// ill-formed; then `bad` is the length of its maximal subpart (the lead byte
// and the continuation bytes that were still acceptable), which decodes to
// a single U+FFFD.
std::size_t sequence_length(const unsigned char* s, std::size_t n, std::size_t i, std::size_t& bad)
{
    const unsigned lead = s[i];
    std::size_t continuations = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        // No overlong forms and no surrogates.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        // No overlong forms and nothing above U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= continuations; ++k) {
        if (i + k >= n || s[i + k] < low || s[i + k] > high) {
            bad = k;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return continuations + 1;
}

}  // namespace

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

bool is_valid_utf8(std::string_view input)
{
    const auto* s = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t n = input.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t length = sequence_length(s, n, i, bad);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void append_repaired_utf8(std::string& out, std::string_view input, bool drop_tab_newline)
{
    static constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";
    const auto* s = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t n = input.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (!drop_tab_newline || (b != '\t' && b != '\n' && b != '\r'))
                out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t length = sequence_length(s, n, i, bad);
        if (length == 0) {
            out.append(REPLACEMENT, 3);
            i += bad;
        } else {
            out.append(input.data() + i, length);
            i += length;
        }
    }
}

}  // namespace murvo::runtime::url_internal

namespace murvo::runtime {

bool is_valid_utf8(std::string_view bytes)
{
    return url_internal::is_valid_utf8(bytes);
}

std::string replace_ill_formed_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    url_internal::append_repaired_utf8(out, bytes, false);
    return out;
}

}  // namespace murvo::runtime
