// Where the system webview plugs into windows, and what happens when it is
// not installed.
//
// The webview is the Microsoft Edge WebView2 runtime. This build carries no
// binding to it (its SDK's loader and interface declarations are not part
// of the toolchain), so the engine here does two things only: it finds out
// whether the runtime is installed, the way the runtime's documentation
// says to (its client key's "pv" version value, per machine or per user),
// and when it is not, tells the user in the error dialog and fails the
// window. A build with the SDK implements WebviewContent over the runtime's
// controller and returns it from create().

#include "win32_backend.h"

#include <commctrl.h>
#include <shellapi.h>

#include <utility>

namespace murvo::runtime::win32 {

namespace {

constexpr const wchar_t* RUNTIME_CLIENT_KEY =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* RUNTIME_DOWNLOAD_PAGE = L"https://developer.microsoft.com/microsoft-edge/webview2/";

std::unique_ptr<WebviewEngine>& selected_engine()
{
    static std::unique_ptr<WebviewEngine> engine;
    return engine;
}

// The installed runtime's version, or empty. An installer that has removed
// the runtime may leave the key with an empty version or "0.0.0.0".
std::wstring installed_runtime_version()
{
    struct Place {
        HKEY root;
        const wchar_t* prefix;
    };
    // Per machine (the 32-bit registry view of a 64-bit system, where the
    // updater records it, then the native one), then per user.
    const Place places[] = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\"},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\"},
        {HKEY_CURRENT_USER, L"Software\\"},
    };
    for (const Place& place : places) {
        const std::wstring key = std::wstring(place.prefix) + RUNTIME_CLIENT_KEY;
        wchar_t value[64] = {};
        DWORD size = sizeof value - sizeof(wchar_t);
        if (RegGetValueW(place.root, key.c_str(), L"pv", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
            continue;
        std::wstring version(value);
        if (!version.empty() && version != L"0.0.0.0")
            return version;
    }
    return {};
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
// when the dialog is closed.
void show_missing_runtime_dialog(HWND owner)
{
    const std::wstring content = std::wstring(L"The WebView2 runtime was not found on this computer. It can be "
                                              L"installed from <a href=\"")
        + RUNTIME_DOWNLOAD_PAGE + L"\">Microsoft's download page</a>.";
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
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
    Result<std::unique_ptr<WebviewContent>> create(Win32Window& window) override
    {
        if (installed_runtime_version().empty()) {
            // Once per process, however many windows ask.
            if (!m_told) {
                m_told = true;
                show_missing_runtime_dialog(window.hwnd());
            }
            return Error{"the WebView2 runtime was not found"};
        }
        return Error{"the WebView2 runtime is installed, but this build of the program cannot use it"};
    }

private:
    bool m_told = false;
};

}  // namespace

void use_webview_engine(std::unique_ptr<WebviewEngine> engine)
{
    selected_engine() = std::move(engine);
}

std::unique_ptr<WebviewEngine> make_system_webview_engine()
{
    return std::make_unique<SystemWebviewEngine>();
}

Result<std::unique_ptr<WebviewContent>> make_content(Win32Window& window)
{
    auto& engine = selected_engine();
    if (!engine)
        engine = make_system_webview_engine();
    return engine->create(window);
}

}  // namespace murvo::runtime::win32
