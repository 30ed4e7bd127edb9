// Chart payloads as the terminal handles them: merging a page of older
// history into a fresh reply (goal ≤ 40 ms) and reading the candles of a
// full payload on every rebuild (goal ≤ 10 ms).

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using velk::Json;

// `count` one-minute candles from minute `first`, with the maker's series,
// `overlays` overlays (half of them structure overlays before the page's
// end) and a company pane with a row per tenth candle.
Json payload(int first, int count, int overlays)
{
    Json candles = Json::array();
    Json e200 = Json::array();
    Json e69 = Json::array();
    Json rsi = Json::array();
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        const double time = 60.0 * (first + i);
        const double open = 4000 + 10 * std::sin(i * 0.01);
        const double close = open + std::sin(i * 0.7);
        candles.push_back(Json{{"time", time}, {"open", open}, {"high", std::max(open, close) + 0.4},
                               {"low", std::min(open, close) - 0.4}, {"close", close}, {"volume", 100 + i % 50},
                               {"complete", true}});
        e200.push_back(open - 1);
        e69.push_back(open + 1);
        rsi.push_back(50 + 20 * std::sin(i * 0.05));
        if (i % 10 == 0) {
            rows.push_back(Json{{"time", time}, {"value", i}});
        }
    }
    Json overlayList = Json::array();
    for (int k = 0; k < overlays; ++k) {
        const double time = 60.0 * (first + (k * 37) % count);
        overlayList.push_back(Json{{"key", (k % 2 ? "structure:" : "levels:") + std::to_string(k)},
                                   {"points", Json::array({Json{{"time", time}, {"price", 4000}},
                                                           Json{{"time", time + 600}, {"price", 4001}}})}});
    }
    return Json{{"timeframe", "M1"},
                {"candles", std::move(candles)},
                {"e200", std::move(e200)},
                {"e69", std::move(e69)},
                {"rsi", std::move(rsi)},
                {"overlays", std::move(overlayList)},
                {"companyStudies", Json::array({"pane"})},
                {"companyPanes", Json::array({Json{{"id", "pane"}, {"rows", std::move(rows)}}})},
                {"quote", Json{{"bid", 4000.1}, {"ask", 4000.3}}}};
}

void mergeChartHistory(benchmark::State& state)
{
    // 20,000 older and 20,000 current candles sharing 5,000 minutes.
    const Json older = payload(1, 20'000, 300);
    const Json current = payload(15'001, 20'000, 300);
    for (auto _ : state) {
        Json merged = velk::workspace::mergeChartHistory(older, current, state.range(0) != 0);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(mergeChartHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void chartBars(benchmark::State& state)
{
    Json full = payload(1, 30'000, 0);
    full["timeframe"] = state.range(0) != 0 ? "D" : "M1";
    for (auto _ : state) {
        velk::workspace::BarList bars = velk::workspace::chartBars(full);
        benchmark::DoNotOptimize(bars);
    }
}
BENCHMARK(chartBars)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
