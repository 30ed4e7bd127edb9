// The stop-hunt study over the most bars it studies, with setups on; the
// lasting walls of a long stretch of tall heat columns; and a cached read of
// the controller's study.

#include "tests/support/order_flow_offline.h"
#include "tests/support/order_flow_payloads.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/hunt.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <limits>

namespace {

using velk::order_flow::FlowBar;
using velk::order_flow::FlowBarPtr;
using velk::order_flow::FlowBubble;
using velk::order_flow::FlowHeatColumn;
using velk::order_flow::FlowRow;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowZoneArea;

// Times the stop-hunt study, the search for lasting walls and repeated reads of the controller's
// study, all on generated data that is the same on each run. waveBars supplies bars to the first
// two benchmarks, and areas adds the remembered zones to the study. Both of those also publish
// counters of what was found, worked out before the timed loop, so that a change in the data that
// leaves nothing to find shows up in the report. The last benchmark goes through a controller that
// has accepted one snapshot.
constexpr qint64 start = 1'767'225'600'000;
constexpr qint64 timeframe = 5000;

// Waves of two periods with volume bursts now and then: swings, hunts and
// rejections all along.
std::vector<FlowBarPtr> waveBars(int count)
{
    std::vector<FlowBarPtr> bars;
    double previous = 2000;
    for (int i = 0; i < count; ++i) {
        // For i = 0 the middle is 2000, so the bar opens at 2000, closes at 1998, and has a high
        // of 2002 and a low of 1996. Both volumes are 50, since 0 is a multiple of 17 and of 13;
        // the two bursts next meet at bar 221.
        const double mid = 2000 + 30 * std::sin(i / 7.0) + 12 * std::sin(i / 2.3);
        FlowBar bar;
        bar.at = start + i * timeframe;
        bar.open = previous;
        bar.close = mid + (i % 2 ? 2 : -2);
        // High and low are taken from the open and close and then pushed at least 2 outward, so
        // the body stays inside the range.
        bar.high = std::max(*bar.open, *bar.close) + 2 + i % 5;
        bar.low = std::min(*bar.open, *bar.close) - 2 - i % 3;
        bar.buy = 10 + (i % 17 == 0 ? 40 : i % 7);
        bar.sell = 10 + (i % 13 == 0 ? 40 : i % 5);
        for (int r = 0; r < 20; ++r) {
            bar.rows.push_back(FlowRow{qint64(*bar.low) + r, 1.5 + r % 3, 2.5 + r % 4, 0});
        }
        // The ten bubbles are 400 ms apart, the last at 3,600 ms, and so stay within their 5 s
        // bar. Their sizes run from 1 to 40.
        for (int b = 0; b < 10; ++b) {
            bar.bubbles.push_back(FlowBubble{bar.at + b * 400, qint64(mid), 1.0 + (i * 7 + b * 3) % 40, b % 2 == 0});
        }
        // Taken before the bar is moved from. The next bar opens at this close, so there are no
        // price gaps between bars.
        previous = *bar.close;
        bars.push_back(std::make_shared<const FlowBar>(std::move(bar)));
    }
    return bars;
}

std::vector<FlowZoneArea> areas()
{
    std::vector<FlowZoneArea> found;
    for (int i = 0; i < 8; ++i) {
        // Areas 10 high at steps of 12.5 leave gaps of 2.5 and reach from 1950 to 2047.5, about
        // the band in which the waves move. Their times cover the 600 bars of the study.
        const double bottom = 1950 + i * 12.5;
        found.push_back(FlowZoneArea{bottom + 10, bottom, i % 2 == 0, 300, start, start + 600 * timeframe});
    }
    return found;
}

void huntStudy(benchmark::State& state)
{
    const std::vector<FlowBarPtr> bars = waveBars(600);
    const std::vector<FlowZoneArea> remembered = areas();
    const auto zones = velk::order_flow::flowStudyStops(bars, velk::order_flow::FlowHuntRules::forTimeframe(timeframe));
    state.counters["zones"] = double(zones.size());
    state.counters["setups"]
        = double(velk::order_flow::flowHuntStudy(bars, remembered, 1, timeframe, 30)->setups.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::flowHuntStudy(bars, remembered, 1, timeframe, 30));
    }
}
BENCHMARK(huntStudy)->Unit(benchmark::kMicrosecond);

void lastingWalls(benchmark::State& state)
{
    FlowSeries series;
    series.heatGroup = 1;
    series.heatSpan = 1000;
    series.timeframe = timeframe;
    for (int c = 0; c < 1200; ++c) {
        QByteArray bytes(400, '\0');
        for (int r = 0; r < 400; ++r) {
            bytes[r] = char(40 + (r * 13 + c) % 30);
            // Eleven rows, 0 to 370, are heavy for 180 columns and then fall back to the
            // background for 90: columns 0 to 179 are heavy, 180 to 269 are not, and 270 starts
            // the next run. The walls therefore end and come back, while the background stays
            // between 40 and 69.
            if (r % 37 == 0 && (c / 90) % 3 != 2) {
                bytes[r] = char(230);
            }
        }
        const qint64 at = start + c * 1000;
        series.heat[at] = FlowHeatColumn{at, 199800, bytes};
    }
    // 240 bars of 5 s cover the same 1,200,000 ms as the 1,200 heat columns.
    for (const FlowBarPtr& bar : waveBars(240)) {
        series.bars[bar->at] = bar;
    }
    state.counters["walls"]
        = double(velk::order_flow::flowLastingWalls(series, start, start + 1'200'000).second.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::flowLastingWalls(series, start, start + 1'200'000));
    }
}
BENCHMARK(lastingWalls)->Unit(benchmark::kMicrosecond);

void cachedHunt(benchmark::State& state)
{
    using namespace velk::testing::order_flow;
    velk::platform::ManualClock clock(start);
    velk::order_flow::OrderFlowController controller([] { return noStream(); },
                                                     std::make_shared<velk::order_flow::MemoryFlowPreferences>(),
                                                     [] { return true; }, clock, clock);
    velk::Json bars = velk::Json::array();
    for (int i = 0; i < 300; ++i) {
        bars.push_back(v2Bar(start + i * 60000, velk::Json{{"high", 110 + i % 7}, {"low", 90 - i % 5}}));
    }
    controller.accept(decoded(snapshot(2, 1, v2Data(start + 300 * 60000, 60000, start, bars))));
    // This first call takes the cost of any study out of the loop. The clock is set by hand and no
    // further message is accepted, so the later reads see unchanged inputs.
    controller.hunt();
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.hunt());
    }
}
BENCHMARK(cachedHunt)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
