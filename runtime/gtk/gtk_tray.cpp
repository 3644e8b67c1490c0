// The tray icon. Desktops today show StatusNotifierItems, so the icon is one,
// exported over D-Bus with its menu as a dbusmenu and registered with the
// StatusNotifierWatcher (again whenever a watcher appears). Where no watcher
// runs, an XEmbed status icon stands in, for trays that still embed those.
// (The application-indicator library cannot report a plain left click, which
// the program needs, so the item is implemented here.)

#include "gtk_tray.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

namespace murvo::runtime::gtk {

namespace {

// The menu path serves twice: the dbusmenu server exports the menu there, and the item's Menu
// property hands the same path to the host. The two must stay equal, or a host would look for the
// menu where nothing is exported.
constexpr char item_path[] = "/StatusNotifierItem";
constexpr char menu_path[] = "/MenuBar";
constexpr char watcher_name[] = "org.kde.StatusNotifierWatcher";

// GDBus answers introspection from this text and checks incoming calls against it, so the handlers
// see just the methods and argument types declared here. A property added here also needs a branch
// in on_get_property that returns the same type.
constexpr char item_xml[] = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// The item's pixmaps are ARGB32 in network byte order.
GVariant* pixmaps(const std::optional<RgbaImage>& icon)
{
    GVariantBuilder list;
    // The list type is given up front, so that a tray without an icon still yields a well-typed
    // empty array.
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (icon) {
        std::vector<std::uint8_t> argb(icon->rgba.size());
        // Each pixel moves its alpha byte from last to first: R, G, B, A = 10, 20, 30, 255 becomes
        // 255, 10, 20, 30. The bound i + 3 keeps an incomplete last pixel from being read; its
        // bytes in the result stay zero.
        for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
            argb[i] = icon->rgba[i + 3];
            argb[i + 1] = icon->rgba[i];
            argb[i + 2] = icon->rgba[i + 1];
            argb[i + 3] = icon->rgba[i + 2];
        }
        // The array copies the bytes, so the vector may go at the end of the block. The "@ay"
        // below takes this finished variant as it is and adopts its floating reference.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(
            &list, "(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height), bytes);
    }
    return g_variant_builder_end(&list);
}

} // namespace

// Stores its arguments and nothing more; the bus, the menus and the icon come with create().
GtkTray::GtkTray(Application& app, TrayDescription description)
    : m_app(app)
    , m_description(std::move(description))
{
}

GtkTray::~GtkTray()
{
    // An id of zero means that the step was never taken, so this also cleans up after a create()
    // that failed halfway or found no bus. The timer and the watch hold a plain pointer to this
    // object and must be gone before its members are.
    if (m_embed_deadline)
        g_source_remove(m_embed_deadline);
    if (m_watch)
        g_bus_unwatch_name(m_watch);
    if (m_bus && m_registration)
        g_dbus_connection_unregister_object(m_bus.get(), m_registration);
    if (m_owner)
        g_bus_unown_name(m_owner);
    if (m_menu)
        gtk_widget_destroy(m_menu);
}

// The order matters: the menus first, since both ways of showing the icon need them, then the
// exported object, then the bus name, and the watch last. A missing session bus is no error, just
// the status icon's case; failing to export the item is one.
Status GtkTray::create()
{
    GError* error = nullptr;
    m_bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    g_clear_error(&error);
    build_menus();
    if (m_bus) {
        // The menu is exported on the same bus as the item.
        m_menu_server = GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(menu_path));
        dbusmenu_server_set_root(m_menu_server.get(), m_menu_root.get());
        // The XML declares a single interface, hence index 0. The registration keeps its own
        // reference to the interface, so the node can be released right after it. The vtable has
        // no setter because all the properties are read-only.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
        static const GDBusInterfaceVTable vtable = { on_method_call, on_get_property, nullptr, {} };
        m_registration = g_dbus_connection_register_object(
            m_bus.get(), item_path, node->interfaces[0], &vtable, this, nullptr, &error);
        g_dbus_node_info_unref(node);
        if (!m_registration) {
            // The message is copied before the error that owns it is cleared.
            std::string message = error ? error->message : "cannot export the tray item";
            g_clear_error(&error);
            return Error { message };
        }
        // The name a watcher uses to reach the item; unique per process.
        m_bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        // With process id 4242 the name is org.kde.StatusNotifierItem-4242-1. It is requested only
        // after the object is registered, so whoever reaches the item by this name finds it there.
        m_owner = g_bus_own_name_on_connection(
            m_bus.get(), m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr, nullptr, nullptr);
        // GDBus reports the watcher's current state soon after this call, as appeared or as
        // vanished. On a desktop without a watcher the vanished handler thus brings up the status
        // icon, and this branch need not do so itself.
        m_watch = g_bus_watch_name_on_connection(m_bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            on_watcher_appeared, on_watcher_vanished, this, nullptr);
    } else {
        show_status_icon(true);
    }
    return {};
}

