// One window's webview: the controller made for the window, placed in its
// client area and kept there, the engine's settings, the documents' scripts,
// the events bound to the window's hooks, the title, the zoom, and a
// renderer that went away.

#include "webview2_binding.h"

#include <murvo/runtime/bridge.h>

#include <algorithm>
#include <cmath>

namespace murvo::runtime::win32 {

namespace {

// The window's scripts run in the top-level document only: the engine runs
// document-created scripts in every frame, and a sub-frame may come from
// anywhere. `window.top` cannot be redefined by a page, and nothing of the
// page has run yet.
std::wstring top_frame_only(std::string_view script)
{
    return wide("if (window.top === window) {\n" + std::string(script) + "\n}");
}

} // namespace

Webview2Content::Webview2Content(Win32Window& window, Webview2EntryPoints entry)
    : m_window(window)
    , m_entry(entry)
    , m_inspector(window.app().config().debug.inspector)
{
}

Webview2Content::~Webview2Content()
{
    m_alive->alive = false;
    for (auto& unsubscribe : m_unsubscribe)
        unsubscribe();
    for (auto& prompt : m_prompts) {
        prompt.args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        prompt.deferral->Complete();
    }
    if (m_controller)
        m_controller->Close();
}

void Webview2Content::start(std::function<void(Status)> ready)
{
    m_ready = std::move(ready);
    if (auto names = check_bridge_names(m_window.app().config().bridge); !names)
        return fail(names.error().message);
    auto folder = webview2_user_data_folder(m_window.app().config().identifier);
    if (!folder)
        return fail(folder.error().message);
    std::weak_ptr<Alive> alive = m_alive;
    with_webview2_environment(m_entry, *folder, [this, alive](Result<Com<ICoreWebView2Environment>> environment) {
        if (alive.expired())
            return;
        if (!environment)
            return fail(environment.error().message);
        m_environment = *environment;
        auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [this, alive](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                if (alive.expired())
                    return S_OK;
                if (FAILED(result) || controller == nullptr) {
                    fail("cannot create the webview: " + hresult_text(FAILED(result) ? result : E_POINTER));
                    return S_OK;
                }
                controller_created(Com<ICoreWebView2Controller>::retain(controller));
                return S_OK;
            });
        const HRESULT started = m_environment->CreateCoreWebView2Controller(m_window.hwnd(), handler.get());
        if (FAILED(started))
            fail("cannot create the webview: " + hresult_text(started));
    });
}

void Webview2Content::fail(const std::string& message)
{
    if (auto ready = std::exchange(m_ready, nullptr))
        ready(Error { message });
}

void Webview2Content::controller_created(Com<ICoreWebView2Controller> controller)
{
    m_controller = std::move(controller);
    if (HRESULT result = m_controller->get_CoreWebView2(m_webview.put()); FAILED(result) || !m_webview)
        return fail("the webview has no page: " + hresult_text(FAILED(result) ? result : E_POINTER));

    // The page's own background until it draws: the window's.
    if (auto second = m_controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
        const COLORREF window_colour = GetSysColor(COLOR_WINDOW);
        COREWEBVIEW2_COLOR colour { 255, GetRValue(window_colour), GetGValue(window_colour), GetBValue(window_colour) };
        second->put_DefaultBackgroundColor(colour);
    }
    // The engine follows the monitor's scale itself.
    if (auto third = m_controller.query<ICoreWebView2Controller3>(IID_ICoreWebView2Controller3))
        third->put_ShouldDetectMonitorScaleChanges(TRUE);
    m_controller->put_Bounds(m_bounds);
    m_controller->put_IsVisible(m_visible ? TRUE : FALSE);
    // A zoom the program restored before the engine was ready.
    if (m_window.description().zoom == ZoomControl::Enabled)
        m_controller->put_ZoomFactor(m_zoom);

    apply_settings();
    subscribe();
    add_scripts();
}

