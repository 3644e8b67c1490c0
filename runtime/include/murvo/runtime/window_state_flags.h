// The parts of a window's state that the window-state service may keep,
// chosen by the program when it registers the service.
#pragma once

#include <cstdint>

namespace murvo::runtime {

// Which parts of a window's state the service reads and applies.
enum class StateFlags : std::uint32_t {
    None = 0,
    Size = 1,
    Position = 2,
    Maximized = 4,
    Visible = 8,
    Decorations = 16,
    Fullscreen = 32,
};

[[nodiscard]] constexpr StateFlags operator|(StateFlags a, StateFlags b)
{
    return static_cast<StateFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr StateFlags operator&(StateFlags a, StateFlags b)
{
    return static_cast<StateFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr bool has_flag(StateFlags flags, StateFlags flag)
{
    return (flags & flag) == flag;
}

// Size, position and maximized state. The abstract Window can neither report
// nor change visibility, frame or full-screen state, so those bits are not
// supported by the service.
inline constexpr StateFlags SUPPORTED_STATE_FLAGS = StateFlags::Size | StateFlags::Position | StateFlags::Maximized;

} // namespace murvo::runtime
