// What the platform backends share: the notification commands' answers, the
// URLs that may reach the desktop, and the services' start-up in order.

#include "fakes.h"

#include <murvo/runtime/backend.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace murvo::runtime;

using murvo::fakes::FakeInvocation;

TEST(NotificationCommands, AnswerAsTheBridgeScriptExpects)
{
    // One call and its answer. `granted` sets what the notifier reports and `show_fails` what the
    // display step reports.
    struct Row {
        const char* command;
        const char* args;
        bool granted;
        bool show_fails;
        const char* outcome;
        const char* shown; // title|body, or null when nothing is shown
    };
    // Arguments are checked before anything is shown, so the rows rejected for their arguments
    // have null in the last column. The row whose display fails still has "x|", because the
    // attempt was made and only its result was bad.
    const Row rows[] = {
        { "notification.is_permission_granted", "{}", true, false, "resolved true", nullptr },
        { "notification.is_permission_granted", "{}", false, false, "resolved false", nullptr },
        { "notification.request_permission", "{}", true, false, "resolved \"granted\"", nullptr },
        { "notification.notify", R"({"options":{"title":"Ada","body":"Hi <b>"}})", true, false, "resolved null",
            "Ada|Hi <b>" },
        // What is not a string shows as nothing; what is missing too.
        { "notification.notify", R"({"options":{"title":7}})", true, false, "resolved null", "|" },
        { "notification.notify", R"({"options":{"title":"x"}})", true, true, "rejected show failed", "x|" },
        { "notification.notify", R"({"title":"x"})", true, false, "rejected missing options", nullptr },
        { "notification.notify", R"({"options":"x"})", true, false, "rejected missing options", nullptr },
        { "notification.notify", "[1]", true, false, "rejected invalid arguments", nullptr },
        { "notification.close", "{}", true, false, "rejected unsupported command", nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        murvo::fakes::FakeNotifier notifier;
        notifier.permission_granted = row.granted;
        std::vector<std::string> shown;
        auto call = std::make_shared<FakeInvocation>(row.command, row.args);
        // The display step is passed in as a function that reports through `done`, so a backend
        // may finish later. Here it reports at once, which is why the outcome can be read as soon
        // as the call returns.
        backend::answer_notification_command(notifier, call,
            [&](std::string_view title, std::string_view body, std::function<void(const Status&)> done) {
                // Joining the two with "|" keeps an empty notification visible: a title of 7 and
                // no body give "|", which differs from nothing having been shown.
                shown.push_back(std::string(title) + "|" + std::string(body));
                done(row.show_fails ? Status(Error { "show failed" }) : Status());
            });
        EXPECT_EQ(call->outcome, row.outcome);
        // Comparing whole lists also checks the count, so a notification shown twice would fail.
        EXPECT_EQ(shown, row.shown ? std::vector<std::string> { row.shown } : std::vector<std::string> {});
    }
}

TEST(PlatformServices, AreTheProgramsOrStandInsThatFail)
{
    // One object is both a service and an opener, which is how a program supplies its own: it is
    // registered as a plain Service and recognised by its second base class.
    struct OpenerService final : Service, murvo::fakes::FakeOpener {
        std::string_view name() const override { return "opener"; }
    };
    AppBuilder::Parts with;
    with.services.push_back(std::make_unique<OpenerService>());
    // The result refers to the service inside `with` and does not copy it, so `with` has to
    // outlive `found`.
    const backend::PlatformServices found(with);
    // The cast goes sideways from Service to Opener within the same object. Equal addresses prove
    // that the registered service itself is used.
    EXPECT_EQ(&found.opener(), dynamic_cast<Opener*>(with.services.front().get()));
    EXPECT_TRUE(found.opener().open_url("https://murvo.app/"));

    const backend::PlatformServices missing(AppBuilder::Parts {});
    auto opened = missing.opener().open_url("https://murvo.app/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "no opener service");
    EXPECT_FALSE(missing.notifier().show({ "t", "b" }));
    // Every notifier call answers, with a failure.
    int answers = 0;
    // The test is on the Result and not on the value inside it: an answer of "not granted" would
    // count 0, and only an error adds 1. A total of 2 therefore means that both callbacks ran and
    // both got an error.
    missing.notifier().is_permission_granted([&](Result<bool> granted) { answers += granted ? 0 : 1; });
    missing.notifier().request_permission([&](Result<std::string> state) { answers += state ? 0 : 1; });
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(found.notifier().show({ "t", "b" }));
}

TEST(ExternalUrl, OnlyWebMailAndTelephoneLinksReachTheDesktop)
{
    // Accepting is by a short list of schemes, so any scheme not on it is refused without having
    // to be named.
    for (const char* url : { "https://murvo.app/a", "http://example.com/", "mailto:a@example.com", "tel:+15551234" })
        EXPECT_TRUE(backend::external_url(url)) << url;
    // The refused ones include the program's own packaged scheme and plain paths. The Windows path
    // is a case of its own, since "C:" has the form of a one-letter scheme.
    for (const char* url : { "file:///etc/passwd", "javascript:alert(1)", "murvo://localhost/index.html", "ftp://x/",
             "/usr/bin/xterm", "C:\\Windows\\notepad.exe", "" })
        EXPECT_FALSE(backend::external_url(url)) << url;
}

TEST(ServiceStartup, RunsInOrderAndStopsAtTheFirstThatEndsOrFails)
{
    // Notes its name before giving the prepared answer, so a step that fails or ends the start
    // still shows up in the log.
    struct Step final : Service {
        Step(std::string name, Result<Startup> answer, std::vector<std::string>& log)
            : m_name(std::move(name))
            , m_answer(std::move(answer))
            , m_log(log)
        {
        }
        std::string_view name() const override { return m_name; }
        Result<Startup> initialize(Application&) override
        {
            m_log.push_back(m_name);
            return m_answer;
        }
        std::string m_name;
        Result<Startup> m_answer;
        std::vector<std::string>& m_log;
    };
    // The services never touch the application here.
    struct NoApplication final : Application {
        // Exists only because initialize() needs an Application to refer to. Its operations fail
        // or do nothing, so a service that did use it would gain no window or tray.
        const AppConfig& config() const override { return m_config; }
        Result<Window*> create_window(WindowDescription) override { return Error { "none" }; }
        Status create_tray(TrayDescription) override { return Error { "none" }; }
        int run_event_loop() override { return 0; }
        Window* get_window(std::string_view) override { return nullptr; }
        std::vector<Window*> windows() override { return {}; }
        Opener& opener() override { return m_opener; }
        Notifier& notifier() override { return m_notifier; }
        Paths& paths() override { return m_paths; }
        void exit(int) override { }
        AppConfig m_config;
        murvo::fakes::FakeOpener m_opener;
        murvo::fakes::FakeNotifier m_notifier;
        murvo::fakes::FakePaths m_paths;
    } app;

    // Only the middle service's answer varies. The one before it shows that the start began, and
    // the one after it shows whether it went on.
    auto parts = [](std::vector<std::string>& log, Result<Service::Startup> second) {
        AppBuilder::Parts built;
        built.services.push_back(std::make_unique<Step>("single-instance", Service::Startup::Continue, log));
        built.services.push_back(std::make_unique<Step>("window-state", std::move(second), log));
        built.services.push_back(std::make_unique<Step>("zoom-state", Service::Startup::Continue, log));
        return built;
    };
    std::vector<std::string> log;
    auto all = backend::initialize_services(parts(log, Service::Startup::Continue), app);
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, Service::Startup::Continue);
    EXPECT_EQ(log, (std::vector<std::string> { "single-instance", "window-state", "zoom-state" }));

    log.clear();
    // Ending early is not an error: the result holds a value, ExitNow, which the caller must look
    // at apart from checking for failure.
    auto ended = backend::initialize_services(parts(log, Service::Startup::ExitNow), app);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, Service::Startup::ExitNow);
    // "zoom-state" is missing because the services after the one that ended the start are not
    // initialized.
    EXPECT_EQ(log, (std::vector<std::string> { "single-instance", "window-state" }));

    log.clear();
    auto failed = backend::initialize_services(parts(log, Error { "disk full" }), app);
    ASSERT_FALSE(failed);
    // The failing service's name is put in front of its own message, "disk full", so the error
    // tells which service stopped the start.
    EXPECT_EQ(failed.error().message, "window-state: disk full");
    EXPECT_EQ(log, (std::vector<std::string> { "single-instance", "window-state" }));
}
