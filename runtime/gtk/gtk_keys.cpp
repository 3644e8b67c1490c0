// The window's own keys: each GTK key named for the shared table of what
// it means (window_keys.h), and what the window does for it.

#include "gtk_keys.h"

#include "gtk_backend.h"
#include "gtk_find_bar.h"

#include <algorithm>

namespace murvo::runtime::gtk {

namespace {

// The key to look up: the layout's own where it gives an ASCII character or
// a function key, else (a letter of another script) the first group's.
guint lookup_keyval(guint keyval, guint latin_keyval)
{
    const bool ascii = keyval >= 0x20 && keyval <= 0x7e;
    const bool function_key = keyval >= 0xff00;
    return gdk_keyval_to_lower(ascii || function_key ? keyval : latin_keyval);
}

} // namespace

KeyName key_name(guint keyval, guint latin_keyval)
{
    // The zoom keys by what the layout itself types: a key that types
    // another character under this layout is not plus, whatever it is in
    // the first group.
    switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        return KeyName::Plus;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
        return KeyName::Minus;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
        return KeyName::Zero;
    default:
        break;
    }
    switch (lookup_keyval(keyval, latin_keyval)) {
    case GDK_KEY_f:
        return KeyName::F;
    case GDK_KEY_g:
        return KeyName::G;
    case GDK_KEY_i:
        return KeyName::I;
    case GDK_KEY_p:
        return KeyName::P;
    case GDK_KEY_q:
        return KeyName::Q;
    case GDK_KEY_r:
        return KeyName::R;
    case GDK_KEY_w:
        return KeyName::W;
    case GDK_KEY_F3:
        return KeyName::F3;
    case GDK_KEY_F5:
        return KeyName::F5;
    case GDK_KEY_F11:
        return KeyName::F11;
    case GDK_KEY_Left:
        return KeyName::Left;
    case GDK_KEY_Right:
        return KeyName::Right;
    case GDK_KEY_Back:
        return KeyName::BrowserBack;
    case GDK_KEY_Forward:
        return KeyName::BrowserForward;
    case GDK_KEY_Escape:
        return KeyName::Escape;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return KeyName::Enter;
    default:
        return KeyName::Other;
    }
}

KeyModifiers key_modifiers(GdkModifierType state)
{
    return KeyModifiers {
        .shift = (state & GDK_SHIFT_MASK) != 0,
        .control = (state & GDK_CONTROL_MASK) != 0,
        .alt = (state & GDK_MOD1_MASK) != 0,
        .other = (state & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK)) != 0,
    };
}

KeyContext GtkWebviewWindow::key_context() const
{
    KeyContext context;
    context.inspector_enabled = m_app.config().debug.inspector;
    context.zoom_enabled = m_description.zoom == ZoomControl::Enabled;
    context.has_find_bar = m_find_bar != nullptr;
    if (m_find_bar) {
        context.find_bar_open = m_find_bar->is_open();
        GtkWidget* focused = m_window ? gtk_window_get_focus(m_window) : nullptr;
        context.find_entry_focused = focused && m_find_bar->is_entry(focused);
        context.find_bar_focused = focused && m_find_bar->contains(focused);
    }
    return context;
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

    const WindowKey key
        = window_key(key_name(event->keyval, latin), key_modifiers(GdkModifierType(event->state)), key_context());
    switch (key) {
    case WindowKey::None:
        return false;
    // A zoom key is not held: its release goes on to the page.
    case WindowKey::ZoomIn:
        zoom(zoom_step);
        return true;
    case WindowKey::ZoomOut:
        zoom(1 / zoom_step);
        return true;
    case WindowKey::ZoomReset:
        zoom(0);
        return true;
    default:
        break;
    }
    m_window_key_held = event->hardware_keycode;
    switch (key) {
    case WindowKey::None:
    case WindowKey::ZoomIn:
    case WindowKey::ZoomOut:
    case WindowKey::ZoomReset:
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
