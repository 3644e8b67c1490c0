// The loader's entry points and the environment.

#include "objects.h"

#include <shlobj.h>

#include <vector>

namespace standin {

Environment::Environment(std::wstring browser_folder, std::wstring user_data_folder)
    : browser_folder_(std::move(browser_folder))
    , user_data_folder_(std::move(user_data_folder))
{
}

namespace {

HRESULT create_controller(const ComPtr<Environment>& environment, HWND parent,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
{
    if (!handler)
        return E_POINTER;
    if (!IsWindow(parent))
        return E_INVALIDARG;
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed(handler);
    const HRESULT result = std::exchange(config().controller_completed, S_OK);
    post([environment, parent, completed, result] {
        if (FAILED(result) || !IsWindow(parent)) {
            completed->Invoke(FAILED(result) ? result : E_ABORT, nullptr);
            return;
        }
        auto controller = make<Controller>(environment, parent);
        completed->Invoke(S_OK, controller.Get());
    });
    return S_OK;
}

} // namespace

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
{
    report("CreateCoreWebView2Controller");
    return create_controller(ComPtr<Environment>(this), parent, handler);
}

HRESULT Environment::CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** value)
{
    return give(make<ControllerOptions>(), value);
}

HRESULT Environment::CreateCoreWebView2ControllerWithOptions(HWND parent, ICoreWebView2ControllerOptions* options,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
{
    std::string line = "CreateCoreWebView2ControllerWithOptions";
    if (options) {
        ComPtr<ICoreWebView2ControllerOptions> given(options);
        LPWSTR profile = nullptr;
        BOOL in_private = FALSE;
        if (SUCCEEDED(given->get_ProfileName(&profile)) && profile)
            line += " profile=" + utf8(profile);
        CoTaskMemFree(profile);
        if (SUCCEEDED(given->get_IsInPrivateModeEnabled(&in_private)))
            line += std::string(" inPrivate=") + (in_private ? "1" : "0");
    }
    report(line);
    return create_controller(ComPtr<Environment>(this), parent, handler);
}

HRESULT Environment::CreateWebResourceResponse(
    IStream* content, int status, LPCWSTR reason, LPCWSTR headers, ICoreWebView2WebResourceResponse** response)
{
    auto made = make<ResourceResponse>();
    made->content = content;
    made->status = status;
    made->reason = or_empty(reason);
    made->headers->headers.parse(or_empty(headers));
    return give(made, response);
}

HRESULT Environment::CreateWebResourceRequest(
    LPCWSTR uri, LPCWSTR method, IStream* post_data, LPCWSTR headers, ICoreWebView2WebResourceRequest** value)
{
    auto made = make<ResourceRequest>();
    made->uri = or_empty(uri);
    made->method = or_empty(method);
    made->content = post_data;
    made->headers->headers.parse(or_empty(headers));
    return give(made, value);
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version)
{
    return out_string(version, config().browser_version.value_or(L""));
}

HRESULT Environment::get_UserDataFolder(LPWSTR* value)
{
    return out_string(value, user_data_folder_);
}

namespace {

// What an options object the caller made answers, for the report.
std::string option(ICoreWebView2EnvironmentOptions* options,
    HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*))
{
    if (!options)
        return "-";
    LPWSTR value = nullptr;
    if (FAILED((options->*get)(&value)) || !value)
        return "-";
    std::string text = *value ? utf8(value) : "-";
    CoTaskMemFree(value);
    return text;
}

std::wstring default_user_data_folder()
{
    // The engine's default: "<executable>.WebView2" beside the executable.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size())
            return std::wstring(path.data(), length) + L".WebView2";
        path.resize(path.size() * 2);
    }
}

} // namespace

} // namespace standin

using namespace standin;

// The loader's entry points, with the SDK's declarations.

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    report("CreateCoreWebView2EnvironmentWithOptions browser="
        + (browserExecutableFolder && *browserExecutableFolder ? utf8(browserExecutableFolder) : std::string("-"))
        + " userData=" + (userDataFolder && *userDataFolder ? utf8(userDataFolder) : std::string("-"))
        + " arguments=" + option(environmentOptions, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments)
        + " language=" + option(environmentOptions, &ICoreWebView2EnvironmentOptions::get_Language));
    if (!handler)
        return E_POINTER;
    const HRESULT returned = std::exchange(config().environment_returned, S_OK);
    const HRESULT completed = std::exchange(config().environment_completed, S_OK);
    if (FAILED(returned))
        return returned;
    if (!config().browser_version)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    adopt_engine_thread();
    if (!on_engine_thread())
        return RPC_E_WRONG_THREAD;
    std::wstring user_data = userDataFolder && *userDataFolder ? userDataFolder : default_user_data_folder();
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completion(handler);
    const std::wstring browser = or_empty(browserExecutableFolder);
    post([completion, completed, browser, user_data] {
        if (FAILED(completed)) {
            completion->Invoke(completed, nullptr);
            return;
        }
        // The engine keeps its profile in the user-data folder, and makes it.
        const int made = SHCreateDirectoryExW(nullptr, user_data.c_str(), nullptr);
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
            completion->Invoke(HRESULT_FROM_WIN32(static_cast<DWORD>(made)), nullptr);
            return;
        }
        auto environment = make<Environment>(browser, user_data);
        completion->Invoke(S_OK, environment.Get());
    });
    return S_OK;
}

STDAPI CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo)
{
    (void)browserExecutableFolder;
    if (!versionInfo)
        return E_POINTER;
    *versionInfo = nullptr;
    report("GetAvailableCoreWebView2BrowserVersionString");
    if (!config().browser_version)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return out_string(versionInfo, *config().browser_version);
}

STDAPI GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR browserExecutableFolder, ICoreWebView2EnvironmentOptions* environmentOptions, LPWSTR* versionInfo)
{
    (void)environmentOptions;
    return GetAvailableCoreWebView2BrowserVersionString(browserExecutableFolder, versionInfo);
}

// Versions compare part by part as numbers; a version with fewer parts has
// zeros in the missing ones.
STDAPI CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result)
{
    if (!version1 || !version2 || !result)
        return E_INVALIDARG;
    auto parts = [](PCWSTR text, std::vector<unsigned long>& out) {
        std::wstring part;
        for (const wchar_t* c = text;; ++c) {
            if (*c == L'.' || *c == L'\0' || *c == L' ') {
                if (part.empty())
                    return false;
                out.push_back(std::wcstoul(part.c_str(), nullptr, 10));
                part.clear();
                if (*c != L'.')
                    return true;
            } else if (*c >= L'0' && *c <= L'9') {
                part += *c;
            } else {
                return false;
            }
        }
    };
    std::vector<unsigned long> a;
    std::vector<unsigned long> b;
    if (!parts(version1, a) || !parts(version2, b))
        return E_INVALIDARG;
    a.resize(std::max(a.size(), b.size()));
    b.resize(a.size());
    *result = a < b ? -1 : (b < a ? 1 : 0);
    return S_OK;
}
