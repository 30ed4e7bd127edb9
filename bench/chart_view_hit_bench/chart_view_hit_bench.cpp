// What the chart view asks on every pointer move while drawing. Goals:
// drawingHit over 1,000 mixed drawings on a 1,200 × 700 plot, median ≤ 1 ms;
// drawingAnchor with the magnet over 30,000 bars ≤ 20 µs. Also measured: the
// first drawingHit after the camera moved, when no hit shape can be reused.

#include "bench/chart_geometry_bench/chart_bench_data.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace velk::workspace;
using velk::ui::NativeChartCandidate;
using velk::ui::NativeChartCandidateState;
using velk::ui::NativeChartGeometry;

// Times the pointer queries of the chart state against made-up bars and drawings. Each benchmark
// builds its bars, a state over them and then a geometry from that state, and only then enters the
// timing loop, so setup is not counted. The order matters: the geometry reads the state's bars and
// view, so the view has to be updated first. Bars and drawings share this start time and a
// 60-second step, which lets a drawing be placed by bar index.
constexpr double hitBenchStart = 1'700'000'000;

BarList hitBenchBars(int count)
{
    BarList bars;
    bars.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A sine wave of about 126 bars a cycle plus a seven-step saw-tooth, with no random
        // source, so each run times the same data. At i = 10 the base is 2000 + 7.19 + 3 =
        // 2010.19, and the bar reaches 3 above and 3 below it.
        const double base = 2000 + 15 * std::sin(i * 0.05) + (i % 7);
        bars.append(Bar(hitBenchStart + i * 60.0, base, base + 3, base - 3, base + 1, 100));
    }
    return bars;
}

std::unique_ptr<NativeChartCandidateState> hitBenchState(const BarList& bars)
{
    auto state = std::make_unique<NativeChartCandidateState>(
        NativeChartCandidate(bars, QStringLiteral("member-1"), QStringLiteral("acc-1"), QStringLiteral("r1"), false,
                             QStringLiteral("XAU_USD"), QStringLiteral("M1"), QStringLiteral("session-1"), {}),
        velk::ui::NativeChartCandidateServices{});
    state->view->update(bars.size(), 200, 0, false);
    return state;
}

// A pane whose plot is 1,200 × 700.
std::shared_ptr<const NativeChartGeometry> hitBenchGeometry(NativeChartCandidateState& state)
{
    const auto appearance = std::make_shared<const NativeChartAppearance>(state.appearance);
    // The plot is smaller than its pane by the room the axes take. The probe, built at the wanted
    // plot size, shows how much is lost, and the real pane is enlarged by that much: a probe plot
    // 1,140 wide would give a pane of 1,260. This holds while that room does not depend on the
    // pane's size.
    const NativeChartGeometry probe(state.configuration().bars(), *state.view, QSizeF(1200, 700), appearance);
    const QSizeF pane(1200 + (1200 - probe.plotWidth()), 700 + (700 - probe.plotHeight()));
    return std::make_shared<const NativeChartGeometry>(state.configuration().bars(), *state.view, pane, appearance);
}

NativeAnchor hitBenchAnchor(double bar, double price)
{
    // Uses the same start and step as hitBenchBars, so a whole bar number falls exactly on a bar's
    // time. Fractions are allowed: 0.05 of a bar is 3 seconds.
    return NativeAnchor(hitBenchStart + bar * 60, price);
}

