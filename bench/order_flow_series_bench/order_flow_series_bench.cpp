// The order-flow series applying decoded payloads of both protocols, and its
// time look-ups over a full store of heat columns.

#include "tests/support/order_flow_payloads.h"
#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/series.h"

#include <benchmark/benchmark.h>

namespace {

using velk::Json;
using velk::order_flow::FlowSeries;
using namespace velk::testing::order_flow;

// Both values are in milliseconds. A bar spans five heat columns of 1000 ms, and start divides
// evenly by both steps, so bar 1 and column 5 share the time start + 5000.
constexpr qint64 timeframe = 5000;
constexpr qint64 start = 1'767'225'600'000;

// The 300 bars cover 1,500,000 ms, while the 600 columns and quotes cover 600,000 ms, so heat lies
// under the first 120 bars only.
Json snapshot()
{
    Json bars = Json::array();
    for (int i = 0; i < 300; ++i) {
        const qint64 at = start + i * timeframe;
        Json rows = Json::array();
        for (int r = 0; r < 40; ++r) {
            rows.push_back(v2Row(200000 + r * 10, r * 1.5, r * 2.5, r % 3));
        }
        Json bubbles = Json::array();
        for (int b = 0; b < 5; ++b) {
            // Offsets run from 0 to 3600, inside the 5000 ms bar, and the sign alternates starting
            // with -1.
            bubbles.push_back(v2Bubble(b * 900, 200000 + b * 30, 2.5 + b, b % 2 ? 1 : -1));
        }
        bars.push_back(v2Bar(at, Json{{"rows", rows}, {"bubbles", bubbles}, {"cvd", i}, {"final", true}}));
    }
    Json columns = Json::array();
    Json quotes = Json::array();
    for (int c = 0; c < 600; ++c) {
        columns.push_back(column(start + c * 1000, 199000, heatBytes(400, c)));
        quotes.push_back(quote(start + c * 1000, 200000, 200002));
    }
    return decoded(v2Data(start + 300 * timeframe, timeframe, start, bars,
                          Json{{"heat", heatObject(1000, 2, columns, quotes)}}));
}

void snapshotV2(benchmark::State& state)
{
    const Json data = snapshot();
    for (auto _ : state) {
        // A fresh series for each pass makes every snapshot land on an empty store. Building and
        // destroying the series is therefore part of the measured time.
        FlowSeries series;
        series.applyV2(data, true);
        benchmark::DoNotOptimize(series.barRevision);
    }
}
BENCHMARK(snapshotV2)->Unit(benchmark::kMillisecond);

void updateV2(benchmark::State& state)
{
    FlowSeries series;
    // Filled once, outside the timing, so that updates meet a series that already took 300 bars.
    series.applyV2(snapshot(), true);
    Json rows = Json::array();
    for (int r = 0; r < 40; ++r) {
        rows.push_back(v2Row(200000 + r * 10, r, r, 0));
    }
    // The start of bar 299, the last one of the snapshot, so the update addresses a known bar and
    // barCount stays 300. The heat column at this time lies beyond the snapshot's last one, at
    // start + 599,000.
    const qint64 at = start + 299 * timeframe;
    const Json update = decoded(v2Data(at, timeframe, start, Json::array({v2Bar(at, Json{{"rows", rows}})}),
                                       Json{{"barCount", 300},
                                            {"heat", heatObject(1000, 2, Json::array({column(at, 199000, heatBytes(400, 3))}),
                                                                Json::array({quote(at, 200000, 200003)}))}}));
    // The same message is applied again and again, so only the first pass brings new data; the
    // rest measure the repeated case.
    for (auto _ : state) {
        series.applyV2(update, false);
        benchmark::DoNotOptimize(series.heatRevision);
    }
}
BENCHMARK(updateV2)->Unit(benchmark::kMicrosecond);

void mergedV1(benchmark::State& state)
{
    Json heat = Json::array();
    for (int h = 0; h < 120; ++h) {
        Json levels = Json::array();
        for (int l = 0; l < 400; ++l) {
            // Prices climb in steps of 2 from 199600 to 200398. Level 199 is the last bid at
            // 199998 and level 200 the first ask at 200000, so the sides never overlap.
            levels.push_back(Json::array({200000 + (l - 200) * 2, 100 + l, l < 200 ? "bid" : "ask"}));
        }
        heat.push_back(Json{{"at", start + h * 1000}, {"levels", levels}});
    }
    const Json message = decoded(v1Message(start + 120000, timeframe, Json::array(), Json::array(), heat));
    // Kept across passes: after the first one, the 48,000 levels meet a series that has already
    // taken them.
    FlowSeries series;
    for (auto _ : state) {
        series.applyV1(message, 2);
        benchmark::DoNotOptimize(series.heatRevision);
    }
}
BENCHMARK(mergedV1)->Unit(benchmark::kMillisecond);

FlowSeries& fullSeries()
{
    // Built on the first call and shared by all three look-ups, because the library may call a
    // benchmark function several times while it settles the iteration count.
    static FlowSeries series = [] {
        FlowSeries made;
        Json columns = Json::array();
        Json quotes = Json::array();
        for (int c = 0; c < 5000; ++c) {
            columns.push_back(column(start + c * 1000, 199000, heatBytes(400, c)));
            quotes.push_back(quote(start + c * 1000, 200000, 200002));
        }
        made.applyV2(decoded(v2Data(start, timeframe, start, Json::array(), Json{{"heat", heatObject(1000, 2, columns, quotes)}})),
                     true);
        return made;
    }();
    return series;
}

void lookUps(benchmark::State& state)
{
    const FlowSeries& series = fullSeries();
    qint64 t = start;
    const int which = int(state.range(0));
    for (auto _ : state) {
        // A step of 997 against columns 1000 apart moves the look-up 3 ms earlier within its
        // column each time, so hits do not always fall on a column's start. The last time before
        // the wrap is start + 5,000,952, past the final column.
        t = t >= start + 5'000'000 ? start : t + 997;
        if (which == 0) {
            benchmark::DoNotOptimize(series.columnAt(t));
        } else if (which == 1) {
            benchmark::DoNotOptimize(series.quoteAt(t));
        } else {
            benchmark::DoNotOptimize(series.restingAt(t, 199400));
        }
    }
}
// One run for each value 0, 1 and 2; the argument's name tells which look-up each number selects
// in the output.
BENCHMARK(lookUps)->ArgName("columnAt0_quoteAt1_restingAt2")->DenseRange(0, 2)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
