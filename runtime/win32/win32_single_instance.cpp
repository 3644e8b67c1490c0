// One running instance per logon session.
//
// The claim is a named mutex, created owned: the first launch creates it,
// every later one finds it existing. Its name has no namespace prefix, so it
// lives in the session's own namespace and the claim holds per logon
// session. The holder also shows a hand-over window of a class and title
// made from the identifier, which a later launch finds with FindWindowW and
// sends its working directory and command line as one WM_COPYDATA message;
// the later launch then ends with code 0. The window is a real top-level
// window (a zero-size, transparent, layered tool window that never
// activates) rather than a message-only one, because FindWindowW does not
// see message-only windows.
//
// A launch that finds the mutex but no window (the holder is still starting,
// or is gone and a stray handle keeps the mutex alive) starts as an
// independent instance without a claim: a second window is better than none.
//
// Anything of this user on this desktop can send the hand-over message.
// That is by design: all it can do is bring the main window forward, and the
// arguments and directory it carries are not acted on.

#include "win32_backend.h"

#include <murvo/runtime/handoff.h>
#include <murvo/web/utf8.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace murvo::runtime::win32 {

namespace {

// The names, all the identifier with a fixed suffix.
constexpr std::string_view mutex_suffix = "-sim";
constexpr std::string_view class_suffix = "-sic";
constexpr std::string_view title_suffix = "-siw";

// WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW:
// never activated, never drawn (a layered window without attributes shows
// nothing), click-through, and not on the taskbar.
constexpr DWORD hand_over_ex_style = 0x080800A0;
static_assert(hand_over_ex_style == (WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW));
constexpr LONG_PTR hand_over_style = static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE);

// How long a later launch waits for the running instance to take the
// message. Its outcome is not looked at: either way this launch is done.
constexpr UINT hand_over_time_limit_ms = 10000;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// What the hand-over window carries from its creation to its destruction.
struct HandOverWindowData {
    Win32App* app = nullptr;
    SecondLaunchCallback callback;
};

std::string current_directory()
{
    // The length asked for first includes the terminating NUL; the directory
    // may change between the two calls, so try again while it grows.
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return web::utf16_to_utf8_replacing(std::wstring_view(buffer));
        }
        buffer.assign(length, L'\0');
    }
}

