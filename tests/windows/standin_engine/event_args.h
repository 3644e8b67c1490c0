// The arguments of the engine's events, the web resource request and
// response with their headers, and the download operation: plain holders of
// what the stand-in raises and of what the handlers set.
#pragma once

#include "engine.h"

namespace standin {

// HTTP headers in order; names compared without case.
class Headers {
public:
    // A list of pairs instead of a map keeps the order of arrival and lets one name occur more
    // than once. With two Set-Cookie entries, all() can hand back both while find() has room for a
    // single value.
    std::vector<std::pair<std::wstring, std::wstring>> entries;

    // Parses "Name: value" lines separated by CRLF (or LF).
    void parse(std::wstring_view text);
    // The optional tells a header that is absent from one that is present with an empty value, so
    // callers must test it before they read it.
    std::optional<std::wstring> find(std::wstring_view name) const;
    std::vector<std::pair<std::wstring, std::wstring>> all(std::wstring_view name) const;
    void set(std::wstring_view name, std::wstring_view value);
    void remove(std::wstring_view name);
    std::string joined() const;
};

// Walks a list of its own, not the collection it came from, so a handler may change the headers
// while it iterates without moving or invalidating anything here. The same type serves request and
// response headers.
class HeadersIterator final : public Object<Defaults_ICoreWebView2HttpHeadersCollectionIterator> {
public:
    // Taken by value and then moved: a temporary such as the result of Headers::all() is passed on
    // without a copy, while passing Headers::entries itself copies the list and leaves the
    // collection whole.
    explicit HeadersIterator(std::vector<std::pair<std::wstring, std::wstring>> entries)
        : entries_(std::move(entries))
    {
    }
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override;
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override;

private:
    std::vector<std::pair<std::wstring, std::wstring>> entries_;
    // Index into entries_, starting at the first pair. With an empty list even 0 is past the end,
    // so it has to be compared with entries_.size() before it is used to read a pair.
    std::size_t position_ = 0;
};

class RequestHeaders final : public Object<Defaults_ICoreWebView2HttpRequestHeaders> {
public:
    Headers headers;
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;
};

// Unlike the request's headers, these can be appended to but have no set or remove in their
// interface, so a repeated name is a normal state here and GetHeaders is the way to see every
// value.
class ResponseHeaders final : public Object<Defaults_ICoreWebView2HttpResponseHeaders> {
public:
    Headers headers;
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override;
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;
};

class ResourceRequest final : public Object<Defaults_ICoreWebView2WebResourceRequest> {
public:
    std::wstring uri;
    std::wstring method = L"GET";
    // Null until a body is given, so a plain GET carries no stream and readers must expect a null
    // pointer.
    ComPtr<IStream> content;
    ComPtr<RequestHeaders> headers = make<RequestHeaders>();

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Content(IStream** value) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* value) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** value) override;
};

class ResourceResponse final : public Object<Defaults_ICoreWebView2WebResourceResponse> {
public:
    ComPtr<IStream> content;
    ComPtr<ResponseHeaders> headers = make<ResponseHeaders>();
    // Kept apart from the reason phrase, and nothing ties the two fields together. Code that
    // writes 404 here directly must write the reason as well, or the response reads 404 OK.
    int status = 200;
    std::wstring reason = L"OK";

    HRESULT STDMETHODCALLTYPE get_Content(IStream** value) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* value) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** value) override;
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* value) override;
    HRESULT STDMETHODCALLTYPE put_StatusCode(int value) override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR value) override;

    // The content from its start to its end.
    std::string body() const;
};

// Carries a request to the handlers and their answer back. Because it is Deferrable, the answer
// may come after the handlers have returned, so response is to be read once the deferral has
// completed and not right after the event is raised.
class ResourceRequestedArgs final : public Object<Defaults_ICoreWebView2WebResourceRequestedEventArgs2>,
                                    public Deferrable {
public:
    ComPtr<ResourceRequest> request = make<ResourceRequest>();
    // Held by its interface and not as ResourceResponse, since a handler may supply any object
    // that implements it. It stays null until one is put, and null means that nobody has answered
    // the request.
    ComPtr<ICoreWebView2WebResourceResponse> response;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** value) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** value) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) override;
    HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* value) override;
};

class NavigationStartingArgs final : public Object<Defaults_ICoreWebView2NavigationStartingEventArgs3> {
public:
    std::wstring uri;
    BOOL user_initiated = FALSE;
    // Tells a later hop from the first one. A Navigation has one id for all its hops, so the id
    // alone cannot show that this event is about a redirect.
    BOOL redirected = FALSE;
    UINT64 id = 0;
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    BOOL cancel = FALSE;
    ComPtr<RequestHeaders> headers = make<RequestHeaders>();

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return out_string(value, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out(value, user_initiated); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return out(value, redirected); }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** value) override
    {
        return give(headers, value);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return out(value, cancel); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override
    {
        // The last writer wins: a handler that puts FALSE takes back the TRUE of a handler that
        // ran before it.
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override { return out(value, id); }
    HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* value) override
    {
        return out(value, kind);
    }
};

