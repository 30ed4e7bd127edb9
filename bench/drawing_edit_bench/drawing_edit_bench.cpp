// A hit test runs on every pointer move and a history replace on every
// committed edit. Goals: hitNativeDrawings at one pointer position over 100
// mixed drawings (one selected) on a 1,920 × 1,080 plot ≤ 0.3 ms, over 1,000
// drawings ≤ 3 ms (texts estimated, not measured); moveNativeDrawing of a
// whole 2,048-anchor brush ≤ 1 ms; NativeDrawingHistory::replace with a
// 1,000-drawing document ≤ 30 ms.

#include "tests/support/warm_heap.h"
#include "workspace/core/native_chart/documents/drawing_history.h"
#include "workspace/core/native_chart/drawings/drawing_edit.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace velk::workspace;

// Time of minute 0, the origin that minuteIndex and minuteTime share.
constexpr double benchStart = 1'700'000'000;

// One-minute bars without gaps: the bar index is the minute.
double minuteIndex(double time)
{
    // Gives fractions between bars: 90 seconds after the start is index 1.5. minuteTime is the
    // exact reverse, and the two must stay so, or a move would shift anchors by more than was
    // asked.
    return (time - benchStart) / 60;
}

double minuteTime(double index)
{
    return benchStart + index * 60;
}

// One pixel per minute across and five per unit of price down: price 2,100 is at the top edge and
// 1,884 at the bottom one, 1,080 pixels below.
NativeDrawingViewport editViewport()
{
    return NativeDrawingViewport({.width = 1920,
                                  .height = 1080,
                                  .timeToX = [](double time) { return (time - benchStart) / 60; },
                                  .priceToY = [](double price) { return (2100 - price) * 5; },
                                  .barIndexAtTime = &minuteIndex,
                                  .timeAtBarIndex = &minuteTime});
}

NativeAnchor editAnchor(double minute, double price)
{
    return NativeAnchor(minuteTime(minute), price);
}

// Lines, shapes, texts, notes, plans and measures spread over the plot, none
// under the pointer, so every drawing is projected and measured.
QList<NativeDrawingRef> mixedDrawings(int count)
{
    QList<NativeDrawingRef> drawings;
    for (int i = 0; i < count; ++i) {
        // Starts run from minute 100 to 1,799 and prices from 1,900 to 2,079. The multipliers
        // share no factor with the ranges, so starts repeat only after 1,700 drawings and prices
        // after 180.
        const double m = 100 + (i * 37) % 1700;
        const double p = 1900 + (i * 13) % 180;
        const QString id = QStringLiteral("d") + QString::number(i);
        // Ten kinds in turn, so 100 drawings hold ten of each; the default branch is the tenth.
        switch (i % 10) {
        case 0:
            drawings.append(NativeDrawing::create(id, QStringLiteral("trend_line"), {editAnchor(m, p), editAnchor(m + 40, p + 8)},
                                                  {.text = QStringLiteral("level")}));
            break;
        case 1:
            drawings.append(NativeDrawing::create(id, QStringLiteral("rectangle"), {editAnchor(m, p), editAnchor(m + 60, p + 12)}));
            break;
        case 2:
            drawings.append(NativeDrawing::create(id, QStringLiteral("ellipse"), {editAnchor(m, p), editAnchor(m + 50, p + 9)}));
            break;
        case 3:
            drawings.append(NativeDrawing::create(id, QStringLiteral("note"), {editAnchor(m, p)},
                                                  {.text = QStringLiteral("Watch the open")}));
            break;
        case 4:
            drawings.append(NativeDrawing::create(id, QStringLiteral("long_position"),
                                                  {editAnchor(m, p), editAnchor(m + 30, p - 4), editAnchor(m + 30, p + 8)}));
            break;
        case 5:
            drawings.append(NativeDrawing::create(id, QStringLiteral("measure"), {editAnchor(m, p), editAnchor(m + 45, p + 6)}));
            break;
        case 6: {
            QList<NativeAnchor> points;
            // Twelve points five minutes apart, the price climbing by 0, 3, 6 and 9 and then
            // dropping back, for a line with many segments.
            for (int k = 0; k < 12; ++k) {
                points.append(editAnchor(m + k * 5, p + (k % 4) * 3));
            }
            drawings.append(NativeDrawing::create(id, QStringLiteral("polyline"), points));
            break;
        }
        case 7:
            drawings.append(NativeDrawing::create(id, QStringLiteral("fib_retracement"), {editAnchor(m, p), editAnchor(m + 70, p + 15)}));
            break;
        case 8:
            drawings.append(NativeDrawing::create(id, QStringLiteral("text"), {editAnchor(m, p)},
                                                  {.text = QStringLiteral("Support zone")}));
            break;
        default:
            drawings.append(NativeDrawing::create(id, QStringLiteral("horizontal_ray"), {editAnchor(m, p)}));
        }
    }
    return drawings;
}

