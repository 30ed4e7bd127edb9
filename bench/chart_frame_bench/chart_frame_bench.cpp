// Painting one chart frame into a 1,920 × 1,080 image: the candles of 2,000
// visible bars (goal ≤ 4 ms), a line plot of 2,000 values (goal ≤ 1 ms), a
// crosshair frame over a cached geometry (goal ≤ 0.5 ms) and the measure of a
// drawing text already measured (goal ≤ 1 µs).
//
// The whole scene of that chart, with 3 overlay studies (a line, a histogram
// and dots) and 100 drawings (trend lines, rectangles, a retracement with
// background, notes, a 2,048-anchor brush, a long position and an anchored
// VWAP with bands), the grid, the status line and the badges:
// - sceneFrameWarm: one frame with warm caches, goal ≤ 12 ms;
// - sceneFramePan: one frame after the camera moved a bar (every layer
//   that follows the camera painted again), goal ≤ 8 ms;
// - sceneFrameCold: the first frame of a new renderer (geometry rebuilt,
//   stroke layouts and volume data computed, text-measure cache cold as far
//   as new texts go), goal ≤ 30 ms;
// - drawingsPan: the 100 drawings projected again after the camera moved a
//   bar, as the scene does before painting them, goal ≤ 0.3 ms;
// - sceneHitTest: hitNativeDrawings over the 100 drawings through the
//   scene's viewport, goal ≤ 0.5 ms per pointer position;
// - liveStroke: one live-stroke repaint of 4,000 points, goal ≤ 1 ms;
// - studyPane: one 1,920 × 300 study pane with three plots (a line, a
//   histogram and dots) over the same 2,000 visible bars, scale, title and
//   badges, goal ≤ 2 ms: every pane repaints on every pan and zoom step;
// - studyPanePan: that pane after the camera moved a bar, goal ≤ 1 ms.
//
// The typical terminal chart, 1,440 × 900 with 300 candles on screen, 3
// overlay studies and 10 drawings:
// - terminalFramePan: one frame after the camera moved a bar, goal ≤ 3 ms.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/drawings/drawing_edit.h"
#include "workspace/core/native_chart/drawings/volume_geometry.h"
#include "workspace/core/native_chart/studies/configuration.h"
#include "workspace/core/native_chart/studies/plot_appearance.h"
#include "workspace/core/native_chart/studies/study_result.h"
#include "workspace/ui/native_candles_painter/native_candles_painter.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_crosshair.h"
#include "workspace/ui/native_chart_candidate/scene/native_live_stroke.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"
#include "workspace/ui/native_chart_candidate/scene/native_study_pane.h"
#include "workspace/ui/native_chart_candidate/scene/native_view.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "workspace/ui/native_position_drawing/native_position_drawing.h"
#include "workspace/ui/native_plot_painter/native_plot_painter.h"

#include "bench/chart_geometry_bench/chart_bench_data.h"
#include "bench/support/bench_frame.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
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


