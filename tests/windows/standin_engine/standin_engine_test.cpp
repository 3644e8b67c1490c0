// The stand-in engine runs under Wine as the code under test meets it:
// created through the loader's entry point, completing from the message
// loop, with its page window in the parent, navigations with redirects
// judged hop by hop, and web messages from the top document and a sub-frame.

#include "standin_engine.h"

#include <WebView2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// A COM handler over a function: Invoke's arguments go to it.
template <class Interface, class... Arguments> class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Arguments...)> body)
        : body_(std::move(body))
    {
    }
    // Answers for IUnknown alone: a query for the handler's own Interface gets E_NOINTERFACE and a
    // nulled pointer, so the handler has to be passed on as the typed pointer that handler()
    // returns.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown) {
            *object = this;
            // The pointer handed out counts as a new reference, which the caller gives back with
            // Release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is a plain integer without interlocked arithmetic, so a handler has to stay on one
    // thread. The tests run in a single-threaded apartment and drive everything from that thread's
    // loop.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is copied first because delete this ends the member's life; returning
        // references_ after it would read freed memory.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return body_(arguments...); }

private:
    // What the body captures by reference must outlive the subscription. The tests capture their
    // own locals, and the events they expect are raised before the test body returns.
    std::function<HRESULT(Arguments...)> body_;
    // Starts at the creator's own reference, so a single Release with no AddRef before it destroys
    // the object.
    ULONG references_ = 1;
};

// std::type_identity_t keeps the body out of template deduction. A lambda is no std::function and
// would fail to deduce, so Interface and Arguments are spelled out at the call and the lambda then
// converts.
template <class Interface, class... Arguments>
Interface* handler(std::type_identity_t<std::function<HRESULT(Arguments...)>> body)
{
    return new Handler<Interface, Arguments...>(std::move(body));
}

