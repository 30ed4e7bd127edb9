// The chart geometry as painters use it: building one with its axis metrics
// (goal ≤ 300 µs), a cached resolve while only the pointer moved (goal ≤ 1 µs)
// and the x of a time over 120,000 bars (goal ≤ 200 ns).

#include "workspace/core/native_chart/appearance.h"
#include "workspace/ui/native_chart_candidate/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/native_view.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>
#include <memory>

namespace {

using namespace velk::ui;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeChartAppearance;

BarList geometryBenchBars(int count)
{
    BarList bars;
    bars.reserve(count);
    double price = 2'300;
    for (int i = 0; i < count; ++i) {
        const double next = 2'300 + 30 * std::sin(i / 150.0) + ((i * 7919) % 11 - 5) * 0.15;
        bars.append(Bar(1'600'000'000 + 60.0 * i, price, std::max(price, next) + 0.8, std::min(price, next) - 0.8,
                        next, 100));
        price = next;
    }
    return bars;
}

void buildGeometry(benchmark::State& state)
{
    const BarList bars = geometryBenchBars(30'000);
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
    const BarList bars = geometryBenchBars(30'000);
    const auto appearance = std::make_shared<const NativeChartAppearance>();
    NativeView view;
    NativeGeometryCache cache;
    benchmark::DoNotOptimize(cache.resolve(bars, view, QSizeF(1'600, 900), appearance, 2));
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.resolve(bars, view, QSizeF(1'600, 900), appearance, 2));
    }
}
BENCHMARK(cachedResolve);

void timeToX(benchmark::State& state)
{
    const BarList bars = geometryBenchBars(120'000);
    NativeView view;
    view.setBarSeconds(60);
    const NativeChartGeometry geometry(bars, view, QSizeF(1'600, 900), std::make_shared<const NativeChartAppearance>(), 2);
    double t = bars.first().time();
    const double span = bars.last().time() - t;
    qint64 step = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(geometry.x(t + double((step * 104'729) % qint64(span)) + 17.5));
        ++step;
    }
}
BENCHMARK(timeToX);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
