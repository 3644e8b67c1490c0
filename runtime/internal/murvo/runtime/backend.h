// What every platform backend does the same way with the program's parts:
// the services' start-up in order, the scripts of a new window, the events
// of windows, the URLs that may be handed to the desktop, and the answers to
// the notification commands of the script bridge. Portable; the backends
// call it, the program does not.
#pragma once

#include <murvo/runtime/app.h>

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime::backend {

// The opener and the notifier that the application hands out: the ones
// among the program's services, or, where it registered none, stand-ins
// whose every call fails.
class PlatformServices {
public:
    explicit PlatformServices(const AppBuilder::Parts& parts);
    ~PlatformServices();
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    [[nodiscard]] Opener& opener() const { return *m_opener; }
    [[nodiscard]] Notifier& notifier() const { return *m_notifier; }

private:
    std::unique_ptr<Opener> m_missing_opener;
    std::unique_ptr<Notifier> m_missing_notifier;
    Opener* m_opener = nullptr;
    Notifier* m_notifier = nullptr;
};

// Initialises the services in registration order. ExitNow when one of them
// asked the process to end (a second launch that handed over); an error
// names the service that failed.
[[nodiscard]] Result<Service::Startup> initialize_services(const AppBuilder::Parts& parts, Application& app);

// The scripts that every document of a new window starts with: the
// services' own, in registration order, then the ones its creator supplied.
[[nodiscard]] std::vector<std::string> window_scripts(
    const AppBuilder::Parts& parts, std::vector<std::string> creators_scripts);

void window_ready(const AppBuilder::Parts& parts, Window& window);
// The services hear of the event first, then the program's handler.
void dispatch_window_event(const AppBuilder::Parts& parts, AppHandle& app, Window& window, const WindowEvent& event);
// The setup hook, on the event loop's first turn; its failure ends the
// process, with the backend's place in the source (the caller's) in the
// diagnostic.
void run_setup(
    const AppBuilder::Parts& parts, Application& app, std::source_location location = std::source_location::current());

// The URL as the desktop's default handlers are given it, or an error when it
// is not one that a user expects another program to open (web pages, mail
// and telephone links): a page must never get a file, a program or a custom
// scheme launched through the shell.
[[nodiscard]] Result<web::Url> external_url(std::string_view text);

// Shows a page's notification: `done` runs exactly once, now or later.
using NotificationSender
    = std::function<void(std::string_view title, std::string_view body, std::function<void(const Status&)> done)>;
// Answers the "notification" commands of the script bridge through the
// notifier's permission calls and `send`.
void answer_notification_command(
    Notifier& notifier, const std::shared_ptr<Invocation>& call, const NotificationSender& send);

} // namespace murvo::runtime::backend
