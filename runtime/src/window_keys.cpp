// What each of the window's keys means.

#include <murvo/runtime/window_keys.h>

namespace murvo::runtime {

WindowKey window_key(KeyName key, KeyModifiers modifiers, const KeyContext& context)
{
    const bool any = modifiers.shift || modifiers.control || modifiers.alt || modifiers.other;
    const bool plain = !any;
    const bool shift = modifiers.shift && !modifiers.control && !modifiers.alt && !modifiers.other;
    const bool ctrl = modifiers.control && !modifiers.shift && !modifiers.alt && !modifiers.other;
    const bool ctrl_shift = modifiers.control && modifiers.shift && !modifiers.alt && !modifiers.other;
    const bool alt = modifiers.alt && !modifiers.shift && !modifiers.control && !modifiers.other;
    // The zoom keys take Shift as it comes: "+" is Shift+= on many layouts.
    const bool ctrl_any_shift = modifiers.control && !modifiers.alt && !modifiers.other;

    // Escape and Enter belong to the find bar only while it has the
    // keyboard: in the page they are the page's (a dialog's Escape, a
    // message's Enter).
    if (context.find_bar_focused && plain && key == KeyName::Escape)
        return WindowKey::CloseFind;
    if (context.find_entry_focused && key == KeyName::Enter && (plain || shift))
        return plain ? WindowKey::FindNext : WindowKey::FindPrevious;
    if (context.find_bar_open && ((ctrl && key == KeyName::G) || (plain && key == KeyName::F3)))
        return WindowKey::FindNext;
    if (context.find_bar_open && ((ctrl_shift && key == KeyName::G) || (shift && key == KeyName::F3)))
        return WindowKey::FindPrevious;

    if (ctrl) {
        switch (key) {
        case KeyName::F:
            if (context.has_find_bar)
                return WindowKey::Find;
            break;
        case KeyName::R:
            return WindowKey::Reload;
        case KeyName::F5:
            return WindowKey::ReloadBypassingCache;
        case KeyName::P:
            return WindowKey::Print;
        case KeyName::W:
            return WindowKey::Close;
        case KeyName::Q:
            return WindowKey::Quit;
        default:
            break;
        }
    }
    if (ctrl_shift && key == KeyName::R)
        return WindowKey::ReloadBypassingCache;
    // Without the developer option the key is no shortcut at all, and the
    // page may use it.
    if (ctrl_shift && key == KeyName::I && context.inspector_enabled)
        return WindowKey::Inspector;
    if (plain && key == KeyName::F5)
        return WindowKey::Reload;
    if (shift && key == KeyName::F5)
        return WindowKey::ReloadBypassingCache;
    if (plain && key == KeyName::F11)
        return WindowKey::ToggleFullScreen;
    if ((alt && key == KeyName::Left) || (plain && key == KeyName::BrowserBack))
        return WindowKey::Back;
    if ((alt && key == KeyName::Right) || (plain && key == KeyName::BrowserForward))
        return WindowKey::Forward;
    if (context.zoom_enabled && ctrl_any_shift) {
        switch (key) {
        case KeyName::Plus:
            return WindowKey::ZoomIn;
        case KeyName::Minus:
            return WindowKey::ZoomOut;
        case KeyName::Zero:
            return WindowKey::ZoomReset;
        default:
            break;
        }
    }
    return WindowKey::None;
}

} // namespace murvo::runtime
