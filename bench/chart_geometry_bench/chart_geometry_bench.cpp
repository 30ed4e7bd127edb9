// The chart geometry as painters use it: building one with its axis metrics
// (goal ≤ 300 µs), a cached resolve while only the pointer moved (goal ≤ 1 µs)
// and the x of a time over 120,000 bars (goal ≤ 200 ns).

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_view.h"

#include "bench/chart_geometry_bench/chart_bench_data.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace velk::ui;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeChartAppearance;

// Bars, appearance and view are made once before the loop, so each timed pass covers the
// constructor and the geometry's destruction.
void buildGeometry(benchmark::State& state)
{
    const BarList bars = velk::bench::chartBenchBars(30'000);
    const auto appearance = std::make_shared<const NativeChartAppearance>();
    NativeView view;
    for (auto _ : state) {
        NativeChartGeometry geometry(bars, view, QSizeF(1'600, 900), appearance, 2);
        benchmark::DoNotOptimize(geometry);
    }
}
BENCHMARK(buildGeometry)->Unit(benchmark::kMicrosecond);

void cachedResolve(benchmark::State& state)
{
    const BarList bars = velk::bench::chartBenchBars(30'000);
    const auto appearance = std::make_shared<const NativeChartAppearance>();
    NativeView view;
    // Declared outside the loop so that what one call stores is there for the next.
    NativeGeometryCache cache;
    // An untimed first call with the loop's own arguments, so the first build stays out of the
    // measured time.
    benchmark::DoNotOptimize(cache.resolve(bars, view, QSizeF(1'600, 900), appearance, 2));
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.resolve(bars, view, QSizeF(1'600, 900), appearance, 2));
    }
}
BENCHMARK(cachedResolve);

void timeToX(benchmark::State& state)
{
    const BarList bars = velk::bench::chartBenchBars(120'000);
    NativeView view;
    // Matches the 60-second spacing of the generated candles.
    view.setBarSeconds(60);
    const auto appearance = std::make_shared<const NativeChartAppearance>();
    const NativeChartGeometry geometry(bars, view, QSizeF(1'600, 900), appearance, 2);
    double t = bars.first().time();
    // 119,999 gaps of 60 s, so 7,199,940 s.
    const double span = bars.last().time() - t;
    qint64 step = 0;
    for (auto _ : state) {
        // Each step jumps 104,729 s, about 1,745 bars, and wraps at the span: step 68 gives
        // 7,121,572, step 69 gives 26,361. Successive lookups thus land far apart. The added 17.5
        // s keeps every time off a candle's own time, and at most 16.5 s past the last one.
        benchmark::DoNotOptimize(geometry.x(t + double((step * 104'729) % qint64(span)) + 17.5));
        ++step;
    }
}
BENCHMARK(timeToX);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
