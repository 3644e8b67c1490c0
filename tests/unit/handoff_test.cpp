// The single-instance hand-over payload: its two forms and the UTF-8
// clean-up of what a second launch sends.

#include <murvo/runtime/handoff.h>
#include <murvo/web/utf8.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace murvo::runtime;
using namespace std::string_literals;

namespace {

const std::string FFFD = "\xef\xbf\xbd";

std::string bytes(std::initializer_list<unsigned char> list)
{
    return { list.begin(), list.end() };
}

// A copy in a buffer of exactly its size, so that the sanitizers see any
// read past the end.
std::vector<char> exact(const std::string& text)
{
    return { text.begin(), text.end() };
}

} // namespace

TEST(Utf8Replacement, ReplacesEachMaximalSubpartOnce)
{
    struct Row {
        std::string input;
        std::string expected;
    };
    const Row rows[] = {
        { "", "" },
        { "C:\\Users\\ana", "C:\\Users\\ana" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xac", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xac" },
        { "a\0b"s, "a\0b"s },
        // The example of the Unicode standard's recommended practice.
        { bytes({ 0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64 }),
            "a" + FFFD + FFFD + FFFD + "b" + FFFD + "c" + FFFD + FFFD + "d" },
        // Overlong forms, surrogates and values beyond U+10FFFF.
        { bytes({ 0xC0, 0xAF }), FFFD + FFFD },
        { bytes({ 0xE0, 0x80, 0xAF }), FFFD + FFFD + FFFD },
        { bytes({ 0xED, 0xA0, 0x80 }), FFFD + FFFD + FFFD },
        { bytes({ 0xF0, 0x80, 0x80, 0x80 }), FFFD + FFFD + FFFD + FFFD },
        { bytes({ 0xF4, 0x90, 0x80, 0x80 }), FFFD + FFFD + FFFD + FFFD },
        { bytes({ 0xF5, 0xFF, 0xFE }), FFFD + FFFD + FFFD },
        // The edges of the allowed ranges pass.
        { bytes({ 0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF }),
            bytes({ 0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF }) },
        // Truncated at the end, and cut short by an ASCII byte or a NUL.
        { bytes({ 0x41, 0xE2, 0x82 }), "A" + FFFD },
        { bytes({ 0xF0, 0x9F, 0x92 }), FFFD },
        { bytes({ 0xE2, 0x82, 0x41 }), FFFD + "A" },
        { bytes({ 0xE2, 0x00, 0x41 }), FFFD + "\0A"s },
        { bytes({ 0x80 }), FFFD },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.input));
        const std::vector<char> input = exact(row.input);
        EXPECT_EQ(murvo::web::replace_ill_formed_utf8({ input.data(), input.size() }), row.expected);
    }
}

TEST(HandoffPayload, EncodesDirectoryThenNulSeparatedArguments)
{
    struct Row {
        std::string cwd;
        std::vector<std::string> args;
        std::string expected;
    };
    const Row rows[] = {
        { "C:\\Users\\ana", { "C:\\Program Files\\Murvo\\murvo.exe", "--flag", "x y" },
            "C:\\Users\\ana\0C:\\Program Files\\Murvo\\murvo.exe\0--flag\0x y"s },
        { "", { "murvo" }, "\0murvo"s },
        { "/home/ana", {}, "/home/ana" },
        { "", {}, "" },
        { "/tmp", { "", "" }, "/tmp\0\0"s },
        { "/tmp/\xff", { "a\xc3" }, "/tmp/" + FFFD + "\0a"s + FFFD },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.cwd));
        const std::string payload = encode_handoff_payload(row.cwd, row.args);
        EXPECT_EQ(payload, row.expected);

        // What one side sends, the other reads back (ill-formed input aside,
        // which was replaced on the way).
        auto decoded = decode_handoff_payload(HANDOFF_NUL_SEPARATED, payload);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(encode_handoff_payload(decoded->cwd, decoded->args), payload);
        if (row.cwd.find('\xff') == std::string::npos) {
            EXPECT_EQ(*decoded, (HandoffPayload { row.cwd, row.args }));
        }
    }
}

TEST(HandoffPayload, DecodesBothFormsAndIgnoresOthers)
{
    struct Row {
        std::uint64_t tag;
        std::string payload;
        std::optional<HandoffPayload> expected;
    };
    const Row rows[] = {
        { 1543, "C:\\dir\0murvo.exe\0--x"s, HandoffPayload { "C:\\dir", { "murvo.exe", "--x" } } },
        { 1543, "", HandoffPayload { "", {} } },
        { 1543, "\0"s, HandoffPayload { "", { "" } } },
        { 1543, "a|b\0c\0"s, HandoffPayload { "a|b", { "c", "" } } },
        { 1543, "\xff\0\xe2\x82"s, HandoffPayload { FFFD, { FFFD } } },
        // The older form stops at the first NUL and splits at "|".
        { 1542, "C:\\dir|murvo.exe|--x\0ignored|y"s, HandoffPayload { "C:\\dir", { "murvo.exe", "--x" } } },
        { 1542, "C:\\dir", HandoffPayload { "C:\\dir", {} } },
        { 1542, "", HandoffPayload { "", {} } },
        { 1542, "\0a|b"s, HandoffPayload { "", {} } },
        { 1542, "||", HandoffPayload { "", { "", "" } } },
        { 1542, "\xc3|\xa9", HandoffPayload { FFFD, { FFFD } } },
        { 0, "C:\\dir", std::nullopt },
        { 1541, "C:\\dir", std::nullopt },
        { 1544, "C:\\dir", std::nullopt },
        { (std::uint64_t { 1 } << 32) + 1543, "C:\\dir", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.tag) + " " + ::testing::PrintToString(row.payload));
        const std::vector<char> input = exact(row.payload);
        EXPECT_EQ(decode_handoff_payload(row.tag, { input.data(), input.size() }), row.expected);
    }
}
