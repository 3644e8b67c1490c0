// The URL parser against the web-platform-tests corpus (one reported case
// per row of urltestdata.json and toascii.json), plus the inputs the corpus
// does not reach: ill-formed UTF-8, embedded NULs, very long inputs and the
// equivalence of the ASCII shortcut with full IDNA processing.
#include <murvo/web/url.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::web {
namespace {

using nlohmann::json;

// Parses a copy of `input` held in a heap buffer of exactly its size, so that
// a read past the end is a sanitizer error rather than a read of a
// terminating NUL or of spare capacity.
std::optional<Url> parse_exact(std::string_view input, const Url* base = nullptr)
{
    const auto buffer = std::make_unique<char[]>(input.size());
    if (!input.empty())
        std::memcpy(buffer.get(), input.data(), input.size());
    return Url::parse(std::string_view(buffer.get(), input.size()), base);
}

std::optional<std::string> domain_to_ascii_exact(std::string_view input)
{
    const auto buffer = std::make_unique<char[]>(input.size());
    if (!input.empty())
        std::memcpy(buffer.get(), input.data(), input.size());
    return domain_to_ascii(std::string_view(buffer.get(), input.size()));
}

// Control characters written out, so that traces and failure messages
// show which input failed.
std::string printable(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char HEX[] = "0123456789ABCDEF";
            out += "\\x";
            out += HEX[byte >> 4U];
            out += HEX[byte & 0xFU];
        } else {
            out += c;
        }
    }
    return out;
}

struct Row {
    std::size_t index = 0;
    json data;
};

// What a failure message shows of a row.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << "<" << printable(row.data.value("input", "")) << ">";
}

std::vector<Row> load_rows(const char* file)
{
    std::ifstream stream(std::string(MURVO_TEST_DATA_DIR "/wpt/") + file);
    std::vector<Row> rows;
    if (!stream)
        return rows;
    const json document = json::parse(stream, nullptr, false);
    if (!document.is_array())
        return rows;
    for (std::size_t i = 0; i < document.size(); ++i) {
        // Strings are comments.
        if (document[i].is_object())
            rows.push_back({ i, document[i] });
    }
    return rows;
}

// A test name from the row's position and the letters and digits of its
// input, which keeps names unique and still says which input a case is.
std::string row_name(const testing::TestParamInfo<Row>& info)
{
    std::string name = "row" + std::to_string(info.param.index);
    const std::string input = info.param.data.value("input", "");
    std::string suffix;
    for (const char c : input) {
        if (suffix.size() >= 40)
            break;
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte) != 0)
            suffix += c;
        else if (!suffix.empty() && suffix.back() != '_')
            suffix += '_';
    }
    if (!suffix.empty())
        name += "_" + suffix;
    return name;
}

// Rows of the corpus that this parser does not pass, keyed by input, with
// the reason. Each stays a reported case: it is skipped with the reason
// printed. Empty while every row passes.
const std::map<std::string, std::string, std::less<>>& known_url_failures()
{
    static const std::map<std::string, std::string, std::less<>> failures;
    return failures;
}

const std::map<std::string, std::string, std::less<>>& known_toascii_failures()
{
    static const std::map<std::string, std::string, std::less<>> failures;
    return failures;
}

class UrlTestData : public testing::TestWithParam<Row> { };

