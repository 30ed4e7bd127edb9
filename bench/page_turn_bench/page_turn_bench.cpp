// One frame of a page turn at mid-turn, as the reader paints it on every
// animation tick: a 900 × 1200 page with two 900 × 1200 page pictures, the
// bottom corner held half-way across, into a QImage. Goal: under 8 ms
// (median), so that a 500 ms turn animates at 60 frames per second. A frame
// without the fold is measured too: the difference is the turn's own cost.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/ui/academy_page_turn/page_turn_painter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using velk::ui::academy::PageFold;
using velk::ui::academy::PageTurnPainter;

const QSizeF pageTurnBenchSize(900, 1200);

std::shared_ptr<const QImage> pageTurnBenchPicture(QRgb colour)
{
    // Pages decode as opaque pictures, as JPEG and PNG scans of pages do.
    QImage image(pageTurnBenchSize.toSize(), QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    for (int y = 40; y < image.height(); y += 40)
        painter.drawLine(60, y, image.width() - 60, y);
    return std::make_shared<const QImage>(std::move(image));
}

PageTurnPainter pageTurnBenchPainter()
{
    PageTurnPainter painter;
    painter.front = pageTurnBenchPicture(0xFFFFFFFF);
    painter.under = pageTurnBenchPicture(0xFFF4F0E8);
    painter.fold = PageFold(pageTurnBenchSize, false, QPointF(0, 1200 * 0.9));
    painter.depth = 3;
    painter.edge = QColor(0, 0, 0, 36);
    return painter;
}

void paintPageTurnFrames(benchmark::State& state, const PageTurnPainter& painter)
{
    QImage canvas(QSize(910, 1210), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        painter.paintLayer(canvas, QPointF(), pageTurnBenchSize);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

void paintMidTurn(benchmark::State& state)
{
    paintPageTurnFrames(state, pageTurnBenchPainter());
}
BENCHMARK(paintMidTurn)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintAtRest(benchmark::State& state)
{
    PageTurnPainter painter = pageTurnBenchPainter();
    painter.fold.reset();
    paintPageTurnFrames(state, painter);
}
BENCHMARK(paintAtRest)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