void Webview2Content::apply_settings()
{
    Com<ICoreWebView2Settings> settings;
    if (FAILED(m_webview->get_Settings(settings.put())) || !settings)
        return;
    const bool zoom = m_window.description().zoom == ZoomControl::Enabled;
    // The inspector reads and changes everything of the service's pages:
    // only for a developer who asked for it.
    settings->put_AreDevToolsEnabled(m_inspector ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_IsZoomControlEnabled(zoom ? TRUE : FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsStatusBarEnabled(FALSE);
    if (auto second = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2)) {
        // The engine's own user agent with "<product>/<version>" after its
        // last token, as on Linux: the service tells the desktop client
        // apart by it, and its browser detection finds the engine's tokens
        // where they were.
        LPWSTR agent = nullptr;
        if (SUCCEEDED(second->get_UserAgent(&agent))) {
            const AppConfig& config = m_window.app().config();
            std::string text = take_engine_string(agent);
            text += " " + config.product_name + "/" + config.version.to_string();
            second->put_UserAgent(wide(text).c_str());
        }
    }
    // The engine's own browser keys (find, the history, the downloads
    // page, a new window) are not this window's: it answers its own.
    if (auto third = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
        third->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    if (auto fifth = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
        fifth->put_IsPinchZoomEnabled(zoom ? TRUE : FALSE);
}

void Webview2Content::add_scripts()
{
    // The bridge first, then the window's scripts in their order; the first
    // document is loaded once the engine has taken every one of them, so
    // that it starts with all of them.
    std::vector<std::wstring> scripts;
    scripts.push_back(top_frame_only(bridge_page_script(m_window.app().config().bridge)));
    for (const std::string& script : m_window.description().initialization_scripts)
        scripts.push_back(top_frame_only(script));

    auto left = std::make_shared<std::size_t>(scripts.size());
    auto failure = std::make_shared<HRESULT>(S_OK);
    std::weak_ptr<Alive> alive = m_alive;
    for (const std::wstring& script : scripts) {
        auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [this, alive, left, failure](HRESULT result, LPCWSTR) -> HRESULT {
                if (alive.expired())
                    return S_OK;
                if (FAILED(result) && SUCCEEDED(*failure))
                    *failure = result;
                if (--*left != 0)
                    return S_OK;
                if (FAILED(*failure)) {
                    fail("the webview did not take the window's scripts: " + hresult_text(*failure));
                    return S_OK;
                }
                load_first_document(std::exchange(m_first_query, {}));
                if (auto ready = std::exchange(m_ready, nullptr))
                    ready({});
                return S_OK;
            });
        const HRESULT added = m_webview->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler.get());
        if (FAILED(added))
            return fail("the webview did not take the window's scripts: " + hresult_text(added));
    }
}

void Webview2Content::subscribe()
{
    ICoreWebView2* webview = m_webview.get();
    const std::wstring packaged = wide(packaged_origin()) + L"/*";
    webview->AddWebResourceRequestedFilter(packaged.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    listen<ICoreWebView2WebResourceRequestedEventHandler>(webview, &ICoreWebView2::add_WebResourceRequested,
        &ICoreWebView2::remove_WebResourceRequested, IID_ICoreWebView2WebResourceRequestedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            serve_packaged(args);
            return S_OK;
        });
    listen<ICoreWebView2NavigationStartingEventHandler>(webview, &ICoreWebView2::add_NavigationStarting,
        &ICoreWebView2::remove_NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
        [this](
            ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation_starting(args); });
    listen<ICoreWebView2NavigationStartingEventHandler>(webview, &ICoreWebView2::add_FrameNavigationStarting,
        &ICoreWebView2::remove_FrameNavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_frame_navigation_starting(args);
        });
    listen<ICoreWebView2ContentLoadingEventHandler>(webview, &ICoreWebView2::add_ContentLoading,
        &ICoreWebView2::remove_ContentLoading, IID_ICoreWebView2ContentLoadingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            new_document();
            return S_OK;
        });
    listen<ICoreWebView2NavigationCompletedEventHandler>(webview, &ICoreWebView2::add_NavigationCompleted,
        &ICoreWebView2::remove_NavigationCompleted, IID_ICoreWebView2NavigationCompletedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            // A document whose title equals the previous one raises no
            // title change; it must still reach the hook.
            if (!m_title_reported)
                report_title();
            return S_OK;
        });
    listen<ICoreWebView2DocumentTitleChangedEventHandler>(webview, &ICoreWebView2::add_DocumentTitleChanged,
        &ICoreWebView2::remove_DocumentTitleChanged, IID_ICoreWebView2DocumentTitleChangedEventHandler,
        [this](ICoreWebView2*, IUnknown*) {
            report_title();
            return S_OK;
        });
    listen<ICoreWebView2WebMessageReceivedEventHandler>(webview, &ICoreWebView2::add_WebMessageReceived,
        &ICoreWebView2::remove_WebMessageReceived, IID_ICoreWebView2WebMessageReceivedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_web_message(args); });
    listen<ICoreWebView2NewWindowRequestedEventHandler>(webview, &ICoreWebView2::add_NewWindowRequested,
        &ICoreWebView2::remove_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return on_new_window(args); });
    listen<ICoreWebView2PermissionRequestedEventHandler>(webview, &ICoreWebView2::add_PermissionRequested,
        &ICoreWebView2::remove_PermissionRequested, IID_ICoreWebView2PermissionRequestedEventHandler,
        [this](
            ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) { return on_permission_requested(args); });
    listen<ICoreWebView2ProcessFailedEventHandler>(webview, &ICoreWebView2::add_ProcessFailed,
        &ICoreWebView2::remove_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(args); });
    listen<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(webview,
        &ICoreWebView2::add_ContainsFullScreenElementChanged, &ICoreWebView2::remove_ContainsFullScreenElementChanged,
        IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler, [this](ICoreWebView2*, IUnknown*) {
            BOOL contains = FALSE;
            if (SUCCEEDED(m_webview->get_ContainsFullScreenElement(&contains)))
                m_window.set_fullscreen(contains != FALSE);
            return S_OK;
        });
    // A page's window.close() closes nothing: the window is the user's.
    listen<ICoreWebView2WindowCloseRequestedEventHandler>(webview, &ICoreWebView2::add_WindowCloseRequested,
        &ICoreWebView2::remove_WindowCloseRequested, IID_ICoreWebView2WindowCloseRequestedEventHandler,
        [](ICoreWebView2*, IUnknown*) { return S_OK; });
    listen<ICoreWebView2AcceleratorKeyPressedEventHandler>(m_controller.get(),
        &ICoreWebView2Controller::add_AcceleratorKeyPressed, &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
        IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
        [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return on_accelerator_key(args);
        });
    if (auto fourth = m_webview.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        listen<ICoreWebView2DownloadStartingEventHandler>(fourth.get(), &ICoreWebView2_4::add_DownloadStarting,
            &ICoreWebView2_4::remove_DownloadStarting, IID_ICoreWebView2DownloadStartingEventHandler,
            [this](
                ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) { return on_download_starting(args); });
    }
    subscribe_frames();
    if (auto eleventh = m_webview.query<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
        listen<ICoreWebView2ContextMenuRequestedEventHandler>(eleventh.get(),
            &ICoreWebView2_11::add_ContextMenuRequested, &ICoreWebView2_11::remove_ContextMenuRequested,
            IID_ICoreWebView2ContextMenuRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) { return on_context_menu(args); });
    }
}

