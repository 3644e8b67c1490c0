// The system webview's binding: what its files share. Everything of the
// engine comes from its SDK's own header; this file adds the two small
// pieces every COM client writes for itself (a reference-holding pointer and
// handler objects made from functions) and the content object that holds one
// window's controller.
#pragma once

#include "win32_backend.h"

#include <murvo/runtime/media_capture.h>
#include <murvo/runtime/window_keys.h>
#include <murvo/web/url.h>

#include <WebView2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murvo::runtime::win32 {

// Holds one reference to a COM object.
template <typename T> class Com {
public:
    Com() = default;
    Com(std::nullptr_t) { }
    Com(const Com& other)
        : m_pointer(other.m_pointer)
    {
        if (m_pointer != nullptr)
            m_pointer->AddRef();
    }
    Com(Com&& other) noexcept
        : m_pointer(std::exchange(other.m_pointer, nullptr))
    {
    }
    Com& operator=(Com other) noexcept
    {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~Com() { reset(); }

    // Takes a reference that the caller already holds.
    static Com adopt(T* pointer)
    {
        Com com;
        com.m_pointer = pointer;
        return com;
    }
    // Adds a reference of its own.
    static Com retain(T* pointer)
    {
        if (pointer != nullptr)
            pointer->AddRef();
        return adopt(pointer);
    }

    void reset()
    {
        if (T* pointer = std::exchange(m_pointer, nullptr))
            pointer->Release();
    }
    // For the out parameter of a call that returns a new reference.
    T** put()
    {
        reset();
        return &m_pointer;
    }
    [[nodiscard]] T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

    // The object's other interface `iid`, or null where it has none (an
    // older runtime).
    template <typename U> [[nodiscard]] Com<U> query(const IID& iid) const
    {
        Com<U> other;
        if (m_pointer != nullptr)
            m_pointer->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* m_pointer = nullptr;
};

// A handler object of the engine's interface `Interface` whose Invoke calls a
// function. The engine holds a reference for as long as it may call it.
template <typename Interface, typename Signature = decltype(&Interface::Invoke)> class Handler;

// COM interfaces have no virtual destructor: an object deletes itself, as
// its own type, in Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> function)
        : m_iid(iid)
        , m_function(std::move(function))
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, m_iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_function(args...); }

private:
    ~Handler() = default;
    const IID& m_iid;
    std::function<HRESULT(Args...)> m_function;
    ULONG m_references = 1;
};
#pragma GCC diagnostic pop

// A new handler, owned by the returned pointer until the engine takes its
// own reference.
template <typename Interface, typename Function> Com<Interface> make_handler(const IID& iid, Function function)
{
    using H = Handler<Interface>;
    return Com<Interface>::adopt(new H(iid, std::move(function)));
}

// The text of a failed call's HRESULT, with its number.
[[nodiscard]] std::string hresult_text(HRESULT result);
// A string the engine allocated (CoTaskMemAlloc), as UTF-8; freed.
[[nodiscard]] std::string take_engine_string(LPWSTR text);
// The same string as a URL; none when it is none (null, or not a URL).
[[nodiscard]] std::optional<web::Url> take_engine_url(LPWSTR text);

// The loader's two entry points that the binding uses.
struct Webview2EntryPoints {
    decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
    decltype(&GetAvailableCoreWebView2BrowserVersionString) browser_version = nullptr;
};
// The loader's entry points, from WebView2Loader.dll beside the executable
// (the tests put the stand-in engine there). An error names what is
// missing.
[[nodiscard]] Result<Webview2EntryPoints> webview2_entry_points();
// The installed runtime's version, or none when the loader finds none.
[[nodiscard]] std::optional<std::string> installed_webview2_version(const Webview2EntryPoints& entry);
// The folder of the engine's profile: the local application-data folder's
// folder named by the identifier (the program's own folder is read-only
// under Program Files).
[[nodiscard]] Result<std::filesystem::path> webview2_user_data_folder(std::string_view identifier);

// The engine's environment, shared by every window of the process once made.
// Creation is asynchronous; `done` runs on the main thread.
using EnvironmentReady = std::function<void(Result<Com<ICoreWebView2Environment>>)>;
// Forgets the shared environment, whose engine has gone.
void forget_webview2_environment();
void with_webview2_environment(
    const Webview2EntryPoints& entry, const std::filesystem::path& user_data, EnvironmentReady done);

// The window's key that the window answers itself, from the virtual key and
// the modifiers held (Shift, Control, Alt). The window has no find bar: this
// SDK has no find.
[[nodiscard]] WindowKey webview_key(
    UINT virtual_key, KeyModifiers modifiers, bool inspector_enabled, bool zoom_enabled);

