// Pages' prefers-color-scheme follows the desktop's colour-scheme preference.
//
// WebKitGTK (2.50) takes prefers-color-scheme from GTK's dark variant: the
// default GtkSettings' gtk-application-prefer-dark-theme, or a theme (its
// name, or GTK_THEME) that names a dark variant; it updates open pages when
// the setting changes. Desktops state the preference elsewhere today: the
// freedesktop settings portal (org.freedesktop.appearance color-scheme) and,
// on GNOME without a portal, org.gnome.desktop.interface color-scheme. Both
// are read here and mirrored into GTK's setting, which gives the window
// frame the dark variant too. GTK's own dark variant always stands: a user
// who asked GTK for it keeps it whatever the desktop says.

#include "gtk_backend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace murvo::runtime::gtk {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_settings = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
// An answer that has not come by then is not waited for: the pages keep the
// other sources' scheme, and a later change still arrives as a signal.
constexpr int portal_timeout_ms = 1000;

enum class Preference : std::uint8_t { None, Dark, Light };

// The portal's value: 1 prefers dark, 2 prefers light, anything else (0
// included) states no preference. Older portals wrap the value in one
// variant more than the interface says, so every wrapping is taken off.
Preference portal_preference(GVariant* value)
{
    GVariantPtr held(g_variant_ref(value));
    while (g_variant_is_of_type(held.get(), G_VARIANT_TYPE_VARIANT))
        held.reset(g_variant_get_variant(held.get()));
    if (!g_variant_is_of_type(held.get(), G_VARIANT_TYPE_UINT32))
        return Preference::None;
    switch (g_variant_get_uint32(held.get())) {
    case 1:
        return Preference::Dark;
    case 2:
        return Preference::Light;
    default:
        return Preference::None;
    }
}

class ColorSchemeFollower {
public:
    void start()
    {
        m_gtk = gtk_settings_get_default();
        if (!m_gtk)
            return;
        gboolean own = FALSE;
        g_object_get(m_gtk, "gtk-application-prefer-dark-theme", &own, nullptr);
        m_gtk_own_dark = own != FALSE;
        watch_gsettings();
        apply();
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, this);
    }

private:
    // GNOME's setting, where its schema is installed (elsewhere asking for a
    // missing schema would abort the process).
    void watch_gsettings()
    {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source)
            return;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (!schema)
            return;
        // Schemas before GNOME 42 have no color-scheme key.
        if (g_settings_schema_has_key(schema, "color-scheme")) {
            m_gsettings = GObjectPtr<GSettings>::adopt(g_settings_new_full(schema, nullptr, nullptr));
            g_signal_connect(m_gsettings.get(), "changed::color-scheme",
                G_CALLBACK((+[](GSettings*, const char*, gpointer self) {
                    auto* follower = static_cast<ColorSchemeFollower*>(self);
                    follower->read_gsettings();
                    follower->apply();
                })),
                this);
            read_gsettings();
        }
        g_settings_schema_unref(schema);
    }

    void read_gsettings()
    {
        GMallocPtr<char> nick(g_settings_get_string(m_gsettings.get(), "color-scheme"));
        const std::string_view value = nick ? nick.get() : "";
        m_gsettings_preference = value == "prefer-dark" ? Preference::Dark
            : value == "prefer-light"                   ? Preference::Light
                                                        : Preference::None;
    }

    // The portal outranks GNOME's setting while it is there: it speaks for
    // whichever desktop runs, and GNOME's own portal reads that setting.
    void apply()
    {
        const Preference desktop = m_portal_preference.value_or(m_gsettings_preference);
        const gboolean dark = m_gtk_own_dark || desktop == Preference::Dark;
        gboolean current = FALSE;
        g_object_get(m_gtk, "gtk-application-prefer-dark-theme", &current, nullptr);
        if (current != dark)
            g_object_set(m_gtk, "gtk-application-prefer-dark-theme", dark, nullptr);
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<ColorSchemeFollower*>(data);
        // Without a session bus there is no portal; GNOME's setting stands.
        self->m_bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
        if (!self->m_bus)
            return;
        GDBusConnection* bus = self->m_bus.get();
        g_dbus_connection_signal_subscribe(bus, portal_name, portal_settings, "SettingChanged", portal_path, appearance,
            G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, self, nullptr);
        // The portal is read whenever it appears: now (where a desktop
        // starts it on demand, this starts it), or later when it starts or
        // restarts. One that goes leaves GNOME's setting in charge again.
        g_bus_watch_name_on_connection(
            bus, portal_name, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
            +[](GDBusConnection*, const char*, const char*, gpointer me) {
                static_cast<ColorSchemeFollower*>(me)->read_portal();
            },
            +[](GDBusConnection*, const char*, gpointer me) {
                auto* follower = static_cast<ColorSchemeFollower*>(me);
                ++follower->m_portal_generation;
                follower->m_portal_preference.reset();
                follower->apply();
            },
            self, nullptr);
    }

    struct PendingRead {
        ColorSchemeFollower* follower;
        std::uint64_t generation;
    };

    // Read, not ReadOne: every portal version has it.
    void read_portal()
    {
        g_dbus_connection_call(m_bus.get(), portal_name, portal_path, portal_settings, "Read",
            g_variant_new("(ss)", appearance, "color-scheme"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            portal_timeout_ms, nullptr, on_portal_read, new PendingRead { this, m_portal_generation });
    }

    static void on_portal_read(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<PendingRead> pending(static_cast<PendingRead*>(data));
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        ColorSchemeFollower* self = pending->follower;
        // No portal, no such setting, no answer in time: the other sources
        // stand. An answer from a portal that has gone since is stale.
        if (!reply || pending->generation != self->m_portal_generation)
            return;
        GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
        self->m_portal_preference = portal_preference(value.get());
        self->apply();
    }

    static void on_setting_changed(
        GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<ColorSchemeFollower*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
            return;
        const char* group = nullptr;
        const char* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
        GVariantPtr held(value);
        if (g_strcmp0(group, appearance) != 0 || g_strcmp0(key, "color-scheme") != 0)
            return;
        self->m_portal_preference = portal_preference(held.get());
        self->apply();
    }

    GtkSettings* m_gtk = nullptr; // GTK's, for the life of the process
    // What GTK's own configuration (settings.ini) asked for, before any
    // desktop preference was mirrored into the same setting.
    bool m_gtk_own_dark = false;
    GObjectPtr<GSettings> m_gsettings;
    Preference m_gsettings_preference = Preference::None;
    GObjectPtr<GDBusConnection> m_bus;
    // None while no portal has answered.
    std::optional<Preference> m_portal_preference;
    // Counts portals gone, so that a late answer of one is not taken for its
    // successor's.
    std::uint64_t m_portal_generation = 0;
};

} // namespace

void follow_desktop_color_scheme()
{
    // Lives as long as the process, as GTK's settings do; the bus and the
    // settings object call into it until the end.
    [[maybe_unused]] static auto* follower = [] {
        auto* made = new ColorSchemeFollower();
        made->start();
        return made;
    }();
}

} // namespace murvo::runtime::gtk
