// The display data of a rebuild with the native chart when neither the
// payload object nor the display key changed: the cache answers, with no
// visibility filter and no candle parsing. Goal: median at most 100 µs.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/models/json.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

velk::Json displayBenchPayload(int count)
{
    velk::Json candles = velk::Json::array();
    for (int i = 0; i < count; ++i) {
        const double open = 2400 + i % 13;
        candles.push_back(velk::Json{{"time", 1'700'000'000 + 300 * qint64(i)},
                                     {"open", open},
                                     {"high", open + 2},
                                     {"low", open - 2},
                                     {"close", open + 1},
                                     {"volume", 10}});
    }
    velk::Json overlays = velk::Json::array();
    for (int i = 0; i < 200; ++i) {
        overlays.push_back(velk::Json{{"type", "text"}, {"text", "label"}, {"time", 1'700'000'000 + 300 * i}});
    }
    return velk::Json{{"instrument", "XAU_USD"}, {"timeframe", "M5"}, {"candles", std::move(candles)},
                      {"overlays", std::move(overlays)}};
}

void BM_CachedDisplayData(benchmark::State& run)
{
    velk::ui::chart_terminal::TerminalPageState state(velk::ui::chart_terminal::TerminalPageInputs{});
    state._chart = displayBenchPayload(20'000);
    state._displayFor(true);
    const int builds = state._displayBuilds;
    for (auto _ : run) {
        auto display = state._displayFor(true);
        benchmark::DoNotOptimize(display.bars.size());
    }
    if (state._displayBuilds != builds) {
        run.SkipWithError("the cache was missed");
    }
}
BENCHMARK(BM_CachedDisplayData)->Unit(benchmark::kMicrosecond);

// For comparison: the same rebuild without the cache.
void BM_UncachedDisplayData(benchmark::State& run)
{
    velk::ui::chart_terminal::TerminalPageState state(velk::ui::chart_terminal::TerminalPageInputs{});
    state._chart = displayBenchPayload(20'000);
    for (auto _ : run) {
        auto display = state._displayFor(false);
        benchmark::DoNotOptimize(display.bars.size());
    }
}
BENCHMARK(BM_UncachedDisplayData)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
