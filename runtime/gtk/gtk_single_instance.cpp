// One running instance per session.
//
// The claim is a lock on a file in the user's runtime folder. Every launch
// tries to take it before anything else, so exactly one process holds it
// whatever the session bus does, and the kernel drops it with the process: a
// killed instance leaves no stale claim. The holder offers two ways in, a Unix
// socket beside the lock and the application's well-known name on the session
// bus (GApplication's remote command line), and both end in the same
// second-launch callback.
//
// A launch that finds the lock taken never becomes an instance. It hands its
// working directory and command line over, through the socket or else the
// bus, retrying while the holder gets ready (it may hold the lock a moment
// before it listens or owns the name), and ends with code 0. When neither
// reaches the holder within ten seconds it fails to start: a second
// instance would be worse than none. Only where the runtime folder cannot be
// used does the bus name serve as the claim, and only with neither does the
// program run unclaimed.

#include "gtk_backend.h"

#include <murvo/runtime/handoff.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gio/gunixsocketaddress.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_set>
#include <utility>

namespace murvo::runtime::gtk {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a later launch keeps trying to reach the running instance. The
// instance answers from its event loop, which a busy start-up or a loaded
// machine can hold up for a while; past this the launch gives up rather
// than wait on an instance that may never answer.
constexpr auto hand_over_time_limit = 10s;
// How long a launch that holds the lock gives the bus daemon to connect it
// and answer for the name. The daemon answers these itself.
constexpr auto bus_claim_time_limit = 5s;
constexpr auto retry_interval = 50ms;

// A hand-over never needs more than a command line.
constexpr gsize max_payload = 1 << 20;
// Hand-over connections being read at once; a real launch needs one and
// finishes in a moment, so more are dropped at once rather than kept.
constexpr std::size_t max_pending_connections = 8;
// A connection that has not delivered its whole message by then is dropped.
constexpr guint connection_time_limit_ms = 3000;
// The instance's answer once a message is taken: the sender may end.
constexpr char handed_over = '\x06';

// The object path that GApplication exports for an identifier.
std::string application_object_path(std::string_view identifier)
{
    std::string path = "/";
    for (char c : identifier)
        path.push_back(c == '.' ? '/' : c == '-' ? '_' : c);
    return path;
}

std::string current_directory()
{
    GMallocPtr<char> cwd(g_get_current_dir());
    return cwd ? cwd.get() : "";
}

class Deadline {
public:
    explicit Deadline(Clock::duration limit)
        : m_at(Clock::now() + limit)
    {
    }
    [[nodiscard]] bool passed() const { return Clock::now() >= m_at; }
    // Whole milliseconds left, rounded up, so that "not passed" is never 0.
    [[nodiscard]] int remaining_ms() const
    {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - Clock::now()).count();
        return static_cast<int>(std::clamp<decltype(left)>(left, 0, G_MAXINT));
    }
    void pause() const
    {
        auto left = m_at - Clock::now();
        if (left > Clock::duration::zero())
            std::this_thread::sleep_for(std::min<Clock::duration>(left, retry_interval));
    }

private:
    Clock::time_point m_at;
};

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    void reset()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    [[nodiscard]] int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// XDG_RUNTIME_DIR when it is what the base-directory rules promise: an
// absolute path to a folder of this user's that nobody else may enter.
// Anything else could let another user hold the claim or answer in the
// instance's place.
std::optional<std::filesystem::path> private_runtime_folder()
{
    const char* value = g_getenv("XDG_RUNTIME_DIR");
    if (!value || !g_path_is_absolute(value))
        return std::nullopt;
    struct stat info { };
    if (stat(value, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return std::nullopt;
    return std::filesystem::path(value);
}

// Waits until the descriptor is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, const Deadline& deadline)
{
    pollfd entry { fd, events, 0 };
    while (true) {
        int ready = poll(&entry, 1, deadline.remaining_ms());
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

enum class HandOver : std::uint8_t { Done, NotYet };

// Sends the message to the instance's socket and waits for its answer. A
// socket nobody listens on yet, a full backlog and a connection closed
// without an answer (the instance was too busy to take it) are all worth
// another try.
HandOver hand_over_by_socket(const std::filesystem::path& path, std::string_view payload, const Deadline& deadline)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    if (name.size() >= sizeof address.sun_path)
        return HandOver::NotYet;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return HandOver::NotYet;
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !wait_for(fd.get(), POLLOUT, deadline))
            return HandOver::NotYet;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return HandOver::NotYet;
    }
    for (std::size_t sent = 0; sent < payload.size();) {
        ssize_t n = send(fd.get(), payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (n >= 0)
            sent += static_cast<std::size_t>(n);
        else if ((errno != EAGAIN && errno != EINTR) || !wait_for(fd.get(), POLLOUT, deadline))
            return HandOver::NotYet;
    }
    // The end of the message is the end of our half of the stream.
    if (shutdown(fd.get(), SHUT_WR) != 0)
        return HandOver::NotYet;
    while (wait_for(fd.get(), POLLIN, deadline)) {
        char answer = 0;
        ssize_t n = recv(fd.get(), &answer, 1, 0);
        if (n == 1)
            return answer == handed_over ? HandOver::Done : HandOver::NotYet;
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return HandOver::NotYet;
    }
    return HandOver::NotYet;
}

// The call that GApplication's own remote command line makes, with a time
// limit of ours: GApplication would wait for the answer without one, and
// registering as a remote instance first asks the running one for its
// actions, which is what stalls behind a busy instance.
HandOver hand_over_by_bus(GDBusConnection* bus, const std::string& identifier, const std::vector<std::string>& args,
    const std::string& cwd, const Deadline& deadline)
{
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("aay"));
    for (const std::string& arg : args)
        g_variant_builder_add_value(&arguments, g_variant_new_bytestring(arg.c_str()));
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&platform_data, "{sv}", "cwd", g_variant_new_bytestring(cwd.c_str()));
    // The path names where the instance would print to; it prints nothing.
    GVariant* parameters = g_variant_new("(o@aay@a{sv})", "/org/gtk/Application/CommandLine",
        g_variant_builder_end(&arguments), g_variant_builder_end(&platform_data));
    std::string path = application_object_path(identifier);
    GVariantPtr reply(g_dbus_connection_call_sync(bus, identifier.c_str(), path.c_str(), "org.gtk.Application",
        "CommandLine", parameters, G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        std::max(deadline.remaining_ms(), 1), nullptr, nullptr));
    // Any error (nobody owns the name yet, its object is not exported yet,
    // no answer in time) is worth another try while time is left.
    return reply ? HandOver::Done : HandOver::NotYet;
}

