// The position drawing and volume profile painters as the chart's scene calls
// them every frame, into a 1,920 × 1,080 image.
//
// paintPositionDrawings: 100 position drawings with labels, long and short,
// wide (260 px) and compact (120 px), 30 px of risk and 60 px of reward each,
// a quarter dashed and one selected: together about the plot's area. Goal: at
// most 4 ms (median).
//
// paintPositionDrawingsMoving: the same drawings on a chart that pans and
// zooms: every frame moves them by a few pixels and a small price step, at
// fractions of a pixel that do not come back for many frames, so nothing a
// frame painted fits the next. Goal: at most 4 ms (median).
//
// paintFarDashedDrawing: one dashed drawing whose right edge projects 1e9 px
// beyond the plot. Goal: at most 0.2 ms (median).
//
// paintProfile: a 500-row profile with its POC, VAH and VAL lines and labels.
// Goal: at most 2 ms (median).
//
// paintBrushStroke: the terminal chart's freehand stroke, 368 points doubling
// back seven times across 1,295 px, 1.5 and 3 px wide, laid through the
// coverage layer a band of rows at a time. Goal: at most 1 ms (median).

#include "bench/chart_geometry_bench/chart_bench_data.h"
#include "bench/support/bench_frame.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/ui/native_plot_painter/native_coverage_layer.h"
#include "workspace/ui/native_position_drawing/native_position_drawing.h"
#include "workspace/ui/native_profile_painter/native_profile_painter.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeAnchor;
using velk::workspace::NativeDrawing;
using velk::workspace::NativeDrawingOptions;
using velk::workspace::NativeDrawingRef;
using velk::workspace::NativeDrawingViewport;
using velk::workspace::NativeDrawingViewportFields;

const QSize paintersSize(1'920, 1'080);
constexpr double paintersPlotWidth = 1'856;
constexpr double paintersPlotHeight = 1'052;
const QColor paintersCanvas(0x0F, 0x17, 0x20);

