// The host parser and serialiser: IPv6 in brackets, opaque hosts of
// non-special URLs, and domains, which become IPv4 addresses when their last
// label is a number.
#include "url_internal.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace murvo::web::url_internal {

namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Parses "[...]"'s contents. The pointer arithmetic follows the standard's
// algorithm step for step, with `at` returning -1 for the end of input.
// https://url.spec.whatwg.org/#concept-ipv6-parser
bool parse_ipv6(std::string_view input, Ipv6Address& address)
{
    // Pieces that are never written must read as zero, both for the gap left by "::" and for the
    // IPv4 branch, which builds on the piece's old value.
    address.fill(0);
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
    auto is_digit_at = [&](std::size_t i) { return i < n && is_ascii_digit(input[i]); };
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;

    // A leading colon is only legal as half of "::". Piece 0 then stays zero and the compression
    // point is 1, so later pieces are stored from index 1 on.
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return false;
        p += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(p) != -1) {
        if (piece_index == 8)
            return false;
        // The separator after a piece is consumed further down, so a colon seen here is the second
        // one of "::". Only one is allowed, since two gaps would leave their lengths ambiguous.
        if (at(p) == ':') {
            if (compress)
                return false;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four digits are taken. With "12345" the loop stops at the 5, which is neither a
        // colon nor the end, so the piece is rejected below.
        while (length < 4 && p < n && is_ascii_hex_digit(input[p])) {
            value = value * 0x10 + hex_value(input[p]);
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return false;
            // The digits before the dot were read as hex, so step back and read them again as
            // decimal.
            p -= length;
            // The IPv4 part fills two pieces, so it can start at index 6 at the latest.
            if (piece_index > 6)
                return false;
            unsigned numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return false;
                }
                if (!is_digit_at(p))
                    return false;
                while (is_digit_at(p)) {
                    const int number = input[p] - '0';
                    // -1 means no digit has been read yet, which keeps a lone "0" apart from a
                    // forbidden leading zero such as "01".
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return false; // no leading zeros
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    // Checking after every digit also keeps the int from overflowing on long digit
                    // runs.
                    if (ipv4_piece > 255)
                        return false;
                    ++p;
                }
                // Two octets share one piece: for 192.168 it becomes 0xC0 first, then 0xC0 * 0x100
                // + 0xA8 = 0xC0A8. The index therefore moves on only after the second and fourth
                // octets.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return false;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single trailing colon, as in "1:", is an error, while "1::" passes because another
            // colon follows.
            if (at(p) == -1)
                return false;
        } else if (at(p) != -1) {
            return false;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces stored after "::" to the end, last one first, and leaves zeros in the gap.
    // For "::1", compress is 1 and piece_index is 2, so one swap exchanges pieces 1 and 7. Without
    // "::" exactly eight pieces are required.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return false;
    }
    return true;
}

void append_hex(std::string& out, std::uint16_t value)
{
    static constexpr char LOWER_HEX[] = "0123456789abcdef";
    char digits[4];
    std::size_t count = 0;
    // The digits come out lowest first and are written back in reverse. The loop body runs at
    // least once, so zero gives "0" rather than nothing.
    do {
        digits[count++] = LOWER_HEX[value & 0xFU];
        value = static_cast<std::uint16_t>(value >> 4U);
    } while (value != 0);
    while (count > 0)
        out.push_back(digits[--count]);
}

// Compresses the first longest run of two or more zero pieces into "::".
// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const Ipv6Address& address, std::string& out)
{
    std::optional<std::size_t> compress;
    // Starting at 1 means a lone zero piece is never compressed, and the strict comparison below
    // keeps the first of two equally long runs.
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // After an earlier piece its own colon is already written, so one more completes "::".
            // At index 0 both are needed.
            out.append(i == 0 ? "::" : ":");
            // The loop's own increment adds the last step, landing on the first piece after the
            // run.
            i += longest - 1;
            continue;
        }
        append_hex(out, address[i]);
        if (i != 7)
            out.push_back(':');
    }
}

// The IPv4 number parser. Values above 2^32 - 1 cannot make a valid address
// in any position, so they are reported as failure right away rather than
// carried as big numbers.
// https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    // A bare "0x" is left with no digits and yields 0. A single "0" is too short for either prefix
    // and stays decimal, while "08" fails as octal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = static_cast<unsigned>(c - '0');
        else
            return std::nullopt;
        value = value * radix + digit;
        // Testing on each pass keeps value within 32 bits before the next multiplication, so the
        // 64-bit arithmetic cannot wrap however long the input is.
        if (value > 0xFFFFFFFFULL)
            return std::nullopt;
    }
    return value;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
