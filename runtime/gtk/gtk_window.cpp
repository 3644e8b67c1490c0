// A top-level GTK window holding one WebKit webview, and the webview's hooks.

#include "gtk_backend.h"
#include "gtk_find_bar.h"

#include <algorithm>
#include <cmath>

namespace murvo::runtime::gtk {

namespace {

class GtkCloseRequest final : public CloseRequest {
public:
    Status prevent_close() override
    {
        m_prevented = true;
        return {};
    }
    [[nodiscard]] bool prevented() const { return m_prevented; }

private:
    bool m_prevented = false;
};

bool positions_supported(GtkWindow* window)
{
    // Wayland neither reports nor accepts window positions. (The X11 header
    // that would give GDK_IS_X11_DISPLAY defines macros that clash with
    // ordinary names, so the type is looked up by name.)
    static const GType x11_display = g_type_from_name("GdkX11Display");
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    return x11_display != 0 && G_TYPE_CHECK_INSTANCE_TYPE(display, x11_display);
}

bool is_web_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https";
}

} // namespace

GtkWebviewWindow::GtkWebviewWindow(GtkApp& app, WindowDescription description)
    : m_app(app)
    , m_description(std::move(description))
{
}

GtkWebviewWindow::~GtkWebviewWindow()
{
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        if (m_webview)
            g_signal_handlers_disconnect_by_data(m_webview, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
}

int GtkWebviewWindow::scale() const
{
    if (!m_window)
        return 1;
    // Before the window is first shown GTK answers with the first monitor's
    // scale; a restore that placed it knows the monitor it will be on.
    if (m_planned_scale > 0 && !gtk_widget_get_realized(GTK_WIDGET(m_window)))
        return m_planned_scale;
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_window)));
}

Status GtkWebviewWindow::create()
{
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, m_description.title.c_str());
    gtk_window_set_default_size(m_window, static_cast<int>(std::lround(m_description.inner_size.width)),
        static_cast<int>(std::lround(m_description.inner_size.height)));
    m_min_size = { static_cast<int>(std::lround(std::max(0.0, m_description.min_inner_size.width))),
        static_cast<int>(std::lround(std::max(0.0, m_description.min_inner_size.height))) };
    set_min_size_hints();
    if (m_description.placement == Placement::Centered)
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    if (const auto& icon = m_app.config().default_window_icon) {
        m_base_icon = pixbuf_from_rgba(*icon);
        gtk_window_set_icon(m_window, m_base_icon.get());
    }

    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const std::string& source : m_description.initialization_scripts) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }
    m_webview
        = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_app.web_context(), "user-content-manager",
            content.get(), "is-controlled-by-automation", m_app.config().debug.automation ? TRUE : FALSE, nullptr));
    tune_webview_settings(webkit_web_view_get_settings(m_webview));
    // The inspector only for a developer who asked for it: it reads and
    // changes everything of the service's pages.
    if (m_app.config().debug.inspector)
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(m_webview), TRUE);
    identify_product(webkit_web_view_get_settings(m_webview), m_app.config());
    // The find bar sits above the page, which gives up the bar's height
    // while it is open rather than have its top covered.
    m_find_bar = std::make_unique<FindBar>(m_webview);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), m_find_bar->widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(m_webview), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), column);
    gtk_widget_grab_focus(GTK_WIDGET(m_webview));
    // Handlers bound to objects that may outlive this window (a web
    // resource) find it through the webview; cleared when the window goes.
    g_object_set_data(G_OBJECT(m_webview), "murvo-window", this);

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer self) {
        auto* window = static_cast<GtkWebviewWindow*>(self);
        if (window->m_webview)
            g_object_set_data(G_OBJECT(window->m_webview), "murvo-window", nullptr);
        window->m_window = nullptr;
        window->m_webview = nullptr;
        window->emit(WindowDestroyed {});
        // Not from inside GTK's own destruction of the widget.
        g_idle_add(
            +[](gpointer data) -> gboolean {
                auto* w = static_cast<GtkWebviewWindow*>(data);
                w->m_app.window_destroyed(*w);
                return G_SOURCE_REMOVE;
            },
            window);
    })),
        this);
    // The window's keys come to the window before its focused widget, so
    // the page never sees them.
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(m_window, "key-release-event", G_CALLBACK(on_key_release), this);
    g_signal_connect(m_webview, "button-press-event", G_CALLBACK(on_history_button), this);
    g_signal_connect(m_webview, "button-release-event", G_CALLBACK(on_history_button), this);
    g_signal_connect(m_webview, "context-menu", G_CALLBACK(on_context_menu), this);
    if (m_description.zoom == ZoomControl::Enabled) {
        g_signal_connect(m_webview, "scroll-event", G_CALLBACK(on_scroll), this);
    }
    g_signal_connect(m_webview, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_webview, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_webview, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_webview, "resource-load-started", G_CALLBACK(on_resource_load_started), this);
    g_signal_connect(m_webview, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(m_webview, "notify::title", G_CALLBACK(on_title), this);
    g_signal_connect(m_webview, "user-message-received", G_CALLBACK(on_user_message), this);
    g_signal_connect(m_webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_webview, "print", G_CALLBACK(on_print), this);
    // Before the first document, so that every commit is seen.
    handle_permission_requests(m_webview, m_description.hooks.media_allowed, m_app.config().product_name);

    load_first_document({});
    return {};
}

