// The environment, the controller with its page window, the webview, its
// settings and its frames.
#pragma once

#include "engine.h"
#include "event_args.h"

namespace standin {

// The root from which the other objects are made: controllers, their options, and requests and
// responses. Webviews and controllers hold counted references to it, so it lives at least as long
// as they do.
class Environment final : public Object<Defaults_ICoreWebView2Environment14> {
public:
    Environment(std::wstring browser_folder, std::wstring user_data_folder);

    // The HRESULT speaks for the call itself; the controller, or a failure to make one, is
    // delivered through the handler.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    // The headers come as one block of text, the form that Headers::parse reads, with a line for
    // each header. The response is returned at once through the last parameter and needs no
    // handler.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    // Builds a request with the parts that ResourceRequest holds: the address, the method, the
    // body stream and the headers as one block of text.
    HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* post_data, LPCWSTR headers,
        ICoreWebView2WebResourceRequest** value) override;
    HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* value) override;
    // The first half of a pair: the caller gets an options object here, sets what it wants on it,
    // and passes it to CreateCoreWebView2ControllerWithOptions. Changes made after that call come
    // too late to be counted on.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** value) override;
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(HWND parent,
        ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;

    // A reference into this object, valid as long as the environment lives; copy the string to
    // keep it longer.
    const std::wstring& user_data_folder() const { return user_data_folder_; }

private:
    std::wstring browser_folder_;
    std::wstring user_data_folder_;
};

// A plain record of what the caller asked for. The put methods store the value and succeed; they
// do not check whether a profile name or a locale is well formed.
class ControllerOptions final : public Object<Defaults_ICoreWebView2ControllerOptions2> {
public:
    std::wstring profile;
    BOOL in_private = FALSE;
    std::wstring locale;

    HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override { return out_string(value, profile); }
    HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override
    {
        // A raw null must not reach the wstring assignment, so the pointer goes through or_empty
        // first. The put therefore reports success for any argument, unlike put_ResultFilePath,
        // which refuses null.
        profile = or_empty(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override { return out(value, in_private); }
    HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override
    {
        in_private = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* value) override { return out_string(value, locale); }
    HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR value) override
    {
        locale = or_empty(value);
        return S_OK;
    }
};

// Every setting, with the engine's defaults; each put is reported.
class Settings final : public Object<Defaults_ICoreWebView2Settings9> {
public:
    // The map of flags starts out empty, so the constructor has to enter a default for every name
    // in the STANDIN_FLAG list below. A name left out makes flag() throw.
    Settings();
    // Throws std::out_of_range for an unknown name, so a misspelt setting shows up at once and
    // does not pass for one that is off. BOOL is an int, and the comparison turns any non-zero
    // value, such as 2, into true.
    bool flag(const std::string& name) const { return flags_.at(name) != FALSE; }
    const std::wstring& user_agent() const { return user_agent_; }
    // "Settings.<name>" as text, if it is one.
    std::optional<std::string> property(const std::string& name) const;

// Makes the getter and the setter of one flag. From IsScriptEnabled it builds get_IsScriptEnabled
// and put_IsScriptEnabled, and both pass the text "IsScriptEnabled" as the key into the map. A
// misspelt name does not compile, because override finds no such method in the interface.
#define STANDIN_FLAG(Name)                                                                                             \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override                                                         \
    {                                                                                                                  \
        return get_flag(#Name, value);                                                                                 \
    }                                                                                                                  \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override                                                          \
    {                                                                                                                  \
        return put_flag(#Name, value);                                                                                 \
    }
    // To add a flag, put it in this list and give it a default in the constructor. The spelling
    // here is also the key that flag() expects, as in flag("IsScriptEnabled").
    STANDIN_FLAG(IsScriptEnabled)
    STANDIN_FLAG(IsWebMessageEnabled)
    STANDIN_FLAG(AreDefaultScriptDialogsEnabled)
    STANDIN_FLAG(IsStatusBarEnabled)
    STANDIN_FLAG(AreDevToolsEnabled)
    STANDIN_FLAG(AreDefaultContextMenusEnabled)
    STANDIN_FLAG(AreHostObjectsAllowed)
    STANDIN_FLAG(IsZoomControlEnabled)
    STANDIN_FLAG(IsBuiltInErrorPageEnabled)
    STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled)
    STANDIN_FLAG(IsPasswordAutosaveEnabled)
    STANDIN_FLAG(IsGeneralAutofillEnabled)
    STANDIN_FLAG(IsPinchZoomEnabled)
    STANDIN_FLAG(IsSwipeNavigationEnabled)
    STANDIN_FLAG(IsReputationCheckingRequired)
    STANDIN_FLAG(IsNonClientRegionSupportEnabled)
#undef STANDIN_FLAG
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override
    {
        return out_string(value, user_agent_);
    }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;

private:
    // Being const, it cannot use the map's operator[], which would insert a missing name with
    // FALSE; it has to look the name up.
    HRESULT get_flag(const char* name, BOOL* value) const;
    HRESULT put_flag(const char* name, BOOL value);

    // Keyed by the setting's name without get_ or put_.
    std::map<std::string, BOOL> flags_;
    std::wstring user_agent_;
};

// Frame and WebView refer to each other. Frame needs just a pointer, so this declaration is enough
// until the class itself follows below.
class WebView;

// A sub-frame of the top document.
class Frame final : public Object<Defaults_ICoreWebView2Frame6> {
public:
    // The owner hands out the id and must outlive its use through owner_, since the frame takes no
    // reference to it.
    Frame(WebView* owner, UINT32 id, std::wstring name, std::wstring url);

