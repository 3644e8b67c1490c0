// Desktop notifications over org.freedesktop.Notifications (libnotify), and
// the notification commands of the script bridge.

#include "gtk_backend.h"

#include <libnotify/notify.h>

namespace murvo::runtime::gtk {

namespace {

bool server_has_capability(const char* capability)
{
    GList* caps = notify_get_server_caps();
    bool found = false;
    for (GList* item = caps; item; item = item->next)
        found = found || g_strcmp0(static_cast<const char*>(item->data), capability) == 0;
    g_list_free_full(caps, g_free);
    return found;
}

bool server_present()
{
    char* name = nullptr;
    bool present = notify_get_server_info(&name, nullptr, nullptr, nullptr);
    g_free(name);
    return present;
}

class LibnotifyService final : public Service, public Notifier {
public:
    std::string_view name() const override { return "notification"; }
    std::string_view command_group() const override { return "notification"; }

    Result<Startup> initialize(Application& app) override
    {
        m_app = &app;
        if (!notify_is_initted() && !notify_init(app.config().product_name.c_str()))
            return Error{"cannot initialise notifications"};
        return Startup::Continue;
    }

    Status show(const NotificationContent& content) override
    {
        // The desktop interprets the body as markup when it says it can; the
        // text must arrive as the page wrote it, so it is escaped then. The
        // summary is never markup.
        GMallocPtr<char> body(server_has_capability("body-markup")
                                  ? g_markup_escape_text(content.body.c_str(), -1)
                                  : g_strdup(content.body.c_str()));
        NotifyNotification* notification = notify_notification_new(content.title.c_str(), body.get(), nullptr);
        if (server_has_capability("actions"))
            notify_notification_add_action(notification, "default", "Open", on_default_action, m_app, nullptr);
        // Kept alive until the desktop closes it, so that a click still
        // finds it.
        g_signal_connect(notification, "closed", G_CALLBACK((+[](NotifyNotification* n, gpointer) {
                             g_object_unref(n);
                         })),
                         nullptr);
        GError* error = nullptr;
        if (!notify_notification_show(notification, &error)) {
            std::string message = error ? error->message : "cannot show the notification";
            g_clear_error(&error);
            g_object_unref(notification);
            return Error{message};
        }
        return {};
    }

    Result<bool> is_permission_granted() override { return server_present(); }

    Result<std::string> request_permission() override
    {
        return std::string(server_present() ? "granted" : "denied");
    }

    void handle_command(Application&, std::shared_ptr<Invocation> call) override
    {
        std::string_view command = call->command();
        if (command == "notification.is_permission_granted") {
            auto granted = is_permission_granted();
            return granted ? call->resolve(*granted) : call->reject(granted.error().message);
        }
        if (command == "notification.request_permission") {
            auto state = request_permission();
            return state ? call->resolve(*state) : call->reject(state.error().message);
        }
        if (command == "notification.notify") {
            const nlohmann::json& args = call->args();
            auto options = args.find("options");
            if (options == args.end() || !options->is_object())
                return call->reject("missing options");
            auto text = [&](const char* key) {
                auto it = options->find(key);
                return it != options->end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            auto shown = show({text("title"), text("body")});
            return shown ? call->resolve(nullptr) : call->reject(shown.error().message);
        }
        call->reject("unsupported command");
    }

private:
    static void on_default_action(NotifyNotification* notification, char*, gpointer data)
    {
        auto* app = static_cast<Application*>(data);
        auto* window = dynamic_cast<GtkWebviewWindow*>(app->get_window("main"));
        if (!window)
            return;
        const char* token = notify_notification_get_activation_token(notification);
        window->present_with_token(token);
    }

    Application* m_app = nullptr;
};

}  // namespace

void emit_launcher_count(std::optional<std::int64_t> count)
{
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
    // Docks and taskbars match the signal to a launcher by this URI.
    g_dbus_connection_emit_signal(bus, nullptr, "/orvi/murvo/desktop/LauncherEntry", "com.canonical.Unity.LauncherEntry",
                                  "Update", g_variant_new("(sa{sv})", "application://murvo.desktop", &properties),
                                  nullptr);
}

}  // namespace murvo::runtime::gtk

namespace murvo::runtime {

std::unique_ptr<Service> make_notification_service()
{
    return std::make_unique<gtk::LibnotifyService>();
}

}  // namespace murvo::runtime
