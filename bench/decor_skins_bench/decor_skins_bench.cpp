// Card skins and name tags as a clock tick repaints them (a card list
// repaints at 25 Hz).
//
// paintNeonAround: one animated "neon" glow behind a 680 × 320 card (a new
// blur every tick). Goal: under 3 ms.
// paintGlowTag: one large "glow" tag mid-breath. Goal: under 0.5 ms.
// paintEmberAroundFirst / paintEmberAroundAgain: the still "ember" glow
// blurred afresh, and drawn again from its cache. Goal: the second at least
// ten times faster than the first.

#include "bench/support/bench_frame.h"
#include "bench/support/offscreen_benchmarks.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor_paint.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

const velk::ui::FeedDecorColours skinBenchColours{QColor(0xFF2BD6), QColor(0x7A5CFF), QColor(0xFFFFFF)};
constexpr int skinBenchRoom = 36;

QImage skinBenchImage()
{
    return QImage(680 + 2 * skinBenchRoom, 320 + 2 * skinBenchRoom, QImage::Format_ARGB32_Premultiplied);
}

void paintAround(QImage& image, const QString& effect, std::optional<double> t, velk::ui::FeedBlurCache* cache)
{
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(skinBenchRoom, skinBenchRoom);
    velk::ui::FeedSkinPainter::paintAt(painter, QSizeF(680, 320), effect, skinBenchColours, 16,
                                       velk::ui::FeedSkinPart::around, t, cache);
}

void paintNeonAround(benchmark::State& state)
{
    QImage image = skinBenchImage();
    velk::ui::FeedBlurCache cache;
    double t = 0;
    for (auto _ : state) {
        paintAround(image, QStringLiteral("neon"), t, &cache);
        t += 0.04;
        benchmark::DoNotOptimize(image.constBits());
    }
    velk::bench::saveBenchFrame(image, QStringLiteral("paintNeonAround"));
}
BENCHMARK(paintNeonAround)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintGlowTag(benchmark::State& state)
{
    QImage image(200, 70, QImage::Format_ARGB32_Premultiplied);
    velk::ui::FeedTagStyle style;
    style.font = QFont(QStringLiteral("Roboto"));
    style.font.setPixelSize(13);
    style.font.setWeight(QFont::ExtraBold);
    style.padX = 13;
    style.padY = 4;
    style.lineHeight = 20.8;
    double t = 0.7;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        velk::ui::paintFeedTag(painter, QRectF(20, 20, 140, 29), QStringLiteral("Pro trader"), style,
                               QStringLiteral("glow"), skinBenchColours, t, nullptr);
        painter.end();
        t += 0.001;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintGlowTag)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintEmberAroundFirst(benchmark::State& state)
{
    QImage image = skinBenchImage();
    for (auto _ : state) {
        velk::ui::FeedBlurCache fresh;
        paintAround(image, QStringLiteral("ember"), std::nullopt, &fresh);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintEmberAroundFirst)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintEmberAroundAgain(benchmark::State& state)
{
    QImage image = skinBenchImage();
    velk::ui::FeedBlurCache cache;
    paintAround(image, QStringLiteral("ember"), std::nullopt, &cache);
    for (auto _ : state) {
        paintAround(image, QStringLiteral("ember"), std::nullopt, &cache);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintEmberAroundAgain)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
