// The script-bridge grants: the engine, and the table compiled in from the
// capability files.

#include "grants_table.h"

#include <murvo/build_settings.h>
#include <murvo/runtime/grants.h>
#include <murvo/web/url_pattern.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace murvo;
using murvo::runtime::GrantCommandData;
using murvo::runtime::GrantContext;
using murvo::runtime::GrantEntryData;
using murvo::runtime::GrantTable;
using murvo::runtime::LocalOrigin;
using murvo::web::Result;
using murvo::web::Url;
using murvo::web::UrlPattern;
using murvo::web::UrlPatternComponent;

namespace murvo::generated {
// Written by murvo_generate_grants from the capability files; the program's
// table is built from these and the platform's packaged-content origins.
std::span<const runtime::GrantCommandData> grant_commands();
} // namespace murvo::generated

namespace {

const std::string DOMAIN(settings::SERVICE_DOMAIN);
const std::string HOSTED(settings::HOSTED_APP_HOST);
// The packaged start page: under the packaged-content scheme on Linux, under
// the shell content host over http and https on Windows.
const std::string LINUX_START_PAGE = std::string(settings::PACKAGED_CONTENT_SCHEME) + "://"
    + std::string(settings::PACKAGED_CONTENT_HOST) + "/index.html";
const std::string WINDOWS_HOST(settings::SHELL_CONTENT_HOST);
#ifdef _WIN32
const std::string START_PAGE = "https://" + WINDOWS_HOST + "/index.html";
#else
const std::string START_PAGE = LINUX_START_PAGE;
#endif

// The list serves two tests: the service's pages must get each of these commands, and the table
// test uses membership to tell a command with remote entries from one with a local entry only.
// Granting the service another command means extending it here too.
const std::vector<std::string> NOTIFICATION_COMMANDS = {
    "notification.is_permission_granted",
    "notification.notify",
    "notification.request_permission",
};

// ASSERT macros need a function that returns void, so a bad URL is recorded with ADD_FAILURE and
// the test goes on with about:invalid. That fallback could satisfy a row that expects a refusal,
// but the recorded failure still fails the test.
Url parse(const std::string& text)
{
    auto url = Url::parse(text);
    if (!url)
        ADD_FAILURE() << "does not parse: " << text;
    return url ? *url : *Url::parse("about:invalid");
}

struct PageRow {
    std::string page;
    bool allowed;
};

} // namespace

TEST(Grants, TheServiceOriginsMayUseExactlyTheNotificationCommands)
{
    const PageRow rows[] = {
        { "https://" + DOMAIN, true },
        { "https://" + DOMAIN + "/", true },
        { "https://" + DOMAIN + "/chat/42?thread=1&x=%20#message-7", true },
        { "https://" + DOMAIN + ":443/x", true },
        { "HTTPS://" + DOMAIN + "/", true },
        { "https://eu." + DOMAIN + "/", true },
        { "https://a.b." + DOMAIN + "/storage/x?y#z", true },
        { "https://" + HOSTED + "/", true },
        { "https://" + HOSTED + "/app/index.html?v=3#top", true },
        // Look-alikes and other origins.
        { "https://not" + DOMAIN + "/", false },
        { "https://" + DOMAIN + ".evil.example/", false },
        { "https://evil.example/" + DOMAIN, false },
        { "https://evil.example/?u=https://" + DOMAIN + "/", false },
        { "https://" + DOMAIN + "./", false },
        { "https://." + DOMAIN + "/", false },
        { "https://x" + HOSTED + "/", false },
        { "https://a." + HOSTED + "/", false },
        { "https://rehearsal.example/", false },
        // Another scheme or a non-default port is another origin.
        { "http://" + DOMAIN + "/", false },
        { "http://eu." + DOMAIN + "/", false },
        { "wss://" + DOMAIN + "/", false },
        { "https://" + DOMAIN + ":8443/", false },
        { "https://eu." + DOMAIN + ":8443/", false },
        { "https://" + HOSTED + ":444/", false },
    };
    for (const PageRow& row : rows) {
        SCOPED_TRACE(row.page);
        const Url page = parse(row.page);
        for (const std::string& command : NOTIFICATION_COMMANDS) {
            SCOPED_TRACE(command);
            EXPECT_EQ(is_allowed(command, "main", page), row.allowed);
        }
    }
}

