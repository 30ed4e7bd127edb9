// Committing a 1,000-drawing list on a mounted chart, as the release of a
// drag does: the undo history's replace, the chart document, and the hand
// over to the layout session and the market drawings session, without
// waiting for their writes. Goal ≤ 60 ms.

#include "bench/chart_geometry_bench/chart_bench_data.h"
#include "workspace/core/native_chart/documents/layout_repository.h"
#include "workspace/core/native_chart/drawings/market_drawings.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace velk;

// The service side answers at once; the bench never waits for it.
class BenchMarketRemote final : public workspace::NativeMarketDrawingsRemote {
public:
    QCoro::Task<workspace::NativeMarketDrawingsServerSet> read(QString) override { co_return {}; }
    QCoro::Task<qint64> write(QString, qint64 base, workspace::NativeDrawingMaps) override { co_return base + 1; }
};

QList<workspace::NativeDrawingRef> benchDrawings(int count, const QString& moved)
{
    QList<workspace::NativeDrawingRef> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("drawing-") + QString::number(i);
        const double shift = id == moved ? 37 : 0;
        list.append(workspace::NativeDrawing::create(
            id, i % 3 == 0 ? QStringLiteral("rectangle") : QStringLiteral("trend_line"),
            {workspace::NativeAnchor(1'767'225'600 + i * 60.0 + shift, 2000 + i * 0.1),
             workspace::NativeAnchor(1'767'229'200 + i * 60.0, 2010 + i * 0.1)},
            {.text = i % 10 == 0 ? QStringLiteral("Level ") + QString::number(i) : QString()}));
    }
    return list;
}

void commitThousandDrawings(benchmark::State& run)
{
    platform::SystemClock clock;
    QTemporaryDir root;
    ui::NativeChartCandidateOptions options;
    options.layoutRepository = std::make_shared<workspace::NativeLayoutRepository>(root.path() + QStringLiteral("/l"));
    options.marketDrawings = std::make_shared<workspace::NativeMarketDrawingsRepository>(
        std::make_shared<BenchMarketRemote>(), clock, root.path() + QStringLiteral("/m"));
    ui::NativeChartCandidateState state(
        ui::NativeChartCandidate(bench::chartBenchBars(2000), QStringLiteral("member-1"), QStringLiteral("acc-1"),
                                 QStringLiteral("r1"), false, QStringLiteral("XAU_USD"), QStringLiteral("M5"),
                                 QStringLiteral("s"), options),
        {.clock = &clock, .timers = &clock});
    state.mount();
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
    }
    // Two lists that differ in one moved drawing, so every commit changes.
    const QList<workspace::NativeDrawingRef> first = benchDrawings(1000, QStringLiteral("drawing-500"));
    const QList<workspace::NativeDrawingRef> second = benchDrawings(1000, QStringLiteral("drawing-501"));
    state.commitDrawings(first);
    bool flip = false;
    for (auto _ : run) {
        state.commitDrawings(flip ? first : second);
        flip = !flip;
        run.PauseTiming();
        QCoreApplication::processEvents();
        run.ResumeTiming();
    }
    if (state.drawings.size() != 1000 || state.statusMessage) {
        run.SkipWithError("the commit was refused");
    }
    state.unmount();
}
BENCHMARK(commitThousandDrawings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
