// The URL-pattern matcher as the script bridge uses it: compiling the six
// remote-grant patterns, then testing parsed URLs against them. A third case
// runs patterns that need the general matcher (named groups, modifiers), so
// that every way a component is matched is timed.
#include <murvo/build_settings.h>
#include <murvo/runtime/grants.h>
#include <murvo/web/url.h>
#include <murvo/web/url_pattern.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using murvo::web::Url;
using murvo::web::UrlPattern;

std::vector<std::string> grant_sources()
{
    const std::string domain(murvo::settings::SERVICE_DOMAIN);
    const std::string hosted(murvo::settings::HOSTED_APP_HOST);
    return {
        "https://" + domain,
        "https://" + domain + "/*",
        "https://*." + domain,
        "https://*." + domain + "/*",
        "https://" + hosted,
        "https://" + hosted + "/*",
    };
}

std::vector<UrlPattern> compile_all(const std::vector<std::string>& sources, bool grant)
{
    std::vector<UrlPattern> patterns;
    for (const std::string& source : sources) {
        auto compiled = grant ? murvo::runtime::compile_grant_pattern(source) : UrlPattern::compile(source);
        if (compiled)
            patterns.push_back(std::move(compiled).value());
    }
    return patterns;
}

// A few thousand URLs, most of them the service's own (what the bridge sees
// on every call), the rest foreign or look-alike, plus every URL of the
// web-platform-tests corpus that parses on its own.
std::vector<Url> urls()
{
    const std::string domain(murvo::settings::SERVICE_DOMAIN);
    const std::array<std::string, 8> hosts = {
        domain,
        "chat." + domain,
        "a.b." + domain,
        std::string(murvo::settings::HOSTED_APP_HOST),
        "evil" + domain,
        domain + ".example",
        "example.com",
        "[::1]",
    };
    const std::array<std::string, 4> tails = { "", "?tab=all", "#message-7", "?q=%20x#top" };
    std::vector<Url> result;
    for (std::size_t i = 0; i < 4000; ++i) {
        std::string text = (i % 17 == 0 ? "http://" : "https://") + hosts[i % hosts.size()];
        if (i % 13 == 0)
            text += ":8443";
        text += "/inbox/" + std::to_string(i) + (i % 3 == 0 ? "/thread/" + std::to_string(i * 7) : "");
        text += tails[i % tails.size()];
        if (auto url = Url::parse(text))
            result.push_back(std::move(*url));
    }
    std::ifstream stream(MURVO_TEST_DATA_DIR "/wpt/urltestdata.json");
    const auto document = nlohmann::json::parse(stream, nullptr, false);
    if (document.is_array()) {
        for (const auto& row : document) {
            if (!row.is_object() || !row.contains("input") || !row.at("input").is_string())
                continue;
            if (auto url = Url::parse(row.at("input").get<std::string>()))
                result.push_back(std::move(*url));
        }
    }
    return result;
}

void compile_grant_patterns(benchmark::State& state)
{
    const std::vector<std::string> sources = grant_sources();
    for (auto _ : state) {
        auto patterns = compile_all(sources, true);
        benchmark::DoNotOptimize(patterns);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sources.size()));
}

void run_tests(benchmark::State& state, const std::vector<UrlPattern>& patterns)
{
    const std::vector<Url> inputs = urls();
    std::size_t matched = 0;
    for (auto _ : state) {
        for (const Url& url : inputs) {
            for (const UrlPattern& pattern : patterns)
                matched += pattern.test(url) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(matched);
    // Reported as time per URL (each against every pattern).
    state.counters["time_per_url"] = benchmark::Counter(static_cast<double>(inputs.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}

void test_grant_patterns(benchmark::State& state)
{
    run_tests(state, compile_all(grant_sources(), true));
}

void test_general_patterns(benchmark::State& state)
{
    const std::string domain(murvo::settings::SERVICE_DOMAIN);
    run_tests(state,
        compile_all({ "https://*." + domain + "/inbox/:id{/thread/:thread}?", "https://:sub." + domain + "/*",
                        "http{s}?://*/inbox/*/thread/*", "https://" + domain + "/inbox{/:part}+" },
            false));
}

BENCHMARK(compile_grant_patterns);
BENCHMARK(test_grant_patterns);
BENCHMARK(test_general_patterns);

} // namespace