void Webview2Content::load_first_document(std::string_view query)
{
    const std::string first = packaged_origin() + "/" + m_window.description().first_document + std::string(query);
    m_webview->Navigate(wide(first).c_str());
}

std::string Webview2Content::packaged_origin() const
{
    const AppConfig& config = m_window.app().config();
    return config.packaged_content_scheme + "://" + config.packaged_content_host;
}

bool Webview2Content::is_packaged(const web::Url& url) const
{
    const AppConfig& config = m_window.app().config();
    return url.scheme() == config.packaged_content_scheme && url.hostname() == config.packaged_content_host;
}

void Webview2Content::new_document()
{
    ++m_document;
    m_title_reported = false;
}

void Webview2Content::report_title()
{
    m_title_reported = true;
    LPWSTR title = nullptr;
    if (FAILED(m_webview->get_DocumentTitle(&title)))
        return;
    const std::string text = take_engine_string(title);
    m_window.report_document_title(text);
    trace("webview title " + text);
}

// The page's process is gone (a crash, the memory limit, killed): the view
// keeps its last picture and nothing reloads by itself. The first document
// is loaded afresh, so the user sees the usual start and then the service;
// a process that keeps dying gets the first document's offline state
// instead, from which the user retries when they choose.
HRESULT Webview2Content::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args)
{
    COREWEBVIEW2_PROCESS_FAILED_KIND kind {};
    if (FAILED(args->get_ProcessFailedKind(&kind)))
        return S_OK;
    const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!browser && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
        && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
        return S_OK;
    constexpr auto period = std::chrono::seconds(60);
    constexpr std::size_t automatic_reloads = 3;
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_crashes, [&](auto at) { return now - at >= period; });
    m_crashes.push_back(now);
    new_document();
    const bool offline = m_crashes.size() > automatic_reloads;
    const std::string query = offline ? "?offline" : "";
    if (browser) {
        // The engine itself is gone (an update of the runtime, a crash), and
        // with it this webview and the environment: everything is made
        // anew, from the loop rather than inside the dead engine's callback.
        trace(offline ? "webview engine gone, offline" : "webview engine gone, starting again");
        std::weak_ptr<Alive> alive = m_alive;
        m_window.app().post([this, alive, query] {
            if (!alive.expired())
                restart_engine(query);
        });
        return S_OK;
    }
    trace(offline ? "webview renderer gone, offline" : "webview renderer gone, reloading");
    load_first_document(query);
    return S_OK;
}