TEST_P(UrlTestData, MatchesExpectation)
{
    const json& row = GetParam().data;
    const std::string input = row.at("input").get<std::string>();
    SCOPED_TRACE("input <" + printable(input) + ">"
        + (row.at("base").is_null() ? std::string(" without base")
                                    : " against <" + printable(row.at("base").get<std::string>()) + ">"));
    const auto known = known_url_failures().find(input);
    if (known != known_url_failures().end())
        GTEST_SKIP() << "known failure: " << known->second;

    std::optional<Url> base;
    if (!row.at("base").is_null()) {
        base = parse_exact(row.at("base").get<std::string>());
        // Every base in the corpus is a valid URL; the rows test the input.
        ASSERT_TRUE(base.has_value()) << "the base itself does not parse";
    }
    const std::optional<Url> url = parse_exact(input, base ? &*base : nullptr);

    if (row.value("failure", false)) {
        EXPECT_FALSE(url.has_value()) << "parsed as <" << url->href() << ">";
        if (!base) {
            // A URL that fails without a base must also fail as a base,
            // through the overload that parses the base from text.
            EXPECT_FALSE(Url::parse("about:blank", input).has_value());
        }
        return;
    }

    ASSERT_TRUE(url.has_value()) << "failed to parse";
    EXPECT_EQ(url->href(), row.at("href").get<std::string>());
    if (row.contains("origin")) {
        EXPECT_EQ(url->origin(), row.at("origin").get<std::string>());
    }
    EXPECT_EQ(url->protocol(), row.at("protocol").get<std::string>());
    EXPECT_EQ(url->username(), row.at("username").get<std::string>());
    EXPECT_EQ(url->password(), row.at("password").get<std::string>());
    EXPECT_EQ(url->host(), row.at("host").get<std::string>());
    EXPECT_EQ(url->hostname(), row.at("hostname").get<std::string>());
    EXPECT_EQ(url->port(), row.at("port").get<std::string>());
    EXPECT_EQ(url->pathname(), row.at("pathname").get<std::string>());
    EXPECT_EQ(url->search(), row.at("search").get<std::string>());
    EXPECT_EQ(url->hash(), row.at("hash").get<std::string>());

    // The serialisation parses back to itself.
    const auto reparsed = parse_exact(url->href());
    ASSERT_TRUE(reparsed.has_value());
    EXPECT_EQ(reparsed->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, testing::ValuesIn(load_rows("urltestdata.json")), row_name);

class ToAsciiTestData : public testing::TestWithParam<Row> { };

TEST_P(ToAsciiTestData, MatchesExpectation)
{
    const json& row = GetParam().data;
    const std::string input = row.at("input").get<std::string>();
    SCOPED_TRACE("input <" + printable(input) + ">");
    const auto known = known_toascii_failures().find(input);
    if (known != known_toascii_failures().end())
        GTEST_SKIP() << "known failure: " << known->second;

    const std::optional<std::string> output
        = row.at("output").is_null() ? std::nullopt : std::optional(row.at("output").get<std::string>());

    const auto url = parse_exact("https://" + input + "/x");
    if (output) {
        ASSERT_TRUE(url.has_value()) << "failed to parse";
        EXPECT_EQ(url->host(), *output);
        EXPECT_EQ(url->hostname(), *output);
        EXPECT_EQ(url->pathname(), "/x");
        EXPECT_EQ(url->href(), "https://" + *output + "/x");
    } else {
        EXPECT_FALSE(url.has_value()) << "parsed as <" << url->href() << ">";
    }

    // domain_to_ascii sees the input as the host parser would only when the
    // URL parser neither splits it (at "/", "?", "#", "\", ":", "@" or a
    // bracket), nor removes tabs and newlines from it, nor percent-decodes it.
    if (input.find_first_of("/?#\\:@[]%\t\n\r") == std::string::npos) {
        const auto ascii = domain_to_ascii_exact(input);
        EXPECT_EQ(ascii, output);
    }
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiTestData, testing::ValuesIn(load_rows("toascii.json")), row_name);

TEST(UrlTestDataFiles, AreLoaded)
{
    // An unreadable data file would otherwise instantiate no cases at all.
    EXPECT_GT(load_rows("urltestdata.json").size(), 800U);
    EXPECT_GT(load_rows("toascii.json").size(), 80U);
}

struct HrefCase {
    std::string_view input;
    std::optional<std::string_view> href; // none: the input must fail
};

void expect_hrefs(const std::vector<HrefCase>& cases)
{
    for (const auto& row : cases) {
        SCOPED_TRACE(printable(row.input));
        const auto url = parse_exact(row.input);
        if (!row.href) {
            EXPECT_FALSE(url.has_value()) << "parsed as <" << url->href() << ">";
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), *row.href);
    }
}

using namespace std::string_view_literals;

