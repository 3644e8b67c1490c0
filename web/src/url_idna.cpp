// Domain to ASCII: UTS #46 processing through ICU for non-ASCII domains,
// lower-casing for ASCII ones, and the forbidden-domain-code-point check.
#include "url_internal.h"

#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <string>

namespace murvo::web::url_internal {

namespace {

// Errors that UTS #46 reports only when CheckHyphens or VerifyDnsLength is
// set; the URL parser runs with both off, so ICU's reports of them are
// ignored.
constexpr std::uint32_t IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
    | UIDNA_ERROR_HYPHEN_3_4;

// Code points whose UTS #46 status changed after Unicode 15.0 from
// disallowed (or, for U+1E9E, from a mapping to "ss") to mapped or ignored,
// and code points added since then that map to older ones. ICU with older
// data (ICU 72 has Unicode 15.0) would reject or mis-map them, so they are
// mapped here first; where ICU's data is current it applies the very same
// mappings, which makes this a no-op there. Code points assigned after
// Unicode 15.0 that are valid as they are cannot be helped this way and stay
// rejected until ICU is updated.
struct Remap {
    char32_t first;
    char32_t last;
    char32_t target; // what `first` maps to, each later one to the next; 0 for ignored
};

constexpr Remap REMAPS[] = {
    { 0x04C0, 0x04C0, 0x04CF }, // CYRILLIC LETTER PALOCHKA
    { 0x10A0, 0x10C5, 0x2D00 }, // GEORGIAN CAPITAL LETTER AN..HOE
    { 0x115F, 0x1160, 0 }, // HANGUL CHOSEONG and JUNGSEONG FILLER
    { 0x17B4, 0x17B5, 0 }, // KHMER VOWEL INHERENT AQ and AA
    { 0x180E, 0x180E, 0 }, // MONGOLIAN VOWEL SEPARATOR
    { 0x1E9E, 0x1E9E, 0x00DF }, // LATIN CAPITAL LETTER SHARP S
    { 0x2061, 0x2063, 0 }, // FUNCTION APPLICATION..INVISIBLE SEPARATOR
    { 0x206A, 0x206F, 0 }, // INHIBIT SYMMETRIC SWAPPING..NOMINAL DIGIT SHAPES
    { 0x2132, 0x2132, 0x214E }, // TURNED CAPITAL F
    { 0x2183, 0x2183, 0x2184 }, // ROMAN NUMERAL REVERSED ONE HUNDRED
    { 0x3164, 0x3164, 0 }, // HANGUL FILLER
    { 0xA7CB, 0xA7CB, 0x0264 }, // LATIN CAPITAL LETTER RAMS HORN
    { 0xA7DC, 0xA7DC, 0x019B }, // LATIN CAPITAL LETTER LAMBDA WITH STROKE
    { 0xA7F1, 0xA7F1, 0x0073 }, // MODIFIER LETTER CAPITAL S
    { 0xFFA0, 0xFFA0, 0 }, // HALFWIDTH HANGUL FILLER
    { 0x1CCD6, 0x1CCEF, 0x0061 }, // OUTLINED LATIN CAPITAL LETTER A..Z
    { 0x1CCF0, 0x1CCF9, 0x0030 }, // OUTLINED DIGIT ZERO..NINE
    { 0x1D173, 0x1D17A, 0 }, // MUSICAL SYMBOL BEGIN BEAM..END PHRASE
    { 0x2F868, 0x2F868, 0x36FC }, // CJK COMPATIBILITY IDEOGRAPH-2F868
    { 0x2F874, 0x2F874, 0x5F53 }, // CJK COMPATIBILITY IDEOGRAPH-2F874
    { 0x2F91F, 0x2F91F, 0x243AB }, // CJK COMPATIBILITY IDEOGRAPH-2F91F
    { 0x2F95F, 0x2F95F, 0x7AEE }, // CJK COMPATIBILITY IDEOGRAPH-2F95F
    { 0x2F9BF, 0x2F9BF, 0x45D7 }, // CJK COMPATIBILITY IDEOGRAPH-2F9BF
};

const Remap* find_remap(char32_t code_point)
{
    for (const Remap& remap : REMAPS) {
        if (code_point < remap.first)
            return nullptr; // the table is sorted
        if (code_point <= remap.last)
            return &remap;
    }
    return nullptr;
}

// Writes the domain with REMAPS applied to `out` and returns true, or
// returns false when nothing in it needs remapping.
bool remap(std::string_view domain, std::string& out)
{
    bool changed = false;
    std::size_t i = 0;
    while (i < domain.size()) {
        const std::size_t begin = i;
        // The domain is valid UTF-8 here: it was checked on the way in.
        const Utf8CodePoint decoded = decode_utf8(domain, i);
        const char32_t code_point = decoded.value;
        i += decoded.length;
        const Remap* entry = code_point >= 0x80 ? find_remap(code_point) : nullptr;
        if (entry != nullptr) {
            if (!changed) {
                out.assign(domain.data(), begin);
                changed = true;
            }
            if (entry->target != 0)
                append_utf8(out, entry->target + (code_point - entry->first));
        } else if (changed) {
            out.append(domain.data() + begin, i - begin);
        }
    }
    return changed;
}

// Runs ICU's ToASCII on `domain`, writing to `out` from `begin` on. Returns
// ICU's error bits, or all bits set when ICU itself fails.
// https://www.unicode.org/reports/tr46/#Processing
std::uint32_t run_icu(const UIDNA* uidna, std::string_view domain, std::string& out, std::size_t begin)
{
    if (domain.size() > static_cast<std::size_t>(INT32_MAX))
        return UINT32_MAX;
    // Punycode is rarely much longer than the UTF-8 it encodes, but mapping
    // can lengthen a domain (some compatibility characters expand to many
    // code points), so the first guess may be short; ICU then reports the
    // exact length.
    std::size_t capacity = domain.size() + 64;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (capacity > static_cast<std::size_t>(INT32_MAX))
            return UINT32_MAX;
        out.resize(begin + capacity);
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length
            = uidna_nameToASCII_UTF8(uidna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data() + begin,
                static_cast<std::int32_t>(capacity), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
            capacity = static_cast<std::size_t>(length);
            continue;
        }
        if (U_FAILURE(status) || length < 0) {
            out.resize(begin);
            return UINT32_MAX;
        }
        out.resize(begin + static_cast<std::size_t>(length));
        return info.errors;
    }
    out.resize(begin);
    return UINT32_MAX;
}

// ICU documents a UTS #46 object as usable from many threads at once, so one
// instance serves the whole process and is never closed. Null when ICU could
// not open it, in which case every non-ASCII domain fails.
// https://www.unicode.org/reports/tr46/#ToASCII
const UIDNA* uts46()
{
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return instance;
}

// RFC 3492 decoding of an ACE label's payload (the part after "xn--") into
// code points. Returns false for input that is not valid Punycode.
// https://www.rfc-editor.org/rfc/rfc3492#section-6.2
bool punycode_decode(std::string_view input, std::u32string& output)
{
    constexpr std::uint32_t BASE = 36;
    constexpr std::uint32_t T_MIN = 1;
    constexpr std::uint32_t T_MAX = 26;
    constexpr std::uint32_t SKEW = 38;
    constexpr std::uint32_t DAMP = 700;
    constexpr std::uint32_t MAX = UINT32_MAX;

    // https://www.rfc-editor.org/rfc/rfc3492#section-6.1
    auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / DAMP : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((BASE - T_MIN) * T_MAX) / 2) {
            delta /= BASE - T_MIN;
            k += BASE;
        }
        return k + (BASE - T_MIN + 1) * delta / (delta + SKEW);
    };
    auto digit_value = [](char c) -> std::uint32_t {
        if (c >= 'a' && c <= 'z')
            return static_cast<std::uint32_t>(c - 'a');
        if (c >= 'A' && c <= 'Z')
            return static_cast<std::uint32_t>(c - 'A');
        if (c >= '0' && c <= '9')
            return static_cast<std::uint32_t>(c - '0' + 26);
        return BASE;
    };

    output.clear();
    const std::size_t delimiter = input.rfind('-');
    std::size_t in = 0;
    if (delimiter != std::string_view::npos && delimiter > 0) {
        for (std::size_t j = 0; j < delimiter; ++j) {
            if (static_cast<unsigned char>(input[j]) >= 0x80)
                return false;
            output.push_back(static_cast<unsigned char>(input[j]));
        }
        in = delimiter + 1;
    }
    std::uint32_t n = 0x80;
    std::uint32_t i = 0;
    std::uint32_t bias = 72;
    while (in < input.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = BASE;; k += BASE) {
            if (in >= input.size())
                return false;
            const std::uint32_t digit = digit_value(input[in++]);
            if (digit >= BASE || digit > (MAX - i) / w)
                return false;
            i += digit * w;
            const std::uint32_t t = k <= bias ? T_MIN : (k >= bias + T_MAX ? T_MAX : k - bias);
            if (digit < t)
                break;
            if (w > MAX / (BASE - t))
                return false;
            w *= BASE - t;
        }
        const auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > MAX - n)
            return false;
        n += i / points;
        i %= points;
        if (n > 0x10FFFF)
            return false;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return true;
}

