// The script bridge's check, which every backend hands each page call to:
// which calls are refused and why, which reach a service, and what the
// runtime answers itself.

#include "fakes.h"

#include <murvo/runtime/bridge.h>
#include <murvo/runtime/grants.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace murvo::runtime;

namespace {

// A service answering one command group, as the program's services do.
class GroupService final : public Service {
public:
    explicit GroupService(std::string group)
        : m_group(std::move(group))
    {
    }
    std::string_view name() const override { return m_group; }
    std::string_view command_group() const override { return m_group; }

private:
    std::string m_group;
};

class TitledWindow final : public murvo::fakes::FakeWindow {
public:
    using FakeWindow::FakeWindow;
    std::string shown_title;
    std::string title() const override { return shown_title; }
};

constexpr std::array<std::string_view, 1> MAIN = { "main" };
constexpr std::array<std::string_view, 1> ANY_WINDOW = { "*" };
// The packaged content gets the core commands and the notifications in the
// main window; the service's site gets the notifications only; "chat.*" is
// granted everywhere but served by no one.
constexpr std::array<GrantEntryData, 1> LOCAL_MAIN = { { { GrantContext::Local, {}, MAIN, {} } } };
constexpr std::array<GrantEntryData, 2> LOCAL_AND_SITE = { {
    { GrantContext::Local, {}, MAIN, {} },
    { GrantContext::Remote, "https://chat.example.test/*", MAIN, {} },
} };
constexpr std::array<GrantEntryData, 2> EVERYWHERE = { {
    { GrantContext::Local, {}, ANY_WINDOW, {} },
    { GrantContext::Remote, "http{s}?://*.example.test/*", ANY_WINDOW, {} },
} };
constexpr std::array<GrantCommandData, 7> COMMANDS = { {
    { "app.identifier", LOCAL_MAIN },
    { "app.name", LOCAL_MAIN },
    { "app.version", LOCAL_MAIN },
    { "chat.send", EVERYWHERE },
    { "notification.notify", LOCAL_AND_SITE },
    { "window.close", LOCAL_MAIN },
    { "window.title", LOCAL_MAIN },
} };

const std::string START = "app://localhost/index.html";
const std::string SITE = "https://chat.example.test/room/1";

class BridgeCheck : public ::testing::Test {
protected:
    BridgeCheck()
    {
        auto built = GrantTable::build(COMMANDS, { { "app", "localhost" } });
        EXPECT_TRUE(built.has_value());
        m_table.emplace(std::move(built).value());
        config.product_name = "Ada's \"Chat\"";
        config.identifier = "test.bridge.app";
        config.version = SemVer { 2, 5, 1, {}, {} };
        config.packaged_content_scheme = "app";
        config.packaged_content_host = "localhost";
        config.grants = &*m_table;
        services.push_back(std::make_unique<GroupService>("notification"));
        window.shown_title = "Inbox — 3 \"new\"";
    }

    // "refused <reason>", "routed <group>" or "answered <json>".
    std::string check(std::string_view command, std::string_view args, std::string_view page, bool top_level = true)
    {
        BridgeDecision decision = check_bridge_call({ command, args, page, top_level }, config, services, window);
        switch (decision.outcome) {
        case BridgeOutcome::Refused:
            EXPECT_EQ(decision.handler, nullptr);
            return "refused " + decision.text;
        case BridgeOutcome::Routed:
            EXPECT_NE(decision.handler, nullptr);
            return decision.handler ? "routed " + std::string(decision.handler->command_group()) : "routed nowhere";
        case BridgeOutcome::Answered:
            return "answered " + decision.text;
        }
        return "no outcome";
    }