    UINT32 id() const { return id_; }
    const std::wstring& url() const { return url_; }
    bool destroyed() const { return destroyed_; }
    // Ends the frame's life in the document, not that of the object. Code under test may still
    // hold a reference, so the object stays callable and answers from the destroyed flag.
    void destroy();
    // This event and the next are public because the webview raises them, for a message or a
    // permission request that comes from the frame. The other events of the frame are private to
    // it.
    Event<ICoreWebView2FrameWebMessageReceivedEventHandler> web_message_received;
    Event<ICoreWebView2FramePermissionRequestedEventHandler> permission_requested;

    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE add_NameChanged(
        ICoreWebView2FrameNameChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_Destroyed(
        ICoreWebView2FrameDestroyedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2FrameNavigationStartingEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2FrameNavigationCompletedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
    // The outcome of the script comes through the handler; the return value speaks for the call
    // alone.
    HRESULT STDMETHODCALLTYPE ExecuteScript(
        LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2FrameWebMessageReceivedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(
        ICoreWebView2FramePermissionRequestedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* value) override;

private:
    // Not a counted reference. WebView holds its frames through ComPtr, so a ComPtr back to it
    // would form a cycle and neither would ever be freed. The cost is that a frame kept by a
    // handler can outlive its webview, and must not follow this pointer then.
    WebView* owner_;
    UINT32 id_;
    std::wstring name_;
    std::wstring url_;
    // Goes from false to true once and does not go back: a new document gets new Frame objects
    // with new ids.
    bool destroyed_ = false;
    Event<ICoreWebView2FrameNameChangedEventHandler> name_changed_;
    Event<ICoreWebView2FrameDestroyedEventHandler> destroyed_event_;
    Event<ICoreWebView2FrameNavigationStartingEventHandler> navigation_starting_;
    Event<ICoreWebView2FrameNavigationCompletedEventHandler> navigation_completed_;
};

// Needed for the pointer in WebView; Controller is defined last because it holds the webview
// through a ComPtr.
class Controller;

// One navigation of the top document, from its first hop to its end.
struct Navigation {
    // Real ids count up from 1, see next_navigation_, which leaves 0 to mean that no navigation
    // has begun.
    UINT64 id = 0;
    // The addresses in order, the first one requested and then each redirect. With hops a, b and
    // c, a is hop 0 and b and c are redirects; if a handler cancels b, done receives 1.
    std::vector<std::wstring> hops;
    // Index of the hop being handled. It must stay below hops.size(), so an empty list of hops has
    // nothing that it could point to.
    std::size_t hop = 0;
    BOOL user_initiated = FALSE;
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    // Empty when no title was given, which differs from a document whose title is the empty
    // string.
    std::optional<std::wstring> title;
    int status = 200;
    // Where a back or forward navigation lands in the history.
    std::size_t history_index = 0;
    // Called once with the cancelled hop's index or STANDIN_LOADED.
    std::function<void(int)> done;
};

// Plays the engine's part from two sides. The lower-case methods let a test act as the page and
// the browser, and the interface methods serve the code under test. Both work on the same state,
// so a navigation begun from either side goes through the same steps, and the newest one replaces
// any that is still under way.
class WebView final : public Object<Defaults_ICoreWebView2_27> {
public:
    // The environment is shared and counted. The controller is a plain pointer, because the
    // controller owns this object and not the other way round.
    WebView(ComPtr<Environment> environment, Controller* controller);
    ~WebView() override;

    // The control API's side.
    void navigate(std::vector<std::wstring> hops, BOOL user_initiated, std::optional<std::wstring> title,
        std::function<void(int)> done);
    void set_title(std::wstring title);
    // Returns the number by which the test names the frame later, in frame() and web_message().
    int create_frame(std::wstring name, std::wstring url);
    // A borrowed pointer with no reference added. A new document can drop its frames, so wrap it
    // in a ComPtr if it has to survive beyond the current step.
    Frame* frame(int id);
    // The source is optional so that a test can state a sender of its own; without one the address
    // has to come from the document or frame that sends.
    int web_message(std::wstring json, int frame, std::optional<std::wstring> source);
    void crash(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // Handlers may take a deferral, so the outcome can arrive after this call has returned. It is
    // therefore delivered through done, whose shared ownership keeps it alive until then.
    void new_window(std::wstring url, BOOL user_initiated, const std::shared_ptr<Completion>& done);
    void permission(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring url, BOOL user_initiated, Frame* frame,
        const std::shared_ptr<Completion>& done);
    // Takes over the operation, which must have its address and bytes set by now, as the handlers
    // can read them while they decide about the path or cancel it.
    void download(ComPtr<DownloadOperation> operation, const std::shared_ptr<Completion>& done);
    // Raises WebResourceRequested when a filter matches: false when none does.
    bool request_resource(const std::wstring& url, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        std::function<void(ResourceRequestedArgs&)> answered);
    void full_screen(bool on);
    void close_requested();
    // The context menu over a link or the page: finishes with the number of
    // items left, or -1 when the code under test showed its own.
    void context_menu(std::optional<std::wstring> link, const std::shared_ptr<Completion>& done);
    void closed();
    std::optional<std::string> property(const std::string& name) const;
    const std::vector<std::pair<std::wstring, std::wstring>>& document_scripts() const { return scripts_; }
    // The settings object is created along with the webview, so there is one to dereference from
    // the start. The reference must not be kept after the webview is gone.
    Settings& settings() { return *settings_.Get(); }
    Controller* controller() const { return controller_; }
    std::wstring last_download_path;
    std::string last_context_menu;
    // The downloads it started, which its browser process carries.
    std::vector<ComPtr<DownloadOperation>> downloads;

    // ICoreWebView2
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    // Differs from the control side's navigate() in the case of one letter. This one takes a
    // single address from the code under test, while the other takes the whole chain of hops that
    // a test has laid out.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(
        ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_SourceChanged(
        ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(
        ICoreWebView2HistoryChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
        ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(
        ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(
        ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
    // The id of the script arrives through the handler, not as a return value, and is what
    // RemoveScriptToExecuteOnDocumentCreated expects. A caller that passes no handler has no way
    // to learn it.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE ExecuteScript(
        LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override;
    // Goes to an entry that is already in the history. The target travels as
    // Navigation::history_index, since the position must not move before the navigation really
    // commits and could still be cancelled.
    HRESULT STDMETHODCALLTYPE GoBack() override;
    HRESULT STDMETHODCALLTYPE GoForward() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
        ICoreWebView2DocumentTitleChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
    // Adding a handler is not enough to be called: request_resource raises the event when a filter
    // matches, so a filter must be added as well.
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    // Takes the same pair of address pattern and context that was given when the filter was added,
    // as there is no token to name it by.
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
        ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override;
    // ICoreWebView2_2 .. _27
    HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(
        ICoreWebView2DOMContentLoadedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
    HRESULT STDMETHODCALLTYPE add_FrameCreated(
        ICoreWebView2FrameCreatedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(
        ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override;
    HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
        ICoreWebView2ContextMenuRequestedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override;
    HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* value) override;

private:
    bool usable() const;
    // A navigation passes through starting, request, commit and loaded, in that order. Handlers
    // run in between and may navigate again or stop, so each step has to ask superseded() before
    // it goes on. The shared pointer keeps the record alive while an answer to the request is
    // awaited.
    void step_starting(std::shared_ptr<Navigation> navigation);
    void step_request(std::shared_ptr<Navigation> navigation);
    // The point from which the new document counts: its address, history entry and frames belong
    // after this step, as a navigation cancelled earlier must leave the old document as it was.
    void step_commit(std::shared_ptr<Navigation> navigation);
    void step_loaded(std::shared_ptr<Navigation> navigation);
    // Ends a navigation that a newer one (or Stop) replaced.
    bool superseded(const std::shared_ptr<Navigation>& navigation);
    // The one place for an ending, good or bad. success and error are meant for the completed
    // event, and result for done: the index of the cancelled hop or STANDIN_LOADED. As done may be
    // called once, a navigation must not get here twice.
    void complete(
        const std::shared_ptr<Navigation>& navigation, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS error, int result);
    // Covers what all navigations have in common. Title, status, history index and done are not
    // among its parameters, so the caller sets them on the returned record before the first step
    // runs.
    std::shared_ptr<Navigation> begin(
        std::vector<std::wstring> hops, BOOL user_initiated, COREWEBVIEW2_NAVIGATION_KIND kind);
    void destroy_frames();

    ComPtr<Environment> environment_;
    // Not counted: the controller holds this object through webview_, and a counted pointer back
    // would keep both alive for good.
    Controller* controller_;
    ComPtr<Settings> settings_ = make<Settings>();
    bool closed_ = false;
    std::wstring source_ = L"about:blank";
    std::wstring title_ = L"about:blank";
    // Addresses in order of visit. It is empty at first although source_ already reads
    // about:blank.
    std::vector<std::wstring> history_;
    // Index of the current entry, meaningful when history_ is not empty. With three entries and
    // position 1, back leads to 0 and forward to 2. Compare position + 1 with size(), because
    // size() - 1 wraps to a huge number for an empty list.
    std::size_t history_position_ = 0;
    // The id for the next navigation. It only counts up, so an id is not used again within this
    // webview.
    UINT64 next_navigation_ = 1;
    // Id of the newest navigation. A step whose own id differs belongs to one that has been
    // replaced, which is what superseded() is there to detect.
    UINT64 current_navigation_ = 0;
    bool crashed_ = false;
    bool full_screen_ = false;
    bool download_dialog_open_ = false;
    std::vector<std::pair<std::wstring, std::wstring>> scripts_;
    // A counter of its own, not derived from the size of the list. After three scripts are added
    // and the second is removed, size() + 1 would give 3 again, an id still in use, while the
    // counter gives 4.
    int next_script_ = 1;
    // Address pattern and context together make up a filter; a request has to fit both parts of
    // the same pair.
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
    // Counted references, so a frame stays valid for the webview even if no handler keeps it, and
    // may live on with a handler after it leaves this list.
    std::vector<ComPtr<Frame>> frames_;
    // The first sub-frame gets 2, so a sub-frame never has the id 0 or 1.
    UINT32 next_frame_ = 2;

    // Each add and remove pair of the interface works on one of these members. Tokens belong to
    // the Event that issued them, so both halves of a pair must name the same member.
    Event<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    Event<ICoreWebView2ContentLoadingEventHandler> content_loading_;
    Event<ICoreWebView2SourceChangedEventHandler> source_changed_;
    Event<ICoreWebView2HistoryChangedEventHandler> history_changed_;
    Event<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
    Event<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening_;
    Event<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
    Event<ICoreWebView2ProcessFailedEventHandler> process_failed_;
    Event<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
    Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
    Event<ICoreWebView2DocumentTitleChangedEventHandler> document_title_changed_;
    Event<ICoreWebView2ContainsFullScreenElementChangedEventHandler> full_screen_changed_;
    Event<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
    Event<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested_;
    Event<ICoreWebView2DOMContentLoadedEventHandler> dom_content_loaded_;
    Event<ICoreWebView2FrameCreatedEventHandler> frame_created_;
    Event<ICoreWebView2DownloadStartingEventHandler> download_starting_;
    Event<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested_;
};

// Owns the webview and stands for its place in the host window: bounds, visibility, zoom, focus
// and keys. A test plays the user through the lower-case methods, and the code under test hears of
// it through the events.
class Controller final : public Object<Defaults_ICoreWebView2Controller4> {
public:
    Controller(ComPtr<Environment> environment, HWND parent);
    ~Controller() override;

    // The window that stands for the page, not the host's own window, which get_ParentWindow
    // returns.
    HWND page() const { return page_; }
    // Borrowed, without a reference added, unlike get_CoreWebView2, whose caller receives one to
    // release.
    WebView* webview() const { return webview_.Get(); }
    bool closed() const { return closed_; }
    std::optional<std::string> property(const std::string& name) const;
    // The user's side.
    void user_zoom(double factor);
    void focus_page();
    // A key in the page: whether the code under test handled its down.
    bool key(UINT virtual_key, bool ctrl, bool shift, bool alt);
    // One entry for both directions: true belongs to the GotFocus event and false to LostFocus.
    void page_focus_changed(bool got);

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* value) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override;
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* value) override;
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override;
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
        ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override;
    // Sets both values in one call, so the host need not pass through a state with the new bounds
    // and the old zoom.
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
        ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_GotFocus(
        ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_LostFocus(
        ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* value) override;
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND value) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    // Ends the page but not the object, which lives until the last reference is released. Calls
    // can therefore still arrive afterwards, and closed_ is there to tell them apart.
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) override;
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override;
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* value) override;
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double value) override;
    HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override;
    HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(
        ICoreWebView2RasterizationScaleChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* value) override;
    HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE value) override;

private:
    void set_zoom(double factor);

    ComPtr<Environment> environment_;
    // The owning reference. The webview points back with a plain pointer, so it must not use that
    // pointer once this controller is destroyed.
    ComPtr<WebView> webview_;
    // Has no default because the constructor receives it. Window handles are not counted, so the
    // host has to keep the window alive.
    HWND parent_;
    // Null as long as there is no page window, so check it before passing it to a window function.
    HWND page_ = nullptr;
    // All zero at first, which is an empty area: nothing of the page has a size until the host
    // sets the bounds.
    RECT bounds_ {};
    BOOL visible_ = TRUE;
    // A factor and not a percentage: 1.0 is the natural size and 1.5 is 150 percent.
    double zoom_ = 1.0;
    // The order is alpha, red, green, blue, so this is opaque white. An alpha of 0 would make it
    // transparent.
    COREWEBVIEW2_COLOR background_ { 255, 255, 255, 255 };
    double scale_ = 1.0;
    BOOL detect_scale_ = TRUE;
    // Bounds are taken as physical pixels, so a width of 300 stays 300 when the scale is 1.5. In
    // the other mode WebView2 multiplies by the scale, and a width of 200 covers 300 pixels.
    COREWEBVIEW2_BOUNDS_MODE bounds_mode_ = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
    bool closed_ = false;
    Event<ICoreWebView2ZoomFactorChangedEventHandler> zoom_changed_;
    Event<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested_;
    // Has the same handler type as lost_focus_, so the compiler does not notice if an add or
    // remove uses the wrong one of the two.
    Event<ICoreWebView2FocusChangedEventHandler> got_focus_;
    Event<ICoreWebView2FocusChangedEventHandler> lost_focus_;
    Event<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_;
    Event<ICoreWebView2RasterizationScaleChangedEventHandler> scale_changed_;
};

} // namespace standin
