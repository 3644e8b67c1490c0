// The webview SDK's real loader (WebView2Loader.dll, beside this test) on a
// machine without the runtime, which is every Wine prefix: what it answers is
// what the binding's runtime check and its environment creation rely on.
// Under Wine the loader finds no runtime however it is asked, and answers
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x80070002.

#include <windows.h>

#include <WebView2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>

namespace {

constexpr HRESULT NO_RUNTIME = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
static_assert(static_cast<unsigned long>(NO_RUNTIME) == 0x80070002UL);

// The runtime's installer records its version here ("pv"); the backend's
// fallback check reads the same value.
constexpr const wchar_t* CLIENT_KEY
    = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Registers a runtime version for the current user for as long as it lives,
// as an installer that left its record but no runtime would.
class RegisteredRuntime {
public:
    explicit RegisteredRuntime(const wchar_t* version)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, CLIENT_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        const auto bytes = static_cast<DWORD>((std::wcslen(version) + 1) * sizeof(wchar_t));
        EXPECT_EQ(RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), bytes), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ~RegisteredRuntime() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate"); }
    RegisteredRuntime(const RegisteredRuntime&) = delete;
    RegisteredRuntime& operator=(const RegisteredRuntime&) = delete;
};

std::filesystem::path scratch_folder(const char* name)
{
    auto folder = std::filesystem::temp_directory_path() / "murvo-loader-test" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(WebView2Loader, VersionQueryWithoutRuntimeFailsWithNoVersion)
{
    const auto empty_folder = scratch_folder("browser");
    struct Case {
        const char* what;
        const wchar_t* browser_folder;
        bool registered;
    };
    const Case cases[] = {
        { "the installed runtime, none recorded", nullptr, false },
        { "a browser folder that holds no runtime", empty_folder.c_str(), false },
        { "the installer's record without the runtime", nullptr, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<RegisteredRuntime> record;
        if (c.registered)
            record.emplace(L"131.0.2903.40");
        // A value the loader must overwrite: a caller frees what it gets.
        LPWSTR version = reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(1));
        EXPECT_EQ(GetAvailableCoreWebView2BrowserVersionString(c.browser_folder, &version), NO_RUNTIME);
        EXPECT_EQ(version, nullptr);
    }
}

// The completion handler of an environment creation, counting its calls.
class CreationHandler : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
public:
    int calls = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Environment*) override
    {
        ++calls;
        return S_OK;
    }
    ULONG references() const { return references_; }

private:
    ULONG references_ = 1;
};

TEST(WebView2Loader, EnvironmentCreationWithoutRuntimeFailsAtOnce)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const auto user_data = scratch_folder("user-data");
    CreationHandler handler;
    // The failure is the call's own result; the handler is not called with it
    // (and holds no reference that would call it later).
    EXPECT_EQ(CreateCoreWebView2EnvironmentWithOptions(nullptr, user_data.c_str(), nullptr, &handler), NO_RUNTIME);
    EXPECT_EQ(handler.calls, 0);
    EXPECT_EQ(handler.references(), 1U);
    CoUninitialize();
}

} // namespace