// The session bus, connected without waiting past the deadline (a stalled
// daemon would otherwise hold the launch until GDBus gives up); none when
// there is no bus to reach.
GObjectPtr<GDBusConnection> connect_session_bus(const Deadline& deadline)
{
    struct Attempt {
        bool finished = false;
        GObjectPtr<GDBusConnection> connection;
    };
    auto attempt = std::make_shared<Attempt>();
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    // The callback holds the attempt too: one abandoned at the deadline may
    // still finish while nobody waits for it.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Attempt>> held(static_cast<std::shared_ptr<Attempt>*>(data));
            (*held)->connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
            (*held)->finished = true;
        },
        new std::shared_ptr<Attempt>(attempt));
    while (!attempt->finished && !deadline.passed()) {
        GSource* wake = g_timeout_source_new(static_cast<guint>(deadline.remaining_ms()));
        g_source_set_callback(
            wake, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(wake, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(wake);
        g_source_unref(wake);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return std::move(attempt->connection);
}

enum class BusName : std::uint8_t { Ours, Taken, Unavailable };

// Asks for the name without queueing, so that the answer is plain: ours, or
// another process's. GApplication, registered afterwards, finds the name
// already ours and exports its object under it.
BusName request_bus_name(GDBusConnection* bus, const std::string& identifier, const Deadline& deadline)
{
    constexpr guint32 do_not_queue = 0x4;
    constexpr guint32 primary_owner = 1;
    constexpr guint32 already_owner = 4;
    constexpr guint32 exists = 3;
    GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", identifier.c_str(), do_not_queue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, std::max(deadline.remaining_ms(), 1), nullptr, nullptr));
    if (!reply)
        return BusName::Unavailable;
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    if (answer == primary_owner || answer == already_owner)
        return BusName::Ours;
    return answer == exists ? BusName::Taken : BusName::Unavailable;
}

// The instance's end of the socket: it takes one message per connection from
// processes of this user only, and keeps no connection that idles.
class HandOverListener {
public:
    using Receiver = std::function<void(HandoffPayload)>;
    explicit HandOverListener(Receiver receiver)
        : m_receiver(std::move(receiver))
    {
    }
    HandOverListener(const HandOverListener&) = delete;
    HandOverListener& operator=(const HandOverListener&) = delete;

    ~HandOverListener()
    {
        if (m_service) {
            g_socket_service_stop(m_service.get());
            g_socket_listener_close(G_SOCKET_LISTENER(m_service.get()));
            unlink(m_path.c_str());
        }
        // A read still pending completes after we are gone; it then only
        // frees its reader.
        for (Reader* reader : m_readers) {
            reader->listener = nullptr;
            if (reader->time_limit)
                g_source_remove(std::exchange(reader->time_limit, 0));
            g_cancellable_cancel(reader->cancellable.get());
        }
    }

    // Only the holder of the lock calls this, so a socket file left by a
    // killed instance is ours to replace.
    [[nodiscard]] bool listen(const std::filesystem::path& path)
    {
        unlink(path.c_str());
        auto service = GObjectPtr<GSocketService>::adopt(g_socket_service_new());
        auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(path.c_str()));
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr))
            return false;
        m_path = path;
        m_service = std::move(service);
        // The folder admits nobody else already; the socket does not either.
        chmod(path.c_str(), 0600);
        g_signal_connect(m_service.get(), "incoming", G_CALLBACK(on_incoming), this);
        g_socket_service_start(m_service.get());
        return true;
    }

