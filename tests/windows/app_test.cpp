// The Win32 application and its windows, in process: the order in which
// services hear of things, geometry in physical pixels, close requests, and
// the work queue that only the loop's top level runs.

#include "../../runtime/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace murvo::runtime;
using namespace murvo::runtime::win32;

namespace {

class BlankContent final : public WebviewContent {
public:
    void resize(const RECT&) override { }
};

class BlankEngine final : public WebviewEngine {
public:
    Result<std::unique_ptr<WebviewContent>> create(Win32Window&, ContentReady ready) override
    {
        ready({});
        return std::unique_ptr<WebviewContent>(std::make_unique<BlankContent>());
    }
};

class FailingEngine final : public WebviewEngine {
public:
    Result<std::unique_ptr<WebviewContent>> create(Win32Window&, ContentReady) override
    {
        return Error { "no engine here" };
    }
};

// Records what the application tells its services.
class RecordingService final : public Service {
public:
    explicit RecordingService(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    std::string_view name() const override { return "recorder"; }
    Result<Startup> initialize(Application&) override
    {
        m_log.push_back("initialize");
        return Startup::Continue;
    }
    void on_window_ready(Window& window) override
    {
        m_log.push_back(
            "ready " + std::string(window.label()) + (IsWindowVisible(hwnd_of(window)) ? " visible" : " hidden"));
    }
    void on_window_event(Window&, const WindowEvent& event) override
    {
        if (std::holds_alternative<WindowCloseRequested>(event))
            m_log.push_back("close requested");
        if (std::holds_alternative<WindowDestroyed>(event))
            m_log.push_back("destroyed");
    }
    void on_exit(Application&) override { m_log.push_back("exit"); }

    static HWND hwnd_of(Window& window) { return dynamic_cast<Win32Window&>(window).hwnd(); }

private:
    std::vector<std::string>& m_log;
};

AppConfig test_config()
{
    AppConfig config;
    config.product_name = "Murvo test";
    config.identifier = "orvi.murvo.desktop.app-test";
    config.main_window_label = "main";
    return config;
}

WindowDescription test_window(std::string label)
{
    WindowDescription description;
    description.label = std::move(label);
    description.first_document = "index.html";
    description.title = "Grüße";
    description.inner_size = { 640, 480 };
    description.min_inner_size = { 320, 200 };
    description.placement = Placement::Centered;
    return description;
}

struct Built {
    std::unique_ptr<Application> app;
    std::vector<std::string> log;
};

std::unique_ptr<Application> build(std::vector<std::string>& log, SetupHook setup = {}, WindowEventHandler handler = {})
{
    AppBuilder builder;
    builder.service(std::make_unique<RecordingService>(log));
    if (setup)
        builder.setup(std::move(setup));
    if (handler)
        builder.on_window_event(std::move(handler));
    auto app = std::move(builder).build(test_config());
    EXPECT_TRUE(app.has_value());
    return app ? std::move(*app) : nullptr;
}

Win32App& backend_of(Application& app)
{
    return dynamic_cast<Win32App&>(app);
}

// The run loop without the process exit that Application::run adds.
int run_loop(Application& app)
{
    return backend_of(app).run_event_loop();
}

} // namespace

class Win32AppTest : public testing::Test {
protected:
    // Runs before each test, so a FailingEngine installed by one doesn't carry over to the next.
    void SetUp() override { use_webview_engine(std::make_unique<BlankEngine>()); }
};

TEST_F(Win32AppTest, AWindowIsReadyBeforeItIsShownAndKeepsItsGeometryInPhysicalPixels)
{
    std::vector<std::string> log;
    auto app = build(log);
    auto window = app->create_window(test_window("main"));
    ASSERT_TRUE(window.has_value());
    Window& w = **window;
    EXPECT_EQ(log, (std::vector<std::string> { "initialize", "ready main hidden" }));
    EXPECT_TRUE(IsWindowVisible(RecordingService::hwnd_of(w)));

    wchar_t title[32] = {};
    GetWindowTextW(RecordingService::hwnd_of(w), title, 32);
    EXPECT_EQ(std::wstring(title), L"Grüße");

    // Under Wine the display is at 96 DPI: logical and physical agree.
    EXPECT_EQ(w.inner_size().value(), (PhysicalSize { 640, 480 }));
    ASSERT_TRUE(w.set_inner_size({ 700, 500 }));
    ASSERT_TRUE(w.set_outer_position({ 40, 30 }));
    EXPECT_EQ(w.inner_size().value(), (PhysicalSize { 700, 500 }));
    EXPECT_EQ(w.outer_position().value(), (PhysicalPosition { 40, 30 }));

    auto monitors = w.available_monitors();
    ASSERT_TRUE(monitors.has_value());
    ASSERT_FALSE(monitors->empty());
    EXPECT_GT(monitors->front().size.width, 0U);
    ASSERT_TRUE(monitors->front().work_area.has_value());
    EXPECT_DOUBLE_EQ(monitors->front().scale_factor, 1.0);

    // A label is one window's.
    EXPECT_FALSE(app->create_window(test_window("main")).has_value());
}

TEST_F(Win32AppTest, AMaximizeBeforeTheFirstShowShowsTheWindowMaximized)
{
    std::vector<std::string> log;
    class Maximizer final : public Service {
    public:
        std::string_view name() const override { return "maximizer"; }
        void on_window_ready(Window& window) override
        {
            was_visible = IsWindowVisible(dynamic_cast<Win32Window&>(window).hwnd()) != FALSE;
            EXPECT_TRUE(window.maximize());
            // The window is still hidden here, yet it must already report itself maximized, so
            // whoever asks before the first show learns the state it will have.
            auto maximized = window.is_maximized();
            reported = maximized && *maximized;
        }
        // Both flags start at the failing value, so a hook that is never called fails the test.
        bool was_visible = true;
        bool reported = false;
    };
    AppBuilder builder;
    auto maximizer = std::make_unique<Maximizer>();
    // The pointer must be taken before the move empties maximizer; it is read only while the
    // application lives.
    Maximizer* seen = maximizer.get();
    builder.service(std::move(maximizer));
    auto app = std::move(builder).build(test_config());
    ASSERT_TRUE(app.has_value());
    auto window = (*app)->create_window(test_window("main"));
    ASSERT_TRUE(window.has_value());
    EXPECT_FALSE(seen->was_visible);
    EXPECT_TRUE(seen->reported);
    EXPECT_TRUE(IsZoomed(dynamic_cast<Win32Window&>(**window).hwnd()));
    EXPECT_TRUE(IsWindowVisible(dynamic_cast<Win32Window&>(**window).hwnd()));
}

// A start into the tray: the window is made, restored and ready, but stays
// hidden until something shows it, and then appears as a new window would,
// maximized when its restore asked for that. The tray's presence is told
// from the loop.
TEST_F(Win32AppTest, AWindowMadeHiddenAppearsOnlyWhenShownAndAsANewWindowWould)
{
    std::vector<std::string> log;
    class Maximizer final : public Service {
    public:
        std::string_view name() const override { return "maximizer"; }
        void on_window_ready(Window& window) override { EXPECT_TRUE(window.maximize()); }
    };
    std::vector<std::string> presence;
    AppBuilder builder;
    builder.service(std::make_unique<RecordingService>(log));
    builder.service(std::make_unique<Maximizer>());
    builder.setup([&](Application& app) -> Status {
        WindowDescription description = test_window("main");
        description.visibility = InitialVisibility::Hidden;
        auto window = app.create_window(std::move(description));
        EXPECT_TRUE(window.has_value());
        const HWND hwnd = RecordingService::hwnd_of(**window);
        EXPECT_FALSE(IsWindowVisible(hwnd));
        TrayDescription tray;
        tray.settings.id = "app-test";
        tray.settings.tooltip = "Murvo test";
        tray.on_presence_known = [&presence, hwnd](AppHandle& handle, bool shown) {
            presence.push_back(std::string(shown ? "shown" : "not shown")
                + (IsWindowVisible(hwnd) ? ", window visible" : ", window hidden"));
            Window* main = handle.get_window("main");
            EXPECT_TRUE(main && main->show());
            EXPECT_TRUE(IsWindowVisible(hwnd));
            EXPECT_TRUE(IsZoomed(hwnd));
            handle.exit(0);
        };
        EXPECT_TRUE(app.create_tray(std::move(tray)));
        EXPECT_TRUE(presence.empty()) << "told from the loop, not inside create_tray";
        return {};
    });
    auto app = std::move(builder).build(test_config());
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(run_loop(**app), 0);
    EXPECT_EQ(presence, (std::vector<std::string> { "shown, window hidden" }));
    EXPECT_EQ(log, (std::vector<std::string> { "initialize", "ready main hidden", "exit" }));
}

TEST_F(Win32AppTest, APreventedCloseKeepsTheWindowAndAnUnpreventedOneEndsTheApplication)
{
    std::vector<std::string> log;
    bool prevent = true;
    auto app = build(log, {}, [&](AppHandle&, Window& window, const WindowEvent& event) {
        if (const auto* close = std::get_if<WindowCloseRequested>(&event); close && prevent) {
            EXPECT_TRUE(close->request->prevent_close());
            EXPECT_TRUE(window.hide());
        }
    });
    auto window = app->create_window(test_window("main"));
    ASSERT_TRUE(window.has_value());
    HWND hwnd = RecordingService::hwnd_of(**window);

    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(app->get_window("main"), *window);

    prevent = false;
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(run_loop(*app), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(app->get_window("main"), nullptr);
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "initialize", "ready main hidden", "close requested", "close requested", "destroyed", "exit" }));
}

