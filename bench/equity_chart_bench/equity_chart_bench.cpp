// The realised curve of 20,000 closed trades: ordering and summing them, and
// painting the curve into a wide antialiased image, on the offscreen platform.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/models/trades.h"
#include "workspace/ui/native_pages/performance_curve.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int equityBenchTrades = 20000;

// The fixed seed gives both benchmarks the same trades. Profits average 2.5, so their sum drifts
// upwards instead of hovering around zero.
QList<velk::models::Trade> equityBenchTradeList()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> profit(-40, 45);
    std::uniform_int_distribution<int> second(0, 59);
    QList<velk::models::Trade> trades;
    trades.reserve(equityBenchTrades);
    for (int i = 0; i < equityBenchTrades; ++i) {
        velk::models::Trade trade;
        // Forty trades a day over months of 28 days keep every date valid: trade 1,200 has day 30,
        // which is 2024-02-03. After 336 days the dates start again at January, and hours wrap
        // within a day (trade 23 closes at 23:23, trade 24 at 00:24), so list order is not time
        // order.
        const int day = i / 40;
        trade.ticket = QString::number(100000 + i);
        trade.day = QStringLiteral("2024-%1-%2").arg(1 + day / 28 % 12, 2, 10, QLatin1Char('0')).arg(1 + day % 28, 2, 10, QLatin1Char('0'));
        // Shuffled seconds: the ordering has real work to do.
        trade.closedAt = trade.day + QStringLiteral("T%1:%2:%3Z")
                                         .arg(i % 24, 2, 10, QLatin1Char('0'))
                                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                                         .arg(second(random), 2, 10, QLatin1Char('0'));
        trade.profit = profit(random);
        trade.commission = -0.7;
        trade.swap = -0.1;
        trades << trade;
    }
    return trades;
}

void orderAndSumCurve(benchmark::State& state)
{
    const QList<velk::models::Trade> trades = equityBenchTradeList();
    for (auto _ : state) {
        // The source list is const and stays unordered, so every iteration sorts the same input.
        QList<velk::models::Trade> ordered = velk::models::chronologicalTrades(trades);
        auto curve = velk::models::realizedCurve(ordered);
        benchmark::DoNotOptimize(curve);
    }
}
BENCHMARK(orderAndSumCurve)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void paintCurve(benchmark::State& state)
{
    // Ordering and summing happen once, outside the loop; only painting is timed.
    const auto curve = velk::models::realizedCurve(velk::models::chronologicalTrades(equityBenchTradeList()));
    // Argument 0 paints without the optional value, argument 1 with 9,000, so the two runs show
    // what it costs.
    const velk::ui::PerformanceCurvePainter painter(*curve, velk::ui::accent::blue, Qt::lightGray, Qt::darkGray,
                                                    QString(), state.range(0) ? std::optional<int>(9000) : std::nullopt);
    QImage image(1200, 320, QImage::Format_ARGB32);
    for (auto _ : state) {
        // Clearing keeps antialiased edges from building up over earlier frames; its cost is part
        // of the measured time.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        painter.paint(p, QSizeF(1200, 320));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintCurve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
