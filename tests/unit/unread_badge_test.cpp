// The unread badge: the count in the title, the badge image, and the hook.

#include "fakes.h"
#include "unread_badge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace murvo;
using murvo::runtime::RgbaImage;

TEST(ParseUnreadCount, ReadsOnlyALeadingParenthesisedInteger)
{
    struct Row {
        std::string title;
        std::optional<std::int64_t> expected;
    };
    const Row rows[] = {
        { "(3) Inbox", 3 },
        { "  \t( +12 )x", 12 },
        { "(0) Inbox", 0 },
        { "(-2) Inbox", -2 },
        { "(250)", 250 },
        { "(99+) Inbox", std::nullopt },
        { "Inbox (3)", std::nullopt },
        { "((3))", std::nullopt },
        { "(1,234)", std::nullopt },
        { "(1 2)", std::nullopt },
        { "(+)", std::nullopt },
        { "(-)", std::nullopt },
        { "(+-3)", std::nullopt },
        { "(++3)", std::nullopt },
        { "()", std::nullopt },
        { "(  )", std::nullopt },
        { "(3", std::nullopt },
        { "", std::nullopt },
        { "(\xD9\xA3)", std::nullopt }, // ARABIC-INDIC DIGIT THREE is not an ASCII digit
        { "(9223372036854775807)", INT64_MAX },
        { "(-9223372036854775808)", INT64_MIN },
        { "(9223372036854775808)", std::nullopt },
        { "(99999999999999999999999)", std::nullopt },
        // Unicode white space: U+3000 and NBSP in front, U+2003 and U+0085
        // inside the parentheses.
        { "\xE3\x80\x80\xC2\xA0(\xE2\x80\x83"
          "7\xC2\x85) Inbox",
            7 },
        // U+200B ZERO WIDTH SPACE is not White_Space.
        { "\xE2\x80\x8B(7)", std::nullopt },
        { "(\xE2\x80\x8B"
          "7)",
            std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(parse_unread_count(row.title), row.expected);
    }
}

namespace {

struct Pixel {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    const std::size_t i = (std::size_t { y } * image.width + x) * 4;
    return { image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3] };
}

std::uint8_t round_channel(float value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

TEST(RenderUnreadBadge, MatchesTheSamplePixels)
{
    const RgbaImage image = render_unread_badge();
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 32u);
    ASSERT_EQ(image.rgba.size(), 4096u);
    struct Row {
        std::uint32_t x, y;
        Pixel expected;
    };
    const Row rows[] = {
        { 15, 15, { 232, 82, 66, 255 } },
        { 16, 16, { 232, 82, 66, 255 } },
        { 5, 15, { 232, 82, 66, 255 } },
        { 4, 15, { 244, 170, 163, 255 } },
        { 3, 15, { 255, 255, 255, 255 } },
        { 0, 15, { 255, 255, 255, 125 } },
        { 15, 0, { 255, 255, 255, 125 } },
        { 0, 0, { 255, 255, 255, 0 } },
        { 4, 4, { 255, 255, 255, 0 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
        EXPECT_EQ(pixel_at(image, row.x, row.y), row.expected);
    }
}

TEST(RenderUnreadBadge, EveryByteFollowsTheFormula)
{
    // Written with std::lround rather than std::round, so that the two
    // rounding paths check each other.
    std::vector<std::uint8_t> expected;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const float dx = static_cast<float>(x) - 15.5f;
            const float dy = static_cast<float>(y) - 15.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float t = std::clamp(12.0f - d, 0.0f, 1.0f);
            const float a = std::clamp(16.0f - d, 0.0f, 1.0f);
            expected.push_back(round_channel(t * 232.0f + (1.0f - t) * 255.0f));
            expected.push_back(round_channel(t * 82.0f + (1.0f - t) * 255.0f));
            expected.push_back(round_channel(t * 66.0f + (1.0f - t) * 255.0f));
            expected.push_back(round_channel(a * 255.0f));
        }
    }
    EXPECT_EQ(render_unread_badge().rgba, expected);
}

TEST(UpdateUnreadBadge, SetsOrClearsTheOverlayAndFlashesOnlyInTheBackground)
{
    const std::string set = "set_overlay_icon(32x32)";
    const std::string clear = "set_overlay_icon(none)";
    const std::string flash = "request_user_attention(informational)";
    const std::string uncount = "set_badge_count(none)";
    const std::string unflash = "request_user_attention(none)";
    struct Row {
        std::string title;
        bool focused;
        std::vector<std::string> failing;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        { "(1) Inbox", true, {}, { set, "set_badge_count(1)", "is_focused" } },
        { "(1000) Inbox", false, {}, { set, "set_badge_count(1000)", "is_focused", flash } },
        // A focus question that fails is answered as "not focused".
        { "(2) Inbox", true, { "is_focused" }, { set, "set_badge_count(2)", "is_focused", flash } },
        // A failing overlay does not stop the count or the attention request,
        // nor a failing attention request anything else.
        { "(2) Inbox", false, { "set_overlay_icon", "request_user_attention" },
            { set, "set_badge_count(2)", "is_focused", flash } },
        { "Inbox", false, {}, { clear, uncount, unflash } },
        { "(0) Inbox", false, {}, { clear, uncount, unflash } },
        { "(-2) Inbox", false, {}, { clear, uncount, unflash } },
        { "(99+) Inbox", false, {}, { clear, uncount, unflash } },
        { "Inbox (3)", false, {}, { clear, uncount, unflash } },
        { "(9223372036854775808) Inbox", false, {}, { clear, uncount, unflash } },
        { "Inbox", false, { "set_overlay_icon" }, { clear, uncount, unflash } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        fakes::FakeWindow window("main");
        window.overlay_icon = render_unread_badge(); // a badge from an earlier title
        window.focused = row.focused;
        for (const std::string& method : row.failing)
            window.fail(method);
        update_unread_badge(window, row.title);
        EXPECT_EQ(window.calls, row.calls);
        if (!window.failing.contains("set_overlay_icon")) {
            if (row.calls.front() == set)
                EXPECT_EQ(window.overlay_icon, render_unread_badge());
            else
                EXPECT_EQ(window.overlay_icon, std::nullopt);
        }
    }
}

TEST(UpdateUnreadBadge, EveryTitleChangeSetsTheBadgeAgain)
{
    fakes::FakeWindow window("main");
    window.focused = false;
    update_unread_badge(window, "(1) Inbox");
    update_unread_badge(window, "(1) Inbox");
    EXPECT_EQ(window.commands(),
        (std::vector<std::string> { "set_overlay_icon(32x32)", "set_badge_count(1)",
            "request_user_attention(informational)", "set_overlay_icon(32x32)", "set_badge_count(1)",
            "request_user_attention(informational)" }));
}
