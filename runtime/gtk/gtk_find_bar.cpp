#include "gtk_find_bar.h"

#include <algorithm>

namespace murvo::runtime::gtk {

namespace {

// Counting stops here; a page with more says so rather than spend the time.
constexpr guint max_matches = 1000;
// Every call uses the same options: the controller keeps the last call's
// for the steps, and a count without wrapping would stop them at the end.
constexpr guint32 find_options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* icon_button(const char* icon, const char* tooltip)
{
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    // The keyboard stays in the field, so that typing goes on after a click.
    gtk_widget_set_focus_on_click(button, FALSE);
    return button;
}

} // namespace

FindBar::FindBar(WebKitWebView* view)
    : m_view(view)
    , m_controller(GObjectPtr<WebKitFindController>::retain(webkit_web_view_get_find_controller(view)))
{
    m_bar = GObjectPtr<GtkWidget>::retain(gtk_search_bar_new());
    m_entry = GObjectPtr<GtkWidget>::retain(gtk_search_entry_new());
    m_count = GObjectPtr<GtkWidget>::retain(gtk_label_new(""));
    gtk_entry_set_width_chars(GTK_ENTRY(m_entry.get()), 30);
    gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry.get()), "Find in page");
    // Room for "999 of 1000" without the bar changing width as it counts.
    gtk_label_set_width_chars(GTK_LABEL(m_count.get()), 12);
    gtk_style_context_add_class(gtk_widget_get_style_context(m_count.get()), "dim-label");

    m_previous = GObjectPtr<GtkWidget>::retain(icon_button("go-up-symbolic", "Previous match (Shift+Enter)"));
    m_next = GObjectPtr<GtkWidget>::retain(icon_button("go-down-symbolic", "Next match (Enter)"));
    GtkWidget* steps = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(steps), "linked");
    gtk_container_add(GTK_CONTAINER(steps), m_previous.get());
    gtk_container_add(GTK_CONTAINER(steps), m_next.get());

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(row), m_entry.get());
    gtk_container_add(GTK_CONTAINER(row), steps);
    gtk_container_add(GTK_CONTAINER(row), m_count.get());
    gtk_container_add(GTK_CONTAINER(m_bar.get()), row);
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(m_bar.get()), GTK_ENTRY(m_entry.get()));
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(m_bar.get()), TRUE);

    g_signal_connect(m_entry.get(), "search-changed", G_CALLBACK(on_search_changed), this);
    g_signal_connect(m_bar.get(), "notify::search-mode-enabled", G_CALLBACK(on_mode_changed), this);
    // The bar goes with the window, and the view with it; a search field's
    // pending change must not reach a controller whose view is gone.
    g_signal_connect(m_bar.get(), "destroy",
        G_CALLBACK((+[](GtkWidget*, gpointer self) { static_cast<FindBar*>(self)->disconnect(); })), this);
    g_signal_connect(m_previous.get(), "clicked",
        G_CALLBACK((+[](GtkButton*, gpointer self) { static_cast<FindBar*>(self)->step(Direction::Backward); })), this);
    g_signal_connect(m_next.get(), "clicked",
        G_CALLBACK((+[](GtkButton*, gpointer self) { static_cast<FindBar*>(self)->step(Direction::Forward); })), this);
    g_signal_connect(m_controller.get(), "found-text", G_CALLBACK(on_found), this);
    g_signal_connect(m_controller.get(), "failed-to-find-text", G_CALLBACK(on_not_found), this);
    g_signal_connect(m_controller.get(), "counted-matches", G_CALLBACK(on_counted), this);
}

FindBar::~FindBar()
{
    disconnect();
}

void FindBar::disconnect()
{
    if (!m_controller)
        return;
    for (GObject* object : { G_OBJECT(m_controller.get()), G_OBJECT(m_bar.get()), G_OBJECT(m_entry.get()),
             G_OBJECT(m_previous.get()), G_OBJECT(m_next.get()) })
        g_signal_handlers_disconnect_by_data(object, this);
    m_controller.reset();
}

bool FindBar::is_open() const
{
    return m_controller && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(m_bar.get())) != FALSE;
}

bool FindBar::contains(GtkWidget* widget) const
{
    return widget == m_bar.get() || gtk_widget_is_ancestor(widget, m_bar.get());
}

void FindBar::open()
{
    if (!m_controller)
        return;
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_bar.get()), TRUE);
    // Focusing a field selects its text, so typing replaces the last search.
    gtk_widget_grab_focus(m_entry.get());
}

