// A full-screen order-flow frame over a full book history, the crosshair over
// a cached main painting, the cumulative-delta strip and a label-cache hit.
// VELK_FRAME_PNG=<file> writes the frame once, to look at.

#include "bench/order_flow_heat_bench/book_history.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/ui/order_flow/chart/flow_frame.h"
#include "workspace/ui/order_flow/chart/flow_heat.h"
#include "workspace/ui/order_flow/chart/flow_labels.h"
#include "workspace/ui/order_flow/chart/flow_painter.h"
#include "workspace/ui/order_flow/chart/flow_strips.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

using velk::bench::mid;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowFrame;
using velk::order_flow::FlowLayout;
using velk::order_flow::FlowPainter;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowSettings;

const QSize pane(1440, 900);

struct Scene {
    std::unique_ptr<FlowSeries> series = velk::bench::bookHistory(5000, 400);
    FlowSettings settings;
    velk::Json message{{"instrument", velk::Json{{"tickSize", "0.01"}, {"quantityStep", "0.001"}}}};
    velk::order_flow::FlowHoverTime hover;
    std::shared_ptr<FlowFrame> frame;

    Scene()
    {
        // 6,000 bars: 5,000 more before the book's history.
        for (int b = 1; b <= 5000; ++b) {
            FlowBar bar = *series->bars.begin()->second;
            bar.at = velk::bench::start - qint64(b) * 5000;
            series->bars.emplace(bar.at, std::make_shared<const FlowBar>(std::move(bar)));
        }
        settings.mode = QStringLiteral("heatmap");
        settings.hunt = false;
        settings.vwap = true;
        settings.walls = true;
        settings.heatWidth = 10;
        settings.timezone = QStringLiteral("UTC");
        const qint64 rightAt = series->at + 17 * 5000;
        frame = std::make_shared<FlowFrame>();
        frame->layout = FlowLayout::compute(false, false, {}, rightAt, *series, settings, 10, 54, 0, 1,
                                            QSizeF(pane), {});
        frame->layout.low = mid - 500;
        frame->layout.high = mid + 500;
        frame->message = &message;
        frame->settings = &settings;
        frame->series = series.get();
        frame->mode = settings.mode;
        frame->walls = std::make_shared<const std::vector<velk::order_flow::FlowWall>>(
            std::vector<velk::order_flow::FlowWall>{{mid + 100, mid + 110, mid + 104, 12.5, false, 0},
                                                    {mid - 220, mid - 200, mid - 210, 30, true, 0}});
        const qint64 leftAt = frame->layout.viewport.leftAt();
        const auto window = velk::order_flow::flowHeatWindow(*series, leftAt - 8000, rightAt + 1000, false, mid - 1000,
                                                             mid + 1000, 1, 1, 0);
        frame->heat = velk::order_flow::flowHeatImage(*velk::order_flow::flowHeatPixels(*window), 1000, 2);
        frame->pointer = QPointF(700, 400);
        hover.setValue(frame->layout.timeAt(700));
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void heatmapFrame(benchmark::State& state)
{
    const FlowPainter painter(scene().frame);
    QImage image(pane, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        painter.paint(p, pane);
    }
}
BENCHMARK(heatmapFrame)->Unit(benchmark::kMillisecond);

void crosshairFrame(benchmark::State& state)
{
    QPixmap cached(pane);
    {
        QPainter p(&cached);
        FlowPainter(scene().frame).paint(p, pane);
    }
    const velk::order_flow::FlowCrosshairPainter crosshair(scene().frame, &scene().hover);
    QImage image(pane, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.drawPixmap(0, 0, cached);
        crosshair.paint(p, pane);
    }
}
BENCHMARK(crosshairFrame)->Unit(benchmark::kMillisecond);

// The crosshair layer's own painting, without the main painting under it.
void crosshairLayer(benchmark::State& state)
{
    const velk::order_flow::FlowCrosshairPainter crosshair(scene().frame, &scene().hover);
    QImage image(pane, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (auto _ : state) {
        QPainter p(&image);
        crosshair.paint(p, pane);
    }
}
BENCHMARK(crosshairLayer)->Unit(benchmark::kMillisecond);

void cvdStrip(benchmark::State& state)
{
    const QSize strip(1440, 80);
    const FlowSeries& series = *scene().series;
    const qint64 rightAt = series.bars.rbegin()->first + 5000;
    const velk::order_flow::FlowViewport viewport{0, 1376, 1376.0 / 300, rightAt, 5000};
    const velk::order_flow::CvdPainter painter(&series, viewport, Qt::black, Qt::darkGreen, Qt::red, &scene().hover,
                                               &scene().message, series.barRevision, true);
    QImage image(strip, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        painter.paint(p, strip);
    }
}
BENCHMARK(cvdStrip)->Unit(benchmark::kMicrosecond);

void labelHit(benchmark::State& state)
{
    const QColor ink(Qt::black);
    velk::order_flow::FlowLabels::get(QStringLiteral("2650.05"), ink, 9, 600);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::FlowLabels::get(QStringLiteral("2650.05"), ink, 9, 600));
    }
}
BENCHMARK(labelHit)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (const QString png = qEnvironmentVariable("VELK_FRAME_PNG"); !png.isEmpty()) {
        QImage image(pane, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        FlowPainter(scene().frame).paint(p, pane);
        velk::order_flow::FlowCrosshairPainter(scene().frame, &scene().hover).paint(p, pane);
        p.end();
        image.save(png);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