void GtkWebviewWindow::load_first_document(std::string_view query)
{
    const AppConfig& config = m_app.config();
    std::string first
        = config.packaged_content_scheme + "://" + config.packaged_content_host + "/" + m_description.first_document;
    first += query;
    webkit_web_view_load_uri(m_webview, first.c_str());
}

// The web process is gone (a crash, the memory limit, killed): the view
// keeps its last picture and nothing reloads by itself. The first document
// is loaded afresh, so the user sees the usual start and then the service;
// a process that keeps dying gets the first document's offline state
// instead, from which the user retries when they choose.
void GtkWebviewWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
{
    static_cast<GtkWebviewWindow*>(self)->start_over();
}

void GtkWebviewWindow::start_over()
{
    if (!m_webview)
        return;
    constexpr std::int64_t window_us = G_USEC_PER_SEC * 60;
    constexpr std::size_t automatic_reloads = 3;
    std::int64_t now = g_get_monotonic_time();
    std::erase_if(m_terminations, [&](std::int64_t at) { return now - at >= window_us; });
    m_terminations.push_back(now);
    // Nothing of the dead process's documents carries over.
    m_main_load = {};
    m_blocked_uri.clear();
    m_user_activation = false;
    m_top_activation = false;
    load_first_document(m_terminations.size() > automatic_reloads ? "?offline" : "");
}

// Only what the engine attributes to a user's gesture, and one per action
// of the user's: the first request consumes the action.
void GtkWebviewWindow::request_new_window(const web::Url& url)
{
    if (!m_user_activation || !m_description.hooks.new_window)
        return;
    m_user_activation = false;
    (void)m_description.hooks.new_window(url);
}

