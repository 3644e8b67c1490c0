// The application base that every backend builds on: the window registry,
// making windows and the tray icon, the restore guard and the exit sequence,
// over a backend of fakes.

#include "fakes.h"

#include <murvo/runtime/app_base.h>
#include <murvo/runtime/state_file.h>
#include <murvo/runtime/window_state.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace murvo::runtime;
using murvo::fakes::FakeWindow;

namespace {

// What happened, in order, across the backend and the services.
using Log = std::vector<std::string>;

// Writes what reaches each service into the log that the backend and the tray icon share, so a
// test can compare the order across all of them as one list.
class LoggingService final : public Service {
public:
    // The application is taken as a reference to a pointer because the services must exist before
    // the application that owns them. The pointer is read at each callback, not here, where it is
    // still null.
    LoggingService(std::string name, Log& log, const backend::ApplicationBase*& app)
        : m_name(std::move(name))
        , m_log(log)
        , m_app(app)
    {
    }
    std::string_view name() const override { return m_name; }
    void on_window_ready(Window& window) override
    {
        // The suffix records whether the restore guard was on at the moment of the call, which
        // cannot be seen once create_window() has returned.
        m_log.push_back(m_name + " ready " + std::string(window.label())
            + (m_app && m_app->is_restoring(window) ? " (restoring)" : ""));
    }
    void on_window_event(Window& window, const WindowEvent& event) override
    {
        // Only focus and move events leave a line. A resize passes silently, so the restore test
        // checks resizes through the saved state instead.
        if (std::holds_alternative<WindowFocused>(event))
            m_log.push_back(m_name + " focused " + std::string(window.label()));
        if (const auto* moved = std::get_if<WindowMoved>(&event))
            m_log.push_back(m_name + " moved " + std::to_string(moved->position.x));
    }
    void on_exit(Application&) override { m_log.push_back(m_name + " exit"); }
    std::vector<std::string> page_scripts() const override { return { m_name + ".js" }; }

private:
    std::string m_name;
    Log& m_log;
    const backend::ApplicationBase*& m_app;
};

// The destructor is what the tests watch: its line in the log marks when the base lets go of the
// icon, so the log has to outlive the icon.
class FakeTray final : public backend::TrayIcon {
public:
    explicit FakeTray(Log& log)
        : m_log(log)
    {
    }
    ~FakeTray() override { m_log.push_back("tray gone"); }
    bool is_shown() const override { return true; }

private:
    Log& m_log;
};

// Supplies the platform steps that ApplicationBase calls, each leaving a line in the log, while
// the registry, the guard and the exit sequence under test stay the base's own.
class FakeBackend final : public backend::ApplicationBase {
public:
    FakeBackend(AppBuilder::Parts parts, Log& log, std::unique_ptr<Paths> paths)
        : ApplicationBase(std::move(parts), AppConfig {}, std::move(paths))
        , m_log(log)
    {
    }

    bool fail_windows = false;
    // Runs on each new window before the application has it.
    std::function<void(FakeWindow&)> on_made;
    // Opens the base's service start-up to the tests. Only the restore test calls it, before its
    // first window; the logging services do nothing at start-up.
    Result<Service::Startup> start() { return start_services(); }
    bool fail_tray = false;
    // One entry for each window made, so back() belongs to the newest one. A failed make_window()
    // adds none.
    std::vector<std::vector<std::string>> scripts;

    // There is no loop to run: the call goes straight to finish(), so a test decides when the exit
    // sequence happens and gets its exit code back.
    int run_event_loop() override { return finish(); }

private:
    Result<std::unique_ptr<Window>> make_window(WindowDescription description) override
    {
        // Fails before anything is logged, so a refused window leaves neither a "make" line nor a
        // scripts entry.
        if (fail_windows)
            return Error { "no display" };
        m_log.push_back("make " + description.label);
        scripts.push_back(description.initialization_scripts);
        auto window = std::make_unique<FakeWindow>(description.label);
        // The hook has to run before the window is handed over: the restore sends its commands
        // inside create_window(), too early for a caller to set after_command on the result.
        if (on_made)
            on_made(*window);
        return std::unique_ptr<Window>(std::move(window));
    }
    void show_first_time(Window& window) override
    {
        // The suffix would appear if the guard were still on here. The tests expect a plain "show
        // main", so the restore has ended before the window is first shown.
        m_log.push_back("show " + std::string(window.label()) + (is_restoring(window) ? " (restoring)" : ""));
    }
    Result<std::unique_ptr<backend::TrayIcon>> make_tray(TrayDescription) override
    {
        if (fail_tray)
            return Error { "no tray host" };
        m_log.push_back("make tray");
        return std::unique_ptr<backend::TrayIcon>(std::make_unique<FakeTray>(m_log));
    }
    // Only notes the request and the code it carried. The code the program ends with comes from
    // finish() and can differ.
    void quit_event_loop(int code) override { m_log.push_back("quit " + std::to_string(code)); }

