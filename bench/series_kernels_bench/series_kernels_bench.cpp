// The series kernels over a full chart history of 120,000 values. Goals:
// every kernel ≤ 2 ms; a kernel's cost does not depend on its period (period
// 10,000 within 25 % of period 10); and against the plain window-by-window
// references of tests/support/naive_series.h the advantage grows about in
// proportion to the period. A table of these ratios follows the run.

#include "tests/support/naive_series.h"
#include "workspace/core/native_chart/series/series.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using velk::workspace::Series;
namespace series = velk::workspace::series;
namespace naive = velk::testing::naive;

constexpr std::size_t historyLength = 120'000;

const Series& history()
{
    // A random walk with an occasional gap of missing values.
    static const Series values = naive::randomSeries(historyLength, 20'261'216, 0.001);
    return values;
}

const Series& otherHistory()
{
    static const Series values = naive::randomSeries(historyLength, 7, 0.001);
    return values;
}

using Periodic = std::function<Series(const Series&, int)>;

struct Windowed {
    const char* name;
    Periodic kernel;
    Periodic reference;
};

const std::vector<Windowed>& windowedKernels()
{
    static const std::vector<Windowed> kernels = {
        {"rollingSum", series::rollingSum, naive::rollingSum},
        {"sma", series::sma, naive::sma},
        {"wma", series::wma, naive::wma},
        {"deviation", [](const Series& v, int p) { return series::deviation(v, p); },
         [](const Series& v, int p) { return naive::deviation(v, p); }},
        {"regression", [](const Series& v, int p) { return series::regression(v, p); },
         [](const Series& v, int p) { return naive::regression(v, p); }},
        {"extreme", [](const Series& v, int p) { return series::extreme(v, p); },
         [](const Series& v, int p) { return naive::extreme(v, p); }},
    };
    return kernels;
}

const std::vector<std::pair<const char*, Periodic>>& otherPeriodicKernels()
{
    static const std::vector<std::pair<const char*, Periodic>> kernels = {
        {"exponential", [](const Series& v, int p) { return series::exponential(v, p); }},
        {"exponentialWilder", [](const Series& v, int p) { return series::exponential(v, p, {.wilder = true}); }},
        {"rsi", series::rsi},
        {"change", [](const Series& v, int p) { return series::change(v, p); }},
        {"regressionSlope", [](const Series& v, int p) { return series::regression(v, p, {.slope = true}); }},
        {"extremeMinimum", [](const Series& v, int p) { return series::extreme(v, p, {.maximum = false}); }},
    };
    return kernels;
}

void runPeriodic(benchmark::State& state, const Periodic& kernel, int period)
{
    const Series& values = history();
    for (auto _ : state) {
        Series result = kernel(values, period);
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
}

template <typename Kernel>
void runWhole(benchmark::State& state, Kernel kernel)
{
    for (auto _ : state) {
        Series result = kernel();
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
}

std::string rowName(const char* group, const char* kernel, int period)
{
    return std::string(group) + "/" + kernel + "/" + std::to_string(period);
}

void registerAll()
{
    for (const Windowed& windowed : windowedKernels()) {
        for (int period : {10, 100, 1'000, 10'000}) {
            benchmark::RegisterBenchmark(rowName("kernel", windowed.name, period).c_str(), runPeriodic,
                                         windowed.kernel, period)
                ->Unit(benchmark::kMicrosecond);
        }
        for (int period : {10, 100, 1'000}) {
            benchmark::RegisterBenchmark(rowName("reference", windowed.name, period).c_str(), runPeriodic,
                                         windowed.reference, period)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (const auto& [name, kernel] : otherPeriodicKernels()) {
        for (int period : {10, 10'000}) {
            benchmark::RegisterBenchmark(rowName("kernel", name, period).c_str(), runPeriodic, kernel, period)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("kernel/emptySeries", [](benchmark::State& state) {
        runWhole(state, [] { return series::emptySeries(historyLength); });
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("kernel/cumulative", [](benchmark::State& state) {
        runWhole(state, [] { return series::cumulative(history()); });
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("kernel/mapSeries", [](benchmark::State& state) {
        runWhole(state, [] { return series::mapSeries(history(), [](double x) { return x * 0.5 + 1; }); });
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("kernel/zipSeries", [](benchmark::State& state) {
        runWhole(state, [] { return series::zipSeries(history(), otherHistory(), [](double a, double b) { return a - b; }); });
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("kernel/trueRange", [](benchmark::State& state) {
        runWhole(state, [] { return series::trueRange(history(), otherHistory(), history()); });
    })->Unit(benchmark::kMicrosecond);
}

// Passes every row on to the console and keeps its processor time per
// iteration in microseconds for the table after the run: on a shared
// machine the wall time also counts the time the benchmark waits for a core.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> times;
};

void printRatios(const std::map<std::string, double>& times)
{
    const auto time = [&times](const std::string& name) {
        const auto found = times.find(name);
        return found == times.end() ? 0.0 : found->second;
    };
    std::printf("\nprocessor time, period 10 and period 10000 (goal: within 25 %%)\n");
    std::vector<std::string> periodic;
    for (const Windowed& windowed : windowedKernels()) {
        periodic.emplace_back(windowed.name);
    }
    for (const auto& [name, kernel] : otherPeriodicKernels()) {
        periodic.emplace_back(name);
    }
    for (const std::string& name : periodic) {
        const double short_ = time(rowName("kernel", name.c_str(), 10));
        const double long_ = time(rowName("kernel", name.c_str(), 10'000));
        if (short_ > 0 && long_ > 0) {
            std::printf("  %-18s %8.3f ms  %8.3f ms  %+6.1f %%\n", name.c_str(), short_ / 1000, long_ / 1000,
                        (long_ / short_ - 1) * 100);
        }
    }
    std::printf("\nreference time / kernel time (should grow about with the period)\n");
    std::printf("  %-18s %10s %10s %10s\n", "kernel", "p=10", "p=100", "p=1000");
    for (const Windowed& windowed : windowedKernels()) {
        std::printf("  %-18s", windowed.name);
        for (int period : {10, 100, 1'000}) {
            const double kernel = time(rowName("kernel", windowed.name, period));
            const double reference = time(rowName("reference", windowed.name, period));
            if (kernel > 0 && reference > 0) {
                std::printf(" %10.1f", reference / kernel);
            } else {
                std::printf(" %10s", "-");
            }
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Keep freed series in the heap, as a running program's warm heap does.
    // glibc otherwise returns a freed history of 1 MB or more to the system
    // and the next kernel faults every page in again, which on a loaded
    // machine costs more than the kernel itself and drowns what is measured.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    registerAll();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter.times);
    benchmark::Shutdown();
    return 0;
}