void hitTest(benchmark::State& state)
{
    const QList<NativeDrawingRef> drawings = mixedDrawings(int(state.range(0)));
    const NativeDrawingViewport viewport = editViewport();
    // The middle drawing, which for both list sizes is a trend line (d50 and d500). The list must
    // not be empty here.
    const std::optional<QString> selected = drawings[drawings.size() / 2]->id();
    // Far from every drawing: the whole list is walked.
    const QPointF pointer(1900, 1070);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hitNativeDrawings(drawings, viewport, pointer, selected));
    }
}
// The argument is the number of drawings, one for each of the two goals.
BENCHMARK(hitTest)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void moveBrush(benchmark::State& state)
{
    QList<NativeAnchor> stroke;
    for (int i = 0; i < 2048; ++i) {
        // Anchors are 0.4 minutes apart, from 200 to 1,018.8, so most of them fall between bars
        // and need fractional indexes.
        stroke.append(editAnchor(200 + i * 0.4, 2000 + 20 * std::sin(i * 0.01)));
    }
    const NativeDrawingRef brush = NativeDrawing::create(QStringLiteral("b"), QStringLiteral("brush"), stroke);
    for (auto _ : state) {
        // The move goes 12 minutes right and 5 down in price. It starts from the same brush in
        // every pass and the result is dropped, so the stroke does not drift during the run.
        benchmark::DoNotOptimize(moveNativeDrawing(brush, editAnchor(300, 2000), editAnchor(312, 1995), std::nullopt,
                                                   &minuteIndex, &minuteTime));
    }
}
BENCHMARK(moveBrush)->Unit(benchmark::kMicrosecond);

// Everything but the drawings is fixed, so successive documents differ only in what was edited.
NativeChartDocumentRef benchDocument(const QList<NativeDrawingRef>& drawings)
{
    return NativeChartDocument::create({.owner = QStringLiteral("member-1"),
                                        .account = QStringLiteral("account-1"),
                                        .symbol = QStringLiteral("XAUUSD"),
                                        .timeframe = QStringLiteral("M1"),
                                        .drawings = drawings});
}

// Each committed edit moves one drawing of a 1,000-drawing chart.
void replaceDocument(benchmark::State& state)
{
    QList<NativeDrawingRef> drawings = mixedDrawings(1000);
    // The history starts from the unedited document, and each pass adds one edit on top of the
    // last.
    NativeDrawingHistory history(benchDocument(drawings));
    int edit = 0;
    for (auto _ : state) {
        // Moving the drawing and building the document are left out of the time; only the replace
        // is measured.
        state.PauseTiming();
        const qsizetype index = edit % drawings.size();
        // The price rises by 0.5 on each edit, so a drawing never returns to an earlier place and
        // each document really differs from the one before. The other 999 entries stay as they
        // were.
        drawings[index] = moveNativeDrawing(drawings[index], editAnchor(0, 0), editAnchor(edit % 2 == 0 ? 1 : -1, 0.5),
                                            std::nullopt, &minuteIndex, &minuteTime);
        NativeChartDocumentRef next = benchDocument(drawings);
        ++edit;
        state.ResumeTiming();
        // The document is handed over, so no reference to it is kept here for the history to
        // share.
        history.replace(std::move(next));
    }
    // Reading the count afterwards keeps the history in use, so the work in the loop cannot be
    // dropped.
    benchmark::DoNotOptimize(history.undoCount());
}
BENCHMARK(replaceDocument)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Comes before anything is measured, so that the benchmarks all run with the same heap
    // setting.
    velk::testing::keepHeapWarm();
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows, so whatever is left is a mistake; the program then
    // ends with 1 before running a single benchmark.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
