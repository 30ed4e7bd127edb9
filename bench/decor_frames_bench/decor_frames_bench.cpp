// The avatar frames as a clock tick repaints them.
//
// paintFlameFrame: one "flame" frame for an avatar of 104 (a 156-px layer)
// into an ARGB32 image. Goal: under 0.5 ms.
// paintAllFrames: the nine frame effects once each at that size. Goal:
// under 3 ms, so a screen with a dozen animated frames stays well inside
// the 40 ms tick.

#include "bench/support/bench_frame.h"
#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/feed_decorations/feed_look.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor_paint.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

const velk::ui::FeedDecorColours decorBenchColours{QColor(0xFF7A18), QColor(0xFFD23F), QColor(0xFFF5D6)};
constexpr int decorBenchSide = 156;

void paintFlameFrame(benchmark::State& state)
{
    QImage image(decorBenchSide, decorBenchSide, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        velk::ui::FeedFramePainter::paintAt(painter, QSizeF(image.size()), QStringLiteral("flame"), decorBenchColours, t);
        painter.end();
        t += 0.04;
        benchmark::DoNotOptimize(image.constBits());
    }
    velk::bench::saveBenchFrame(image, QStringLiteral("paintFlameFrame"));
}
BENCHMARK(paintFlameFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintAllFrames(benchmark::State& state)
{
    QImage image(decorBenchSide, decorBenchSide, QImage::Format_ARGB32_Premultiplied);
    const QStringList& effects = velk::workspace::feedDecorEffects(velk::workspace::FeedDecorKind::frame);
    double t = 0;
    for (auto _ : state) {
        for (const QString& effect : effects) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            velk::ui::FeedFramePainter::paintAt(painter, QSizeF(image.size()), effect, decorBenchColours, t);
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
        t += 0.04;
    }
}
BENCHMARK(paintAllFrames)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
