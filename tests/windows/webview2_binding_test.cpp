// The system webview's binding against the stand-in engine: the program's
// Win32 application with one window, its content made by the binding
// through the stand-in, which is in the loader's place beside the test. The application runs its own
// event loop on the main thread, as the program does; each test's script
// runs on a second thread and drives the page through the stand-in's
// control API, which raises the engine's events on the main thread and
// returns once they have been handled.

#include "../../runtime/win32/webview2_binding.h"
#include "standin_engine.h"

#include "app_config.h"

#include <murvo/runtime/grants.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace murvo::runtime;
using namespace murvo::runtime::win32;
using murvo::web::Url;
namespace fs = std::filesystem;

namespace {

// The bound on each wait in these tests. wait_until returns as soon as its condition holds, so a
// passing run does not pay for this length; a wait that fails costs all twenty seconds.
constexpr auto deadline = std::chrono::seconds(20);
const std::string START = "https://murvo.localhost/index.html";

// What the hooks and the backend's trace saw, in order; written on the
// main thread, read by the script's.
class Log {
public:
    void add(std::string line)
    {
        std::lock_guard guard(m_lock);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> take()
    {
        std::lock_guard guard(m_lock);
        // std::exchange hands out the lines and leaves an empty vector in one step under the lock,
        // so a line added meanwhile falls either in this batch or in the next, never in both and
        // never in neither.
        return std::exchange(m_lines, {});
    }
    // Looks without taking, so it can be polled by wait_until and the lines are still there for a
    // later take(). It matches the start of a line, where contains() wants the whole line.
    bool any_starts_with(std::string_view prefix)
    {
        std::lock_guard guard(m_lock);
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
    bool contains(std::string_view line)
    {
        std::lock_guard guard(m_lock);
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Both logs are globals so that lambdas without captures, such as the navigation hook and the
// trace sink, can write to them. They outlive each Harness, which is why run() empties them before
// the script begins.
Log hooks_log;
Log trace_log;

// Polls every 5 ms and gives false once the deadline has passed. The predicate runs many times,
// and some callers rely on that by gathering report() text in it. The wait sleeps without pumping
// messages, so it belongs on the script's thread: on the main thread it would hold up the very
// events it waits for.
template <typename Predicate> bool wait_until(Predicate done)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string take_string(char* text)
{
    std::string result = text != nullptr ? text : "";
    standin_free(text);
    return result;
}
std::string report()
{
    // Taking the report empties it, so each call gives what the engine was asked since the call
    // before. A test that polls for a line must therefore add the pieces together, or it loses
    // what an earlier poll took.
    return take_string(standin_take_report());
}
std::string property(const char* name)
{
    return take_string(standin_property(name));
}
// Matches a whole line, not a part of one. In "Navigate a?offline\nNavigate a" the line "Navigate
// a" is first found at 0, where a '?' follows it, so the search goes on from 10; the second hit
// has a line break before it and the end of the text after it, and counts. The line must not be
// empty, because the search moves on by its length.
bool has_line(const std::string& text, std::string_view line)
{
    std::size_t at = 0;
    while ((at = text.find(line, at)) != std::string::npos) {
        const bool starts = at == 0 || text[at - 1] == '\n';
        const std::size_t end = at + line.size();
        if (starts && (end == text.size() || text[end] == '\n'))
            return true;
        at = end;
    }
    return false;
}

// The grants of the test: the packaged start page may ask for the name and
// the held command, the service's pages for the held command only.
constexpr std::string_view MAIN[] = { "main" };
constexpr GrantEntryData LOCAL_MAIN[] = { { GrantContext::Local, {}, MAIN, MAIN } };
constexpr GrantEntryData LOCAL_AND_SERVICE[]
    = { { GrantContext::Local, {}, MAIN, MAIN }, { GrantContext::Remote, "https://murvo.app/*", MAIN, MAIN } };
constexpr GrantCommandData COMMANDS[] = { { "app.name", LOCAL_MAIN }, { "hold.call", LOCAL_AND_SERVICE } };

const GrantTable& grants()
{
    // Built at the first call and kept for the rest of the process, because the configuration
    // takes its address. The host named here is the one run() sets as the packaged content's host.
    static const GrantTable table = GrantTable::build(COMMANDS, { { "https", "murvo.localhost" } }).value();
    return table;
}

// Answers "hold.call" only when the test says so.
class HoldService final : public Service {
public:
    std::string_view name() const override { return "hold"; }
    std::string_view command_group() const override { return "hold"; }
    void handle_command(Application&, std::shared_ptr<Invocation> call) override
    {
        // The arguments are logged before the call is moved into the list; after the move the
        // pointer is empty.
        hooks_log.add("hold " + std::string(call->args_json()));
        held.push_back(std::move(call));
    }
    std::vector<std::shared_ptr<Invocation>> held;
};

// Keeps what the engine reports when a content is ready, or not.
class RecordingEngine final : public WebviewEngine {
public:
    Result<std::unique_ptr<WebviewContent>> create(Win32Window& window, ContentReady ready) override
    {
        // Puts a callback of its own between the system engine and the window: the outcome is
        // recorded first, then a success is passed on. A failure stops here, so the window stays
        // hidden and the script can read the message through result().
        return m_system->create(window, [this, ready](Status status) {
            {
                // The inner braces end the lock before ready() is called, so the window's own work
                // is not done under it and the script can read result() meanwhile.
                std::lock_guard guard(lock);
                outcome = status ? std::string("ready") : status.error().message;
            }
            // A failure would end the process; the test reads it instead.
            if (status)
                ready(std::move(status));
        });
    }
    // Empty until the engine has answered, then "ready" or the text of the error. The scripts use
    // the empty string as the sign that they must go on waiting.
    std::string result()
    {
        std::lock_guard guard(lock);
        return outcome;
    }

private:
    std::unique_ptr<WebviewEngine> m_system = make_system_webview_engine();
    std::mutex lock;
    std::string outcome;
};

struct Options {
    std::function<void()> configure;
    ZoomControl zoom = ZoomControl::Enabled;
    std::vector<std::string> scripts;
    // The default admits the service's host and no other; a test replaces it to refuse every page.
    std::function<bool(const Url&)> media_allowed = [](const Url& url) { return url.hostname() == "murvo.app"; };
    // May be left empty: the request is then logged and its destination stays as it was handed to
    // the hook.
    std::function<void(DownloadRequest&)> download_requested;
};

// Runs the application with one window on this thread and `script` on
// another; the window is closed, and the loop ends, when the script returns.
class Harness {
public:
    explicit Harness(Options options = {})
        : m_options(std::move(options))
    {
    }

    // These two point at objects whose ownership run() gives away, to the builder and to the
    // runtime. They are set anew by each run() and are meant for the script, not for use after
    // run() has returned.
    HoldService* hold = nullptr;
    RecordingEngine* engine = nullptr;
    // Null until the setup callback has made the window; the worker polls it to learn that there
    // is one.
    std::atomic<HWND> hwnd { nullptr };
    // Starts as true so that a test expecting a hidden window fails if the setup callback never
    // stored what it saw.
    std::atomic<bool> visible_when_made { true };
    // While false, each request to close is refused by the window event handler, so a script can
    // press Ctrl+W and keep its window. The worker sets it just before the close that ends the
    // run.
    std::atomic<bool> allow_close { false };

    // Runs `work` on the main thread, from the loop, and waits for it.
    void on_main(std::function<void()> work) { SendMessageW(m_helper, WM_APP, 0, reinterpret_cast<LPARAM>(&work)); }

    // The calling thread becomes the application's main thread and stays here until the script has
    // ended and the loop is over. It must be the thread that constructed the Harness, whose id is
    // kept for the quit message. With needs_ready false the script starts as soon as the window
    // exists, for tests in which the webview never becomes ready.
    void run(const std::function<void()>& script, bool needs_ready = true)
    {
        // The quit message of the previous application's loop, which ended
        // before it took it.
        MSG quit;
        // The filter takes quit messages and nothing else from the queue. One left behind would be
        // met by the new application's loop, which runs on the same thread.
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) { }
        // The reset comes before configure, which would otherwise lose the results it sets. The
        // report and the logs are emptied after both, so a script finds nothing there from the run
        // before.
        standin_reset();
        if (m_options.configure)
            m_options.configure();
        (void)report();
        (void)hooks_log.take();
        (void)trace_log.take();
        auto recording = std::make_unique<RecordingEngine>();
        // The plain pointer is taken before the ownership moves on; after the move the unique
        // pointer is null. The service below is handed over in the same way.
        engine = recording.get();
        use_webview_engine(std::move(recording));

        AppBuilder builder;
        auto service = std::make_unique<HoldService>();
        hold = service.get();
        builder.service(std::move(service));
        builder.setup([this](Application& app) -> Status {
            auto window = app.create_window(description());
            if (!window)
                return window.error();
            // The reference cast throws if the window is of another kind, so a wrong backend is
            // noticed here and not by a null handle later.
            hwnd = dynamic_cast<Win32Window&>(**window).hwnd();
            // Read right after the window was made, from within the setup callback. The script
            // compares it with the later state, when the controller is ready and the window is
            // shown.
            visible_when_made = IsWindowVisible(hwnd) != FALSE;
            return {};
        });
        builder.on_window_event([this](AppHandle&, Window&, const WindowEvent& event) {
            if (const auto* close = std::get_if<WindowCloseRequested>(&event)) {
                // Logged whether or not the close is then refused, so the keyboard test can see
                // the request while its window stays open.
                hooks_log.add("close requested");
                if (!allow_close)
                    (void)close->request->prevent_close();
            }
        });
        // Several values here come back in the tests: the product name is the answer to "app.name"
        // and, with the version, gives the user agent's ending " Murvo test/1.2.3"; the identifier
        // is part of the user data folder and of the name of the private download folders.
        AppConfig config;
        config.product_name = "Murvo test";
        config.identifier = "orvi.murvo.desktop.binding-test";
        config.main_window_label = "main";
        config.version = SemVer { 1, 2, 3, {}, {} };
        config.packaged_content_scheme = "https";
        config.packaged_content_host = "murvo.localhost";
        config.bridge = { std::string(murvo::BRIDGE_PAGE_GLOBAL), std::string(murvo::BRIDGE_CALL_MESSAGE),
            std::string(murvo::BRIDGE_REPLY_MESSAGE), std::string(murvo::BRIDGE_ACTIVATION_MESSAGE) };
        config.assets = &murvo::packaged_assets();
        config.grants = &grants();
        auto app = std::move(builder).build(config);
        // A failed build leaves run() at this point, before the worker thread is started, so no
        // running thread is left without a join.
        ASSERT_TRUE(app.has_value());

        // A message-only window, which is never shown. It is made on the main thread, so messages
        // sent to it from the script's thread are handled on the main one; that is what on_main
        // rests on. The built-in STATIC class saves registering a class, and the subclass adds the
        // one message needed.
        m_helper = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetWindowSubclass(
            m_helper,
            [](HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) -> LRESULT {
                // The parameter is the address of a function object that lives in on_main's frame.
                // That holds because SendMessageW returns only after this handler has; a posted
                // message would find the object gone.
                if (message == WM_APP) {
                    (*reinterpret_cast<std::function<void()>*>(lparam))();
                    return 0;
                }
                return DefSubclassProc(window, message, wparam, lparam);
            },
            1, 0);
        // Tells the main thread that the script makes no more calls. It is declared before the
        // worker, which refers to it, and stays alive until the join below.
        std::atomic<bool> finished { false };
        std::thread worker([&] {
            const bool made = wait_until([&] { return hwnd.load() != nullptr; });
            // The steps stop at the first that fails: the engine must have answered, the answer
            // must be "ready", and the window must then show. An error text therefore ends the
            // wait at once instead of running into the deadline for a window that will not appear.
            // With needs_ready false each step passes without waiting.
            const bool ready = made && wait_until([&] { return !engine->result().empty() || !needs_ready; })
                && (!needs_ready || engine->result() == "ready")
                && wait_until([&] { return !needs_ready || IsWindowVisible(hwnd) != FALSE; });
            EXPECT_TRUE(ready) << "the window did not become ready: " << engine->result();
            // The start page has loaded, and reported its title, before the
            // script begins.
            const bool started
                = ready && (!needs_ready || wait_until([] { return hooks_log.any_starts_with("title "); }));
            EXPECT_TRUE(started) << "the start page did not load";
            (void)hooks_log.take();
            (void)trace_log.take();
            // A script is not run against a window that did not start, but the lines after it
            // still run, so that the loop ends and run() returns in that case too.
            if (started)
                script();
            // Set before the close is posted. In the other order the handler could still refuse
            // the request and the loop would go on for ever. Where no window was made there is
            // nothing to close, so the loop is ended by a quit message to its thread.
            allow_close = true;
            if (made)
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
            else
                PostThreadMessageW(m_main_thread, WM_QUIT, 0, 0);
            // Comes last, after the script's final call and the closing message, since the main
            // thread stops pumping once it reads true.
            finished = true;
        });
        (void)dynamic_cast<Win32App&>(**app).run_event_loop();
        // A loop that ended early still answers the script's calls, which
        // the engine runs on this thread, until the script is done.
        while (!finished) {
            // No handles are waited for, just messages, and for 10 ms at most, so that the flag is
            // read again even when no message comes.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        // The join comes before the helper window is destroyed, because the script may use on_main
        // up to its end. The window is destroyed on this thread since Windows lets only the thread
        // that made a window destroy it.
        worker.join();
        DestroyWindow(m_helper);
    }

private:
    WindowDescription description()
    {
        WindowDescription window;
        window.label = "main";
        window.first_document = "index.html";
        window.title = "Binding";
        window.inner_size = { 800, 600 };
        window.zoom = m_options.zoom;
        window.initialization_scripts = m_options.scripts;
        WebviewHooks& hooks = window.hooks;
        hooks.navigation = [](const Url& url) {
            const bool stays
                = url.scheme() == "https" && (url.hostname() == "murvo.app" || url.hostname() == "murvo.localhost");
            hooks_log.add((stays ? "navigation " : "opened ") + std::string(url.href()));
            return stays;
        };
        hooks.stays_in_window = [](const Url& url) { return url.hostname() == "murvo.app"; };
        // Gives the secure form of a plain address of the service, and nothing for any other
        // address.
        hooks.secure_upgrade = [](const Url& url) -> std::optional<std::string> {
            if (url.scheme() != "http" || url.hostname() != "murvo.app")
                return std::nullopt;
            return "https" + std::string(url.href()).substr(4);
        };
        hooks.new_window = [](const Url& url) {
            hooks_log.add("new window " + std::string(url.href()));
            return NewWindowAnswer::Deny;
        };
        // Logs the request before the test's own function sees it. That function runs on the main
        // thread and may change the destination in the request.
        hooks.download_requested = [this](DownloadRequest& request) {
            hooks_log.add("download requested " + request.url);
            if (m_options.download_requested)
                m_options.download_requested(request);
        };
        hooks.download_finished = [](const DownloadOutcome& outcome) {
            hooks_log.add("download finished " + outcome.url + " "
                + (outcome.success ? narrow(outcome.path->native()) : std::string("failed")));
        };
        // Besides serving the title test, this line is what run() waits for as the sign that the
        // start page has loaded.
        hooks.document_title = [](Window&, std::string_view title) { hooks_log.add("title " + std::string(title)); };
        hooks.media_allowed = m_options.media_allowed;
        return window;
    }

    Options m_options;
    HWND m_helper = nullptr;
    // Read when the Harness is constructed. It is the target of the quit message if no window was
    // ever made.
    DWORD m_main_thread = GetCurrentThreadId();
};

class Webview2Binding : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The sink is set once for the whole suite and writes to the global log, so it does not
        // depend on a Harness that may be gone. The teardown replaces it with an empty one.
        set_trace_sink([](std::string_view line) { trace_log.add(std::string(line)); });
    }
    static void TearDownTestSuite() { set_trace_sink({}); }
};

// First: a failed environment is not kept, so these need the process before
// any environment was made.
TEST_F(Webview2Binding, AnEngineThatFailsToCreateIsReportedWithTheResultsText)
{
    // The first result is what the environment call returns at once, the second what arrives later
    // through its completion. Either one must give the same opening words, followed by the text of
    // the code that failed.
    const struct {
        const char* name;
        std::function<void()> configure;
        std::string expected;
    } cases[] = {
        { "the environment call fails", [] { standin_set_environment_result(E_ACCESSDENIED, S_OK); },
            "cannot create the WebView2 environment: " + hresult_text(E_ACCESSDENIED) },
        { "the environment fails later", [] { standin_set_environment_result(S_OK, E_OUTOFMEMORY); },
            "cannot create the WebView2 environment: " + hresult_text(E_OUTOFMEMORY) },
        { "the controller fails", [] { standin_set_controller_result(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)); },
            "cannot create the webview: " + hresult_text(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) },
    };
    for (const auto& c : cases) {
        Options options;
        options.configure = c.configure;
        // A new Harness for each case, because a failed start leaves a window without content that
        // cannot serve the next one.
        Harness harness(options);
        harness.run(
            [&] {
                // run() was told not to wait for readiness, which never comes here, so the script
                // itself waits for the outcome.
                EXPECT_TRUE(wait_until([&] { return !harness.engine->result().empty(); })) << c.name;
                EXPECT_EQ(harness.engine->result(), c.expected) << c.name;
                // Nothing is shown of a window without its webview.
                EXPECT_FALSE(IsWindowVisible(harness.hwnd)) << c.name;
            },
            false);
    }
}

// Reads back what the binding asked of the engine from its creation on. run() empties the report
// before the application is built and not again, so the whole start is still in it.
TEST_F(Webview2Binding, TheWindowShowsOnceItsControllerIsReadyWithTheSettingsAndScriptsInOrder)
{
    Options options;
    options.scripts = { "window.first = 1;", "window.second = 2;" };
    Harness harness(options);
    harness.run([&] {
        EXPECT_FALSE(harness.visible_when_made) << "shown before the controller was ready";
        const std::string asked = report();
        const std::string folder
            = narrow((webview2_user_data_folder("orvi.murvo.desktop.binding-test").value()).native());
        EXPECT_EQ(property("UserDataFolder"), folder);
        // Every script is taken before the first document is asked for.
        const std::size_t navigate = asked.find("Navigate " + START);
        // This has to stop the script when the line is missing: npos is the largest value, so the
        // comparison after it would then pass for any script position.
        ASSERT_NE(navigate, std::string::npos) << asked;
        // The last script is compared, so all those before it came before the navigation too. If
        // no script was added at all, rfind gives npos and the check fails.
        EXPECT_LT(asked.rfind("AddScriptToExecuteOnDocumentCreated"), navigate) << asked;

        // The bridge is the first script, and the window's own follow in the order given. Each is
        // wrapped in a test for the top window, so it does nothing in a sub-frame. The null at
        // index 3 shows that no further script was added.
        const std::string bridge = take_string(standin_document_script(0));
        EXPECT_TRUE(bridge.starts_with("if (window.top === window) {")) << bridge;
        EXPECT_NE(bridge.find("__murvoBridge"), std::string::npos);
        EXPECT_EQ(take_string(standin_document_script(1)), "if (window.top === window) {\nwindow.first = 1;\n}");
        EXPECT_EQ(take_string(standin_document_script(2)), "if (window.top === window) {\nwindow.second = 2;\n}");
        EXPECT_EQ(standin_document_script(3), nullptr);

        EXPECT_EQ(property("Settings.AreDevToolsEnabled"), "0");
        EXPECT_EQ(property("Settings.AreBrowserAcceleratorKeysEnabled"), "0");
        EXPECT_EQ(property("Settings.IsZoomControlEnabled"), "1");
        EXPECT_EQ(property("Settings.AreHostObjectsAllowed"), "0");
        const std::string agent = property("Settings.UserAgent");
        EXPECT_TRUE(agent.ends_with(" Murvo test/1.2.3")) << agent;
        // The ending alone would also match an agent that had been replaced by it; the greater
        // length shows that something stands before it.
        EXPECT_GT(agent.size(), std::string(" Murvo test/1.2.3").size()) << "the engine's own agent is kept";
        EXPECT_NE(property("Filters").find("https://murvo.localhost/* ALL"), std::string::npos);
    });
}

// One window goes through the cases in order, and each starts from the state the one before left:
// "restored" needs the minimized window and "shown" the hidden one. Changing the order changes
// what is tested.
TEST_F(Webview2Binding, TheControllerFollowsTheWindow)
{
    Harness harness;
    harness.run([&] {
        HWND hwnd = harness.hwnd;
        RECT client {};
        GetClientRect(hwnd, &client);
        const std::string initial = std::to_string(client.left) + " " + std::to_string(client.top) + " "
            + std::to_string(client.right) + " " + std::to_string(client.bottom);
        EXPECT_EQ(property("Bounds"), initial);
        EXPECT_EQ(property("IsVisible"), "1");

        // Read from the window at each poll and not once, because the size may still be changing
        // while the test waits. A client area of 700 by 460 reads as "0 0 700 460", the same form
        // as the property.
        auto client_bounds = [&] {
            RECT r {};
            GetClientRect(hwnd, &r);
            return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " "
                + std::to_string(r.bottom);
        };
        const struct {
            const char* name;
            std::function<void()> act;
            const char* property;
            std::function<std::string()> expected;
        } cases[] = {
            { "resized", [&] { SetWindowPos(hwnd, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER); }, "Bounds",
                client_bounds },
            { "maximized", [&] { ShowWindow(hwnd, SW_MAXIMIZE); }, "Bounds", client_bounds },
            { "restored from maximized", [&] { ShowWindow(hwnd, SW_RESTORE); }, "Bounds", client_bounds },
            { "minimized", [&] { ShowWindow(hwnd, SW_MINIMIZE); }, "IsVisible", [] { return "0"; } },
            { "restored", [&] { ShowWindow(hwnd, SW_RESTORE); }, "IsVisible", [] { return "1"; } },
            { "hidden", [&] { ShowWindow(hwnd, SW_HIDE); }, "IsVisible", [] { return "0"; } },
            { "shown", [&] { ShowWindow(hwnd, SW_SHOW); }, "IsVisible", [] { return "1"; } },
        };
        for (const auto& c : cases) {
            c.act();
            // The window belongs to the main thread and is changed from the script's, so the
            // controller's new state is waited for and not expected at once.
            EXPECT_TRUE(wait_until([&] { return property(c.property) == c.expected(); }))
                << c.name << ": " << c.property << " is " << property(c.property) << ", not " << c.expected();
        }
    });
}

// Asks for single addresses and compares the answers with the table itself. The query plays no
// part in finding the asset, "/../index.html" leads to the same page, letter case counts in the
// path, and "/" has no page of its own.
TEST_F(Webview2Binding, PackagedContentComesFromTheAssetTable)
{
    Harness harness;
    harness.run([&] {
        const struct {
            const char* url;
            int result;
            int status;
            const char* type;
        } cases[] = {
            { "https://murvo.localhost/index.html", STANDIN_OK, 200, "Content-Type: text/html; charset=utf-8" },
            { "https://murvo.localhost/index.html?offline", STANDIN_OK, 200, "Content-Type: text/html" },
            { "https://murvo.localhost/missing.html", STANDIN_OK, 404, nullptr },
            { "https://murvo.localhost/", STANDIN_OK, 404, nullptr },
            { "https://murvo.localhost/../index.html", STANDIN_OK, 200, "text/html" },
            { "https://murvo.localhost/INDEX.HTML", STANDIN_OK, 404, nullptr },
            // Never answered for another host: the filter does not cover it.
            { "https://murvo.app/index.html", STANDIN_NOT_FILTERED, 0, nullptr },
            { "http://murvo.localhost/index.html", STANDIN_NOT_FILTERED, 0, nullptr },
        };
        const auto expected = murvo::packaged_assets().get("/index.html").value();
        for (const auto& c : cases) {
            int status = 0;
            char* headers = nullptr;
            // Null and zero to begin with, so that a request the filter does not cover still
            // leaves values that can be read and freed below.
            void* body = nullptr;
            std::size_t size = 0;
            const int result = standin_resource_request(
                c.url, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, &status, &headers, &body, &size);
            const std::string header_text = take_string(headers);
            EXPECT_EQ(result, c.result) << c.url;
            if (result == STANDIN_OK) {
                EXPECT_EQ(status, c.status) << c.url;
                if (c.type != nullptr) {
                    EXPECT_NE(header_text.find(c.type), std::string::npos) << c.url << ": " << header_text;
                    EXPECT_EQ(size, expected.size()) << c.url;
                    // A wrong size fails the expectation above but does not stop the test, so the
                    // comparison is made only when the sizes agree; otherwise it could read past
                    // the end of a shorter body.
                    if (body != nullptr && size == expected.size()) {
                        EXPECT_EQ(std::memcmp(body, expected.data(), size), 0) << c.url;
                    }
                }
            }
            standin_free(body);
        }
    });
}

// Each case is a chain of addresses, the first asked for and the rest redirects. The result is
// STANDIN_LOADED or the index of the hop that was stopped: with the third of three refused it is
// 2. A plain address leaves no line of its own in the log, because it is exchanged for the secure
// one before the navigation hook is asked.
TEST_F(Webview2Binding, EveryNavigationHopIsJudged)
{
    Harness harness;
    harness.run([&] {
        const struct {
            const char* name;
            std::vector<const char*> hops;
            int result;
            std::vector<std::string> hooks;
            const char* navigated; // what the binding asked the engine to load instead
        } cases[] = {
            { "a page of the service", { "https://murvo.app/chat" }, STANDIN_LOADED,
                { "navigation https://murvo.app/chat" }, nullptr },
            { "a redirect off the service goes to the desktop",
                { "https://murvo.app/go", "https://elsewhere.example/x" }, 1,
                { "navigation https://murvo.app/go", "opened https://elsewhere.example/x" }, nullptr },
            // The secure address is then loaded, and judged, in its place.
            { "plaintext is upgraded before it is sent", { "http://murvo.app/chat" }, 0,
                { "navigation https://murvo.app/chat" }, "https://murvo.app/chat" },
            { "a redirect to plaintext is upgraded", { "https://murvo.app/a", "http://murvo.app/b" }, 1,
                { "navigation https://murvo.app/a", "navigation https://murvo.app/b" }, "https://murvo.app/b" },
            { "another scheme is asked", { "mailto:someone@example.com" }, 0, { "opened mailto:someone@example.com" },
                nullptr },
            { "a third hop refused", { "https://murvo.app/1", "https://murvo.app/2", "https://ads.example/3" }, 2,
                { "navigation https://murvo.app/1", "navigation https://murvo.app/2", "opened https://ads.example/3" },
                nullptr },
        };
        for (const auto& c : cases) {
            (void)report();
            (void)hooks_log.take();
            const int result = standin_navigate(c.hops.data(), static_cast<int>(c.hops.size()), 1, "Page");
            EXPECT_EQ(result, c.result) << c.name;
            if (c.navigated != nullptr) {
                // The replacement is a navigation of its own and may come after the stopped one
                // has returned, so its judgement is waited for before the log is taken.
                EXPECT_TRUE(wait_until([&] { return hooks_log.contains(std::string("navigation ") + c.navigated); }))
                    << c.name;
            }
            std::vector<std::string> seen;
            for (auto& line : hooks_log.take()) {
                // Titles are logged in the same list; leaving them out keeps the comparison to the
                // judgements and their order.
                if (line.starts_with("navigation ") || line.starts_with("opened "))
                    seen.push_back(line);
            }
            EXPECT_EQ(seen, c.hooks) << c.name;
            const std::string asked = report();
            if (c.navigated != nullptr) {
                EXPECT_TRUE(has_line(asked, std::string("Navigate ") + c.navigated)) << c.name << ":\n" << asked;
            }
        }
    });
}

// The engine is told in each case that the request was handled, so it opens nothing itself. A
// request the user did not make goes no further than that, and an empty address reaches the hook
// as "about:blank".
TEST_F(Webview2Binding, NewWindowRequestsAreHandledAndOnlyTheUsersReachTheHook)
{
    Harness harness;
    harness.run([&] {
        const struct {
            const char* url;
            int user;
            const char* hook;
        } cases[] = {
            { "https://elsewhere.example/doc", 1, "new window https://elsewhere.example/doc" },
            { "https://elsewhere.example/ad", 0, nullptr },
            { "", 1, "new window about:blank" },
        };
        for (const auto& c : cases) {
            (void)hooks_log.take();
            EXPECT_EQ(standin_new_window(c.url, c.user), STANDIN_NEW_WINDOW_HANDLED) << c.url;
            const auto seen = hooks_log.take();
            if (c.hook != nullptr) {
                EXPECT_EQ(seen, std::vector<std::string> { c.hook }) << c.url;
            } else {
                EXPECT_TRUE(seen.empty()) << c.url;
            }
        }
        // The report is not taken within the loop, so this one check covers all the cases.
        EXPECT_EQ(report().find("popup "), std::string::npos);
    });
}

// The arguments travel as text inside the message and not as a nested object: for {"n":8} the
// member holds a string with escaped quotes. This is why a test can send "[1]" here and have it
// refused later, when that text is read.
std::string invoke(const std::string& id, const std::string& command, const std::string& args = "{}")
{
    nlohmann::json message = { { "type", std::string(murvo::BRIDGE_CALL_MESSAGE) }, { "id", id },
        { "command", command }, { "args", args } };
    return message.dump();
}

// The replies posted to the page since the last call, as "<id> ok|refused <text>".
std::vector<std::string> replies()
{
    std::vector<std::string> found;
    const std::string asked = report();
    std::size_t at = 0;
    const std::string head = "PostWebMessageAsJson ";
    while ((at = asked.find(head, at)) != std::string::npos) {
        const std::size_t end = asked.find('\n', at);
        // Parsing without exceptions gives a discarded value for bad text, which is no object and
        // is skipped below. If the last line has no line break, end is npos: the piece then runs
        // to the end of the report and the next search finds nothing, which ends the loop.
        const auto json = nlohmann::json::parse(asked.substr(at + head.size(), end - at - head.size()), nullptr, false);
        at = end;
        if (!json.is_object() || json.value("type", "") != murvo::BRIDGE_REPLY_MESSAGE)
            continue;
        const bool ok = json.value("ok", false);
        // The value is itself JSON text, so a string answer keeps its quotes, as in: 1 ok "Murvo
        // test". A missing member shows as "?" and makes the comparison fail in a readable way.
        found.push_back(
            json.value("id", "?") + (ok ? " ok " : " refused ") + json.value(ok ? "value" : "error", std::string("?")));
    }
    return found;
}

// Messages come from the start page, from a frame within it, from an address that is no longer
// shown and from the service's page. Three outcomes are told apart: an answer, a refusal with its
// reason, and silence. A message without a usable type or id gets silence, as does one from a
// sub-frame.
TEST_F(Webview2Binding, BridgeCallsAreJudgedByTheirSendingDocument)
{
    Harness harness;
    harness.run([&] {
        const char* start[] = { START.c_str() };
        ASSERT_EQ(standin_navigate(start, 1, 0, "Murvo"), STANDIN_LOADED);
        // Frame 0 stands for the top document in the calls below, so a real frame must have a
        // number above it.
        const int frame = standin_create_frame("embedded", "https://murvo.localhost/index.html");
        ASSERT_GT(frame, 0);
        (void)report();
        const struct {
            const char* name;
            std::string json;
            int frame;
            const char* source;
            std::vector<std::string> replies;
        } cases[] = {
            { "a granted command", invoke("1", "app.name"), 0, nullptr, { "1 ok \"Murvo test\"" } },
            { "a command without a grant", invoke("2", "app.secret"), 0, nullptr, { "2 refused not allowed" } },
            { "arguments that are not an object", invoke("3", "app.name", "[1]"), 0, nullptr,
                { "3 refused invalid arguments" } },
            { "no command", R"({"type":"murvo.invoke","id":"4","args":"{}"})", 0, nullptr,
                { "4 refused malformed call" } },
            { "not the bridge's", R"({"hello":"world"})", 0, nullptr, {} },
            { "not an object", R"("app.name")", 0, nullptr, {} },
            // Members of the wrong kind are read as missing, never converted.
            { "a type that is not text", R"({"type":5,"id":"11","command":"app.name","args":"{}"})", 0, nullptr, {} },
            { "an id that is not text", R"({"type":"murvo.invoke","id":12,"command":"app.name","args":"{}"})", 0,
                nullptr, {} },
            { "a command that is not text", R"({"type":"murvo.invoke","id":"13","command":["app.name"],"args":"{}"})",
                0, nullptr, { "13 refused malformed call" } },
            { "arguments that are not text", R"({"type":"murvo.invoke","id":"14","command":"app.name","args":{}})", 0,
                nullptr, { "14 refused malformed call" } },
            { "a sub-frame of the same origin", invoke("5", "app.name"), frame, nullptr, {} },
            { "a document that has gone", invoke("6", "app.name"), 0, "https://murvo.localhost/old.html",
                { "6 refused not allowed" } },
        };
        for (const auto& c : cases) {
            standin_web_message(c.json.c_str(), c.frame, c.source);
            EXPECT_EQ(replies(), c.replies) << c.name;
        }
        // None of the messages so far may have reached the service; one that did would also upset
        // the count of two below.
        EXPECT_TRUE(harness.hold->held.empty());

        // The service's page may use the held command but not the name.
        const char* service[] = { "https://murvo.app/chat" };
        ASSERT_EQ(standin_navigate(service, 1, 1, "Chat"), STANDIN_LOADED);
        (void)report();
        standin_web_message(invoke("7", "app.name").c_str(), 0, nullptr);
        EXPECT_EQ(replies(), std::vector<std::string> { "7 refused not allowed" });
        standin_web_message(invoke("8", "hold.call", R"({"n":8})").c_str(), 0, nullptr);
        standin_web_message(invoke("9", "hold.call", R"({"n":9})").c_str(), 0, nullptr);
        EXPECT_TRUE(hooks_log.contains("hold {\"n\":8}"));
        EXPECT_TRUE(replies().empty());
        // Stops the script on another count, because the lines below take the elements 0 and 1
        // without a check.
        ASSERT_EQ(harness.hold->held.size(), 2U);
        // Answered for the document that asked; once the window has moved
        // on, the answer is dropped rather than given to the next document.
        harness.on_main([&] { harness.hold->held[0]->resolve_json("8"); });
        EXPECT_EQ(replies(), std::vector<std::string> { "8 ok 8" });
        const char* next[] = { "https://murvo.app/other" };
        ASSERT_EQ(standin_navigate(next, 1, 1, "Other"), STANDIN_LOADED);
        (void)report();
        harness.on_main([&] { harness.hold->held[1]->resolve_json("9"); });
        EXPECT_TRUE(replies().empty());
        // The trace shows that the answer was dropped on purpose; the empty list of replies alone
        // could also mean that it had not arrived yet.
        EXPECT_TRUE(trace_log.contains("webview bridge reply dropped 9"));
        // A call dropped without an answer is refused, not left waiting.
        standin_web_message(invoke("10", "hold.call").c_str(), 0, nullptr);
        // Clearing the list lets go of the last references. The first two calls were already
        // answered and give no second reply, so the refusal of call 10 is the only one expected.
        harness.on_main([&] { harness.hold->held.clear(); });
        EXPECT_EQ(replies(), std::vector<std::string> { "10 refused the command was dropped" });
    });
}

TEST_F(Webview2Binding, DownloadsGoWhereTheHookSaysThroughAPrivateFolderAndReplaceNothing)
{
    const fs::path folder = fs::temp_directory_path() / L"murvo-binding-downloads";
    // Clears what an earlier run that ended too soon may have left; the folder has a fixed name.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Counted on the main thread by the hook and set back to 0 by the script before each case, so
    // that the first answer of a case is the odd one. With the name taken, answer 1 is
    // "report.txt", which exists, and answer 2 is "report (2).txt".
    std::atomic<int> asked { 0 };
    Options options;
    // The first answer names report.txt even when it is taken, as a hook
    // whose free name was taken while the file downloaded; asked again, it
    // gives the next name.
    options.download_requested = [&](DownloadRequest& request) {
        const int n = ++asked;
        request.destination = folder / (n % 2 == 1 ? L"report.txt" : L"report (2).txt");
    };
    Harness harness(options);
    harness.run([&] {
        const std::string bytes = "the report's bytes";
        const struct {
            const char* name;
            bool taken;
            int fail;
            int state;
            const wchar_t* written;
        } cases[] = {
            { "a download", false, 0, COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, L"report.txt" },
            { "a name taken meanwhile", true, 0, COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, L"report (2).txt" },
            { "an interrupted download", false, 1, COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, nullptr },
        };
        for (const auto& c : cases) {
            fs::remove_all(folder);
            fs::create_directories(folder);
            asked = 0;
            // The user's file is written before the download starts. The temporary stream closes
            // it at the end of the statement, so it is complete by then.
            if (c.taken)
                std::ofstream(folder / L"report.txt") << "the user's own file";
            (void)hooks_log.take();
            const int state = standin_download(
                "https://murvo.app/files/report.txt", "report.txt", "text/plain", bytes.data(), bytes.size(), c.fail);
            EXPECT_EQ(state, c.state) << c.name;
            const std::string url = "https://murvo.app/files/report.txt";
            const std::string outcome = c.written != nullptr ? narrow((folder / c.written).native()) : "failed";
            // The end of the download is told after the file has been put in its place, so once
            // this line is in the log the folder can be examined.
            EXPECT_TRUE(wait_until([&] { return hooks_log.contains("download finished " + url + " " + outcome); }))
                << c.name;
            // The engine wrote into a private folder beside the destination.
            const std::string written_at = property("LastDownloadPath");
            EXPECT_NE(written_at.find(".orvi.murvo.desktop.binding-test.download-"), std::string::npos)
                << c.name << ": " << written_at;
            std::vector<std::wstring> names;
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().native());
            // A directory is listed in no fixed order, so both lists are sorted. A space sorts
            // before a dot, which puts "report (2).txt" ahead of "report.txt".
            std::sort(names.begin(), names.end());
            std::vector<std::wstring> expected;
            if (c.taken)
                expected.push_back(L"report.txt");
            if (c.written != nullptr && !c.taken)
                expected.push_back(c.written);
            if (c.written != nullptr && c.taken)
                expected.insert(expected.begin(), c.written);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names, expected) << c.name << ": nothing else is left in the folder";
            if (c.written != nullptr) {
                // Opened as binary, so that no line ending is converted and the bytes are compared
                // as they were written.
                std::ifstream file(folder / c.written, std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), bytes) << c.name;
            }
            if (c.taken) {
                std::ifstream file(folder / L"report.txt", std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "the user's own file") << c.name;
            }
        }
        EXPECT_EQ(report().find("default download UI"), std::string::npos);
    });
    // Removed after run() has returned, when the application's loop has ended and the hook that
    // refers to the folder is no longer called.
    fs::remove_all(folder);
}

