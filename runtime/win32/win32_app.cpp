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
        WNDCLASSEXW window_class {};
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

} // namespace

Win32App::Win32App(AppBuilder::Parts parts, AppConfig config)
    : ApplicationBase(std::move(parts), config, make_paths(config.identifier))
    , m_instance(GetModuleHandleW(nullptr))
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
    auto startup = start_services();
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

Win32Tray* Win32App::tray() const
{
    // Every tray icon of the application is one of this backend's.
    return static_cast<Win32Tray*>(tray_icon());
}

void Win32App::quit_event_loop(int code)
{
    PostQuitMessage(code);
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
        if (exit_requested())
            return;
        work();
    }
    if (m_queue.empty() && m_wake != nullptr)
        KillTimer(m_wake, QUEUE_TIMER);
}

Result<std::unique_ptr<Window>> Win32App::make_window(WindowDescription description)
{
    auto window = std::make_unique<Win32Window>(*this, std::move(description));
    if (auto created = window->create(); !created)
        return created.error();
    return std::unique_ptr<Window>(std::move(window));
}

void Win32App::show_first_time(Window& window)
{
    static_cast<Win32Window&>(window).show_first_time();
}

Result<std::unique_ptr<backend::TrayIcon>> Win32App::make_tray(TrayDescription description)
{
    auto presence_known = description.on_presence_known;
    auto tray = std::make_unique<Win32Tray>(*this, std::move(description));
    if (auto status = tray->create(); !status)
        return status.error();
    // The notification area answers the icon's addition at once; the
    // program hears of it from the loop, as it does on Linux.
    if (presence_known)
        post([this, presence_known = std::move(presence_known)] { presence_known(*this, tray_is_shown()); });
    return std::unique_ptr<backend::TrayIcon>(std::move(tray));
}

void Win32App::window_destroyed(Win32Window& window)
{
    // Deleted later: the window's own procedure is still on the stack.
    std::shared_ptr<Window> gone = remove_window(window);
    if (gone)
        post([gone] {});
}

int Win32App::run_event_loop()
{
    post([this] { run_setup(); });
    MSG message;
    while (!exit_requested()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (!m_queue.empty())
            run_queued();
    }
    return finish();
}

} // namespace murvo::runtime::win32

namespace murvo::runtime {

Result<std::unique_ptr<Application>> build_platform_application(AppBuilder::Parts parts, AppConfig config)
{
    auto app = std::make_unique<win32::Win32App>(std::move(parts), std::move(config));
    if (auto status = app->initialize(); !status)
        return status.error();
    return std::unique_ptr<Application>(std::move(app));
}

} // namespace murvo::runtime
