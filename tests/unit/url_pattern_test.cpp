// URL patterns: the web-platform-tests corpus (the rows within the features
// the matcher supports, chosen by rule), the two-stage constructor, groups
// and compile errors.

#include <murvo/web/url.h>
#include <murvo/web/url_pattern.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using murvo::web::Result;
using murvo::web::Url;
using murvo::web::URL_PATTERN_COMPONENT_COUNT;
using murvo::web::url_pattern_component_name;
using murvo::web::UrlPattern;
using murvo::web::UrlPatternComponent;
using murvo::web::UrlPatternHostnameWildcard;
using murvo::web::UrlPatternInit;
using murvo::web::UrlPatternResult;
using nlohmann::json;

constexpr std::array<UrlPatternComponent, URL_PATTERN_COMPONENT_COUNT> COMPONENTS = {
    UrlPatternComponent::Protocol,
    UrlPatternComponent::Username,
    UrlPatternComponent::Password,
    UrlPatternComponent::Hostname,
    UrlPatternComponent::Port,
    UrlPatternComponent::Pathname,
    UrlPatternComponent::Search,
    UrlPatternComponent::Hash,
};

// ---------------------------------------------------------------------------
// The corpus

// The corpus holds a few strings with lone UTF-16 surrogates, which no UTF-8
// JSON reader accepts. The URLPattern API takes USVStrings, whose conversion
// turns each lone surrogate into U+FFFD, so the escapes are rewritten the same
// way before parsing.
std::string replace_lone_surrogates(const std::string& text)
{
    const auto unit_at = [&](std::size_t i) -> std::optional<unsigned> {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') {
            return std::nullopt;
        }
        return static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    };
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            ++i;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        const std::optional<unsigned> unit = unit_at(i);
        if (!unit) {
            out.append(text, i, 2);
            i += 2;
            continue;
        }
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const std::optional<unsigned> low = unit_at(i + 6);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
                continue;
            }
            out += "\\uFFFD";
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            out += "\\uFFFD";
        } else {
            out.append(text, i, 6);
        }
        i += 6;
    }
    return out;
}

const json& corpus()
{
    static const json data = [] {
        std::ifstream file(MURVO_TEST_DATA_DIR "/wpt/urlpatterntestdata.json", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return json::parse(replace_lone_surrogates(text));
    }();
    return data;
}

const std::set<std::string>& init_members()
{
    static const std::set<std::string> members
        = { "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash", "baseURL" };
    return members;
}

// Whether a pattern string uses a regular-expression group other than the
// two the standard generates itself, "(.*)" and the pathname's segment
// wildcard. A malformed group counts as one.
bool uses_regexp_groups(std::string_view pattern)
{
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            ++i;
            continue;
        }
        if (pattern[i] != '(') {
            continue;
        }
        std::size_t depth = 1;
        std::size_t j = i + 1;
        for (; j < pattern.size() && depth > 0; ++j) {
            if (pattern[j] == '\\') {
                ++j;
            } else if (pattern[j] == '(') {
                ++depth;
            } else if (pattern[j] == ')') {
                --depth;
            }
        }
        if (depth != 0) {
            return true;
        }
        const std::string_view body = pattern.substr(i + 1, j - i - 2);
        if (body != ".*" && body != "[^\\/]+?") {
            return true;
        }
        i = j - 1;
    }
    return false;
}

// Why a dictionary is outside the supported features, or nothing.
std::optional<std::string> unsupported_init(const json& value)
{
    if (!value.is_object()) {
        return "a non-dictionary argument";
    }
    for (const auto& [key, member] : value.items()) {
        if (key == "ignoreCase") {
            return "the ignoreCase option";
        }
        if (init_members().count(key) == 0 || !member.is_string()) {
            return "unknown dictionary members";
        }
        if (key != "baseURL" && uses_regexp_groups(member.get<std::string>())) {
            return "regular-expression groups";
        }
    }
    return std::nullopt;
}