bool GtkTray::is_shown() const
{
    // An unanswered request counts only while its watcher is still there; once the watcher
    // vanishes, the answer depends on the status icon alone.
    if (m_registered || (m_registering && m_watcher_present))
        return true;
    // Visible means only that the program wants the icon shown; embedded means that a tray has
    // taken it. Both are needed.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return m_status_icon && gtk_status_icon_get_visible(m_status_icon.get())
        && gtk_status_icon_is_embedded(m_status_icon.get());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Both copies of the menu end here, so an entry reports the same id whichever menu it was chosen
// from.
void GtkTray::menu_activated(const std::string& id)
{
    if (m_description.on_menu_event)
        m_description.on_menu_event(m_app, id);
}

// Clicks on the status icon and calls from a tray host both come through here, already translated
// into the program's own events.
void GtkTray::icon_event(const TrayIconEvent& event)
{
    if (m_description.on_icon_event)
        m_description.on_icon_event(m_app, event);
}

void GtkTray::build_menus()
{
    // The same entries twice: as a dbusmenu for tray hosts, and as a GTK
    // menu for the embedded icon and for hosts that ask the item to open
    // its own menu.
    m_menu = gtk_menu_new();
    // A new GTK widget starts with a floating reference; sinking it makes that reference the
    // tray's.
    g_object_ref_sink(m_menu);
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const TrayMenuEntry& entry : m_description.settings.menu) {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        GtkWidget* widget = nullptr;
        if (const auto* normal = std::get_if<TrayMenuItem>(&entry)) {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, normal->label.c_str());
            dbusmenu_menuitem_property_set_bool(
                item, DBUSMENU_MENUITEM_PROP_ENABLED, normal->state == MenuItemState::Enabled);
            // The id is copied onto the item and deleted with it, so the handler needs nothing
            // from this loop's variables when it runs later.
            auto* id = new std::string(normal->id);
            g_object_set_data_full(
                G_OBJECT(item), "murvo-id", id, [](gpointer p) { delete static_cast<std::string*>(p); });
            // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can
            // cast. It can therefore capture nothing, and the tray travels as the user data.
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                G_CALLBACK((+[](DbusmenuMenuitem* activated, guint, gpointer self) {
                    auto* tray = static_cast<GtkTray*>(self);
                    tray->menu_activated(
                        *static_cast<std::string*>(g_object_get_data(G_OBJECT(activated), "murvo-id")));
                })),
                this);
            widget = gtk_menu_item_new_with_label(normal->label.c_str());
            gtk_widget_set_sensitive(widget, normal->state == MenuItemState::Enabled);
            // The widget gets a string of its own: the two menus are destroyed separately, and
            // each frees its own copy.
            g_object_set_data_full(G_OBJECT(widget), "murvo-id", new std::string(normal->id),
                [](gpointer p) { delete static_cast<std::string*>(p); });
            g_signal_connect(widget, "activate", G_CALLBACK((+[](GtkMenuItem* activated, gpointer self) {
                auto* tray = static_cast<GtkTray*>(self);
                tray->menu_activated(*static_cast<std::string*>(g_object_get_data(G_OBJECT(activated), "murvo-id")));
            })),
                this);
        } else {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            widget = gtk_separator_menu_item_new();
        }
        dbusmenu_menuitem_child_append(root, item);
        // The root holds its own reference to the child, so the loop gives up the one it created.
        // The widget needs no such step, as the menu shell takes over its floating reference.
        g_object_unref(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), widget);
    }
    // For a menu this shows the entries, not the menu itself; without it the menu would open with
    // no entries visible.
    gtk_widget_show_all(m_menu);
    m_menu_root = GObjectPtr<DbusmenuMenuitem>::adopt(root);
}