TEST_F(Win32AppTest, QueuedWorkRunsFromTheTopLevelOfTheLoopNeverInsideANestedOne)
{
    std::vector<std::string> log;
    std::vector<std::string> order;
    auto app = build(log, [&](Application& a) -> Status {
        order.push_back("setup");
        auto& backend = backend_of(a);
        backend.post([&] {
            order.push_back("queued");
            a.exit(3);
        });
        // A nested loop, as a menu or a dialog runs one: it dispatches
        // every message, the queue's wake-up among them, but the work waits.
        const ULONGLONG until = GetTickCount64() + 300;
        MSG message;
        while (GetTickCount64() < until) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            Sleep(10);
        }
        order.push_back("nested loop done");
        return {};
    });
    EXPECT_EQ(run_loop(*app), 3);
    EXPECT_EQ(order, (std::vector<std::string> { "setup", "nested loop done", "queued" }));
    EXPECT_EQ(log.back(), "exit");
}

TEST_F(Win32AppTest, AWindowWhoseContentCannotBeMadeIsNotCreated)
{
    use_webview_engine(std::make_unique<FailingEngine>());
    std::vector<std::string> log;
    auto app = build(log);
    auto window = app->create_window(test_window("main"));
    ASSERT_FALSE(window.has_value());
    EXPECT_EQ(window.error().message, "no engine here");
    EXPECT_EQ(app->get_window("main"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string> { "initialize" }));
}