void Webview2Content::restart_engine(const std::string& query)
{
    // Its downloads went with the engine's browser process; each ends as one
    // that did not finish, as when it fails. Their hooks may end the window.
    std::weak_ptr<Alive> alive = m_alive;
    fail_downloads_under_way();
    if (alive.expired())
        return;
    for (auto& unsubscribe : m_unsubscribe)
        unsubscribe();
    m_unsubscribe.clear();
    for (auto& prompt : m_prompts) {
        prompt.args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        prompt.deferral->Complete();
    }
    m_prompts.clear();
    if (m_controller)
        m_controller->Close();
    m_controller.reset();
    m_webview.reset();
    m_environment.reset();
    forget_webview2_environment();
    // Whatever the old webview still had under way (a bridge call's answer,
    // a creation's completion) speaks for nothing now.
    m_alive->alive = false;
    m_alive = std::make_shared<Alive>();
    m_first_query = query;
    start([](Status status) {
        if (!status)
            fail_fast("the webview could not be made again: " + status.error().message);
    });
}

void Webview2Content::resize(const RECT& client)
{
    m_bounds = client;
    if (m_controller)
        m_controller->put_Bounds(client);
}

void Webview2Content::visibility_changed(bool visible)
{
    m_visible = visible;
    if (m_controller)
        m_controller->put_IsVisible(visible ? TRUE : FALSE);
}

void Webview2Content::parent_moved()
{
    if (m_controller)
        m_controller->NotifyParentWindowPositionChanged();
}

void Webview2Content::focus()
{
    if (m_controller)
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Webview2Content::scale_changed()
{
    // The engine reads the new scale from the monitor; the bounds it is
    // given are in the window's physical pixels already.
    if (m_controller)
        m_controller->put_Bounds(m_bounds);
}

Result<double> Webview2Content::zoom_level() const
{
    if (!m_controller)
        return m_zoom;
    double factor = 1;
    if (FAILED(m_controller->get_ZoomFactor(&factor)))
        return Error { "the webview does not tell its zoom" };
    return factor;
}

Status Webview2Content::set_zoom_level(double level)
{
    m_zoom = level;
    if (!m_controller)
        return {};
    if (HRESULT result = m_controller->put_ZoomFactor(level); FAILED(result))
        return Error { "the webview did not take the zoom: " + hresult_text(result) };
    return {};
}

} // namespace murvo::runtime::win32