void GtkTray::popup_menu_at(int x, int y)
{
    // A host's ContextMenu names a point in root-window coordinates, which
    // only X11 has; elsewhere there is nothing to anchor the menu to.
    static const GType x11_display = g_type_from_name("GdkX11Display");
    GdkScreen* screen = gtk_widget_get_screen(m_menu);
    GdkWindow* root = gdk_screen_get_root_window(screen);
    GdkDisplay* display = gdk_window_get_display(root);
    // The type lookup gives zero when GDK has no X11 backend registered, so that is tested before
    // the display is checked against it.
    if (x11_display == 0 || !G_TYPE_CHECK_INSTANCE_TYPE(display, x11_display))
        return;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return;

    // The host, not GTK, saw the click, so no event of ours asked for the
    // menu. GTK takes the device, button and time of the grab from the event
    // that opens a menu and warns without one, so the menu is given the
    // click as the host reported it: a right-button release at that point.
    // Its time is "now", which the grab accepts whenever it comes.
    const int scale = gdk_window_get_scale_factor(root);
    // GDK works in logical pixels: at scale 2 the host's point 3000, 1500 becomes 1500, 750.
    const int logical_x = x / scale;
    const int logical_y = y / scale;
    GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
    // Freeing the event drops a reference to its window, so the event is given one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(root));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = event->button.x_root = logical_x;
    event->button.y = event->button.y_root = logical_y;
    event->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(event, pointer);
    const GdkRectangle point { logical_x, logical_y, 1, 1 };
    // Both anchors are the north-west corner, so the menu's top left corner goes to the point, and
    // GTK may still shift it to keep it on the screen.
    gtk_menu_popup_at_rect(GTK_MENU(m_menu), root, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
    gdk_event_free(event);
}

// The icon is created the first time it is wanted and from then on only shown or hidden, so its
// handlers are connected once. Hiding it before it was ever shown does nothing.
void GtkTray::show_status_icon(bool shown)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!m_status_icon && shown) {
        auto pixbuf = m_description.icon ? pixbuf_from_rgba(*m_description.icon) : GObjectPtr<GdkPixbuf>();
        m_status_icon = GObjectPtr<GtkStatusIcon>::adopt(
            pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf.get()) : gtk_status_icon_new());
        gtk_status_icon_set_tooltip_text(m_status_icon.get(), m_description.settings.tooltip.c_str());
        gtk_status_icon_set_title(m_status_icon.get(), m_description.settings.tooltip.c_str());
        // One handler serves presses and releases. GDK sends a double click as press, release,
        // press, double press, release, so the program sees Down, Up, Down, DoubleClick, Up.
        auto button = +[](GtkStatusIcon*, GdkEventButton* event, gpointer self) -> gboolean {
            auto* tray = static_cast<GtkTray*>(self);
            MouseButton which = event->button == 1 ? MouseButton::Left
                : event->button == 3               ? MouseButton::Right
                                                   : MouseButton::Middle;
            if (event->type == GDK_2BUTTON_PRESS) {
                tray->icon_event(TrayIconDoubleClick { which });
                return TRUE;
            }
            // The plain press that belongs to a triple click has already been reported, so this
            // extra event is swallowed.
            if (event->type == GDK_3BUTTON_PRESS)
                return TRUE;
            bool up = event->type == GDK_BUTTON_RELEASE;
            tray->icon_event(TrayIconClick { which, up ? MouseButtonState::Up : MouseButtonState::Down });
            bool menu_on_left = tray->m_description.settings.menu_on_left_click == MenuOnLeftClick::On;
            // The menu opens on the release, after the program has had the click event, so a hook
            // runs before the menu is up.
            if (up && (which == MouseButton::Right || (which == MouseButton::Left && menu_on_left)))
                gtk_menu_popup_at_pointer(GTK_MENU(tray->m_menu), reinterpret_cast<GdkEvent*>(event));
            return TRUE;
        };
        g_signal_connect(m_status_icon.get(), "button-press-event", G_CALLBACK(button), this);
        g_signal_connect(m_status_icon.get(), "button-release-event", G_CALLBACK(button), this);
    }
    if (m_status_icon)
        gtk_status_icon_set_visible(m_status_icon.get(), shown);
    // Whether a tray embeds the status icon is known only once it has, and
    // a desktop without one never says so: a tray that has not taken the
    // icon within the deadline counts as absent.
    if (shown && !m_presence_reported && m_status_icon) {
        if (gtk_status_icon_is_embedded(m_status_icon.get())) {
            // Already embedded, so there is nothing to wait for.
            report_presence(true);
        } else if (!m_embed_deadline) {
            // Connected together with the timer, and only while none is pending, so hiding and
            // showing the icon again during the wait adds no second handler. Whichever comes first
            // settles the answer; report_presence ignores the other.
            g_signal_connect(m_status_icon.get(), "notify::embedded",
                G_CALLBACK((+[](GtkStatusIcon* icon, GParamSpec*, gpointer self) {
                    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                    if (gtk_status_icon_is_embedded(icon))
                        static_cast<GtkTray*>(self)->report_presence(true);
                    G_GNUC_END_IGNORE_DEPRECATIONS
                })),
                this);
            constexpr guint embed_wait_ms = 2000;
            m_embed_deadline = g_timeout_add(
                embed_wait_ms,
                +[](gpointer self) -> gboolean {
                    auto* tray = static_cast<GtkTray*>(self);
                    // Cleared before reporting: report_presence removes a pending timer by its id,
                    // and this one is already running and ends itself by its return value.
                    tray->m_embed_deadline = 0;
                    // Asks is_shown instead of assuming false, because a registration with a
                    // present watcher may still be waiting for its answer.
                    tray->report_presence(tray->is_shown());
                    return G_SOURCE_REMOVE;
                },
                this);
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkTray::report_presence(bool shown)
{
    if (m_presence_reported)
        return;
    // Set before the hook runs, so a call that comes back here from the hook returns at once.
    m_presence_reported = true;
    if (m_embed_deadline) {
        g_source_remove(m_embed_deadline);
        m_embed_deadline = 0;
    }
    if (m_description.on_presence_known)
        m_description.on_presence_known(m_app, shown);
}

void GtkTray::register_with_watcher()
{
    // Asking again after every appearance of a watcher is what makes the icon
    // come back when the panel restarts.
    m_registering = true;
    // The call is asynchronous, so the main loop keeps running while the watcher answers. The
    // watcher's bus name is also its interface name, which is why it appears twice.
    g_dbus_connection_call(
        m_bus.get(), watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            auto* tray = static_cast<GtkTray*>(self);
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            tray->m_registering = false;
            // A reply that arrives after the watcher has vanished does not count as a
            // registration: no host is left to show the item.
            tray->m_registered = reply != nullptr && tray->m_watcher_present;
            if (reply)
                g_variant_unref(reply);
            g_clear_error(&error);
            tray->show_status_icon(!tray->m_registered);
            if (tray->m_registered)
                tray->report_presence(true);
        },
        this);
}

// The flag is set before the request goes out, since both is_shown and the handling of the reply
// read it.
void GtkTray::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self)
{
    auto* tray = static_cast<GtkTray*>(self);
    tray->m_watcher_present = true;
    tray->register_with_watcher();
}

