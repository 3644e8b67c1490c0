// The application: services registered and initialised in order, a setup
// hook, one application-wide window-event handler, and the event loop.
#pragma once

#include <murvo/runtime/assets.h>
#include <murvo/runtime/result.h>
#include <murvo/runtime/semver.h>
#include <murvo/runtime/services.h>
#include <murvo/runtime/tray.h>
#include <murvo/runtime/webview.h>
#include <murvo/runtime/window.h>
#include <murvo/runtime/window_state_flags.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime {

class Application;
class GrantTable;

// The names under which the script bridge's parts find each other: the
// page's object, and the messages between the page's side and the
// application's. They are the program's, since its pages call the object.
struct BridgeNames {
    // The page's frozen object with invoke(command, args), made before any
    // page script runs: a JavaScript identifier ("__appBridge").
    std::string page_global;
    // A page's call, and the application's reply to it.
    std::string call_message;
    std::string reply_message;
    // The user pressed a button, a key or the screen in a document (what
    // lets a page open a window).
    std::string activation_message;
};

// What a developer or a test turns on from the program's command line.
struct DebugSwitches {
    // A WebDriver client may drive the main window's webview (the
    // end-to-end tests). It changes nothing else.
    bool automation = false;
    // The webview's inspector, from the context menu and Ctrl+Shift+I.
    bool inspector = false;
};

// The fixed description of the application, assembled once at startup.
struct AppConfig {
    std::string product_name;
    // Names the per-user folders and the window's class.
    std::string identifier;
    // The label of the main window, the one the runtime itself reaches for:
    // a click on one of the application's notifications brings it forward,
    // and an automation session drives its webview.
    std::string main_window_label;
    // The file name of the application's desktop entry, such as
    // "<identifier>.desktop": notifications name the entry by it (less the
    // ".desktop" suffix) and the launcher count by "application://<name>",
    // so that the desktop shows them with the application's name and icon.
    std::string desktop_entry_file_name;
    SemVer version;
    // The packaged content is served as <scheme>://<host>/<path> from
    // `assets`: on Linux under a scheme of the program's own that no web
    // page can use, on Windows under https and a host of its own, which the
    // system webview answers from the table instead of the network. The
    // script bridge takes calls from pages of this scheme as well as from
    // http and https pages (the grants decide which).
    std::string packaged_content_scheme;
    std::string packaged_content_host;
    const AssetTable* assets = nullptr;
    const GrantTable* grants = nullptr;
    BridgeNames bridge;
    // Linux: the file name of the web-process module that carries the
    // bridge, in the program's web-extensions folder.
    std::string web_extension_file_name;
    DebugSwitches debug;
    std::optional<RgbaImage> default_window_icon;
};

// One call of a script-bridge command, already checked against the grants.
// Exactly one of resolve_json() and reject() must be called, now or later (on
// the main thread); dropping the last reference without either rejects the
// call.
class Invocation {
public:
    virtual ~Invocation() = default;
    [[nodiscard]] virtual std::string_view command() const = 0;
    // The arguments: the text of one JSON object, as the page sent it.
    [[nodiscard]] virtual std::string_view args_json() const = 0;
    // Settles the call with `answer`, the text of one JSON value.
    virtual void resolve_json(std::string answer) = 0;
    virtual void reject(std::string message) = 0;
};

// A service of the application. The runtime calls these on the main thread.
class Service {
public:
    virtual ~Service() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;

    enum class Startup : std::uint8_t { Continue, ExitNow };
    // Runs while the application is built, in registration order. ExitNow
    // ends the process with code 0 before any window exists (a second launch
    // that handed over to the running instance).
    [[nodiscard]] virtual Result<Startup> initialize(Application&) { return Startup::Continue; }
    virtual void on_window_ready(Window&) { }
    virtual void on_window_event(Window&, const WindowEvent&) { }
    // The application is exiting in order; the last chance to save.
    virtual void on_exit(Application&) { }
    // The command group this service answers on the script bridge
    // ("notification" for "notification.notify"), or empty for none.
    [[nodiscard]] virtual std::string_view command_group() const { return {}; }
    virtual void handle_command(Application&, std::shared_ptr<Invocation>) { }
    // Scripts this service adds to the start of every document.
    [[nodiscard]] virtual std::vector<std::string> page_scripts() const { return {}; }
};

// The notification-area icon: its settings and the program's handlers.
struct TrayDescription {
    TrayIconSettings settings;
    std::optional<RgbaImage> icon; // none: the desktop's default
    std::function<void(AppHandle&, std::string_view item_id)> on_menu_event;
    std::function<void(AppHandle&, const TrayIconEvent&)> on_icon_event;
    // Called once, from the event loop, as soon as the backend knows whether
    // the desktop shows the icon: a tray host took it, or none did (Linux:
    // no StatusNotifierWatcher registered it and no tray embedded the status
    // icon in time).
    std::function<void(AppHandle&, bool shown)> on_presence_known;
};