// The engine's browser process carries the downloads: when it exits, those
// under way never end by themselves. Each ends as one that did not finish,
// with nothing left beside the destination, and the engine made again
// downloads as before.
TEST_F(Webview2Binding, DownloadsUnderWayWhenTheEngineGoesAwayEndAsNotFinishedAndLeaveNothing)
{
    const fs::path folder = fs::temp_directory_path() / L"murvo-binding-engine-gone";
    fs::remove_all(folder);
    fs::create_directories(folder);
    Options options;
    options.download_requested
        = [&](DownloadRequest& request) { request.destination = folder / request.destination.filename(); };
    Harness harness(options);
    harness.run([&] {
        const std::string bytes = "the report's bytes";
        const std::string report_url = "https://murvo.app/files/report.txt";
        const std::string notes_url = "https://murvo.app/files/notes.txt";
        ASSERT_EQ(standin_download(report_url.c_str(), "report.txt", "text/plain", bytes.data(), bytes.size(),
                      STANDIN_DOWNLOAD_STALLS),
            COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS);
        ASSERT_EQ(standin_download(notes_url.c_str(), "notes.txt", "text/plain", bytes.data(), bytes.size(),
                      STANDIN_DOWNLOAD_STALLS),
            COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS);
        // Both are under way, each in its private folder with its partial
        // file.
        const fs::path partial = fs::path(wide(property("LastDownloadPath")));
        EXPECT_TRUE(fs::exists(partial)) << narrow(partial.native());
        // Two entries are the two private folders; nothing stands at the destinations themselves
        // yet.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator {}), 2);
        EXPECT_FALSE(hooks_log.any_starts_with("download finished"));

        (void)report();
        standin_crash_renderer(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
        // Both must be told as failed before the folder is examined, because the clearing away
        // goes with the end of each download.
        EXPECT_TRUE(wait_until([&] {
            return hooks_log.contains("download finished " + report_url + " failed")
                && hooks_log.contains("download finished " + notes_url + " failed");
        }));
        EXPECT_TRUE(fs::is_empty(folder)) << "a private folder is left";
        std::string asked;
        EXPECT_TRUE(wait_until([&] {
            // Each poll empties the report, so the pieces are gathered. The text is also needed
            // whole afterwards, to show that no cancel was asked for at any point.
            asked += report();
            return has_line(asked, "Navigate " + START);
        })) << asked;
        // The dead operations are not asked to cancel.
        EXPECT_FALSE(has_line(asked, "Download.Cancel")) << asked;

        // A download of the engine made again ends as usual, and the two
        // that failed are not told again.
        ASSERT_EQ(standin_download(report_url.c_str(), "report.txt", "text/plain", bytes.data(), bytes.size(),
                      STANDIN_DOWNLOAD_COMPLETES),
            COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
        const std::string placed = "download finished " + report_url + " " + narrow((folder / L"report.txt").native());
        EXPECT_TRUE(wait_until([&] { return hooks_log.contains(placed); }));
        const auto seen = hooks_log.take();
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                      [](const std::string& line) { return line.starts_with("download finished"); }),
            3);
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<fs::path> { L"report.txt" });
    });
    fs::remove_all(folder);
}

