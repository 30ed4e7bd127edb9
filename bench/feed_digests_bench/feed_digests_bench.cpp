// The digests of the loaded posts that the feed page works out at every
// build: the open trades, the trending markets, the market sentiment as the
// narrow layout asks for it (up to 50 markets) and the pulse, over 2,000
// posts of mixed kinds and 40 markets. Goal: under 3 ms for all four.

#include "bench/support/bench_frame.h"
#include "bench/support/offscreen_benchmarks.h"
#include "workspace/ui/feed/timeline/quenzar_feed_home.h"
#include "workspace/ui/feed/timeline/quenzar_feed_rail.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<velk::Json> digestPosts()
{
    std::vector<velk::Json> posts;
    for (int i = 0; i < 2000; ++i) {
        velk::Json post = velk::Json::object();
        post["id"] = "p" + std::to_string(i);
        post["symbol"] = "M" + std::to_string(i % 40);
        post["topic"] = i % 2 ? "idea" : "journal";
        post["bullCount"] = i % 7;
        post["bearCount"] = i % 3;
        post["likeCount"] = i % 17;
        if (i % 3 == 0) {
            post["trade"] = {{"state", i % 2 ? "open" : "closed"}, {"side", "buy"}, {"open", 1.1},
                             {"result", i % 4 ? "win" : "loss"}, {"symbol", "EURUSD"}, {"move", 0.3}};
        } else if (i % 3 == 1) {
            post["pnl"] = {{"period", "month"}, {"net", i - 1000}, {"currency", "USD"}};
        }
        posts.push_back(std::move(post));
    }
    return posts;
}

void digests(benchmark::State& state)
{
    const std::vector<velk::Json> posts = digestPosts();
    for (auto _ : state) {
        auto live = velk::ui::feedLiveTrades(posts);
        auto trending = velk::ui::feedTrending(posts);
        auto sentiment = velk::ui::feedSentiment(posts, 50);
        const velk::ui::FeedPulse pulse(posts, true, true, true);
        benchmark::DoNotOptimize(live);
        benchmark::DoNotOptimize(trending);
        benchmark::DoNotOptimize(sentiment);
        benchmark::DoNotOptimize(pulse);
    }
}
BENCHMARK(digests)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