// The content type a packaged asset is served with, from its path.
[[nodiscard]] std::wstring_view packaged_content_type(std::string_view path);

// The page's half of the bridge: installs the page global that the
// application names in the top document before the page's own scripts run,
// posting calls and taking replies under the application's message names.
[[nodiscard]] std::string bridge_page_script(const BridgeNames& names);

// A download of a window's page, from its start to its end.
struct Webview2Download;

// One window's webview: the controller in the window's client area and the
// hooks bound to the engine's events. Made at once; ready, or failed, when
// the engine has made the controller.
class Webview2Content final : public WebviewContent {
public:
    Webview2Content(Win32Window& window, Webview2EntryPoints entry);
    ~Webview2Content() override;
    Webview2Content(const Webview2Content&) = delete;
    Webview2Content& operator=(const Webview2Content&) = delete;

    // Starts the engine's creation; `ready` runs once, on the main thread.
    void start(std::function<void(Status)> ready);

    void resize(const RECT& client) override;
    void visibility_changed(bool visible) override;
    void parent_moved() override;
    void focus() override;
    void scale_changed() override;
    [[nodiscard]] Result<double> zoom_level() const override;
    Status set_zoom_level(double level) override;

private:
    friend class Webview2Invocation;
    struct Alive {
        bool alive = true;
    };

    void controller_created(Com<ICoreWebView2Controller> controller);
    void fail(const std::string& message);
    void restart_engine(const std::string& query);
    void apply_settings();
    void add_scripts();
    void subscribe();
    template <typename Interface, typename Source, typename Add, typename Remove, typename Function>
    void listen(Source* source, Add add, Remove remove, const IID& iid, Function function);
    void load_first_document(std::string_view query);
    // The packaged content's origin ("https://murvo.localhost"), and whether
    // an address is on it.
    [[nodiscard]] std::string packaged_origin() const;
    [[nodiscard]] bool is_packaged(const web::Url& url) const;

    // webview2_packaged.cpp
    void serve_packaged(ICoreWebView2WebResourceRequestedEventArgs* args);
    // webview2_navigation.cpp
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    // webview2_bridge.cpp
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void reply(std::uint64_t document, const std::string& id, bool ok, const std::string& text);
    // webview2_downloads.cpp
    HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
    // Ends every download under way as one that did not finish, its private
    // folder removed: the engine's process that carried them has gone, and
    // the engine will never tell their end.
    void fail_downloads_under_way();
    // webview2_permissions.cpp
    void subscribe_frames();
    HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);
    void show_next_prompt();
    // webview2_keys.cpp
    HRESULT on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    void run_key(WindowKey key);
    void reload(bool bypass_cache);
    HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args);
    // webview2_content.cpp
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void report_title();
    void new_document();

    Win32Window& m_window;
    Webview2EntryPoints m_entry;
    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();
    std::function<void(Status)> m_ready;
    Com<ICoreWebView2Environment> m_environment;
    Com<ICoreWebView2Controller> m_controller;
    Com<ICoreWebView2> m_webview;
    // Removes each handler the content added to the engine's events.
    std::vector<std::function<void()>> m_unsubscribe;
    bool m_inspector = false;
    RECT m_bounds {};
    bool m_visible = true;
    double m_zoom = 1.0;

    // Each new top-level document gets the next number: a bridge call's
    // answer goes only to the document that asked.
    std::uint64_t m_document = 0;
    bool m_title_reported = false;
    std::deque<std::chrono::steady_clock::time_point> m_crashes;
    // The query of the next first document (after the engine had to be
    // made again).
    std::string m_first_query;

    struct PendingPrompt {
        Com<ICoreWebView2PermissionRequestedEventArgs> args;
        Com<ICoreWebView2Deferral> deferral;
        std::string origin;
        std::string host;
        MediaRequest media;
        std::uint64_t document = 0;
    };
    std::deque<PendingPrompt> m_prompts;
    bool m_prompting = false;
    MediaAnswers m_media_answers;
    // The downloads started here and not yet ended.
    std::vector<std::weak_ptr<Webview2Download>> m_downloads;
};

// Adds a handler to one of the engine's events, removed again with the
// content.
template <typename Interface, typename Source, typename Add, typename Remove, typename Function>
void Webview2Content::listen(Source* source, Add add, Remove remove, const IID& iid, Function function)
{
    if (source == nullptr)
        return;
    EventRegistrationToken token {};
    auto handler = make_handler<Interface>(iid, std::move(function));
    if (FAILED((source->*add)(handler.get(), &token)))
        return;
    m_unsubscribe.push_back([kept = Com<Source>::retain(source), remove, token] { (kept.get()->*remove)(token); });
}

} // namespace murvo::runtime::win32
