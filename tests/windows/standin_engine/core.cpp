// The stand-in engine's thread, queue, report and deferrals.

#include "engine.h"
#include "standin_engine.h"

#include <murvo/web/utf8.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace standin {

// The web library's conversions: the same replacement of ill-formed units
// as the program's own, so that the report shows what the binding sent.
std::string utf8(std::wstring_view text)
{
    return murvo::web::utf16_to_utf8_replacing(text);
}

std::wstring wide(std::string_view text)
{
    return murvo::web::utf8_to_wide(text);
}

LPWSTR co_string(std::wstring_view text)
{
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
    out[text.size()] = L'\0';
    return out;
}

char* c_string(std::string_view text)
{
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

std::wstring or_empty(LPCWSTR text)
{
    return text ? std::wstring(text) : std::wstring();
}

std::string number(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string hex(std::uintptr_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
    return buffer;
}

// --- The report -------------------------------------------------------------

namespace {

std::mutex& report_mutex()
{
    static std::mutex mutex;
    return mutex;
}
std::string& report_text()
{
    static std::string text;
    return text;
}

} // namespace

void report(std::string_view line)
{
    std::string escaped;
    escaped.reserve(line.size() + 1);
    for (const char c : line) {
        if (c == '\n')
            escaped += "\\n";
        else if (c != '\r')
            escaped += c;
    }
    escaped += '\n';
    const std::lock_guard lock(report_mutex());
    report_text() += escaped;
    // A program that runs on the stand-in in a process of its own (not a test
    // that links it) leaves its report in the file that STANDIN_ENGINE_REPORT
    // names.
    static const std::wstring mirror = [] {
        wchar_t path[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"STANDIN_ENGINE_REPORT", path, MAX_PATH);
        return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
    }();
    if (!mirror.empty()) {
        const HANDLE file = CreateFileW(mirror.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, escaped.data(), static_cast<DWORD>(escaped.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
}

std::string take_report()
{
    const std::lock_guard lock(report_mutex());
    return std::exchange(report_text(), std::string());
}

// --- The engine's thread ----------------------------------------------------

namespace {

constexpr UINT WM_STANDIN_POSTED = WM_APP + 1;
constexpr UINT WM_STANDIN_CALL = WM_APP + 2;
constexpr DWORD DEADLINE_MS = 30000;

std::atomic<DWORD> engine_thread { 0 };
HWND queue_window = nullptr;

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_STANDIN_POSTED) {
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    if (message == WM_STANDIN_CALL) {
        (*reinterpret_cast<const std::function<void()>*>(lparam))();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

void adopt_engine_thread()
{
    if (engine_thread.load() != 0)
        return;
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = queue_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"StandinEngineQueue";
    RegisterClassExW(&window_class);
    queue_window = CreateWindowExW(
        0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    engine_thread = GetCurrentThreadId();
}

bool on_engine_thread()
{
    return engine_thread.load() == GetCurrentThreadId();
}

bool have_engine_thread()
{
    return engine_thread.load() != 0;
}

void post(std::function<void()> task)
{
    auto* posted = new std::function<void()>(std::move(task));
    if (!PostMessageW(queue_window, WM_STANDIN_POSTED, 0, reinterpret_cast<LPARAM>(posted)))
        delete posted;
}

void run_on_engine(const std::function<void()>& task)
{
    if (!have_engine_thread() || on_engine_thread()) {
        task();
        return;
    }
    SendMessageW(queue_window, WM_STANDIN_CALL, 0, reinterpret_cast<LPARAM>(&task));
}

Completion::Completion()
    : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

Completion::~Completion()
{
    CloseHandle(event_);
}

void Completion::finish(int result)
{
    if (done_.exchange(true))
        return;
    result_ = result;
    SetEvent(event_);
}

int Completion::wait()
{
    const ULONGLONG deadline = GetTickCount64() + DEADLINE_MS;
    while (!done_) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return STANDIN_TIMED_OUT;
        const auto left = static_cast<DWORD>(deadline - now);
        if (!on_engine_thread()) {
            WaitForSingleObject(event_, left);
            continue;
        }
        // On the engine's thread the sequence goes on from its messages.
        MsgWaitForMultipleObjects(1, &event_, FALSE, left, QS_ALLINPUT);
        MSG message;
        while (!done_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Not this loop's to take: the loop that runs after the wait
                // gets it again.
                PostQuitMessage(static_cast<int>(message.wParam));
                return STANDIN_TIMED_OUT;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return result_;
}

int scripted(const std::function<void(const std::shared_ptr<Completion>&)>& start)
{
    auto completion = std::make_shared<Completion>();
    run_on_engine([&] { start(completion); });
    return completion->wait();
}

// --- Deferrals --------------------------------------------------------------

HRESULT Deferral::Complete()
{
    if (completed_)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    completed_ = true;
    report("Deferral.Complete");
    if (next_)
        post(std::exchange(next_, nullptr));
    return S_OK;
}

void Deferral::then(std::function<void()> next)
{
    if (completed_)
        next();
    else
        next_ = std::move(next);
}

HRESULT Deferrable::get_deferral(ICoreWebView2Deferral** deferral)
{
    if (!deferral)
        return E_POINTER;
    if (!deferral_)
        deferral_ = make<Deferral>();
    return give(deferral_, deferral);
}

void Deferrable::after_handlers(std::function<void()> next)
{
    if (deferral_)
        deferral_->then(std::move(next));
    else
        next();
}

Config& config()
{
    static Config value;
    return value;
}

std::vector<WebView*>& open_webviews()
{
    static std::vector<WebView*> list;
    return list;
}

WebView* scripted_webview()
{
    auto& list = open_webviews();
    return list.empty() ? nullptr : list.back();
}

} // namespace standin
