// The keys that a webview window answers itself, before its page sees them.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

namespace murvo::runtime::gtk {

enum class WindowKey : std::uint8_t {
    None,  // not the window's: the key goes on to the focused widget
    Find,
    FindNext,
    FindPrevious,
    CloseFind,
    Reload,
    ReloadBypassingCache,
    Back,
    Forward,
    Print,
    ToggleFullScreen,
    Close,
    Quit,
    Inspector,
};

// Where the keyboard is when a key arrives, as far as the window's keys care.
struct KeyFocus {
    bool find_bar_open = false;
    bool find_entry_focused = false;  // typing goes to the find bar's text field
    bool find_bar_focused = false;    // the field or one of the bar's buttons
    bool inspector_enabled = false;   // the program was started with --inspect
};

// What a key press means to the window. `keyval` is the key as the current
// layout gives it and `latin_keyval` the same key in the first layout group
// (Ctrl+F means find also while a Cyrillic layout is active, as in other GTK
// programs); `state` the event's modifier state, of which only Shift,
// Control, Alt and Super count (Caps Lock and Num Lock do not).
[[nodiscard]] WindowKey window_key(guint keyval, guint latin_keyval, GdkModifierType state, const KeyFocus& focus);

}  // namespace murvo::runtime::gtk
