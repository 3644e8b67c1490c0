// Cutting text to a number of code points.
#include <murvo/runtime/utf8.h>

namespace murvo::runtime {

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
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count == max_code_points) {
            text.resize(i);
            break;
        }
        ++count;
    }
    return text;
}

}  // namespace murvo::runtime
