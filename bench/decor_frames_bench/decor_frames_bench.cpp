// The avatar frames as a clock tick repaints them: the way a frame layer
// paints, into its kept image on a pool thread and from there 1:1 into the
// image it is shown in.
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

#include <vector>

namespace {

const velk::ui::FeedDecorColours decorBenchColours{QColor(0xFF7A18), QColor(0xFFD23F), QColor(0xFFF5D6)};
constexpr int decorBenchSide = 156;

void paintFlameFrame(benchmark::State& state)
{
    QImage image(decorBenchSide, decorBenchSide, QImage::Format_ARGB32_Premultiplied);
    velk::ui::FeedFrameKept kept;
    double t = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        velk::ui::FeedFramePainter::paintKept(painter, QSizeF(image.size()), QStringLiteral("flame"), decorBenchColours,
                                              t, kept);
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
    // One kept frame per effect, as each frame has its own layer.
    std::vector<velk::ui::FeedFrameKept> kept(std::size_t(effects.size()));
    double t = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < effects.size(); ++i) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            velk::ui::FeedFramePainter::paintKept(painter, QSizeF(image.size()), effects[i], decorBenchColours, t,
                                                  kept[std::size_t(i)]);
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
