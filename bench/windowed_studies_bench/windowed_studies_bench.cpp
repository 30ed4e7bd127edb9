// The windowed and stateful studies through the engine over a full chart history of
// 120,000 one-minute bars. Goals: every name with default inputs in at most
// 20 ms; the windowed studies at the largest window the budget allows on that
// history (length 200) in at most 150 ms each; "52 Week High/Low" in at most
// 20 ms although its window then spans the whole history, which shows that
// its queues never rescan.

#include "tests/support/study_bars.h"
#include "tests/support/warm_heap.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace velk::workspace;

constexpr const char* windowedBenchNames[] = {
    "Arnaud Legoux Moving Average", "Moving Average Hamming", "Moving Average Adaptive", "McGinley Dynamic",
    "Guppy Multiple Moving Average", "Moving Average Multiple", "Moving Average Channel", "Aroon",
    "Average Directional Index", "Directional Movement", "Commodity Channel Index", "Fisher Transform",
    "Chande Kroll Stop", "SuperTrend", "Ichimoku Cloud", "Williams Alligator", "Williams Fractal",
    "52 Week High/Low", "Pivot Points Standard", "Relative Vigor Index", "Relative Volatility Index",
    "Standard Error", "Standard Error Bands",
};

// The studies whose loops cost window × bars.
constexpr const char* windowedBenchWindowed[] = {
    "Arnaud Legoux Moving Average", "Moving Average Hamming", "Aroon", "Commodity Channel Index",
    "Standard Error Bands",
};

const BarList& windowedBenchHistory()
{
    static const BarList bars = velk::testing::studyBars(std::size_t(maxStudyBars));
    return bars;
}

void windowedBenchRun(benchmark::State& state, const char* name, const velk::Json& inputs)
{
    const BarList& bars = windowedBenchHistory();
    const NativeStudyEngine engine;
    const QString study = QString::fromLatin1(name);
    const velk::Json options = velk::Json::object();
    state.SetLabel(name);
    for (auto _ : state) {
        NativeStudyResult result = engine.calculate(study, bars, false, inputs, options);
        benchmark::DoNotOptimize(result);
    }
}

void BM_DefaultInputs(benchmark::State& state)
{
    windowedBenchRun(state, windowedBenchNames[state.range(0)], velk::Json::object());
}

void BM_LargestWindow(benchmark::State& state)
{
    windowedBenchRun(state, windowedBenchWindowed[state.range(0)], velk::Json{{"length", 200}});
}

class WindowedBenchReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                const bool windowed = run.benchmark_name().rfind("BM_LargestWindow", 0) == 0;
                const double goal = windowed ? 150 : 20;
                // Reported in milliseconds (the benchmarks' unit).
                const double time = run.GetAdjustedRealTime();
                if (time > goal) {
                    misses.push_back(run.benchmark_name() + " (" + run.report_label + "): " + std::to_string(time)
                                     + " ms, goal " + std::to_string(int(goal)) + " ms");
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::string> misses;
};

} // namespace

BENCHMARK(BM_DefaultInputs)->DenseRange(0, int(std::size(windowedBenchNames)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestWindow)->DenseRange(0, int(std::size(windowedBenchWindowed)) - 1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    velk::testing::keepHeapWarm();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    WindowedBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%s\n", reporter.misses.empty() ? "Every goal met." : "Goals missed:");
    for (const std::string& miss : reporter.misses) {
        std::printf("  %s\n", miss.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