TEST(Grants, CoreCommandsAreForThePackagedStartPageOnly)
{
    struct Row {
        std::string command;
        std::string page;
        bool allowed;
    };
    const Row rows[] = {
        { "window.title", START_PAGE, true },
        { "event.emit", START_PAGE, true },
        { "menu.set_as_help_menu", START_PAGE, true },
        { "notification.notify", START_PAGE, true },
        { "window.title", "https://" + DOMAIN + "/", false },
        { "event.emit", "https://" + DOMAIN + "/", false },
        { "app.version", "https://eu." + DOMAIN + "/", false },
        { "tray.new", "https://" + HOSTED + "/", false },
        // The packaged origin exactly: not another host, port or scheme.
        { "window.title", std::string(settings::PACKAGED_CONTENT_SCHEME) + "://other/index.html", false },
        { "window.title", std::string(settings::PACKAGED_CONTENT_SCHEME) + "://localhost:8080/index.html", false },
        { "window.title", "http://localhost/index.html", false },
        { "window.title", "file:///index.html", false },
        { "window.title", "about:blank", false },
        { "window.title", "data:text/html,x", false },
        // Operations that change a window or open things are not granted.
        { "window.close", START_PAGE, false },
        { "window.set_position", START_PAGE, false },
        { "webview.create", START_PAGE, false },
        { "app.show", START_PAGE, false },
        { "notification.cancel", START_PAGE, false },
        { "notification.cancel", "https://" + DOMAIN + "/", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command + " from " + row.page);
        EXPECT_EQ(is_allowed(row.command, "main", parse(row.page)), row.allowed);
    }
}