    Log& m_log;
};

// The order of the members matters: the log and app_pointer are declared before the application,
// so they are destroyed after it, and a tray icon taken down with the application can still write
// its line.
struct Fixture {
    Log log;
    const backend::ApplicationBase* app_pointer = nullptr;
    std::unique_ptr<FakeBackend> app;

    // The extra service is registered ahead of the logging ones, so it sees each event before they
    // note it.
    explicit Fixture(std::unique_ptr<Service> extra = nullptr,
        std::unique_ptr<Paths> paths = std::make_unique<murvo::fakes::FakePaths>())
    {
        AppBuilder::Parts parts;
        if (extra)
            parts.services.push_back(std::move(extra));
        parts.services.push_back(std::make_unique<LoggingService>("first", log, app_pointer));
        parts.services.push_back(std::make_unique<LoggingService>("second", log, app_pointer));
        // The handler captures this, and the services hold references to log and app_pointer, so a
        // fixture must stay where it was built. Moving it would leave them all pointing at the old
        // one.
        parts.window_event_handler = [this](AppHandle&, Window& window, const WindowEvent& event) {
            if (std::holds_alternative<WindowFocused>(event))
                log.push_back("handler focused " + std::string(window.label()));
        };
        app = std::make_unique<FakeBackend>(std::move(parts), log, std::move(paths));
        // From here on the services can ask is_restoring(). No window may be made before this
        // line, or the "(restoring)" marks would be missing.
        app_pointer = app.get();
    }

    Result<Window*> window(std::string label, std::vector<std::string> scripts = {})
    {
        WindowDescription description;
        description.label = std::move(label);
        description.initialization_scripts = std::move(scripts);
        return app->create_window(std::move(description));
    }
};

} // namespace

TEST(ApplicationBase, MakesRestoresAndShowsEachWindowInTurn)
{
    Fixture f;
    auto main = f.window("main", { "creator.js" });
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(
        f.log, (Log { "make main", "first ready main (restoring)", "second ready main (restoring)", "show main" }));
    // The services' scripts first, in registration order, then the creator's.
    EXPECT_EQ(f.app->scripts.back(), (std::vector<std::string> { "first.js", "second.js", "creator.js" }));
    EXPECT_FALSE(f.app->is_restoring(**main));

    // A label is taken once; a window the backend cannot make is not kept.
    auto again = f.window("main");
    // The backend would still succeed at this point, so the refusal comes from the registry and
    // not from make_window().
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "a window labelled \"main\" exists already");
    f.app->fail_windows = true;
    auto broken = f.window("other");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message, "no display");
    f.app->fail_windows = false;
    // The same label works after the failure, so a failed attempt does not keep its label
    // reserved.
    auto other = f.window("other");
    ASSERT_TRUE(other.has_value());

    EXPECT_EQ(f.app->get_window("main"), *main);
    EXPECT_EQ(f.app->get_window("other"), *other);
    EXPECT_EQ(f.app->get_window("gone"), nullptr);
    // The windows are listed in the order they were made, without the refused duplicate or the
    // failed attempt.
    EXPECT_EQ(f.app->windows(), (std::vector<Window*> { *main, *other }));
}

TEST(ApplicationBase, EventsReachTheServicesThenTheProgram)
{
    Fixture f;
    Window* main = *f.window("main");
    // Drops the lines from making the window, so that the comparison below covers the dispatched
    // event alone.
    f.log.clear();
    f.app->dispatch_window_event(*main, WindowFocused { true });
    EXPECT_EQ(f.log, (Log { "first focused main", "second focused main", "handler focused main" }));
}

TEST(ApplicationBase, TheLastWindowGoneEndsTheApplication)
{
    Fixture f;
    Window* main = *f.window("main");
    Window* other = *f.window("other");
    f.log.clear();

    // remove_window() hands the window's ownership back. Keeping it in `gone` leaves the object
    // alive, so `*other` is still a valid reference for the second removal below.
    auto gone = f.app->remove_window(*other);
    EXPECT_EQ(gone.get(), other);
    EXPECT_EQ(f.app->windows(), (std::vector<Window*> { main }));
    EXPECT_TRUE(f.log.empty());
    // A window that is no longer registered is not removed twice.
    EXPECT_EQ(f.app->remove_window(*other), nullptr);

    // The returned owner is a temporary, so the window is destroyed with this statement and `main`
    // must not be used after it.
    EXPECT_NE(f.app->remove_window(*main), nullptr);
    EXPECT_EQ(f.log, (Log { "quit 0" }));
    EXPECT_TRUE(f.app->windows().empty());
}