// Since Unicode 15.1 a label that decodes to something beginning with "xn--"
// is invalid when hyphens are not checked. Older ICU reports such a label
// only as a hyphen error, which is ignored here, so the rule is applied by
// hand to every ACE label of the result.
bool has_ace_label_decoding_to_ace_prefix(std::string_view domain)
{
    std::u32string decoded;
    std::size_t start = 0;
    while (start <= domain.size()) {
        std::size_t end = domain.find('.', start);
        if (end == std::string_view::npos)
            end = domain.size();
        const std::string_view label = domain.substr(start, end - start);
        if (label.size() > 4 && label.substr(0, 4) == "xn--" && punycode_decode(label.substr(4), decoded)
            && decoded.size() >= 4 && decoded.compare(0, 4, U"xn--") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// For each ASCII byte of a domain: 0 when it is a forbidden domain code
// point, else the byte lower-cased. Bytes above 0x7F are never looked up.
constexpr std::array<char, 128> make_ascii_domain_table()
{
    std::array<char, 128> table {};
    for (unsigned c = 0; c < 128; ++c)
        table[c] = is_forbidden_domain_code_point(static_cast<char>(c)) ? '\0' : ascii_lower(static_cast<char>(c));
    return table;
}

constexpr std::array<char, 128> ASCII_DOMAIN = make_ascii_domain_table();

enum class AsciiDomain : std::uint8_t { Appended, Failed, NotAscii };

// Lower-cases an ASCII domain into `out` in the same pass that checks for
// forbidden code points and for bytes that make the domain non-ASCII. A
// forbidden code point does not end the pass: a later non-ASCII byte sends
// the whole domain to IDNA, whose mapping can remove or replace it ("<"
// followed by U+0338 composes to U+226E).
AsciiDomain append_ascii_domain(std::string_view domain, std::string& out)
{
    const std::size_t begin = out.size();
    out.append(domain);
    char* dest = out.data() + begin;
    bool forbidden = false;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        const auto byte = static_cast<unsigned char>(domain[i]);
        if (byte >= 0x80) {
            out.resize(begin);
            return AsciiDomain::NotAscii;
        }
        const char mapped = ASCII_DOMAIN[byte];
        forbidden |= mapped == '\0';
        dest[i] = mapped;
    }
    return domain.empty() || forbidden ? AsciiDomain::Failed : AsciiDomain::Appended;
}

} // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii
bool append_domain_to_ascii(std::string_view domain, std::string& out)
{
    // An ASCII domain is lower-cased, whatever UTS #46 would make of it:
    // sites use "xn--" labels that are not valid Punycode, or whose decoding
    // fails the validity criteria. Any U+0080 and above makes the domain
    // non-ASCII, U+FFFD from ill-formed input included, so the split matches
    // the standard's.
    const AsciiDomain ascii = append_ascii_domain(domain, out);
    if (ascii != AsciiDomain::NotAscii)
        return ascii == AsciiDomain::Appended;

    const UIDNA* uidna = uts46();
    if (uidna == nullptr)
        return false;
    std::string remapped;
    if (remap(domain, remapped))
        domain = remapped;

    const std::size_t begin = out.size();
    const std::uint32_t errors = run_icu(uidna, domain, out, begin);
    if ((errors & ~IGNORED_ERRORS) != 0)
        return false;
    const std::string_view result(out.data() + begin, out.size() - begin);
    if (result.empty())
        return false;
    if ((errors & UIDNA_ERROR_HYPHEN_3_4) != 0 && has_ace_label_decoding_to_ace_prefix(result))
        return false;
    for (const char c : result) {
        // ToASCII's output is ASCII unless it also reported an error; the
        // check keeps that assumption from being load-bearing.
        if (static_cast<unsigned char>(c) >= 0x80 || is_forbidden_domain_code_point(c))
            return false;
    }
    return true;
}

} // namespace murvo::web::url_internal

namespace murvo::web {

std::optional<std::string> domain_to_ascii(std::string_view domain)
{
    if (!is_valid_utf8(domain))
        return std::nullopt;
    std::string result;
    if (!url_internal::append_domain_to_ascii(domain, result))
        return std::nullopt;
    return result;
}

} // namespace murvo::web