// Reports the end of a navigation with the same id as its starting event, which is how a listener
// pairs the two. The defaults describe a success.
class NavigationCompletedArgs final : public Object<Defaults_ICoreWebView2NavigationCompletedEventArgs2> {
public:
    // Independent of the error and the status below. Whoever reports a failure has to set all
    // three, because changing this one alone leaves an unknown error and a status of 200 beside
    // it.
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 id = 0;
    int status = 200;

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return out(value, success); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override
    {
        return out(value, error);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override { return out(value, id); }
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override { return out(value, status); }
};

class SourceChangedArgs final : public Object<Defaults_ICoreWebView2SourceChangedEventArgs> {
public:
    // TRUE stands for a move to another document; a change of address within the same document has
    // to be marked FALSE by the raiser.
    BOOL new_document = TRUE;
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override { return out(value, new_document); }
};

class ContentLoadingArgs final : public Object<Defaults_ICoreWebView2ContentLoadingEventArgs> {
public:
    BOOL error_page = FALSE;
    // Must be the id of the navigation in progress, as listeners match this event by it to the
    // starting and completed events.
    UINT64 id = 0;
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return out(value, error_page); }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override { return out(value, id); }
};

class DomContentLoadedArgs final : public Object<Defaults_ICoreWebView2DOMContentLoadedEventArgs> {
public:
    UINT64 id = 0;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override { return out(value, id); }
};

// The message is kept in its JSON form alone, and the plain string is derived from it on request,
// so the two getters cannot disagree about what was sent.
class WebMessageArgs final : public Object<Defaults_ICoreWebView2WebMessageReceivedEventArgs2> {
public:
    std::wstring source;
    // JSON text, not the bare message. The string hi is stored as four characters with its quotes,
    // while an object is stored as its braces and members.
    std::wstring json;

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return out_string(value, source); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return out_string(value, json); }
    // Has to undo the JSON quoting and escapes, so it cannot hand out json as it stands. For a
    // message that is an object or a number there is no string to give, which is why the caller
    // must check the result.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override;
};

// A handler can answer in two independent ways, by supplying a window and by marking the request
// handled. Since it is Deferrable, both may be set after the handler returns, so they are to be
// read once the deferral is over.
class NewWindowArgs final : public Object<Defaults_ICoreWebView2NewWindowRequestedEventArgs3>, public Deferrable {
public:
    std::wstring uri;
    BOOL user_initiated = FALSE;
    BOOL handled = FALSE;
    // Null means that no handler offered a window. It is held by interface because the handler
    // chooses the object.
    ComPtr<ICoreWebView2> new_window;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return out_string(value, uri); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* value) override
    {
        // The smart pointer takes its own reference and drops the one it held, so a second put
        // replaces the first and a null put clears it.
        new_window = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** value) override { return give(new_window, value); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
    {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out(value, handled); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out(value, user_initiated); }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return get_deferral(deferral); }
    // The window has no name in this engine: the call yields an empty string and is no error.
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return out_string(value, L""); }
};

// The request goes out in uri, kind and user_initiated, and the answer comes back in state,
// handled and saves. The answer may be deferred, so it is to be read after the deferral completes.
class PermissionArgs final : public Object<Defaults_ICoreWebView2PermissionRequestedEventArgs3>, public Deferrable {
public:
    std::wstring uri;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    BOOL user_initiated = FALSE;
    // DEFAULT means that no handler has decided. It is a third outcome beside allow and deny, and
    // must not be treated as either of them.
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    // Separate from state: in WebView2 a handler on a frame sets it to keep the request from going
    // on to the handlers of the webview.
    BOOL handled = FALSE;
    // TRUE unless a handler objects, so an answer counts as one to be remembered by default.
    BOOL saves = TRUE;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return out_string(value, uri); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override
    {
        return out(value, kind);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out(value, user_initiated); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override { return out(value, state); }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override
    {
        state = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return get_deferral(deferral); }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out(value, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
    {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override { return out(value, saves); }
    HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override
    {
        saves = value;
        return S_OK;
    }
};

class ProcessFailedArgs final : public Object<Defaults_ICoreWebView2ProcessFailedEventArgs3> {
public:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
    // The literal is too large for a signed 32-bit int, so it is unsigned and needs the cast. The
    // bits stay the same and a reader of get_ExitCode sees the negative number -1073741819.
    int exit_code = static_cast<int>(0xC0000005);

    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override
    {
        return out(value, kind);
    }
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) override
    {
        return out(value, reason);
    }
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* value) override { return out(value, exit_code); }
    HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* value) override { return out_string(value, L""); }
};

// Describes one key event and collects two answers. There is no deferral, so they must be given
// before the handler returns; Controller::key reports to its caller whether the key down was
// handled.
class AcceleratorKeyArgs final : public Object<Defaults_ICoreWebView2AcceleratorKeyPressedEventArgs2> {
public:
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    UINT virtual_key = 0;
    INT lparam = 0;
    // The braces zero every member of the struct, so a raiser that leaves the status alone does
    // not hand out stray bytes.
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status {};
    BOOL handled = FALSE;
    // Not the opposite of handled: a handler can switch off the browser's own use of the key and
    // still leave the key unhandled, so both fields have to be looked at.
    BOOL browser_key_enabled = TRUE;

    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override { return out(value, kind); }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override { return out(value, virtual_key); }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override { return out(value, lparam); }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* value) override
    {
        return out(value, status);
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out(value, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
    {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* value) override
    {
        return out(value, browser_key_enabled);
    }
    HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL value) override
    {
        browser_key_enabled = value;
        return S_OK;
    }
};

