// Cutting text to a number of code points: never inside a sequence, with
// ill-formed bytes repaired, whatever lies past the cut.

#include <murvo/web/utf8.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace murvo::web;
using namespace std::string_literals;

namespace {

const std::string FFFD = "\xef\xbf\xbd";
const std::string EURO = "\xe2\x82\xac"; // three bytes
const std::string SMILE = "\xf0\x9f\x98\x80"; // four bytes, two UTF-16 units

std::string repeat(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

} // namespace

TEST(Utf8Truncate, CutsBetweenCodePoints)
{
    struct Row {
        std::string input;
        std::size_t limit;
        std::string expected;
    };
    const Row rows[] = {
        { "", 4, "" },
        { "abc", 0, "" },
        { "abc", 3, "abc" },
        { "abc", 2, "ab" },
        { "a\0bc"s, 2, "a\0"s },
        // A multi-byte code point at the cut is kept whole or left out whole.
        { "a" + EURO + "b", 2, "a" + EURO },
        { "a" + EURO + "b", 1, "a" },
        { "ab" + EURO + EURO, 3, "ab" + EURO },
        // Counted in code points, not bytes or UTF-16 units: four-byte
        // sequences fill the whole window that is read.
        { repeat(SMILE, 3) + "z", 2, repeat(SMILE, 2) },
        { repeat(SMILE, 5), 5, repeat(SMILE, 5) },
        { repeat(EURO, 4), 3, repeat(EURO, 3) },
        // Ill-formed bytes become one U+FFFD per maximal subpart, each
        // counting as one code point, also where a subpart ends the window.
        { "a\xff"
          "b",
            2, "a" + FFFD },
        { "\xe2\x82"
          "ABCDEFG",
            2, FFFD + "A" },
        { "xyz\xf0\x9f\x98", 4, "xyz" + FFFD },
        { "\xc0\xaf"
          "abc",
            3, FFFD + FFFD + "a" },
        // A sequence that the window would split when read alone is whole in
        // the input, and lies past the cut anyway.
        { "abc" + SMILE + "def", 3, "abc" },
        { "abc" + SMILE + "def", 4, "abc" + SMILE },
        // Whatever lies past the window does not matter.
        { "ab" + std::string(1000, '\xff'), 2, "ab" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.input) + " limit " + std::to_string(row.limit));
        // A buffer of exactly the input's size, so that the sanitizers see
        // any read past the end.
        const std::vector<char> input(row.input.begin(), row.input.end());
        const std::string cut = truncate_utf8({ input.data(), input.size() }, row.limit);
        EXPECT_EQ(cut, row.expected);
        EXPECT_TRUE(is_valid_utf8(cut));
    }
}

TEST(Utf8Truncate, HugeInputCutsToTheLimit)
{
    const std::string huge = repeat(EURO, 4 << 20);
    EXPECT_EQ(truncate_utf8(huge, 1024), repeat(EURO, 1024));
}
