// Where the system webview plugs into windows, and what happens when it is
// not installed.
//
// The webview is the Microsoft Edge WebView2 runtime, reached through its
// SDK's loader (webview2_*.cpp). Before any window is made, the loader is
// asked which runtime it would use; without one, the user is told in the
// error dialog, with a link to the runtime's download page, and the window
// fails. A build made without the SDK has no engine and says so.

#include "win32_backend.h"
#if defined(MURVO_HAVE_WEBVIEW2) && MURVO_HAVE_WEBVIEW2
#include "webview2_binding.h"
#endif

#include <commctrl.h>
#include <shellapi.h>

#include <utility>

namespace murvo::runtime::win32 {

namespace {

constexpr const wchar_t* RUNTIME_DOWNLOAD_PAGE = L"https://developer.microsoft.com/microsoft-edge/webview2/";

std::unique_ptr<WebviewEngine>& selected_engine()
{
    static std::unique_ptr<WebviewEngine> engine;
    return engine;
}

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR)
{
    if (notification == TDN_HYPERLINK_CLICKED) {
        const auto* link = reinterpret_cast<const wchar_t*>(lparam);
        // Only the one page the dialog links to.
        if (link != nullptr && std::wstring_view(link) == RUNTIME_DOWNLOAD_PAGE)
            ShellExecuteW(nullptr, L"open", RUNTIME_DOWNLOAD_PAGE, nullptr, nullptr, SW_SHOWNORMAL);
    }
    return S_OK;
}

// Tells the user that the runtime is missing and where to get it; returns
// when the dialog is closed. The dialog has no owner: the main window is
// still hidden, and a dialog owned by a hidden window gets no taskbar button,
// so a user who switched away could not find it again.
[[maybe_unused]] void show_missing_runtime_dialog()
{
    const std::wstring content = std::wstring(L"The WebView2 runtime was not found on this computer. It can be "
                                              L"installed from <a href=\"")
        + RUNTIME_DOWNLOAD_PAGE + L"\">Microsoft's download page</a>.";
    TASKDIALOGCONFIG config {};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.pfCallback = on_dialog_event;
    TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

class SystemWebviewEngine final : public WebviewEngine {
public:
    Result<std::unique_ptr<WebviewContent>> create(Win32Window& window, ContentReady ready) override
    {
#if defined(MURVO_HAVE_WEBVIEW2) && MURVO_HAVE_WEBVIEW2
        auto entry = webview2_entry_points();
        if (!entry)
            return entry.error();
        if (!installed_webview2_version(*entry)) {
            // Once per process, however many windows ask.
            if (!m_told) {
                m_told = true;
                show_missing_runtime_dialog();
            }
            return Error { "the WebView2 runtime was not found" };
        }
        auto content = std::make_unique<Webview2Content>(window, *entry);
        content->start(std::move(ready));
        return std::unique_ptr<WebviewContent>(std::move(content));
#else
        (void)window;
        (void)ready;
        (void)m_told;
        return Error { "this build of the program was made without the WebView2 SDK and cannot show pages" };
#endif
    }

private:
    bool m_told = false;
};

} // namespace

void use_webview_engine(std::unique_ptr<WebviewEngine> engine)
{
    selected_engine() = std::move(engine);
}

std::unique_ptr<WebviewEngine> make_system_webview_engine()
{
    return std::make_unique<SystemWebviewEngine>();
}

Result<std::unique_ptr<WebviewContent>> make_content(Win32Window& window, ContentReady ready)
{
    auto& engine = selected_engine();
    if (!engine)
        engine = make_system_webview_engine();
    return engine->create(window, std::move(ready));
}

} // namespace murvo::runtime::win32