// The last two titles are equal on purpose: one is set by the running page and the other belongs
// to a new document, and a hook that was called for changes alone would miss the second.
TEST_F(Webview2Binding, EveryDocumentsTitleReachesTheHook)
{
    Harness harness;
    harness.run([&] {
        const char* chat[] = { "https://murvo.app/chat" };
        ASSERT_EQ(standin_navigate(chat, 1, 1, "Chat (3)"), STANDIN_LOADED);
        standin_set_title("Chat (4)");
        // A new document with the title of the one before.
        ASSERT_EQ(standin_navigate(chat, 1, 1, "Chat (4)"), STANDIN_LOADED);
        std::vector<std::string> titles;
        for (auto& line : hooks_log.take()) {
            if (line.starts_with("title "))
                titles.push_back(line);
        }
        EXPECT_EQ(titles, (std::vector<std::string> { "title Chat (3)", "title Chat (4)", "title Chat (4)" }));
    });
}

// Clicks a button of the prompt that asks `question`, once it shows.
std::thread answer_prompt(const std::string& question, int button)
{
    // A thread of its own is needed because the script's is held in the permission call until the
    // prompt is answered. The question is captured by value, since the thread outlives this call,
    // and the caller must join it.
    return std::thread([question, button] {
        HWND prompt = nullptr;
        const bool shown = wait_until([&] {
            // The prompt is found by its title, which has to be the question word for word.
            prompt = FindWindowW(nullptr, wide(question).c_str());
            return prompt != nullptr;
        });
        EXPECT_TRUE(shown) << "no prompt \"" << question << "\"";
        if (prompt != nullptr)
            PostMessageW(prompt, TDM_CLICK_BUTTON, static_cast<WPARAM>(button), 0);
    });
}