private:
    struct Reader {
        HandOverListener* listener;
        GObjectPtr<GSocketConnection> connection;
        GObjectPtr<GCancellable> cancellable;
        guint time_limit = 0;
        std::string bytes;
        std::array<char, 16384> buffer {};
    };

    static bool from_this_user(GSocketConnection* connection)
    {
        auto credentials = GObjectPtr<GCredentials>::adopt(
            g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr));
        return credentials && g_credentials_get_unix_user(credentials.get(), nullptr) == geteuid();
    }

    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self)
    {
        auto* listener = static_cast<HandOverListener*>(self);
        if (listener->m_readers.size() >= max_pending_connections || !from_this_user(connection)) {
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            return TRUE;
        }
        auto* reader = new Reader { listener, GObjectPtr<GSocketConnection>::retain(connection),
            GObjectPtr<GCancellable>::adopt(g_cancellable_new()), 0, {}, {} };
        listener->m_readers.insert(reader);
        reader->time_limit = g_timeout_add(connection_time_limit_ms, on_time_limit, reader);
        read_more(reader);
        return TRUE;
    }

    static gboolean on_time_limit(gpointer data)
    {
        auto* reader = static_cast<Reader*>(data);
        reader->time_limit = 0;
        // The pending read ends as cancelled, and that drops the connection.
        g_cancellable_cancel(reader->cancellable.get());
        return G_SOURCE_REMOVE;
    }

    static void read_more(Reader* reader)
    {
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(reader->connection.get()));
        g_input_stream_read_async(in, reader->buffer.data(), reader->buffer.size(), G_PRIORITY_DEFAULT,
            reader->cancellable.get(), on_read, reader);
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* reader = static_cast<Reader*>(data);
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        HandOverListener* listener = reader->listener;
        if (!listener) {
            delete reader;
            return;
        }
        if (n > 0 && reader->bytes.size() + static_cast<gsize>(n) <= max_payload) {
            reader->bytes.append(reader->buffer.data(), static_cast<std::size_t>(n));
            return read_more(reader);
        }
        // The sender ends its message by ending its half of the stream; an
        // error, a time-out, an oversized message or a connection closed
        // without a word is dropped unanswered.
        std::optional<HandoffPayload> payload;
        if (n == 0 && !reader->bytes.empty()) {
            payload = decode_handoff_payload(HANDOFF_NUL_SEPARATED, reader->bytes);
            if (payload) {
                // A sender that has gone already cannot take the answer;
                // that changes nothing here.
                GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(reader->connection.get()));
                (void)g_output_stream_write_all(out, &handed_over, 1, nullptr, nullptr, nullptr);
            }
        }
        listener->finish(reader);
        if (payload && listener->m_receiver)
            listener->m_receiver(std::move(*payload));
    }

    void finish(Reader* reader)
    {
        m_readers.erase(reader);
        if (reader->time_limit)
            g_source_remove(reader->time_limit);
        g_io_stream_close(G_IO_STREAM(reader->connection.get()), nullptr, nullptr);
        delete reader;
    }

    Receiver m_receiver;
    std::filesystem::path m_path;
    GObjectPtr<GSocketService> m_service;
    std::unordered_set<Reader*> m_readers;
};

class SingleInstanceService final : public Service {
public:
    explicit SingleInstanceService(SecondLaunchCallback callback)
        : m_callback(std::move(callback))
    {
    }

    std::string_view name() const override { return "single-instance"; }

