// The webview: navigations with their events in the engine's order, the
// document's scripts, title, frames and messages, resource requests through
// the filters, new windows, downloads, permissions and a renderer crash.

#include "objects.h"
#include "standin_engine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cwctype>

namespace standin {

namespace {

// Gives the names used in the report and in the Filters property. A context without a case of its
// own comes out as OTHER.
const char* context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    switch (context) {
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL:
        return "ALL";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT:
        return "DOCUMENT";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET:
        return "STYLESHEET";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE:
        return "IMAGE";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA:
        return "MEDIA";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT:
        return "FONT";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT:
        return "SCRIPT";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST:
        return "XML_HTTP_REQUEST";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH:
        return "FETCH";
    default:
        return "OTHER";
    }
}

// The filters' wildcard: '*' stands for any run of characters; letters
// match without case.
bool matches(std::wstring_view pattern, std::wstring_view text)
{
    // Scans greedily and falls back to the latest star. With "a*c" and "abcc", the star first
    // stands for nothing, then for "b", then for "bc" once the first c leaves text over; the last
    // c ends both strings and they match.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::wstring_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            // The star is taken as an empty run at first; star and resume remember where to come
            // back to if what follows does not fit.
            star = p++;
            resume = t;
        } else if (p < pattern.size() && std::towlower(pattern[p]) == std::towlower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::wstring_view::npos) {
            // Lets the latest star swallow one more character and tries the rest of the pattern
            // again. Earlier stars need no second try, since the latest one can take up whatever
            // they would have.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end match nothing at all, so "*" also accepts an empty text. Other
    // pattern characters left over mean no match.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// The text must be one whole JSON value. Bare values such as 1 or "hi" pass, an empty text does
// not, and accept() reports bad input by its result rather than by an exception.
bool is_json(std::wstring_view text)
{
    return nlohmann::json::accept(utf8(text));
}

} // namespace

WebView::WebView(ComPtr<Environment> environment, Controller* controller)
    : environment_(std::move(environment))
    , controller_(controller)
{
    // The list holds plain pointers without references, so closed() and the destructor have to
    // take this one out again.
    open_webviews().push_back(this);
}

WebView::~WebView()
{
    std::erase(open_webviews(), this);
}

// May be called repeatedly; the first call does the work. The flag is set before the frames are
// destroyed, and the controller pointer is dropped because the webview can outlive its controller
// through references held elsewhere. Steps still posted notice the flag in superseded().
void WebView::closed()
{
    if (closed_)
        return;
    closed_ = true;
    controller_ = nullptr;
    current_navigation_ = 0;
    destroy_frames();
    std::erase(open_webviews(), this);
}

bool WebView::usable() const
{
    return !closed_;
}

// Returns from the method that uses it. The methods write their report line before this check, so
// a call on a closed webview still shows up in the report.
#define STANDIN_OPEN()                                                                                                 \
    if (!usable())                                                                                                     \
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// --- Navigation ---------------------------------------------------------------

std::shared_ptr<Navigation> WebView::begin(
    std::vector<std::wstring> hops, BOOL user_initiated, COREWEBVIEW2_NAVIGATION_KIND kind)
{
    auto navigation = std::make_shared<Navigation>();
    // The id, not the object's address, is what later steps compare with current_navigation_ to
    // learn whether they are still wanted.
    navigation->id = next_navigation_++;
    navigation->hops = std::move(hops);
    navigation->user_initiated = user_initiated;
    navigation->kind = kind;
    // A new navigation replaces the one under way, which ends cancelled.
    current_navigation_ = navigation->id;
    // The posted closure holds a reference, so the webview survives until the step runs. Because
    // the first step is posted and not called, the caller can still fill in title, done or
    // history_index on the returned navigation.
    ComPtr<WebView> self(this);
    post([self, navigation] { self->step_starting(navigation); });
    return navigation;
}

void WebView::navigate(std::vector<std::wstring> hops, BOOL user_initiated, std::optional<std::wstring> title,
    std::function<void(int)> done)
{
    auto navigation = begin(std::move(hops), user_initiated, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    // Set after begin() has returned and before the first step, which waits in the message loop.
    navigation->title = std::move(title);
    navigation->done = std::move(done);
}

// Asked at the start of each step and again after handlers that may have changed things. True
// means the step must stop at once: the navigation has been ended here and its waiting caller has
// been answered with the hop it had reached.
bool WebView::superseded(const std::shared_ptr<Navigation>& navigation)
{
    if (closed_) {
        // A closed webview raises no event any more, but the caller still gets its answer.
        // Emptying done before the call keeps it from being called twice.
        if (navigation->done)
            std::exchange(navigation->done, nullptr)(static_cast<int>(navigation->hop));
        return true;
    }
    // The ids differ after a newer begin(), a Stop() or a renderer crash.
    if (navigation->id == current_navigation_)
        return false;
    complete(navigation, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, static_cast<int>(navigation->hop));
    return true;
}

void WebView::complete(
    const std::shared_ptr<Navigation>& navigation, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS error, int result)
{
    // Cleared before the event is raised, so a handler that starts a new navigation does not have
    // its id wiped afterwards. A superseded navigation ends while a newer one is current, and the
    // comparison leaves that one alone.
    if (navigation->id == current_navigation_)
        current_navigation_ = 0;
    auto args = make<NavigationCompletedArgs>();
    args->success = success;
    args->error = error;
    args->id = navigation->id;
    // A cancelled navigation got no answer.
    args->status = error == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED ? 0 : navigation->status;
    // Handlers hear of the end before the waiting caller does, so their effects are in place when
    // done runs.
    navigation_completed_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    if (navigation->done)
        std::exchange(navigation->done, nullptr)(result);
}

// Announces one hop per run. With hops a and b it runs for a, posts itself, runs for b with
// redirected set, then posts step_request. The list of hops must not be empty.
void WebView::step_starting(std::shared_ptr<Navigation> navigation)
{
    if (superseded(navigation))
        return;
    auto args = make<NavigationStartingArgs>();
    args->uri = navigation->hops[navigation->hop];
    args->user_initiated = navigation->user_initiated;
    args->redirected = navigation->hop > 0;
    args->id = navigation->id;
    args->kind = navigation->kind;
    navigation_starting_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    // A handler may have navigated elsewhere, stopped or closed the webview, so the question is
    // asked again before its cancel flag counts.
    if (superseded(navigation))
        return;
    if (args->cancel) {
        // The caller gets the index of the cancelled hop: 1 when the second of three URLs is
        // refused.
        complete(
            navigation, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, static_cast<int>(navigation->hop));
        return;
    }
    ComPtr<WebView> self(this);
    if (navigation->hop + 1 < navigation->hops.size()) {
        // Advanced before the step is posted, so the next run sees the new hop, and an
        // interruption before then reports that hop as the one reached.
        ++navigation->hop;
        post([self, navigation] { self->step_starting(navigation); });
    } else {
        post([self, navigation] { self->step_request(navigation); });
    }
}

// Just the last hop is offered to the resource filters; the earlier ones were redirects without a
// document.
void WebView::step_request(std::shared_ptr<Navigation> navigation)
{
    if (superseded(navigation))
        return;
    ComPtr<WebView> self(this);
    // When a filter matches, the callback posts the commit once the handlers or their deferral are
    // through. When none does, the callback is not called and the commit is posted below, so the
    // navigation goes on either way.
    const bool filtered = request_resource(navigation->hops.back(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
        [self, navigation](ResourceRequestedArgs& args) {
            // Unanswered, the request would have gone to the
            // network, which the stand-in answers with 200.
            if (args.response)
                args.response->get_StatusCode(&navigation->status);
            post([self, navigation] { self->step_commit(navigation); });
        });
    if (!filtered)
        post([self, navigation] { self->step_commit(navigation); });
}

void WebView::step_commit(std::shared_ptr<Navigation> navigation)
{
    if (superseded(navigation))
        return;
    // Frames belong to the old document and stay until this point, so a navigation cancelled
    // earlier leaves them usable.
    destroy_frames();
    // A fresh document ends the crashed state, after which web messages are accepted again.
    crashed_ = false;
    const std::wstring& url = navigation->hops.back();
    switch (navigation->kind) {
    // A reload shows the same entry again and leaves list and position as they are.
    case COREWEBVIEW2_NAVIGATION_KIND_RELOAD:
        break;
    case COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD:
        // The position moves here and not in GoBack() or GoForward(), so a cancelled history
        // navigation leaves it in place.
        history_position_ = navigation->history_index;
        break;
    default:
        // Drops the entries ahead of the current one. With a, b, c at position 0, loading d leaves
        // a, d at position 1. An empty history is skipped, as resizing it to one would add a blank
        // entry.
        if (!history_.empty())
            history_.resize(history_position_ + 1);
        history_.push_back(url);
        history_position_ = history_.size() - 1;
        break;
    }
    // Compared before the assignment; loading the same URL again raises no SourceChanged. The new
    // source is stored before the event, so a handler that reads it gets the new value.
    const bool changed = url != source_;
    source_ = url;
    if (changed) {
        auto args = make<SourceChangedArgs>();
        source_changed_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    }
    auto loading = make<ContentLoadingArgs>();
    loading->id = navigation->id;
    content_loading_.raise(static_cast<ICoreWebView2*>(this), loading.Get());
    history_changed_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
    // A navigation without a title of its own shows its URL as the title.
    set_title(navigation->title.value_or(url));
    ComPtr<WebView> self(this);
    // Handlers called in this step may have started another navigation; step_loaded() finds that
    // out when it runs.
    post([self, navigation] { self->step_loaded(navigation); });
}

void WebView::step_loaded(std::shared_ptr<Navigation> navigation)
{
    if (superseded(navigation))
        return;
    auto args = make<DomContentLoadedArgs>();
    args->id = navigation->id;
    dom_content_loaded_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    if (superseded(navigation))
        return;
    // A 4xx or 5xx answer ends as a failed navigation, with its status.
    const bool success = navigation->status < 400;
    // The result tells that a document was loaded, whatever its status. A 404 reaches the event as
    // a failure with status 404, while the caller still gets STANDIN_LOADED.
    complete(navigation, success, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, STANDIN_LOADED);
}

void WebView::destroy_frames()
{
    // The member is emptied first, so frame() finds none of the old frames while they are being
    // destroyed, and the loop walks a list that nobody else can change.
    auto frames = std::exchange(frames_, {});
    for (auto& frame : frames)
        frame->destroy();
}

// --- What the page does -------------------------------------------------------

void WebView::set_title(std::wstring title)
{
    // An unchanged title raises no event, for instance on a reload that falls back to the same
    // URL.
    if (title == title_)
        return;
    title_ = std::move(title);
    document_title_changed_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
}

int WebView::create_frame(std::wstring name, std::wstring url)
{
    const UINT32 id = next_frame_++;
    auto frame = make<Frame>(this, id, std::move(name), std::move(url));
    // Listed before FrameCreated is raised, so the frame can already be found by its number while
    // handlers run.
    frames_.push_back(frame);
    auto args = make<FrameCreatedArgs>();
    args->frame = frame;
    frame_created_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    return static_cast<int>(id);
}

// The result is borrowed from the list. A caller about to run handlers must take a reference
// first, since a handler can cause the frames to be dropped.
Frame* WebView::frame(int id)
{
    for (const auto& frame : frames_)
        if (static_cast<int>(frame->id()) == id && !frame->destroyed())
            return frame.Get();
    return nullptr;
}

// The checks run in a fixed order and the first to fail decides: crashed page, invalid JSON,
// messages switched off, missing frame. Invalid JSON sent to a missing frame therefore gives
// E_INVALIDARG, not STANDIN_NO_FRAME.
int WebView::web_message(std::wstring json, int frame_id, std::optional<std::wstring> source)
{
    if (crashed_)
        return STANDIN_NO_WEBVIEW;
    if (!is_json(json))
        return E_INVALIDARG;
    if (!settings_->flag("IsWebMessageEnabled")) {
        report("web message not delivered: web messages are off");
        return STANDIN_MESSAGES_DISABLED;
    }
    auto args = make<WebMessageArgs>();
    args->json = std::move(json);
    if (frame_id == 0) {
        // A source given by the caller wins; otherwise the document's current URL is used.
        args->source = source.value_or(source_);
        web_message_received_.raise(static_cast<ICoreWebView2*>(this), args.Get());
        return STANDIN_OK;
    }
    Frame* target = frame(frame_id);
    if (!target)
        return STANDIN_NO_FRAME;
    args->source = source.value_or(target->url());
    // Keeps the frame alive while its handlers run, even if one of them closes the webview and
    // empties the list.
    ComPtr<Frame> keep(target);
    keep->web_message_received.raise(static_cast<ICoreWebView2Frame*>(keep.Get()), args.Get());
    return STANDIN_OK;
}

void WebView::crash(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
{
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // The list is swapped out before the loop, so it is already empty while the operations are
        // told.
        for (const auto& operation : std::exchange(downloads, {}))
            operation->browser_exited();
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
        || kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        // An unresponsive renderer counts like an exited one: messages are refused until a
        // document commits. Clearing the current id makes a step that is still posted end its
        // navigation as cancelled.
        crashed_ = true;
        current_navigation_ = 0;
    }
    auto args = make<ProcessFailedArgs>();
    args->kind = kind;
    // Other kinds keep the reason and exit code that the arguments start with.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        args->reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE;
        args->exit_code = 1;
    }
    process_failed_.raise(static_cast<ICoreWebView2*>(this), args.Get());
}

// The decision is read once the handlers, or a deferral they took, are through. The closure holds
// the arguments and a copy of the URL because this call may have returned by then.
void WebView::new_window(std::wstring url, BOOL user_initiated, const std::shared_ptr<Completion>& done)
{
    auto args = make<NewWindowArgs>();
    args->uri = url;
    args->user_initiated = user_initiated;
    new_window_requested_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    args->after_handlers([args, url, done] {
        // The two answers are separate bits: a handler can set either, both or none, and none
        // gives 0.
        int result
            = (args->handled ? STANDIN_NEW_WINDOW_HANDLED : 0) | (args->new_window ? STANDIN_NEW_WINDOW_GIVEN : 0);
        // The given window is looked up among the open webviews by its interface pointer, so one
        // that has been closed in the meantime loads nothing. With a match, begin() merely posts
        // the load, and the result is finished before it starts.
        if (args->new_window) {
            // The webview given as the new window loads the URL.
            for (auto* webview : open_webviews())
                if (static_cast<ICoreWebView2*>(webview) == args->new_window.Get())
                    webview->begin({ url }, TRUE, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
        } else if (!args->handled) {
            report("popup " + utf8(url));
        }
        done->finish(result);
    });
}

void WebView::permission(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring url, BOOL user_initiated, Frame* frame,
    const std::shared_ptr<Completion>& done)
{
    // Builds new arguments for each level asked, so a state that a frame's handler set without
    // handling the request does not reach the webview's handlers. Everything is captured by value,
    // as the second level may be asked after this method has returned.
    auto make_args = [=] {
        auto args = make<PermissionArgs>();
        args->kind = kind;
        args->uri = url;
        args->user_initiated = user_initiated;
        return args;
    };
    ComPtr<WebView> self(this);
    auto ask_webview = [self, make_args, done] {
        auto args = make_args();
        self->permission_requested_.raise(static_cast<ICoreWebView2*>(self.Get()), args.Get());
        // At this last level the state counts whether or not a handler marked the request as
        // handled.
        args->after_handlers([args, done] { done->finish(args->state); });
    };
    if (!frame) {
        ask_webview();
        return;
    }
    // A sub-frame's request goes to the frame's handlers first; unless one
    // of them handled it, the webview's are asked as well.
    auto args = make_args();
    ComPtr<Frame> keep(frame);
    keep->permission_requested.raise(static_cast<ICoreWebView2Frame*>(keep.Get()), args.Get());
    args->after_handlers([args, ask_webview, done] {
        // A frame's answer counts only together with handled: a handler that sets DENY and leaves
        // handled unset has the webview asked from the start.
        if (args->handled)
            done->finish(args->state);
        else
            ask_webview();
    });
}

void WebView::download(ComPtr<DownloadOperation> operation, const std::shared_ptr<Completion>& done)
{
    auto args = make<DownloadStartingArgs>();
    args->operation = operation;
    // The operation's own path is the suggestion; a handler may replace it, and the operation gets
    // the final one below.
    args->path = operation->path;
    ComPtr<WebView> self(this);
    download_starting_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    args->after_handlers([self, args, done] {
        // A cancelled download is answered at once and is neither listed nor started.
        if (args->cancel) {
            report("download cancelled");
            done->finish(STANDIN_DOWNLOAD_CANCELLED);
            return;
        }
        if (!args->handled) {
            report("default download UI");
            self->download_dialog_open_ = true;
        }
        // The operation gets its path and its completion before start(), so that it has the chosen
        // place to write to and somebody to tell even if it ends at once.
        args->operation->path = args->path;
        self->last_download_path = args->path;
        // Ended downloads are dropped when the next one comes, not when they end. The list keeps
        // the running ones reachable for crash().
        std::erase_if(
            self->downloads, [](const auto& held) { return held->state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS; });
        self->downloads.push_back(args->operation);
        args->operation->completion = done;
        args->operation->start();
    });
}

bool WebView::request_resource(const std::wstring& url, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    std::function<void(ResourceRequestedArgs&)> answered)
{
    const bool filtered = std::any_of(filters_.begin(), filters_.end(), [&](const auto& filter) {
        return (filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.second == context)
            && matches(filter.first, url);
    });
    if (!filtered)
        return false;
    auto args = make<ResourceRequestedArgs>();
    args->request->uri = url;
    args->context = context;
    web_resource_requested_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    // The closure holds the arguments, so the response in them is still there when a deferral
    // completes late.
    args->after_handlers([args, answered] { answered(*args.Get()); });
    return true;
}

void WebView::full_screen(bool on)
{
    // Raises the event on a real change; setting the same state twice is silent.
    if (on == full_screen_)
        return;
    full_screen_ = on;
    full_screen_changed_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
}

void WebView::close_requested()
{
    window_close_requested_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
}

// Answers by name in text form, with flags as "1" or "0". Names not known here go to the
// controller while there is one; after closing they give nullopt.
std::optional<std::string> WebView::property(const std::string& name) const
{
    if (name == "Source")
        return utf8(source_);
    if (name == "DocumentTitle")
        return utf8(title_);
    if (name == "CanGoBack")
        return history_position_ > 0 ? "1" : "0";
    // One is added to the position instead of being taken from the size, which would wrap around
    // for an empty history. GoForward() compares in the same way.
    if (name == "CanGoForward")
        return history_position_ + 1 < history_.size() ? "1" : "0";
    if (name == "ContainsFullScreenElement")
        return full_screen_ ? "1" : "0";
    if (name == "IsCrashed")
        return crashed_ ? "1" : "0";
    if (name == "UserDataFolder")
        return utf8(environment_->user_data_folder());
    if (name == "LastDownloadPath")
        return utf8(last_download_path);
    if (name == "LastContextMenu")
        return last_context_menu;
    if (name == "Filters") {
        std::string text;
        for (const auto& [uri, context] : filters_)
            text += utf8(uri) + " " + context_name(context) + "\n";
        return text;
    }
    // The prefix is nine characters long, so "Settings.AreDevToolsEnabled" asks the settings for
    // "AreDevToolsEnabled".
    if (name.starts_with("Settings."))
        return settings_->property(name.substr(9));
    if (controller_)
        return controller_->property(name);
    return std::nullopt;
}

// --- ICoreWebView2 -------------------------------------------------------------

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings)
{
    STANDIN_OPEN()
    return give(settings_, settings);
}

HRESULT WebView::get_Source(LPWSTR* uri)
{
    return out_string(uri, source_);
}

HRESULT WebView::Navigate(LPCWSTR uri)
{
    report("Navigate " + utf8(or_empty(uri)));
    STANDIN_OPEN()
    const std::wstring target = or_empty(uri);
    // An absolute URL: a scheme, then a colon.
    const auto colon = target.find(L':');
    // "example.com" has no colon and ":x" has nothing before it, so both are refused, as is "a
    // b:c" for its space. A refused URL leaves a navigation under way untouched.
    if (colon == std::wstring::npos || colon == 0
        || !std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon),
            [](wchar_t c) { return std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.'; }))
        return E_INVALIDARG;
    begin({ target }, FALSE, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR html)
{
    const std::wstring content = or_empty(html);
    report("NavigateToString <" + std::to_string(content.size()) + " chars>");
    STANDIN_OPEN()
    // The engine takes at most 2 MB of content this way.
    if (content.size() > 2 * 1024 * 1024)
        return E_INVALIDARG;
    // The content is not kept. What loads is about:blank, which becomes the source and, with no
    // title given, the title too.
    begin({ L"about:blank" }, FALSE, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    return S_OK;
}

// Writes the add and remove pair for one event, taking the handler's type from the member and
// passing the event's name along as text. Neither checks for a closed webview, so handlers can
// still be removed after closing.
#define STANDIN_EVENT(Name, member)                                                                                    \
    HRESULT WebView::add_##Name(decltype(member)::HandlerType* handler, EventRegistrationToken* token)                 \
    {                                                                                                                  \
        return member.add(handler, token, #Name);                                                                      \
    }                                                                                                                  \
    HRESULT WebView::remove_##Name(EventRegistrationToken token)                                                       \
    {                                                                                                                  \
        return member.remove(token, #Name);                                                                            \
    }

STANDIN_EVENT(NavigationStarting, navigation_starting_)
STANDIN_EVENT(ContentLoading, content_loading_)
STANDIN_EVENT(SourceChanged, source_changed_)
STANDIN_EVENT(HistoryChanged, history_changed_)
STANDIN_EVENT(NavigationCompleted, navigation_completed_)
STANDIN_EVENT(ScriptDialogOpening, script_dialog_opening_)
STANDIN_EVENT(PermissionRequested, permission_requested_)
STANDIN_EVENT(ProcessFailed, process_failed_)
STANDIN_EVENT(WebMessageReceived, web_message_received_)
STANDIN_EVENT(NewWindowRequested, new_window_requested_)
STANDIN_EVENT(DocumentTitleChanged, document_title_changed_)
STANDIN_EVENT(ContainsFullScreenElementChanged, full_screen_changed_)
STANDIN_EVENT(WebResourceRequested, web_resource_requested_)
STANDIN_EVENT(WindowCloseRequested, window_close_requested_)
STANDIN_EVENT(DOMContentLoaded, dom_content_loaded_)
STANDIN_EVENT(FrameCreated, frame_created_)
STANDIN_EVENT(DownloadStarting, download_starting_)
STANDIN_EVENT(ContextMenuRequested, context_menu_requested_)
#undef STANDIN_EVENT

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
{
    const std::wstring text = or_empty(script);
    report("AddScriptToExecuteOnDocumentCreated <" + std::to_string(text.size()) + " chars>");
    STANDIN_OPEN()
    const std::wstring id = std::to_wstring(next_script_++);
    // The script is stored under its id and not run.
    scripts_.emplace_back(id, text);
    if (handler) {
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> completed(handler);
        // The id is captured by value, so its characters are still valid when the handler is
        // called from the loop. A null handler is allowed and simply gets no answer.
        post([completed, id] { completed->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
}

// An id that is not on the list removes nothing and still gives S_OK, unlike the removal of an
// unknown resource filter.
HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id)
{
    report("RemoveScriptToExecuteOnDocumentCreated " + utf8(or_empty(id)));
    STANDIN_OPEN()
    std::erase_if(scripts_, [&](const auto& script) { return script.first == or_empty(id); });
    return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler)
{
    report("ExecuteScript " + utf8(or_empty(script)));
    STANDIN_OPEN()
    if (handler) {
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> completed(handler);
        // The script is not run; the configured result is given instead. It is read now, so a
        // change of configuration before the callback does not affect this call.
        const std::wstring result = config().script_result;
        post([completed, result] { completed->Invoke(S_OK, result.c_str()); });
    }
    return S_OK;
}

HRESULT WebView::Reload()
{
    report("Reload");
    STANDIN_OPEN()
    begin({ source_ }, FALSE, COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
    return S_OK;
}

// The message goes to the report and is checked for being JSON; no page receives it.
HRESULT WebView::PostWebMessageAsJson(LPCWSTR json)
{
    report("PostWebMessageAsJson " + utf8(or_empty(json)));
    STANDIN_OPEN()
    return is_json(or_empty(json)) ? S_OK : E_INVALIDARG;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text)
{
    report("PostWebMessageAsString " + utf8(or_empty(text)));
    STANDIN_OPEN()
    return S_OK;
}

HRESULT WebView::get_BrowserProcessId(UINT32* value)
{
    return out(value, GetCurrentProcessId());
}

HRESULT WebView::get_CanGoBack(BOOL* value)
{
    return out(value, history_position_ > 0);
}

HRESULT WebView::get_CanGoForward(BOOL* value)
{
    return out(value, history_position_ + 1 < history_.size());
}

HRESULT WebView::GoBack()
{
    report("GoBack");
    STANDIN_OPEN()
    if (history_position_ == 0)
        return S_OK;
    auto navigation = begin({ history_[history_position_ - 1] }, FALSE, COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD);
    // Set after begin(), in time for step_commit(). As the position moves no sooner than that, two
    // calls in a row from position 2 both aim at entry 1.
    navigation->history_index = history_position_ - 1;
    return S_OK;
}

HRESULT WebView::GoForward()
{
    report("GoForward");
    STANDIN_OPEN()
    if (history_position_ + 1 >= history_.size())
        return S_OK;
    auto navigation = begin({ history_[history_position_ + 1] }, FALSE, COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD);
    navigation->history_index = history_position_ + 1;
    return S_OK;
}

// Just clears the current id. NavigationCompleted is not raised here but by the navigation's next
// posted step, which finds itself superseded and ends as cancelled.
HRESULT WebView::Stop()
{
    report("Stop");
    STANDIN_OPEN()
    current_navigation_ = 0;
    return S_OK;
}

HRESULT WebView::get_DocumentTitle(LPWSTR* title)
{
    return out_string(title, title_);
}

HRESULT WebView::OpenDevToolsWindow()
{
    // With developer tools switched off the call still succeeds; the suffix in the report is the
    // one difference.
    report(std::string("OpenDevToolsWindow") + (settings_->flag("AreDevToolsEnabled") ? "" : " (disabled)"));
    STANDIN_OPEN()
    return S_OK;
}

HRESULT WebView::get_ContainsFullScreenElement(BOOL* value)
{
    return out(value, full_screen_);
}

HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    report("AddWebResourceRequestedFilter " + utf8(or_empty(uri)) + " " + context_name(context));
    STANDIN_OPEN()
    if (!uri)
        return E_INVALIDARG;
    // Equal filters are kept side by side, so each addition needs a removal of its own.
    filters_.emplace_back(uri, context);
    return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    report("RemoveWebResourceRequestedFilter " + utf8(or_empty(uri)) + " " + context_name(context));
    STANDIN_OPEN()
    const auto found = std::find(filters_.begin(), filters_.end(), std::make_pair(or_empty(uri), context));
    if (found == filters_.end())
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    filters_.erase(found);
    return S_OK;
}

HRESULT WebView::get_Environment(ICoreWebView2Environment** environment)
{
    return give(environment_, environment);
}

// Clears the flag that download() sets when no handler took over the UI.
HRESULT WebView::CloseDefaultDownloadDialog()
{
    report("CloseDefaultDownloadDialog");
    STANDIN_OPEN()
    download_dialog_open_ = false;
    return S_OK;
}

HRESULT WebView::get_IsDefaultDownloadDialogOpen(BOOL* value)
{
    return out(value, download_dialog_open_);
}

HRESULT WebView::ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind)
{
    report("ShowPrintUI " + std::to_string(static_cast<int>(kind)));
    STANDIN_OPEN()
    return S_OK;
}

HRESULT WebView::get_FrameId(UINT32* value)
{
    // The top frame's; sub-frames count from 2.
    return out(value, 1u);
}

} // namespace standin
