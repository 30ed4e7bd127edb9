// The engine's remaining families and the additional studies over a full
// chart history of 120,000 bars. Goals: every computed name with default
// inputs in at most 20 ms, the bar check included, except the three studies
// that rescan a window; "Rank Correlation Index" at length 200 (the whole
// budget on 120,000 bars) in at most 3 s on one worker; "Trend Strength Index"
// at length 200 and "Connors RSI" at rank length 200 in at most 1 s each.

#include "tests/support/study_bars.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <malloc.h>

#include <string>

namespace {

using namespace velk::workspace;

const BarList& studyFamiliesBenchHistory()
{
    static const BarList bars = velk::testing::studyBars(std::size_t(maxStudyBars));
    return bars;
}

void studyFamiliesBenchRun(benchmark::State& state, const QString& name, const velk::Json& inputs)
{
    const BarList& bars = studyFamiliesBenchHistory();
    const NativeStudyEngine engine;
    const velk::Json options = velk::Json::object();
    for (auto _ : state) {
        NativeStudyResult result = engine.calculate(name, bars, false, inputs, options);
        benchmark::DoNotOptimize(result);
    }
}

constexpr const char* studyFamiliesBenchDefaults[] = {
    "Volume", "Net Volume", "On Balance Volume", "Accumulation/Distribution", "Chaikin Money Flow",
    "Chaikin Oscillator", "Price Volume Trend", "Elder's Force Index", "VWMA", "VWAP", "Volume Oscillator",
    "Money Flow Index", "Ease of Movement", "Bollinger Bands", "Bollinger Bands %B", "Bollinger Bands Width",
    "Donchian Channels", "Price Channel", "Keltner Channels", "Envelopes", "MACD", "Price Oscillator",
    "Awesome Oscillator", "Accelerator Oscillator", "Chande Momentum Oscillator", "Stochastic", "Stochastic RSI",
    "Williams %R", "TRIX", "True Strength Indicator", "SMI Ergodic Indicator/Oscillator", "Majority Rule",
    "Choppiness Index", "Balance of Power", "Detrended Price Oscillator", "Coppock Curve", "Mass Index",
    "Chaikin Volatility", "Historical Volatility", "Volatility Close-to-Close", "Volatility Zero Trend Close-to-Close",
    "Vortex Indicator", "Ultimate Oscillator", "Know Sure Thing", "Klinger Oscillator", "Accumulative Swing Index",
    "Chop Zone", "Volatility O-H-L-C", "Volatility Index", "Parabolic SAR",
};

} // namespace

int main(int argc, char** argv)
{
    // Keep freed series in the heap, as a running program's warm heap does,
    // so that page faults of a fresh mapping do not drown what is measured.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    QCoreApplication app(argc, argv);
    for (const char* name : studyFamiliesBenchDefaults) {
        benchmark::RegisterBenchmark((std::string("defaults/") + name).c_str(), [name](benchmark::State& state) {
            studyFamiliesBenchRun(state, QString::fromLatin1(name), velk::Json::object());
        })->Unit(benchmark::kMillisecond);
    }
    const std::pair<const char*, velk::Json> budgeted[] = {
        {"Rank Correlation Index", velk::Json{{"length", 200}}},
        {"Trend Strength Index", velk::Json{{"length", 200}}},
        {"Connors RSI", velk::Json{{"rankLength", 200}}},
    };
    for (const auto& [name, inputs] : budgeted) {
        benchmark::RegisterBenchmark((std::string("budget/") + name).c_str(), [name, inputs](benchmark::State& state) {
            studyFamiliesBenchRun(state, QString::fromLatin1(name), inputs);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
