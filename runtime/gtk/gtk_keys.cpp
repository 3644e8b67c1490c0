// The window's own keys: what each means (a pure mapping) and what the
// window does for it.

#include "gtk_keys.h"

#include "gtk_backend.h"
#include "gtk_find_bar.h"

#include <algorithm>

namespace murvo::runtime::gtk {

namespace {

constexpr guint counted_modifiers
    = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;

// The key to look up: the layout's own where it gives an ASCII character or
// a function key, else (a letter of another script) the first group's.
guint lookup_keyval(guint keyval, guint latin_keyval)
{
    const bool ascii = keyval >= 0x20 && keyval <= 0x7e;
    const bool function_key = keyval >= 0xff00;
    return gdk_keyval_to_lower(ascii || function_key ? keyval : latin_keyval);
}

bool is_enter(guint key)
{
    return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
}

} // namespace

WindowKey window_key(guint keyval, guint latin_keyval, GdkModifierType state, const KeyFocus& focus)
{
    const guint modifiers = state & counted_modifiers;
    const guint key = lookup_keyval(keyval, latin_keyval);
    const bool plain = modifiers == 0;
    const bool shift = modifiers == GDK_SHIFT_MASK;
    const bool ctrl = modifiers == GDK_CONTROL_MASK;
    const bool ctrl_shift = modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const bool alt = modifiers == GDK_MOD1_MASK;

    // Escape and Enter belong to the find bar only while it has the
    // keyboard: in the page they are the page's (a dialog's Escape, a
    // message's Enter).
    if (focus.find_bar_focused && plain && key == GDK_KEY_Escape)
        return WindowKey::CloseFind;
    if (focus.find_entry_focused && is_enter(key) && (plain || shift))
        return plain ? WindowKey::FindNext : WindowKey::FindPrevious;
    if (focus.find_bar_open && ((ctrl && key == GDK_KEY_g) || (plain && key == GDK_KEY_F3)))
        return WindowKey::FindNext;
    if (focus.find_bar_open && ((ctrl_shift && key == GDK_KEY_g) || (shift && key == GDK_KEY_F3)))
        return WindowKey::FindPrevious;

    if (ctrl) {
        switch (key) {
        case GDK_KEY_f:
            return WindowKey::Find;
        case GDK_KEY_r:
            return WindowKey::Reload;
        case GDK_KEY_F5:
            return WindowKey::ReloadBypassingCache;
        case GDK_KEY_p:
            return WindowKey::Print;
        case GDK_KEY_w:
            return WindowKey::Close;
        case GDK_KEY_q:
            return WindowKey::Quit;
        default:
            return WindowKey::None;
        }
    }
    if (ctrl_shift && key == GDK_KEY_r)
        return WindowKey::ReloadBypassingCache;
    // Without the developer option the key is no shortcut at all, and the
    // page may use it.
    if (ctrl_shift && key == GDK_KEY_i && focus.inspector_enabled)
        return WindowKey::Inspector;
    if (plain && key == GDK_KEY_F5)
        return WindowKey::Reload;
    if (shift && key == GDK_KEY_F5)
        return WindowKey::ReloadBypassingCache;
    if (plain && key == GDK_KEY_F11)
        return WindowKey::ToggleFullScreen;
    if ((alt && key == GDK_KEY_Left) || (plain && key == GDK_KEY_Back))
        return WindowKey::Back;
    if ((alt && key == GDK_KEY_Right) || (plain && key == GDK_KEY_Forward))
        return WindowKey::Forward;
    return WindowKey::None;
}

KeyFocus GtkWebviewWindow::key_focus() const
{
    KeyFocus focus;
    focus.inspector_enabled = m_app.config().debug.inspector;
    if (m_find_bar) {
        focus.find_bar_open = m_find_bar->is_open();
        GtkWidget* focused = m_window ? gtk_window_get_focus(m_window) : nullptr;
        focus.find_entry_focused = focused && m_find_bar->is_entry(focused);
        focus.find_bar_focused = focused && m_find_bar->contains(focused);
    }
    return focus;
}

bool GtkWebviewWindow::handle_window_key(GdkEventKey* event)
{
    // The same physical key in the first layout group, for shortcuts typed
    // while a layout of another script is active.
    guint latin = event->keyval;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(m_window)));
    if (!gdk_keymap_translate_keyboard_state(
            keymap, event->hardware_keycode, GdkModifierType(event->state), 0, &latin, nullptr, nullptr, nullptr))
        latin = event->keyval;

    const WindowKey key = window_key(event->keyval, latin, GdkModifierType(event->state), key_focus());
    if (key == WindowKey::None)
        return false;
    m_window_key_held = event->hardware_keycode;
    switch (key) {
    case WindowKey::None:
        break;
    case WindowKey::Find:
        m_find_bar->open();
        break;
    case WindowKey::FindNext:
        m_find_bar->step(FindBar::Direction::Forward);
        break;
    case WindowKey::FindPrevious:
        m_find_bar->step(FindBar::Direction::Backward);
        break;
    case WindowKey::CloseFind:
        m_find_bar->close();
        break;
    case WindowKey::Reload:
        reload(CacheUse::Use);
        break;
    case WindowKey::ReloadBypassingCache:
        reload(CacheUse::Bypass);
        break;
    case WindowKey::Back:
        webkit_web_view_go_back(m_webview);
        break;
    case WindowKey::Forward:
        webkit_web_view_go_forward(m_webview);
        break;
    case WindowKey::Print:
        print_from_key();
        break;
    case WindowKey::ToggleFullScreen:
        if (m_state & GDK_WINDOW_STATE_FULLSCREEN)
            gtk_window_unfullscreen(m_window);
        else
            gtk_window_fullscreen(m_window);
        break;
    case WindowKey::Close:
        // The way the close button goes: a delete event, which the
        // window-event handler may turn into hiding the window.
        gtk_window_close(m_window);
        break;
    case WindowKey::Quit:
        m_app.exit(0);
        break;
    case WindowKey::Inspector:
        webkit_web_inspector_show(webkit_web_view_get_inspector(m_webview));
        break;
    }
    return true;
}