LRESULT CALLBACK hand_over_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE && GetWindowLongPtrW(hwnd, GWLP_USERDATA) == 0) {
        // The window takes its data over here, and frees it when it is
        // destroyed; a creation that fails before this leaves it with the
        // creator. Only the first one counts: this message can be sent to
        // the window later from outside.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* owner = static_cast<std::unique_ptr<HandOverWindowData>*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner->release()));
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    auto* data = reinterpret_cast<HandOverWindowData*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete data;
        return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_CLOSE:
        // Only our own exit destroys the window: closed from outside, it
        // would leave the claim with no way in, and every later launch
        // would start a second instance.
        return 0;
    case WM_COPYDATA: {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (data == nullptr || copy == nullptr)
            return TRUE;
        std::string_view bytes;
        if (copy->lpData != nullptr)
            bytes = std::string_view(static_cast<const char*>(copy->lpData), copy->cbData);
        auto payload = decode_handoff_payload(copy->dwData, bytes);
        if (!payload || !data->callback)
            return TRUE;
        // The message can arrive while this thread is inside another call
        // that pumps sent messages (a blocking shell call during a window's
        // creation, a menu), so the callback runs later, from the loop's
        // top level. It holds its own copies: the window may be gone by then.
        data->app->post([app = data->app, callback = data->callback, payload = std::move(*payload)]() mutable {
            std::string line = "second launch " + payload.cwd;
            for (const std::string& argument : payload.args)
                line += " | " + argument;
            trace(line);
            callback(*app, std::move(payload.args), std::move(payload.cwd));
        });
        return TRUE;
    }
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

class SingleInstanceService final : public Service {
public:
    explicit SingleInstanceService(SecondLaunchCallback callback)
        : m_callback(std::move(callback))
    {
    }

    std::string_view name() const override { return "single-instance"; }

    Result<Startup> initialize(Application& app) override
    {
        const std::string& identifier = app.config().identifier;
        std::wstring mutex_name = wide(identifier + std::string(mutex_suffix));
        m_class_name = wide(identifier + std::string(class_suffix));
        m_title = wide(identifier + std::string(title_suffix));

        UniqueHandle mutex(CreateMutexW(nullptr, TRUE, mutex_name.c_str()));
        // No handle at all means the name is taken too (by an instance of
        // another security context, or by an object of another kind): there
        // is no claim to take, which is the same as finding it taken.
        const bool existed = !mutex || GetLastError() == ERROR_ALREADY_EXISTS;
        if (!existed) {
            // The callback is queued on the backend's loop, which only the
            // backend's own application has.
            auto* backend = dynamic_cast<Win32App*>(&app);
            if (backend == nullptr)
                return Error { "the single-instance service needs the Win32 application" };
            if (auto status = create_hand_over_window(*backend); !status)
                return status.error();
            m_mutex = std::move(mutex);
            return Startup::Continue;
        }
        // A handle to the holder's mutex, kept, would keep the name alive
        // after the holder ends and make every later launch look for a
        // window that nobody shows.
        mutex.reset();
        return hand_over();
    }

    void on_exit(Application&) override
    {
        if (m_mutex) {
            ReleaseMutex(m_mutex.get());
            m_mutex.reset();
        }
        if (m_window != nullptr) {
            DestroyWindow(std::exchange(m_window, nullptr));
            UnregisterClassW(m_class_name.c_str(), GetModuleHandleW(nullptr));
        }
    }

private:
    Status create_hand_over_window(Win32App& app)
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = hand_over_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = m_class_name.c_str();
        // A class left registered by an earlier claim of this process is
        // the same class.
        if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return Error { "cannot register the hand-over window's class: " + system_error_text(GetLastError()) };

        auto data = std::make_unique<HandOverWindowData>();
        data->app = &app;
        data->callback = m_callback;

        HWND window = CreateWindowExW(hand_over_ex_style, m_class_name.c_str(), m_title.c_str(), 0, 0, 0, 0, 0, nullptr,
            nullptr, instance, &data);
        if (window == nullptr)
            return Error { "cannot create the hand-over window: " + system_error_text(GetLastError()) };
        m_window = window;
        SetWindowLongPtrW(window, GWL_STYLE, hand_over_style);
        return {};
    }

    static Startup send_hand_over(HWND window)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        // The running instance brings its window forward when it gets the
        // message; only a process that may take the foreground can let it.
        if (process != 0)
            AllowSetForegroundWindow(process);
        std::string payload = encode_handoff_payload(current_directory(), process_arguments());
        COPYDATASTRUCT copy {};
        copy.dwData = static_cast<ULONG_PTR>(HANDOFF_NUL_SEPARATED);
        copy.cbData = static_cast<DWORD>(payload.size());
        copy.lpData = payload.data();
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(
            window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, hand_over_time_limit_ms, &answer);
        return Startup::ExitNow;
    }

    Startup hand_over() const
    {
        HWND window = FindWindowW(m_class_name.c_str(), m_title.c_str());
        if (window == nullptr)
            return Startup::Continue;
        return send_hand_over(window);
    }

    SecondLaunchCallback m_callback;
    std::wstring m_class_name;
    std::wstring m_title;
    UniqueHandle m_mutex;
    HWND m_window = nullptr;
};

} // namespace

} // namespace murvo::runtime::win32

namespace murvo::runtime {

std::unique_ptr<Service> make_single_instance_service(SecondLaunchCallback on_second_launch)
{
    return std::make_unique<win32::SingleInstanceService>(std::move(on_second_launch));
}

} // namespace murvo::runtime