void GtkWebviewWindow::set_min_size_hints()
{
    if (m_min_size.width <= 0 && m_min_size.height <= 0)
        return;
    GdkGeometry hints {};
    hints.min_width = m_min_size.width;
    hints.min_height = m_min_size.height;
    gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

namespace {

// Room for the window manager's frame (a title bar and borders), in logical
// pixels, until the window has one and its real size is known.
constexpr int frame_allowance_width = 16;
constexpr int frame_allowance_height = 48;

// The work area of the monitor at a logical point, or of the nearest one;
// empty when the display has no monitor at all.
GdkRectangle work_area_at(GdkDisplay* display, int x, int y)
{
    GdkRectangle area { 0, 0, 0, 0 };
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// The work area of the monitor GTK centres a new window on: the middle one
// of the list.
GdkRectangle centring_work_area(GdkDisplay* display)
{
    GdkRectangle area { 0, 0, 0, 0 };
    const int count = gdk_display_get_n_monitors(display);
    if (GdkMonitor* monitor = count > 0 ? gdk_display_get_monitor(display, count / 2) : nullptr)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

} // namespace

GtkWebviewWindow::LogicalExtent GtkWebviewWindow::fit_into(
    const GdkRectangle& area, int frame_width, int frame_height, bool fit_size)
{
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    if (area.width <= 0 || area.height <= 0)
        return { width, height };
    // Neither the minimum nor the size may make the frame larger than the
    // work area: on a small screen at a large scale the minimum alone would
    // put the close button off-screen, and a window manager maximises a
    // window that does not fit.
    const int room_width = std::max(1, area.width - frame_width);
    const int room_height = std::max(1, area.height - frame_height);
    const LogicalExtent requested { static_cast<int>(std::lround(std::max(0.0, m_description.min_inner_size.width))),
        static_cast<int>(std::lround(std::max(0.0, m_description.min_inner_size.height))) };
    const LogicalExtent minimum { std::min(requested.width, room_width), std::min(requested.height, room_height) };
    if (minimum.width != m_min_size.width || minimum.height != m_min_size.height) {
        m_min_size = minimum;
        set_min_size_hints();
    }
    if (!fit_size)
        return { width, height };
    const LogicalExtent fitted { std::min(width, room_width), std::min(height, room_height) };
    if (fitted.width != width || fitted.height != height)
        gtk_window_resize(m_window, fitted.width, fitted.height);
    return fitted;
}

// Once mapped, the window has its real frame and the monitors are the ones
// it is on now (the list may have changed while it was being placed): the
// frame is fitted into the work area of the monitor at its place and moved
// inside it. A maximized or full-screen window is the window manager's to
// fit.
void GtkWebviewWindow::fit_after_map()
{
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (!surface || m_restore_maximized
        || (gdk_window_get_state(surface) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0)
        return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    const int frame_width = std::max(0, frame.width - width);
    const int frame_height = std::max(0, frame.height - height);
    int x = frame.x;
    int y = frame.y;
    // A restored place is where the window goes now.
    if (!positions_supported(m_window))
        return;
    if (!m_restore_positions.empty()) {
        const int s = scale();
        x = logical_coordinate(m_restore_positions.back().x, s);
        y = logical_coordinate(m_restore_positions.back().y, s);
    }
    const GdkRectangle area
        = work_area_at(gtk_widget_get_display(GTK_WIDGET(m_window)), x + frame.width / 2, y + frame.height / 2);
    if (area.width <= 0 || area.height <= 0)
        return;
    const LogicalExtent fitted = fit_into(area, frame_width, frame_height, true);
    const int outer_width = fitted.width + frame_width;
    const int outer_height = fitted.height + frame_height;
    const int inside_x = std::max(area.x, std::min(x, area.x + area.width - outer_width));
    const int inside_y = std::max(area.y, std::min(y, area.y + area.height - outer_height));
    if (inside_x != x || inside_y != y)
        gtk_window_move(m_window, inside_x, inside_y);
}

void GtkWebviewWindow::show_first_time()
{
    if (!m_window || m_shown_once)
        return;
    m_shown_once = true;
    // Fitted before it first appears to the work area of the monitor it
    // opens on, with room for a frame, and again once mapped with the real
    // one.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkRectangle planned = centring_work_area(display);
    if (!m_restore_positions.empty()) {
        const int s = scale();
        planned = work_area_at(display, logical_coordinate(m_restore_positions.back().x, s) + frame_allowance_width,
            logical_coordinate(m_restore_positions.back().y, s) + frame_allowance_height);
    } else if (m_description.placement != Placement::Centered) {
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        if (primary)
            gdk_monitor_get_workarea(primary, &planned);
    }
    // A restored size was fitted to its monitor by the restore, frame
    // included; only the minimum needs the room for a frame then.
    const bool restored_size = !m_restore_sizes.empty();
    (void)fit_into(planned, frame_allowance_width, frame_allowance_height, !restored_size);
    // A window manager may put a new window where it likes (on one monitor,
    // clear of the screen's edges), while a saved place may span two
    // monitors; once mapped, the window goes there after all.
    if (!m_restore_positions.empty()) {
        m_map_handler = g_signal_connect(m_window, "map-event",
            G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                auto* window = static_cast<GtkWebviewWindow*>(self);
                g_signal_handler_disconnect(window->m_window, window->m_map_handler);
                window->m_map_handler = 0;
                if (!window->m_restore_positions.empty()) {
                    PhysicalPosition place = window->m_restore_positions.back();
                    int s = window->scale();
                    gtk_window_move(window->m_window, logical_coordinate(place.x, s), logical_coordinate(place.y, s));
                }
                return FALSE;
            })),
            this);
    }
    // After the restore's own handler, whose move it corrects if need be.
    m_fit_handler
        = g_signal_connect(m_window, "map-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
              auto* window = static_cast<GtkWebviewWindow*>(self);
              g_signal_handler_disconnect(window->m_window, window->m_fit_handler);
              window->m_fit_handler = 0;
              window->fit_after_map();
              return FALSE;
          })),
            this);
    gtk_widget_show_all(GTK_WIDGET(m_window));
}

