// The navigation and new-window policy of the main webview.

#include "fakes.h"
#include "navigation.h"

#include <murvo/build_settings.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace murvo;
using murvo::web::Url;

namespace {

const std::string DOMAIN(settings::SERVICE_DOMAIN);
const std::string STORAGE(settings::STORAGE_HOST_SUFFIX);

using RecordingOpener = fakes::FakeOpener;

Url parse(const std::string& text)
{
    auto url = Url::parse(text);
    if (!url)
        ADD_FAILURE() << "does not parse: " << text;
    return url ? *url : *Url::parse("about:invalid");
}

enum class Opened : std::uint8_t { Nothing, Href };

struct Row {
    std::string url;
    NavigationVerdict verdict;
    std::string shell_host = {};
};

constexpr auto Allow = NavigationVerdict::Allow;
constexpr auto Deny = NavigationVerdict::Deny;

// RAII for the rehearsal variable, which allow_navigation reads on each call.
class ScopedShellUrl {
public:
    explicit ScopedShellUrl(const char* value) { fakes::set_shell_url(value); }
    ~ScopedShellUrl() { fakes::set_shell_url(nullptr); }
    ScopedShellUrl(const ScopedShellUrl&) = delete;
    ScopedShellUrl& operator=(const ScopedShellUrl&) = delete;
};

} // namespace

TEST(NavigationVerdict, SchemesAndHosts)
{
    const Row rows[] = {
        // Schemes that stay in the window whatever they carry.
        { "about:blank", Allow },
        { "blob:https://" + DOMAIN + "/0b7c", Allow },
        { "data:text/html,hi", Allow },
        { "ipc://localhost/notify", Allow },
        { "asset://localhost/x.png", Allow },
        { std::string(settings::PACKAGED_CONTENT_SCHEME) + "://" + std::string(settings::PACKAGED_CONTENT_HOST)
                + "/index.html",
            Allow },
        // Schemes that never navigate in the window.
        { "file:///etc/passwd", Deny },
        { "ftp://" + DOMAIN + "/", Deny },
        { "mailto:a@" + DOMAIN, Deny },
        { "tel:+15551234", Deny },
        { "javascript:alert(1)", Deny },
        { "ws://" + DOMAIN + "/", Deny },
        { "chrome://settings", Deny },
        // The packaged start page's Windows host, and loopback on any port.
        { "https://" + std::string(settings::SHELL_CONTENT_HOST) + "/index.html", Allow },
        { "http://" + std::string(settings::SHELL_CONTENT_HOST) + "/index.html", Allow },
        { "http://localhost/", Allow },
        { "http://localhost:5173/app", Allow },
        { "https://127.0.0.1:8443/storage/x", Allow },
        { "http://[::1]:8080/", Deny },
        { "http://localhost.example/", Deny },
        // The service domain, with the storage path test.
        { "https://" + DOMAIN + "/", Allow },
        { "http://" + DOMAIN + "/", Allow },
        { "HTTPS://WWW.MURVO.APP/Chat", Allow },
        { "https://a.b." + DOMAIN + ":8443/x", Allow },
        { "https://" + DOMAIN + "/storage", Allow },
        { "https://" + DOMAIN + "/Storage/x", Allow },
        { "https://" + DOMAIN + "/storagex", Allow },
        { "https://" + DOMAIN + "/x/storage/y", Allow },
        { "https://" + DOMAIN + "/storage/", Deny },
        { "https://files." + DOMAIN + "/storage/report.pdf", Deny },
        { "https://" + DOMAIN + "/a/../storage/x", Deny },
        { "https://" + DOMAIN + "/%73torage/x", Allow }, // the percent-encoded path is compared as it stands
        { "https://not" + DOMAIN + "/", Deny },
        { "https://" + DOMAIN + ".evil.example/", Deny },
        { "https://evil.example/?next=https://" + DOMAIN + "/", Deny },
        { "https://evil.example/" + DOMAIN, Deny },
        // The storage backend.
        { "https://eu1" + STORAGE + "/preview/1", Allow },
        { "https://eu1" + STORAGE + "/storage", Allow },
        { "https://eu1" + STORAGE + "/Storage/x", Allow },
        { "https://eu1" + STORAGE + "/storage/x", Deny },
        { "https://" + STORAGE.substr(1) + "/", Deny },
        // The office document viewer: the first suffix needs no dot in front.
        { "https://view.officeapps.live.com/op/view.aspx", Allow },
        { "https://xofficeapps.live.com/", Allow },
        { "https://officeapps.live.com/storage/x", Allow },
        { "https://contoso.office.com/", Allow },
        { "https://a.b.office.net/", Allow },
        { "https://office.com/", Deny },
        { "https://xoffice.net/", Deny },
        { "https://evil.example/", Deny },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(navigation_verdict(parse(row.url), ""), row.verdict);
    }
}

TEST(NavigationVerdict, TheShellHostIsAllowedOnEveryPath)
{
    const Row rows[] = {
        { "https://rehearsal.example/", Allow, "rehearsal.example" },
        { "https://rehearsal.example:9000/storage/x", Allow, "rehearsal.example" },
        { "http://REHEARSAL.example/", Allow, "rehearsal.example" },
        { "https://rehearsal.example/", Deny, "" },
        { "https://sub.rehearsal.example/", Deny, "rehearsal.example" },
        { "https://[::1]/storage/x", Allow, "[::1]" },
        { "https://10.0.0.5/", Allow, "10.0.0.5" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url + " with shell host " + row.shell_host);
        EXPECT_EQ(navigation_verdict(parse(row.url), row.shell_host), row.verdict);
    }
}

