// Parse time per URL over every input of the web-platform-tests URL corpus,
// each against its base where the row has one. The bases are parsed once,
// outside the timed loop, as a navigation's base URL would already be.
#include <murvo/web/url.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using murvo::web::Url;

struct Input {
    std::string text;
    std::optional<Url> base;
};

std::vector<Input> load_inputs()
{
    std::vector<Input> inputs;
    std::ifstream stream(MURVO_TEST_DATA_DIR "/wpt/urltestdata.json");
    const auto document = nlohmann::json::parse(stream, nullptr, false);
    if (!document.is_array())
        return inputs;
    for (const auto& row : document) {
        if (!row.is_object())
            continue;
        Input input;
        input.text = row.at("input").get<std::string>();
        if (row.contains("base") && row.at("base").is_string())
            input.base = Url::parse(row.at("base").get<std::string>());
        inputs.push_back(std::move(input));
    }
    return inputs;
}

void parse_url_test_data(benchmark::State& state)
{
    const std::vector<Input> inputs = load_inputs();
    if (inputs.empty()) {
        state.SkipWithError("tests/data/wpt/urltestdata.json could not be read");
        return;
    }
    std::size_t parsed = 0;
    for (auto _ : state) {
        for (const auto& input : inputs) {
            auto url = Url::parse(input.text, input.base ? &*input.base : nullptr);
            parsed += url.has_value() ? 1 : 0;
            benchmark::DoNotOptimize(url);
        }
    }
    benchmark::DoNotOptimize(parsed);
    // Reported as time per URL: the rate of URLs per second, inverted.
    state.counters["time_per_url"] = benchmark::Counter(static_cast<double>(inputs.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}

BENCHMARK(parse_url_test_data);

} // namespace