TEST(Grants, EachPlatformsPackagedContentHasTheLocalCommands)
{
    struct Platform {
        std::string name;
        std::vector<LocalOrigin> origins;
        std::vector<PageRow> pages; // whether the start page's commands are open there
    };
    std::string upper_host = WINDOWS_HOST;
    std::transform(upper_host.begin(), upper_host.end(), upper_host.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const Platform platforms[] = {
        { "Linux", { { std::string(settings::PACKAGED_CONTENT_SCHEME), std::string(settings::PACKAGED_CONTENT_HOST) } },
            {
                { LINUX_START_PAGE, true },
                { std::string(settings::PACKAGED_CONTENT_SCHEME) + "://" + std::string(settings::PACKAGED_CONTENT_HOST)
                        + "/",
                    true },
                { "http://" + WINDOWS_HOST + "/index.html", false },
                { "https://" + WINDOWS_HOST + "/index.html", false },
            } },
        { "Windows", { { "http", WINDOWS_HOST }, { "https", WINDOWS_HOST } },
            {
                { "http://" + WINDOWS_HOST + "/index.html", true },
                { "https://" + WINDOWS_HOST + "/index.html", true },
                { "https://" + WINDOWS_HOST + "/", true },
                { "HTTPS://" + upper_host + "/index.html?x#y", true },
                // The default port is the same origin; any other is not.
                { "http://" + WINDOWS_HOST + ":80/index.html", true },
                { "https://" + WINDOWS_HOST + ":443/index.html", true },
                { "http://" + WINDOWS_HOST + ":8080/index.html", false },
                { "https://" + WINDOWS_HOST + ":8443/index.html", false },
                { "http://" + WINDOWS_HOST + ":443/index.html", false },
                // Look-alikes and other hosts.
                { "http://" + WINDOWS_HOST + ".evil.example/index.html", false },
                { "https://" + WINDOWS_HOST + ".evil.example/index.html", false },
                { "http://sub." + WINDOWS_HOST + "/index.html", false },
                { "http://" + WINDOWS_HOST + "./index.html", false },
                { "http://" + WINDOWS_HOST + "@evil.example/index.html", false },
                { "http://evil.example/?page=http://" + WINDOWS_HOST + "/", false },
                { "http://localhost/index.html", false },
                // Linux's packaged content is nothing special here.
                { LINUX_START_PAGE, false },
                { "ws://" + WINDOWS_HOST + "/", false },
                { "file:///index.html", false },
            } },
    };
#ifdef _WIN32
    const std::string own = "Windows";
#else
    const std::string own = "Linux";
#endif
    for (const Platform& platform : platforms) {
        SCOPED_TRACE(platform.name);
        const auto table = GrantTable::build(generated::grant_commands(), platform.origins);
        ASSERT_TRUE(table.has_value());
        if (platform.name == own) {
            const auto origins = packaged_content_origins();
            ASSERT_EQ(origins.size(), platform.origins.size());
            for (std::size_t i = 0; i < origins.size(); ++i) {
                EXPECT_EQ(origins[i].scheme, platform.origins[i].scheme);
                EXPECT_EQ(origins[i].host, platform.origins[i].host);
            }
        }
        for (const PageRow& row : platform.pages) {
            SCOPED_TRACE(row.page);
            const Url page = parse(row.page);
            EXPECT_EQ(table->is_local_page(page), row.allowed);
            for (const std::string command : { "window.title", "event.emit", "notification.notify" }) {
                SCOPED_TRACE(command);
                EXPECT_EQ(table->is_allowed(command, "main", page), row.allowed);
                EXPECT_FALSE(table->is_allowed(command, "settings", page));
                if (platform.name == own) {
                    // And the program's own table agrees.
                    EXPECT_EQ(is_allowed(command, "main", page), row.allowed);
                }
            }
            EXPECT_FALSE(table->is_allowed("window.close", "main", page));
        }
        // The service's own grants are the same on both.
        const Url service = parse("https://" + DOMAIN + "/");
        EXPECT_TRUE(table->is_allowed("notification.notify", "main", service));
        EXPECT_FALSE(table->is_allowed("window.title", "main", service));
    }
}

TEST(Grants, OpenerAndWindowStateAreRefusedEverywhere)
{
    const std::string commands[] = {
        "opener.open_url",
        "opener.open_path",
        "opener.reveal_item_in_dir",
        "window_state.save_window_state",
        "window_state.restore_state",
        "window_state.filename",
    };
    const std::string pages[]
        = { START_PAGE, "https://" + DOMAIN + "/", "https://eu." + DOMAIN + "/", "https://" + HOSTED + "/" };
    for (const std::string& command : commands) {
        EXPECT_TRUE(grant_table().entries(command).empty()) << command;
        for (const std::string& page : pages)
            EXPECT_FALSE(is_allowed(command, "main", parse(page))) << command << " from " << page;
    }
}

TEST(Grants, OnlyTheMainWindowAndKnownCommandsCount)
{
    const Url service = parse("https://" + DOMAIN + "/");
    const Url start = parse(START_PAGE);
    for (const std::string label : { "", "settings", "Main", "main2", "*" }) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(is_allowed("notification.notify", label, service));
        EXPECT_FALSE(is_allowed("window.title", label, start));
    }
    for (const std::string command : { "", "notify", "notification.", "notification.notify ", "NOTIFICATION.NOTIFY",
             "plugin:notification|notify", "window.*" }) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(is_allowed(command, "main", service));
        EXPECT_FALSE(is_allowed(command, "main", start));
    }
}