bool parse_ipv4(std::string_view input, std::uint32_t& address)
{
    // Four numbers plus the empty part that a trailing dot produces, as in "1.2.3.4.".
    std::array<std::string_view, 5> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        if (count == parts.size())
            return false; // even without a trailing empty part that is more than four
        parts[count++] = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // Only one trailing empty part is dropped, and never the sole part, so count stays at least 1
    // and numbers[count - 1] is valid. Other empty parts fail in parse_ipv4_number.
    if (parts[count - 1].empty() && count > 1)
        --count;
    if (count > 4)
        return false;
    std::array<std::uint64_t, 4> numbers {};
    for (std::size_t i = 0; i < count; ++i) {
        const auto number = parse_ipv4_number(parts[i]);
        if (!number)
            return false;
        numbers[i] = *number;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return false;
    }
    // The last number covers all the bytes the earlier ones leave: below 256 with four parts,
    // below 2^24 with two. With one part the limit is 2^32, which needs the 64-bit shift.
    if (numbers[count - 1] >= (1ULL << (8 * (5 - count))))
        return false;
    std::uint64_t ipv4 = numbers[count - 1];
    // Earlier numbers take the high bytes in order, so "127.1" gives 1 + (127 << 24) = 0x7F000001,
    // or 127.0.0.1.
    for (std::size_t i = 0; i + 1 < count; ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    address = static_cast<std::uint32_t>(ipv4);
    return true;
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned octet = (address >> static_cast<unsigned>(shift)) & 0xFFU;
        if (octet >= 100)
            out.push_back(static_cast<char>('0' + octet / 100));
        // This tests the whole octet, not the tens digit, so the middle zero of 105 is kept while
        // 5 gets no padding.
        if (octet >= 10)
            out.push_back(static_cast<char>('0' + octet / 10 % 10));
        out.push_back(static_cast<char>('0' + octet % 10));
        if (shift != 0)
            out.push_back('.');
    }
}

// Whether the last label (ignoring one trailing empty label) is a decimal
// number or "0x" followed by hex digits, in which case the whole domain must
// be an IPv4 address.
// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view domain)
{
    if (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1);
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty())
        return false;
    // Any run of digits counts, even one that is not a valid number: "09" returns true here and
    // then makes parse_ipv4 fail, which rejects the host instead of treating it as a name.
    if (std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')
        && std::all_of(last.begin() + 2, last.end(), is_ascii_hex_digit);
}

// https://url.spec.whatwg.org/#percent-decode
void percent_decode(std::string_view input, std::string& out)
{
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A "%" without two hex digits after it is not an error and is copied through unchanged.
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1])
            && is_ascii_hex_digit(input[i + 2])) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
}

} // namespace

// https://url.spec.whatwg.org/#concept-host-parser
bool parse_host(std::string_view input, bool is_opaque, std::string& out, Url::HostKind& kind)
{
    // Brackets are tested before is_opaque, so IPv6 hosts are handled alike for both kinds of URL.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return false;
        Ipv6Address address;
        if (!parse_ipv6(input.substr(1, input.size() - 2), address))
            return false;
        out.push_back('[');
        serialize_ipv6(address, out);
        out.push_back(']');
        kind = Url::HostKind::IPv6;
        return true;
    }

    if (is_opaque) {
        if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point))
            return false;
        append_percent_encoded(out, input, C0_CONTROL_SET);
        kind = input.empty() ? Url::HostKind::Empty : Url::HostKind::Opaque;
        return true;
    }

    // The result is appended, so this marks where the host starts and keeps any text already in
    // out apart from it.
    const std::size_t begin = out.size();
    if (input.find('%') == std::string_view::npos) {
        if (!append_domain_to_ascii(input, out))
            return false;
    } else {
        // The domain is what the percent-decoded bytes decode to as UTF-8.
        // Bytes that are not UTF-8 would decode to U+FFFD, which IDNA always
        // rejects, so they fail here without asking IDNA.
        std::string decoded;
        percent_decode(input, decoded);
        if (!is_valid_utf8(decoded) || !append_domain_to_ascii(decoded, out))
            return false;
    }

    const std::string_view ascii_domain(out.data() + begin, out.size() - begin);
    // The check runs on the ASCII form, after percent-decoding, so an address written with escaped
    // digits is recognised too.
    if (ends_in_a_number(ascii_domain)) {
        std::uint32_t address = 0;
        if (!parse_ipv4(ascii_domain, address))
            return false;
        out.resize(begin);
        serialize_ipv4(address, out);
        kind = Url::HostKind::IPv4;
        return true;
    }
    kind = Url::HostKind::Domain;
    return true;
}

} // namespace murvo::web::url_internal
