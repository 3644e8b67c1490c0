// Page titles, which the service's page (or any page the window shows) sets
// at will: the unread count is read from them on every change.
//
// Input: a title.
// Properties: a count is only ever read from a title that begins with "("
// once the leading white space is trimmed, and it is the number written
// between that "(" and the first ")"; the white-space trims give views into
// the title that are trimmed already.
#include "fuzz_check.h"

#include "shell_url.h"
#include "unread_badge.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using murvo::fuzz::check;
    const std::string title(murvo::fuzz::as_text(data, size));

    const std::string_view leading = murvo::trim_leading_unicode_white_space(title);
    const std::string_view both = murvo::trim_unicode_white_space(title);
    check(title.ends_with(leading), "the leading trim is a suffix of the title");
    check(leading.starts_with(both), "the full trim is a prefix of the leading trim");
    check(murvo::trim_unicode_white_space(both) == both, "trimming twice changes nothing");

    const auto count = murvo::parse_unread_count(title);
    if (!count)
        return 0;
    check(leading.starts_with('('), "a count is read only from a title that begins with \"(\"");
    const std::size_t close = leading.find(')');
    check(close != std::string_view::npos, "the count is closed by \")\"");
    std::string_view number = murvo::trim_unicode_white_space(leading.substr(1, close - 1));
    const bool negative = number.starts_with('-');
    if (negative || number.starts_with('+'))
        number.remove_prefix(1);
    while (number.size() > 1 && number.front() == '0')
        number.remove_prefix(1);
    const std::string expected = std::to_string(*count);
    check(number == std::string_view(expected).substr(*count < 0 ? 1 : 0), "the count is the number written");
    check(negative == (*count < 0) || *count == 0, "the sign is the one written");
    return 0;
}