    Result<Startup> initialize(Application& app) override
    {
        m_app = &app;
        const std::string& identifier = app.config().identifier;
        const Deadline hand_over_deadline(hand_over_time_limit);
        std::filesystem::path socket_path;
        if (auto folder = private_runtime_folder()) {
            std::filesystem::path base = *folder / identifier;
            m_lock = UniqueFd(open((base.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (m_lock)
                socket_path = base.string() + ".sock";
        }

        while (true) {
            bool claimed = take_lock();
            if (claimed) {
                const Deadline claim_deadline(bus_claim_time_limit);
                BusName name = BusName::Unavailable;
                if (GDBusConnection* bus = session_bus(claim_deadline))
                    name = request_bus_name(bus, identifier, claim_deadline);
                if (name != BusName::Taken) {
                    if (name == BusName::Ours)
                        register_application(identifier);
                    // Either way in may fail on its own (a socket that
                    // cannot listen, no bus) and leave the other. Without
                    // lock and bus name this instance runs unclaimed, which
                    // beats not running at all.
                    if (m_lock)
                        listen(socket_path);
                    return Startup::Continue;
                }
                // The name belongs to an instance that holds no lock of ours
                // (one without a usable runtime folder, or one on its way
                // out whose name the bus has not dropped yet): hand over to
                // it, or take the name once it is free.
            } else if (hand_over_by_socket(socket_path, handoff_payload(), hand_over_deadline) == HandOver::Done) {
                return Startup::ExitNow;
            }
            if (GDBusConnection* bus = session_bus(hand_over_deadline); bus
                && hand_over_by_bus(bus, identifier, process_arguments(), current_directory(), hand_over_deadline)
                    == HandOver::Done)
                return Startup::ExitNow;
            if (hand_over_deadline.passed())
                return Error { "another instance is running but does not answer" };
            hand_over_deadline.pause();
        }
    }

    // The claim itself stays until the process ends: the services after this
    // one still save their state, and the next instance must not start
    // before they have. Hand-overs are no longer taken, so a launch now waits
    // for the lock instead.
    void on_exit(Application&) override
    {
        m_listener.reset();
        m_application.reset();
    }

private:
    // Whether this process holds the claim now. Without a lock file the bus
    // name is the only claim there is; a lock that the file system refuses
    // (rather than one held elsewhere) counts as no lock file.
    bool take_lock()
    {
        if (!m_lock || flock(m_lock.get(), LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EWOULDBLOCK)
            return false;
        m_lock.reset();
        return true;
    }

    GDBusConnection* session_bus(const Deadline& deadline)
    {
        if (!m_bus_tried) {
            m_bus_tried = true;
            m_bus = connect_session_bus(deadline);
        }
        return m_bus.get();
    }

    std::string handoff_payload()
    {
        if (m_payload.empty())
            m_payload = encode_handoff_payload(current_directory(), process_arguments());
        return m_payload;
    }

    void register_application(const std::string& identifier)
    {
        // As a service, GApplication fails to register rather than turn into
        // a remote of some other owner of the name.
        auto flags = GApplicationFlags(G_APPLICATION_IS_SERVICE | G_APPLICATION_HANDLES_COMMAND_LINE);
        m_application = GObjectPtr<GApplication>::adopt(g_application_new(identifier.c_str(), flags));
        g_signal_connect(m_application.get(), "command-line", G_CALLBACK(on_command_line), this);
        // Failing, the name stays ours without an object behind it, and the
        // socket carries the hand-over alone.
        if (!g_application_register(m_application.get(), nullptr, nullptr))
            m_application.reset();
    }

    void listen(const std::filesystem::path& path)
    {
        m_listener = std::make_unique<HandOverListener>([this](HandoffPayload payload) {
            if (m_callback)
                m_callback(*m_app, std::move(payload.args), std::move(payload.cwd));
        });
        if (!m_listener->listen(path))
            m_listener.reset();
    }

    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self)
    {
        auto* service = static_cast<SingleInstanceService*>(self);
        int argc = 0;
        std::unique_ptr<char*, decltype(&g_strfreev)> argv(
            g_application_command_line_get_arguments(command_line, &argc), &g_strfreev);
        // The same text as the socket delivers: UTF-8, ill-formed sequences
        // replaced.
        std::vector<std::string> args;
        for (int i = 0; i < argc; ++i)
            args.push_back(web::replace_ill_formed_utf8(argv.get()[i]));
        const char* cwd = g_application_command_line_get_cwd(command_line);
        if (service->m_callback)
            service->m_callback(*service->m_app, std::move(args), web::replace_ill_formed_utf8(cwd ? cwd : ""));
        return 0;
    }

    SecondLaunchCallback m_callback;
    Application* m_app = nullptr;
    UniqueFd m_lock;
    bool m_bus_tried = false;
    GObjectPtr<GDBusConnection> m_bus;
    std::string m_payload;
    GObjectPtr<GApplication> m_application;
    std::unique_ptr<HandOverListener> m_listener;
};

} // namespace

} // namespace murvo::runtime::gtk

namespace murvo::runtime {

std::unique_ptr<Service> make_single_instance_service(SecondLaunchCallback on_second_launch)
{
    return std::make_unique<gtk::SingleInstanceService>(std::move(on_second_launch));
}

} // namespace murvo::runtime