TEST(AllowNavigation, DeniedUrlsGoToTheDefaultHandlerWhenTheyCan)
{
    struct HookRow {
        std::string url;
        bool allowed;
        Opened opened;
    };
    const HookRow rows[] = {
        { "https://" + DOMAIN + "/chat", true, Opened::Nothing },
        { "about:blank", true, Opened::Nothing },
        { "https://evil.example/page?q=1#x", false, Opened::Href },
        { "https://" + DOMAIN + "/storage/file.pdf", false, Opened::Href },
        { "http://[::1]:8080/", false, Opened::Href },
        { "mailto:Someone@Example.com?subject=Hi%20there&body=a+b", false, Opened::Href },
        { "tel:+1-555-0100;ext=7", false, Opened::Href },
        { "file:///etc/passwd", false, Opened::Nothing },
        { "ftp://example.com/file", false, Opened::Nothing },
        { "javascript:alert(1)", false, Opened::Nothing },
    };
    const ScopedShellUrl no_override(nullptr);
    for (const HookRow& row : rows) {
        SCOPED_TRACE(row.url);
        const Url url = parse(row.url);
        RecordingOpener opener;
        EXPECT_EQ(allow_navigation(url, opener), row.allowed);
        if (row.opened == Opened::Href)
            EXPECT_EQ(opener.opened, std::vector<std::string> { url.href() });
        else
            EXPECT_TRUE(opener.opened.empty());
    }
}

TEST(AllowNavigation, HandsMailAndTelephoneUrlsOverByteForByte)
{
    const ScopedShellUrl no_override(nullptr);
    const std::string rows[] = {
        "mailto:Someone@Example.com?subject=Hi%20there&body=a+b",
        "mailto:a@b.example,c@d.example",
        "tel:+1-555-0100;ext=7",
    };
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        RecordingOpener opener;
        EXPECT_FALSE(allow_navigation(parse(text), opener));
        EXPECT_EQ(opener.opened, std::vector<std::string> { text });
    }
}

TEST(AllowNavigation, ReadsTheRehearsalHostOnEveryCall)
{
    const Url url = parse("https://rehearsal.example/storage/x");
    {
        const ScopedShellUrl rehearsal(" https://Rehearsal.example:8443/app ");
        RecordingOpener opener;
        EXPECT_TRUE(allow_navigation(url, opener));
        EXPECT_TRUE(opener.opened.empty());
    }
    {
        // An override on the service domain is no override at all.
        const ScopedShellUrl production(("https://" + DOMAIN + "/").c_str());
        RecordingOpener opener;
        EXPECT_FALSE(allow_navigation(url, opener));
        EXPECT_EQ(opener.opened, std::vector<std::string> { url.href() });
    }
    RecordingOpener opener;
    EXPECT_FALSE(allow_navigation(url, opener));
}

TEST(HttpsUpgrade, OnlyPlaintextToTheServiceAndTheRehearsalHost)
{
    struct UpgradeRow {
        std::string url;
        std::optional<std::string> upgraded;
        std::string shell_host = {};
    };
    const UpgradeRow rows[] = {
        { "http://" + DOMAIN + "/a?b#c", "https://" + DOMAIN + "/a?b#c" },
        { "http://CHAT." + DOMAIN + ":80/x", "https://chat." + DOMAIN + "/x" },
        { "http://" + DOMAIN + ":8080/", "https://" + DOMAIN + ":8080/" },
        { "http://user@" + DOMAIN + "/", "https://user@" + DOMAIN + "/" },
        { "http://rehearsal.example/app", "https://rehearsal.example/app", "rehearsal.example" },
        // Already secure, local, look-alike, or another allowed host.
        { "https://" + DOMAIN + "/", std::nullopt },
        { "http://evil" + DOMAIN + "/", std::nullopt },
        { "http://localhost/", std::nullopt },
        { "http://127.0.0.1:8000/", std::nullopt },
        { "http://" + std::string(settings::SHELL_CONTENT_HOST) + "/index.html", std::nullopt },
        { "http://files" + STORAGE + "/a", std::nullopt },
        { "http://rehearsal.example/app", std::nullopt },
        { "http://other.example/?next=" + DOMAIN, std::nullopt },
        { "ws://" + DOMAIN + "/", std::nullopt },
    };
    for (const UpgradeRow& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(https_upgrade(parse(row.url), row.shell_host), row.upgraded);
    }
}

TEST(AllowNavigation, AFailingOpenerChangesNothing)
{
    const ScopedShellUrl no_override(nullptr);
    RecordingOpener opener;
    opener.fail = true;
    EXPECT_FALSE(allow_navigation(parse("https://evil.example/"), opener));
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST(HandleNewWindow, NeverOpensAWindow)
{
    struct NewWindowRow {
        std::string url;
        Opened opened;
    };
    const NewWindowRow rows[] = {
        { "https://" + DOMAIN + "/chat/42", Opened::Href },
        { "https://evil.example/", Opened::Href },
        { "http://localhost:3000/", Opened::Href },
        { "mailto:a@b.example", Opened::Href },
        { "tel:+15550100", Opened::Href },
        { "about:blank", Opened::Nothing },
        { "data:text/html,hi", Opened::Nothing },
        { "file:///etc/passwd", Opened::Nothing },
        { "javascript:alert(1)", Opened::Nothing },
    };
    for (const NewWindowRow& row : rows) {
        SCOPED_TRACE(row.url);
        const Url url = parse(row.url);
        RecordingOpener opener;
        EXPECT_EQ(handle_new_window(url, opener), runtime::NewWindowAnswer::Deny);
        if (row.opened == Opened::Href)
            EXPECT_EQ(opener.opened, std::vector<std::string> { url.href() });
        else
            EXPECT_TRUE(opener.opened.empty());
    }
}