// Runs the thread's messages until done() or a deadline.
bool run_until(const std::function<bool()>& done)
{
    // Twenty seconds from now, in 64-bit ticks that do not wrap in practice.
    const ULONGLONG deadline = GetTickCount64() + 20000;
    // The condition is tested before the first wait, so one that already holds returns true
    // without pumping a single message.
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // With no handles this sleeps until a message arrives or the remaining time has passed.
        // The check above has returned once now reaches the deadline, so the subtraction cannot go
        // below zero and its result, at most 20000, fits a DWORD.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        MSG message;
        // The queue is emptied before the next wait: MsgWaitForMultipleObjects wakes for new
        // input, and a message that was already seen but left in the queue would not wake it.
        // After this, done() is asked again.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// Runs work from the thread's message loop, as a later event would.
std::function<void()> later_work;
// Called by DispatchMessageW for the timer's message, so the work runs just when somebody pumps
// this thread's loop: run_until() here, or a control call that waits for a deferral.
void CALLBACK run_later(HWND, UINT, UINT_PTR timer, DWORD)
{
    // A timer from SetTimer repeats until it is killed. Killing it before the work runs keeps it
    // from firing again should the work pump messages itself.
    KillTimer(nullptr, timer);
    // The slot is emptied before the work runs, so the work may call later() again without its new
    // entry being wiped afterwards. An empty slot is passed over.
    if (auto work = std::exchange(later_work, nullptr))
        work();
}
// There is one slot, not a queue: a second call before the timer fires replaces the first work.
// Both timers still fire; the first to do so runs the newer work and the other finds the slot
// empty.
void later(std::function<void()> work)
{
    later_work = std::move(work);
    // Without a window SetTimer makes a new timer and picks its id, which run_later receives as
    // its third argument. The zero delay is raised to the system's minimum, so the work cannot run
    // inside this call.
    SetTimer(nullptr, 0, 0, run_later);
}

// Takes over a string the engine allocated: the text is copied first, then given back through
// standin_free. A null pointer reads as the empty string, so the two look alike to the caller.
std::string take(char* text)
{
    std::string copy = text ? text : "";
    standin_free(text);
    return copy;
}

// Narrows one wide unit to one char, which equals UTF-8 for ASCII; the URLs and JSON compared in
// these tests are ASCII. Null gives an empty string.
std::string wide_to_utf8(LPCWSTR text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// Gives a test its own parent window and one reference each to an environment, a controller and a
// webview, created one after the other because each comes from the one before it.
class StandinEngine : public testing::Test {
protected:
    void SetUp() override
    {
        // S_FALSE, the answer for a thread that is already initialised, passes too; it also has to
        // be balanced by the CoUninitialize in TearDown.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        parent_ = CreateWindowExW(
            0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        standin_reset();

        bool environment_called = false;
        const HRESULT created = CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr,
            handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                [&](HRESULT result, ICoreWebView2Environment* environment) {
                    environment_called = true;
                    EXPECT_EQ(result, S_OK);
                    // The callback's pointer is borrowed for the length of the call, so the
                    // fixture takes a reference of its own, which TearDown releases. The
                    // controller below is kept in the same way.
                    environment_ = environment;
                    environment_->AddRef();
                    return S_OK;
                }));
        ASSERT_EQ(created, S_OK);
        // Never inside the call: from the loop.
        EXPECT_FALSE(environment_called);
        // Pumping is what lets the callback run. The flag lives on this stack frame and is
        // captured by reference, so set-up waits here before it goes on.
        ASSERT_TRUE(run_until([&] { return environment_called; }));

        bool controller_called = false;
        ASSERT_EQ(
            environment_->CreateCoreWebView2Controller(parent_,
                handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                    [&](HRESULT result, ICoreWebView2Controller* controller) {
                        controller_called = true;
                        EXPECT_EQ(result, S_OK);
                        controller_ = controller;
                        controller_->AddRef();
                        return S_OK;
                    })),
            S_OK);
        // The same rule as for the environment: the call merely accepts the request, and the
        // controller arrives from the loop.
        EXPECT_FALSE(controller_called);
        ASSERT_TRUE(run_until([&] { return controller_called; }));
        // A getter returns its interface with a reference already added, so unlike the two
        // callback arguments this pointer needs no AddRef.
        ASSERT_EQ(controller_->get_CoreWebView2(&webview_), S_OK);
    }

    // GoogleTest calls this even when an assertion in SetUp failed, hence the null checks. The
    // interfaces go before the parent window, and CoUninitialize comes last, since no COM object
    // may be used after it.
    void TearDown() override
    {
        if (webview_)
            webview_->Release();
        if (controller_) {
            controller_->Close();
            controller_->Release();
        }
        if (environment_)
            environment_->Release();
        DestroyWindow(parent_);
        CoUninitialize();
    }

    HWND parent_ = nullptr;
    ICoreWebView2Environment* environment_ = nullptr;
    ICoreWebView2Controller* controller_ = nullptr;
    ICoreWebView2* webview_ = nullptr;
};

TEST_F(StandinEngine, PageWindowFollowsTheControllerAndCallsAreReported)
{
    EXPECT_EQ(standin_webview_count(), 1);
    const HWND page = standin_page_window();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GetParent(page), parent_);
    // The RECT holds edges, not a size: left 10, top 20, right 410, bottom 320 make a page 400
    // wide and 300 high.
    ASSERT_EQ(controller_->put_Bounds(RECT { 10, 20, 410, 320 }), S_OK);
    RECT placed;
    GetWindowRect(page, &placed);
    // GetWindowRect answers in screen coordinates while the bounds were given in the parent's
    // client area. The RECT is mapped as two points, after which its edges can be compared with 10
    // and 320.
    MapWindowPoints(HWND_DESKTOP, parent_, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 10);
    EXPECT_EQ(placed.bottom, 320);
    ASSERT_EQ(controller_->put_IsVisible(FALSE), S_OK);
    EXPECT_FALSE(IsWindowVisible(page));

    ICoreWebView2Settings* settings = nullptr;
    ASSERT_EQ(webview_->get_Settings(&settings), S_OK);
    // The accelerator-key switch belongs to the third settings interface, so it is reached by a
    // query on the first one; both references are given back below.
    ICoreWebView2Settings3* settings3 = nullptr;
    ASSERT_EQ(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&settings3)), S_OK);
    EXPECT_EQ(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE), S_OK);
    settings3->Release();
    settings->Release();
    // Unimplemented methods answer E_NOTIMPL.
    EXPECT_EQ(webview_->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, nullptr, nullptr), E_NOTIMPL);

    const std::string report = take(standin_take_report());
    // Searching for both lines as one string also checks that they stand next to each other and in
    // this order.
    EXPECT_NE(report.find("put_Bounds 10 20 410 320\nput_IsVisible 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Settings.put_AreBrowserAcceleratorKeysEnabled 0\n"), std::string::npos) << report;
    EXPECT_EQ(take(standin_property("Settings.AreBrowserAcceleratorKeysEnabled")), "0");
    // Taking the report empties it. Reading a property in between adds no line, so the second
    // report is empty.
    EXPECT_EQ(take(standin_take_report()), "");
}

