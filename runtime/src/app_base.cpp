/*
 * Owns the windows and the tray icon and leads them through the application's life.
 * create_window() makes a window, lists it, has the services ready it and only then shows it,
 * while dispatch_window_event() holds back the moves and resizes of that readying. Removing the
 * last window requests an exit, and finish() then tells the services.
 */
#include <murvo/runtime/app_base.h>

#include <algorithm>
#include <utility>

namespace murvo::runtime::backend {

// The platform services are looked up in m_parts, since the parameter has been moved from; m_parts
// must therefore be initialized before them.
ApplicationBase::ApplicationBase(AppBuilder::Parts parts, AppConfig config, std::unique_ptr<Paths> paths)
    : m_parts(std::move(parts))
    , m_config(std::move(config))
    , m_paths(std::move(paths))
    , m_platform_services(m_parts)
{
}

ApplicationBase::~ApplicationBase() = default;

Window* ApplicationBase::get_window(std::string_view label)
{
    for (auto& window : m_windows) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

std::vector<Window*> ApplicationBase::windows()
{
    std::vector<Window*> list;
    list.reserve(m_windows.size());
    for (auto& window : m_windows)
        list.push_back(window.get());
    return list;
}

Opener& ApplicationBase::opener()
{
    return m_platform_services.opener();
}
Notifier& ApplicationBase::notifier()
{
    return m_platform_services.notifier();
}
Paths& ApplicationBase::paths()
{
    return *m_paths;
}

void ApplicationBase::exit(int code)
{
    // The latest code is the one finish() returns, but the loop is asked to quit only on the first
    // call.
    m_exit_code = code;
    if (!m_exit_requested) {
        m_exit_requested = true;
        quit_event_loop(code);
    }
}

bool ApplicationBase::tray_is_shown() const
{
    return m_tray && m_tray->is_shown();
}

Result<Window*> ApplicationBase::create_window(WindowDescription description)
{
    if (get_window(description.label))
        return Error { "a window labelled \"" + description.label + "\" exists already" };
    description.initialization_scripts = window_scripts(m_parts, std::move(description.initialization_scripts));
    // Read now, because the description is moved into make_window() below.
    const InitialVisibility visibility = description.visibility;
    auto made = make_window(std::move(description));
    if (!made)
        return made.error();
    // Listed before the services are told, so that get_window() already finds it from their hooks.
    m_windows.push_back(std::move(made).value());
    Window& window = *m_windows.back();
    // A window's creation is not re-entered: the guard is one window wide.
    m_restoring = &window;
    window_ready(m_parts, window);
    m_restoring = nullptr;
    // Shown after the services' hooks, so a restored window first appears with the geometry they
    // gave it.
    if (visibility == InitialVisibility::Shown)
        show_first_time(window);
    return &window;
}

Status ApplicationBase::create_tray(TrayDescription description)
{
    if (m_tray)
        return Error { "the tray icon exists already" };
    auto tray = make_tray(std::move(description));
    if (!tray)
        return tray.error();
    m_tray = std::move(tray).value();
    return {};
}

void ApplicationBase::dispatch_window_event(Window& window, const WindowEvent& event)
{
    // The moves and resizes that restoring the window causes are the
    // restore's, not the user's: no one is told of them, so none is saved as
    // the user's geometry. (Toolkits report them from inside the command
    // that causes them, Win32 from within SetWindowPos; GTK, which reports
    // them later, has the window absorb them.)
    if (is_restoring(window)
        && (std::holds_alternative<WindowMoved>(event) || std::holds_alternative<WindowResized>(event)))
        return;
    backend::dispatch_window_event(m_parts, *this, window, event);
}

std::unique_ptr<Window> ApplicationBase::remove_window(Window& window)
{
    auto found
        = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& entry) { return entry.get() == &window; });
    if (found == m_windows.end())
        return nullptr;
    // Ownership leaves the list before the entry is erased, so the window lives until the caller
    // drops the result.
    std::unique_ptr<Window> gone = std::move(*found);
    m_windows.erase(found);
    if (m_windows.empty())
        exit(0);
    return gone;
}

Result<Service::Startup> ApplicationBase::start_services()
{
    return initialize_services(m_parts, *this);
}

void ApplicationBase::run_setup(std::source_location location)
{
    backend::run_setup(m_parts, *this, location);
}

int ApplicationBase::finish()
{
    if (m_finished)
        return m_exit_code;
    // Set before the hooks run, so a second or nested call returns the code without telling the
    // services again.
    m_finished = true;
    for (auto& service : m_parts.services)
        service->on_exit(*this);
    m_tray.reset();
    return m_exit_code;
}

void ApplicationBase::end_session()
{
    // Runs the exit hooks at once instead of waiting for the event loop to return; a later
    // finish() then only gives the code.
    exit(0);
    (void)finish();
}

} // namespace murvo::runtime::backend
