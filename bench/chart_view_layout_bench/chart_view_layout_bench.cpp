// One layout pass of the chart view's area, painting excluded. Goal: a
// 1,600 × 900 area with 500 drawings, a selection and two studies, median
// at most 3 ms.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

using namespace velk::workspace;
using namespace velk::ui;

// Times repeated layout passes of one chart area whose view, studies, drawings and selection are
// set up once beforehand. The loop only raises the paint revision and rebuilds the area. Bars and
// trend lines share this start time and a 300-second step, so line ends fall on bars. After the
// loop the selection toolbar is checked, so a run that laid out no selection ends as an error
// instead of a figure.
constexpr double layoutBenchStart = 1'700'000'000;

BarList layoutBenchBars(int count)
{
    BarList bars;
    bars.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double base = 2000 + 15 * std::sin(i * 0.05) + (i % 7);
        bars.append(Bar(layoutBenchStart + i * 300.0, base, base + 3, base - 3, base + 1, 100));
    }
    return bars;
}

void layoutPass(benchmark::State& run)
{
    // Declared before the view so that it outlives it, since the view is given its address both as
    // clock and as timers. Nothing here advances it, so its time stands still during the passes.
    velk::platform::ManualClock clock;
    NativeChartCandidateOptions options;
    options.initialStudyConfigurations = {NativeStudyConfiguration(QStringLiteral("study-0"), QStringLiteral("Momentum")),
                                          NativeStudyConfiguration(QStringLiteral("study-1"),
                                                                   QStringLiteral("Relative Strength Index"))};
    NativeChartCandidateView view(NativeChartCandidate(layoutBenchBars(2000), QStringLiteral("member-1"),
                                                       QStringLiteral("acc-1"), QStringLiteral("r1"), false,
                                                       QStringLiteral("XAU_USD"), QStringLiteral("M5"),
                                                       QStringLiteral("session-1"), std::move(options)),
                                  NativeChartCandidateServices{.clock = &clock, .timers = &clock});
    view.resize(1600, 900);
    auto* area = view.findChild<NativeChartArea*>();
    // The view is never shown, so the area is sized by hand rather than left to its parent's
    // layout.
    area->resize(1600, 900);
    NativeChartCandidateState& state = *view.state();
    for (int i = 0; i < 500; ++i) {
        const double bar = 1800 + (i % 150);
        state.drawings.append(NativeDrawing::create(
            QStringLiteral("d%1").arg(i), QStringLiteral("trend_line"),
            {NativeAnchor(layoutBenchStart + bar * 300, 1995 + i % 20),
             NativeAnchor(layoutBenchStart + (bar + 20) * 300, 2005 - i % 20)}));
    }
    state.selectedDrawingId = QStringLiteral("d7");
    for (auto _ : run) {
        // Gives each pass a revision that differs from the one before.
        ++state.paintRevision;
        area->buildChartArea();
    }
    // isVisibleTo asks whether the toolbar would show if the area did; isVisible would be false in
    // any case, as the window is never shown.
    if (!area->selectionToolbar()->isVisibleTo(area)) {
        run.SkipWithError("the selection toolbar is not laid out");
    }
}
BENCHMARK(layoutPass)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
