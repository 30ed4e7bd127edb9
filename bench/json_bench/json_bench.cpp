/*
 * Times decoding a JSON reply of trades, comparing two decoded replies and deriving statistics
 * from a list of trades. The trades are written as text from a running index, so every run sees
 * the same input. That text is either packed into one reply of fixed size, which the two decoders
 * and the comparison share, or decoded trade by trade into models for the statistics. Input is
 * built before the timed loops, and where an iteration needs a fresh object, the timer is paused
 * while it is prepared.
 */
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/trades.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

namespace models = velk::models;

// One closed trade as the review and history reads send it (about 200 bytes).
std::string tradeText(int i)
{
    char text[512];
    // Days stay within 1 to 28, so every date exists. Closing times do not rise with i: trade 27
    // closes on day 28 and trade 28 on day 1 again, so the chronological sort has real work.
    const int day = i % 28 + 1;
    std::snprintf(text, sizeof text,
                  R"({"ticket":%d,"symbol":"%s","side":"%s","day":"2025-03-%02d","closedAt":"2025-03-%02dT%02d:%02d:%02d",)"
                  R"("lots":%.2f,"closePrice":%.2f,"profit":%.2f,"commission":-2.5,"swap":%.1f,"magic":%d})",
                  40'000'000 + i, i % 3 == 0 ? "EURUSD" : "XAUUSD", i % 2 == 0 ? "Buy" : "Sell", day, day, i % 24,
                  i % 60, (i * 7) % 60, 0.01 * (i % 50 + 1), 2301.5 + i * 0.41, (i % 7 - 3) * 13.25 + 0.5,
                  (i % 5 - 2) * 0.1, i % 4 == 0 ? 0 : 26'081'017);
    return text;
}

// A review reply of 400,000 bytes: about 2,000 trade objects, the largest reply
// decoded on the UI thread.
const QByteArray& reply()
{
    static const QByteArray bytes = [] {
        constexpr std::size_t target = 400'000;
        std::string text = R"({"complete":true,"currency":"USD","warning":"","trades":[)";
        const std::string tail = R"(],"checkedAt":1767225600000,"cashFlowsComplete":true,"note":")";
        for (int i = 0;; ++i) {
            const std::string trade = (i ? "," : "") + tradeText(i);
            // The 2 bytes are the closing quote and brace. Since this check leaves room for them
            // and the tail, the padding length below cannot underflow.
            if (text.size() + trade.size() + tail.size() + 2 > target) {
                break;
            }
            text += trade;
        }
        text += tail;
        // The tail ends inside the open text of "note", so the padding becomes that text and the
        // JSON stays valid at exactly the target size.
        text.append(target - text.size() - 2, 'x');
        text += "\"}";
        return QByteArray(text.data(), qsizetype(text.size()));
    }();
    return bytes;
}

void BM_DecodeModels(benchmark::State& state)
{
    const QByteArray& bytes = reply();
    for (auto _ : state) {
        velk::Json value = models::decodeJson(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["bytes"] = double(bytes.size());
    // Decoded once more after the loop, so counting the trades costs no measured time.
    state.counters["trades"] = double(models::decodeJson(bytes)["trades"].size());
}
BENCHMARK(BM_DecodeModels)->Unit(benchmark::kMillisecond);

// The reference: Qt's own decoder on the same bytes.
void BM_DecodeQJsonDocument(benchmark::State& state)
{
    const QByteArray& bytes = reply();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeQJsonDocument)->Unit(benchmark::kMillisecond);

// Every store read compares the refreshed reply with the cached one.
void BM_SameJsonEqualReplies(benchmark::State& state)
{
    const velk::Json a = models::decodeJson(reply());
    // Decoded separately instead of copied from a. Equal content offers no difference at which a
    // comparison could stop early.
    const velk::Json b = models::decodeJson(reply());
    for (auto _ : state) {
        benchmark::DoNotOptimize(models::sameJson(a, b));
    }
}
BENCHMARK(BM_SameJsonEqualReplies)->Unit(benchmark::kMillisecond);

QList<models::Trade> sampleTrades(int count)
{
    QList<models::Trade> trades;
    trades.reserve(count);
    for (int i = 0; i < count; ++i) {
        trades.append(models::Trade::fromJson(models::decodeJson(QByteArray::fromStdString(tradeText(i)))));
    }
    return trades;
}

void useEveryStatistic(const models::Performance& performance)
{
    benchmark::DoNotOptimize(performance.complete());
    benchmark::DoNotOptimize(performance.net());
    benchmark::DoNotOptimize(performance.winners().size());
    benchmark::DoNotOptimize(performance.losers().size());
    benchmark::DoNotOptimize(performance.winRate());
    benchmark::DoNotOptimize(performance.averageWinner());
    benchmark::DoNotOptimize(performance.averageLoss());
    benchmark::DoNotOptimize(performance.payoff());
    benchmark::DoNotOptimize(performance.breakEven());
    benchmark::DoNotOptimize(performance.profitFactor());
    benchmark::DoNotOptimize(performance.drawdown());
    benchmark::DoNotOptimize(performance.days().size());
}

// All derived statistics of a performance on first use (its trades already in
// order).
void BM_PerformanceFirstUse(benchmark::State& state)
{
    const QList<models::Trade> trades = sampleTrades(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // A new object for each iteration, built while the timer is paused: a second read of the
        // same one would no longer be a first use.
        auto performance = std::make_unique<models::Performance>(trades, true, QStringLiteral("USD"), QString());
        state.ResumeTiming();
        useEveryStatistic(*performance);
        state.PauseTiming();
        performance.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PerformanceFirstUse)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The same with the construction: the chronological sort included.
void BM_PerformanceBuildAndFirstUse(benchmark::State& state)
{
    const QList<models::Trade> trades = sampleTrades(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // The reply's own list, as fromJson hands it over.
        QList<models::Trade> own = trades;
        // QList copies share their buffer until one is changed. Detaching here makes the deep copy
        // while the timer is paused; otherwise the sort would pay for it.
        own.detach();
        state.ResumeTiming();
        // Destroyed at the end of the iteration with the timer running, so its release counts
        // here, unlike in BM_PerformanceFirstUse.
        const models::Performance performance(std::move(own), true, QStringLiteral("USD"), QString());
        useEveryStatistic(performance);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PerformanceBuildAndFirstUse)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oNLogN)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
