// The one UTF-8 decoder and encoder and the one UTF-16 conversion that the
// whole program uses. (The repair and the truncation built on the decoder
// have tables of their own in handoff_test.cpp and utf8_truncate_test.cpp.)

#include <murvo/web/utf8.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace murvo::web;

namespace {

std::string bytes(std::initializer_list<unsigned char> list)
{
    return { list.begin(), list.end() };
}

} // namespace

TEST(Utf8Decode, ReadsOneCodePointOrOneMaximalSubpart)
{
    struct Row {
        std::string input;
        char32_t value;
        std::size_t length;
        bool well_formed;
    };
    const Row rows[] = {
        { "a", U'a', 1, true },
        { std::string(1, '\0'), 0, 1, true },
        { bytes({ 0xC2, 0x80 }), 0x80, 2, true },
        { bytes({ 0xDF, 0xBF }), 0x7FF, 2, true },
        { bytes({ 0xE0, 0xA0, 0x80 }), 0x800, 3, true },
        { bytes({ 0xED, 0x9F, 0xBF }), 0xD7FF, 3, true },
        { bytes({ 0xEE, 0x80, 0x80 }), 0xE000, 3, true },
        { bytes({ 0xF0, 0x90, 0x80, 0x80 }), 0x10000, 4, true },
        { bytes({ 0xF4, 0x8F, 0xBF, 0xBF }), 0x10FFFF, 4, true },
        // What follows a whole sequence is not read.
        { bytes({ 0xE2, 0x82, 0xAC, 0x80 }), 0x20AC, 3, true },
        // Bytes that start nothing, overlong forms, surrogates and values
        // above U+10FFFF: one U+FFFD for the lead byte (and the continuation
        // bytes that were still acceptable after it).
        { bytes({ 0x80 }), 0xFFFD, 1, false },
        { bytes({ 0xC0, 0xAF }), 0xFFFD, 1, false },
        { bytes({ 0xC1, 0xBF }), 0xFFFD, 1, false },
        { bytes({ 0xE0, 0x9F, 0xBF }), 0xFFFD, 1, false },
        { bytes({ 0xED, 0xA0, 0x80 }), 0xFFFD, 1, false },
        { bytes({ 0xF0, 0x8F, 0xBF, 0xBF }), 0xFFFD, 1, false },
        { bytes({ 0xF4, 0x90, 0x80, 0x80 }), 0xFFFD, 1, false },
        { bytes({ 0xF5, 0x80, 0x80, 0x80 }), 0xFFFD, 1, false },
        { bytes({ 0xFF }), 0xFFFD, 1, false },
        // Cut short by the end or by a byte that cannot continue it.
        { bytes({ 0xE2, 0x82 }), 0xFFFD, 2, false },
        { bytes({ 0xE2, 0x82, 0x41 }), 0xFFFD, 2, false },
        { bytes({ 0xF0, 0x9F, 0x92 }), 0xFFFD, 3, false },
        { bytes({ 0xF0, 0x9F, 0x00 }), 0xFFFD, 2, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.input));
        // Exactly the input's size, so that the sanitizers see an overread.
        const std::vector<char> input(row.input.begin(), row.input.end());
        const Utf8CodePoint decoded = decode_utf8({ input.data(), input.size() }, 0);
        EXPECT_EQ(decoded.value, row.value);
        EXPECT_EQ(decoded.length, row.length);
        EXPECT_EQ(decoded.well_formed, row.well_formed);
        if (row.well_formed) {
            std::string encoded;
            append_utf8(encoded, decoded.value);
            EXPECT_EQ(encoded, row.input.substr(0, row.length));
        }
    }
}

TEST(Utf16ToUtf8, ConvertsUnicodeTextAndRefusesOrReplacesUnpairedSurrogates)
{
    // `replaced`: what the replacing conversion gives, when it differs.
    struct Row {
        std::u16string input;
        std::optional<std::string> expected;
        std::string replaced;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Row rows[] = {
        { u"", "", "" },
        { u"https://rehearsal.test/", "https://rehearsal.test/", "" },
        { u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac", "" },
        { u"\U0001F4AC", "\xf0\x9f\x92\xac", "" },
        { std::u16string(u"a\0b", 3), std::string("a\0b", 3), "" },
        { u"\uFFFF", "\xef\xbf\xbf", "" },
        { std::u16string { 0xD800 }, std::nullopt, fffd },
        { std::u16string { 0xDC00 }, std::nullopt, fffd },
        { std::u16string { u'a', 0xD83D }, std::nullopt, "a" + fffd },
        { std::u16string { 0xD83D, u'a' }, std::nullopt, fffd + "a" },
        { std::u16string { 0xDCAC, 0xD83D }, std::nullopt, fffd + fffd },
        { std::u16string { 0xD83D, 0xD83D, 0xDCAC }, std::nullopt, fffd + "\xf0\x9f\x92\xac" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.expected));
        EXPECT_EQ(utf16_to_utf8(row.input), row.expected);
        EXPECT_EQ(utf16_to_utf8_replacing(row.input), row.expected ? *row.expected : row.replaced);
#ifdef _WIN32
        const std::wstring wide(row.input.begin(), row.input.end());
        EXPECT_EQ(utf16_to_utf8(wide), row.expected);
        // Well-formed text comes back unit for unit.
        if (row.expected) {
            EXPECT_EQ(utf8_to_wide(*row.expected), wide);
        }
#endif
    }
#ifdef _WIN32
    // Ill-formed UTF-8 reaches the Windows API repaired.
    EXPECT_EQ(utf8_to_wide("a\xff\xc3"), L"a\uFFFD\uFFFD");
#endif
}
