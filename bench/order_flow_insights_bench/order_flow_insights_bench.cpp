// The order-flow aggregation kernels at their largest inputs: walls of a
// tall column with a full history, big trades and the large-bubble threshold
// over a full store of bubbles, the imbalance series, large prints of a full
// tape and the strong-levels check of a full object.

#include "tests/support/order_flow_payloads.h"
#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/insights.h"
#include "workspace/core/order_flow/signals.h"
#include "workspace/core/order_flow/strong_levels.h"

#include <benchmark/benchmark.h>

namespace {

using velk::Json;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowBarPtr;
using velk::order_flow::FlowBubble;
using velk::order_flow::FlowHeatColumn;
using velk::order_flow::FlowQuote;
using velk::order_flow::FlowSeries;
using namespace velk::testing::order_flow;

// Times the order-flow aggregation functions on generated inputs, each built once before its timed
// loop. tallColumn supplies the depth for the wall and imbalance benchmarks, and bubbleSeries the
// bars for the two bubble benchmarks. The tape and strong-level inputs are built as JSON and
// passed through decoded first, so the loops time only the work on the decoded message. The data
// follows from loop indices alone, which keeps runs comparable.
constexpr qint64 start = 1'767'225'600'000;

// A column of `rows` rows with a light background and a heavy run every 97 rows.
QByteArray tallColumn(int rows, int seed)
{
    QByteArray bytes(rows, '\0');
    for (int i = 0; i < rows; ++i) {
        bytes[i] = char(40 + (i * 13 + seed) % 30);
        // The three rows at the start of each 97 are overwritten with 200 to 239: rows 97, 98 and
        // 99 get 217, 218 and 219. The seed shifts only the background of 40 to 69, so the heavy
        // rows stay at the same prices from column to column. A column of 2,000 rows has 21 such
        // runs.
        if (i % 97 < 3) {
            bytes[i] = char(200 + i % 40);
        }
    }
    return bytes;
}

void walls(benchmark::State& state)
{
    FlowSeries series;
    series.heatGroup = 1;
    series.heatSpan = 1000;
    // The bound is inclusive: 241 columns put the last one exactly at the time that is asked about
    // below, 240 s after the start.
    for (int c = 0; c <= 240; ++c) {
        const qint64 at = start + c * 1000;
        series.heat[at] = FlowHeatColumn{at, 199000, tallColumn(2000, c)};
    }
    const qint64 at = start + 240 * 1000;
    // The quote has the time of the newest column and lies near the middle of its prices, 199000
    // to 200999, so there are heavy rows on both sides of it.
    series.quotes[at] = FlowQuote{200000, 200002};
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::flowWalls(series, at, std::nullopt));
    }
}
BENCHMARK(walls)->Unit(benchmark::kMicrosecond);

// Bubbles are 200 ms apart, so 20 of them end at 3,800 ms, inside the 5 s bar; more than 25 would
// run into the next one. Bar 1, bubble 2 is at start + 5,400 with price 200013 and size 6.5, from
// (31 + 34) % 997 / 10.
FlowSeries bubbleSeries(int bars, int bubbles)
{
    FlowSeries series;
    for (int b = 0; b < bars; ++b) {
        FlowBar bar;
        bar.at = start + b * 5000;
        for (int i = 0; i < bubbles; ++i) {
            bar.bubbles.push_back(FlowBubble{bar.at + i * 200, 200000 + (b * 7 + i * 3) % 400,
                                             double((b * 31 + i * 17) % 997) / 10, i % 2 == 0});
        }
        series.bars[bar.at] = std::make_shared<const FlowBar>(std::move(bar));
    }
    return series;
}

void bigTrades(benchmark::State& state)
{
    // 6,000 bars of 20 bubbles make 120,000 bubbles for each call to go through.
    const FlowSeries series = bubbleSeries(6000, 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::flowBigTrades(series, 60));
    }
}
BENCHMARK(bigTrades)->Unit(benchmark::kMicrosecond);