// The scene of the frame above, built as the chart view builds it.
struct SceneBench {
    BarList bars = velk::bench::chartBenchBars(10'000);
    // What the frame shows: bars on screen, drawings and the pane's size.
    int visible = 2'000;
    int drawingCount = 100;
    QSizeF size = frameSize;
    NativeView view;
    NativeChartClock clock;
    NativeCrosshairPoint crosshair;
    velk::workspace::NativeVolumeDrawingCache volumeCache;

    std::shared_ptr<NativeSceneFrame> frame()
    {
        view.update(bars.size(), visible, 0, false);
        auto f = std::make_shared<NativeSceneFrame>();
        f->bars = bars;
        f->view = &view;
        f->size = size;
        f->dark = true;
        f->appearance = std::make_shared<const NativeChartAppearance>(NativeChartAppearance().forRendering(true));
        f->now = &clock;
        f->crosshair = &crosshair;
        f->timeframe = QStringLiteral("M1");
        f->instrument = QStringLiteral("XAU_USD");
        f->precision = 2;
        f->volumeCache = &volumeCache;
        f->dataKey = QStringLiteral("XAU_USD:M1");
        f->overlayStudies = studies();
        f->drawings = drawings();
        crosshair.setPoint(QPointF(900, 400));
        return f;
    }

    QList<velk::workspace::NativeStudyInstance> studies() const
    {
        using velk::workspace::NativePlotAppearance;
        using velk::workspace::NativePlotAppearanceFields;
        using velk::workspace::NativePlotType;
        QList<velk::workspace::NativeStudyInstance> list;
        const NativePlotType types[3] = {NativePlotType::line, NativePlotType::histogram, NativePlotType::dots};
        for (int k = 0; k < 3; ++k) {
            velk::workspace::Series values;
            values.reserve(std::size_t(bars.size()));
            for (qsizetype i = 0; i < bars.size(); ++i) {
                values.push_back(bars[i].close() + (k - 1) * 4);
            }
            NativePlotAppearanceFields style;
            style.type = types[k];
            velk::workspace::NativeStudyConfigurationValues configuration;
            configuration.appearance.insert(QStringLiteral("MA"), NativePlotAppearance(style));
            velk::workspace::NativeNamedValues<velk::workspace::Series> plots;
            plots.insert(QStringLiteral("MA"), std::move(values));
            list.append(velk::workspace::NativeStudyInstance(
                velk::workspace::NativeStudyConfiguration(QStringLiteral("ma-%1").arg(k),
                                                          QStringLiteral("Moving Average"), configuration),
                velk::workspace::NativeStudyResult(QStringLiteral("Moving Average"), std::move(plots), true)));
        }
        return list;
    }

    QList<velk::workspace::NativeDrawingRef> drawings() const
    {
        using velk::workspace::NativeAnchor;
        using velk::workspace::NativeDrawing;
        QList<velk::workspace::NativeDrawingRef> list;
        const auto at = [this](qsizetype i) { return bars[i].time(); };
        const qsizetype first = bars.size() - visible;
        // Spread over the visible bars, each 6 % of them wide.
        const double spacing = double(visible) / drawingCount;
        const qsizetype reach = std::max<qsizetype>(visible * 6 / 100, 1);
        for (int i = 0; i < drawingCount; ++i) {
            const qsizetype a = first + qsizetype(spacing * i);
            const qsizetype b = std::min(a + reach, bars.size() - 1);
            const double p = bars[a].close();
            const QString id = QStringLiteral("d%1").arg(i);
            if (i == 0) {
                QList<NativeAnchor> points;
                for (int k = 0; k < 2'048; ++k) {
                    points.append(NativeAnchor(at(first + k % (visible * 95 / 100)), p + 10 * std::sin(k / 40.0)));
                }
                list.append(NativeDrawing::create(id, QStringLiteral("brush"), points));
            } else if (i == 1) {
                list.append(NativeDrawing::create(id, QStringLiteral("long_position"),
                                                  {NativeAnchor(at(a), p), NativeAnchor(at(b), p - 3),
                                                   NativeAnchor(at(b), p + 6)}));
            } else if (i == 2) {
                list.append(NativeDrawing::create(id, QStringLiteral("anchored_vwap"), {NativeAnchor(at(a), p)}));
            } else if (i == 3) {
                list.append(NativeDrawing::create(id, QStringLiteral("fib_retracement"),
                                                  {NativeAnchor(at(a), p - 8), NativeAnchor(at(b), p + 8)}));
            } else if (i % 3 == 0) {
                velk::workspace::NativeDrawingOptions options;
                options.text = QStringLiteral("Note %1: watch this level").arg(i);
                list.append(NativeDrawing::create(id, QStringLiteral("note"), {NativeAnchor(at(a), p + 2)}, options));
            } else if (i % 3 == 1) {
                list.append(NativeDrawing::create(id, QStringLiteral("rectangle"),
                                                  {NativeAnchor(at(a), p - 2), NativeAnchor(at(b), p + 2)}));
            } else {
                list.append(NativeDrawing::create(id, QStringLiteral("trend_line"),
                                                  {NativeAnchor(at(a), p - 3), NativeAnchor(at(b), p + 3)}));
            }
        }
        return list;
    }
};

void sceneFrameWarm(benchmark::State& state)
{
    SceneBench bench;
    NativeSceneRenderer renderer(bench.frame());
    QImage image(frameSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        renderer.paint(painter, frameSize);
    }
    for (auto _ : state) {
        QPainter painter(&image);
        renderer.paint(painter, frameSize);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(sceneFrameWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(9)->ReportAggregatesOnly(true);

// Panning: the camera moves a bar before every frame, so nothing that
// follows the camera is reused (the market layers kept for a repaint at the
// same camera included); text and stroke caches stay warm.
void panFrames(benchmark::State& state, SceneBench& bench)
{
    NativeSceneRenderer renderer(bench.frame());
    QImage image(bench.size.toSize(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        bench.view.update(bench.bars.size(), bench.visible, double(step % 2), false);
        QPainter painter(&image);
        renderer.paint(painter, bench.size);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        ++step;
    }
    // The saved frame is the same whatever number of steps ran, so that two
    // builds' pictures can be compared: a zoom drops what was kept, then a
    // frame is painted and panned from as above.
    const std::pair<int, double> steps[] = {{bench.visible + 1, 1.0}, {bench.visible, 1.0}, {bench.visible, 0.0}};
    for (const auto& [visible, offset] : steps) {
        bench.view.update(bench.bars.size(), visible, offset, false);
        QPainter painter(&image);
        renderer.paint(painter, bench.size);
    }
    velk::bench::saveBenchFrame(image, bench.size == frameSize ? QStringLiteral("sceneFramePan")
                                                               : QStringLiteral("terminalFramePan"));
}

void sceneFramePan(benchmark::State& state)
{
    SceneBench bench;
    panFrames(state, bench);
}
BENCHMARK(sceneFramePan)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(9)->ReportAggregatesOnly(true);

void terminalFramePan(benchmark::State& state)
{
    SceneBench bench;
    bench.visible = 300;
    bench.drawingCount = 10;
    bench.size = QSizeF(1'440, 900);
    panFrames(state, bench);
}
BENCHMARK(terminalFramePan)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(9)->ReportAggregatesOnly(true);

void sceneFrameCold(benchmark::State& state)
{
    SceneBench bench;
    QImage image(frameSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        // New drawings carry no stroke layout; a new cache holds no volume data.
        auto frame = bench.frame();
        velk::workspace::NativeVolumeDrawingCache cache;
        frame->volumeCache = &cache;
        NativeSceneRenderer renderer(frame);
        state.ResumeTiming();
        QPainter painter(&image);
        renderer.paint(painter, frameSize);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    velk::bench::saveBenchFrame(image, QStringLiteral("sceneFrameCold"));
}
BENCHMARK(sceneFrameCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(9)->ReportAggregatesOnly(true);

void drawingsPan(benchmark::State& state)
{
    SceneBench bench;
    const auto frame = bench.frame();
    NativeSceneRenderer renderer(frame);
    int step = 0;
    for (auto _ : state) {
        bench.view.update(bench.bars.size(), bench.visible, double(step % 2), false);
        const auto geometry = renderer.geometry();
        const velk::workspace::NativeDrawingViewport viewport = renderer.drawingViewport(*geometry);
        for (const velk::workspace::NativeDrawingRef& drawing : frame->drawings) {
            // The position painter lays out the drawings it has a plan for.
            if (!nativePositionDrawingPlan(*drawing)) {
                benchmark::DoNotOptimize(velk::workspace::projectNativeDrawing(*drawing, viewport));
            }
        }
        ++step;
    }
}
BENCHMARK(drawingsPan)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void sceneHitTest(benchmark::State& state)
{
    SceneBench bench;
    auto frame = bench.frame();
    NativeSceneRenderer renderer(frame);
    const auto geometry = renderer.geometry();
    const velk::workspace::NativeDrawingViewport viewport = renderer.drawingViewport(*geometry);
    double x = 0;
    for (auto _ : state) {
        x = x > 1'800 ? 0 : x + 37;
        benchmark::DoNotOptimize(velk::workspace::hitNativeDrawings(frame->drawings, viewport, QPointF(x, 500),
                                                                    QStringLiteral("d1")));
    }
}
BENCHMARK(sceneHitTest)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void liveStroke(benchmark::State& state)
{
    auto points = std::make_shared<QList<QPointF>>();
    for (int i = 0; i < 4'000; ++i) {
        points->append(QPointF(100 + i * 0.4, 500 + 200 * std::sin(i / 100.0)));
    }
    const NativeLiveStrokeFrame frame{points, QColor(0x56, 0x79, 0xEF), 3, 1, nullptr};
    // The layer keeps its memo between repaints.
    NativeLiveStrokeMemo memo;
    QImage image(frameSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintNativeLiveStroke(painter, frame, memo);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(liveStroke)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintStudyPanes(benchmark::State& state, bool pan)
{
    using velk::workspace::NativePlotAppearance;
    using velk::workspace::NativePlotType;
    FrameScene scene;
    velk::workspace::NativeNamedValues<velk::workspace::Series> plots;
    velk::workspace::NativeStudyConfigurationValues named;
    const char* names[] = {"MACD", "Signal", "Histogram"};
    const NativePlotType types[] = {NativePlotType::line, NativePlotType::dots, NativePlotType::histogram};
    for (int p = 0; p < 3; ++p) {
        velk::workspace::Series values;
        for (qsizetype i = 0; i < scene.bars.size(); ++i) {
            values.push_back(std::sin(double(i) / (9.0 + p)) * (p + 1));
        }
        plots.insert(QString::fromLatin1(names[p]), std::move(values));
        velk::workspace::NativePlotAppearanceFields fields;
        fields.type = types[p];
        named.appearance.insert(QString::fromLatin1(names[p]), NativePlotAppearance(fields));
    }
    NativePaneFrame frame;
    frame.study = velk::workspace::NativeStudyInstance(
        velk::workspace::NativeStudyConfiguration(QStringLiteral("study-0"), QStringLiteral("MACD"), named),
        velk::workspace::NativeStudyResult(QStringLiteral("MACD"), std::move(plots), false));
    frame.bars = scene.bars;
    frame.view = &scene.view;
    frame.appearance = std::make_shared<const NativeChartAppearance>(NativeChartAppearance().forRendering(false));
    frame.precision = 2;
    const QSizeF size(1'920, 300);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        if (pan) {
            scene.view.update(scene.bars.size(), 2'000, double(step++ % 2), false);
        }
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintNativePane(painter, frame, size);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    if (pan) {
        // As the scene's pan above: the same frame saved whatever ran.
        const std::pair<int, double> steps[] = {{2'001, 1.0}, {2'000, 1.0}, {2'000, 0.0}};
        for (const auto& [visible, offset] : steps) {
            scene.view.update(scene.bars.size(), visible, offset, false);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            paintNativePane(painter, frame, size);
        }
    }
    velk::bench::saveBenchFrame(image, pan ? QStringLiteral("studyPanePan") : QStringLiteral("studyPane"));
}

void studyPane(benchmark::State& state)
{
    paintStudyPanes(state, false);
}
BENCHMARK(studyPane)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void studyPanePan(benchmark::State& state)
{
    paintStudyPanes(state, true);
}
BENCHMARK(studyPanePan)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