// x = time in pixels; 1 price unit = 20 px, price 2,350 in the middle.
NativeDrawingViewport paintersViewport()
{
    NativeDrawingViewportFields fields;
    fields.width = paintersPlotWidth;
    fields.height = paintersPlotHeight;
    fields.timeToX = [](double time) { return time; };
    fields.priceToY = [](double price) { return paintersPlotHeight / 2 - (price - 2'350) * 20; };
    return NativeDrawingViewport(std::move(fields));
}

// `shift` moves every drawing right by that many pixels and up by that many
// price units.
QList<NativeDrawingRef> paintersDrawings(QPointF shift = {})
{
    QList<NativeDrawingRef> drawings;
    for (int i = 0; i < 100; ++i) {
        const bool longSide = i % 2 == 0;
        const double left = 20 + (i % 10) * 170 + shift.x();
        const double width = i % 3 == 0 ? 120 : 260;
        const double entry = 2'330 + (i / 10) * 4.5 + (i % 7) * 0.5 + shift.y();
        const double stop = longSide ? entry - 1.5 : entry + 1.5;
        const double target = longSide ? entry + 3 : entry - 3;
        NativeDrawingOptions options;
        options.dashed = i % 4 == 0;
        options.text = i % 5 == 0 ? QStringLiteral("Plan %1").arg(i) : QString();
        drawings.append(NativeDrawing::create(QStringLiteral("p%1").arg(i),
                                              longSide ? QStringLiteral("long_position") : QStringLiteral("short_position"),
                                              {NativeAnchor(left, entry), NativeAnchor(left + width, stop),
                                               NativeAnchor(left + width, target)},
                                              options));
    }
    return drawings;
}

// One frame of position drawings over a fresh canvas, the eighth selected.
void paintPositionFrame(QImage& image, const QList<NativeDrawingRef>& drawings, const NativeDrawingViewport& viewport)
{
    image.fill(paintersCanvas);
    QPainter painter(&image);
    for (qsizetype i = 0; i < drawings.size(); ++i) {
        velk::ui::paintNativePositionDrawing(painter, *drawings[i], viewport, paintersCanvas, true, 2, i == 7, true);
    }
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
}

void paintPositionDrawings(benchmark::State& state)
{
    const QList<NativeDrawingRef> drawings = paintersDrawings();
    const NativeDrawingViewport viewport = paintersViewport();
    QImage image(paintersSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        paintPositionFrame(image, drawings, viewport);
    }
    velk::bench::saveBenchFrame(image, QStringLiteral("paintPositionDrawings"));
}
BENCHMARK(paintPositionDrawings)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintPositionDrawingsMoving(benchmark::State& state)
{
    // Frame k is moved right by (k mod 11) × 2.37 px and up by k × 0.013 in
    // price (0.26 px): the fractions of a pixel and the label texts of one
    // frame recur only after 97 others, more than any painter could
    // sensibly keep.
    constexpr int frameCount = 97;
    std::vector<QList<NativeDrawingRef>> frames;
    frames.reserve(frameCount);
    for (int k = 0; k < frameCount; ++k) {
        frames.push_back(paintersDrawings(QPointF(2.37 * (k % 11), 0.013 * k)));
    }
    const NativeDrawingViewport viewport = paintersViewport();
    QImage image(paintersSize, QImage::Format_ARGB32_Premultiplied);
    std::size_t frame = 0;
    for (auto _ : state) {
        paintPositionFrame(image, frames[frame], viewport);
        frame = (frame + 1) % frames.size();
    }
    // The middle frame, painted once on its own.
    paintPositionFrame(image, frames[frameCount / 2], viewport);
    velk::bench::saveBenchFrame(image, QStringLiteral("paintPositionDrawingsMoving"));
}
BENCHMARK(paintPositionDrawingsMoving)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintFarDashedDrawing(benchmark::State& state)
{
    NativeDrawingOptions options;
    options.dashed = true;
    const NativeDrawingRef drawing = NativeDrawing::create(
        QStringLiteral("far"), QStringLiteral("long_position"),
        {NativeAnchor(300, 2'350), NativeAnchor(1e9, 2'345), NativeAnchor(1e9, 2'360)}, options);
    const NativeDrawingViewport viewport = paintersViewport();
    QImage image(paintersSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(paintersCanvas);
    for (auto _ : state) {
        QPainter painter(&image);
        velk::ui::paintNativePositionDrawing(painter, *drawing, viewport, paintersCanvas, true, 2, true, true);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    // Painted once on a fresh canvas: the loop's frames pile up.
    image.fill(paintersCanvas);
    QPainter painter(&image);
    velk::ui::paintNativePositionDrawing(painter, *drawing, viewport, paintersCanvas, true, 2, true, true);
    painter.end();
    velk::bench::saveBenchFrame(image, QStringLiteral("paintFarDashedDrawing"));
}
BENCHMARK(paintFarDashedDrawing)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintProfile(benchmark::State& state)
{
    // 2,000 one-minute bars over a 500-row profile.
    const BarList bars = velk::bench::chartBenchWalk(2'000, 1'700'000'000);
    const auto profile = velk::workspace::NativeVolumeProfile::calculate(
        bars, 1'700'000'000, 1'700'000'000 + 60 * 1'999, 500, 0.7, velk::workspace::NativeVolumeKind::chart);
    double low = 1e300;
    double high = -1e300;
    for (const Bar& bar : bars) {
        low = std::min(low, bar.low());
        high = std::max(high, bar.high());
    }
    const auto x = [](double time) { return (time - 1'700'000'000) / 60 * paintersPlotWidth / 2'000; };
    const auto y = [low, high](double price) { return (high - price) / (high - low) * paintersPlotHeight; };
    const velk::workspace::NativeProfileAppearance appearance;
    QImage image(paintersSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(paintersCanvas);
    for (auto _ : state) {
        QPainter painter(&image);
        velk::ui::paintNativeProfile(appearance, painter, true, true, profile, x, paintersPlotWidth / 2'000,
                                     paintersPlotHeight, paintersPlotWidth, y);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    image.fill(paintersCanvas);
    QPainter painter(&image);
    velk::ui::paintNativeProfile(appearance, painter, true, true, profile, x, paintersPlotWidth / 2'000,
        paintersPlotHeight, paintersPlotWidth, y);
    painter.end();
    velk::bench::saveBenchFrame(image, QStringLiteral("paintProfile"));
}
BENCHMARK(paintProfile)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The terminal chart's brush as projected: seven passes of a wave across
// 1,295 px, 368 points, doubling back at each pass's end.
std::vector<QPointF> brushStrokePoints()
{
    std::vector<QPointF> points;
    for (int k = 0; k < 368; ++k) {
        const double t = (k % 53) / 52.0;
        points.emplace_back(40 + t * 1'295, 400 + 120 * std::sin(k / 6.0));
    }
    return points;
}

void paintBrushStroke(benchmark::State& state)
{
    const std::vector<QPointF> points = brushStrokePoints();
    const double width = double(state.range(0)) / 2;
    const QColor colour(0x56, 0x79, 0xef);
    QImage image(QSize(1'440, 900), QImage::Format_ARGB32_Premultiplied);
    image.fill(paintersCanvas);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        std::optional<velk::ui::NativeCoverageLayer> cover
            = velk::ui::NativeCoverageLayer::onto(painter, QRectF(20, 200, 1'330, 420));
        if (!cover) {
            state.SkipWithError("the coverage layer cannot lay onto the image");
            return;
        }
        cover->polylineInBands(points.data(), qsizetype(points.size()), width, colour, true);
        cover->paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintBrushStroke)->Arg(3)->Arg(6)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
