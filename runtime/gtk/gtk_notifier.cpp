// Desktop notifications over org.freedesktop.Notifications, and the
// notification commands of the script bridge.
//
// Every call to the notification server is asynchronous and has a bounded
// wait: a server that stops answering costs a page a rejected promise, never
// a frozen window. The calls go over a bus connection of the notifier's own,
// which is made again after it closes: the bus closes a connection that sends
// a message over its size limit, and the shared session connection (the
// tray's, the single instance's) ends the process when it closes.

#include "gtk_backend.h"

#include <murvo/runtime/backend.h>
#include <murvo/web/utf8.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murvo::runtime::gtk {

namespace {

constexpr char server_name[] = "org.freedesktop.Notifications";
constexpr char server_path[] = "/org/freedesktop/Notifications";
constexpr char server_interface[] = "org.freedesktop.Notifications";

// How long one request may take in all: connecting, the capabilities (on the
// first notification of a server) and the call itself. A server answers in
// milliseconds; D-Bus's default of 25 s per call is what froze windows.
constexpr gint64 request_budget_us = gint64 { 5 } * G_USEC_PER_SEC;

// What notification servers show: the summary on one line, the body on a few
// wrapped lines. GNOME Shell and xfce4-notifyd ellipsize the summary to the
// bubble's width (well under a hundred characters) and show a handful of body
// lines (a few hundred characters) even when expanded; dunst cuts every field
// at a fixed maximum of thousands of characters. Text past these limits is never read by
// anyone, yet a page can send megabytes, and a message over the bus's size
// limit closes the connection. The limits are counted in code points before
// escaping, so a body needs at most 4 KiB of UTF-8, and at most 6 KiB once
// escaped as markup.
constexpr std::size_t title_limit = 256;
constexpr std::size_t body_limit = 1024;

// Notifications are kept so that a click finds them; a server that never
// reports them closed cannot make the list grow without end.
constexpr std::size_t kept_limit = 256;

// A page can construct thousands of notifications in a loop. Sent all at
// once, they would pass the bus's limit on calls waiting for replies (the
// bus then refuses the rest in the server's stead), hold every message with
// its icon in memory until the bus took it, and leave the server working
// through a backlog long after the page gave up on its answers. So a few
// calls are out at a time, a bounded number wait their turn, and a page's
// notification past that fails at once.
constexpr std::size_t in_flight_limit = 4;
constexpr std::size_t waiting_limit = 64;
// How long a notification may wait for its turn. A server that takes a
// tenth of a second per notification works through a full line in a few
// seconds; one that has stopped answering fails the line in this time
// rather than in a request's budget for each turn.
constexpr gint64 waiting_budget_us = gint64 { 20 } * G_USEC_PER_SEC;

struct Capabilities {
    bool body_markup = false;
    bool actions = false;
};

// Milliseconds left of a request's budget, for a D-Bus call's timeout; none
// when it is used up.
std::optional<gint> remaining_ms(gint64 deadline)
{
    gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0)
        return std::nullopt;
    return static_cast<gint>((left + 999) / 1000);
}

