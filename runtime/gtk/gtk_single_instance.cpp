// One running instance per session, claimed as the application's well-known
// name on the session bus. A later launch forwards its command line and
// working directory to the running instance and ends with code 0; a killed
// instance leaves nothing behind, because the bus drops its name with it.
//
// Without a session bus the claim is a lock on a file in the user's runtime
// folder, and the hand-over goes through a Unix socket beside it. The kernel
// drops the lock with the process, so a crash leaves no stale claim either.

#include "gtk_backend.h"

#include <murvo/runtime/handoff.h>

#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace murvo::runtime::gtk {

namespace {

// A hand-over never needs more than a command line.
constexpr gsize max_payload = 1 << 20;

std::string current_directory()
{
    GMallocPtr<char> cwd(g_get_current_dir());
    return cwd ? cwd.get() : "";
}

class SocketClaim {
public:
    explicit SocketClaim(SecondLaunchCallback* callback, Application* app) : m_callback(callback), m_app(app) {}
    ~SocketClaim()
    {
        if (m_lock >= 0)
            close(m_lock);
    }

    enum class Outcome { Claimed, HandedOver, Unavailable };

    Outcome claim(const std::string& identifier)
    {
        const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
        if (!runtime_dir || !g_path_is_absolute(runtime_dir))
            return Outcome::Unavailable;
        std::filesystem::path base = std::filesystem::path(runtime_dir) / identifier;
        m_socket_path = base.string() + ".sock";
        m_lock = open((base.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0)
            return Outcome::Unavailable;
        if (flock(m_lock, LOCK_EX | LOCK_NB) == 0)
            return listen() ? Outcome::Claimed : Outcome::Unavailable;
        close(m_lock);
        m_lock = -1;
        return hand_over() ? Outcome::HandedOver : Outcome::Unavailable;
    }

private:
    bool listen()
    {
        // Holding the lock makes any socket file left by a crashed instance
        // ours to replace.
        unlink(m_socket_path.c_str());
        m_service = GObjectPtr<GSocketService>::adopt(g_socket_service_new());
        auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(m_socket_path.c_str()));
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(m_service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                           G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr))
            return false;
        chmod(m_socket_path.c_str(), 0600);
        g_signal_connect(m_service.get(), "incoming", G_CALLBACK(on_incoming), this);
        g_socket_service_start(m_service.get());
        return true;
    }

    // The running instance may hold the lock a moment before its socket
    // listens; a launch at the same instant waits for it briefly.
    bool hand_over()
    {
        std::vector<std::string> args = process_arguments();
        std::string payload = encode_handoff_payload(current_directory(), args);
        auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(m_socket_path.c_str()));
        auto client = GObjectPtr<GSocketClient>::adopt(g_socket_client_new());
        for (int attempt = 0; attempt < 50; ++attempt) {
            GSocketConnection* connection
                = g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr);
            if (connection) {
                GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
                bool sent = g_output_stream_write_all(out, payload.data(), payload.size(), nullptr, nullptr, nullptr);
                g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                g_object_unref(connection);
                return sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    struct Reader {
        SocketClaim* claim;
        GObjectPtr<GSocketConnection> connection;
        std::string bytes;
        char buffer[4096];
    };

    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self)
    {
        auto* reader = new Reader{static_cast<SocketClaim*>(self), GObjectPtr<GSocketConnection>::retain(connection), {}, {}};
        read_more(reader);
        return TRUE;
    }

    static void read_more(Reader* reader)
    {
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(reader->connection.get()));
        g_input_stream_read_async(in, reader->buffer, sizeof reader->buffer, G_PRIORITY_DEFAULT, nullptr,
                                  on_read, reader);
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* reader = static_cast<Reader*>(data);
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        if (n > 0 && reader->bytes.size() + static_cast<gsize>(n) <= max_payload) {
            reader->bytes.append(reader->buffer, static_cast<std::size_t>(n));
            return read_more(reader);
        }
        // The peer ends its message by closing; an error or an oversized
        // message is dropped.
        if (n == 0) {
            if (auto payload = decode_handoff_payload(HANDOFF_NUL_SEPARATED, reader->bytes);
                payload && *reader->claim->m_callback)
                (*reader->claim->m_callback)(*reader->claim->m_app, std::move(payload->args), std::move(payload->cwd));
        }
        delete reader;
    }

    SecondLaunchCallback* m_callback;
    Application* m_app;
    std::string m_socket_path;
    int m_lock = -1;
    GObjectPtr<GSocketService> m_service;
};

class BusSingleInstanceService final : public Service {
public:
    explicit BusSingleInstanceService(SecondLaunchCallback callback) : m_callback(std::move(callback)) {}

    std::string_view name() const override { return "single-instance"; }

    Result<Startup> initialize(Application& app) override
    {
        m_app = &app;
        m_application = GObjectPtr<GApplication>::adopt(
            g_application_new(app.config().identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
        g_signal_connect(m_application.get(), "command-line", G_CALLBACK(on_command_line), this);
        GError* error = nullptr;
        // Without a session bus, registering still succeeds, as an instance
        // that is unique to nobody; only a connection means a claim.
        bool registered = g_application_register(m_application.get(), nullptr, &error);
        g_clear_error(&error);
        if (!registered || !g_application_get_dbus_connection(m_application.get())) {
            m_application.reset();
            m_socket = std::make_unique<SocketClaim>(&m_callback, &app);
            // Where even that is impossible, running unclaimed beats not
            // running at all.
            return m_socket->claim(app.config().identifier) == SocketClaim::Outcome::HandedOver ? Startup::ExitNow
                                                                                                  : Startup::Continue;
        }
        if (!g_application_get_is_remote(m_application.get()))
            return Startup::Continue;

        // The second launch: hand the command line over and stop here.
        std::vector<char*> argv;
        for (const std::string& arg : process_arguments())
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        (void)g_application_run(m_application.get(), static_cast<int>(argv.size() - 1), argv.data());
        return Startup::ExitNow;
    }

private:
    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self)
    {
        auto* service = static_cast<BusSingleInstanceService*>(self);
        int argc = 0;
        char** argv = g_application_command_line_get_arguments(command_line, &argc);
        std::vector<std::string> args(argv, argv + argc);
        g_strfreev(argv);
        const char* cwd = g_application_command_line_get_cwd(command_line);
        if (service->m_callback)
            service->m_callback(*service->m_app, std::move(args), cwd ? cwd : "");
        return 0;
    }

    SecondLaunchCallback m_callback;
    Application* m_app = nullptr;
    GObjectPtr<GApplication> m_application;
    std::unique_ptr<SocketClaim> m_socket;
};

}  // namespace

}  // namespace murvo::runtime::gtk

namespace murvo::runtime {

std::unique_ptr<Service> make_single_instance_service(SecondLaunchCallback on_second_launch)
{
    return std::make_unique<gtk::BusSingleInstanceService>(std::move(on_second_launch));
}

}  // namespace murvo::runtime