TEST_F(StandinEngine, NavigationRaisesEachHopAndStopsAtTheCancelledOne)
{
    std::vector<std::string> events;
    EventRegistrationToken token;
    webview_->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                BOOL redirected = FALSE;
                args->get_Uri(&uri);
                args->get_IsRedirected(&redirected);
                const std::string url = wide_to_utf8(uri);
                // The getter allocates the string for its caller, who has to free it with
                // CoTaskMemFree once it is copied.
                CoTaskMemFree(uri);
                events.push_back("starting " + url + (redirected ? " redirected" : ""));
                // Cancels just the hop whose URL contains "refused", so one handler serves both
                // the allowed and the refused chain.
                if (url.find("refused") != std::string::npos)
                    args->put_Cancel(TRUE);
                return S_OK;
            }),
        &token);
    webview_->add_NavigationCompleted(handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                          ICoreWebView2NavigationCompletedEventArgs*>(
                                          [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                                              BOOL success = FALSE;
                                              args->get_IsSuccess(&success);
                                              events.push_back(success ? "completed" : "failed");
                                              return S_OK;
                                          }),
        &token);

    const char* allowed[] = { "https://a.example/", "https://b.example/" };
    // Two hops give two starting events, the second marked as a redirect, and one completed event.
    // The call comes back after the whole chain, so events can be compared at once.
    EXPECT_EQ(standin_navigate(allowed, 2, 1, "Page B"), STANDIN_LOADED);
    EXPECT_EQ(events,
        (std::vector<std::string> {
            "starting https://a.example/", "starting https://b.example/ redirected", "completed" }));
    EXPECT_EQ(take(standin_property("Source")), "https://b.example/");
    EXPECT_EQ(take(standin_property("DocumentTitle")), "Page B");

    events.clear();
    const char* refused[] = { "https://a.example/", "https://refused.example/", "https://c.example/" };
    // The result is the index of the cancelled hop: hop 0 passes, hop 1 is cancelled, and hop 2 is
    // not announced. The source stays at the page loaded before, because a cancelled navigation
    // does not commit.
    EXPECT_EQ(standin_navigate(refused, 3, 0, nullptr), 1);
    EXPECT_EQ(events,
        (std::vector<std::string> {
            "starting https://a.example/", "starting https://refused.example/ redirected", "failed" }));
    EXPECT_EQ(take(standin_property("Source")), "https://b.example/");

    // The code under test's own navigation completes later, from the loop.
    events.clear();
    ASSERT_EQ(webview_->Navigate(L"https://d.example/"), S_OK);
    EXPECT_TRUE(events.empty());
    // One hop makes two events, its start and its end, so a count of two means the navigation is
    // over.
    ASSERT_TRUE(run_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), "completed");
}

