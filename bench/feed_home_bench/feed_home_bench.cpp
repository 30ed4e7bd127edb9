// The two pieces of the feed's top that run often.
//
// paintChartArt: one frame of the hero's candle art at 1,200 × 240 into an
// image, the way its widget paints it (a kept frame painted on a pool thread
// and drawn 1:1, its corners cut round as on the hero); it repaints 25
// times a second while shown. Goal: under 2 ms.
//
// countPulse: the pulse and its counters over 2,000 loaded posts (a third
// with trades, a third with P&L cards); it runs at every build of the page.
// Goal: under 2 ms.

#include "bench/support/bench_frame.h"
#include "bench/support/offscreen_benchmarks.h"
#include "workspace/ui/feed/timeline/quenzar_feed_home.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void paintChartArt(benchmark::State& state)
{
    QImage image(1200, 240, QImage::Format_ARGB32_Premultiplied);
    velk::ui::FeedChartArtPainter art;
    double clock = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        art.paintKept(painter, QSizeF(image.size()), clock, 0.34, 0.0, 12);
        painter.end();
        clock += 0.04;
        benchmark::DoNotOptimize(image.constBits());
    }
    velk::bench::saveBenchFrame(image, QStringLiteral("paintChartArt"));
}
BENCHMARK(paintChartArt)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

std::vector<velk::Json> benchPosts()
{
    std::vector<velk::Json> posts;
    for (int i = 0; i < 2000; ++i) {
        velk::Json post = velk::Json::object();
        post["id"] = "p" + std::to_string(i);
        post["likeCount"] = i % 17;
        post["commentCount"] = i % 5;
        if (i % 3 == 0) {
            post["trade"] = {{"state", i % 2 ? "open" : "closed"}, {"side", "buy"}, {"open", 1.1},
                             {"result", i % 4 ? "win" : "loss"}, {"symbol", "EURUSD"}};
        } else if (i % 3 == 1) {
            post["pnl"] = {{"period", "month"}, {"net", i - 1000}, {"currency", "USD"}};
        }
        posts.push_back(std::move(post));
    }
    return posts;
}

void countPulse(benchmark::State& state)
{
    const std::vector<velk::Json> posts = benchPosts();
    for (auto _ : state) {
        const velk::ui::FeedPulse pulse(posts, true, true, true);
        auto counters = pulse.counters(false);
        benchmark::DoNotOptimize(counters);
    }
}
BENCHMARK(countPulse)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
