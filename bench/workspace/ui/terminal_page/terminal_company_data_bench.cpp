// The terminal's maker-indicator data for the native chart, prepared on every
// rebuild of the page: with the same payload object and an unchanged
// signature (20,000 candles, 25 closed trades) nothing is read again.
// Goal: median ≤ 100 µs.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QApplication>
#include <QDateTime>
#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using velk::Json;

// Times preparing the same chart data again and again for a page state that has already prepared
// it. The bars and the payload are filled from the same numbers, so they agree candle by candle.
// One untimed call does the real reading; the timed calls then pass the same payload object and
// bars. A final check confirms that the repeated calls left the prepared data and its revision as
// they were.
constexpr int companyBenchCandles = 20'000;
constexpr double companyBenchFirst = 1'700'000'000;

std::string companyBenchIso(double seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc()).toString(Qt::ISODate).toStdString();
}

void BM_SamePayload(benchmark::State& run)
{
    velk::workspace::BarList bars;
    Json candles = Json::array();
    for (int i = 0; i < companyBenchCandles; ++i) {
        // Steps of 300 seconds match the payload's M5 timeframe. Prices repeat after 50 candles,
        // from 2300 to 2349.
        const double time = companyBenchFirst + 300.0 * i;
        const double base = 2300 + (i % 50);
        bars.append(velk::workspace::Bar(time, base, base + 2, base - 2, base + 1, 10));
        candles.push_back(Json{{"time", time}, {"open", base}, {"high", base + 2}, {"low", base - 2},
                               {"close", base + 1}, {"volume", 10}});
    }
    Json ema = Json::array();
    for (int i = 0; i < companyBenchCandles; ++i) {
        ema.push_back(2300.0 + i % 40);
    }
    // One shared object serves all the calls. A copy with equal content would be another object
    // and would not test the same case.
    auto payload = std::make_shared<const Json>(
        Json{{"timeframe", "M5"}, {"candles", std::move(candles)}, {"e200", std::move(ema)}, {"overlays", Json::array()}});

    velk::ui::chart_terminal::TerminalPageState state(velk::ui::chart_terminal::TerminalPageInputs{});
    state._prefs["manual"] = Json{{"showHistory", true}};
    state._prefs["quenzar"] = Json{{"ema", true}};
    for (int i = 0; i < 25; ++i) {
        // Trade 0 opens at candle 19,800 and trade 24 at candle 19,944. Each closes 900 seconds,
        // or three candles, later, so the last one ends at 19,947, still inside the 20,000
        // candles.
        const double open = companyBenchFirst + 300.0 * (companyBenchCandles - 200 + i * 6);
        state._tradeHistory.push_back(Json{{"ticket", std::to_string(1000 + i)}, {"side", i % 2 ? "sell" : "buy"},
                                           {"open", 2310.0 + i}, {"close", 2312.0 + i},
                                           {"openAt", companyBenchIso(open)}, {"closedAt", companyBenchIso(open + 900)}});
    }
    // Does the reading that the loop must not repeat; the result is kept for the comparison at the
    // end.
    state._prepareNativeCompanyData(payload, bars);
    const auto prepared = state._companyData;
    for (auto _ : run) {
        state._prepareNativeCompanyData(payload, bars);
        benchmark::DoNotOptimize(state._companyData);
    }
    // The first call brings the revision to 1, so a higher number means that something was
    // prepared again, even if the data came out alike.
    if (state._companyData != prepared || state._companyRevision != 1) {
        run.SkipWithError("the same payload was read again");
    }
}
// The goal is a median, which is among the aggregates printed for the five repetitions.
BENCHMARK(BM_SamePayload)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
