#include "workspace/core/platform/clock.h"

#include <benchmark/benchmark.h>

// Advancing virtual time over many timers: the cost every timer-heavy test pays.
static void BM_ManualClockAdvance(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    std::vector<std::unique_ptr<velk::platform::Timer>> timers;
    for (int i = 0; i < state.range(0); ++i) {
        timers.push_back(clock.createTimer());
        timers.back()->start(10 + i);
    }
    for (auto _ : state) {
        clock.advance(10);
    }
}
BENCHMARK(BM_ManualClockAdvance)->Arg(8)->Arg(64);

BENCHMARK_MAIN();