TEST(Grants, TheTableHoldsTheResolvedEntries)
{
    const GrantTable& table = grant_table();
    EXPECT_EQ(table.command_count(), 95u);
    const std::vector<std::string> remote_patterns = {
        "https://" + DOMAIN,
        "https://" + DOMAIN + "/*",
        "https://*." + DOMAIN,
        "https://*." + DOMAIN + "/*",
        "https://" + HOSTED,
        "https://" + HOSTED + "/*",
    };
    std::size_t core = 0;
    for (const std::string_view command : table.commands()) {
        SCOPED_TRACE(std::string(command));
        const auto entries = table.entries(command);
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.window_labels(), std::vector<std::string> { "main" });
            EXPECT_TRUE(entry.webview_labels().empty());
        }
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].context(), GrantContext::Local);
        const bool notification = std::find(NOTIFICATION_COMMANDS.begin(), NOTIFICATION_COMMANDS.end(), command)
            != NOTIFICATION_COMMANDS.end();
        if (!notification) {
            ++core;
            EXPECT_EQ(entries.size(), 1u);
            continue;
        }
        ASSERT_EQ(entries.size(), 7u);
        for (std::size_t i = 0; i < remote_patterns.size(); ++i) {
            EXPECT_EQ(entries[i + 1].context(), GrantContext::Remote);
            EXPECT_EQ(entries[i + 1].pattern_source(), remote_patterns[i]);
        }
    }
    EXPECT_EQ(core, 92u);
}

TEST(GrantEngine, LabelPatterns)
{
    struct Row {
        std::string pattern;
        std::string label;
        bool matches;
    };
    const Row rows[] = {
        { "main", "main", true },
        { "main", "Main", false },
        { "main", "main2", false },
        { "main", "", false },
        { "*", "", true },
        { "*", "anything", true },
        { "main-*", "main-2", true },
        { "main-*", "main", false },
        { "*-*", "a-b-c", true },
        { "a*b*c", "aXbYc", true },
        { "a*b*c", "aXbY", false },
        { "", "", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern + " / " + row.label);
        EXPECT_EQ(runtime::label_matches(row.pattern, row.label), row.matches);
    }
}

TEST(GrantEngine, RejectsMalformedData)
{
    constexpr std::string_view main_label[] = { "main" };
    const GrantEntryData remote_without_pattern[] = { { GrantContext::Remote, "", main_label, {} } };
    const GrantEntryData local_with_pattern[] = { { GrantContext::Local, "https://x.example", main_label, {} } };
    const GrantEntryData bad_pattern[] = { { GrantContext::Remote, "https://x.example/(a|b", main_label, {} } };
    const GrantEntryData local[] = { { GrantContext::Local, "", main_label, {} } };
    const GrantCommandData rows[][2] = {
        { { "a.b", remote_without_pattern }, { "c.d", local } },
        { { "a.b", local_with_pattern }, { "c.d", local } },
        { { "a.b", bad_pattern }, { "c.d", local } },
        { { "a.b", local }, { "a.b", local } },
        { { "", local }, { "c.d", local } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row[0].command));
        EXPECT_FALSE(GrantTable::build(row, {}).has_value());
    }
    EXPECT_TRUE(GrantTable::build(std::span<const GrantCommandData>(&rows[0][1], 1), {}).has_value());
}

TEST(GrantEngine, WebviewLabelsAndLocalOriginsAreHonoured)
{
    constexpr std::string_view tools_label[] = { "tools-*" };
    const GrantEntryData by_webview[] = { { GrantContext::Local, "", {}, tools_label } };
    const GrantCommandData commands[] = { { "x.run", by_webview } };
    auto table = GrantTable::build(commands, { { "https", "shell.localhost" } });
    ASSERT_TRUE(table.has_value());
    EXPECT_TRUE(table->is_allowed("x.run", "tools-1", parse("https://shell.localhost/index.html")));
    EXPECT_FALSE(table->is_allowed("x.run", "main", parse("https://shell.localhost/index.html")));
    EXPECT_FALSE(table->is_allowed("x.run", "tools-1", parse("http://shell.localhost/index.html")));
    EXPECT_FALSE(table->is_allowed("x.run", "tools-1", parse("https://shell.localhost:8443/index.html")));
    EXPECT_FALSE(table->is_allowed("x.run", "tools-1", parse("https://sub.shell.localhost/")));
}

