// The application on GTK 3 + WebKitGTK: the web context shared by every
// webview, the packaged-content scheme, the services, and the event loop.

#include "gtk_backend.h"
#include "gtk_tray.h"

#include <murvo/runtime/backend.h>
#include <murvo/runtime/bridge.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace murvo::runtime::gtk {

namespace {

// One bridge call awaiting its answer. Whatever happens, the page's promise
// settles exactly once: an invocation dropped without an answer rejects it.
class BridgeInvocation final : public Invocation {
public:
    BridgeInvocation(const std::string& reply_name, WebKitUserMessage* message, std::string command, std::string args)
        : m_reply_name(reply_name)
        , m_message(GObjectPtr<WebKitUserMessage>::retain(message))
        , m_command(std::move(command))
        , m_args(std::move(args))
    {
    }
    ~BridgeInvocation() override { reply(false, "the command was dropped"); }

    std::string_view command() const override { return m_command; }
    std::string_view args_json() const override { return m_args; }
    void resolve_json(std::string answer) override { reply(true, answer); }
    void reject(std::string message) override { reply(false, message); }

    static void refuse(const std::string& reply_name, WebKitUserMessage* message, const char* why)
    {
        send(reply_name, message, false, why);
    }
    static void answer(const std::string& reply_name, WebKitUserMessage* message, const char* json)
    {
        send(reply_name, message, true, json);
    }

private:
    void reply(bool ok, const std::string& text)
    {
        if (!m_message)
            return;
        send(m_reply_name, m_message.get(), ok, text.c_str());
        m_message.reset();
    }

    static void send(const std::string& reply_name, WebKitUserMessage* message, bool ok, const char* text)
    {
        webkit_user_message_send_reply(
            message, webkit_user_message_new(reply_name.c_str(), g_variant_new("(bs)", ok, text)));
    }

    // The application's configuration, which outlives every call.
    const std::string& m_reply_name;
    GObjectPtr<WebKitUserMessage> m_message;
    std::string m_command;
    std::string m_args;
};

// Where the web extension is loaded from. Both places are fixed when the
// program is built: the folder the build writes the module to, which only
// the executable that the build wrote beside it uses, and the installed
// private folder, which every other copy uses. Neither falls back on the
// other, so a program in the build tree never loads an installed module of
// another version, and an installed program never loads a stray one lying
// beside it.
std::filesystem::path web_extensions_directory(const std::filesystem::path& exe)
{
    const std::filesystem::path build_tree(MURVO_BUILD_TREE_WEB_EXTENSIONS_DIR);
    std::error_code error;
    if (std::filesystem::equivalent(exe.parent_path(), build_tree.parent_path(), error))
        return build_tree;
    return MURVO_INSTALLED_WEB_EXTENSIONS_DIR;
}

} // namespace

GtkApp::GtkApp(AppBuilder::Parts parts, AppConfig config)
    : ApplicationBase(std::move(parts), config, make_paths(config.identifier))
{
}

GtkApp::~GtkApp()
{
    if (m_network_process_watch != 0)
        g_source_remove(m_network_process_watch);
}

Status GtkApp::initialize()
{
    auto startup = start_services();
    if (!startup)
        return startup.error();
    if (*startup == Service::Startup::ExitNow) {
        // A second launch that has handed over: nothing of ours exists yet
        // that would need an exit event. A launcher that announced the
        // start (a menu's busy cursor) waits for this process to say it is
        // done, since it will never show a window.
        gdk_notify_startup_complete();
        gdk_display_flush(gdk_display_get_default());
        std::fflush(nullptr);
        _exit(0);
    }
    // Before any page is drawn, so that the first one already has the
    // desktop's scheme where the desktop answers at once.
    follow_desktop_color_scheme();
    return create_web_context();
}

Status GtkApp::create_web_context()
{
    // Before the engine starts its first process; the single-instance
    // service has read the session's own value already.
    give_engine_a_private_runtime_folder(config().identifier);
    std::filesystem::path data = user_data_dir() / config().identifier;
    std::filesystem::path cache = user_cache_dir() / config().identifier;
    // Persistent website data, so that users stay signed in across restarts.
    auto* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager));
    std::filesystem::path cookies = data / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
        cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(manager);

    WebKitWebContext* context = m_context.get();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    apply_preferred_languages(context);
    enable_spell_checking(context);

    // The web-process half of the script bridge: the build tree's own for
    // the program in the build tree, the installed one for every other copy.
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error { "cannot locate the executable: " + error.message() };
    if (auto names = check_bridge_names(config().bridge); !names)
        return names;
    std::filesystem::path extensions = web_extensions_directory(exe);
    if (config().web_extension_file_name.empty()
        || !std::filesystem::exists(extensions / config().web_extension_file_name))
        return Error { "the web extension is missing from " + extensions.string() };
    webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
    // What the module needs to know of the bridge, before its first page.
    const BridgeNames& bridge = config().bridge;
    webkit_web_context_set_web_extensions_initialization_user_data(context,
        g_variant_new(
            "(sss)", bridge.page_global.c_str(), bridge.call_message.c_str(), bridge.activation_message.c_str()));

    if (const std::string& scheme = config().packaged_content_scheme; !scheme.empty()) {
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_packaged_asset, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }

    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
    if (config().debug.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return {};
}

