// The services that the program reaches through the application handle.
#pragma once

#include <murvo/runtime/result.h>
#include <murvo/runtime/window.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime {

// Hands a URL to the system's default handler for its scheme.
//
// Linux: the default application registered for the scheme (GIO), which
// receives the URL byte for byte.
class Opener {
public:
    virtual ~Opener() = default;
    virtual Status open_url(std::string_view url) = 0;
};

struct NotificationContent {
    std::string title;
    std::string body;
};

// Desktop notifications, for the shell's own and for pages through the
// script bridge. Nothing here waits for the desktop: its notification server
// may be slow or stop answering, and the main thread must never wait for it.
// Answers come later, on the main thread.
//
// Linux: org.freedesktop.Notifications over a bus connection of the
// notifier's own, every call with a bounded wait; titles and bodies are cut
// to what notification servers show.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Sends a notification with this title and body (shown as plain text
    // whatever the desktop's markup support), and returns without waiting
    // for the desktop: success means it is on its way, not that it was shown,
    // and a later failure is dropped. An error means it could not be sent at
    // all.
    virtual Status show(const NotificationContent& content) = 0;
    // Whether notifications can be shown. `done` runs exactly once, now or
    // later, on the main thread.
    virtual void is_permission_granted(std::function<void(Result<bool>)> done) = 0;
    // Asks for permission; `done` receives "granted", "denied" or another
    // state that callers treat as undecided, exactly once, now or later, on
    // the main thread.
    virtual void request_permission(std::function<void(Result<std::string>)> done) = 0;
};

// Per-user folders.
class Paths {
public:
    virtual ~Paths() = default;
    [[nodiscard]] virtual Result<std::filesystem::path> download_dir() const = 0;
    // The per-user configuration folder named by the application identifier.
    [[nodiscard]] virtual Result<std::filesystem::path> app_config_dir() const = 0;
};

// The program's handle to the running application: windows by label, the
// services, and the exit request. Every hook holds one.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Null when no window has that label.
    [[nodiscard]] virtual Window* get_window(std::string_view label) = 0;
    [[nodiscard]] virtual std::vector<Window*> windows() = 0;
    [[nodiscard]] virtual Opener& opener() = 0;
    [[nodiscard]] virtual Notifier& notifier() = 0;
    [[nodiscard]] virtual Paths& paths() = 0;
    // Ends the event loop; the exit event reaches every service first.
    virtual void exit(int code) = 0;
    // Whether a tray icon of this application is shown where the user can
    // reach it right now. Without one, hiding the last window would leave
    // the user no way back.
    [[nodiscard]] virtual bool tray_is_shown() const { return false; }
};

} // namespace murvo::runtime