void FindBar::close()
{
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_bar.get()), FALSE);
}

// However the bar closes (Escape, its close button, the window's close), the
// page loses its highlights and gets the keyboard back.
void FindBar::on_mode_changed(GObject*, GParamSpec*, gpointer self)
{
    auto* bar = static_cast<FindBar*>(self);
    if (bar->is_open())
        return;
    webkit_find_controller_search_finish(bar->m_controller.get());
    bar->m_text.clear();
    bar->m_request = Request::None;
    bar->m_total = 0;
    bar->m_position = 0;
    bar->m_counted = false;
    bar->m_not_found = false;
    bar->show_count();
    gtk_widget_grab_focus(GTK_WIDGET(bar->m_view));
}

void FindBar::on_search_changed(GtkSearchEntry*, gpointer self)
{
    auto* bar = static_cast<FindBar*>(self);
    if (bar->is_open())
        bar->search();
}

void FindBar::search()
{
    std::string text = gtk_entry_get_text(GTK_ENTRY(m_entry.get()));
    if (text == m_text)
        return;
    m_text = std::move(text);
    m_total = 0;
    m_position = 0;
    m_counted = false;
    m_not_found = false;
    if (m_text.empty()) {
        m_request = Request::None;
        webkit_find_controller_search_finish(m_controller.get());
        show_count();
        return;
    }
    m_request = Request::Search;
    webkit_find_controller_count_matches(m_controller.get(), m_text.c_str(), find_options, max_matches);
    webkit_find_controller_search(m_controller.get(), m_text.c_str(), find_options, max_matches);
}

void FindBar::step(Direction direction)
{
    if (!is_open())
        return;
    // Enter pressed before the field's own short delay ran the search.
    if (m_text != gtk_entry_get_text(GTK_ENTRY(m_entry.get())))
        return search();
    if (m_text.empty())
        return;
    m_request = direction == Direction::Forward ? Request::Forward : Request::Backward;
    // The page may have changed since the last count (a message arrived).
    webkit_find_controller_count_matches(m_controller.get(), m_text.c_str(), find_options, max_matches);
    if (direction == Direction::Forward)
        webkit_find_controller_search_next(m_controller.get());
    else
        webkit_find_controller_search_previous(m_controller.get());
}

void FindBar::on_found(WebKitFindController*, guint, gpointer self)
{
    auto* bar = static_cast<FindBar*>(self);
    const guint total = bar->m_counted ? bar->m_total : 0;
    switch (bar->m_request) {
    case Request::None:
        return;
    case Request::Search:
        bar->m_position = 1;
        break;
    case Request::Forward:
        bar->m_position = total == 0 || bar->m_position >= total ? 1 : bar->m_position + 1;
        break;
    case Request::Backward:
        bar->m_position = bar->m_position <= 1 ? std::max(total, 1u) : bar->m_position - 1;
        break;
    }
    bar->m_request = Request::None;
    bar->m_not_found = false;
    bar->show_count();
}

void FindBar::on_not_found(WebKitFindController*, gpointer self)
{
    auto* bar = static_cast<FindBar*>(self);
    if (bar->m_request == Request::None)
        return;
    bar->m_request = Request::None;
    bar->m_position = 0;
    bar->m_not_found = true;
    bar->show_count();
}

void FindBar::on_counted(WebKitFindController*, guint count, gpointer self)
{
    auto* bar = static_cast<FindBar*>(self);
    if (bar->m_text.empty())
        return;
    bar->m_total = count;
    bar->m_counted = true;
    // Matches that went away with a change of the page.
    if (count <= max_matches && bar->m_position > count)
        bar->m_position = count;
    bar->show_count();
}

void FindBar::show_count()
{
    std::string text;
    if (m_text.empty()) {
        // No search, nothing to say.
    } else if (m_not_found || (m_counted && m_total == 0)) {
        text = "No matches";
    } else if (m_position == 0 || !m_counted) {
        // The answers are on their way.
    } else if (m_total > max_matches) {
        // WebKit reports "more than the limit" as the largest count.
        text = std::to_string(m_position) + " of " + std::to_string(max_matches) + "+";
    } else {
        text = std::to_string(m_position) + " of " + std::to_string(m_total);
    }
    gtk_label_set_text(GTK_LABEL(m_count.get()), text.c_str());
}

} // namespace murvo::runtime::gtk
