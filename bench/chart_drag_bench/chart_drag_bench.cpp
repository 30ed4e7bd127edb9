// What the member waits for while dragging the chart: the real chart view in
// a 1,920 × 1,080 offscreen window (2,000 candles on screen, 10 trend lines,
// the main pane over two study panes), a stream of mouse-drag moves on the plot, each
// step timed from the move event to the end of the repaint it asks for: the
// window's update request handled at once, which repaints what the move made
// dirty (the main pane, the panes below it and the layers over them) as the
// event loop would. Goal: a median step of at most 12 ms.

#include "bench/chart_geometry_bench/chart_bench_data.h"
#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"
#include "workspace/ui/native_chart_candidate/scene/native_study_pane.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace velk::workspace;
using namespace velk::ui;

// A mouse event as the window system delivers it to the plot.
void sendMouse(QWidget* plot, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, plot->mapTo(plot->window(), at), plot->mapToGlobal(at), button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(plot, &event);
}

void dragStep(benchmark::State& run)
{
    velk::platform::ManualClock clock;
    const BarList bars = velk::bench::chartBenchBars(2'000);
    NativeChartCandidateOptions options;
    options.initialStudyConfigurations = {
        NativeStudyConfiguration(QStringLiteral("study-0"), QStringLiteral("Momentum")),
        NativeStudyConfiguration(QStringLiteral("study-1"), QStringLiteral("Relative Strength Index"))};
    NativeChartCandidateView view(NativeChartCandidate(bars, QStringLiteral("member-1"),
                                                       QStringLiteral("acc-1"), QStringLiteral("r1"), true,
                                                       QStringLiteral("XAU_USD"), QStringLiteral("M1"),
                                                       QStringLiteral("session-1"), std::move(options)),
                                  NativeChartCandidateServices{.clock = &clock, .timers = &clock});
    view.resize(1920, 1080);
    view.show();
    NativeChartCandidateState& state = *view.state();
    for (int i = 0; i < 10; ++i) {
        const qsizetype from = 1'700 + 25 * i;
        state.drawings.append(NativeDrawing::create(
            QStringLiteral("d%1").arg(i), QStringLiteral("trend_line"),
            {NativeAnchor(bars[from].time(), bars[from].low()), NativeAnchor(bars[from + 40].time(), bars[from + 40].high())}));
    }
    // Zoomed out to all 2,000 candles, as in chart_frame_bench's frames.
    state.view->update(bars.size(), 2'000, 0, false);
    ++state.paintRevision;
    auto* area = view.findChild<NativeChartArea*>();
    area->buildChartArea();
    // The studies are worked out off the UI thread: the panes show their
    // plots once both results are in.
    QElapsedTimer waiting;
    waiting.start();
    const auto panesReady = [&view] {
        const QList<NativePaneLayer*> panes = view.findChildren<NativePaneLayer*>();
        if (panes.size() < 2) {
            return false;
        }
        for (const NativePaneLayer* pane : panes) {
            if (!pane->frame() || !pane->frame()->study.result() || pane->frame()->study.result()->plots().isEmpty()) {
                return false;
            }
        }
        return true;
    };
    while (!panesReady() && waiting.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!panesReady()) {
        run.SkipWithError("the study panes did not get their results");
        return;
    }
    QWidget* plot = area->plot();
    QWidget* window = view.window();
    window->repaint();
    const QPointF from(plot->width() * 0.6, plot->height() * 0.4);
    sendMouse(plot, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Past the drag distance, so that the moves below pan the camera.
    QPointF at = from + QPointF(-12, 0);
    sendMouse(plot, QEvent::MouseMove, at, Qt::LeftButton);
    window->repaint();
    const int rendersBefore = area->scene()->renderCount();
    int step = 0;
    for (auto _ : run) {
        // Back and forth over 40 px, 4 px a move.
        const int phase = step++ % 20;
        at += QPointF(phase < 10 ? -4 : 4, 0);
        sendMouse(plot, QEvent::MouseMove, at, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    }
    sendMouse(plot, QEvent::MouseButtonRelease, at, Qt::NoButton);
    // Every step moves the camera, so every step renders the main pane.
    if (area->scene()->renderCount() - rendersBefore < step) {
        run.SkipWithError("a drag step did not render the chart");
    }
}
BENCHMARK(dragStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