class Application : public AppHandle {
public:
    [[nodiscard]] virtual const AppConfig& config() const = 0;
    // Creates a window and its webview; the runtime owns it from then on.
    [[nodiscard]] virtual Result<Window*> create_window(WindowDescription description) = 0;
    // Creates the tray icon; the runtime keeps it until the process ends.
    //
    // Linux: a StatusNotifierItem, registered again whenever a tray host
    // appears, with an embedded status icon as the fallback.
    [[nodiscard]] virtual Status create_tray(TrayDescription description) = 0;
    // Hands the main thread to the event loop until exit() is asked for; the
    // exit event then reaches every service and the process ends with the
    // requested code, without tearing the toolkit down (the services have
    // saved what matters, and an orderly teardown can hang on web
    // processes).
    [[noreturn]] void run();

protected:
    // Runs the loop and delivers the exit event; returns the exit code.
    [[nodiscard]] virtual int run_event_loop() = 0;
};

using SetupHook = std::function<Status(Application&)>;
using WindowEventHandler = std::function<void(AppHandle&, Window&, const WindowEvent&)>;

class AppBuilder {
public:
    AppBuilder& service(std::unique_ptr<Service> service);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& on_window_event(WindowEventHandler handler);

    // Initialises the services in registration order. Errors are returned,
    // never thrown; a service that asks to exit ends the process here.
    [[nodiscard]] Result<std::unique_ptr<Application>> build(AppConfig config) &&;

    struct Parts {
        std::vector<std::unique_ptr<Service>> services;
        SetupHook setup;
        WindowEventHandler window_event_handler;
    };

private:
    Parts m_parts;
};

// Implemented by the platform backend that the executable links.
[[nodiscard]] Result<std::unique_ptr<Application>> build_platform_application(
    AppBuilder::Parts parts, AppConfig config);

// The process's command line, as main() received it; recorded once, before
// anything else runs.
void set_process_arguments(int argc, char** argv);
[[nodiscard]] const std::vector<std::string>& process_arguments();

// The services that the platform backend provides. They are registered by
// the program, in the order it chooses.
using SecondLaunchCallback = std::function<void(AppHandle&, std::vector<std::string> args, std::string cwd)>;
// Keeps one running instance per session: a later launch hands its command
// line to the running one, which receives it in `on_second_launch`, and ends.
[[nodiscard]] std::unique_ptr<Service> make_single_instance_service(SecondLaunchCallback on_second_launch);
// Remembers window geometry across runs in `file_name` inside the per-user
// configuration folder: read once when the application is built, restored
// when each window is ready, tracked while it lives, written on exit.
// (Portable: written against the window abstraction.)
// Only the supported flags (SUPPORTED_STATE_FLAGS) count.
[[nodiscard]] std::unique_ptr<Service> make_window_state_service(std::string file_name, StateFlags state_flags);
// Remembers each window's page zoom across runs in `file_name` inside the
// per-user configuration folder, beside the window-state file (whose format
// stays geometry only): read once when the application is built, restored
// when each window is ready, written on exit, the whole file replaced at
// once as the window-state file is. (Portable.)
[[nodiscard]] std::unique_ptr<Service> make_zoom_state_service(std::string file_name);
// Opens URLs with the desktop's default handlers.
[[nodiscard]] std::unique_ptr<Service> make_opener_service();
// Desktop notifications; answers the "notification" bridge commands.
[[nodiscard]] std::unique_ptr<Service> make_notification_service();

// Decodes an encoded image (PNG) into the RGBA form windows and the tray
// take. None when the bytes are not a readable image.
[[nodiscard]] std::optional<RgbaImage> decode_icon_image(std::span<const std::uint8_t> encoded);

#ifdef _WIN32
// The sizes of the system's icons: large for title bars and the task
// switcher, small for the notification area.
enum class IconSize { Large, Small };
// The application icon group, the one Windows shows for the program's file.
inline constexpr int APPLICATION_ICON_RESOURCE = 32512;
// Windows: the icon `resource_id` of the executable's own resources (the
// application icon group by default) at the system's large- or
// small-icon size (32 x 32 or 16 x 16 where the system reports none), taken
// from the group's image made for that size rather than scaled from another,
// as straight-alpha RGBA; an image without alpha takes its transparency from
// the icon's mask. None when the resource is missing, unreadable or
// monochrome.
[[nodiscard]] std::optional<RgbaImage> load_window_icon_resource(
    int resource_id = APPLICATION_ICON_RESOURCE, IconSize size = IconSize::Large);
// Windows: writes UTF-8 text to standard output or standard error; false
// when it did not reach its reader. A windowed program started from a
// command prompt is given neither a console nor standard handles: where
// the parent handed over no pipe, file or console, the text goes to the
// console of the parent when it has one (a command prompt); without one (a
// start from Explorer) nothing is written and no console is made. For the
// answers printed before the program starts.
enum class StandardStream { Output, Error };
[[nodiscard]] bool write_standard_stream(StandardStream which, std::string_view text);
#endif

// Ends the process at once, without unwinding and without an exit event: one
// line goes to standard error, then the process aborts. The line names the
// calling thread ("main" for the process's first thread), the caller's place
// in the source (the file relative to the source tree) and the message:
//   thread 'main' failed at shell/src/lib.cpp:123:27: Murvo failed to start: ...
[[noreturn]] void fail_fast(std::string_view message, std::source_location location = std::source_location::current());

// Runs `work` on a new thread with the given stack size and waits for it;
// fails fast when the thread cannot be started. (The platform's default
// stack is too small for some large one-off routines.)
void run_on_thread_with_stack(std::size_t stack_bytes, std::string_view thread_name, std::function<void()> work);

} // namespace murvo::runtime
