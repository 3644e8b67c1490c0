// The window abstraction that the program's policies are written against.
// Backends implement it over a real toolkit; tests implement it with fakes.
#pragma once

#include <murvo/runtime/result.h>

#include <cstdint>
#include <optional>
#include <string>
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

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

struct Monitor {
    Monitor() = default;
    // Without a work area or a scale: the whole monitor, unscaled.
    Monitor(
        PhysicalPosition at, PhysicalSize extent, std::optional<PhysicalRect> usable = std::nullopt, double scale = 1.0)
        : position(at)
        , size(extent)
        , work_area(usable)
        , scale_factor(scale)
    {
    }

    // The whole monitor, in the desktop's physical coordinates.
    PhysicalPosition position;
    PhysicalSize size;
    // The part of it that windows are meant to use: the monitor less the
    // panels and docks the desktop keeps there. None where the platform does
    // not tell; windows may then use the whole monitor.
    std::optional<PhysicalRect> work_area;
    // Physical pixels per logical pixel, 1 or more: 2 on a display that is
    // drawn at double size. Monitors of one desktop may differ.
    double scale_factor = 1.0;
};

// Toolkits that draw a whole display at a scale (GTK) place and size windows
// in logical pixels, each `scale` by `scale` physical ones for a whole-number
// scale of 1 or more. A physical coordinate belongs to the logical pixel that
// holds it, and a physical length gives the whole logical pixels that fit in
// it (at least one), so a rectangle converted to logical pixels never reaches
// past the physical one it came from; converting back multiplies. Logical
// values survive the round trip exactly, so geometry saved and restored at
// one scale comes back the same number for number. Results outside the
// 32-bit range saturate.
[[nodiscard]] constexpr std::int32_t logical_coordinate(std::int32_t physical, int scale)
{
    const std::int64_t s = scale < 1 ? 1 : scale;
    const std::int64_t p = physical;
    return static_cast<std::int32_t>(p >= 0 ? p / s : -((-p + s - 1) / s));
}
[[nodiscard]] constexpr std::int32_t logical_length(std::uint32_t physical, int scale)
{
    const std::uint64_t s = scale < 1 ? 1u : static_cast<std::uint64_t>(scale);
    const std::uint64_t l = physical / s;
    return l < 1 ? 1 : l > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(l);
}
[[nodiscard]] constexpr std::int32_t physical_coordinate(std::int32_t logical, int scale)
{
    const std::int64_t p = static_cast<std::int64_t>(logical) * (scale < 1 ? 1 : scale);
    return p > INT32_MAX ? INT32_MAX : p < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(p);
}
[[nodiscard]] constexpr std::uint32_t physical_length(std::int32_t logical, int scale)
{
    const std::int64_t p = static_cast<std::int64_t>(logical < 0 ? 0 : logical) * (scale < 1 ? 1 : scale);
    return p > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(p);
}

// 8-bit RGBA, straight (not premultiplied) alpha, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

enum class AttentionKind : std::uint8_t { Informational, Critical };

// The page zoom levels a window takes, 1 being 100 %: from a quarter of the
// size, where text is still legible, to five times it.
inline constexpr double MIN_ZOOM_LEVEL = 0.25;
inline constexpr double MAX_ZOOM_LEVEL = 5.0;

// One top-level window. Every query and command can fail (for example while
// the window is being destroyed); callers decide whether a failure matters.
//
// Linux: positions are frame origins as X11 reports them; under Wayland,
// which hides window positions, queries give GTK's stand-in value and
// position commands do nothing. GTK's logical values are converted at the
// scale of the monitor that the window is on, or that a command puts it on.
class Window {
public:
    virtual ~Window() = default;

    [[nodiscard]] virtual std::string_view label() const = 0;
    // The title that the window's title bar and the taskbar show; empty for
    // a window without one.
    [[nodiscard]] virtual std::string title() const { return {}; }

    [[nodiscard]] virtual Result<PhysicalSize> inner_size() const = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> outer_position() const = 0;
    [[nodiscard]] virtual Result<bool> is_minimized() const = 0;
    [[nodiscard]] virtual Result<bool> is_maximized() const = 0;
    // Whether the window fills the screen without its frame (the user's full
    // screen key, a page's video). It may be maximized as well, and returns
    // to that. A toolkit without full screen has none.
    [[nodiscard]] virtual Result<bool> is_fullscreen() const { return false; }
    [[nodiscard]] virtual Result<bool> is_focused() const = 0;
    [[nodiscard]] virtual Result<std::vector<Monitor>> available_monitors() const = 0;
    // The smallest inner size the window takes on a monitor of the given
    // scale factor, in physical pixels; 0 by 0 for a window without one.
    [[nodiscard]] virtual Result<PhysicalSize> min_inner_size(double scale_factor) const
    {
        (void)scale_factor;
        return PhysicalSize {};
    }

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
    // taskbar button, an urgency hint); none withdraws the request. A request
    // does nothing while the window is the active one.
    virtual Status request_user_attention(std::optional<AttentionKind> kind) = 0;
    // The unread count that docks and taskbars show as a number; none clears
    // it. Only some desktops show counts (Linux launchers do), so the default
    // does nothing.
    virtual Status set_badge_count(std::optional<std::int64_t> count)
    {
        (void)count;
        return {};
    }

    // The page zoom of the window's content, 1 for 100 %, as the user set it
    // with the zoom keys. A window whose content has no zoom control fails
    // both, and so does the default.
    [[nodiscard]] virtual Result<double> zoom_level() const { return Error { "the window has no zoom control" }; }
    // Sets the zoom, limited to MIN_ZOOM_LEVEL..MAX_ZOOM_LEVEL.
    virtual Status set_zoom_level(double level)
    {
        (void)level;
        return Error { "the window has no zoom control" };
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
    CloseRequest* request = nullptr; // valid for the duration of the handler call
};
struct WindowFocused {
    bool focused = false;
};
struct WindowDestroyed { };

using WindowEvent = std::variant<WindowMoved, WindowResized, WindowCloseRequested, WindowFocused, WindowDestroyed>;

} // namespace murvo::runtime
