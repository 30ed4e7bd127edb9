// The study engine and its cache over a full chart history of 120,000 bars.
// Goals: "Relative Strength Index" in at most 10 ms, the bar check and the
// series extraction included; "Hull Moving Average" at length 10,000 within
// 25 % of its time at length 10 (the ratio follows the run); a cache hit (key
// text, digest, move to the most recent end) in at most 50 µs; and the copy
// of the bars that one calculation's worker owns in at most 3 ms.

#include "tests/support/study_bars.h"
#include "tests/support/warm_heap.h"
#include "workspace/core/native_chart/studies/study_cache.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace velk::workspace;

const BarList& studyBenchHistory()
{
    static const BarList bars = velk::testing::studyBars(std::size_t(maxStudyBars));
    return bars;
}

void BM_RelativeStrengthIndex(benchmark::State& state)
{
    const BarList& bars = studyBenchHistory();
    const NativeStudyEngine engine;
    const velk::Json inputs = velk::Json{{"length", 14}};
    const velk::Json options = velk::Json::object();
    for (auto _ : state) {
        NativeStudyResult result = engine.calculate(QStringLiteral("Relative Strength Index"), bars, false, inputs, options);
        benchmark::DoNotOptimize(result);
    }
}

void BM_HullMovingAverage(benchmark::State& state)
{
    const BarList& bars = studyBenchHistory();
    const NativeStudyEngine engine;
    const velk::Json inputs = velk::Json{{"length", state.range(0)}};
    const velk::Json options = velk::Json::object();
    for (auto _ : state) {
        NativeStudyResult result = engine.calculate(QStringLiteral("Hull Moving Average"), bars, false, inputs, options);
        benchmark::DoNotOptimize(result);
    }
}

QCoro::Task<NativeStudyResult> studyBenchCalculate(NativeStudyCalculation calculation)
{
    NativeStudyResult result =
        NativeStudyEngine().calculate(calculation.name, calculation.bars, calculation.auxiliaryPlots,
                                      calculation.numericInputs, calculation.options);
    co_return result;
}

QCoro::Task<void> studyBenchTake(QCoro::Task<NativeStudyResult> task, std::optional<NativeStudyResult>* into)
{
    NativeStudyResult result = co_await std::move(task);
    into->emplace(std::move(result));
}

// A cache of 16 RSI results with their smoothing lines over the full history
// (about 30 MB, as many as its byte budget holds); every iteration asks for
// the least recently used one, so each hit moves an entry across the list.
void BM_CacheHit(benchmark::State& state)
{
    NativeStudyCache cache(NativeCalculationQueue(), studyBenchCalculate);
    std::vector<NativeStudyCacheRequest> requests;
    for (int i = 0; i < 16; ++i) {
        NativeStudyCacheRequest request;
        request.owner = QStringLiteral("member");
        request.accountId = QStringLiteral("acc-1");
        request.instrument = QStringLiteral("XAU_USD");
        request.timeframe = QStringLiteral("M5");
        request.dataRevision = QStringLiteral("revision-1");
        request.cacheScope = QStringLiteral("[\"s1\",\"\",\"\"]");
        request.calculation.name = QStringLiteral("Relative Strength Index");
        request.calculation.bars = studyBenchHistory();
        request.calculation.numericInputs = velk::Json{{"length", 2 + i}, {"smoothingLength", 14}};
        request.calculation.options = velk::Json{{"smoothingLine", "SMA"}};
        request.calculation.auxiliaryPlots = true;
        std::optional<NativeStudyResult> result;
        studyBenchTake(cache.load(request), &result);
        requests.push_back(std::move(request));
    }
    if (cache.keys().size() != qsizetype(requests.size())) {
        state.SkipWithError("the results do not fit the cache");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        std::optional<NativeStudyResult> result;
        studyBenchTake(cache.load(requests[next]), &result);
        if (!result) {
            state.SkipWithError("not a hit");
            break;
        }
        next = (next + 1) % requests.size();
    }
}

void BM_CopyBarsForOneCalculation(benchmark::State& state)
{
    const BarList& bars = studyBenchHistory();
    for (auto _ : state) {
        BarList owned = nativeStudyOwnedBars(bars);
        benchmark::DoNotOptimize(owned);
    }
}

class StudyBenchReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_RelativeStrengthIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HullMovingAverage)->Arg(10)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyBarsForOneCalculation)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    velk::testing::keepHeapWarm();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    StudyBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double shortLength = reporter.times["BM_HullMovingAverage/10"];
    const double longLength = reporter.times["BM_HullMovingAverage/10000"];
    if (shortLength > 0 && longLength > 0) {
        std::printf("\nHull Moving Average, length 10,000 against length 10 (goal: within 25 %%): %+.1f %%\n",
                    (longLength / shortLength - 1) * 100);
    }
    benchmark::Shutdown();
    return 0;
}