// The order of the cases matters: each "again" case relies on the answer the user gave before it,
// and must get the same state with no prompt.
TEST_F(Webview2Binding, OnlyTheAdmittedTopDocumentGetsTheCameraAndMicrophoneAndOnlyThroughThePrompt)
{
    Harness harness;
    harness.run([&] {
        const char* chat[] = { "https://murvo.app/chat" };
        ASSERT_EQ(standin_navigate(chat, 1, 1, "Chat"), STANDIN_LOADED);
        const int frame = standin_create_frame("widget", "https://murvo.app/widget");
        constexpr int allow = 100;
        constexpr int deny = 101;
        const struct {
            const char* name;
            int kind;
            const char* url;
            int frame;
            int button; // 0: no prompt
            int state;
        } cases[] = {
            { "the camera, allowed by the user", COREWEBVIEW2_PERMISSION_KIND_CAMERA, "https://murvo.app/chat", 0,
                allow, COREWEBVIEW2_PERMISSION_STATE_ALLOW },
            { "the camera again: the answer is kept", COREWEBVIEW2_PERMISSION_KIND_CAMERA, "https://murvo.app/chat", 0,
                0, COREWEBVIEW2_PERMISSION_STATE_ALLOW },
            { "the microphone, refused by the user", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "https://murvo.app/chat",
                0, deny, COREWEBVIEW2_PERMISSION_STATE_DENY },
            { "the microphone again", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "https://murvo.app/chat", 0, 0,
                COREWEBVIEW2_PERMISSION_STATE_DENY },
            { "a sub-frame", COREWEBVIEW2_PERMISSION_KIND_CAMERA, "https://murvo.app/widget", frame, 0,
                COREWEBVIEW2_PERMISSION_STATE_DENY },
            { "another origin", COREWEBVIEW2_PERMISSION_KIND_CAMERA, "https://elsewhere.example/", 0, 0,
                COREWEBVIEW2_PERMISSION_STATE_DENY },
            { "location", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, "https://murvo.app/chat", 0, 0,
                COREWEBVIEW2_PERMISSION_STATE_DENY },
            { "notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "https://murvo.app/chat", 0, 0,
                COREWEBVIEW2_PERMISSION_STATE_DENY },
            { "the clipboard", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "https://murvo.app/chat", 0, 0,
                COREWEBVIEW2_PERMISSION_STATE_DENY },
        };
        for (const auto& c : cases) {
            (void)trace_log.take();
            std::thread clicker;
            // Started before the request is made, because that call does not return while the
            // prompt is open. The question names the host and the device, so the thread looks for
            // the prompt of this very case.
            if (c.button != 0)
                clicker = answer_prompt(media_request_question("murvo.app",
                                            { .microphone = c.kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
                                                .camera = c.kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA }),
                    c.button);
            EXPECT_EQ(standin_permission(c.kind, c.url, 1, c.frame), c.state) << c.name;
            if (clicker.joinable())
                clicker.join();
            const auto lines = trace_log.take();
            // The state alone cannot tell a refusal by the user from one made without asking, so
            // the trace shows whether a prompt was really opened.
            const bool prompted = std::any_of(lines.begin(), lines.end(),
                [](const std::string& l) { return l.starts_with("webview permission prompt"); });
            EXPECT_EQ(prompted, c.button != 0) << c.name;
        }
    });
}