// Each ill-formed sequence becomes one U+FFFD per maximal subpart, as a
// decoder with replacement produces; in a host that fails the parse.
TEST(UrlInvalidUtf8, IsReplacedLikeADecoderWould)
{
    expect_hrefs({
        { "http://x/\xFF", "http://x/%EF%BF%BD" },
        // A truncated sequence is one replacement, also at the very end.
        { "http://x/\xE2\x82", "http://x/%EF%BF%BD" },
        { "http://x/?\xF0\x9F\x92", "http://x/?%EF%BF%BD" },
        { "http://x/#\xF0\x9F\x92", "http://x/#%EF%BF%BD" },
        // Overlong forms, surrogates and code points above U+10FFFF.
        { "http://x/\xC0\xAF", "http://x/%EF%BF%BD%EF%BF%BD" },
        { "http://x/\xED\xA0\x80", "http://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD" },
        { "http://x/\xF4\x90\x80\x80", "http://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD" },
        // Decoding comes before tab removal: the tab splits the sequence
        // instead of vanishing from inside it.
        { "http://x/\xE2\x82\t\xAC", "http://x/%EF%BF%BD%EF%BF%BD" },
        { "http://x/\xE2\x82\xAC", "http://x/%E2%82%AC" },
        { "sc:\xFF", "sc:%EF%BF%BD" },
        { "sc://\xFF/", "sc://%EF%BF%BD/" },
        { "sc://u\xFF@h/", "sc://u%EF%BF%BD@h/" },
        { "http://\xFF/", std::nullopt },
        { "http://%FF/", std::nullopt },
        { "http://ex%C3ample/", std::nullopt },
        { "\xFFhttp://x/", std::nullopt },
    });
    EXPECT_FALSE(domain_to_ascii_exact("\xFF").has_value());
    EXPECT_FALSE(domain_to_ascii_exact("a\xC3").has_value());
}

TEST(UrlEmbeddedNul, IsEncodedOrRejectedNeverATerminator)
{
    expect_hrefs({
        { "http://x/a\0b"sv, "http://x/a%00b" },
        { "http://x/?a\0b"sv, "http://x/?a%00b" },
        { "http://x/#a\0b"sv, "http://x/#a%00b" },
        { "sc:a\0b"sv, "sc:a%00b" },
        { "\0http://x/\0"sv, "http://x/" },
        { "http://u\0@x/"sv, "http://u%00@x/" },
        { "http://ex\0ample/"sv, std::nullopt },
        { "http://ex%00ample/"sv, std::nullopt },
        { "sc://ex\0ample/"sv, std::nullopt },
        { "http://x:8\0/"sv, std::nullopt },
    });
    EXPECT_FALSE(domain_to_ascii_exact("a\0b"sv).has_value());
}

// Numbers far outside 32 bits must fail rather than wrap into an address.
TEST(UrlIpv4, HugeNumbersFailAndLeadingZerosDoNot)
{
    const std::string zeros(200, '0');
    const std::string nines(40, '9');
    expect_hrefs({
        { "http://4294967295/", "http://255.255.255.255/" },
        { "http://4294967296/", std::nullopt },
        { "http://1.16777216/", std::nullopt },
        { "http://1.16777215/", "http://1.255.255.255/" },
        { "http://0x100000000/", std::nullopt },
        { "http://18446744073709551617/", std::nullopt },
    });
    expect_hrefs({
        { "http://0x" + zeros + "1/", "http://0.0.0.1/" },
        { "http://0" + zeros + "7.1/", "http://7.0.0.1/" },
        { "http://" + nines + "/", std::nullopt },
        { "http://1." + nines + "/", std::nullopt },
        { "http://0x" + nines + "/", std::nullopt },
    });
}

TEST(UrlPort, OutOfRangeFailsWithoutWrapping)
{
    const std::string zeros(100, '0');
    expect_hrefs({
        { "http://x:65535/", "http://x:65535/" },
        { "http://x:65536/", std::nullopt },
        { "http://x:4294967376/", std::nullopt },
        { "http://x:" + zeros + "80/", "http://x/" },
        { "http://x:" + zeros + "81/", "http://x:81/" },
    });
}