// ---------------------------------------------------------------------------
// The remote grants' URL patterns

constexpr std::array<std::string_view, 6> GRANT_PATTERNS = {
    "https://murvo.app",
    "https://murvo.app/*",
    "https://*.murvo.app",
    "https://*.murvo.app/*",
    "https://murvo-web.fly.dev",
    "https://murvo-web.fly.dev/*",
};

constexpr unsigned PRODUCTION_FORMS = 0b000011;
constexpr unsigned SUBDOMAIN_FORMS = 0b001100;
constexpr unsigned HOSTED_FORMS = 0b110000;

TEST(GrantPattern, EachOriginMatchesExactlyItsTwoForms)
{
    struct Row {
        std::string_view url;
        unsigned forms; // bit i: GRANT_PATTERNS[i] matches
    };
    const Row rows[] = {
        { "https://murvo.app/", PRODUCTION_FORMS },
        { "https://murvo.app", PRODUCTION_FORMS },
        { "https://murvo.app/inbox/42?tab=all#message-7", PRODUCTION_FORMS },
        { "https://murvo.app/?", PRODUCTION_FORMS },
        { "https://murvo.app/#", PRODUCTION_FORMS },
        { "https://murvo.app/a/b/c/", PRODUCTION_FORMS },
        { "https://MURVO.App/Inbox", PRODUCTION_FORMS },
        { "https://murvo.app:443/", PRODUCTION_FORMS },
        { "https://user:secret@murvo.app/", PRODUCTION_FORMS },
        { "https://murvo.app:8443/", 0 },
        { "https://murvo.app:80/", 0 },
        { "http://murvo.app/", 0 },
        { "wss://murvo.app/", 0 },
        { "https://evilmurvo.app/", 0 },
        { "https://murvo.app.evil.example/", 0 },
        { "https://murvo.app./", 0 },
        { "https://a.murvo.app/", SUBDOMAIN_FORMS },
        { "https://a.b.murvo.app/x?y#z", SUBDOMAIN_FORMS },
        { "https://WWW.Murvo.APP/", SUBDOMAIN_FORMS },
        { "https://xn--4ca.murvo.app/", SUBDOMAIN_FORMS },
        { "https://\xc3\xa4.murvo.app/", SUBDOMAIN_FORMS },
        { "https://a.murvo.app:443/", SUBDOMAIN_FORMS },
        { "https://a.murvo.app:8443/", 0 },
        { "http://a.murvo.app/", 0 },
        { "https://a.evilmurvo.app/", 0 },
        // Empty labels are hosts the URL parser accepts but no label stands
        // for; the wildcard does not cover them.
        { "https://.murvo.app/", 0 },
        { "https://a..murvo.app/", 0 },
        { "https://murvo-web.fly.dev/", HOSTED_FORMS },
        { "https://murvo-web.fly.dev:443/settings?x#y", HOSTED_FORMS },
        { "https://Murvo-Web.Fly.Dev/", HOSTED_FORMS },
        { "https://murvo-web.fly.dev:8080/", 0 },
        { "https://x.murvo-web.fly.dev/", 0 },
        { "https://murvo-web.fly.dev.evil.example/", 0 },
        // The service's name elsewhere in a foreign URL grants nothing.
        { "https://murvo.app@evil.example/", 0 },
        { "https://evil.example/?https://murvo.app/", 0 },
        { "https://evil.example\\.murvo.app/", 0 },
        { "murvo://localhost/index.html", 0 },
        { "not a url", 0 },
    };
    std::vector<UrlPattern> patterns;
    for (const std::string_view source : GRANT_PATTERNS) {
        Result<UrlPattern> compiled = runtime::compile_grant_pattern(source);
        ASSERT_TRUE(compiled) << source << ": " << compiled.error().message;
        patterns.push_back(std::move(compiled).value());
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const std::string input(row.url);
        const std::optional<Url> url = Url::parse(input);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            const bool expected = ((row.forms >> i) & 1U) != 0;
            EXPECT_EQ(patterns[i].test(input), expected) << GRANT_PATTERNS[i];
            if (url) {
                EXPECT_EQ(patterns[i].test(*url), expected) << GRANT_PATTERNS[i];
                EXPECT_EQ(patterns[i].exec(*url).has_value(), expected) << GRANT_PATTERNS[i];
            }
        }
    }
}

