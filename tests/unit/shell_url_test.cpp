// The rehearsal override from MURVO_SHELL_URL and the shell URL and host
// derived from it.

#include "shell_url.h"

#include <murvo/build_settings.h>

#include "fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace murvo;

namespace {

const std::string DEFAULT_URL(settings::DEFAULT_SHELL_URL);
const std::string DOMAIN(settings::SERVICE_DOMAIN);

struct Row {
    std::optional<std::string> raw; // none: the variable is unset
    std::string url; // the shell URL
    std::string host; // the shell host
};

// Rows that leave the production defaults in place.
Row none(std::optional<std::string> raw)
{
    return { std::move(raw), DEFAULT_URL, "" };
}

void check(const Row& row)
{
    SCOPED_TRACE(row.raw ? "\"" + *row.raw + "\"" : "<unset>");
    const auto override_url = shell_url_override(row.raw ? std::optional<std::string_view>(*row.raw) : std::nullopt);
    EXPECT_EQ(override_url.has_value(), !row.host.empty());
    EXPECT_EQ(shell_target(override_url), (ShellTarget { row.url, row.host }));
    EXPECT_EQ(shell_host(override_url), row.host);
}

} // namespace

TEST(ShellUrlOverride, RejectsWhatIsNotAnHttpsUrlOutsideTheServiceDomain)
{
    const Row rows[] = {
        none(std::nullopt),
        none(""),
        none(" \t\n"),
        none("\xE3\x80\x80\xC2\xA0\xC2\x85"),
        none("http://rehearsal.example/"),
        none("ws://rehearsal.example/"),
        none("wss://rehearsal.example/"),
        none("file:///etc/passwd"),
        none("rehearsal.example"),
        none("rehearsal.example/app"),
        none("https://"),
        none("https://exa mple.com/"),
        // The production domain and its subdomains, in any case and on any path.
        none("https://" + DOMAIN + "/"),
        none("https://" + DOMAIN + ":8443/other?q#f"),
        none("HTTPS://MURVO.APP/"),
        none("https://staging." + DOMAIN + "/"),
        none("https://A.B.Murvo.App/x"),
        // Not valid Unicode: a lone surrogate as an environment byte string
        // carries it (WTF-8), an overlong form, a stray continuation byte.
        none("https://rehearsal.example/\xED\xA0\x80"),
        none("https://rehearsal.example/\xC0\xAF"),
        none("https://rehearsal.example/\x80"),
        // Credentials would reach every page through the page globals.
        none("https://user:pw@rehearsal.example/"),
        none("https://user@rehearsal.example/"),
        none("https://:pw@rehearsal.example/"),
        none("https://us%40er:p%3Aw@rehearsal.example:8443/app"),
        none(" HTTPS://User:PW@Rehearsal.Example "),
    };
    for (const Row& row : rows)
        check(row);
}

TEST(ShellUrlOverride, AcceptsAndNormalisesRehearsalAddresses)
{
    const Row rows[] = {
        { "https://rehearsal.example", "https://rehearsal.example/", "rehearsal.example" },
        { "  \thttps://rehearsal.example/app \t\n", "https://rehearsal.example/app", "rehearsal.example" },
        // Unicode white space at both ends: U+3000, NBSP, U+0085, U+2028, U+1680.
        { "\xE3\x80\x80\xC2\xA0https://rehearsal.example/\xC2\x85\xE2\x80\xA8\xE1\x9A\x80",
            "https://rehearsal.example/", "rehearsal.example" },
        { "HTTPS://Rehearsal.EXAMPLE/Path", "https://rehearsal.example/Path", "rehearsal.example" },
        // Only the text after a full stop is the service domain.
        { "https://not" + DOMAIN + "/", "https://not" + DOMAIN + "/", "not" + DOMAIN },
        { "https://" + DOMAIN + "./", "https://" + DOMAIN + "./", DOMAIN + "." },
        { "https://" + DOMAIN + ".example/", "https://" + DOMAIN + ".example/", DOMAIN + ".example" },
        { "https://rehearsal.example:443/", "https://rehearsal.example/", "rehearsal.example" },
        { "https://rehearsal.example:8443/a/../b?x=1 2#frag", "https://rehearsal.example:8443/b?x=1%202#frag",
            "rehearsal.example" },
        // Empty credentials serialise to nothing: no page sees any.
        { "https://:@rehearsal.example/", "https://rehearsal.example/", "rehearsal.example" },
        { "https://192.168.1.20:8443/", "https://192.168.1.20:8443/", "192.168.1.20" },
        { "https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1" },
        { "https://[0:0::1]/", "https://[::1]/", "[::1]" },
        { "https://b\xC3\xBC"
          "cher.example/",
            "https://xn--bcher-kva.example/", "xn--bcher-kva.example" },
    };
    for (const Row& row : rows)
        check(row);
}

TEST(ShellUrlOverride, ReadsTheEnvironmentOnEveryCall)
{
    fakes::set_shell_url(" https://Rehearsal.example:8443 ");
    auto first = shell_url_override();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->href(), "https://rehearsal.example:8443/");

    fakes::set_shell_url("https://other.example/");
    auto second = shell_url_override();
    ASSERT_TRUE(second);
    EXPECT_EQ(shell_host(second), "other.example");

    fakes::set_shell_url(nullptr);
    EXPECT_EQ(shell_url_override(), std::nullopt);
}

#ifdef _WIN32
// Windows keeps the environment in UTF-16: a value the narrow environment
// cannot carry still names its server, and one that is not Unicode text
// (an unpaired surrogate) names none.
TEST(ShellUrlOverride, ReadsTheWideEnvironment)
{
    ASSERT_EQ(_wputenv_s(L"MURVO_SHELL_URL", L"https://b\u00fccher.example/\u2603"), 0);
    auto url = shell_url_override();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://xn--bcher-kva.example/%E2%98%83");

    const wchar_t unpaired[]
        = { L'h', L't', L't', L'p', L's', L':', L'/', L'/', L'a', L'.', L'e', L'x', L'/', 0xD800, 0 };
    ASSERT_EQ(_wputenv_s(L"MURVO_SHELL_URL", unpaired), 0);
    EXPECT_EQ(shell_url_override(), std::nullopt);
    fakes::set_shell_url(nullptr);
}
#endif

TEST(UnicodeWhiteSpace, TrimsExactlyTheWhiteSpaceProperty)
{
    struct TrimRow {
        std::string input;
        std::string expected;
    };
    const TrimRow rows[] = {
        { "\x09\x0A\x0B\x0C\x0D\x20x\x20", "x" },
        { "\xE2\x80\x80\xE2\x80\x8A"
          "x\xE2\x80\xAF\xE2\x81\x9F\xE2\x80\xA9",
            "x" },
        // Not White_Space: ZERO WIDTH SPACE, NEXT LINE's neighbour U+0084,
        // the byte-order mark, and the information separators U+001C-U+001F.
        { "\xE2\x80\x8Bx", "\xE2\x80\x8Bx" },
        { "x\xC2\x84", "x\xC2\x84" },
        { "\xEF\xBB\xBFx", "\xEF\xBB\xBFx" },
        { "\x1Cx\x1F", "\x1Cx\x1F" },
        { "a b", "a b" },
        // A malformed tail is not white space, even when its last byte
        // looks like the end of one.
        { "x\x85", "x\x85" },
        { "x\x80\x80", "x\x80\x80" },
    };
    for (const TrimRow& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(trim_unicode_white_space(row.input), row.expected);
    }
}
