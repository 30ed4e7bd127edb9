// The research report's heavy steps: the trade CSV of 20,000 trades (goal:
// under 150 ms) and the cache's read of a 15,000,000-character report,
// validation included (goal: under 500 ms).

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/research/research_cache.h"
#include "workspace/core/research/research_record.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// One simulated trade as the service sends it (about 900 characters): every
// CSV column, partial closes, a rule trace and ZEL signals, with values spread
// as a real test spreads them.
std::string tradeText(int i)
{
    // The state lives on between calls, so trades keep varying instead of repeating. The same i
    // gives a different trade the next time it is asked for.
    static quint32 state = 7;
    const auto next = [] {
        state = state * 1'664'525u + 1'013'904'223u;
        // The low bits of such a generator repeat quickly: the lowest one simply alternates, which
        // would make next() % 2 a strict on-off pattern. Dropping eight bits avoids that and
        // leaves values below 16,777,216, which fit an int.
        return state >> 8;
    };
    // Seconds, with one trade every 15 minutes.
    const long time = 1'735'664'400L + long(i) * 900L;
    const double entry = 2000.0 + (next() % 80'000) / 100.0;
    // Must stay larger than the longest trade: snprintf cuts what does not fit, and a cut trade
    // would no longer parse as JSON.
    char text[2048];
    // About a third of the trades get a signal name holding a comma and escaped quotes, characters
    // that a CSV field has to quote. For pnl, realized and delta the int cast comes before the
    // subtraction, because next() is unsigned and 5 - 20,000 would wrap around instead of giving
    // -19,995.
    std::snprintf(
        text, sizeof text,
        "{\"time\":%ld,\"bull\":%s,\"signal\":\"%s\",\"entry\":%.2f,\"entryFill\":%.2f,\"stop\":%.2f,"
        "\"target\":%.2f,\"riskCash\":%.1f,\"units\":%u,\"outcome\":\"%s\",\"exitTime\":%ld,\"exitFill\":%.2f,"
        "\"pnl\":%.2f,\"gross\":%.2f,\"costs\":%.2f,\"r\":%.3f,\"bars\":%u,\"buyers\":%.1f,\"sellers\":%.1f,"
        "\"delta\":%d,\"stopSource\":\"order block\",\"ambiguous\":%s,\"realized\":%.2f,\"remainingUnits\":0,"
        "\"activeStop\":%.2f,\"breakevenTime\":%ld,\"bottom\":%.2f,\"top\":%.2f,\"contactTime\":%ld,"
        "\"partials\":[{\"rr\":1,\"percent\":50,\"time\":%ld,\"pnl\":%.2f},{\"rr\":2,\"percent\":25,\"time\":null,"
        "\"pnl\":0}],\"ruleTrace\":[{\"stage\":\"Order block\",\"time\":%ld,\"passed\":true,\"conditions\":["
        "{\"condition\":\"Buyers share\",\"frame\":\"M5\",\"actual\":%.1f,\"passed\":true},{\"condition\":"
        "\"ZEL delta\",\"frame\":\"M15\",\"actual\":%d,\"passed\":true}]}],\"zelSignals\":[{\"signal\":"
        "\"Bullish flip\",\"time\":%ld,\"delta\":%d}]}",
        time, next() % 2 ? "true" : "false", next() % 3 ? "Sweep and retest" : "Break, \\\"strong\\\"", entry,
        entry + 0.12, entry - 4.5, entry + 9.0, 50.0 + next() % 200, next() % 500 + 1,
        next() % 5 ? "Target" : "Stop", time + 3600, entry + 8.8, (int(next() % 40'000) - 20'000) / 100.0,
        (int(next() % 40'000) - 20'000) / 100.0, -(next() % 500) / 100.0, (int(next() % 6000) - 2000) / 1000.0,
        next() % 90 + 1, 40.0 + next() % 400 / 10.0, 60.0 - next() % 400 / 10.0, int(next() % 2000) - 1000,
        next() % 9 ? "false" : "true", (int(next() % 40'000) - 20'000) / 100.0, entry + 0.5, time + 1800,
        entry - 3.0, entry + 1.0, time - 600, time + 1200, (next() % 20'000) / 100.0, time - 300,
        40.0 + next() % 400 / 10.0, int(next() % 2000) - 1000, time - 300, int(next() % 2000) - 1000);
    return text;
}

// Goes on until both limits are met. With 20,000 and no minimum length it writes exactly 20,000
// trades; with 0 and 15,000,000 the length alone decides, and the text overshoots by less than one
// trade and its comma.
std::string tradesText(int trades, std::size_t atLeastChars = 0)
{
    std::string text = "[";
    for (int i = 0; i < trades || text.size() < atLeastChars; ++i) {
        text += (i ? "," : "") + tradeText(i);
    }
    return text + "]";
}

// Blocks until the coroutine has finished, running a Qt event loop meanwhile, so the application
// object in main must already exist.
template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void BM_TradeCsv20000(benchmark::State& state)
{
    const velk::Json trades = velk::Json::parse(tradesText(20'000));
    // These pointers refer to elements inside trades, which must therefore outlive the list and
    // stay unchanged. Parsing and collecting happen before the loop and are not timed.
    const std::vector<const velk::Json*> maps = [&] {
        std::vector<const velk::Json*> list;
        for (const velk::Json& trade : trades) {
            list.push_back(&trade);
        }
        return list;
    }();
    qsizetype chars = 0;
    for (auto _ : state) {
        const QString csv = velk::workspace::researchCsv(maps);
        chars = csv.size();
        benchmark::DoNotOptimize(csv);
    }
    state.counters["csv_chars"] = double(chars);
}

void BM_CacheRead15MillionChars(benchmark::State& state)
{
    using velk::workspace::ResearchCache;
    // Declared before the cache so that it is destroyed after it; its destructor removes the
    // directory with the entry in it.
    QTemporaryDir root;
    ResearchCache cache([path = root.path()] { return path; });
    velk::Json result = velk::Json::object();
    result["count"] = 180'000;
    result["report"] = velk::Json{{"net", 1234.5}, {"trades", velk::Json::parse(tradesText(0, 15'000'000))}};
    const QString owner = QStringLiteral("member-1");
    const QString market = QStringLiteral("XAU_USD:quenzar-premium");
    const QString frame = QStringLiteral("M5");
    // Written once, untimed. The reads below must use the same owner, market and frame to find
    // this entry.
    run(cache.write(owner, market, frame, velk::Json::object(), result));
    // Taken from the encoded result, wrapper fields included, so it need not equal the 15,000,000
    // characters asked for.
    std::size_t chars = velk::models::encodeJson(result).size();
    for (auto _ : state) {
        std::optional<velk::Json> entry = run(cache.read(owner, market, frame));
        // A missing entry would otherwise pass as a very fast read. After SkipWithError the loop
        // has to be left by hand, hence the return.
        if (!entry) {
            state.SkipWithError("the report did not read back");
            return;
        }
        benchmark::DoNotOptimize(entry);
    }
    state.counters["entry_chars"] = double(chars);
}

} // namespace

BENCHMARK(BM_TradeCsv20000)->Unit(benchmark::kMillisecond);
// A fixed count spares the library's trial runs, each of which would generate and write the large
// report again.
BENCHMARK(BM_CacheRead15MillionChars)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    // Needed by the event loop in run(), so it is created before any benchmark starts.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
