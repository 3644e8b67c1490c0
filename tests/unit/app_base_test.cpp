// The application base that every backend builds on: the window registry,
// making windows and the tray icon, the restore guard and the exit sequence,
// over a backend of fakes.

#include "fakes.h"

#include <murvo/runtime/app_base.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace murvo::runtime;
using murvo::fakes::FakeWindow;

namespace {

// What happened, in order, across the backend and the services.
using Log = std::vector<std::string>;

class LoggingService final : public Service {
public:
    LoggingService(std::string name, Log& log, const backend::ApplicationBase*& app)
        : m_name(std::move(name))
        , m_log(log)
        , m_app(app)
    {
    }
    std::string_view name() const override { return m_name; }
    void on_window_ready(Window& window) override
    {
        m_log.push_back(m_name + " ready " + std::string(window.label())
            + (m_app && m_app->is_restoring(window) ? " (restoring)" : ""));
    }
    void on_window_event(Window& window, const WindowEvent& event) override
    {
        if (std::holds_alternative<WindowFocused>(event))
            m_log.push_back(m_name + " focused " + std::string(window.label()));
    }
    void on_exit(Application&) override { m_log.push_back(m_name + " exit"); }
    std::vector<std::string> page_scripts() const override { return { m_name + ".js" }; }

private:
    std::string m_name;
    Log& m_log;
    const backend::ApplicationBase*& m_app;
};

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

class FakeBackend final : public backend::ApplicationBase {
public:
    FakeBackend(AppBuilder::Parts parts, Log& log)
        : ApplicationBase(std::move(parts), AppConfig {}, std::make_unique<murvo::fakes::FakePaths>())
        , m_log(log)
    {
    }

    bool fail_windows = false;
    bool fail_tray = false;
    std::vector<std::vector<std::string>> scripts;

    int run_event_loop() override { return finish(); }

private:
    Result<std::unique_ptr<Window>> make_window(WindowDescription description) override
    {
        if (fail_windows)
            return Error { "no display" };
        m_log.push_back("make " + description.label);
        scripts.push_back(description.initialization_scripts);
        return std::unique_ptr<Window>(std::make_unique<FakeWindow>(description.label));
    }
    void show_first_time(Window& window) override
    {
        m_log.push_back("show " + std::string(window.label()) + (is_restoring(window) ? " (restoring)" : ""));
    }
    Result<std::unique_ptr<backend::TrayIcon>> make_tray(TrayDescription) override
    {
        if (fail_tray)
            return Error { "no tray host" };
        m_log.push_back("make tray");
        return std::unique_ptr<backend::TrayIcon>(std::make_unique<FakeTray>(m_log));
    }
    void quit_event_loop(int code) override { m_log.push_back("quit " + std::to_string(code)); }

    Log& m_log;
};

struct Fixture {
    Log log;
    const backend::ApplicationBase* app_pointer = nullptr;
    std::unique_ptr<FakeBackend> app;

    Fixture()
    {
        AppBuilder::Parts parts;
        parts.services.push_back(std::make_unique<LoggingService>("first", log, app_pointer));
        parts.services.push_back(std::make_unique<LoggingService>("second", log, app_pointer));
        parts.window_event_handler = [this](AppHandle&, Window& window, const WindowEvent& event) {
            if (std::holds_alternative<WindowFocused>(event))
                log.push_back("handler focused " + std::string(window.label()));
        };
        app = std::make_unique<FakeBackend>(std::move(parts), log);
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
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "a window labelled \"main\" exists already");
    f.app->fail_windows = true;
    auto broken = f.window("other");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message, "no display");
    f.app->fail_windows = false;
    auto other = f.window("other");
    ASSERT_TRUE(other.has_value());

    EXPECT_EQ(f.app->get_window("main"), *main);
    EXPECT_EQ(f.app->get_window("other"), *other);
    EXPECT_EQ(f.app->get_window("gone"), nullptr);
    EXPECT_EQ(f.app->windows(), (std::vector<Window*> { *main, *other }));
}

TEST(ApplicationBase, EventsReachTheServicesThenTheProgram)
{
    Fixture f;
    Window* main = *f.window("main");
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

    auto gone = f.app->remove_window(*other);
    EXPECT_EQ(gone.get(), other);
    EXPECT_EQ(f.app->windows(), (std::vector<Window*> { main }));
    EXPECT_TRUE(f.log.empty());
    // A window that is no longer registered is not removed twice.
    EXPECT_EQ(f.app->remove_window(*other), nullptr);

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
    auto second = f.app->create_tray({});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "the tray icon exists already");

    // The loop is asked to end once; the last code asked for counts. The
    // services save before the icon goes.
    f.log.clear();
    f.app->exit(3);
    f.app->exit(5);
    EXPECT_EQ(f.log, (Log { "quit 3" }));
    EXPECT_EQ(f.app->run_event_loop(), 5);
    EXPECT_EQ(f.log, (Log { "quit 3", "first exit", "second exit", "tray gone" }));
}