class FrameCreatedArgs final : public Object<Defaults_ICoreWebView2FrameCreatedEventArgs> {
public:
    ComPtr<ICoreWebView2Frame> frame;
    HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** value) override { return give(frame, value); }
};

// A download whose whole content is known beforehand. start() writes it out in steps from the
// loop, and received, state and reason follow the progress, each change being announced through
// the matching event. Handlers read the new values from this same object, so a field must be
// updated before its event is raised.
class DownloadOperation final : public Object<Defaults_ICoreWebView2DownloadOperation> {
public:
    std::wstring uri;
    std::wstring disposition;
    std::wstring mime_type;
    // The complete body, held in a string that knows its length, so zero bytes within it are kept.
    // It also supplies the total size.
    std::string bytes;
    // Bytes written so far, from 0 up to bytes.size().
    INT64 received = 0;
    // Where start() writes. It has to be in place before start() is called.
    std::wstring path;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    // Goes with state: NONE while the download runs or has completed, and a real reason once it is
    // interrupted. Set both before state_changed is raised, since a handler may ask for either.
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    Event<ICoreWebView2BytesReceivedChangedEventHandler> bytes_received_changed;
    Event<ICoreWebView2EstimatedEndTimeChangedEventHandler> estimated_end_time_changed;
    Event<ICoreWebView2StateChangedEventHandler> state_changed;
    int ending = 0; // STANDIN_DOWNLOAD_COMPLETES, _FAILS or _STALLS
    std::shared_ptr<Completion> completion;
    // The browser process that carried it has exited: nothing of it moves
    // or is reported again.
    bool browser_gone = false;

    // Writes the bytes to the path in two parts, from the loop, and ends.
    void start();
    // Parts are written from the loop, so a step may still be queued when the process exits. Such
    // a step has to look at browser_gone before it writes or raises anything.
    void browser_exited();

    HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(
        ICoreWebView2BytesReceivedChangedEventHandler* handler, EventRegistrationToken* token) override
    {
        // The text names the event for Event and must stay the same in the add and the remove, so
        // that the two can be matched.
        return bytes_received_changed.add(handler, token, "Download.BytesReceivedChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override
    {
        return bytes_received_changed.remove(token, "Download.BytesReceivedChanged");
    }
    HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(
        ICoreWebView2EstimatedEndTimeChangedEventHandler* handler, EventRegistrationToken* token) override
    {
        return estimated_end_time_changed.add(handler, token, "Download.EstimatedEndTimeChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken token) override
    {
        return estimated_end_time_changed.remove(token, "Download.EstimatedEndTimeChanged");
    }
    HRESULT STDMETHODCALLTYPE add_StateChanged(
        ICoreWebView2StateChangedEventHandler* handler, EventRegistrationToken* token) override
    {
        return state_changed.add(handler, token, "Download.StateChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override
    {
        return state_changed.remove(token, "Download.StateChanged");
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return out_string(value, uri); }
    HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override { return out_string(value, disposition); }
    HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override { return out_string(value, mime_type); }
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override
    {
        // The total is known from the start and does not depend on progress: for a body of 10
        // bytes it is 10 even while received is still 0.
        return out(value, static_cast<INT64>(bytes.size()));
    }
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override { return out(value, received); }
    HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* value) override { return out_string(value, L""); }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override { return out_string(value, path); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override { return out(value, state); }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override
    {
        return out(value, reason);
    }
    HRESULT STDMETHODCALLTYPE Cancel() override;
    // An interrupted download is final here, whatever its reason, so callers have no resume to
    // offer.
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* value) override { return out(value, FALSE); }

private:
    void write_part(std::size_t end);
    void interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON why);
    void finish();
};

// Lets handlers cancel a download or redirect it before it begins. As the answer may be deferred,
// the operation must not be started until the deferral has completed.
class DownloadStartingArgs final : public Object<Defaults_ICoreWebView2DownloadStartingEventArgs>, public Deferrable {
public:
    ComPtr<DownloadOperation> operation;
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
    // A proposal, separate from the path in the operation. Putting a new one changes this field
    // alone, so the final value has to be handed to operation->path before start().
    std::wstring path;

    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override
    {
        return give(operation, value);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return out(value, cancel); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override
    {
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override { return out_string(value, path); }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override
    {
        // Assigning a null pointer to a wstring is undefined, so null is refused and the earlier
        // path stays. An empty string is accepted and stored.
        if (!value)
            return E_INVALIDARG;
        path = value;
        // Reported after the assignment, so the text shows the path now in force; a refused null
        // is not reported at all.
        report("Download.put_ResultFilePath " + utf8(path));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out(value, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
    {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return get_deferral(deferral); }
};

} // namespace standin
