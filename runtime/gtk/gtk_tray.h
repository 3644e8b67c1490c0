#pragma once

#include "gtk_backend.h"

#include <libdbusmenu-glib/server.h>

#include <string>

namespace murvo::runtime::gtk {

class GtkTray final : public backend::TrayIcon {
public:
    GtkTray(Application& app, TrayDescription description);
    ~GtkTray() override;
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    [[nodiscard]] Status create();
    // Whether a tray host or an embedding tray shows the icon right now.
    [[nodiscard]] bool is_shown() const override;

private:
    void build_menus();
    // Opens the GTK menu at a point of the root window, for a host that
    // asks the item to show its own menu.
    void popup_menu_at(int x, int y);
    void show_status_icon(bool shown);
    // Tells the program, once, whether the desktop shows the icon.
    void report_presence(bool shown);
    void register_with_watcher();
    void menu_activated(const std::string& id);
    void icon_event(const TrayIconEvent& event);
    static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self);
    static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
        GDBusMethodInvocation*, gpointer self);
    static GVariant* on_get_property(
        GDBusConnection*, const char*, const char*, const char*, const char* property, GError** error, gpointer self);

    Application& m_app;
    TrayDescription m_description;
    GObjectPtr<GDBusConnection> m_bus;
    GObjectPtr<DbusmenuMenuitem> m_menu_root;
    GObjectPtr<DbusmenuServer> m_menu_server;
    GObjectPtr<GtkStatusIcon> m_status_icon;
    GtkWidget* m_menu = nullptr;
    std::string m_bus_name;
    guint m_registration = 0;
    guint m_owner = 0;
    guint m_watch = 0;
    bool m_watcher_present = false;
    bool m_registered = false;
    // A registration asked of a present watcher and not answered yet: the
    // host shows the item as soon as it has the request, before its answer
    // reaches us.
    bool m_registering = false;
    bool m_presence_reported = false;
    // How long the status icon may take to be embedded before the desktop
    // counts as having no tray.
    guint m_embed_deadline = 0;
};

} // namespace murvo::runtime::gtk