void largeBubble(benchmark::State& state)
{
    const FlowSeries series = bubbleSeries(300, 20);
    std::vector<FlowBarPtr> window;
    for (const auto& [at, bar] : series.bars) {
        // Copies the shared pointers, not the bars, into the vector that the function takes.
        window.push_back(bar);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::flowLargeBubble(window, 0, 1000));
    }
}
BENCHMARK(largeBubble)->Unit(benchmark::kMicrosecond);

void imbalance(benchmark::State& state)
{
    FlowSeries series;
    series.heatGroup = 2;
    series.heatSpan = 1000;
    for (int c = 0; c < 5000; ++c) {
        const qint64 at = start + c * 1000;
        series.heat[at] = FlowHeatColumn{at, 199000, tallColumn(400, c)};
        // Each column gets a quote at its own time. With 400 rows of 2 units from 199000, the bid
        // of 199400 to 199419 stays near the middle, which leaves depth on both sides of the
        // price.
        series.quotes[at] = FlowQuote{199400 + c % 20, 199402 + c % 20};
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(series.imbalance(start, start + 5000 * 1000));
    }
}
BENCHMARK(imbalance)->Unit(benchmark::kMicrosecond);

void largeTrades(benchmark::State& state)
{
    Json tape = Json::array();
    for (int i = 0; i < 100; ++i) {
        // The integer division i / 3 gives rows the same time in groups of three: rows 0 to 2 are
        // at start and rows 3 to 5 at start + 100. Ids fall from 1000 to 901, sizes grow from 400
        // to 1390 and the sides alternate.
        tape.push_back(
            v1TapeRow(1000 - i, start + (i / 3) * 100, 200000 + i % 7, 400 + i * 10, i % 2 ? "buy" : "sell"));
    }
    tape = decoded(tape);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::flowLargeTrades(tape, 1, 1000));
    }
}
BENCHMARK(largeTrades)->Unit(benchmark::kMicrosecond);

void strongContext(benchmark::State& state)
{
    Json levels = Json::array();
    for (int i = 0; i < 4; ++i) {
        // The times in a level are in seconds, unlike start, and lie before the asOf below. Each
        // level is 6.5 high and 20 above the one before, so the four don't overlap.
        levels.push_back(
            Json{{"instrumentId", "of_7e3140c9"},
                 {"feedId", "gold-primary"},
                 {"id", "zone-" + std::to_string(i)},
                 {"bull", i % 2 == 0},
                 {"timeframeSeconds", 900},
                 {"top", 2010.5 + i * 20},
                 {"bottom", 2004 + i * 20},
                 {"from", 1'767'220'000},
                 {"confirmedAt", 1'767'221'000.5},
                 {"confluenceTimeframes", Json::array({300, 900, 3600})},
                 {"reasons", Json::array({"Confirmed structure", "Displacement", "Relative volume", "Fresh zone"})}});
    }
    Json coverage = Json::array();
    // The same three timeframes as the levels' confluence list, so each one named there has its
    // coverage entry.
    for (const int seconds : {300, 900, 3600}) {
        coverage.push_back(Json{{"timeframeSeconds", seconds}, {"completedBars", 300}, {"state", "ready"}});
    }
    const Json message = decoded(Json{{"at", start},
                                      {"instrument", goldInstrument()},
                                      {"strongLevels", Json{{"enabled", true},
                                                            {"instrumentId", "of_7e3140c9"},
                                                            {"feedId", "gold-primary"},
                                                            {"mode", "intraday"},
                                                            {"asOf", start / 1000},
                                                            {"levels", levels},
                                                            {"coverage", coverage},
                                                            {"state", "ready"}}}});
    // Checks that the four levels come through, since a rejected object could be much cheaper to
    // read. A skip set before the loop makes it run no iterations, so no return is needed.
    if (velk::order_flow::FlowStrongContext::read(message).levels.size() != 4) {
        state.SkipWithError("the object is not read as valid");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::FlowStrongContext::read(message));
    }
}
BENCHMARK(strongContext)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