// The rule that selects the rows within the supported features. It returns
// why a row is left out, or nothing for a selected row.
std::optional<std::string> exclusion_reason(const json& row)
{
    if (!row.is_object()) {
        return "comment";
    }
    const json& pattern = row["pattern"];
    const bool string_pattern = pattern.size() >= 1 && pattern.size() <= 2
        && std::all_of(pattern.begin(), pattern.end(), [](const json& v) { return v.is_string(); });
    const bool dictionary_pattern = pattern.empty() || (pattern.size() == 1 && pattern[0].is_object());
    if (!string_pattern && !dictionary_pattern) {
        return "pattern arguments with options or a base URL after a dictionary";
    }
    if (dictionary_pattern && !pattern.empty()) {
        if (std::optional<std::string> reason = unsupported_init(pattern[0])) {
            return reason;
        }
    }
    if (string_pattern && uses_regexp_groups(pattern[0].get<std::string>())) {
        return "regular-expression groups";
    }
    if (row.contains("inputs")) {
        const json& inputs = row["inputs"];
        const bool string_inputs = inputs.size() >= 1 && inputs.size() <= 2
            && std::all_of(inputs.begin(), inputs.end(), [](const json& v) { return v.is_string(); });
        const bool dictionary_input = inputs.empty() || (inputs.size() == 1 && !unsupported_init(inputs[0]));
        if (!string_inputs && !dictionary_input) {
            return "inputs other than strings or one dictionary";
        }
    }
    return std::nullopt;
}

UrlPatternInit to_init(const json& value)
{
    UrlPatternInit init;
    const auto member = [&](const char* key) -> std::optional<std::string> {
        if (!value.contains(key)) {
            return std::nullopt;
        }
        return value[key].get<std::string>();
    };
    init.protocol = member("protocol");
    init.username = member("username");
    init.password = member("password");
    init.hostname = member("hostname");
    init.port = member("port");
    init.pathname = member("pathname");
    init.search = member("search");
    init.hash = member("hash");
    init.base_url = member("baseURL");
    return init;
}

Result<UrlPattern> compile_row_pattern(const json& pattern)
{
    if (pattern.empty()) {
        return UrlPattern::compile(UrlPatternInit {});
    }
    if (pattern[0].is_object()) {
        return UrlPattern::compile(to_init(pattern[0]));
    }
    // Copied into an exact-size buffer so that a sanitizer sees any overread.
    const std::string input = pattern[0].get<std::string>();
    if (pattern.size() == 2) {
        const std::string base = pattern[1].get<std::string>();
        return UrlPattern::compile(input, base);
    }
    return UrlPattern::compile(input);
}

struct RunResult {
    std::optional<UrlPatternResult> exec;
    bool test = false;
};

RunResult run_row_inputs(const UrlPattern& pattern, const json& inputs)
{
    if (inputs.empty()) {
        return { pattern.exec(UrlPatternInit {}), pattern.test(UrlPatternInit {}) };
    }
    if (inputs[0].is_object()) {
        const UrlPatternInit init = to_init(inputs[0]);
        return { pattern.exec(init), pattern.test(init) };
    }
    const std::string input = inputs[0].get<std::string>();
    if (inputs.size() == 2) {
        const std::string base = inputs[1].get<std::string>();
        return { pattern.exec(input, base), pattern.test(input, base) };
    }
    return { pattern.exec(input), pattern.test(input) };
}

std::string describe_groups(const std::map<std::string, std::optional<std::string>>& groups)
{
    std::string out = "{";
    for (const auto& [name, value] : groups) {
        out += (out.size() > 1 ? ", " : "") + name + ": " + (value ? "\"" + *value + "\"" : "undefined");
    }
    return out + "}";
}

std::string describe_mismatch(std::string_view what, std::string_view actual, std::string_view expected)
{
    std::string out(what);
    out += " is \"";
    out += actual;
    out += "\", expected \"";
    out += expected;
    out += '"';
    return out;
}