// No thread stands by to click here, since the refusal has to come without a question even though
// the page is the service's own.
TEST_F(Webview2Binding, APageNotAdmittedGetsNoPrompt)
{
    Options options;
    options.media_allowed = [](const Url&) { return false; };
    Harness harness(options);
    harness.run([&] {
        const char* chat[] = { "https://murvo.app/chat" };
        ASSERT_EQ(standin_navigate(chat, 1, 1, "Chat"), STANDIN_LOADED);
        EXPECT_EQ(standin_permission(COREWEBVIEW2_PERMISSION_KIND_CAMERA, "https://murvo.app/chat", 1, 0),
            COREWEBVIEW2_PERMISSION_STATE_DENY);
    });
}

// A result of 1 means that the window took the key, and 0 that it was left to the page. The zoom
// cases build on each other: Ctrl+plus goes to 1.1 and Ctrl+0 returns to 1.
TEST_F(Webview2Binding, TheWindowsKeysAreAnsweredBeforeThePage)
{
    Harness harness;
    harness.run([&] {
        const char* chat[] = { "https://murvo.app/chat" };
        ASSERT_EQ(standin_navigate(chat, 1, 1, "Chat"), STANDIN_LOADED);
        (void)report();
        const struct {
            const char* name;
            unsigned key;
            int ctrl, shift, alt;
            int handled;
            const char* asked; // a line of the engine's report, once done
        } cases[] = {
            { "Ctrl+R", 'R', 1, 0, 0, 1, "Reload" },
            { "F5", VK_F5, 0, 0, 0, 1, "Reload" },
            // Past the cache through the engine's protocol, which the
            // stand-in does not speak: only the key's handling is seen.
            { "Ctrl+Shift+R", 'R', 1, 1, 0, 1, nullptr },
            { "Alt+Left", VK_LEFT, 0, 0, 1, 1, "GoBack" },
            { "Alt+Right", VK_RIGHT, 0, 0, 1, 1, "GoForward" },
            { "Ctrl+P", 'P', 1, 0, 0, 1, "ShowPrintUI 0" },
            { "Ctrl+plus", VK_OEM_PLUS, 1, 0, 0, 1, "put_ZoomFactor 1.1" },
            { "Ctrl+0", '0', 1, 0, 0, 1, "put_ZoomFactor 1" },
            { "Ctrl+Shift+I without --inspect", 'I', 1, 1, 0, 0, nullptr },
            { "a letter", 'A', 0, 0, 0, 0, nullptr },
            { "Ctrl+F", 'F', 1, 0, 0, 0, nullptr },
        };
        for (const auto& c : cases) {
            EXPECT_EQ(standin_key(c.key, c.ctrl, c.shift, c.alt), c.handled) << c.name;
            if (c.asked != nullptr) {
                std::string asked;
                EXPECT_TRUE(wait_until([&] {
                    // The action may follow after the key has been answered, so the report is
                    // gathered over the polls until the line appears.
                    asked += report();
                    return has_line(asked, c.asked);
                })) << c.name
                    << ":\n"
                    << asked;
            }
        }
        // F11 and the page's own full screen: the window without its frame
        // over its monitor, and back.
        EXPECT_EQ(standin_key(VK_F11, 0, 0, 0), 1);
        // WS_CAPTION is made of two style bits; zero means that both are gone. Each change is
        // waited for before the next, or the second F11 could be judged by the style left from
        // before the first.
        EXPECT_TRUE(wait_until([&] { return (GetWindowLongPtrW(harness.hwnd, GWL_STYLE) & WS_CAPTION) == 0; }));
        EXPECT_EQ(standin_key(VK_F11, 0, 0, 0), 1);
        EXPECT_TRUE(wait_until([&] { return (GetWindowLongPtrW(harness.hwnd, GWL_STYLE) & WS_CAPTION) != 0; }));
        standin_full_screen(1);
        EXPECT_TRUE(wait_until([&] { return (GetWindowLongPtrW(harness.hwnd, GWL_STYLE) & WS_CAPTION) == 0; }));
        standin_full_screen(0);
        EXPECT_TRUE(wait_until([&] { return (GetWindowLongPtrW(harness.hwnd, GWL_STYLE) & WS_CAPTION) != 0; }));
        // Ctrl+W asks to close, as the close button does (the test's handler
        // keeps the window); a page's window.close() closes nothing.
        (void)hooks_log.take();
        // The request is logged and then refused, because allow_close is still false while the
        // script runs, so the window is there for the checks that follow.
        EXPECT_EQ(standin_key('W', 1, 0, 0), 1);
        EXPECT_TRUE(wait_until([&] { return hooks_log.contains("close requested"); }));
        (void)hooks_log.take();
        standin_close_requested();
        EXPECT_FALSE(hooks_log.contains("close requested"));
        EXPECT_TRUE(IsWindow(harness.hwnd));
    });
}

