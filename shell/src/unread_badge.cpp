#include "unread_badge.h"

#include "shell_url.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace murvo {

namespace {

constexpr float BADGE_CENTRE = 15.5f;
constexpr float BADGE_INNER_RADIUS = 12.0f;
constexpr float BADGE_OUTER_RADIUS = 16.0f;
constexpr float BADGE_RED = 232.0f;
constexpr float BADGE_GREEN = 82.0f;
constexpr float BADGE_BLUE = 66.0f;
constexpr float RING = 255.0f;

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

// std::round rounds halves away from zero, which is the rounding the badge's
// bytes are defined with.
std::uint8_t to_channel(float value)
{
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

} // namespace

std::optional<std::int64_t> parse_unread_count(std::string_view title)
{
    title = trim_leading_unicode_white_space(title);
    if (title.empty() || title.front() != '(')
        return std::nullopt;
    const std::size_t close = title.find(')', 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view number = trim_unicode_white_space(title.substr(1, close - 1));

    // One optional sign, then nothing but ASCII digits. std::from_chars
    // takes a "-" but not a "+", so the sign is checked here and a "+" is
    // dropped before the conversion.
    std::string_view digits = number;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_ascii_digit))
        return std::nullopt;
    if (number.front() == '+')
        number.remove_prefix(1);

    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

runtime::RgbaImage render_unread_badge()
{
    runtime::RgbaImage image;
    image.width = UNREAD_BADGE_SIZE;
    image.height = UNREAD_BADGE_SIZE;
    image.rgba.reserve(std::size_t { UNREAD_BADGE_SIZE } * UNREAD_BADGE_SIZE * 4);
    for (std::uint32_t y = 0; y < UNREAD_BADGE_SIZE; ++y) {
        for (std::uint32_t x = 0; x < UNREAD_BADGE_SIZE; ++x) {
            const float dx = static_cast<float>(x) - BADGE_CENTRE;
            const float dy = static_cast<float>(y) - BADGE_CENTRE;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float t = std::clamp(BADGE_INNER_RADIUS - d, 0.0f, 1.0f);
            const float a = std::clamp(BADGE_OUTER_RADIUS - d, 0.0f, 1.0f);
            image.rgba.push_back(to_channel(t * BADGE_RED + (1.0f - t) * RING));
            image.rgba.push_back(to_channel(t * BADGE_GREEN + (1.0f - t) * RING));
            image.rgba.push_back(to_channel(t * BADGE_BLUE + (1.0f - t) * RING));
            image.rgba.push_back(to_channel(a * 255.0f));
        }
    }
    return image;
}

void update_unread_badge(runtime::Window& window, std::string_view title)
{
    // Window commands fail only while the window is going away; the next
    // title change sets the badge afresh, so nothing here is retried.
    const auto count = parse_unread_count(title);
    if (!count || *count < 1) {
        (void)window.set_overlay_icon(std::nullopt);
        (void)window.set_badge_count(std::nullopt);
        // Nothing is waiting for the user any more, also while the window
        // stays in the background.
        (void)window.request_user_attention(std::nullopt);
        return;
    }
    (void)window.set_overlay_icon(render_unread_badge());
    // Docks that show a number (Linux launchers) get the count itself.
    (void)window.set_badge_count(*count);
    const auto focused = window.is_focused();
    if (focused && *focused)
        return;
    (void)window.request_user_attention(runtime::AttentionKind::Informational);
}

} // namespace murvo
