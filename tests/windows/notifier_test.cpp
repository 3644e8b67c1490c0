// Notifications on Windows: balloons from the tray icon (read back through
// the backend's trace, since the shell cannot be asked what it shows), the
// user's balloon setting as the permission, and the bridge's commands.

#include "../../runtime/win32/win32_backend.h"
#include "../unit/fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace murvo::runtime;
using namespace murvo::runtime::win32;
using murvo::fakes::FakeInvocation;

namespace {

// Kept in one place so that BalloonSetting's constructor and destructor address the same value,
// under HKEY_CURRENT_USER.
constexpr wchar_t advanced_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

// Sets or removes the user's balloon setting for one test.
class BalloonSetting {
public:
    // No value and 0 are different states: nullopt takes the registry value away, while 0 is
    // written out as a REG_DWORD.
    explicit BalloonSetting(std::optional<DWORD> value)
    {
        if (value) {
            EXPECT_EQ(RegSetKeyValueW(
                          HKEY_CURRENT_USER, advanced_key, L"EnableBalloonTips", REG_DWORD, &*value, sizeof *value),
                ERROR_SUCCESS);
        } else {
            // The result is ignored because deletion also fails when the value is already absent,
            // which is the state wanted here.
            RegDeleteKeyValueW(HKEY_CURRENT_USER, advanced_key, L"EnableBalloonTips");
        }
    }
    // Removes the value instead of putting an earlier one back, so whatever runs next starts from
    // "not set".
    ~BalloonSetting() { RegDeleteKeyValueW(HKEY_CURRENT_USER, advanced_key, L"EnableBalloonTips"); }
    // A copy's destructor would delete the value while the other object still relies on it.
    BalloonSetting(const BalloonSetting&) = delete;
    BalloonSetting& operator=(const BalloonSetting&) = delete;
};

// From C++20 on, u8 literals are made of char8_t and don't convert to std::string; the bytes are
// taken over unchanged.
std::string u8(std::u8string_view text)
{
    return { reinterpret_cast<const char*>(text.data()), text.size() };
}

std::string repeat(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Members go in reverse order of declaration: the service before the app it was initialized with,
// and the trace last.
class Win32NotifierTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the app and the service exist, so that lines from their start-up are
        // caught too. Each line is copied, since a view need not outlive the call.
        set_trace_sink([this](std::string_view line) { m_trace.emplace_back(line); });
        AppConfig config;
        config.identifier = "orvi.murvo.desktop.notifier-test";
        config.main_window_label = "main";
        m_app = std::make_unique<Win32App>(AppBuilder::Parts {}, config);
        m_service = make_notification_service();
        ASSERT_TRUE(m_service->initialize(*m_app));
        // A second view of the object that m_service owns, for calling it directly instead of
        // through commands; valid only as long as m_service is.
        m_notifier = dynamic_cast<Notifier*>(m_service.get());
        ASSERT_NE(m_notifier, nullptr);
    }
    // The sink captures this fixture, so it has to be gone before the fixture is destroyed.
    void TearDown() override { set_trace_sink({}); }

    // Called by the tests that need it and not from SetUp, because one test depends on there being
    // no icon.
    void create_tray()
    {
        TrayDescription description;
        description.settings.tooltip = "Murvo";
        description.icon = RgbaImage { 2, 2, std::vector<std::uint8_t>(16, 200) };
        ASSERT_TRUE(m_app->create_tray(std::move(description)));
        // Tests count the lines from their own calls, so whatever creating the icon traced is
        // dropped.
        m_trace.clear();
    }

    // The outcome is read as soon as handle_command returns, so this suits only commands that
    // answer before returning.
    std::string command(std::string name, std::string args = "{}")
    {
        auto call = std::make_shared<FakeInvocation>(std::move(name), std::move(args));
        m_service->handle_command(*m_app, call);
        return call->outcome;
    }

    std::vector<std::string> m_trace;
    std::unique_ptr<Win32App> m_app;
    std::unique_ptr<Service> m_service;
    Notifier* m_notifier = nullptr;
};

} // namespace