// Long inputs: the offsets of every component stay consistent when the
// serialisation is far longer than the input (each byte of a path encoded as
// nine), and long labels are accepted because DNS length limits are off.
TEST(UrlLongInput, KeepsComponentsConsistent)
{
    const std::string path_bytes(1 << 20, '\xFF');
    const auto url = parse_exact("https://user:pass@example.com:8080/" + path_bytes + "?q#f");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->pathname().size(), 1 + path_bytes.size() * 9);
    EXPECT_EQ(url->username(), "user");
    EXPECT_EQ(url->password(), "pass");
    EXPECT_EQ(url->host(), "example.com:8080");
    EXPECT_EQ(url->search(), "?q");
    EXPECT_EQ(url->hash(), "#f");
    EXPECT_EQ(
        url->href().size(), std::string_view("https://user:pass@example.com:8080").size() + url->pathname().size() + 4);

    std::string segments;
    for (int i = 0; i < 100000; ++i)
        segments += "a/../";
    const auto dots = parse_exact("https://example.com/" + segments + "end");
    ASSERT_TRUE(dots.has_value());
    EXPECT_EQ(dots->href(), "https://example.com/end");

    const std::string label(100000, 'A');
    const auto long_host = parse_exact("https://" + label + ".example/");
    ASSERT_TRUE(long_host.has_value());
    EXPECT_EQ(long_host->hostname(), std::string(100000, 'a') + ".example");
}

// A compatibility character that maps to six katakana makes ICU's output
// outgrow the first buffer; the retry must give the same result as the
// already expanded text, which fits at once.
TEST(UrlIdna, LongExpansionsAreNotTruncated)
{
    std::string compact;
    std::string expanded;
    for (int i = 0; i < 100; ++i) {
        compact += "\xE3\x8C\x96"; // U+3316 SQUARE KIROMEETORU
        expanded += "\xE3\x82\xAD\xE3\x83\xAD\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\x88\xE3\x83\xAB";
    }
    const auto from_compact = domain_to_ascii_exact(compact);
    ASSERT_TRUE(from_compact.has_value());
    EXPECT_GT(from_compact->size(), compact.size() + 64);
    EXPECT_TRUE(from_compact->starts_with("xn--"));
    EXPECT_EQ(from_compact, domain_to_ascii_exact(expanded));
}

// An ASCII domain skips ICU. Wherever ICU accepts the same domain, it must
// agree with the shortcut; a soft hyphen, which UTS #46 deletes, sends an
// otherwise identical domain through ICU.
TEST(UrlIdna, AsciiShortcutAgreesWithIcu)
{
    std::vector<std::string> domains = { "Example.COM", "xn--zca.example", "XN--ZCA.example", "a..b", "a.b.", "-a-.b",
        "ab--c", "x", "0x1g.example", "a_b.example", "a=b", "a~b" };
    for (int c = 0; c < 0x80; ++c)
        domains.push_back(std::string("a") + static_cast<char>(c) + "B.Example");
    for (const auto& domain : domains) {
        SCOPED_TRACE(printable(domain));
        const auto shortcut = domain_to_ascii_exact(domain);
        const auto through_icu = domain_to_ascii_exact(domain + "\xC2\xAD");
        if (through_icu) {
            EXPECT_EQ(shortcut, through_icu);
        }
        if (!shortcut) {
            EXPECT_FALSE(through_icu.has_value());
        }
    }
    // The shortcut is the standard's, not only a speed-up: ASCII "xn--"
    // labels that IDNA would reject are kept.
    EXPECT_EQ(domain_to_ascii_exact("XN--A.example"), "xn--a.example");
    EXPECT_FALSE(domain_to_ascii_exact("xn--a.\xC3\x9F").has_value());
    EXPECT_FALSE(domain_to_ascii_exact("").has_value());
    // Since Unicode 15.1 a label must not decode to one starting with
    // "xn--", and U+1E9E maps to U+00DF, whatever ICU's data says.
    EXPECT_FALSE(domain_to_ascii_exact("xn--xn--zca-hia.\xC3\x9F").has_value());
    EXPECT_EQ(domain_to_ascii_exact("\xE1\xBA\x9E.example"), "xn--zca.example");
    // Code points that UTS #46 data newer than some ICU versions maps or
    // ignores: GEORGIAN CAPITAL LETTER AN maps to its small letter, and a
    // domain of nothing but HANGUL FILLER, now ignored, is empty.
    EXPECT_EQ(domain_to_ascii_exact("\xE1\x82\xA0.example"), domain_to_ascii_exact("\xE2\xB4\x80.example"));
    EXPECT_TRUE(domain_to_ascii_exact("\xE1\x82\xA0.example").has_value());
    EXPECT_FALSE(domain_to_ascii_exact("\xE3\x85\xA4").has_value());
    EXPECT_EQ(domain_to_ascii_exact("a\xE3\x85\xA4"
                                    "b"),
        "ab");
}