void GtkWebviewWindow::emit(const WindowEvent& event)
{
    m_app.dispatch_window_event(*this, event);
}

std::string GtkWebviewWindow::title() const
{
    const char* title = m_window ? gtk_window_get_title(m_window) : nullptr;
    return title ? title : "";
}

Result<PhysicalSize> GtkWebviewWindow::inner_size() const
{
    if (!m_window)
        return Error { "the window is gone" };
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    int s = scale();
    return PhysicalSize { physical_length(width, s), physical_length(height, s) };
}

Result<PhysicalPosition> GtkWebviewWindow::outer_position() const
{
    if (!m_window)
        return Error { "the window is gone" };
    // A hidden window has no place on screen; GTK then answers where it
    // would put the window when shown again (the centre), so the last place
    // it had stands instead.
    if (!gtk_widget_get_visible(GTK_WIDGET(m_window)) && m_last_position)
        return *m_last_position;
    // Without a display, the last place it reported is all there is.
    if (display_connection_lost()) {
        if (m_last_position)
            return *m_last_position;
        return Error { "the display is gone" };
    }
    // Wayland reports no real position; GTK's answer there is a stable
    // stand-in, which keeps saving the size and maximised state working, and
    // moving to it does nothing.
    int x = 0;
    int y = 0;
    gtk_window_get_position(m_window, &x, &y);
    int s = scale();
    return PhysicalPosition { physical_coordinate(x, s), physical_coordinate(y, s) };
}

Result<bool> GtkWebviewWindow::is_minimized() const
{
    if (!m_window)
        return Error { "the window is gone" };
    return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkWebviewWindow::is_maximized() const
{
    if (!m_window)
        return Error { "the window is gone" };
    return gtk_window_is_maximized(m_window) != FALSE;
}

Result<bool> GtkWebviewWindow::is_fullscreen() const
{
    if (!m_window)
        return Error { "the window is gone" };
    return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkWebviewWindow::is_focused() const
{
    if (!m_window)
        return Error { "the window is gone" };
    return gtk_window_is_active(m_window) != FALSE;
}

namespace {

// GDK gives monitors in logical pixels, each at its own scale. A monitor's
// physical rectangle is its logical one times that scale, so a logical point
// lies on a monitor exactly when the physical point does.
PhysicalRect physical_rect(const GdkRectangle& logical, int scale)
{
    return { { physical_coordinate(logical.x, scale), physical_coordinate(logical.y, scale) },
        { physical_length(logical.width, scale), physical_length(logical.height, scale) } };
}

int monitor_scale(GdkMonitor* monitor)
{
    return std::max(1, gdk_monitor_get_scale_factor(monitor));
}

// The scale of the monitor that the physical point lies on, if any does.
std::optional<int> scale_at(GdkDisplay* display, PhysicalPosition point)
{
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        const int s = monitor_scale(monitor);
        const PhysicalRect area = physical_rect(geometry, s);
        if (area.position.x <= point.x && point.x - std::int64_t { area.position.x } < area.size.width
            && area.position.y <= point.y && point.y - std::int64_t { area.position.y } < area.size.height)
            return s;
    }
    return std::nullopt;
}

} // namespace

Result<std::vector<Monitor>> GtkWebviewWindow::available_monitors() const
{
    if (!m_window)
        return Error { "the window is gone" };
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    std::vector<Monitor> monitors;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        GdkRectangle work_area;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work_area);
        const int s = monitor_scale(monitor);
        const PhysicalRect whole = physical_rect(geometry, s);
        monitors.push_back({ whole.position, whole.size, physical_rect(work_area, s), static_cast<double>(s) });
    }
    return monitors;
}

