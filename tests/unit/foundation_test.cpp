// The small foundation pieces: the JSON string literal, semantic versions
// and the packaged-asset table. (The package information is checked where
// it shows: `murvo --version` end to end, the package's fields in
// tests/packaging.)

#include "app_config.h"

#include <murvo/build_settings.h>
#include <murvo/runtime/semver.h>
#include <murvo/web/json.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace murvo;
using murvo::runtime::SemVer;
using murvo::web::json_string_literal;

TEST(JsonStringLiteral, EscapesExactlyWhatRfc8259Needs)
{
    struct Row {
        std::string input;
        std::string expected;
    };
    const Row rows[] = {
        { "", R"("")" },
        { "https://murvo.app/", R"("https://murvo.app/")" },
        { "a\"b\\c", R"("a\"b\\c")" },
        { "\b\f\n\r\t", R"("\b\f\n\r\t")" },
        { std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\"" },
        { "\x0b\x1b", R"("\u000b\u001b")" },
        { "</script>", R"("</script>")" },
        { "caf\xc3\xa9 \xe2\x80\xa8", "\"caf\xc3\xa9 \xe2\x80\xa8\"" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(json_string_literal(row.input), row.expected);
    }
}

TEST(SemVer, ParsesAndRejects)
{
    auto v = SemVer::parse("1.0.4");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (SemVer { 1, 0, 4, "", "" }));

    auto full = SemVer::parse("10.20.30-rc.1+build.5");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (SemVer { 10, 20, 30, "rc.1", "build.5" }));

    for (const char* bad : { "", "1", "1.0", "1.0.", "01.0.4", "1.0.4-", "1.0.4+", "1.0.4-01", "1.0.4-a..b", "1.0.4 ",
             "v1.0.4", "1.0.x", "18446744073709551616.0.0", "1.0.4-a_b" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SemVer::parse(bad));
    }
}

TEST(SemVer, WritesWhatItReads)
{
    for (const char* text : { "1.0.4", "0.0.0", "10.20.30-rc.1", "1.0.4+build.5", "10.20.30-rc.1+build.5.x-y",
             "18446744073709551615.0.0" }) {
        SCOPED_TRACE(text);
        auto version = SemVer::parse(text);
        ASSERT_TRUE(version);
        EXPECT_EQ(version->to_string(), text);
    }
}

TEST(PackagedAssets, ServeExactlyTheStartPage)
{
    // The build writes the page it embeds, with the settings filled in, next
    // to the generated sources; the table must give back exactly those bytes.
    std::ifstream in(MURVO_START_PAGE_PATH, std::ios::binary);
    ASSERT_TRUE(in) << MURVO_START_PAGE_PATH;
    std::string expected { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(expected.find(std::string(settings::DEFAULT_SHELL_URL)), std::string::npos);
    EXPECT_EQ(expected.find("@MURVO_DEFAULT_SHELL_URL@"), std::string::npos);

    const auto& table = packaged_assets();
    ASSERT_EQ(table.assets().size(), 1u);
    EXPECT_LT(table.assets()[0].brotli.size(), expected.size());

    auto first = table.get("/index.html");
    ASSERT_TRUE(first);
    EXPECT_EQ(std::string(first->begin(), first->end()), expected);
    // Decoding leaves the table as it was: the next lookup gives the same.
    auto second = table.get("/index.html");
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);

    for (const char* key : { "/", "", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "//index.html" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(table.get(key));
    }
}

TEST(PackagedAssets, CorruptStoredBytesGiveNothing)
{
    const std::uint8_t garbage[] = { 0xff, 0x00, 0x13, 0x37 };
    const runtime::PackagedAsset assets[] = { { "/x", garbage, 10 } };
    runtime::AssetTable table(assets);
    EXPECT_FALSE(table.get("/x"));

    // A valid stream whose recorded size disagrees with its content, either
    // way, gives nothing rather than a truncated or padded page.
    const auto& page = packaged_assets().assets()[0];
    const runtime::PackagedAsset resized[]
        = { { "/short", page.brotli, page.size - 1 }, { "/long", page.brotli, page.size + 1 } };
    runtime::AssetTable table2(resized);
    EXPECT_FALSE(table2.get("/short"));
    EXPECT_FALSE(table2.get("/long"));
}
