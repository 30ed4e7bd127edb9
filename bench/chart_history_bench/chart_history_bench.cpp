// The candle history archive and the live bar at their largest sizes:
// - one page of 10,000 candles with its three series added to an archive and
//   read back (encode, write, read, decode): goal ≤ 80 ms in total, of which
//   the UI thread's part (queue bookkeeping, index write) ≤ 5 ms. The "Time"
//   column is the wall time of the round trip; the "CPU" column is the CPU
//   time of the benchmark's thread alone, which is the UI thread: the worker
//   tasks run on the pool's threads, and the event loop sleeps while it waits;
// - ChartLivePrice::bars after a new tick over 30,000 bars: goal ≤ 1 ms; a
//   call with nothing changed gives the cached list without copying it.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/series/chart_archive.h"
#include "workspace/core/native_chart/series/chart_live_price.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using velk::Json;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::ChartArchive;
using velk::workspace::ChartLivePrice;
using velk::workspace::ChartPriceTick;

constexpr double historyStart = 1'600'000'020.0;

// A chart payload of `count` one-minute candles with the maker's three series.
Json historyPage(int count)
{
    Json candles = Json::array();
    Json e200 = Json::array();
    Json e69 = Json::array();
    Json rsi = Json::array();
    for (int i = 0; i < count; ++i) {
        const double open = 4000 + 10 * std::sin(i * 0.01);
        const double close = open + std::sin(i * 0.7);
        candles.push_back(Json{{"time", historyStart + 60.0 * i}, {"open", open},
                               {"high", std::max(open, close) + 0.4}, {"low", std::min(open, close) - 0.4},
                               {"close", close}, {"volume", 100 + i % 50}, {"complete", true}});
        e200.push_back(open - 1.25);
        e69.push_back(open + 1.25);
        rsi.push_back(50 + 20 * std::sin(i * 0.05));
    }
    return Json{{"timeframe", "M1"}, {"instrument", "XAU_USD"}, {"candles", std::move(candles)},
                {"e200", std::move(e200)}, {"e69", std::move(e69)}, {"rsi", std::move(rsi)}};
}

struct RoundTrip {
    QEventLoop* loop = nullptr;
    bool done = false;
    qsizetype candles = 0;
    std::exception_ptr failure;
};

QCoro::Task<void> historyRoundTrip(std::shared_ptr<ChartArchive> archive, Json page, std::shared_ptr<RoundTrip> trip)
{
    try {
        QCoro::Task<int> adding = archive->add(std::move(page));
        const int written = co_await std::move(adding);
        QCoro::Task<std::optional<Json>> reading = archive->at(historyStart);
        const std::optional<Json> read = co_await std::move(reading);
        trip->candles = read ? qsizetype((*read)["candles"].size()) : 0;
        if (written == 0 || trip->candles != written) {
            throw std::runtime_error("the page did not come back");
        }
    } catch (...) {
        trip->failure = std::current_exception();
    }
    trip->done = true;
    if (trip->loop) {
        trip->loop->quit();
    }
}

template <typename T>
T waitForHistory(QCoro::Task<T> task)
{
    std::optional<T> value;
    bool done = false;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>* out, bool* finished) -> QCoro::Task<void> {
        T result = co_await std::move(inner);
        out->emplace(std::move(result));
        *finished = true;
    };
    QCoro::Task<void> waiting = wrapper(std::move(task), &value, &done);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return std::move(*value);
}

void BM_HistoryPageRoundTrip(benchmark::State& state)
{
    QTemporaryDir dir;
    const Json source = historyPage(10'000);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = dir.filePath(QStringLiteral("archive-%1").arg(round++));
        std::shared_ptr<ChartArchive> archive = waitForHistory(ChartArchive::acquire(folder));
        Json page = source;
        auto trip = std::make_shared<RoundTrip>();
        QEventLoop loop;
        trip->loop = &loop;
        state.ResumeTiming();

        QCoro::Task<void> running = historyRoundTrip(archive, std::move(page), trip);
        if (!trip->done) {
            loop.exec();
        }

        state.PauseTiming();
        if (trip->failure) {
            std::rethrow_exception(trip->failure);
        }
        ChartArchive::forget(folder);
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["candles"] = 10'000;
}

BarList liveHistory(int count)
{
    BarList bars;
    bars.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double open = 4000 + 10 * std::sin(i * 0.01);
        bars.append(Bar(historyStart + 60.0 * i, open, open + 1, open - 1, open + 0.5, 100));
    }
    return bars;
}

void BM_LiveBarsAfterATick(benchmark::State& state)
{
    const BarList bars = liveHistory(30'000);
    const double anchor = bars.constLast().time();
    ChartLivePrice live;
    double time = anchor;
    for (auto _ : state) {
        time += 0.5;
        live.add(ChartPriceTick{QStringLiteral("XAU_USD"), 4001, 4001.5, time});
        BarList shown = live.bars(bars, u"M1", anchor);
        benchmark::DoNotOptimize(shown);
    }
}

void BM_LiveBarsUnchanged(benchmark::State& state)
{
    const BarList bars = liveHistory(30'000);
    const double anchor = bars.constLast().time();
    ChartLivePrice live;
    live.add(ChartPriceTick{QStringLiteral("XAU_USD"), 4001, 4001.5, anchor + 1});
    const BarList first = live.bars(bars, u"M1", anchor);
    for (auto _ : state) {
        BarList shown = live.bars(bars, u"M1", anchor);
        if (!velk::workspace::sameBarList(shown, first)) {
            state.SkipWithError("the cached list was copied");
            break;
        }
        benchmark::DoNotOptimize(shown);
    }
}

} // namespace

BENCHMARK(BM_HistoryPageRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiveBarsAfterATick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveBarsUnchanged)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