// Also runs at start-up when no watcher exists, not only when a running one goes away.
void GtkTray::on_watcher_vanished(GDBusConnection*, const char*, gpointer self)
{
    auto* tray = static_cast<GtkTray*>(self);
    tray->m_watcher_present = false;
    tray->m_registered = false;
    tray->show_status_icon(true);
}

void GtkTray::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    auto* tray = static_cast<GtkTray*>(self);
    // Answered before anything else, so the host does not wait while hooks run or a menu opens.
    // None of the declared methods returns a value, so the empty reply fits each of them, and
    // Scroll gets nothing more than this.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A host reports activations, not buttons: the primary activation is what
    // a left-button release means, the secondary one a middle click.
    if (g_strcmp0(method, "Activate") == 0) {
        // The press is made up, so that a program that follows the button sees a complete click,
        // as with the status icon.
        tray->icon_event(TrayIconClick { MouseButton::Left, MouseButtonState::Down });
        tray->icon_event(TrayIconClick { MouseButton::Left, MouseButtonState::Up });
    } else if (g_strcmp0(method, "SecondaryActivate") == 0) {
        tray->icon_event(TrayIconClick { MouseButton::Middle, MouseButtonState::Up });
    } else if (g_strcmp0(method, "ContextMenu") == 0) {
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        // The program hears of the click first and gets it even where the menu cannot be opened at
        // the point.
        tray->icon_event(TrayIconClick { MouseButton::Right, MouseButtonState::Up });
        tray->popup_menu_at(x, y);
    }
}

// Reads the settings afresh at each request. The variants are returned floating, and GDBus takes
// them over.
GVariant* GtkTray::on_get_property(
    GDBusConnection*, const char*, const char*, const char*, const char* property, GError** error, gpointer self)
{
    auto* tray = static_cast<GtkTray*>(self);
    const TrayIconSettings& settings = tray->m_description.settings;
    std::string_view name(property);
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(settings.id.c_str());
    if (name == "Title")
        return g_variant_new_string(settings.tooltip.c_str());
    if (name == "Status")
        return g_variant_new_string("Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName")
        return g_variant_new_string("");
    if (name == "IconPixmap")
        return pixmaps(tray->m_description.icon);
    // The tooltip has four parts: an icon name, pixmaps, a title and a text. The setting goes into
    // the title, and the pixmap list is an empty one of the right type.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), settings.tooltip.c_str(), "");
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(settings.menu_on_left_click == MenuOnLeftClick::On);
    if (name == "Menu")
        return g_variant_new_object_path(menu_path);
    // GDBus requires an error to be set whenever the getter returns null.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", property);
    return nullptr;
}

} // namespace murvo::runtime::gtk