TEST_F(Webview2Binding, ACrashedRendererGetsTheStartPageAgainAndTheOfflinePageWhenItKeepsCrashing)
{
    Harness harness;
    harness.run([&] {
        const char* chat[] = { "https://murvo.app/chat" };
        const std::string offline = "Navigate " + START + "?offline";
        // Crashes 1 to 3 bring the start page back and the fourth brings its offline form. The
        // service's page is loaded again before each crash, so a page that loads well does not set
        // the count back at once.
        for (int crash = 1; crash <= 4; ++crash) {
            ASSERT_EQ(standin_navigate(chat, 1, 1, "Chat"), STANDIN_LOADED);
            (void)report();
            standin_crash_renderer(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            const std::string asked = report();
            // A whole line is compared: the offline address begins with the start page's, so a
            // plain search would accept the fourth answer for the first three.
            EXPECT_TRUE(has_line(asked, crash <= 3 ? "Navigate " + START : offline)) << crash << ":\n" << asked;
        }
    });
}

// Losing the browser process takes away the environment as well as the page, so more has to be
// made again than after a crashed renderer, and the new start is waited for instead of being read
// at once.
TEST_F(Webview2Binding, AnEngineThatWentAwayIsMadeAgainWithTheStartPage)
{
    Harness harness;
    harness.run([&] {
        const char* chat[] = { "https://murvo.app/chat" };
        ASSERT_EQ(standin_navigate(chat, 1, 1, "Chat"), STANDIN_LOADED);
        (void)report();
        standin_crash_renderer(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
        std::string asked;
        EXPECT_TRUE(wait_until([&] {
            asked += report();
            return has_line(asked, "Navigate " + START);
        })) << asked;
        // A new environment and controller, the old webview closed, and
        // everything the window needs set up again.
        EXPECT_NE(asked.find("CreateCoreWebView2EnvironmentWithOptions"), std::string::npos) << asked;
        EXPECT_NE(asked.find("CreateCoreWebView2Controller"), std::string::npos) << asked;
        EXPECT_NE(asked.find("add_WebMessageReceived"), std::string::npos) << asked;
        // One webview is left, so the old one was not kept beside the new.
        EXPECT_EQ(standin_webview_count(), 1);
        EXPECT_EQ(property("Settings.AreBrowserAcceleratorKeysEnabled"), "0");
        // The new webview is the window's: its page is judged and titled.
        (void)hooks_log.take();
        // Loads a page through the new webview to show that the hooks are connected to it and not
        // just that the engine was created.
        ASSERT_EQ(standin_navigate(chat, 1, 1, "Chat again"), STANDIN_LOADED);
        const auto seen = hooks_log.take();
        EXPECT_NE(std::find(seen.begin(), seen.end(), "navigation https://murvo.app/chat"), seen.end());
        EXPECT_NE(std::find(seen.begin(), seen.end(), "title Chat again"), seen.end());
    });
}

} // namespace
