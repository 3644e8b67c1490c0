// The notification-area icon: what the program asks for (an icon with a
// tooltip and a context menu) and what the backend reports back (pointer
// events on the icon; activated menu items are reported by their id).
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace murvo::runtime {

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Down, Up };

struct TrayIconClick {
    MouseButton button = MouseButton::Left;
    MouseButtonState state = MouseButtonState::Up;
};
// Reported in addition to the clicks that make it up.
struct TrayIconDoubleClick {
    MouseButton button = MouseButton::Left;
};
struct TrayIconEnter { };
struct TrayIconMove { };
struct TrayIconLeave { };

// Linux: a StatusNotifierItem host reports activation rather than buttons;
// the backend reports an activation (Activate) as a left-button release.
using TrayIconEvent = std::variant<TrayIconClick, TrayIconDoubleClick, TrayIconEnter, TrayIconMove, TrayIconLeave>;

enum class MenuItemState { Enabled, Disabled };

// A normal menu entry; its id is what the menu-event handler receives.
// Entries carry no keyboard accelerator.
struct TrayMenuItem {
    std::string id;
    std::string label;
    MenuItemState state = MenuItemState::Enabled;
    friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};
struct TrayMenuSeparator {
    friend bool operator==(const TrayMenuSeparator&, const TrayMenuSeparator&) = default;
};
using TrayMenuEntry = std::variant<TrayMenuItem, TrayMenuSeparator>;

// Whether a left click opens the context menu. A right-button release always
// does, through the backend's own menu handling.
enum class MenuOnLeftClick { Off, On };

// Everything the backend needs to create the tray icon, apart from the image,
// which is the application's default window icon when it has one.
struct TrayIconSettings {
    std::string id;
    std::string tooltip;
    std::vector<TrayMenuEntry> menu; // top to bottom
    MenuOnLeftClick menu_on_left_click = MenuOnLeftClick::Off;
};

} // namespace murvo::runtime
