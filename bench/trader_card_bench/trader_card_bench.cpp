// An own trader card over a month of 2,000 closed trades, as the account
// overview builds it on the UI thread: the first read of every derived value
// (goal: under 2 ms) and a second read, which must cost next to nothing since
// every value is kept.

#include "workspace/core/models/trades.h"
#include "workspace/core/trader_card/trader_card.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Builds a repeatable list of 2,000 trades and times reading a trader card made from it. One
// benchmark makes a new performance and card in each iteration, the other reads a single card that
// has been read once before timing starts. Both go through the same list of reads, so their times
// differ by what the first pass has to work out. The generator's seed and the card's moment are
// fixed, which keeps the figures of separate runs comparable.
QList<velk::models::Trade> cardBenchTrades()
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> profit(-40, 45);
    const QStringList symbols = {QStringLiteral("XAUUSD"), QStringLiteral("EURUSD"), QStringLiteral(" GBPUSD"),
                                 QStringLiteral("USDJPY"), QStringLiteral("BTCUSD"), QStringLiteral("US30")};
    QList<velk::models::Trade> trades;
    for (int i = 0; i < 2000; ++i) {
        velk::models::Trade trade;
        trade.ticket = QString::number(500000 + i);
        trade.symbol = symbols[int(random() % symbols.size())];
        // Symbol, side, profit and magic draw from one generator in this order; adding or moving a
        // draw changes all the trades after it.
        trade.side = random() % 2 ? QStringLiteral("buy") : QStringLiteral("sell");
        trade.day = QStringLiteral("2026-04-%1").arg(1 + i % 30, 2, 10, QLatin1Char('0'));
        // Trade 61 closes on day 02 (1 + 61 % 30) at 13:01:07 (61 % 24 and 61 % 60). Days wrap
        // after 30 trades, so the list is not in order of closing time.
        trade.closedAt = trade.day + QStringLiteral(" %1:%2:07").arg(i % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        trade.profit = profit(random);
        trade.commission = -0.7;
        trade.swap = -0.1;
        trade.magic = double(random() % 3);
        trades << trade;
    }
    return trades;
}

void readEverything(const velk::workspace::TraderCard& card)
{
    // Without DoNotOptimize the compiler could drop a read whose result goes nowhere.
    benchmark::DoNotOptimize(card.trades() + card.winners() + card.losers());
    benchmark::DoNotOptimize(card.winRate());
    benchmark::DoNotOptimize(card.profitFactor());
    benchmark::DoNotOptimize(card.payoff());
    benchmark::DoNotOptimize(card.days().size());
    benchmark::DoNotOptimize(card.tradingDays() + card.greenDays() + card.redDays());
    benchmark::DoNotOptimize(card.bestStreak() + card.currentStreak());
    benchmark::DoNotOptimize(card.markets().size());
    benchmark::DoNotOptimize(card.hours());
    benchmark::DoNotOptimize(card.busiestHour());
    benchmark::DoNotOptimize(card.curve());
    benchmark::DoNotOptimize(card.automatedShare());
    benchmark::DoNotOptimize(card.buyShare());
    benchmark::DoNotOptimize(card.style());
    benchmark::DoNotOptimize(card.balance());
    benchmark::DoNotOptimize(card.pnl());
}

// A fresh performance each time, so that nothing it keeps is reused either.
void firstRead(benchmark::State& state)
{
    const QList<velk::models::Trade> trades = cardBenchTrades();
    const QDateTime month(QDate(2026, 4, 15), QTime(12, 0), Qt::UTC);
    for (auto _ : state) {
        // Making and destroying the performance and the card is part of the measured time;
        // building the trades is not.
        const velk::workspace::TraderCard card(velk::models::Performance(trades, true, QStringLiteral("USD"), {}), month);
        readEverything(card);
    }
}
BENCHMARK(firstRead)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void secondRead(benchmark::State& state)
{
    const velk::workspace::TraderCard card(
        velk::models::Performance(cardBenchTrades(), true, QStringLiteral("USD"), {}),
        QDateTime(QDate(2026, 4, 15), QTime(12, 0), Qt::UTC));
    readEverything(card);
    for (auto _ : state)
        readEverything(card);
}
BENCHMARK(secondRead)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