// Compares one row with the implementation and returns every difference, so
// that a row known to fail can be checked for still failing.
std::vector<std::string> check_row(const json& row)
{
    std::vector<std::string> problems;
    const Result<UrlPattern> compiled = compile_row_pattern(row["pattern"]);
    const json& expected_obj = row.contains("expected_obj") ? row["expected_obj"] : json();
    if (expected_obj.is_string() && expected_obj.get<std::string>() == "error") {
        if (compiled) {
            problems.push_back("compiled, but the pattern should be refused");
        }
        return problems;
    }
    if (!compiled) {
        problems.push_back("does not compile: " + compiled.error().message);
        return problems;
    }
    const UrlPattern& pattern = compiled.value();
    if (expected_obj.is_object()) {
        for (const UrlPatternComponent component : COMPONENTS) {
            const std::string name(url_pattern_component_name(component));
            if (!expected_obj.contains(name)) {
                continue;
            }
            const std::string expected = expected_obj[name].get<std::string>();
            if (pattern.pattern(component) != expected) {
                problems.push_back(describe_mismatch(name + " pattern", pattern.pattern(component), expected));
            }
        }
    }
    if (!row.contains("inputs")) {
        return problems;
    }
    const RunResult result = run_row_inputs(pattern, row["inputs"]);
    if (result.test != result.exec.has_value()) {
        problems.push_back("test and exec disagree");
    }
    const json& expected_match = row["expected_match"];
    if (expected_match.is_null()) {
        if (result.exec) {
            problems.push_back("matched, but no match was expected");
        }
        return problems;
    }
    if (!result.exec) {
        problems.push_back("did not match");
        return problems;
    }
    std::set<std::string> exactly_empty;
    if (row.contains("exactly_empty_components")) {
        for (const json& name : row["exactly_empty_components"]) {
            exactly_empty.insert(name.get<std::string>());
        }
    }
    for (const UrlPatternComponent component : COMPONENTS) {
        const std::string name(url_pattern_component_name(component));
        // A component the row leaves out matched the empty string, through
        // the default wildcard unless the row says the pattern was empty.
        std::string expected_input;
        std::map<std::string, std::optional<std::string>> expected_groups;
        if (expected_match.contains(name)) {
            expected_input = expected_match[name]["input"].get<std::string>();
            for (const auto& [group, value] : expected_match[name]["groups"].items()) {
                expected_groups[group] = value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
            }
        } else if (exactly_empty.count(name) == 0) {
            expected_groups["0"] = "";
        }
        const auto& actual = (*result.exec)[component];
        std::map<std::string, std::optional<std::string>> actual_groups;
        for (const auto& group : actual.groups) {
            actual_groups[group.name] = group.value;
        }
        if (actual.input != expected_input) {
            problems.push_back(describe_mismatch(name + " input", actual.input, expected_input));
        }
        if (actual_groups != expected_groups) {
            problems.push_back(
                describe_mismatch(name + " groups", describe_groups(actual_groups), describe_groups(expected_groups)));
        }
    }
    return problems;
}

// Rows within the rule that are known to fail, by index into the corpus,
// with the reason. Each is still run and must still fail.
const std::map<std::size_t, std::string>& known_failures()
{
    static const std::map<std::size_t, std::string> rows = {};
    return rows;
}

struct WptRow {
    std::size_t index;
    std::string description;
};

void PrintTo(const WptRow& row, std::ostream* out)
{
    *out << "row " << row.index << ", pattern " << row.description;
}

std::vector<WptRow> selected_rows()
{
    std::vector<WptRow> rows;
    for (std::size_t i = 0; i < corpus().size(); ++i) {
        if (!exclusion_reason(corpus()[i])) {
            rows.push_back(WptRow { i, corpus()[i]["pattern"].dump() });
        }
    }
    return rows;
}

class UrlPatternWpt : public testing::TestWithParam<WptRow> { };

TEST_P(UrlPatternWpt, MatchesTheCorpus)
{
    const WptRow& row = GetParam();
    SCOPED_TRACE(corpus()[row.index].dump());
    const std::vector<std::string> problems = check_row(corpus()[row.index]);
    const auto known = known_failures().find(row.index);
    if (known == known_failures().end()) {
        for (const std::string& problem : problems) {
            ADD_FAILURE() << problem;
        }
        return;
    }
    EXPECT_FALSE(problems.empty()) << "row " << row.index << " passes now; take it off the known failures";
    std::cout << "[ KNOWN    ] row " << row.index << ": " << known->second << "\n";
}

std::string row_name(const testing::TestParamInfo<WptRow>& row)
{
    return "row_" + std::to_string(row.param.index);
}

INSTANTIATE_TEST_SUITE_P(Corpus, UrlPatternWpt, testing::ValuesIn(selected_rows()), row_name);

