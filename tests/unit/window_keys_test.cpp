// What each of the window's keys means, whichever backend named the key:
// the keys of every window, the find bar's only while it is there, open or
// focused, the developer's and the zoom's only where they are on, and no key
// with a modifier the table does not name.

#include <murvo/runtime/window_keys.h>

#include <gtest/gtest.h>

using namespace murvo::runtime;

namespace {

// An empty initializer leaves each flag at its default. The rows that pass none expect unmodified
// keys such as F5 and F11 to act, so these defaults have to mean that nothing is held down.
constexpr KeyModifiers none {};
constexpr KeyModifiers ctrl { .control = true };
// Designated initializers must follow the order in which the members are declared, so shift has to
// stay declared before control, and control before alt and other. Reordering them in KeyModifiers
// stops this table from compiling.
constexpr KeyModifiers ctrl_shift { .shift = true, .control = true };
constexpr KeyModifiers shift { .shift = true };
constexpr KeyModifiers alt { .alt = true };
constexpr KeyModifiers ctrl_alt { .control = true, .alt = true };
// The Super key has no flag of its own in these constants; it is passed through other. Combined
// with Ctrl it must turn a reload into None, which shows that the flag is compared and not
// ignored.
constexpr KeyModifiers ctrl_super { .control = true, .other = true };
constexpr KeyModifiers super { .other = true };

constexpr KeyContext plain_window {};
constexpr KeyContext with_find_bar { .has_find_bar = true };
// The bar is open but holds no focus, which stands for a user whose focus is in the page. F3 and
// Ctrl+G still search in this state, while Enter and Escape are left to the page.
constexpr KeyContext find_open { .has_find_bar = true, .find_bar_open = true };
// The entry is part of the bar, so typing in it sets both focus flags. Enter needs the entry's
// flag: with this context it gives FindNext, with find_open it gives None.
constexpr KeyContext find_typing
    = { .has_find_bar = true, .find_bar_open = true, .find_entry_focused = true, .find_bar_focused = true };
// Focus on the bar outside its entry. The Escape row uses it to show that closing depends on the
// bar having focus, not on the text field having it.
constexpr KeyContext find_button = { .has_find_bar = true, .find_bar_open = true, .find_bar_focused = true };
constexpr KeyContext inspecting { .inspector_enabled = true };
constexpr KeyContext zooming { .zoom_enabled = true };

// Rows come in pairs where a key depends on its context: one where it acts and one where the same
// key gives None. A new key needs both, or a mapping that ignores its context would still pass.
TEST(WindowKeys, Table)
{
    const struct {
        // Printed when the row fails; with no name the message would show just the two differing
        // values.
        const char* name;
        KeyName key;
        KeyModifiers modifiers;
        KeyContext context;
        WindowKey expected;
    } rows[] = {
        { "Ctrl+R reloads", KeyName::R, ctrl, plain_window, WindowKey::Reload },
        { "F5 reloads", KeyName::F5, none, plain_window, WindowKey::Reload },
        { "Ctrl+Shift+R past the cache", KeyName::R, ctrl_shift, plain_window, WindowKey::ReloadBypassingCache },
        { "Shift+F5 past the cache", KeyName::F5, shift, plain_window, WindowKey::ReloadBypassingCache },
        { "Ctrl+F5 past the cache", KeyName::F5, ctrl, plain_window, WindowKey::ReloadBypassingCache },
        { "Alt+Left", KeyName::Left, alt, plain_window, WindowKey::Back },
        { "Alt+Right", KeyName::Right, alt, plain_window, WindowKey::Forward },
        { "the keyboard's back key", KeyName::BrowserBack, none, plain_window, WindowKey::Back },
        { "the keyboard's forward key", KeyName::BrowserForward, none, plain_window, WindowKey::Forward },
        { "Left alone is the page's", KeyName::Left, none, plain_window, WindowKey::None },
        { "Ctrl+P", KeyName::P, ctrl, plain_window, WindowKey::Print },
        { "F11", KeyName::F11, none, plain_window, WindowKey::ToggleFullScreen },
        { "Ctrl+W", KeyName::W, ctrl, plain_window, WindowKey::Close },
        { "Ctrl+Q", KeyName::Q, ctrl, plain_window, WindowKey::Quit },
        { "Ctrl+Alt+R (AltGr) is the page's", KeyName::R, ctrl_alt, plain_window, WindowKey::None },
        { "Ctrl+Super+R is the page's", KeyName::R, ctrl_super, plain_window, WindowKey::None },
        { "Super+F11 is the page's", KeyName::F11, super, plain_window, WindowKey::None },
        { "a plain letter is the page's", KeyName::R, none, with_find_bar, WindowKey::None },

        { "Ctrl+F opens the find bar", KeyName::F, ctrl, with_find_bar, WindowKey::Find },
        { "Ctrl+F without a find bar is the page's", KeyName::F, ctrl, plain_window, WindowKey::None },
        { "Ctrl+G, the bar open", KeyName::G, ctrl, find_open, WindowKey::FindNext },
        { "Ctrl+G, the bar closed", KeyName::G, ctrl, with_find_bar, WindowKey::None },
        { "Ctrl+Shift+G", KeyName::G, ctrl_shift, find_open, WindowKey::FindPrevious },
        { "F3", KeyName::F3, none, find_open, WindowKey::FindNext },
        { "Shift+F3", KeyName::F3, shift, find_open, WindowKey::FindPrevious },
        { "Enter in the field", KeyName::Enter, none, find_typing, WindowKey::FindNext },
        { "Shift+Enter in the field", KeyName::Enter, shift, find_typing, WindowKey::FindPrevious },
        { "Enter in the page, the bar open", KeyName::Enter, none, find_open, WindowKey::None },
        { "Escape on the bar's button", KeyName::Escape, none, find_button, WindowKey::CloseFind },
        { "Escape in the page, the bar open", KeyName::Escape, none, find_open, WindowKey::None },

        { "Ctrl+Shift+I with --inspect", KeyName::I, ctrl_shift, inspecting, WindowKey::Inspector },
        { "Ctrl+Shift+I without it", KeyName::I, ctrl_shift, plain_window, WindowKey::None },

        { "Ctrl+plus", KeyName::Plus, ctrl, zooming, WindowKey::ZoomIn },
        { "Ctrl+Shift+plus (Shift+= on many layouts)", KeyName::Plus, ctrl_shift, zooming, WindowKey::ZoomIn },
        { "Ctrl+minus", KeyName::Minus, ctrl, zooming, WindowKey::ZoomOut },
        { "Ctrl+0", KeyName::Zero, ctrl, zooming, WindowKey::ZoomReset },
        { "Ctrl+Alt+plus is the page's", KeyName::Plus, ctrl_alt, zooming, WindowKey::None },
        { "no zoom keys without zoom", KeyName::Plus, ctrl, plain_window, WindowKey::None },
        { "plus alone is the page's", KeyName::Plus, none, zooming, WindowKey::None },
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all the wrong rows.
    for (const auto& row : rows)
        EXPECT_EQ(window_key(row.key, row.modifiers, row.context), row.expected) << row.name;
}

} // namespace