TEST_F(StandinEngine, WebMessagesCarryTheirDocumentAndSubFramesGoToTheirFrame)
{
    std::vector<std::string> received;
    EventRegistrationToken token;
    webview_->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                LPWSTR source = nullptr;
                LPWSTR json = nullptr;
                args->get_Source(&source);
                args->get_WebMessageAsJson(&json);
                received.push_back("top " + wide_to_utf8(source) + " " + wide_to_utf8(json));
                CoTaskMemFree(source);
                CoTaskMemFree(json);
                return S_OK;
            }),
        &token);
    ICoreWebView2_4* webview4 = nullptr;
    ASSERT_EQ(webview_->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(&webview4)), S_OK);
    webview4->add_FrameCreated(
        handler<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                // The frame's handler is attached while FrameCreated is being raised, so it is in
                // place before standin_create_frame returns the number that messages are sent to.
                ICoreWebView2Frame* frame = nullptr;
                args->get_Frame(&frame);
                ICoreWebView2Frame2* frame2 = nullptr;
                EXPECT_EQ(frame->QueryInterface(IID_ICoreWebView2Frame2, reinterpret_cast<void**>(&frame2)), S_OK);
                EventRegistrationToken frame_token;
                frame2->add_WebMessageReceived(
                    handler<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
                        ICoreWebView2WebMessageReceivedEventArgs*>(
                        [&](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* message) {
                            LPWSTR source = nullptr;
                            message->get_Source(&source);
                            received.push_back("frame " + wide_to_utf8(source));
                            CoTaskMemFree(source);
                            return S_OK;
                        }),
                    &frame_token);
                // The subscription outlives these releases because the webview's own list holds
                // the frame until the next document replaces it.
                frame2->Release();
                frame->Release();
                return S_OK;
            }),
        &token);
    webview4->Release();

    const char* page[] = { "https://murvo.app/" };
    ASSERT_EQ(standin_navigate(page, 1, 0, nullptr), STANDIN_LOADED);
    // Frame number 0 addresses the top document, which reports the navigated URL as the message's
    // source.
    EXPECT_EQ(standin_web_message("{\"command\":\"ping\"}", 0, nullptr), STANDIN_OK);
    const int frame = standin_create_frame("inner", "https://other.example/frame");
    ASSERT_GT(frame, 0);
    EXPECT_EQ(standin_web_message("\"hi\"", frame, nullptr), STANDIN_OK);
    // Text that is not JSON is turned down before any handler is asked, which is why received
    // holds two entries after three messages.
    EXPECT_EQ(standin_web_message("not json", 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(received,
        (std::vector<std::string> {
            "top https://murvo.app/ {\"command\":\"ping\"}", "frame https://other.example/frame" }));
    // The top document's next navigation destroys its frames.
    ASSERT_EQ(standin_navigate(page, 1, 0, nullptr), STANDIN_LOADED);
    // Frame numbers count upwards and are not reused, so the old number cannot reach a frame of
    // the new document.
    EXPECT_EQ(standin_web_message("1", frame, nullptr), STANDIN_NO_FRAME);
}

// What the code under test defers is awaited by the control call, which
// runs the loop meanwhile: a resource answered when its deferral completes,
// a sub-frame's permission that its frame left to the webview.
TEST_F(StandinEngine, DeferredAnswersAreAwaited)
{
    EventRegistrationToken token;
    ASSERT_EQ(
        webview_->AddWebResourceRequestedFilter(L"https://murvo.localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
        S_OK);
    webview_->add_WebResourceRequested(handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                           ICoreWebView2WebResourceRequestedEventArgs*>(
                                           [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                               ICoreWebView2Deferral* deferral = nullptr;
                                               // The deferral keeps the request open after the
                                               // handler returns; without it the answer would be
                                               // due as soon as the handler ends.
                                               EXPECT_EQ(args->GetDeferral(&deferral), S_OK);
                                               IStream* content = nullptr;
                                               // TRUE makes the stream free its memory with its
                                               // last reference.
                                               EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &content), S_OK);
                                               ULONG written = 0;
                                               // Eleven bytes, without the terminating zero.
                                               // Writing leaves the stream's position at the end,
                                               // and the test expects the whole body back all the
                                               // same.
                                               content->Write("<p>gone</p>", 11, &written);
                                               ICoreWebView2WebResourceResponse* response = nullptr;
                                               environment_->CreateWebResourceResponse(content, 404, L"Not Found",
                                                   L"Content-Type: text/html\r\nCache-Control: no-cache", &response);
                                               args->put_Response(response);
                                               // The handler gives back its own references before
                                               // the deferral completes, so response and content
                                               // live on through what the arguments hold.
                                               response->Release();
                                               content->Release();
                                               // The lambda carries the deferral's one reference
                                               // out of the handler and releases it after
                                               // completing.
                                               later([deferral] {
                                                   deferral->Complete();
                                                   deferral->Release();
                                               });
                                               return S_OK;
                                           }),
        &token);
    int status = 0;
    char* headers = nullptr;
    void* body = nullptr;
    size_t size = 0;
    ASSERT_EQ(standin_resource_request("https://murvo.localhost/missing", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
                  &status, &headers, &body, &size),
        STANDIN_OK);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(take(headers), "Content-Type: text/html\r\nCache-Control: no-cache");
    // The body comes with a size and no promise of a terminating zero, so the string is built from
    // both.
    EXPECT_EQ(std::string(static_cast<const char*>(body), size), "<p>gone</p>");
    standin_free(body);
    EXPECT_EQ(standin_resource_request(
                  "https://murvo.app/", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, &status, nullptr, nullptr, nullptr),
        STANDIN_NOT_FILTERED);

    // This frame gets no permission handler of its own, so its request falls through to the
    // webview's handler below.
    const int frame = standin_create_frame("inner", "https://other.example/");
    webview_->add_PermissionRequested(handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                          ICoreWebView2PermissionRequestedEventArgs*>(
                                          [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                              ICoreWebView2Deferral* deferral = nullptr;
                                              args->GetDeferral(&deferral);
                                              // The arguments are used after the handler has
                                              // returned, so they need a reference of their own;
                                              // the resource handler above needed just its
                                              // deferral.
                                              args->AddRef();
                                              later([args, deferral] {
                                                  // The state is set before Complete(), because
                                                  // completing is what lets the waiting call read it.
                                                  args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                                                  deferral->Complete();
                                                  deferral->Release();
                                                  args->Release();
                                              });
                                              return S_OK;
                                          }),
        &token);
    EXPECT_EQ(standin_permission(COREWEBVIEW2_PERMISSION_KIND_CAMERA, "https://other.example/", 1, frame),
        COREWEBVIEW2_PERMISSION_STATE_DENY);
}