// The rows that the rule leaves out for their regular-expression groups are
// the matcher's to refuse: each must fail to compile rather than match
// something other than what the standard's regexp would. And the rule must
// leave something to run, or the corpus test above passes on nothing.
TEST(UrlPatternWptCoverage, RowsLeftOutForRegexpGroupsAreRefused)
{
    std::size_t selected = 0;
    std::size_t regexp_rows = 0;
    for (std::size_t i = 0; i < corpus().size(); ++i) {
        const json& row = corpus()[i];
        const std::optional<std::string> reason = exclusion_reason(row);
        if (!reason) {
            ++selected;
        } else if (*reason == "regular-expression groups") {
            ++regexp_rows;
            EXPECT_FALSE(compile_row_pattern(row["pattern"])) << "row " << i << ": " << row["pattern"].dump();
        }
    }
    EXPECT_GT(selected, corpus().size() / 2);
    EXPECT_GT(regexp_rows, 0U);
}

// ---------------------------------------------------------------------------
// The constructor in two stages

// compile() is compile_processed() of process(): over every string row of
// the corpus the two give the same pattern strings, and the same errors.
TEST(UrlPatternStages, CompilingTheProcessedDictionaryIsTheConstructor)
{
    std::size_t compared = 0;
    for (const json& row : corpus()) {
        if (!row.is_object() || row["pattern"].empty() || !row["pattern"][0].is_string() || row["pattern"].size() > 2
            || (row["pattern"].size() == 2 && !row["pattern"][1].is_string())) {
            continue;
        }
        SCOPED_TRACE(row["pattern"].dump());
        const std::string source = row["pattern"][0].get<std::string>();
        std::optional<std::string> base;
        if (row["pattern"].size() == 2) {
            base = row["pattern"][1].get<std::string>();
        }
        const Result<UrlPattern> direct = UrlPattern::compile(source, base);
        const Result<UrlPatternInit> processed = UrlPattern::process(source, base);
        if (!processed) {
            EXPECT_FALSE(direct);
            continue;
        }
        const Result<UrlPattern> staged = UrlPattern::compile_processed(*processed);
        ASSERT_EQ(direct.has_value(), staged.has_value());
        if (!direct) {
            EXPECT_EQ(direct.error().message, staged.error().message);
            continue;
        }
        for (const UrlPatternComponent component : COMPONENTS) {
            EXPECT_EQ(direct->pattern(component), staged->pattern(component));
        }
        ++compared;
    }
    EXPECT_GT(compared, 0U);
}

TEST(UrlPatternStages, ProcessingFillsTheDictionaryAndCompilingNeedsItFull)
{
    const Result<UrlPatternInit> processed = UrlPattern::process("https://example.com:443/a");
    ASSERT_TRUE(processed) << processed.error().message;
    EXPECT_EQ(processed->protocol, "https");
    EXPECT_EQ(processed->hostname, "example.com");
    EXPECT_EQ(processed->port, "");
    EXPECT_EQ(processed->pathname, "/a");
    EXPECT_EQ(processed->username, "*");
    EXPECT_EQ(processed->search, "*");
    EXPECT_EQ(processed->hash, "*");
    EXPECT_FALSE(UrlPattern::process("/a"));

    UrlPatternInit partial = *processed;
    partial.search.reset();
    const Result<UrlPattern> refused = UrlPattern::compile_processed(partial);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("search"), std::string::npos) << refused.error().message;
}

TEST(UrlPatternStages, HostnameWildcardsOfWholeLabels)
{
    struct Row {
        std::string_view pattern;
        std::string_view url;
        bool any_text;
        bool whole_labels;
    };
    const Row rows[] = {
        { "https://*.example.com", "https://a.example.com/", true, true },
        { "https://*.example.com", "https://a.b.example.com/", true, true },
        { "https://*.example.com", "https://.example.com/", true, false },
        { "https://*.example.com", "https://a..example.com/", true, false },
        { "https://*.example.com", "https://example.com/", false, false },
        { "https://*example.com", "https://aexample.com/", true, true },
        { "https://*", "https://example.com/", true, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " " + std::string(row.url));
        const Result<UrlPatternInit> processed = UrlPattern::process(row.pattern);
        ASSERT_TRUE(processed) << processed.error().message;
        const Result<UrlPattern> any_text = UrlPattern::compile_processed(*processed);
        const Result<UrlPattern> whole_labels
            = UrlPattern::compile_processed(*processed, UrlPatternHostnameWildcard::WholeLabels);
        ASSERT_TRUE(any_text && whole_labels);
        EXPECT_EQ(any_text->test(row.url), row.any_text);
        EXPECT_EQ(whole_labels->test(row.url), row.whole_labels);
        EXPECT_EQ(whole_labels->exec(row.url).has_value(), row.whole_labels);
    }
}