Result<PhysicalSize> GtkWebviewWindow::min_inner_size(double scale_factor) const
{
    if (!m_window)
        return Error { "the window is gone" };
    // The minimum is set in logical pixels (the geometry hints), so on a
    // monitor of another scale it covers a different number of physical ones.
    // The hints hold it rounded to whole logical pixels, and no larger than
    // the work area that the window opens in has room for.
    auto physical = [scale_factor](double logical) {
        const double pixels = std::ceil(std::max(0.0, std::round(logical)) * scale_factor);
        return static_cast<std::uint32_t>(std::min(pixels, 4294967295.0));
    };
    return PhysicalSize { physical(m_min_size.width), physical(m_min_size.height) };
}

Status GtkWebviewWindow::set_outer_position(PhysicalPosition position)
{
    if (!m_window)
        return Error { "the window is gone" };
    if (positions_supported(m_window)) {
        // The window takes the scale of the monitor it is put on. Before it
        // is first shown the size that follows must be converted at that
        // scale too, not at the one GTK guesses.
        int s = scale_at(gtk_widget_get_display(GTK_WIDGET(m_window)), position).value_or(scale());
        if (!gtk_widget_get_realized(GTK_WIDGET(m_window)))
            m_planned_scale = s;
        const int x = logical_coordinate(position.x, s);
        const int y = logical_coordinate(position.y, s);
        // What the window will report once there, which is what the
        // configure events that this move causes are recognised by.
        if (m_app.is_restoring(*this))
            m_restore_positions.push_back({ physical_coordinate(x, s), physical_coordinate(y, s) });
        gtk_window_move(m_window, x, y);
    }
    return {};
}

Status GtkWebviewWindow::set_inner_size(PhysicalSize size)
{
    if (!m_window)
        return Error { "the window is gone" };
    int s = scale();
    const int width = logical_length(size.width, s);
    const int height = logical_length(size.height, s);
    if (m_app.is_restoring(*this))
        m_restore_sizes.push_back({ physical_length(width, s), physical_length(height, s) });
    gtk_window_resize(m_window, width, height);
    return {};
}

Status GtkWebviewWindow::maximize()
{
    if (!m_window)
        return Error { "the window is gone" };
    m_restore_maximized = m_app.is_restoring(*this);
    gtk_window_maximize(m_window);
    return {};
}

Status GtkWebviewWindow::unminimize()
{
    if (!m_window)
        return Error { "the window is gone" };
    gtk_window_deiconify(m_window);
    return {};
}

Status GtkWebviewWindow::show()
{
    if (!m_window)
        return Error { "the window is gone" };
    if (!m_shown_once)
        show_first_time();
    else
        gtk_widget_show(GTK_WIDGET(m_window));
    return {};
}

Status GtkWebviewWindow::hide()
{
    if (!m_window)
        return Error { "the window is gone" };
    gtk_widget_hide(GTK_WIDGET(m_window));
    return {};
}

Status GtkWebviewWindow::set_focus()
{
    if (!m_window)
        return Error { "the window is gone" };
    show_first_time();
    gtk_window_present(m_window);
    return {};
}

void GtkWebviewWindow::present_with_token(const char* token)
{
    if (!m_window)
        return;
    if (token && *token)
        gtk_window_set_startup_id(m_window, token);
    gtk_window_deiconify(m_window);
    show_first_time();
    gtk_widget_show(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
}

Status GtkWebviewWindow::set_overlay_icon(const std::optional<RgbaImage>& icon)
{
    if (!m_window)
        return Error { "the window is gone" };
    if (!icon) {
        gtk_window_set_icon(m_window, m_base_icon.get());
        return {};
    }
    auto badge = pixbuf_from_rgba(*icon);
    if (!m_base_icon) {
        gtk_window_set_icon(m_window, badge.get());
        return {};
    }
    // The badge covers the lower right quarter of the window icon, where
    // taskbars that show window icons keep the icon recognisable.
    auto composite = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_copy(m_base_icon.get()));
    int width = gdk_pixbuf_get_width(composite.get());
    int height = gdk_pixbuf_get_height(composite.get());
    int side = std::max(1, std::min(width, height) / 2);
    double factor = static_cast<double>(side) / gdk_pixbuf_get_width(badge.get());
    gdk_pixbuf_composite(badge.get(), composite.get(), width - side, height - side, side, side, width - side,
        height - side, factor, factor, GDK_INTERP_BILINEAR, 255);
    gtk_window_set_icon(m_window, composite.get());
    return {};
}