// Where the keyboard goes between a shortcut's press and its release (the
// find bar's field, another page after a reload), the release is no news.
gboolean GtkWebviewWindow::on_key_release(GtkWidget*, GdkEventKey* event, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    if (window->m_window_key_held != event->hardware_keycode)
        return FALSE;
    window->m_window_key_held.reset();
    return TRUE;
}

// The mouse's back and forward buttons move in the history; the page sees
// neither their presses nor their releases.
gboolean GtkWebviewWindow::on_history_button(GtkWidget*, GdkEventButton* event, gpointer self)
{
    if (event->button != 8 && event->button != 9)
        return FALSE;
    auto* window = static_cast<GtkWebviewWindow*>(self);
    if (event->type == GDK_BUTTON_PRESS) {
        if (event->button == 8)
            webkit_web_view_go_back(window->m_webview);
        else
            webkit_web_view_go_forward(window->m_webview);
    }
    return TRUE;
}

bool GtkWebviewWindow::shows_web_document() const
{
    const char* uri = webkit_web_view_get_uri(m_webview);
    auto url = web::Url::parse(uri ? uri : "");
    if (!url)
        return false;
    if (url->scheme() == m_app.config().packaged_content_scheme)
        return true;
    // about:blank (where a refused page that showed anyway is left), data
    // and blob documents: nothing of the service to reload.
    if (url->scheme() != "http" && url->scheme() != "https")
        return false;
    // An address the window names but would not show.
    if (m_description.hooks.stays_in_window && !m_description.hooks.stays_in_window(*url))
        return false;
    // An error page is the engine's own document standing in for the
    // address that failed: its response comes from about:blank, not from
    // the address. A load still waiting for its first response shows
    // nothing of its own either.
    WebKitWebResource* resource = webkit_web_view_get_main_resource(m_webview);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    const char* served = response ? webkit_uri_response_get_uri(response) : nullptr;
    auto served_url = web::Url::parse(served ? served : "");
    return served_url && (served_url->scheme() == "http" || served_url->scheme() == "https");
}

void GtkWebviewWindow::reload(CacheUse cache)
{
    // The start page is the user's way back from a window that shows
    // nothing to reload: it waits for the service and then opens it.
    if (!shows_web_document())
        return load_first_document({});
    if (cache == CacheUse::Bypass)
        webkit_web_view_reload_bypass_cache(m_webview);
    else
        webkit_web_view_reload(m_webview);
}

} // namespace murvo::runtime::gtk