TEST(FitUtf16, KeepsWhatFitsWithTheTerminatorAndNeverHalfAPair)
{
    const std::wstring pair = L"\U0001F600"; // two units
    struct Case {
        const char* name;
        std::wstring text;
        std::size_t capacity;
        std::wstring expected;
    };
    // The capacity includes the terminator: 64 leaves 63 units. With 62 letters and a pair only
    // the pair's first half would fit, so the whole pair goes. The text with NULs is given its
    // length, as a plain literal would end at the first one. Capacities 1 and 0 both leave no room
    // for text.
    const std::vector<Case> cases = {
        { "short", L"Murvo", 64, L"Murvo" },
        { "exactly full", std::wstring(63, L'x'), 64, std::wstring(63, L'x') },
        { "one over", std::wstring(64, L'x'), 64, std::wstring(63, L'x') },
        { "pair across the end", std::wstring(62, L'x') + pair, 64, std::wstring(62, L'x') },
        { "pair just fitting", std::wstring(61, L'x') + pair + L"y", 64, std::wstring(61, L'x') + pair },
        { "pairs only", pair + pair + pair, 6, pair + pair },
        { "NULs dropped, not ending the text", std::wstring(L"a\0b\0c", 5), 4, L"abc" },
        { "a lone high surrogate counts as one", std::wstring(L"ab\xD83D", 3), 4, std::wstring(L"ab\xD83D", 3) },
        { "no room", L"abc", 1, L"" },
        { "no buffer", L"abc", 0, L"" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(fit_utf16(test.text, test.capacity), test.expected);
    }
}

TEST_F(Win32NotifierTest, ABalloonShowsTheTextsCutToWhatItHolds)
{
    create_tray();
    const std::string face = u8(u8"\U0001F600");
    // 2 + 2n units: the cut at 63 units of title and 255 of text falls
    // inside a pair each time.
    const std::string title = "ab" + repeat(face, 100);
    const std::string body = u8(u8"Ä") + u8(u8"é") + repeat(face, 1000);
    ASSERT_TRUE(m_notifier->show({ title, body }));
    ASSERT_EQ(m_trace.size(), 1U);
    // The title holds 2 + 2 * 30 = 62 of 63 units and the body 2 + 2 * 126 = 254 of 255; one more
    // pair would overrun either by one unit.
    EXPECT_EQ(m_trace[0], "balloon ab" + repeat(face, 30) + "|" + u8(u8"Äé") + repeat(face, 126));

    // A short text after a long one: nothing of the earlier balloon may be left behind it.
    ASSERT_TRUE(m_notifier->show({ "Murvo", "Saved to your Downloads folder." }));
    ASSERT_EQ(m_trace.size(), 2U);
    EXPECT_EQ(m_trace[1], "balloon Murvo|Saved to your Downloads folder.");
}

TEST_F(Win32NotifierTest, WithoutATrayIconNothingCanBeShown)
{
    auto shown = m_notifier->show({ "Murvo", "The download didn't finish." });
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, "the notification area icon is not there");
    // The command passes on the same message as the direct call, as a rejection.
    EXPECT_EQ(command("notification.notify", R"({"options":{"title":"Murvo","body":"x"}})"),
        "rejected the notification area icon is not there");
    EXPECT_TRUE(m_trace.empty());
}

TEST_F(Win32NotifierTest, PermissionFollowsTheUsersBalloonSetting)
{
    struct Case {
        const char* name;
        std::optional<DWORD> value;
        bool granted;
    };
    for (const Case& test :
        { Case { "not set", std::nullopt, true }, Case { "on", 1, true }, Case { "off", 0, false } }) {
        SCOPED_TRACE(test.name);
        // Lives for one pass of the loop, while the service stays the same throughout, so the
        // answer has to follow the setting as it is when asked.
        BalloonSetting setting(test.value);
        // The outer optional tells a callback that never ran from one that brought an error. It is
        // checked right after the call, so the answer must come before the call returns.
        std::optional<Result<bool>> query;
        m_notifier->is_permission_granted([&](Result<bool> answer) { query = std::move(answer); });
        ASSERT_TRUE(query && *query);
        EXPECT_EQ(**query, test.granted);
        std::optional<Result<std::string>> request;
        m_notifier->request_permission([&](Result<std::string> answer) { request = std::move(answer); });
        ASSERT_TRUE(request && *request);
        // A refusal is a successful result holding "denied", not an error.
        EXPECT_EQ(**request, test.granted ? "granted" : "denied");

        EXPECT_EQ(command("notification.is_permission_granted"), test.granted ? "resolved true" : "resolved false");
        // Results arrive as JSON, hence the quotes around the string here and none around the
        // boolean above.
        EXPECT_EQ(command("notification.request_permission"),
            test.granted ? R"(resolved "granted")" : R"(resolved "denied")");
    }
}

TEST_F(Win32NotifierTest, TheBridgeCommandsAnswerAsOnTheOtherSystems)
{
    create_tray();
    struct Case {
        const char* command;
        const char* args;
        const char* outcome;
        const char* shown; // the balloon, if any
    };
    // A title or body of the wrong type counts as empty and the balloon is still shown, an empty
    // body becoming one space. Options that are no object count as missing, and broken JSON has a
    // rejection of its own.
    const std::vector<Case> cases = {
        { "notification.notify", R"({"options":{"title":"Hi","body":"There"}})", "resolved null", "balloon Hi|There" },
        { "notification.notify", R"({"options":{"title":"Only a title"}})", "resolved null",
            // The shell takes an empty text for a request to hide the balloon.
            "balloon Only a title| " },
        { "notification.notify", R"({"options":{"title":3,"body":["no"]}})", "resolved null", "balloon | " },
        { "notification.notify", R"({"options":"text"})", "rejected missing options", nullptr },
        { "notification.notify", "{}", "rejected missing options", nullptr },
        { "notification.notify", "[1", "rejected invalid arguments", nullptr },
        { "notification.close", "{}", "rejected unsupported command", nullptr },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.command) + " " + test.args);
        m_trace.clear();
        EXPECT_EQ(command(test.command, test.args), test.outcome);
        // The whole trace is compared, so a rejected command that still showed a balloon would
        // fail, as would one balloon shown twice.
        EXPECT_EQ(m_trace, test.shown ? std::vector<std::string> { test.shown } : std::vector<std::string> {});
    }
}