Status GtkWebviewWindow::request_user_attention(std::optional<AttentionKind> kind)
{
    if (!m_window)
        return Error { "the window is gone" };
    if (!kind) {
        gtk_window_set_urgency_hint(m_window, FALSE);
        return {};
    }
    bool minimized = (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (gtk_window_is_active(m_window) && !minimized)
        return {};
    gtk_window_set_urgency_hint(m_window, TRUE);
    return {};
}

Status GtkWebviewWindow::set_badge_count(std::optional<std::int64_t> count)
{
    emit_launcher_count(m_app.config(), count);
    return {};
}

gboolean GtkWebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    GtkCloseRequest request;
    window->emit(WindowCloseRequested { &request });
    return request.prevented() ? TRUE : FALSE;
}

gboolean GtkWebviewWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    // Changes that a restore caused are absorbed: the geometry it set, once
    // each, and anything while the maximize it asked for lasts.
    auto caused_by_restore = [window](auto& expected, const auto& value) {
        // The maximized state may be reported before or after the geometry
        // that goes with it, so the whole maximize belongs to the restore.
        if (window->m_restore_maximized)
            return true;
        auto it = std::find(expected.begin(), expected.end(), value);
        if (it == expected.end())
            return false;
        expected.erase(it);
        return true;
    };
    if (auto size = window->inner_size(); size && window->m_last_size != *size) {
        window->m_last_size = *size;
        if (!caused_by_restore(window->m_restore_sizes, *size))
            window->emit(WindowResized { *size });
    }
    if (auto position = window->outer_position(); position && window->m_last_position != *position) {
        window->m_last_position = *position;
        // Before a restored window is on screen, the places it reports are
        // the window manager's placement of it (X11 first reports 0,0); once
        // mapped it is moved to its saved place, and only then is a place
        // that the restore did not set the user's.
        const bool placing = window->m_map_handler != 0;
        if (!caused_by_restore(window->m_restore_positions, *position) && !placing)
            window->emit(WindowMoved { *position });
    }
    return FALSE;
}

gboolean GtkWebviewWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    // GTK leaves the urgency hint set once the user has come back.
    gtk_window_set_urgency_hint(window->m_window, FALSE);
    window->emit(WindowFocused { true });
    return FALSE;
}

gboolean GtkWebviewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<GtkWebviewWindow*>(self)->emit(WindowFocused { false });
    return FALSE;
}

gboolean GtkWebviewWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    window->m_state = event->new_window_state;
    // Once the user leaves the restored maximized state, every change is
    // theirs again.
    if (window->m_restore_maximized && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
        && !(event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED))
        window->m_restore_maximized = false;
    return FALSE;
}

void GtkWebviewWindow::zoom(double factor)
{
    double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(m_webview) * factor;
    webkit_web_view_set_zoom_level(m_webview, std::clamp(level, MIN_ZOOM_LEVEL, MAX_ZOOM_LEVEL));
}

Result<double> GtkWebviewWindow::zoom_level() const
{
    if (!m_webview)
        return Error { "the window is gone" };
    if (m_description.zoom != ZoomControl::Enabled)
        return Error { "the window has no zoom control" };
    return webkit_web_view_get_zoom_level(m_webview);
}

Status GtkWebviewWindow::set_zoom_level(double level)
{
    if (!m_webview)
        return Error { "the window is gone" };
    // A window whose user cannot zoom keeps its content at 100 %.
    if (m_description.zoom != ZoomControl::Enabled)
        return Error { "the window has no zoom control" };
    if (!std::isfinite(level))
        return Error { "not a zoom level" };
    webkit_web_view_set_zoom_level(m_webview, std::clamp(level, MIN_ZOOM_LEVEL, MAX_ZOOM_LEVEL));
    return {};
}