// The label rule also holds where the hostname is not one wildcard between
// fixed texts and runs through the general matcher.
TEST(GrantPattern, HostnameWildcardsStandForWholeLabels)
{
    struct Row {
        std::string_view pattern;
        std::string_view url;
        bool matches;
    };
    const Row rows[] = {
        { "https://{*.}?murvo.app", "https://murvo.app/", true },
        { "https://{*.}?murvo.app", "https://a.b.murvo.app/", true },
        { "https://{*.}?murvo.app", "https://.murvo.app/", false },
        { "https://{*.}?murvo.app", "https://a..murvo.app/", false },
        { "https://*.*.murvo.app", "https://a.b.murvo.app/", true },
        { "https://*.*.murvo.app", "https://a.murvo.app/", false },
        { "https://*.*.murvo.app", "https://a..murvo.app/", false },
        { "https://:tenant.murvo.app", "https://a.murvo.app/", true },
        { "https://:tenant.murvo.app", "https://a.b.murvo.app/", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " " + std::string(row.url));
        const Result<UrlPattern> pattern = runtime::compile_grant_pattern(row.pattern);
        ASSERT_TRUE(pattern) << pattern.error().message;
        EXPECT_EQ(pattern->test(row.url), row.matches);
        EXPECT_EQ(pattern->exec(row.url).has_value(), row.matches);
    }
}

TEST(GrantPattern, CompletionsMakeTheBareAndSlashFormsAlike)
{
    struct Row {
        std::string_view source;
        std::string_view pathname;
        std::string_view search;
        std::string_view hash;
        std::string_view port;
    };
    const Row rows[] = {
        { "https://murvo.app", "*", "*", "*", "" },
        { "https://murvo.app/", "*", "*", "*", "" },
        { "https://murvo.app/*", "/*", "*", "*", "" },
        { "https://murvo.app/?#", "*", "*", "*", "" },
        { "https://murvo.app:443/inbox", "/inbox", "*", "*", "" },
        { "https://*.murvo.app", "*", "*", "*", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        const Result<UrlPattern> pattern = runtime::compile_grant_pattern(row.source);
        ASSERT_TRUE(pattern) << pattern.error().message;
        EXPECT_EQ(pattern->pattern(UrlPatternComponent::Pathname), row.pathname);
        EXPECT_EQ(pattern->pattern(UrlPatternComponent::Search), row.search);
        EXPECT_EQ(pattern->pattern(UrlPatternComponent::Hash), row.hash);
        EXPECT_EQ(pattern->pattern(UrlPatternComponent::Port), row.port);
    }
    // Without the completions "/" is a path of its own.
    const Result<UrlPattern> plain = UrlPattern::compile("https://murvo.app/");
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_TRUE(plain->test("https://murvo.app/"));
    EXPECT_FALSE(plain->test("https://murvo.app/inbox"));
}

// Whatever the constructor refuses, the grants refuse too.
TEST(GrantPattern, RefusesWhatTheConstructorRefuses)
{
    for (const std::string_view source : {
             "https://murvo.app/(inbox|sent)",
             "https://(www|app).murvo.app/",
             "https://murvo.app/{inbox",
             "https://murvo.app/:id/:id",
             "https://mur vo.app/",
             "https://murvo.app:99999/",
             "/inbox",
             "",
         }) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(UrlPattern::compile(source));
        EXPECT_FALSE(runtime::compile_grant_pattern(source));
    }
}
