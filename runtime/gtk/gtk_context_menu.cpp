// The webview's context menu, without the items that cannot work in a
// window that never opens a second one.

#include "gtk_backend.h"

#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime::gtk {

namespace {

bool is_web_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https";
}

// What the engine can fetch as a file of its own.
bool is_downloadable(const web::Url& url)
{
    return is_web_scheme(url.scheme()) || url.scheme() == "blob" || url.scheme() == "data";
}

enum class Fate : std::uint8_t { Keep, Remove, OpenInBrowser, LearnSpelling };

struct LinkFacts {
    std::optional<web::Url> url; // none: no link, or one that does not parse
    bool is_link = false;
    bool stays = true;
};

// The misspelt word under the pointer, as the web process found it when the
// menu opened; empty when it found none.
std::string misspelt_word(WebKitContextMenu* menu)
{
    GVariant* data = webkit_context_menu_get_user_data(menu);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE("(s)")))
        return {};
    const char* word = nullptr;
    g_variant_get(data, "(&s)", &word);
    return word ? word : "";
}

Fate fate_of(WebKitContextMenuAction action, const LinkFacts& link, bool has_word)
{
    switch (action) {
    // The engine's own items act on a selected word only, and a right click
    // here selects nothing, so they would always be greyed out. Learning
    // is the shell's, with the word under the pointer; ignoring for the
    // session would need the engine's checker itself, so it is not offered.
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        return Fate::Remove;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        return has_word ? Fate::LearnSpelling : Fate::Remove;
    // Every page, image, frame and medium that would open a window of its
    // own: the window never gets one.
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        return Fate::Remove;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        if (link.is_link && !link.url)
            return Fate::Remove;
        // A web link that the window would not show goes where a click on
        // it goes, and the item says so. Links of other schemes keep the
        // engine's item, which follows the link as a click does (a mail
        // address reaches the mail program through the navigation hook).
        if (link.url && is_web_scheme(link.url->scheme()) && !link.stays)
            return Fate::OpenInBrowser;
        return Fate::Keep;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        // Downloads go to the Downloads folder through the download hooks,
        // from any site: the user asked for the file, not for the page.
        return link.url && is_downloadable(*link.url) ? Fate::Keep : Fate::Remove;
    default:
        return Fate::Keep;
    }
}

// No separator at either end of a menu, nor two in a row, once items are
// gone from between them.
void tidy_separators(WebKitContextMenu* menu)
{
    bool previous_was_separator = true; // the top counts as one
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && previous_was_separator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_was_separator = separator;
        ++i;
    }
    if (guint n = webkit_context_menu_get_n_items(menu); n > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
        if (webkit_context_menu_item_is_separator(last))
            webkit_context_menu_remove(menu, last);
    }
}

} // namespace

gboolean GtkWebviewWindow::on_context_menu(
    WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    LinkFacts link;
    if (webkit_hit_test_result_context_is_link(hit)) {
        link.is_link = true;
        const char* uri = webkit_hit_test_result_get_link_uri(hit);
        link.url = web::Url::parse(uri ? uri : "");
        // Asked without consequences: opening the menu opens nothing.
        const auto& stays = window->m_description.hooks.stays_in_window;
        link.stays = link.url && (!stays || stays(*link.url));
    }

    const std::string word = misspelt_word(menu);
    std::vector<WebKitContextMenuItem*> removed;
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        switch (fate_of(webkit_context_menu_item_get_stock_action(item), link, !word.empty())) {
        case Fate::Keep:
            break;
        case Fate::Remove:
            removed.push_back(item);
            break;
        case Fate::OpenInBrowser: {
            // The URL travels with the item, so the choice is about the link
            // under the pointer when the menu opened, whatever the page does
            // meanwhile.
            auto action = GObjectPtr<GSimpleAction>::adopt(
                g_simple_action_new("murvo-open-link-in-browser", G_VARIANT_TYPE_STRING));
            // Bound to the view, which outlives every menu it shows; the
            // window is found through it, and may be gone by then.
            g_signal_connect_object(action.get(), "activate",
                G_CALLBACK((+[](GSimpleAction*, GVariant* parameter, gpointer webview) {
                    GtkWebviewWindow* w = from_webview(webview);
                    auto url = web::Url::parse(g_variant_get_string(parameter, nullptr));
                    // The user's own choice, in the shell's menu: no page can
                    // make it, so it takes no page's user action.
                    if (w && url && w->m_description.hooks.new_window)
                        (void)w->m_description.hooks.new_window(*url);
                })),
                view, G_CONNECT_DEFAULT);
            WebKitContextMenuItem* replacement = webkit_context_menu_item_new_from_gaction(
                G_ACTION(action.get()), "Open Link in _Browser", g_variant_new_string(link.url->href().c_str()));
            webkit_context_menu_insert(menu, replacement, static_cast<gint>(i));
            removed.push_back(item);
            ++i;
            break;
        }
        case Fate::LearnSpelling: {
            // The word travels with the item, as the link does above.
            auto action
                = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("murvo-learn-spelling", G_VARIANT_TYPE_STRING));
            g_signal_connect_object(action.get(), "activate",
                G_CALLBACK((+[](GSimpleAction*, GVariant* parameter, gpointer webview) {
                    learn_spelling(webkit_web_view_get_context(WEBKIT_WEB_VIEW(webview)),
                        g_variant_get_string(parameter, nullptr));
                })),
                view, G_CONNECT_DEFAULT);
            WebKitContextMenuItem* replacement = webkit_context_menu_item_new_from_gaction(
                G_ACTION(action.get()), "_Learn Spelling", g_variant_new_string(word.c_str()));
            webkit_context_menu_insert(menu, replacement, static_cast<gint>(i));
            removed.push_back(item);
            ++i;
            break;
        }
        }
    }
    for (WebKitContextMenuItem* item : removed)
        webkit_context_menu_remove(menu, item);
    tidy_separators(menu);
    // An empty menu is not shown at all.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

} // namespace murvo::runtime::gtk
