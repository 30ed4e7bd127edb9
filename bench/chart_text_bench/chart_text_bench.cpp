// Chart texts as the chart view makes them on every paint: price labels
// (goal ≤ 3 µs each), the zone resolved for every time-axis label and
// crosshair move once the zone list is loaded (goal ≤ 2 µs), and the session
// breaks of 30,000 candles (goal ≤ 10 ms).

#include "workspace/core/native_chart/series/chart_price_format.h"
#include "workspace/core/native_chart/series/chart_time.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <vector>

namespace {

using namespace velk::workspace;

// Prices of a gold-like instrument, varied so no text repeats.
void formatPrice(benchmark::State& state, int decimals, const QString& precision)
{
    double price = 2'345.12345;
    for (auto _ : state) {
        QString text = nativeChartFormatPrice(decimals, precision, price);
        benchmark::DoNotOptimize(text);
        price += 0.00017;
    }
}
BENCHMARK_CAPTURE(formatPrice, five_decimals, 5, QStringLiteral("5"));
BENCHMARK_CAPTURE(formatPrice, instrument_default, 2, QStringLiteral("default"));
BENCHMARK_CAPTURE(formatPrice, thirty_seconds, 2, QStringLiteral("1/32"));

void resolveTimeZone(benchmark::State& state, const QString& setting)
{
    benchmark::DoNotOptimize(nativeChartResolveTimeZone(setting)); // the one load
    for (auto _ : state) {
        NativeChartTimeZone zone = nativeChartResolveTimeZone(setting);
        benchmark::DoNotOptimize(zone);
    }
}
BENCHMARK_CAPTURE(resolveTimeZone, phnom_penh, QStringLiteral("Asia/Phnom_Penh"));
BENCHMARK_CAPTURE(resolveTimeZone, exchange, QStringLiteral("exchange"));

// 30,000 five-minute candles from 2026-01-05, in the chart's own zone.
void sessionBreaks(benchmark::State& state, const QString& setting)
{
    std::vector<double> times;
    for (int i = 0; i < 30'000; ++i) {
        times.push_back(1'767'571'200.0 + 300.0 * i);
    }
    const NativeChartTimeZone zone = nativeChartResolveTimeZone(setting);
    for (auto _ : state) {
        QList<qsizetype> breaks = nativeChartSessionBreakIndices(times, zone);
        benchmark::DoNotOptimize(breaks);
    }
}
BENCHMARK_CAPTURE(sessionBreaks, exchange, QStringLiteral("exchange"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sessionBreaks, new_york, QStringLiteral("America/New_York"))->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