    AppConfig config;
    std::vector<std::unique_ptr<Service>> services;
    TitledWindow window { "main" };
    std::optional<GrantTable> m_table;
};

TEST_F(BridgeCheck, DecidesEachCallInOrder)
{
    struct Row {
        const char* command;
        const char* args;
        std::string page;
        bool top_level;
        const char* decision;
    };
    const Row rows[] = {
        // The core commands, answered from the configuration and the window.
        { "app.name", "{}", START, true, R"(answered "Ada's \"Chat\"")" },
        { "app.version", "{}", START, true, R"(answered "2.5.1")" },
        { "app.identifier", " {\"x\":[1]} ", START, true, R"(answered "test.bridge.app")" },
        { "window.title", "{}", START, true, R"(answered "Inbox — 3 \"new\"")" },
        // A group with a service goes to it, from every page granted it.
        { "notification.notify", R"({"options":{"title":"x"}})", START, true, "routed notification" },
        { "notification.notify", "{}", SITE, true, "routed notification" },
        // Granted, but neither a service's nor the runtime's.
        { "window.close", "{}", START, true, "refused unsupported command" },
        { "chat.send", "{}", START, true, "refused unsupported command" },
        // Sub-frames get nothing, even of a granted page.
        { "app.name", "{}", START, false, "refused not allowed" },
        { "notification.notify", "{}", SITE, false, "refused not allowed" },
        // Not granted to the page, or not granted at all.
        { "app.name", "{}", SITE, true, "refused not allowed" },
        { "notification.notify", "{}", "https://chat.example.test.evil.test/", true, "refused not allowed" },
        { "notification.notify", "{}", "http://chat.example.test/", true, "refused not allowed" },
        { "app.name", "{}", "app://localhost:8080/index.html", true, "refused not allowed" },
        { "app.name", "{}", "app://other/index.html", true, "refused not allowed" },
        { "app.runtime_version", "{}", START, true, "refused not allowed" },
        { "", "{}", START, true, "refused not allowed" },
        { "notification", "{}", START, true, "refused not allowed" },
        // Granted by pattern, but from a scheme that never talks to the shell.
        { "chat.send", "{}", "ws://a.example.test/", true, "refused not allowed" },
        // An address that does not parse, or none.
        { "app.name", "{}", "", true, "refused not allowed" },
        { "app.name", "{}", "not a url", true, "refused not allowed" },
        // The grant is checked before the arguments: a page learns nothing
        // of commands it may not run.
        { "app.name", "[]", SITE, true, "refused not allowed" },
        { "app.name", "{", "about:blank", true, "refused not allowed" },
        // Arguments must be one JSON object.
        { "app.name", "[]", START, true, "refused invalid arguments" },
        { "app.name", "", START, true, "refused invalid arguments" },
        { "app.name", "null", START, true, "refused invalid arguments" },
        { "app.name", "\"{}\"", START, true, "refused invalid arguments" },
        { "app.name", "{} {}", START, true, "refused invalid arguments" },
        { "app.name", "{\"a\":1", START, true, "refused invalid arguments" },
        { "notification.notify", "7", SITE, true, "refused invalid arguments" },
        // A byte-order mark and whitespace may come before the object.
        { "app.name", "\xEF\xBB\xBF\n\t{}", START, true, R"(answered "Ada's \"Chat\"")" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(
            std::string(row.command) + " " + row.args + " from " + row.page + (row.top_level ? "" : " (sub-frame)"));
        EXPECT_EQ(check(row.command, row.args, row.page, row.top_level), row.decision);
    }
}

TEST_F(BridgeCheck, GrantsAreForTheirWindowsOnly)
{
    TitledWindow other("settings");
    auto in = [&](Window& target, std::string_view command) {
        auto decision = check_bridge_call({ command, "{}", START, true }, config, services, target);
        return decision.outcome == BridgeOutcome::Refused ? decision.text : std::string("passed");
    };
    EXPECT_EQ(in(other, "app.name"), "not allowed");
    EXPECT_EQ(in(other, "notification.notify"), "not allowed");
    EXPECT_EQ(in(other, "chat.send"), "unsupported command");
    EXPECT_EQ(in(window, "app.name"), "passed");
}

TEST_F(BridgeCheck, NothingPassesWithoutGrantsOrAPackagedScheme)
{
    config.grants = nullptr;
    EXPECT_EQ(check("app.name", "{}", START), "refused not allowed");
    EXPECT_EQ(check("notification.notify", "{}", SITE), "refused not allowed");

    // Without a packaged scheme of its own, only web pages may call.
    config.grants = &*m_table;
    config.packaged_content_scheme.clear();
    EXPECT_EQ(check("chat.send", "{}", START), "refused not allowed");
    EXPECT_EQ(check("chat.send", "{}", "https://a.example.test/"), "refused unsupported command");
}

TEST_F(BridgeCheck, TheFirstServiceOfAGroupGetsItsCommands)
{
    services.insert(services.begin(), std::make_unique<GroupService>("notification"));
    auto decision = check_bridge_call({ "notification.notify", "{}", SITE, true }, config, services, window);
    ASSERT_EQ(decision.outcome, BridgeOutcome::Routed);
    EXPECT_EQ(decision.handler, services.front().get());
}

TEST_F(BridgeCheck, AnswersAreJsonEvenForTextThatIsNotUtf8)
{
    window.shown_title = "bad \xFF byte";
    auto decision = check_bridge_call({ "window.title", "{}", START, true }, config, services, window);
    ASSERT_EQ(decision.outcome, BridgeOutcome::Answered);
    EXPECT_EQ(decision.text, "\"bad \xEF\xBF\xBD byte\"");
}

} // namespace

TEST(BridgeNames, ThePageGlobalIsAnIdentifierAndNoNameIsEmpty)
{
    struct Row {
        const char* global;
        const char* call;
        const char* error; // null: usable
    };
    const Row rows[] = {
        { "__appBridge", "app.invoke", nullptr },
        { "$b1", "x", nullptr },
        { "", "app.invoke", "the bridge's page global \"\" is not a JavaScript identifier" },
        { "1bridge", "app.invoke", "the bridge's page global \"1bridge\" is not a JavaScript identifier" },
        // What would end the script's string or run code of its own.
        { "a'b", "app.invoke", "the bridge's page global \"a'b\" is not a JavaScript identifier" },
        { "a', x: alert(1), '", "app.invoke",
            "the bridge's page global \"a', x: alert(1), '\" is not a JavaScript identifier" },
        { "a.b", "app.invoke", "the bridge's page global \"a.b\" is not a JavaScript identifier" },
        { "br\xC3\xBC"
          "cke",
            "app.invoke",
            "the bridge's page global \"br\xC3\xBC"
            "cke\" is not a JavaScript identifier" },
        { "bridge", "", "the bridge's message names are missing" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.global);
        Status status = check_bridge_names({ row.global, row.call, "app.reply", "app.activation" });
        if (row.error)
            EXPECT_EQ(status ? "usable" : status.error().message, row.error);
        else
            EXPECT_TRUE(status) << status.error().message;
    }
}
