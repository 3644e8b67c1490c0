// The unread badge: a red dot over the main window's taskbar icon while the
// page title starts with a positive count in parentheses, such as "(3) Inbox".
#pragma once

#include <murvo/runtime/window.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace murvo {

inline constexpr std::uint32_t UNREAD_BADGE_SIZE = 32;

// The count at the start of a UTF-8 title: white space, "(", a signed
// decimal 64-bit integer with optional white space around it, ")". None for
// anything else, including a value outside the 64-bit range.
[[nodiscard]] std::optional<std::int64_t> parse_unread_count(std::string_view title);

// The 32 x 32 badge: a red disc with a white ring and a soft alpha edge. It
// is the same for every count and carries no digits.
[[nodiscard]] runtime::RgbaImage render_unread_badge();

// The document-title hook. Sets or clears the badge, and while the window is
// not focused asks for the user's attention. Every window failure is dropped
// and the remaining steps still run.
void update_unread_badge(runtime::Window& window, std::string_view title);

} // namespace murvo