// Lines, shapes, texts, plans, paths and strokes across the visible bars,
// none under the pointer, so every drawing is projected and measured.
QList<NativeDrawingRef> hitBenchDrawings(int count, int firstBar)
{
    QList<NativeDrawingRef> drawings;
    for (int i = 0; i < count; ++i) {
        // 37 shares no factor with 180, so 180 drawings in a row start on different bars. With
        // firstBar 1800, drawing 5 starts at bar 1805 and price 1995. The furthest point of any
        // kind is 11 bars after its start, so at most bar 1990, inside the 2,000 bars.
        const double m = firstBar + (i * 37) % 180;
        const double p = 1990 + (i * 13) % 20;
        const QString id = QStringLiteral("d") + QString::number(i);
        switch (i % 8) {
        case 0:
            drawings.append(NativeDrawing::create(id, QStringLiteral("trend_line"),
                                                  {hitBenchAnchor(m, p), hitBenchAnchor(m + 8, p + 2)}));
            break;
        case 1:
            drawings.append(NativeDrawing::create(id, QStringLiteral("rectangle"),
                                                  {hitBenchAnchor(m, p), hitBenchAnchor(m + 6, p + 2)}));
            break;
        case 2:
            drawings.append(NativeDrawing::create(id, QStringLiteral("text"), {hitBenchAnchor(m, p)},
                                                  {.text = QStringLiteral("Support zone")}));
            break;
        case 3:
            drawings.append(NativeDrawing::create(id, QStringLiteral("long_position"),
                                                  {hitBenchAnchor(m, p), hitBenchAnchor(m + 5, p - 1),
                                                   hitBenchAnchor(m + 5, p + 2)}));
            break;
        case 4:
            drawings.append(NativeDrawing::create(id, QStringLiteral("fib_retracement"),
                                                  {hitBenchAnchor(m, p), hitBenchAnchor(m + 7, p + 3)}));
            break;
        case 5: {
            QList<NativeAnchor> points;
            for (int k = 0; k < 12; ++k) {
                points.append(hitBenchAnchor(m + k, p + (k % 4) * 0.5));
            }
            drawings.append(NativeDrawing::create(id, QStringLiteral("polyline"), points));
            break;
        }
        case 6: {
            QList<NativeAnchor> points;
            // The heaviest kind: 200 points spread over just under 10 bars. Of 1,000 drawings 125
            // are brushes, which makes 25,000 points against 1,500 for the polylines.
            for (int k = 0; k < 200; ++k) {
                points.append(hitBenchAnchor(m + k * 0.05, p + std::sin(k * 0.2)));
            }
            drawings.append(NativeDrawing::create(id, QStringLiteral("brush"), points));
            break;
        }
        default:
            drawings.append(NativeDrawing::create(id, QStringLiteral("horizontal_ray"), {hitBenchAnchor(m, p)}));
        }
    }
    return drawings;
}

void drawingHitOverDrawings(benchmark::State& run)
{
    const BarList bars = hitBenchBars(2000);
    auto state = hitBenchState(bars);
    state->drawings = hitBenchDrawings(int(run.range(0)), 1800);
    // Takes the middle of the list, d500 for 1,000 drawings, which is a fib_retracement as 500 % 8
    // is 4. The list must not be empty here.
    state->selectedDrawingId = state->drawings[state->drawings.size() / 2]->id();
    const auto geometry = hitBenchGeometry(*state);
    // Above every drawing: the whole list is walked.
    const QPointF pointer(600, 2);
    // Pointer and geometry stay the same throughout, so hit shapes kept from one call can serve
    // the next; the cost without them is measured by drawingHitAfterCameraMove.
    for (auto _ : run) {
        benchmark::DoNotOptimize(state->drawingHit(pointer, *geometry));
    }
}
BENCHMARK(drawingHitOverDrawings)->Arg(1000)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The first move after a pan or zoom step: the camera alternates between two
// zooms, so every drawing is projected again on each call (no goal of its
// own; what the hit shapes kept between moves save).
void drawingHitAfterCameraMove(benchmark::State& run)
{
    const BarList bars = hitBenchBars(2000);
    auto state = hitBenchState(bars);
    state->drawings = hitBenchDrawings(int(run.range(0)), 1800);
    state->selectedDrawingId = state->drawings[state->drawings.size() / 2]->id();
    const auto near = hitBenchGeometry(*state);
    // The first geometry must be made before this update and the second after it. Built on the
    // same side of it, both would show one zoom and the loop would no longer move the camera.
    state->view->update(bars.size(), 201, 0, false);
    const auto far = hitBenchGeometry(*state);
    const QPointF pointer(600, 2);
    bool flip = false;
    for (auto _ : run) {
        // Flipped before use, so the first call gets the geometry made at 200 and the next the one
        // made at 201; no two calls in a row share one.
        flip = !flip;
        benchmark::DoNotOptimize(state->drawingHit(pointer, flip ? *near : *far));
    }
}
BENCHMARK(drawingHitAfterCameraMove)->Arg(1000)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void magnetAnchorOverBars(benchmark::State& run)
{
    const BarList bars = hitBenchBars(30000);
    auto state = hitBenchState(bars);
    // copyWith returns a changed palette, so the result has to be stored back for the magnet to be
    // on.
    state->palette = state->palette.copyWith({.magnet = true});
    const auto geometry = hitBenchGeometry(*state);
    double x = 0;
    for (auto _ : run) {
        // Sweeps the plot from left to right so that successive calls ask about different places.
        // The last step before the wrap goes from 1189.9 to 1197.2, still inside the 1,200 wide
        // plot.
        x = x >= 1190 ? 0 : x + 7.3;
        benchmark::DoNotOptimize(state->drawingAnchor(QPointF(x, 350), *geometry));
    }
}
BENCHMARK(magnetAnchorOverBars)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
