// The depth heat image of a full-screen pane over a full book history: the
// worker's pixels and image, the UI thread's key and copies, the largest
// image, the palette cache, and the frame layout over 300 visible bars.

#include "bench/order_flow_heat_bench/book_history.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/ui/order_flow/chart/flow_heat.h"
#include "workspace/ui/order_flow/chart/flow_layout.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using velk::bench::bookHistory;
using velk::bench::mid;
using velk::bench::start;
using velk::order_flow::FlowHeatColumn;
using velk::order_flow::FlowLayout;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowSettings;

// Times the depth heat path on a synthetic book history, with each series built before the timed
// loop so that its cost stays out of the result. A Pane holds the time and price bounds that
// select part of the series: flowHeatWindow takes that part, flowHeatPixels turns it into pixels
// and flowHeatImage makes the image from them. The two palette benchmarks differ only in the state
// of the colour cache when the call is made, and the last benchmark times the chart's frame layout
// instead.
struct Pane {
    qint64 from;
    qint64 to;
    double low;
    double high;
};

// A 1,440 × 900 pane at 5 s bars 10 px wide, live, over a 1,000-unit price
// span: the build window of its image.
Pane fullScreen(const FlowSeries& series)
{
    // Each 10 px of plot stands for one 5,000 ms bar, so 1,000 px would reach 500,000 ms back from
    // the newest time. The result is wider than the view: eight heat spans earlier, one later, and
    // 500 units more on both price sides, which gives mid - 1000 to mid + 1000.
    const double plot = FlowLayout::plotWidthOf(1440);
    const qint64 rightAt = series.at;
    const qint64 leftAt = rightAt - qint64(plot / 10 * 5000);
    const double half = 500;
    return {leftAt - 8 * series.heatSpan, rightAt + series.heatSpan, mid - 500 - half, mid + 500 + half};
}

// The window is made once outside the loop, so the time covers only the pixels and the image.
void workerPart(benchmark::State& state)
{
    const auto series = bookHistory(5000, 400);
    const Pane pane = fullScreen(*series);
    const auto window = velk::order_flow::flowHeatWindow(*series, pane.from, pane.to, true, pane.low, pane.high, 1,
                                                         1, 0);
    for (auto _ : state) {
        const auto pixels = velk::order_flow::flowHeatPixels(*window);
        benchmark::DoNotOptimize(velk::order_flow::flowHeatImage(*pixels, series->heatSpan, series->heatGroup));
    }
}
BENCHMARK(workerPart)->Unit(benchmark::kMillisecond);

// Unlike in workerPart, the window is taken inside the loop, because here its cost is part of what
// is measured, together with the key.
void uiThreadPart(benchmark::State& state)
{
    const auto series = bookHistory(5000, 400);
    const Pane pane = fullScreen(*series);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::flowHeatKey(*series, pane.from, pane.to, pane.low, pane.high, 1, 1,
                                                               0, true));
        benchmark::DoNotOptimize(velk::order_flow::flowHeatWindow(*series, pane.from, pane.to, true, pane.low,
                                                                  pane.high, 1, 1, 0));
    }
}
BENCHMARK(uiThreadPart)->Unit(benchmark::kMicrosecond);

void largestImage(benchmark::State& state)
{
    // 1,200 rows of 2 units start at mid - 1200 and the last one at mid + 1198, and the 2,000
    // columns fill the 2,000,000 ms asked for.
    const auto series = bookHistory(2000, 1200);
    const auto window = velk::order_flow::flowHeatWindow(*series, start, start + 2000 * 1000, true, mid - 1198,
                                                         mid + 1198, 1, 1, 0);
    for (auto _ : state) {
        const auto pixels = velk::order_flow::flowHeatPixels(*window);
        // The size is checked so that a changed limit or window can't quietly time a smaller
        // image. A range-for loop goes on after SkipWithError, hence the break.
        if (pixels->width != 2000 || pixels->height != 1200) {
            state.SkipWithError("not the largest image");
            break;
        }
        benchmark::DoNotOptimize(velk::order_flow::flowHeatImage(*pixels, series->heatSpan, series->heatGroup));
    }
}
BENCHMARK(largestImage)->Unit(benchmark::kMillisecond);

void paletteMiss(benchmark::State& state)
{
    for (auto _ : state) {
        // The reset has to come before each lookup, or only the first iteration would miss. Its
        // own cost is included in the time.
        velk::order_flow::flowResetHeatColours();
        benchmark::DoNotOptimize(velk::order_flow::flowHeatColours(true, 1.3, 0.8));
    }
}
BENCHMARK(paletteMiss)->Unit(benchmark::kMicrosecond);

void paletteHit(benchmark::State& state)
{
    // Fills the cache with the same three arguments as the loop, so that the first timed call is a
    // hit too.
    velk::order_flow::flowHeatColours(true, 1.3, 0.8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::flowHeatColours(true, 1.3, 0.8));
    }
}
BENCHMARK(paletteHit)->Unit(benchmark::kNanosecond);

void layoutOf300Bars(benchmark::State& state)
{
    // Four rows keep the heat small. The bars matter here: 6,000 are stored, while the width of
    // plot / 300 lets 300 fit in view.
    const auto series = bookHistory(30000, 4); // 6,000 bars
    FlowSettings settings;
    const double plot = FlowLayout::plotWidthOf(1440);
    const double barWidth = plot / 300;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FlowLayout::compute(false, false, {}, series->at, *series, settings, barWidth, 54, 0,
                                                     1, QSizeF(1440, 900), {}));
    }
}
BENCHMARK(layoutOf300Bars)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
