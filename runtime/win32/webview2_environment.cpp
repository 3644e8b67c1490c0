// The engine's loader and environment: the loader DLL from beside the
// executable (never searched for along the PATH, where anything could stand
// in for it), the version query that tells whether a runtime is installed,
// the profile folder, and the one environment every window shares.

#include "webview2_binding.h"

#include <shlobj.h>

#include <cstdio>

namespace murvo::runtime::win32 {

namespace {

// A missing export comes back as null and stays null through both casts, which is what
// webview2_entry_points tests for.
template <typename Function> Function entry_point(HMODULE module, const char* name)
{
    // Through the generic function type: the loader's own declaration gives
    // the real one.
    auto* generic = reinterpret_cast<void (*)()>(GetProcAddress(module, name));
    return reinterpret_cast<Function>(generic);
}

std::filesystem::path executable_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // The call cuts a path that does not fit and returns the full buffer size, so only a
        // length below the size proves the path is whole. Otherwise the buffer doubles, 260
        // characters to 520 and so on, and the call is made again.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path();
}

// Either empty, being created with callers queued in `waiting`, or ready. Nothing here is locked,
// so all use has to stay on one thread.
struct SharedEnvironment {
    Com<ICoreWebView2Environment> environment;
    bool creating = false;
    std::vector<EnvironmentReady> waiting;
};

SharedEnvironment& shared_environment()
{
    static SharedEnvironment shared;
    return shared;
}

} // namespace

std::string hresult_text(HRESULT result)
{
    char number[16];
    // The cast to unsigned keeps the number at eight digits: E_POINTER gives 0x80004003, ten
    // characters and the terminator, within the 16.
    std::snprintf(number, sizeof number, "0x%08lx", static_cast<unsigned long>(result));
    return system_error_text(static_cast<DWORD>(result)) + " (" + number + ")";
}

// Takes ownership: the text is freed here and the caller must not touch it again. Null gives an
// empty string.
std::string take_engine_string(LPWSTR text)
{
    if (text == nullptr)
        return {};
    std::string result = narrow(text);
    CoTaskMemFree(text);
    return result;
}

std::optional<web::Url> take_engine_url(LPWSTR text)
{
    auto url = web::Url::parse(take_engine_string(text));
    if (!url)
        return std::nullopt;
    return std::move(*url);
}

Result<Webview2EntryPoints> webview2_entry_points()
{
    // The first outcome is kept for the life of the process, a failure included, so a later call
    // does not try the load again. The module is never released, because the entry points kept
    // here lead into it.
    static std::optional<Result<Webview2EntryPoints>> loaded;
    if (loaded)
        return *loaded;
    const std::filesystem::path path = executable_folder() / L"WebView2Loader.dll";
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        loaded = Error { "cannot load the WebView2 loader " + narrow(path.native()) + ": "
            + system_error_text(GetLastError()) };
        return *loaded;
    }
    Webview2EntryPoints entry;
    entry.create_environment
        = entry_point<decltype(entry.create_environment)>(module, "CreateCoreWebView2EnvironmentWithOptions");
    entry.browser_version
        = entry_point<decltype(entry.browser_version)>(module, "GetAvailableCoreWebView2BrowserVersionString");
    if (entry.create_environment == nullptr || entry.browser_version == nullptr) {
        loaded = Error { "the WebView2 loader " + narrow(path.native()) + " lacks its entry points" };
        return *loaded;
    }
    loaded = entry;
    return *loaded;
}

std::optional<std::string> installed_webview2_version(const Webview2EntryPoints& entry)
{
    LPWSTR version = nullptr;
    const HRESULT result = entry.browser_version(nullptr, &version);
    // Taken before the result is checked, so that the string is freed on every path.
    std::string text = take_engine_string(version);
    if (FAILED(result) || text.empty())
        return std::nullopt;
    return text;
}

Result<std::filesystem::path> webview2_user_data_folder(std::string_view identifier)
{
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &raw);
    if (FAILED(result)) {
        // The shell requires this release even when the call fails; freeing null does nothing.
        CoTaskMemFree(raw);
        return Error { "cannot find the local application data folder: " + hresult_text(result) };
    }
    std::filesystem::path folder(raw);
    CoTaskMemFree(raw);
    return folder / wide(identifier);
}

// Only the kept reference goes. The next request creates a new environment, while a creation under
// way still finishes and stores its own.
void forget_webview2_environment()
{
    shared_environment().environment.reset();
}

// `done` runs before this returns if the environment exists, otherwise once creation ends, with
// the environment or the error. Only the call that starts a creation has its `entry` and
// `user_data` used.
void with_webview2_environment(
    const Webview2EntryPoints& entry, const std::filesystem::path& user_data, EnvironmentReady done)
{
    SharedEnvironment& shared = shared_environment();
    if (shared.environment) {
        done(shared.environment);
        return;
    }
    shared.waiting.push_back(std::move(done));
    if (shared.creating)
        return;
    shared.creating = true;
    auto finish = [](Result<Com<ICoreWebView2Environment>> result) {
        SharedEnvironment& state = shared_environment();
        state.creating = false;
        if (result)
            state.environment = *result;
        // The list is moved out and `creating` cleared before any waiter runs, since a waiter may
        // ask again: after a success it is answered at once, after a failure it starts a new
        // attempt on the emptied list.
        auto waiting = std::move(state.waiting);
        state.waiting.clear();
        for (auto& waiter : waiting)
            waiter(result);
    };
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [finish](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (FAILED(result) || environment == nullptr) {
                // A success code with no environment is reported as E_POINTER, as the text of a
                // success code would explain nothing.
                finish(Error {
                    "cannot create the WebView2 environment: " + hresult_text(FAILED(result) ? result : E_POINTER) });
            } else {
                finish(Com<ICoreWebView2Environment>::retain(environment));
            }
            return S_OK;
        });
    const HRESULT started = entry.create_environment(nullptr, user_data.c_str(), nullptr, handler.get());
    // If the handler already ran inside the call, it cleared `creating` and answered the waiters,
    // so the failure is not reported again.
    if (FAILED(started) && shared.creating)
        finish(Error { "cannot create the WebView2 environment: " + hresult_text(started) });
}

} // namespace murvo::runtime::win32
