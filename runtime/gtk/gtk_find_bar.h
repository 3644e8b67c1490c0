// The find bar of a webview window: a search field above the page, with the
// previous and next buttons and the count of matches, over WebKit's find
// controller. It is the window's own widget: pages cannot see it, read it
// or type into it.
#pragma once

#include "gobject_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

namespace murvo::runtime::gtk {

class FindBar {
public:
    enum class Direction : std::uint8_t { Forward, Backward };

    explicit FindBar(WebKitWebView* view);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // The bar, to be packed above the view; it takes no room while closed.
    [[nodiscard]] GtkWidget* widget() const { return m_bar.get(); }
    [[nodiscard]] bool is_open() const;
    [[nodiscard]] bool is_entry(GtkWidget* widget) const { return widget == m_entry.get(); }
    [[nodiscard]] bool contains(GtkWidget* widget) const;

    // Shows the bar with the keyboard in its field, the field's text
    // selected; again while open, it takes the keyboard back from the page.
    void open();
    // Hides the bar, takes the highlights off the page and gives the
    // keyboard back to the page. The last match stays selected, as in
    // browsers.
    void close();
    // Moves to the next or previous match, around the ends. Text typed but
    // not yet searched for is searched for first.
    void step(Direction direction);

private:
    enum class Request : std::uint8_t { None, Search, Forward, Backward };

    void search();
    void show_count();
    static void on_search_changed(GtkSearchEntry*, gpointer self);
    static void on_mode_changed(GObject*, GParamSpec*, gpointer self);
    static void on_found(WebKitFindController*, guint count, gpointer self);
    static void on_not_found(WebKitFindController*, gpointer self);
    static void on_counted(WebKitFindController*, guint count, gpointer self);

    // Stops every call into the bar, for good, and lets go of the
    // controller: the bar's widgets are being destroyed with the window.
    void disconnect();

    WebKitWebView* m_view; // holds the bar's widgets; both go with the window
    GObjectPtr<WebKitFindController> m_controller; // none once disconnected
    GObjectPtr<GtkWidget> m_bar;
    GObjectPtr<GtkWidget> m_entry;
    GObjectPtr<GtkWidget> m_count;
    GObjectPtr<GtkWidget> m_previous;
    GObjectPtr<GtkWidget> m_next;
    // The text of the search under way, empty for none.
    std::string m_text;
    Request m_request = Request::None;
    // Matches of the text in the page, as last counted, and which of them is
    // selected, from 1 (0: none). WebKit does not tell where a match lies
    // among the others, so the position is counted here from the match the
    // search began at, in the steps taken since.
    guint m_total = 0;
    guint m_position = 0;
    bool m_counted = false;
    bool m_not_found = false;
};

} // namespace murvo::runtime::gtk
