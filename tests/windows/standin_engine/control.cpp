// The control API (standin_engine.h): each call runs on the engine's thread
// and acts on the latest open webview.

#include "objects.h"
#include "standin_engine.h"

#include <shlobj.h>

#include <cstdlib>
#include <cstring>

using namespace standin;

namespace {

// Exposes the engine as plain C functions, turning C strings and ints into calls on the scripted
// webview. Simple actions go through with_webview or with_controller, which run a body on the
// engine's thread and return its number. Actions that raise events and may finish later go through
// sequence, where the body gets a Completion that must be finished on every path. Bodies capture
// the caller's locals by reference, so both routes rely on the body being done before the call
// returns. Text arguments are converted before the switch of thread, and null usually stands for a
// default.
std::optional<std::wstring> optional_wide(const char* text)
{
    if (!text)
        return std::nullopt;
    return wide(text);
}

// Runs body with the scripted webview on the engine's thread; without one,
// STANDIN_NO_WEBVIEW.
int with_webview(const std::function<int(WebView&)>& body)
{
    // Set beforehand, so that it is what the caller gets when the body never runs.
    int result = STANDIN_NO_WEBVIEW;
    run_on_engine([&] {
        if (WebView* webview = scripted_webview())
            result = body(*webview);
    });
    return result;
}

int with_controller(const std::function<int(Controller&)>& body)
{
    return with_webview([&](WebView& webview) {
        Controller* controller = webview.controller();
        // A webview can be there without a controller; that case gets the same code as no webview,
        // so callers have one failure to check.
        return controller ? body(*controller) : STANDIN_NO_WEBVIEW;
    });
}

// A sequence on the scripted webview that finishes its completion itself.
int sequence(const std::function<void(WebView&, const std::shared_ptr<Completion>&)>& start)
{
    return scripted([&](const std::shared_ptr<Completion>& done) {
        WebView* webview = scripted_webview();
        if (!webview) {
            // Finishing here matters as much as on the success path, as the result of scripted
            // comes from the completion.
            done->finish(STANDIN_NO_WEBVIEW);
            return;
        }
        // Handlers run by start may close or release the webview; this extra reference keeps the
        // object valid until start returns.
        ComPtr<WebView> keep(webview);
        start(*webview, done);
    });
}

std::wstring downloads_folder()
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)))
        folder = path;
    // SHGetKnownFolderPath requires the free whether it succeeds or fails, and null is accepted.
    CoTaskMemFree(path);
    return folder;
}

} // namespace

