// The keys that a webview window answers itself, before its page sees them:
// what each key means, the same on every backend. A backend names the key
// that was pressed from its own key codes and does what the answer says.
#pragma once

#include <cstdint>

namespace murvo::runtime {

enum class WindowKey : std::uint8_t {
    None, // not the window's: the key goes on to the page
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
    ZoomIn,
    ZoomOut,
    ZoomReset,
};

// The keys that mean something to the window; every other key is Other.
// Letters are the layout's own where it types a Latin letter (so that
// Ctrl+F finds also under a layout of another script, the backend names the
// key of the first layout); Plus is also the key that types "=", Minus also
// "_", and both with the keypad's keys, as is Zero.
enum class KeyName : std::uint8_t {
    Other,
    F,
    G,
    I,
    P,
    Q,
    R,
    W,
    Zero,
    Plus,
    Minus,
    F3,
    F5,
    F11,
    Left,
    Right,
    BrowserBack,
    BrowserForward,
    Escape,
    Enter,
};

// The modifiers held. `other` is any further one the platform reports
// (Super, Hyper, Meta): a key with one of them is never the window's. Lock
// keys do not count.
struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool other = false;
};

// What the window is when the key arrives, as far as its keys care.
struct KeyContext {
    bool has_find_bar = false; // Ctrl+F opens it (else the key is the page's)
    bool find_bar_open = false;
    bool find_entry_focused = false; // typing goes to the find bar's text field
    bool find_bar_focused = false; // the field or one of the bar's buttons
    bool inspector_enabled = false; // the program was started with --inspect
    bool zoom_enabled = false; // the window's zoom is the user's
};

[[nodiscard]] WindowKey window_key(KeyName key, KeyModifiers modifiers, const KeyContext& context);

} // namespace murvo::runtime