std::string error_text(const GError* error, const char* fallback)
{
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

using ConnectionPtr = std::shared_ptr<GDBusConnection>;

ConnectionPtr share_connection(GObjectPtr<GDBusConnection> connection)
{
    return ConnectionPtr(connection.release(), [](GDBusConnection* c) { g_object_unref(c); });
}

using ReplyHandler = std::function<void(GVariantPtr reply, GErrorPtr error)>;

// g_dbus_connection_call with a handler that runs on the main thread (the
// thread that makes every call here) when the reply, an error or the timeout
// arrives.
void call_async(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
    const char* method, GVariant* parameters, const char* reply_type, GDBusCallFlags flags, gint timeout_ms,
    ReplyHandler handler)
{
    g_dbus_connection_call(
        connection, destination, path, interface, method, parameters, G_VARIANT_TYPE(reply_type), flags, timeout_ms,
        nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ReplyHandler> owned(static_cast<ReplyHandler*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            (*owned)(GVariantPtr(reply), GErrorPtr(error));
        },
        new ReplyHandler(std::move(handler)));
}

class DbusNotificationService final : public Service, public Notifier {
public:
    std::string_view name() const override { return "notification"; }
    std::string_view command_group() const override { return "notification"; }

    Result<Startup> initialize(Application& app) override
    {
        m_app = &app;
        // Looking the address up can start a helper when the environment
        // names no bus; at startup that is fine (the single instance has just
        // done the same), on a notification it would stall the window.
        if (GMallocPtr<char> address { g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) })
            m_address = address.get();
        m_icon = icon_hint(app.config().default_window_icon);
        return Startup::Continue;
    }

    Status show(const NotificationContent& content) override
    {
        if (m_address.empty())
            return Error { "no session bus" };
        // Whatever happens to it from here on, nobody is waiting to hear.
        // The program's own notifications (a download that ended) wait
        // however long the line is: there are few of them, and a page's
        // burst must not cost one of them.
        send(content.title, content.body, Overflow::Wait, [](const Status&) {});
        return {};
    }

    void is_permission_granted(std::function<void(Result<bool>)> done) override
    {
        find_server([done = std::move(done)](bool present) { done(present); });
    }

    void request_permission(std::function<void(Result<std::string>)> done) override
    {
        find_server([done = std::move(done)](bool present) { done(std::string(present ? "granted" : "denied")); });
    }

    void handle_command(Application&, std::shared_ptr<Invocation> call) override
    {
        backend::answer_notification_command(*this, call,
            [this](std::string_view title, std::string_view body, std::function<void(const Status&)> done) {
                if (m_address.empty())
                    return done(Error { "no session bus" });
                send(title, body, Overflow::Refuse, std::move(done));
            });
    }

private:
    using Done = std::function<void(const Status&)>;

    enum class Overflow { Refuse, Wait };

    struct Request {
        std::string title;
        std::string body;
        gint64 queued_at;
        Done done;
    };
    using ConnectionHandler = std::function<void(const ConnectionPtr&, const std::string& error)>;
    using CapabilitiesHandler = std::function<void(const std::optional<Capabilities>&, const std::string& error)>;

    // The image-data hint: the window icon as straight RGBA rows. Servers
    // show it beside the text, where otherwise a generic icon (or nothing)
    // would be.
    static GVariantPtr icon_hint(const std::optional<RgbaImage>& icon)
    {
        if (!icon || icon->width == 0 || icon->height == 0 || icon->width > 1024 || icon->height > 1024
            || icon->rgba.size() != std::size_t { icon->width } * icon->height * 4)
            return nullptr;
        const auto width = static_cast<gint32>(icon->width);
        const auto height = static_cast<gint32>(icon->height);
        GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon->rgba.data(), icon->rgba.size(), 1);
        GVariant* image = g_variant_new("(iiibii@ay)", width, height, width * 4, TRUE, 8, 4, pixels);
        return GVariantPtr(g_variant_ref_sink(image));
    }

    // Title or body as a server may be given it: cut to what servers show,
    // repaired where the bytes are not UTF-8 (GVariant strings must be), and
    // without NULs (a D-Bus string ends there). Escaping for servers that
    // read markup comes after the cut, so it cannot grow the text past the
    // limit's worth of markup.
    static std::string clean(std::string_view text, std::size_t limit)
    {
        std::string cut = web::truncate_utf8(text, limit);
        std::erase(cut, '\0');
        return cut;
    }

    void send(std::string_view title_text, std::string_view body_text, Overflow overflow, Done done)
    {
        if (overflow == Overflow::Refuse && m_waiting.size() >= waiting_limit)
            return done(Error { "too many notifications at once" });
        m_waiting.push_back(Request {
            clean(title_text, title_limit), clean(body_text, body_limit), g_get_monotonic_time(), std::move(done) });
        send_waiting();
    }

    // Sends waiting requests while fewer than the limit are out. A request
    // can end at once (no connection, its turn came too late),
    // which calls back into here; the loop that is already running goes on
    // instead.
    void send_waiting()
    {
        if (m_sending)
            return;
        m_sending = true;
        while (m_in_flight < in_flight_limit && !m_waiting.empty()) {
            Request request = std::move(m_waiting.front());
            m_waiting.pop_front();
            ++m_in_flight;
            deliver(std::move(request));
        }
        m_sending = false;
    }

    void deliver(Request request)
    {
        const gint64 now = g_get_monotonic_time();
        const gint64 deadline = now + request_budget_us;
        auto title = std::make_shared<std::string>(std::move(request.title));
        auto body = std::make_shared<std::string>(std::move(request.body));
        Done done = [this, done = std::move(request.done)](const Status& status) {
            --m_in_flight;
            done(status);
            send_waiting();
        };
        if (now - request.queued_at > waiting_budget_us)
            return done(Error { "the notification server did not answer in time" });
        with_connection([this, deadline, title, body, done = std::move(done)](
                            const ConnectionPtr& connection, const std::string& error) mutable {
            if (!connection)
                return done(Error { error });
            with_capabilities(connection, deadline,
                [this, connection, deadline, title, body, done = std::move(done)](
                    const std::optional<Capabilities>& capabilities, const std::string& why) mutable {
                    if (!capabilities)
                        return done(Error { why });
                    notify(connection, *capabilities, *title, *body, deadline, std::move(done));
                });
        });
    }

    void notify(const ConnectionPtr& connection, const Capabilities& capabilities, const std::string& title,
        const std::string& body, gint64 deadline, Done done)
    {
        auto timeout = remaining_ms(deadline);
        if (!timeout)
            return done(Error { "the notification server did not answer in time" });
        GMallocPtr<char> shown_body(
            capabilities.body_markup ? g_markup_escape_text(body.c_str(), -1) : g_strdup(body.c_str()));
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        if (capabilities.actions) {
            // "default" is what a click on the notification itself invokes.
            g_variant_builder_add(&actions, "s", "default");
            g_variant_builder_add(&actions, "s", "Open");
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // The desktop entry lets the server show the application's name and
        // icon and group its notifications; the hint names it without the
        // file's suffix.
        std::string_view entry = m_app->config().desktop_entry_file_name;
        if (entry.ends_with(".desktop"))
            entry.remove_suffix(std::string_view(".desktop").size());
        const std::string entry_name(entry);
        if (!entry_name.empty() && web::is_valid_utf8(entry_name))
            g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(entry_name.c_str()));
        if (m_icon)
            g_variant_builder_add(&hints, "{sv}", "image-data", m_icon.get());
        const std::string app_name
            = web::is_valid_utf8(m_app->config().product_name) ? m_app->config().product_name : "";
        // No icon name: the image above takes precedence where one would be
        // looked up, and the desktop entry names the installed icon.
        GVariant* parameters = g_variant_new(
            "(susssasa{sv}i)", app_name.c_str(), 0U, "", title.c_str(), shown_body.get(), &actions, &hints, -1);
        const std::uint64_t generation = m_generation;
        call_async(connection.get(), server_name, server_path, server_interface, "Notify", parameters, "(u)",
            G_DBUS_CALL_FLAGS_NONE, *timeout,
            [this, generation, done = std::move(done)](GVariantPtr reply, GErrorPtr error) {
                if (!reply)
                    return done(Error { error_text(error.get(), "cannot show the notification") });
                guint32 id = 0;
                g_variant_get(reply.get(), "(u)", &id);
                // An answer from a server that has gone since names an id
                // that its successor may give to another notification.
                if (generation == m_generation)
                    keep(id);
                done({});
            });
    }

    void keep(guint32 id)
    {
        m_kept[id] = std::string();
        // Servers count ids up, so the smallest is the oldest.
        while (m_kept.size() > kept_limit)
            m_kept.erase(m_kept.begin());
    }

    // Whether a notification server is there: its name has an owner, or a
    // call starts one (servers are often started on demand). A server that
    // owns the name but stopped answering still counts; its notifications
    // then fail one by one.
    void find_server(std::function<void(bool)> done)
    {
        const gint64 deadline = g_get_monotonic_time() + request_budget_us;
        with_connection(
            [deadline, done = std::move(done)](const ConnectionPtr& connection, const std::string&) mutable {
                auto timeout = remaining_ms(deadline);
                if (!connection || !timeout)
                    return done(false);
                call_async(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetNameOwner", g_variant_new("(s)", server_name), "(s)", G_DBUS_CALL_FLAGS_NONE, *timeout,
                    [connection, deadline, done = std::move(done)](GVariantPtr owner, GErrorPtr) mutable {
                        if (owner)
                            return done(true);
                        auto left = remaining_ms(deadline);
                        if (!left)
                            return done(false);
                        call_async(connection.get(), server_name, server_path, server_interface, "GetServerInformation",
                            nullptr, "(ssss)", G_DBUS_CALL_FLAGS_NONE, *left,
                            [done = std::move(done)](GVariantPtr info, GErrorPtr) { done(info != nullptr); });
                    });
            });
    }

    // The server's capabilities, asked once per server: the answer holds
    // until the name changes owner or the connection closes. Requests that
    // arrive while the question is out wait for the same answer.
    void with_capabilities(const ConnectionPtr& connection, gint64 deadline, CapabilitiesHandler handler)
    {
        if (m_capabilities)
            return handler(m_capabilities, {});
        m_capability_waiters.push_back(std::move(handler));
        if (m_capability_waiters.size() > 1)
            return;
        const std::uint64_t generation = m_generation;
        auto timeout = remaining_ms(deadline);
        if (!timeout)
            return answer_capabilities(generation, std::nullopt, "the notification server did not answer in time");
        call_async(connection.get(), server_name, server_path, server_interface, "GetCapabilities", nullptr, "(as)",
            G_DBUS_CALL_FLAGS_NONE, *timeout, [this, generation](GVariantPtr reply, GErrorPtr error) {
                if (!reply) {
                    // A server that answers with an error of its own is
                    // there but claims nothing: plain text, no actions.
                    if (server_refused(error.get()))
                        return answer_capabilities(generation, Capabilities {}, {});
                    return answer_capabilities(
                        generation, std::nullopt, error_text(error.get(), "the notification server did not answer"));
                }
                Capabilities capabilities;
                GVariantIter* iter = nullptr;
                const char* capability = nullptr;
                g_variant_get(reply.get(), "(as)", &iter);
                while (g_variant_iter_next(iter, "&s", &capability)) {
                    if (g_strcmp0(capability, "body-markup") == 0)
                        capabilities.body_markup = true;
                    else if (g_strcmp0(capability, "actions") == 0)
                        capabilities.actions = true;
                }
                g_variant_iter_free(iter);
                answer_capabilities(generation, capabilities, {});
            });
    }

    // An error reply from the server itself, as opposed to no server, no
    // answer in time, or a closed connection.
    static bool server_refused(const GError* error)
    {
        if (!error || !g_dbus_error_is_remote_error(error))
            return false;
        GMallocPtr<char> name(g_dbus_error_get_remote_error(error));
        for (const char* absent : { "org.freedesktop.DBus.Error.ServiceUnknown",
                 "org.freedesktop.DBus.Error.NameHasNoOwner", "org.freedesktop.DBus.Error.NoReply",
                 "org.freedesktop.DBus.Error.Timeout", "org.freedesktop.DBus.Error.TimedOut",
                 "org.freedesktop.DBus.Error.Disconnected", "org.freedesktop.DBus.Error.LimitsExceeded" }) {
            if (g_strcmp0(name.get(), absent) == 0)
                return false;
        }
        return true;
    }

    void answer_capabilities(
        std::uint64_t generation, std::optional<Capabilities> capabilities, const std::string& error)
    {
        // The server asked has gone since: its waiters have had their
        // answer, and whoever waits now waits for its successor's.
        if (generation != m_generation)
            return;
        if (capabilities)
            m_capabilities = capabilities;
        auto waiters = std::exchange(m_capability_waiters, {});
        for (auto& waiter : waiters)
            waiter(capabilities, error);
    }

    // Runs `handler` with the notifier's connection, made first when there
    // is none (on the first request, and after the last one closed).
    void with_connection(ConnectionHandler handler)
    {
        if (m_connection)
            return handler(m_connection, {});
        if (m_address.empty())
            return handler(nullptr, "no session bus");
        m_connection_waiters.push_back(std::move(handler));
        if (m_connection_waiters.size() > 1)
            return;
        m_connecting = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
        // Connecting is a handshake with the bus, not with the server; still,
        // nothing here waits without end.
        m_connect_timer = g_timeout_add(
            static_cast<guint>(request_budget_us / 1000),
            +[](gpointer self) {
                auto* service = static_cast<DbusNotificationService*>(self);
                service->m_connect_timer = 0;
                g_cancellable_cancel(service->m_connecting.get());
                return G_SOURCE_REMOVE;
            },
            this);
        g_dbus_connection_new_for_address(
            m_address.c_str(),
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, m_connecting.get(),
            +[](GObject*, GAsyncResult* result, gpointer self) {
                GError* error = nullptr;
                GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
                static_cast<DbusNotificationService*>(self)->connected(
                    GObjectPtr<GDBusConnection>::adopt(connection), GErrorPtr(error));
            },
            this);
    }

    void connected(GObjectPtr<GDBusConnection> connection, GErrorPtr error)
    {
        if (m_connect_timer)
            g_source_remove(std::exchange(m_connect_timer, 0));
        m_connecting.reset();
        std::string message;
        if (connection) {
            adopt_connection(std::move(connection));
        } else {
            message = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)
                ? "the session bus did not answer in time"
                : error_text(error.get(), "cannot connect to the session bus");
        }
        auto waiters = std::exchange(m_connection_waiters, {});
        for (auto& waiter : waiters)
            waiter(m_connection, message);
    }

    void adopt_connection(GObjectPtr<GDBusConnection> connection)
    {
        // Ours alone: when it closes, the notifier makes a new one.
        g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
        GDBusConnection* bus = connection.get();
        m_connection = share_connection(std::move(connection));
        m_closed_handler = g_signal_connect(bus, "closed", G_CALLBACK(on_closed), this);
        // The subscriptions are made before any notification is sent on this
        // connection, so that the bus knows the match rules by the time the
        // server could answer a click.
        for (const char* member : { "ActionInvoked", "ActivationToken", "NotificationClosed" }) {
            m_subscriptions.push_back(g_dbus_connection_signal_subscribe(bus, server_name, server_interface, member,
                server_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_server_signal, this, nullptr));
        }
        // A new server (a restart, another desktop's) may take other
        // capabilities and does not know the old one's notifications.
        m_name_watch = g_bus_watch_name_on_connection(
            bus, server_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, const char* owner, gpointer self) {
                auto* service = static_cast<DbusNotificationService*>(self);
                if (service->m_owner != owner) {
                    if (!service->m_owner.empty())
                        service->forget_server();
                    service->m_owner = owner;
                }
            },
            +[](GDBusConnection*, const char*, gpointer self) {
                // The first report may be that nobody owns the name yet: a
                // server started on demand by the first call is no change.
                auto* service = static_cast<DbusNotificationService*>(self);
                if (!service->m_owner.empty())
                    service->forget_server();
                service->m_owner.clear();
            },
            this, nullptr);
    }

    static void on_closed(GDBusConnection* connection, gboolean, GError*, gpointer self)
    {
        auto* service = static_cast<DbusNotificationService*>(self);
        if (service->m_connection.get() == connection)
            service->drop_connection();
    }

    // Calls still out on the closed connection fail on their own, and their
    // requests with them; the next request connects anew.
    void drop_connection()
    {
        GDBusConnection* bus = m_connection.get();
        g_bus_unwatch_name(std::exchange(m_name_watch, 0));
        for (guint id : std::exchange(m_subscriptions, {}))
            g_dbus_connection_signal_unsubscribe(bus, id);
        g_signal_handler_disconnect(bus, std::exchange(m_closed_handler, 0));
        m_owner.clear();
        forget_server();
        m_connection.reset();
    }

    void forget_server()
    {
        ++m_generation;
        m_capabilities.reset();
        m_kept.clear();
        // Their question went to a server that is gone.
        auto waiters = std::exchange(m_capability_waiters, {});
        for (auto& waiter : waiters)
            waiter(std::nullopt, "the notification server went away");
    }

    static void on_server_signal(GDBusConnection*, const char*, const char*, const char*, const char* member,
        GVariant* parameters, gpointer self)
    {
        auto* service = static_cast<DbusNotificationService*>(self);
        if (g_strcmp0(member, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const char* token = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &token);
            // Sent just before the action it belongs to.
            if (auto kept = service->m_kept.find(id); kept != service->m_kept.end())
                kept->second = token;
        } else if (g_strcmp0(member, "ActionInvoked") == 0
            && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const char* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            auto kept = service->m_kept.find(id);
            if (kept == service->m_kept.end() || g_strcmp0(action, "default") != 0)
                return;
            std::string token = std::exchange(kept->second, std::string());
            service->bring_main_window_forward(token);
        } else if (g_strcmp0(member, "NotificationClosed") == 0
            && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0;
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            service->m_kept.erase(id);
        }
    }

    // A click on the notification: the window comes forward, with the
    // server's activation token so that focus-stealing prevention lets it.
    void bring_main_window_forward(const std::string& token)
    {
        if (auto* window = dynamic_cast<GtkWebviewWindow*>(m_app->get_window(m_app->config().main_window_label)))
            window->present_with_token(token.empty() ? nullptr : token.c_str());
    }

    Application* m_app = nullptr;
    std::string m_address; // empty: no session bus
    GVariantPtr m_icon;

    ConnectionPtr m_connection;
    GObjectPtr<GCancellable> m_connecting;
    guint m_connect_timer = 0;
    std::vector<ConnectionHandler> m_connection_waiters;
    gulong m_closed_handler = 0;
    std::vector<guint> m_subscriptions;
    guint m_name_watch = 0;

    // What is known about the server that owns the name now. The generation
    // counts servers (and connections), so that late answers about an
    // earlier one are not taken for the current one's.
    std::string m_owner;
    std::uint64_t m_generation = 0;
    std::optional<Capabilities> m_capabilities;
    std::vector<CapabilitiesHandler> m_capability_waiters;
    // Shown notifications by id, each with the activation token that the
    // server sent for it, if any.
    std::map<guint32, std::string> m_kept;

    std::deque<Request> m_waiting;
    std::size_t m_in_flight = 0;
    bool m_sending = false;
};

} // namespace

void emit_launcher_count(const AppConfig& config, std::optional<std::int64_t> count)
{
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
    // Docks and taskbars match the signal to a launcher by this URI, which
    // names the desktop entry's file.
    const std::string app_uri = "application://" + config.desktop_entry_file_name;
    // The object path is the sender's own; it is derived from the identifier
    // as GApplication derives its own from it.
    std::string path = "/";
    for (char c : config.identifier)
        path.push_back(c == '.' ? '/' : c == '-' ? '_' : c);
    path += path.size() > 1 ? "/LauncherEntry" : "LauncherEntry";
    if (!g_variant_is_object_path(path.c_str()))
        path = "/LauncherEntry";
    g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
        g_variant_new("(sa{sv})", app_uri.c_str(), &properties), nullptr);
}

} // namespace murvo::runtime::gtk

namespace murvo::runtime {

std::unique_ptr<Service> make_notification_service()
{
    return std::make_unique<gtk::DbusNotificationService>();
}

} // namespace murvo::runtime