// ---------------------------------------------------------------------------
// Groups and errors

TEST(UrlPattern, ExecReportsGroupsAsTheStandardsRegexpWould)
{
    struct Row {
        std::string_view pattern;
        std::string_view input;
        UrlPatternComponent component;
        std::vector<std::pair<std::string, std::optional<std::string>>> groups;
    };
    const Row rows[] = {
        { "https://*.murvo.app/*", "https://a.b.murvo.app/x/y", UrlPatternComponent::Hostname, { { "0", "a.b" } } },
        { "https://murvo.app/:section/:id", "https://murvo.app/inbox/42", UrlPatternComponent::Pathname,
            { { "section", "inbox" }, { "id", "42" } } },
        // The lazy segment wildcard takes as little as lets the rest match.
        { "https://murvo.app/:name.:ext", "https://murvo.app/a.b.c", UrlPatternComponent::Pathname,
            { { "name", "a" }, { "ext", "b.c" } } },
        { "https://murvo.app/*.*", "https://murvo.app/a.b.c", UrlPatternComponent::Pathname,
            { { "0", "a.b" }, { "1", "c" } } },
        { "https://murvo.app/files{/:part}*", "https://murvo.app/files/a/b", UrlPatternComponent::Pathname,
            { { "part", "a/b" } } },
        { "https://murvo.app/files{/:part}*", "https://murvo.app/files", UrlPatternComponent::Pathname,
            { { "part", std::nullopt } } },
        // The prefix "/" belongs to the optional part, as in the standard.
        { "https://murvo.app/inbox/:id?", "https://murvo.app/inbox", UrlPatternComponent::Pathname,
            { { "id", std::nullopt } } },
        // An optional "(.*)" never captures the empty string; it stays undefined.
        { "https://murvo.app/x*(.*)?", "https://murvo.app/xyz", UrlPatternComponent::Pathname,
            { { "0", "yz" }, { "1", std::nullopt } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " " + std::string(row.input));
        const Result<UrlPattern> pattern = UrlPattern::compile(row.pattern);
        ASSERT_TRUE(pattern) << pattern.error().message;
        const std::optional<UrlPatternResult> result = pattern->exec(row.input);
        ASSERT_TRUE(result);
        std::vector<std::pair<std::string, std::optional<std::string>>> groups;
        for (const auto& group : (*result)[row.component].groups) {
            groups.emplace_back(group.name, group.value);
        }
        EXPECT_EQ(groups, row.groups);
    }
}

TEST(UrlPattern, RefusesRegexpGroupsAndMalformedPatterns)
{
    struct Row {
        std::string_view pattern;
        std::string_view message; // a part of the error message
    };
    const Row rows[] = {
        { "https://murvo.app/(inbox|sent)", "regular-expression groups are not supported" },
        { "https://murvo.app/:id(\\d+)", "regular-expression groups are not supported" },
        { "https://(www|app).murvo.app/", "regular-expression groups are not supported" },
        { "(https|wss)://murvo.app/", "regular-expression groups are not supported" },
        { "https://murvo.app/{inbox", "expected \"}\"" },
        { "https://murvo.app/inbox}", "expected the end of the pattern" },
        { "https://murvo.app/{a{b}}", "expected \"}\"" },
        { "https://murvo.app/:", "not followed by a valid group name" },
        { "https://murvo.app/:1st", "not followed by a valid group name" },
        { "https://murvo.app/:id/:id", "used twice" },
        { "https://murvo.app/((a)", "malformed regular-expression group" },
        { "https://murvo.app/()", "empty regular-expression group" },
        { "https://murvo.app/\\", "escapes nothing" },
        { "https://mur vo.app/", "invalid hostname" },
        { "https://murvo.app:99999/", "invalid port" },
        { "https://murvo.app:-1/", "invalid port" },
        { "/inbox", "no protocol" },
        { "", "no protocol" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        const Result<UrlPattern> pattern = UrlPattern::compile(row.pattern);
        ASSERT_FALSE(pattern);
        EXPECT_NE(pattern.error().message.find(row.message), std::string::npos) << pattern.error().message;
    }
}

// Ill-formed UTF-8 is repaired the way the URL parser repairs it, one U+FFFD
// per maximal subpart: a pattern written with the same bytes as a URL
// matches it. (The pattern's own decoder once gave each byte a U+FFFD of its
// own, so "\xe2\x82" became two in the pattern and one in the URL.)
TEST(UrlPattern, RepairsIllFormedUtf8AsTheUrlParserDoes)
{
    const std::string rows[] = {
        "https://murvo.app/\xe2\x82x",
        "https://murvo.app/a\xf0\x9f\x92?q=\xe2\x82#\xc3",
        "https://murvo.app/\xed\xa0\x80/\xc0\xaf",
    };
    for (const std::string& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        const Result<UrlPattern> pattern = UrlPattern::compile(row);
        ASSERT_TRUE(pattern) << pattern.error().message;
        const std::optional<Url> url = Url::parse(row);
        ASSERT_TRUE(url);
        EXPECT_EQ(pattern->pattern(UrlPatternComponent::Pathname), url->pathname());
        EXPECT_TRUE(pattern->test(*url));
    }
}

TEST(UrlPattern, RefusesDictionariesThatDoNotCanonicalise)
{
    struct Row {
        UrlPatternInit init;
        std::string_view message;
    };
    const auto hostname = [](std::string value) {
        UrlPatternInit init;
        init.hostname = std::move(value);
        return init;
    };
    UrlPatternInit bad_port;
    bad_port.port = "http";
    UrlPatternInit bad_base;
    bad_base.pathname = "/inbox";
    bad_base.base_url = "not a url";
    const Row rows[] = {
        { hostname("murvo.app\\:443"), "a port does not belong in the hostname" },
        { hostname("murvo.app\\@evil"), "invalid hostname" },
        { hostname("[\\:\\:xY]"), "invalid IPv6 hostname" },
        { bad_port, "invalid port" },
        { bad_base, "invalid base URL" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const Result<UrlPattern> pattern = UrlPattern::compile(row.init);
        ASSERT_FALSE(pattern);
        EXPECT_NE(pattern.error().message.find(row.message), std::string::npos) << pattern.error().message;
    }
}

// Random strings over the characters the parsers care about, so that every
// branch of the tokenizer and both parsers sees unbalanced and truncated
// input; each must compile or fail, and a compiled pattern must match.
TEST(UrlPattern, SurvivesArbitraryInput)
{
    static constexpr std::string_view ALPHABET = "ab:/\\?#@[]{}()*+.%-09 \t\xc3\xa9\xff";
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 24);
    std::size_t compiled = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string input = i % 2 == 0 ? "https://" : "";
        for (std::size_t n = length(random); n > 0; --n) {
            input += ALPHABET[pick(random)];
        }
        const Result<UrlPattern> pattern = UrlPattern::compile(input);
        if (pattern) {
            ++compiled;
            (void)pattern->test("https://a.b/c?d#e");
            (void)pattern->exec(input);
        }
    }
    EXPECT_GT(compiled, 0U);
}

// Patterns that would take exponential time in a plain backtracking regexp
// engine finish at once.
TEST(UrlPattern, MatchingStaysFastOnPathologicalInput)
{
    const std::string long_path = "https://murvo.app/" + std::string(20000, 'a');
    const std::string pattern_source = "https://murvo.app/" + std::string("*a").append(std::string(40, '*')) + "b";
    const Result<UrlPattern> stars = UrlPattern::compile(pattern_source);
    ASSERT_TRUE(stars) << stars.error().message;
    EXPECT_FALSE(stars->test(long_path));
    EXPECT_TRUE(stars->test(long_path + "b"));

    const Result<UrlPattern> repeats = UrlPattern::compile("https://murvo.app/x{/:a}+{/:b}+{/:c}+/z");
    ASSERT_TRUE(repeats) << repeats.error().message;
    std::string segments = "https://murvo.app/x";
    for (int i = 0; i < 3000; ++i) {
        segments += "/s";
    }
    EXPECT_FALSE(repeats->test(segments));
    EXPECT_TRUE(repeats->test(segments + "/z"));
}

} // namespace