gboolean GtkWebviewWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    return window->handle_window_key(event) ? TRUE : FALSE;
}

gboolean GtkWebviewWindow::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self)
{
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK)
        return FALSE;
    auto* window = static_cast<GtkWebviewWindow*>(self);
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP)
        dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        dy = event->delta_y;
    if (dy != 0)
        window->zoom(std::pow(zoom_step, -dy));
    return TRUE;
}

// WebKitGTK asks the same navigation question for the main frame and for
// sub-frames and does not say which is which. Web loads are therefore let
// through here and judged as the main frame's own resource loads (which the
// view does tell apart): its first request when it starts, each server
// redirect as it is followed, and its response, which the view does ask
// about before showing anything (on_main_frame_response). Every other scheme
// is judged here, in any frame, because nothing but the small allowed set
// (about, data, blob, the packaged content) may load anywhere in the window.
gboolean GtkWebviewWindow::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);

    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return window->on_main_frame_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    WebKitNavigationAction* action
        = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto url = web::Url::parse(uri ? uri : "");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link with a new-window target: the new-window hook decides, and
        // the shell never opens a second window of its own.
        if (url && webkit_navigation_action_is_user_gesture(action))
            window->request_new_window(*url);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!url) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // A redirect hop of the main frame that was refused when its request was
    // announced: the request is never sent.
    if (webkit_navigation_action_is_redirect(action) && window->m_main_load.refused(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!is_web_scheme(url->scheme()) && window->m_description.hooks.navigation
        && !window->m_description.hooks.navigation(*url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

bool GtkWebviewWindow::MainLoad::refused(std::string_view uri) const
{
    return std::any_of(hops.begin(), hops.end(), [&](const Hop& hop) { return hop.uri == uri && !hop.allowed; });
}

GtkWebviewWindow::MainLoad::Hop GtkWebviewWindow::judge_main_frame_hop(const char* uri)
{
    std::string_view text = uri ? uri : "";
    // Several signals report the same hop; the first one judges it, so that
    // a refused URL reaches the default handler once.
    for (const auto& hop : m_main_load.hops) {
        if (hop.uri == text)
            return hop;
    }
    MainLoad::Hop hop { std::string(text), true, {} };
    auto url = web::Url::parse(text);
    if (url && is_web_scheme(url->scheme())) {
        const auto& hooks = m_description.hooks;
        if (auto upgraded = hooks.secure_upgrade ? hooks.secure_upgrade(*url) : std::nullopt) {
            hop.allowed = false;
            hop.upgrade = std::move(*upgraded);
        } else if (hooks.navigation) {
            hop.allowed = hooks.navigation(*url);
        }
    }
    m_main_load.hops.push_back(hop);
    return hop;
}

void GtkWebviewWindow::refuse_main_frame_load(const MainLoad::Hop& hop)
{
    m_blocked_uri = hop.uri;
    if (!hop.upgrade.empty()) {
        // Loading the secure address replaces the plaintext load at once.
        webkit_web_view_load_uri(m_webview, hop.upgrade.c_str());
        return;
    }
    webkit_web_view_stop_loading(m_webview);
}

GtkWebviewWindow* GtkWebviewWindow::from_webview(gpointer webview)
{
    return static_cast<GtkWebviewWindow*>(g_object_get_data(G_OBJECT(webview), "murvo-window"));
}

void GtkWebviewWindow::on_resource_load_started(
    WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request, gpointer self)
{
    // Only the main frame's document; sub-frames and subresources are not
    // the navigation policy's business.
    if (webkit_web_view_get_main_resource(view) != resource)
        return;
    auto* window = static_cast<GtkWebviewWindow*>(self);
    window->m_main_load = MainLoad { resource, {} };
    auto hop = window->judge_main_frame_hop(webkit_uri_request_get_uri(request));
    if (!hop.allowed)
        return window->refuse_main_frame_load(hop);
    // Each server redirect is a hop of its own. The resource may outlive the
    // window, so the handler is bound to the webview (whose destruction
    // disconnects it) and finds the window through it.
    g_signal_connect_object(resource, "sent-request",
        G_CALLBACK((+[](WebKitWebResource* source, WebKitURIRequest* redirected, WebKitURIResponse* response,
                         gpointer webview) {
            GtkWebviewWindow* w = from_webview(webview);
            if (!response || !w || w->m_main_load.resource != source)
                return;
            auto next = w->judge_main_frame_hop(webkit_uri_request_get_uri(redirected));
            if (!next.allowed)
                w->refuse_main_frame_load(next);
        })),
        view, G_CONNECT_DEFAULT);
}

// The last gate before the main frame shows a response: the response's own
// address is judged (if no earlier signal did), and a navigation with any
// refused hop shows nothing, so no refused page is drawn and none of its
// script runs, whichever of the earlier, asynchronous signals came late.
gboolean GtkWebviewWindow::on_main_frame_response(WebKitResponsePolicyDecision* decision)
{
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision))
        return FALSE;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(m_webview);
    if (resource != m_main_load.resource)
        m_main_load = MainLoad { resource, {} };
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    auto hop = judge_main_frame_hop(webkit_uri_response_get_uri(response));
    bool any_refused = std::any_of(
        m_main_load.hops.begin(), m_main_load.hops.end(), [](const MainLoad::Hop& h) { return !h.allowed; });
    if (!any_refused)
        return FALSE;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    if (!hop.allowed && !hop.upgrade.empty())
        refuse_main_frame_load(hop);
    else
        m_blocked_uri = hop.uri;
    return TRUE;
}

void GtkWebviewWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        window->m_blocked_uri.clear();
        window->m_load_failed = false;
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    case WEBKIT_LOAD_COMMITTED: {
        window->m_title_reported = false;
        // An action of the user's in one document does not let the next
        // one print.
        window->m_top_activation = false;
        // The stop came too late and the refused page committed anyway:
        // leave it at once.
        const char* committed = webkit_web_view_get_uri(view);
        if (!window->m_blocked_uri.empty() && committed && window->m_blocked_uri == committed) {
            window->m_blocked_uri.clear();
            if (webkit_web_view_can_go_back(view))
                webkit_web_view_go_back(view);
            else
                webkit_web_view_load_uri(view, "about:blank");
            break;
        }
        window->check_committed_document(committed);
        // A web load runs in WebKit's network process, which the
        // application watches from the first one on (and again after it died).
        window->m_app.watch_network_process();
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        window->note_finished_load();
        // A document whose title equals the previous one raises no title
        // notification; it must still reach the hook.
        if (!window->m_title_reported) {
            window->m_title_reported = true;
            if (window->m_description.hooks.document_title) {
                const char* title = webkit_web_view_get_title(view);
                window->m_description.hooks.document_title(*window, title ? title : "");
            }
        }
        break;
    }
}

void GtkWebviewWindow::on_title(GObject*, GParamSpec*, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    window->m_title_reported = true;
    if (window->m_description.hooks.document_title) {
        const char* title = webkit_web_view_get_title(window->m_webview);
        window->m_description.hooks.document_title(*window, title ? title : "");
    }
}

GtkWidget* GtkWebviewWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // window.open() with no URL asks for about:blank, which the hook drops.
    auto url = web::Url::parse(uri && *uri ? uri : "about:blank");
    if (url && webkit_navigation_action_is_user_gesture(action))
        window->request_new_window(*url);
    return nullptr;
}

gboolean GtkWebviewWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    // The web process saw the user press a button, a key or the screen in
    // one of the window's documents.
    const BridgeNames& names = window->m_app.config().bridge;
    if (g_strcmp0(webkit_user_message_get_name(message), names.activation_message.c_str()) == 0) {
        window->m_user_activation = true;
        GVariant* top_level = webkit_user_message_get_parameters(message);
        if (top_level && g_variant_is_of_type(top_level, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(top_level))
            window->m_top_activation = true;
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(message), names.call_message.c_str()) != 0)
        return FALSE;
    window->m_app.handle_bridge_message(*window, message);
    return TRUE;
}

} // namespace murvo::runtime::gtk