extern "C" {

void standin_reset(void)
{
    // Replaces the whole configuration with a fresh one, so any setting made by the functions
    // below is gone. Webviews that are already open are not closed.
    run_on_engine([] { config() = Config(); });
    // The text is thrown away; taking it is how old entries are kept out of the next report.
    take_report();
}

void standin_set_browser_version(const char* version)
{
    // Null stores no version at all, which is distinct from an empty one.
    run_on_engine([&] { config().browser_version = optional_wide(version); });
}

// Takes two results because creating an environment can fail at two points: in the value the call
// returns, or later in the value given to its completion handler.
void standin_set_environment_result(HRESULT returned, HRESULT completed)
{
    run_on_engine([&] {
        config().environment_returned = returned;
        config().environment_completed = completed;
    });
}

void standin_set_controller_result(HRESULT completed)
{
    run_on_engine([&] { config().controller_completed = completed; });
}

void standin_set_script_result(const char* json)
{
    // A null pointer becomes the JSON literal null, so the stored result is JSON text in that case
    // too.
    run_on_engine([&] { config().script_result = json ? wide(json) : L"null"; });
}

char* standin_take_report(void)
{
    return c_string(take_report());
}

// Gives callers the free that matches this module's allocator. Memory such as the body from
// standin_resource_request comes from std::malloc here, and a caller linked to another C runtime
// must not release it with its own.
void standin_free(void* memory)
{
    std::free(memory);
}

int standin_webview_count(void)
{
    int count = 0;
    run_on_engine([&] { count = static_cast<int>(open_webviews().size()); });
    return count;
}

HWND standin_page_window(void)
{
    HWND page = nullptr;
    // The helper's status is dropped: without a webview or controller the body does not run and
    // the window stays null.
    with_controller([&](Controller& controller) {
        page = controller.page();
        return STANDIN_OK;
    });
    return page;
}

char* standin_document_script(int index)
{
    char* text = nullptr;
    with_webview([&](WebView& webview) {
        const auto& scripts = webview.document_scripts();
        // The sign is tested before the cast, since -1 as a size_t would be a huge number. A bad
        // index and a missing webview both return null.
        if (index >= 0 && static_cast<std::size_t>(index) < scripts.size())
            text = c_string(utf8(scripts[static_cast<std::size_t>(index)].second));
        return STANDIN_OK;
    });
    return text;
}

char* standin_property(const char* name)
{
    char* text = nullptr;
    if (!name)
        return nullptr;
    with_webview([&](WebView& webview) {
        // An unknown name gives no value and leaves the result null, the same answer as for a
        // missing webview.
        if (const auto value = webview.property(name))
            text = c_string(*value);
        return STANDIN_OK;
    });
    return text;
}

int standin_navigate(const char* const* hops, int hop_count, int user_initiated, const char* title)
{
    // At least one hop is needed. A null entry inside the array is accepted and becomes an empty
    // address.
    if (!hops || hop_count <= 0)
        return E_INVALIDARG;
    std::vector<std::wstring> urls;
    for (int i = 0; i < hop_count; ++i)
        urls.push_back(wide(hops[i] ? hops[i] : ""));
    // A null title means the document has none, while "" is a title that is empty.
    const auto document_title = optional_wide(title);
    return sequence([&](WebView& webview, const std::shared_ptr<Completion>& done) {
        webview.navigate(
            urls, user_initiated ? TRUE : FALSE, document_title, [done](int result) { done->finish(result); });
    });
}

int standin_new_window(const char* url, int user_initiated)
{
    const std::wstring target = wide(url ? url : "");
    return sequence([&](WebView& webview, const std::shared_ptr<Completion>& done) {
        webview.new_window(target, user_initiated ? TRUE : FALSE, done);
    });
}

int standin_download(
    const char* url, const char* suggested_name, const char* mime_type, const void* bytes, size_t size, int ending)
{
    auto operation = make<DownloadOperation>();
    operation->uri = wide(url ? url : "");
    operation->mime_type = wide(mime_type ? mime_type : "");
    const std::wstring name = wide(suggested_name ? suggested_name : "download");
    // The name goes into the header and the target path alike: "a.txt" gives attachment;
    // filename="a.txt" and a path ending in \a.txt in the Downloads folder.
    operation->disposition = L"attachment; filename=\"" + name + L"\"";
    // Null or zero-length input skips the copy and leaves the operation's bytes as they were
    // created.
    if (bytes && size)
        operation->bytes.assign(static_cast<const char*>(bytes), size);
    operation->ending = ending;
    operation->path = downloads_folder() + L"\\" + name;
    return sequence(
        [&](WebView& webview, const std::shared_ptr<Completion>& done) { webview.download(operation, done); });
}

int standin_set_title(const char* title)
{
    const std::wstring text = wide(title ? title : "");
    return with_webview([&](WebView& webview) {
        webview.set_title(text);
        return STANDIN_OK;
    });
}

int standin_create_frame(const char* name, const char* url)
{
    const std::wstring frame_name = wide(name ? name : "");
    const std::wstring frame_url = wide(url ? url : "about:blank");
    // The webview's own return value is passed on, so here a result can be something other than a
    // status from this file.
    return with_webview([&](WebView& webview) { return webview.create_frame(frame_name, frame_url); });
}

int standin_web_message(const char* json, int frame, const char* source_url)
{
    const std::wstring message = wide(json ? json : "");
    const auto source = optional_wide(source_url);
    return with_webview([&](WebView& webview) { return webview.web_message(message, frame, source); });
}

int standin_crash_renderer(int kind)
{
    return with_webview([&](WebView& webview) {
        webview.crash(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
        return STANDIN_OK;
    });
}

int standin_permission(int kind, const char* url, int user_initiated, int frame)
{
    const std::wstring origin = wide(url ? url : "");
    return sequence([&](WebView& webview, const std::shared_ptr<Completion>& done) {
        Frame* target = nullptr;
        // Frame 0 asks for no lookup and leaves target null. Any other number must name an
        // existing frame; otherwise the sequence ends with STANDIN_NO_FRAME and no permission
        // event is raised.
        if (frame != 0 && !(target = webview.frame(frame))) {
            done->finish(STANDIN_NO_FRAME);
            return;
        }
        webview.permission(
            static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind), origin, user_initiated ? TRUE : FALSE, target, done);
    });
}

int standin_resource_request(const char* url, int context, int* status, char** headers, void** body, size_t* body_size)
{
    const std::wstring target = wide(url ? url : "");
    // The callback below writes to these locals by reference on the engine's thread. They are read
    // only after sequence has returned, so the completion must be finished after the last write.
    int answered_status = 0;
    std::string answered_headers;
    std::string answered_body;
    bool has_body = false;
    const int result = sequence([&](WebView& webview, const std::shared_ptr<Completion>& done) {
        const bool filtered = webview.request_resource(
            target, static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(context), [&, done](ResourceRequestedArgs& args) {
                if (!args.response) {
                    done->finish(STANDIN_UNANSWERED);
                    return;
                }
                args.response->get_StatusCode(&answered_status);
                ComPtr<ICoreWebView2HttpResponseHeaders> response_headers;
                ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
                if (SUCCEEDED(args.response->get_Headers(&response_headers)) && response_headers
                    && SUCCEEDED(response_headers->GetIterator(&iterator)) && iterator) {
                    BOOL more = FALSE;
                    // Asked before the first read, so an empty header collection skips the loop.
                    iterator->get_HasCurrentHeader(&more);
                    while (more) {
                        LPWSTR name = nullptr;
                        LPWSTR value = nullptr;
                        if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
                            // The separator goes before all but the first header, giving "A:
                            // 1\r\nB: 2" with no line end after the last.
                            if (!answered_headers.empty())
                                answered_headers += "\r\n";
                            answered_headers += utf8(or_empty(name)) + ": " + utf8(or_empty(value));
                        }
                        CoTaskMemFree(name);
                        CoTaskMemFree(value);
                        iterator->MoveNext(&more);
                    }
                }
                ComPtr<IStream> content;
                if (SUCCEEDED(args.response->get_Content(&content)) && content) {
                    // Records that a stream existed, as an empty body and no body would otherwise
                    // look the same.
                    has_body = true;
                    const LARGE_INTEGER start {};
                    // Whoever filled the stream may have left its position at the end, where a
                    // read would return nothing.
                    content->Seek(start, STREAM_SEEK_SET, nullptr);
                    char buffer[65536];
                    for (;;) {
                        ULONG read = 0;
                        const HRESULT read_result = content->Read(buffer, sizeof buffer, &read);
                        // Appended before the result is checked, so bytes delivered with a failing
                        // read are kept. A short read does not end the loop; only a failure or
                        // zero bytes does.
                        answered_body.append(buffer, read);
                        if (FAILED(read_result) || read == 0)
                            break;
                    }
                }
                done->finish(STANDIN_OK);
            });
        // False means no filter matched the request, so the completion is finished here with its
        // own code, apart from STANDIN_UNANSWERED for a request that was offered but got no
        // response.
        if (!filtered)
            done->finish(STANDIN_NOT_FILTERED);
    });
    // On any failure the caller's output pointers are left untouched.
    if (result != STANDIN_OK)
        return result;
    if (status)
        *status = answered_status;
    if (headers)
        *headers = c_string(answered_headers);
    if (body) {
        *body = nullptr;
        // Without a content stream the body is null. An empty stream gives a non-null pointer with
        // size 0; one byte is requested because malloc(0) may return null.
        if (has_body) {
            *body = std::malloc(answered_body.empty() ? 1 : answered_body.size());
            if (*body)
                std::memcpy(*body, answered_body.data(), answered_body.size());
        }
    }
    if (body_size)
        *body_size = answered_body.size();
    return STANDIN_OK;
}

