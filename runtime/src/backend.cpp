/*
 * Carries each stage of the application's life to the registered services, in the order they were
 * registered: start, page scripts, a window being ready, window events. It also finds the services
 * that open URLs and show notifications, limits which URLs may be opened outside, and turns a
 * page's notification commands into calls whose results resolve or reject the invocation.
 */
#include <murvo/runtime/backend.h>
#include <murvo/web/json.h>

#include <nlohmann/json.hpp>

#include <utility>

namespace murvo::runtime::backend {

namespace {

// Stand in where the program registered no opener or notification service,
// so that the hooks never have to check.
class MissingOpener final : public Opener {
public:
    Status open_url(std::string_view) override { return Error { "no opener service" }; }
};

class MissingNotifier final : public Notifier {
public:
    Status show(const NotificationContent&) override { return Error { "no notification service" }; }
    void is_permission_granted(std::function<void(Result<bool>)> done) override
    {
        done(Error { "no notification service" });
    }
    void request_permission(std::function<void(Result<std::string>)> done) override
    {
        done(Error { "no notification service" });
    }
};

} // namespace

PlatformServices::PlatformServices(const AppBuilder::Parts& parts)
{
    for (const auto& service : parts.services) {
        // Found by type, not by name: one service may fill both roles, and of two openers the one
        // registered later is used.
        if (auto* opener = dynamic_cast<Opener*>(service.get()))
            m_opener = opener;
        if (auto* notifier = dynamic_cast<Notifier*>(service.get()))
            m_notifier = notifier;
    }
    if (m_opener == nullptr) {
        m_missing_opener = std::make_unique<MissingOpener>();
        m_opener = m_missing_opener.get();
    }
    if (m_notifier == nullptr) {
        m_missing_notifier = std::make_unique<MissingNotifier>();
        m_notifier = m_missing_notifier.get();
    }
}

PlatformServices::~PlatformServices() = default;

Result<Service::Startup> initialize_services(const AppBuilder::Parts& parts, Application& app)
{
    for (const auto& service : parts.services) {
        // The first failure or ExitNow ends the loop: when the second of three services says
        // ExitNow, the third is never initialized.
        auto startup = service->initialize(app);
        if (!startup)
            return Error { std::string(service->name()) + ": " + startup.error().message };
        if (*startup == Service::Startup::ExitNow)
            return Service::Startup::ExitNow;
    }
    return Service::Startup::Continue;
}

std::vector<std::string> window_scripts(const AppBuilder::Parts& parts, std::vector<std::string> creators_scripts)
{
    // The services' scripts come first, in order of registration, and the window creator's own
    // follow them.
    std::vector<std::string> scripts;
    for (const auto& service : parts.services) {
        for (auto& script : service->page_scripts())
            scripts.push_back(std::move(script));
    }
    for (auto& script : creators_scripts)
        scripts.push_back(std::move(script));
    return scripts;
}

void window_ready(const AppBuilder::Parts& parts, Window& window)
{
    for (const auto& service : parts.services)
        service->on_window_ready(window);
}

void dispatch_window_event(const AppBuilder::Parts& parts, AppHandle& app, Window& window, const WindowEvent& event)
{
    // The services come before the program's handler, so what they track is up to date when it
    // runs.
    for (const auto& service : parts.services)
        service->on_window_event(window, event);
    if (parts.window_event_handler)
        parts.window_event_handler(app, window, event);
}

void run_setup(const AppBuilder::Parts& parts, Application& app, std::source_location location)
{
    if (!parts.setup)
        return;
    if (auto status = parts.setup(app); !status)
        fail_fast("setup hook failed: " + status.error().message, location);
}

Result<web::Url> external_url(std::string_view text)
{
    auto url = web::Url::parse(text);
    if (!url)
        return Error { "not a URL" };
    // A view into the URL, so it must not be read after the move in the return below. Any scheme
    // but these four, such as "file", is refused.
    std::string_view scheme = url->scheme();
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")
        return Error { "scheme not opened externally" };
    return std::move(*url);
}

void answer_notification_command(
    Notifier& notifier, const std::shared_ptr<Invocation>& call, const NotificationSender& send)
{
    std::string_view command = call->command();
    if (command == "notification.is_permission_granted") {
        // The callback shares ownership of the call, so the notifier may answer after this
        // function has returned. The outer test is for success, the inner one for the value: a
        // refused permission resolves as "false", and only an error rejects.
        return notifier.is_permission_granted([call](Result<bool> granted) {
            granted ? call->resolve_json(*granted ? "true" : "false") : call->reject(granted.error().message);
        });
    }
    if (command == "notification.request_permission") {
        return notifier.request_permission([call](Result<std::string> state) {
            // The state is plain text, so it is quoted and escaped to become valid JSON.
            state ? call->resolve_json(web::json_string_literal(*state)) : call->reject(state.error().message);
        });
    }
    if (command == "notification.notify") {
        // With exceptions turned off, malformed text gives a discarded value, which is not an
        // object and is rejected below.
        const nlohmann::json args = nlohmann::json::parse(call->args_json(), nullptr, false);
        if (!args.is_object())
            return call->reject("invalid arguments");
        auto options = args.find("options");
        if (options == args.end() || !options->is_object())
            return call->reject("missing options");
        // Views into the parsed arguments: a page may send megabytes, and
        // only what is shown is ever copied.
        auto text = [&](const char* key) {
            // A missing or non-string member reads as empty text: {"title": 5} sends an empty
            // title and is not rejected.
            auto it = options->find(key);
            return it != options->end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                           : std::string_view();
        };
        // The views end with args when this function returns, so a sender that finishes later must
        // copy the text first.
        return send(text("title"), text("body"),
            [call](const Status& shown) { shown ? call->resolve_json("null") : call->reject(shown.error().message); });
    }
    call->reject("unsupported command");
}

} // namespace murvo::runtime::backend