// A download is written where DownloadStarting chose, or ends interrupted
// without a file; the context menu shows what the handler left of it.
TEST_F(StandinEngine, DownloadsAndTheContextMenuFollowTheirHandlers)
{
    const auto folder = std::filesystem::temp_directory_path() / "murvo-standin-test";
    // Leavings of an earlier run are removed first; a file from then would falsify the check that
    // an interrupted download leaves none.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::wstring chosen = (folder / L"chosen.txt").wstring();
    ICoreWebView2_11* webview11 = nullptr;
    ASSERT_EQ(webview_->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(&webview11)), S_OK);
    EventRegistrationToken token;
    webview11->add_DownloadStarting(
        handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                args->put_ResultFilePath(chosen.c_str());
                // Handled keeps the default download UI away, which the report is searched for
                // further down.
                args->put_Handled(TRUE);
                return S_OK;
            }),
        &token);
    webview11->add_ContextMenuRequested(handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                                            ICoreWebView2ContextMenuRequestedEventArgs*>(
                                            [&](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                                                ICoreWebView2ContextMenuItemCollection* items = nullptr;
                                                args->get_MenuItems(&items);
                                                // Drops the first entry; the result and the
                                                // LastContextMenu property then cover the three that
                                                // remain.
                                                items->RemoveValueAtIndex(0);
                                                items->Release();
                                                return S_OK;
                                            }),
        &token);
    webview11->Release();

    EXPECT_EQ(standin_download("https://murvo.app/f", "report.txt", "text/plain", "abcdef", 6, 0),
        COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
    std::ifstream written(folder / L"chosen.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "abcdef");
    // Windows refuses to delete a file that this stream still holds open. The file is deleted so
    // that the next check sees just what the interrupted download did.
    written.close();
    std::filesystem::remove(folder / L"chosen.txt");
    EXPECT_EQ(standin_download("https://murvo.app/f", "report.txt", "text/plain", "abcdef", 6, 1),
        COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
    EXPECT_FALSE(std::filesystem::exists(folder / L"chosen.txt"));
    EXPECT_EQ(take(standin_take_report()).find("default download UI"), std::string::npos);

    EXPECT_EQ(standin_context_menu("https://murvo.app/link"), 3);
    EXPECT_EQ(take(standin_property("LastContextMenu")), "saveLinkAs\ncopyLinkLocation\ninspectElement\n");
    std::filesystem::remove_all(folder);
}

} // namespace
