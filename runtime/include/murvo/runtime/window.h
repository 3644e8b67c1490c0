// The window abstraction that the program's policies are written against.
// Backends implement it over a real toolkit; tests implement it with fakes.
#pragma once

#include <murvo/runtime/result.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace murvo::runtime {

// Physical pixels: the units of the screen, after any scale factor.
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct Monitor {
    PhysicalPosition position;
    PhysicalSize size;
};

// 8-bit RGBA, straight (not premultiplied) alpha, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

enum class AttentionKind : std::uint8_t { Informational, Critical };

// One top-level window. Every query and command can fail (for example while
// the window is being destroyed); callers decide whether a failure matters.
//
// Linux: positions are frame origins as X11 reports them; under Wayland,
// which hides window positions, queries give GTK's stand-in value and
// position commands do nothing.
class Window {
public:
    virtual ~Window() = default;

    [[nodiscard]] virtual std::string_view label() const = 0;

    [[nodiscard]] virtual Result<PhysicalSize> inner_size() const = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> outer_position() const = 0;
    [[nodiscard]] virtual Result<bool> is_minimized() const = 0;
    [[nodiscard]] virtual Result<bool> is_maximized() const = 0;
    [[nodiscard]] virtual Result<bool> is_focused() const = 0;
    [[nodiscard]] virtual Result<std::vector<Monitor>> available_monitors() const = 0;

    virtual Status set_outer_position(PhysicalPosition position) = 0;
    virtual Status set_inner_size(PhysicalSize size) = 0;
    virtual Status maximize() = 0;
    virtual Status unminimize() = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus() = 0;

    // The small badge laid over the window's taskbar or dock icon; none
    // removes it.
    virtual Status set_overlay_icon(const std::optional<RgbaImage>& icon) = 0;
    // Asks the desktop to draw the user's eye to the window (a flashing
    // taskbar button, an urgency hint). Does nothing while the window is the
    // active one.
    virtual Status request_user_attention(AttentionKind kind) = 0;
    // The unread count that docks and taskbars show as a number; none clears
    // it. Only some desktops show counts (Linux launchers do), so the default
    // does nothing.
    virtual Status set_badge_count(std::optional<std::int64_t> count)
    {
        (void)count;
        return {};
    }
};

// Lets a window-event handler cancel a close request.
class CloseRequest {
public:
    virtual ~CloseRequest() = default;
    virtual Status prevent_close() = 0;
};

struct WindowMoved {
    PhysicalPosition position;
};
struct WindowResized {
    PhysicalSize size;
};
struct WindowCloseRequested {
    CloseRequest* request = nullptr;  // valid for the duration of the handler call
};
struct WindowFocused {
    bool focused = false;
};
struct WindowDestroyed {};

using WindowEvent = std::variant<WindowMoved, WindowResized, WindowCloseRequested, WindowFocused, WindowDestroyed>;

}  // namespace murvo::runtime