void GtkApp::serve_packaged_asset(WebKitURISchemeRequest* request, gpointer self)
{
    auto* app = static_cast<GtkApp*>(self);
    auto fail = [request](const char* message) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    auto url = web::Url::parse(webkit_uri_scheme_request_get_uri(request));
    if (!url || url->hostname() != app->config().packaged_content_host || !app->config().assets)
        return fail("not found");
    auto content = app->config().assets->get(url->pathname());
    if (!content)
        return fail("not found");
    std::size_t size = content->size();
    auto* bytes = new std::vector<std::uint8_t>(std::move(*content));
    GBytes* gbytes = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
        bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    g_bytes_unref(gbytes);
    std::string_view path = url->pathname();
    const char* mime = path.ends_with(".html") ? "text/html" : "application/octet-stream";
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, mime);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

GtkWebviewWindow* GtkApp::main_webview_window()
{
    return static_cast<GtkWebviewWindow*>(get_window(config().main_window_label));
}

void GtkApp::quit_event_loop(int)
{
    gtk_main_quit();
}

Result<std::unique_ptr<Window>> GtkApp::make_window(WindowDescription description)
{
    auto window = std::make_unique<GtkWebviewWindow>(*this, std::move(description));
    if (auto created = window->create(); !created)
        return created.error();
    return std::unique_ptr<Window>(std::move(window));
}

void GtkApp::show_first_time(Window& window)
{
    static_cast<GtkWebviewWindow&>(window).show_first_time();
}

Result<std::unique_ptr<backend::TrayIcon>> GtkApp::make_tray(TrayDescription description)
{
    auto tray = std::make_unique<GtkTray>(*this, std::move(description));
    if (auto status = tray->create(); !status)
        return status.error();
    return std::unique_ptr<backend::TrayIcon>(std::move(tray));
}

void GtkApp::window_destroyed(GtkWebviewWindow& window)
{
    // Deleted at once: GTK has finished with the widget.
    (void)remove_window(window);
}

void GtkApp::handle_bridge_message(GtkWebviewWindow& window, WebKitUserMessage* message)
{
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sssb)")))
        return BridgeInvocation::refuse(config().bridge.reply_message, message, "malformed call");
    const char* command = nullptr;
    const char* args_text = nullptr;
    const char* frame_uri = nullptr;
    gboolean main_frame = FALSE;
    g_variant_get(parameters, "(&s&s&sb)", &command, &args_text, &frame_uri, &main_frame);

    BridgeDecision decision
        = check_bridge_call({ command, args_text, frame_uri, main_frame != FALSE }, config(), parts().services, window);
    switch (decision.outcome) {
    case BridgeOutcome::Refused:
        return BridgeInvocation::refuse(config().bridge.reply_message, message, decision.text.c_str());
    case BridgeOutcome::Answered:
        return BridgeInvocation::answer(config().bridge.reply_message, message, decision.text.c_str());
    case BridgeOutcome::Routed:
        return decision.handler->handle_command(
            *this, std::make_shared<BridgeInvocation>(config().bridge.reply_message, message, command, args_text));
    }
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
{
    auto* app = static_cast<GtkApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->config().product_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(app->config().version.major),
        static_cast<guint64>(app->config().version.minor), static_cast<guint64>(app->config().version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
        G_CALLBACK((+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
            auto* window = static_cast<GtkApp*>(data)->main_webview_window();
            return window ? window->webview() : nullptr;
        })),
        app);
}

int GtkApp::run_event_loop()
{
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer self) -> gboolean {
            auto* app = static_cast<GtkApp*>(self);
            app->run_setup();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    watch_session_end();
    gtk_main();
    return finish_session();
}

} // namespace murvo::runtime::gtk

namespace murvo::runtime {

Result<std::unique_ptr<Application>> build_platform_application(AppBuilder::Parts parts, AppConfig config)
{
    // The window's class (WM_CLASS on X11, the app id on Wayland) is the
    // identifier, which names the desktop entry too, so that docks and
    // menus match the window to its entry. GDK derives the class from the
    // program's name when it starts, capitalised, so it is set again after.
    if (!config.identifier.empty())
        g_set_prgname(config.identifier.c_str());
    if (!config.product_name.empty())
        g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return Error { "cannot open the display: " + config.product_name
            + " needs a graphical session; start it from the desktop, or set DISPLAY (X11) or"
              " WAYLAND_DISPLAY to the session's display" };
    if (!config.identifier.empty())
        gdk_set_program_class(config.identifier.c_str());
    auto app = std::make_unique<gtk::GtkApp>(std::move(parts), std::move(config));
    if (auto status = app->initialize(); !status)
        return status.error();
    return std::unique_ptr<Application>(std::move(app));
}

} // namespace murvo::runtime
