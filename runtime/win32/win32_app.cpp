// The application on Win32: services initialised in order, the setup hook on
// the loop's first turn, the message loop, and exit.

#include "win32_backend.h"

#include <murvo/runtime/backend.h>

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace murvo::runtime::win32 {

namespace {

constexpr UINT_PTR QUEUE_TIMER = 1;
constexpr UINT QUEUE_TIMER_MS = 100;

// The window that wakes the loop for queued work. Its procedure does
// nothing: the loop runs the queue after each message it dispatches itself,
// so work never runs inside a nested loop (a menu's, a dialog's) that
// dispatches this window's messages too. The timer wakes the loop again
// after such a loop swallowed the first wake-up.
HWND make_wake_window(HINSTANCE instance)
{
    static const wchar_t* const class_name = L"MurvoRuntimeWake";
    static const bool registered = [instance] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = instance;
        window_class.lpszClassName = class_name;
        return RegisterClassExW(&window_class) != 0;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

}  // namespace

Win32App::Win32App(AppBuilder::Parts parts, AppConfig config)
    : m_parts(std::move(parts)), m_config(std::move(config)), m_instance(GetModuleHandleW(nullptr)),
      m_paths(make_paths(m_config.identifier)), m_platform_services(m_parts)
{
    m_wake = make_wake_window(m_instance);
    // The taskbar's and the shell's objects are apartment-threaded COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
}

Win32App::~Win32App()
{
    if (m_wake != nullptr)
        DestroyWindow(m_wake);
}

Status Win32App::initialize()
{
    auto startup = backend::initialize_services(m_parts, *this);
    if (!startup)
        return startup.error();
    if (*startup == Service::Startup::ExitNow) {
        // A second launch that has handed over: nothing of ours exists yet
        // that would need an exit event.
        std::fflush(nullptr);
        ExitProcess(0);
    }
    return {};
}

Window* Win32App::get_window(std::string_view label)
{
    for (auto& window : m_windows) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

std::vector<Window*> Win32App::windows()
{
    std::vector<Window*> list;
    for (auto& window : m_windows)
        list.push_back(window.get());
    return list;
}

Opener& Win32App::opener() { return m_platform_services.opener(); }
Notifier& Win32App::notifier() { return m_platform_services.notifier(); }
Paths& Win32App::paths() { return *m_paths; }

void Win32App::exit(int code)
{
    m_exit_code = code;
    if (!m_exit_requested) {
        m_exit_requested = true;
        PostQuitMessage(code);
    }
}

bool Win32App::tray_is_shown() const
{
    return m_tray && m_tray->is_shown();
}

void Win32App::post(std::function<void()> work)
{
    m_queue.push_back(std::move(work));
    if (m_wake != nullptr) {
        PostMessageW(m_wake, WM_MURVO_RUN_QUEUED, 0, 0);
        SetTimer(m_wake, QUEUE_TIMER, QUEUE_TIMER_MS, nullptr);
    }
}

void Win32App::run_queued()
{
    // Work queued by the work runs on the next turn, after what is waiting.
    std::deque<std::function<void()>> ready;
    ready.swap(m_queue);
    for (auto& work : ready) {
        if (m_exit_requested)
            return;
        work();
    }
    if (m_queue.empty() && m_wake != nullptr)
        KillTimer(m_wake, QUEUE_TIMER);
}

Result<Window*> Win32App::create_window(WindowDescription description)
{
    if (get_window(description.label))
        return Error{"a window labelled \"" + description.label + "\" exists already"};
    description.initialization_scripts =
        backend::window_scripts(m_parts, std::move(description.initialization_scripts));
    auto window = std::make_unique<Win32Window>(*this, std::move(description));
    if (auto created = window->create(); !created)
        return created.error();
    m_windows.push_back(std::move(window));
    Win32Window* result = m_windows.back().get();
    backend::window_ready(m_parts, *result);
    result->show_first_time();
    return static_cast<Window*>(result);
}

Status Win32App::create_tray(TrayDescription description)
{
    if (m_tray)
        return Error{"the tray icon exists already"};
    auto tray = std::make_unique<Win32Tray>(*this, std::move(description));
    if (auto status = tray->create(); !status)
        return status;
    m_tray = std::move(tray);
    return {};
}

void Win32App::dispatch_window_event(Window& window, const WindowEvent& event)
{
    backend::dispatch_window_event(m_parts, *this, window, event);
}

void Win32App::window_destroyed(Win32Window& window)
{
    // Destroyed later: the window's own procedure is still on the stack.
    auto found = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& entry) { return entry.get() == &window; });
    if (found == m_windows.end())
        return;
    std::shared_ptr<Win32Window> gone(std::move(*found));
    m_windows.erase(found);
    post([gone] {});
    // Nothing is left for the user to reach.
    if (m_windows.empty())
        exit(0);
}

int Win32App::run_event_loop()
{
    post([this] { backend::run_setup(m_parts, *this); });
    MSG message;
    while (!m_exit_requested) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (!m_queue.empty())
            run_queued();
    }
    for (auto& service : m_parts.services)
        service->on_exit(*this);
    // The process ends without destructors; an icon left in the
    // notification area would stay there, dead, until the pointer passes
    // over it, and take the clicks meant for the next instance's.
    m_tray.reset();
    return m_exit_code;
}

}  // namespace murvo::runtime::win32

namespace murvo::runtime {

Result<std::unique_ptr<Application>> build_platform_application(AppBuilder::Parts parts, AppConfig config)
{
    auto app = std::make_unique<win32::Win32App>(std::move(parts), std::move(config));
    if (auto status = app->initialize(); !status)
        return status.error();
    return std::unique_ptr<Application>(std::move(app));
}

}  // namespace murvo::runtime
