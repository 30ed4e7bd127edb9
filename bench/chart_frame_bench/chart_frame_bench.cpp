// Painting one chart frame into a 1,920 × 1,080 image: the candles of 2,000
// visible bars (goal ≤ 4 ms), a line plot of 2,000 values (goal ≤ 1 ms), a
// crosshair frame over a cached geometry (goal ≤ 0.5 ms) and the measure of a
// drawing text already measured (goal ≤ 1 µs).

#include "workspace/core/native_chart/appearance.h"
#include "workspace/core/native_chart/plot_appearance.h"
#include "workspace/ui/native_candles_painter/native_candles_painter.h"
#include "workspace/ui/native_chart_candidate/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/native_crosshair.h"
#include "workspace/ui/native_chart_candidate/native_view.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "workspace/ui/native_plot_painter/native_plot_painter.h"

#include "bench/chart_geometry_bench/chart_bench_data.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace velk::ui;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeChartAppearance;

const QSizeF frameSize(1'920, 1'080);

// 2,000 bars across the plot, the newest at the right edge.
struct FrameScene {
    BarList bars = velk::bench::chartBenchBars(10'000);
    std::shared_ptr<const NativeChartAppearance> appearance = std::make_shared<const NativeChartAppearance>();
    NativeView view;
    std::unique_ptr<NativeChartGeometry> geometry;
    QImage image{frameSize.toSize(), QImage::Format_ARGB32_Premultiplied};

    FrameScene()
    {
        view.update(bars.size(), 2'000, 0, false);
        geometry = std::make_unique<NativeChartGeometry>(bars, view, frameSize, appearance, 2);
        image.fill(Qt::white);
    }
};

void paintCandles(benchmark::State& state, velk::Json settings)
{
    FrameScene scene;
    const bool aliased = settings.contains("aliased");
    settings.erase("aliased");
    scene.appearance = std::make_shared<const NativeChartAppearance>(settings);
    const NativeChartGeometry& g = *scene.geometry;
    const std::function<double(double)> xIndex = [&g](double i) { return g.xIndex(i); };
    const std::function<double(double)> y = [&g](double p) { return g.y(p); };
    for (auto _ : state) {
        QPainter painter(&scene.image);
        painter.setRenderHint(QPainter::Antialiasing, !aliased);
        paintNativeCandles(painter, scene.bars, *scene.appearance, {}, g.start(), g.end(), g.barWidth(), xIndex, y);
    }
    state.counters["bars"] = double(g.end() - g.start());
}
BENCHMARK_CAPTURE(paintCandles, antialiased, velk::Json::object())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paintCandles, aliased, velk::Json{{"aliased", true}})->Unit(benchmark::kMillisecond);

void paintLinePlot(benchmark::State& state)
{
    FrameScene scene;
    const NativeChartGeometry& g = *scene.geometry;
    std::vector<double> values;
    for (const Bar& bar : scene.bars) {
        values.push_back(bar.close() + 1.5);
    }
    const velk::workspace::NativePlotAppearance plot;
    const std::function<double(double)> xIndex = [&g](double i) { return g.xIndex(i); };
    const std::function<double(double)> y = [&g](double p) { return g.y(p); };
    for (auto _ : state) {
        QPainter painter(&scene.image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintNativePlot(painter, values, g.end(), 0, g.start(), plot, g.barWidth(), g.y(0), xIndex, y);
    }
}
BENCHMARK(paintLinePlot)->Unit(benchmark::kMillisecond);

void crosshairFrame(benchmark::State& state)
{
    FrameScene scene;
    NativeCrosshairPoint point;
    NativeCrosshair crosshair(NativeCrosshairConfig{&point, false, scene.appearance, scene.bars, &scene.view, 2});
    int step = 0;
    for (auto _ : state) {
        point.setPoint(QPointF(100 + step % 1'200, 100 + step % 700));
        QPainter painter(&scene.image);
        painter.setRenderHint(QPainter::Antialiasing);
        crosshair.paint(painter, frameSize);
        ++step;
    }
}
BENCHMARK(crosshairFrame)->Unit(benchmark::kMicrosecond);

void measureCachedText(benchmark::State& state)
{
    const QString text = QStringLiteral("Target 2,345.50 (+1.25%)");
    benchmark::DoNotOptimize(measureNativeDrawingText(text, 13));
    for (auto _ : state) {
        benchmark::DoNotOptimize(measureNativeDrawingText(text, 13));
    }
}
BENCHMARK(measureCachedText);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