TEST(ApplicationBase, OneTrayIconWhichTheExitSequenceTakesDown)
{
    Fixture f;
    EXPECT_FALSE(f.app->tray_is_shown());
    f.app->fail_tray = true;
    auto failed = f.app->create_tray({});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no tray host");
    EXPECT_FALSE(f.app->tray_is_shown());
    f.app->fail_tray = false;
    ASSERT_TRUE(f.app->create_tray({}));
    EXPECT_TRUE(f.app->tray_is_shown());
    // fail_tray is off again, so this error can only come from the base's own check for an
    // existing icon.
    auto second = f.app->create_tray({});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "the tray icon exists already");

    // The loop is asked to end once; the last code asked for counts. The
    // services save before the icon goes.
    f.log.clear();
    f.app->exit(3);
    f.app->exit(5);
    EXPECT_EQ(f.log, (Log { "quit 3" }));
    // With exit(3) followed by exit(5), the log holds "quit 3" but the result is 5: the second
    // call changes the code without asking the loop to end again.
    EXPECT_EQ(f.app->run_event_loop(), 5);
    EXPECT_EQ(f.log, (Log { "quit 3", "first exit", "second exit", "tray gone" }));
}

TEST(ApplicationBase, TheMovesARestoreCausesAreNotTheUsers)
{
    // Toolkits may report the moves and resizes that a restore's commands
    // cause from inside those commands (Win32 does), and the window manager
    // may not grant exactly what was asked: none of it is the user's.
    const auto folder = std::filesystem::path(::testing::TempDir()) / "murvo-app-base-restore";
    // Removes what an interrupted earlier run may have left, since a stale state file would change
    // what is restored.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The first four numbers are the size 800x600 and the position 100,50, as the restore's
    // commands below show. The next two are the position before that one, 0,0 here.
    const WindowStateRecord saved { 800, 600, 100, 50, 0, 0, false, true, true, false };
    ASSERT_TRUE(
        write_state_file_atomically(folder / ".window-state.json", serialize_window_state({ { "main", saved } })));
    auto paths = std::make_unique<murvo::fakes::FakePaths>();
    paths->config = folder;

    // The folder must be set on the paths before they are moved in here. The state service goes in
    // as the extra one, ahead of the two logging services.
    Fixture f(make_window_state_service(".window-state.json", SUPPORTED_STATE_FLAGS), std::move(paths));
    ASSERT_TRUE(f.app->start().has_value());
    FakeWindow* made = nullptr;
    f.app->on_made = [&](FakeWindow& window) {
        made = &window;
        // This callback outlives the call of on_made, but its `window` refers to the FakeWindow
        // itself, which the application then owns, so it stays valid while the window exists.
        window.after_command = [&](std::string_view command) {
            if (command.starts_with("set_outer_position"))
                f.app->dispatch_window_event(window, WindowMoved { { 110, 80 } });
            if (command.starts_with("set_inner_size"))
                f.app->dispatch_window_event(window, WindowResized { { 800, 584 } });
        };
    };
    ASSERT_TRUE(f.window("main").has_value());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->commands(), (std::vector<std::string> { "set_outer_position(100,50)", "set_inner_size(800x600)" }));
    // No "moved" line at all means that the base held the events back from every service, not just
    // from the one that restores.
    EXPECT_TRUE(std::none_of(
        f.log.begin(), f.log.end(), [](const std::string& line) { return line.find("moved") != std::string::npos; }));

    // Once the restore is over the same events count: the user's move is
    // remembered, with the restored place as the one before it.
    made->after_command = nullptr;
    // The fake's own position is set to match the event, so the service finds 300,40 whichever of
    // the two it reads.
    made->position = { 300, 40 };
    f.app->dispatch_window_event(*made, WindowMoved { { 300, 40 } });
    // "second" is the last service registered, and the program's handler logs focus events only,
    // so its line is the newest.
    EXPECT_EQ(f.log.back(), "second moved 300");
    // The state is written during the exit sequence, so the file may be read only after this call.
    // No code was asked for, which gives 0.
    EXPECT_EQ(f.app->run_event_loop(), 0);
    const auto written = read_state_file(folder / ".window-state.json");
    ASSERT_TRUE(written.has_value());
    // The height is 600 and not the 584 reported during the restore, and the earlier position is
    // 100,50 and not 110,80, so neither of those events reached the saved state.
    EXPECT_EQ(parse_window_state(*written)["main"],
        (WindowStateRecord { 800, 600, 300, 40, 100, 50, false, true, true, false }));
    std::filesystem::remove_all(folder);
}
