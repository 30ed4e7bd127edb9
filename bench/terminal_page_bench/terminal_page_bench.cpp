// The terminal page's view keys and its view cache:
// - displayCacheInputs plus cacheKey (two digests, as the page computes them
//   on every rebuild) for a preferences document of 7 groups of 40 settings
//   and 20 alert rules, each run after a setting changed: goal median ≤ 100 µs
//   (BM_OneDigest shows the first of the two alone: the second reuses its
//   hash when the text is unchanged);
// - TerminalViewCache::remember and ::readSnapshot of a 15,000-candle payload
//   (candles only: with their series such a payload is over the cache's
//   1,500,000-byte cap and is not kept): goal median ≤ 25 ms each.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/terminal/terminal_chart_keys.h"
#include "workspace/core/terminal/terminal_view_cache.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using velk::Json;
namespace keys = velk::workspace::terminal_chart;
using velk::workspace::TerminalViewCache;

Json benchPreferences()
{
    Json prefs = Json::object();
    prefs["instrument"] = "XAU_USD";
    prefs["timeframe"] = "M5";
    for (const std::string_view group : keys::indicatorGroups) {
        Json settings = Json::object();
        for (int i = 0; i < 40; ++i) {
            const std::string name = "setting" + std::to_string(i);
            switch (i % 4) {
            case 0: settings[name] = i * 3; break;
            case 1: settings[name] = 0.25 * i; break;
            case 2: settings[name] = (i % 8) == 2; break;
            default: settings[name] = "#" + std::to_string(100000 + i); break;
            }
        }
        prefs[std::string(group)] = std::move(settings);
        prefs[std::string(group) + "Enabled"] = true;
        prefs[std::string(group) + "OnChart"] = false;
    }
    prefs["manual"] = Json{{"lots", 0.1}, {"symbols", Json::object()}};
    prefs["chart"] = Json{{"nativeDrawings", Json::array()}};
    return prefs;
}

Json benchRules()
{
    Json rules = Json::array();
    for (int i = 0; i < 20; ++i) {
        rules.push_back(Json{{"id", "rule-" + std::to_string(i)},
                             {"enabled", true},
                             {"instrument", "XAU_USD"},
                             {"timeframe", "M5"},
                             {"kind", "price"},
                             {"price", 2400.5 + i},
                             {"direction", i % 2 ? "above" : "below"},
                             {"repeat", false},
                             {"message", "Gold crossed level " + std::to_string(i)}});
    }
    return rules;
}

Json benchPayload(int count)
{
    Json candles = Json::array();
    for (int i = 0; i < count; ++i) {
        // Prices to the cent, as the service sends gold.
        const auto cents = [](double value) { return std::round(value * 100) / 100; };
        const double open = cents(2400 + 10 * std::sin(i * 0.01));
        const double close = cents(open + std::sin(i * 0.7));
        candles.push_back(Json{{"time", 1'700'000'000 + 300 * i},
                               {"open", open},
                               {"high", cents(std::max(open, close) + 0.5)},
                               {"low", cents(std::min(open, close) - 0.5)},
                               {"close", close},
                               {"volume", 100 + i % 50}});

    }
    // The candles alone come close to the cache's 1,500,000-byte cap.
    return Json{{"instrument", "XAU_USD"},
                {"timeframe", "M5"},
                {"candles", std::move(candles)},
                {"shapes", Json::array()},
                {"quote", Json{{"bid", 2400.1}, {"ask", 2400.3}}}};
}

void BM_DisplayInputsAndCacheKey(benchmark::State& state)
{
    Json prefs = benchPreferences();
    const Json rules = benchRules();
    const QString instrument = QStringLiteral("XAU_USD");
    const QString timeframe = QStringLiteral("M5");
    // As the page keeps it.
    keys::DisplayInputsDigest memo;
    int step = 0;
    for (auto _ : state) {
        // A setting changed since the last rebuild: the first digest is new.
        prefs["quenzar"]["setting0"] = ++step;
        const QString digest = keys::displayCacheInputs(instrument, timeframe, prefs, rules, true, &memo);
        const QString key = keys::chartCacheKey(
            instrument, timeframe, keys::displayCacheInputs(instrument, timeframe, prefs, rules, true, &memo));
        benchmark::DoNotOptimize(digest);
        benchmark::DoNotOptimize(key);
    }
}
void BM_OneDigest(benchmark::State& state)
{
    Json prefs = benchPreferences();
    const Json rules = benchRules();
    int step = 0;
    for (auto _ : state) {
        prefs["quenzar"]["setting0"] = ++step;
        benchmark::DoNotOptimize(keys::displayCacheInputs(QStringLiteral("XAU_USD"), QStringLiteral("M5"), prefs, rules, true));
    }
}
BENCHMARK(BM_OneDigest)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK(BM_DisplayInputsAndCacheKey)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RememberView(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    TerminalViewCache cache(clock);
    const Json payload = benchPayload(15'000);
    for (auto _ : state) {
        cache.remember(QStringLiteral("member"), QStringLiteral("account"), QStringLiteral("inputs"), payload);
    }
    if (cache.entries().empty()) {
        state.SkipWithError("the view was not kept");
        return;
    }
    state.counters["bytes"] = double(cache.entries().front().text.size());
}
BENCHMARK(BM_RememberView)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadViewSnapshot(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    TerminalViewCache cache(clock);
    cache.remember(QStringLiteral("member"), QStringLiteral("account"), QStringLiteral("inputs"), benchPayload(15'000));
    for (auto _ : state) {
        auto snapshot = cache.readSnapshot(QStringLiteral("member"), QStringLiteral("account"), QStringLiteral("inputs"));
        if (!snapshot) {
            state.SkipWithError("the view was not kept");
            break;
        }
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_ReadViewSnapshot)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