// The undecorated views and the host classification, which the corpus does
// not check.
TEST(UrlComponents, ViewsAndKinds)
{
    struct Case {
        std::string_view input;
        Url::HostKind kind;
        std::string_view query;
        bool has_query;
        std::string_view fragment;
        bool has_fragment;
        std::string_view without_fragment;
    };
    const Case cases[] = {
        { "https://EXAMPLE.com/a?b#c", Url::HostKind::Domain, "b", true, "c", true, "https://example.com/a?b" },
        { "https://1.2.3.4/?#", Url::HostKind::IPv4, "", true, "", true, "https://1.2.3.4/?" },
        { "https://[::1]/", Url::HostKind::IPv6, "", false, "", false, "https://[::1]/" },
        { "sc://Host/", Url::HostKind::Opaque, "", false, "", false, "sc://Host/" },
        { "sc:///x", Url::HostKind::Empty, "", false, "", false, "sc:///x" },
        { "file://localhost/x", Url::HostKind::Empty, "", false, "", false, "file:///x" },
        { "mailto:a@b?subject=x#y", Url::HostKind::None, "subject=x", true, "y", true, "mailto:a@b?subject=x" },
        { "sc:/.//x?q", Url::HostKind::None, "q", true, "", false, "sc:/.//x?q" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.input);
        const auto url = parse_exact(row.input);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->host_kind(), row.kind);
        EXPECT_EQ(url->has_host(), row.kind != Url::HostKind::None);
        EXPECT_EQ(url->query(), row.query);
        EXPECT_EQ(url->has_query(), row.has_query);
        EXPECT_EQ(url->fragment(), row.fragment);
        EXPECT_EQ(url->has_fragment(), row.has_fragment);
        EXPECT_EQ(url->href_without_fragment(), row.without_fragment);
        EXPECT_EQ(url->hostname_view(), url->hostname());
        EXPECT_EQ(url->pathname_view(), url->pathname());
    }

    const auto url = parse_exact("https://u:p@h:8443/p");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->port_number(), 8443);
    EXPECT_EQ(url->port_view(), "8443");
    EXPECT_EQ(url->username_view(), "u");
    EXPECT_EQ(url->password_view(), "p");
    EXPECT_EQ(url->host_view(), "h:8443");
    EXPECT_TRUE(url->is_special());
    EXPECT_FALSE(url->has_opaque_path());
    EXPECT_TRUE(parse_exact("data:,x")->has_opaque_path());
    EXPECT_FALSE(parse_exact("https://h:443/")->port_number().has_value());

    EXPECT_EQ(Url::default_port("https"), 443);
    EXPECT_EQ(Url::default_port("ftp"), 21);
    EXPECT_FALSE(Url::default_port("file").has_value());
    EXPECT_FALSE(Url::default_port("HTTP").has_value());

    // A base that does not parse fails the whole parse.
    EXPECT_FALSE(Url::parse("a", std::string_view("not a url")).has_value());
    EXPECT_EQ(Url::parse("../b", std::string_view("https://h/a/c"))->href(), "https://h/b");
}

} // namespace
} // namespace murvo::web