int standin_key(unsigned virtual_key, int ctrl, int shift, int alt)
{
    // Gives 1 when a handler took the key and 0 when none did or the key was plain typing.
    return with_controller(
        [&](Controller& controller) { return controller.key(virtual_key, ctrl != 0, shift != 0, alt != 0) ? 1 : 0; });
}

int standin_user_zoom(double factor)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0))
        return E_INVALIDARG;
    return with_controller([&](Controller& controller) {
        controller.user_zoom(factor);
        return STANDIN_OK;
    });
}

int standin_full_screen(int on)
{
    return with_webview([&](WebView& webview) {
        webview.full_screen(on != 0);
        return STANDIN_OK;
    });
}

int standin_close_requested(void)
{
    return with_webview([&](WebView& webview) {
        webview.close_requested();
        return STANDIN_OK;
    });
}

int standin_focus_page(void)
{
    return with_controller([&](Controller& controller) {
        controller.focus_page();
        return STANDIN_OK;
    });
}

int standin_context_menu(const char* link_url)
{
    // Null opens the page menu; any string, even an empty one, opens the link menu.
    const auto link = optional_wide(link_url);
    return sequence(
        [&](WebView& webview, const std::shared_ptr<Completion>& done) { webview.context_menu(link, done); });
}

} // extern "C"
