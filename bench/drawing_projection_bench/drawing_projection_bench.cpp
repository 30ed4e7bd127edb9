// Projection runs for every visible drawing on every paint and hit test.
// Goals: 1,000 mixed core drawings through one 1,920 × 1,080 viewport ≤ 3 ms;
// a 2,048-anchor brush laid out first ≤ 300 µs and projected again under an
// equal layout key ≤ 5 µs; simplifying a 4,000-point pointer stroke ≤ 200 µs;
// a Fibonacci spiral ≤ 100 µs, a speed resistance fan with default levels and
// grid ≤ 50 µs, a ten-level retracement extended both ways with background
// ≤ 30 µs, a legacy Gann box ≤ 10 µs; a fixed Gann square with fan and arcs
// ≤ 50 µs, a forecast scored against 2,000 bars ≤ 100 µs, an XABCD pattern
// with ratios ≤ 10 µs. Volume drawings over 120,000 one-minute bars: an
// anchored VWAP computed for the first time ≤ 10 ms, an anchored volume
// profile of 24 rows ≤ 40 ms, and a cache hit (key built from the drawing,
// looked up, 24 rows projected) ≤ 30 µs; a measuring tool or a note with
// estimated text ≤ 5 µs each.

#include "tests/support/warm_heap.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/drawings/volume_geometry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace velk::workspace;

// Times are minutes from a start, prices around 2,000: a chart of gold.
NativeDrawingViewport benchViewport(std::optional<NativeChartLayoutKey> key = NativeChartLayoutKey{})
{
    // One minute is one pixel from the left edge, and one price unit is 5 px downwards from 2,100
    // at the top, so the 1,080 px reach down to 1,884. Price 2,000 lands at y = (2,100 − 2,000) ×
    // 5 = 500. The default key is a value, not an empty optional, so viewports built by separate
    // calls carry equal layout keys.
    return NativeDrawingViewport({.layoutKey = key,
                                  .width = 1920,
                                  .height = 1080,
                                  .timeToX = [](double time) { return (time - 1'700'000'000) / 60; },
                                  .priceToY = [](double price) { return (2100 - price) * 5; }});
}

// The inverse of the viewport's time scale, so `minute` can be read as an x in pixels: minute 300
// becomes 1,700,018,000 and projects back to x = 300. Changing the start or the 60 here without
// changing benchViewport would move the drawings out of view.
NativeAnchor benchAnchor(double minute, double price)
{
    return NativeAnchor(1'700'000'000 + minute * 60, price);
}

// Gives 125 drawings of each of eight kinds, the same on every run because place and label follow
// from the index alone.
std::vector<NativeDrawingRef> mixedDrawings()
{
    std::vector<NativeDrawingRef> drawings;
    for (int i = 0; i < 1000; ++i) {
        // 37 shares no factor with 1,800, nor 13 with 190, so the starts scatter instead of lining
        // up: minutes stay below 1,800 and prices within 1,900 to 2,089, which is y from 1,000 up
        // to 55. Drawing 100 starts at minute 3,700 mod 1,800 = 100 and price 1,900 + 1,300 mod
        // 190 = 2,060.
        const double m = (i * 37) % 1800;
        const double p = 1900 + (i * 13) % 190;
        const QString id = QStringLiteral("d") + QString::number(i);
        // Only trend lines and rectangles take this label. As 3 and 8 share no factor, about a
        // third of each of the two kinds gets one, so both the labelled and the plain path are
        // measured.
        const QString label = i % 3 == 0 ? QStringLiteral("level %1").arg(i) : QString();
        switch (i % 8) {
        case 0:
            drawings.push_back(NativeDrawing::create(id, QStringLiteral("trend_line"),
                                                     {benchAnchor(m, p), benchAnchor(m + 40, p + 8)}, {.text = label}));
            break;
        case 1:
            drawings.push_back(NativeDrawing::create(id, QStringLiteral("ray"), {benchAnchor(m, p), benchAnchor(m + 30, p - 4)}));
            break;
        case 2:
            drawings.push_back(NativeDrawing::create(id, QStringLiteral("rectangle"),
                                                     {benchAnchor(m, p), benchAnchor(m + 60, p + 12)}, {.text = label}));
            break;
        case 3:
            drawings.push_back(NativeDrawing::create(id, QStringLiteral("ellipse"), {benchAnchor(m, p), benchAnchor(m + 50, p + 9)}));
            break;
        // A sawtooth of 20 points, 5 px apart, climbing 0, 3, 6, 9 price units (15 px a step) and
        // then dropping back.
        case 4: {
            QList<NativeAnchor> points;
            for (int k = 0; k < 20; ++k) {
                points.append(benchAnchor(m + k * 5, p + (k % 4) * 3));
            }
            drawings.push_back(NativeDrawing::create(id, QStringLiteral("polyline"), points));
            break;
        }
        case 5:
            drawings.push_back(NativeDrawing::create(
                id, QStringLiteral("curve"), {benchAnchor(m, p), benchAnchor(m + 80, p), benchAnchor(m + 40, p + 20)},
                {.extendLeft = true, .extendRight = true}));
            break;
        case 6:
            drawings.push_back(
                NativeDrawing::create(id, QStringLiteral("cyclic_lines"), {benchAnchor(m, p), benchAnchor(m + 25, p)}));
            break;
        default:
            drawings.push_back(NativeDrawing::create(id, QStringLiteral("horizontal_line"), {benchAnchor(m, p)},
                                                     {.text = QStringLiteral("Resistance")}));
        }
    }
    return drawings;
}

void mixedCoreDrawings(benchmark::State& state)
{
    const std::vector<NativeDrawingRef> drawings = mixedDrawings();
    const NativeDrawingViewport viewport = benchViewport();
    for (auto _ : state) {
        // Summing the sizes makes the timed loop depend on the result of every projection, so none
        // can be optimised away.
        qsizetype primitives = 0;
        for (const NativeDrawingRef& drawing : drawings) {
            primitives += projectNativeDrawing(*drawing, viewport).size();
        }
        benchmark::DoNotOptimize(primitives);
    }
}
BENCHMARK(mixedCoreDrawings)->Unit(benchmark::kMillisecond);

// A pointer stroke as a pointer reports it: a hand-drawn wave sampled every
// 0.4 px of travel, at half-pixel positions.
QList<NativeAnchor> recordedStroke(int count)
{
    const NativeDrawingViewport viewport = benchViewport();
    QList<NativeAnchor> anchors;
    for (int i = 0; i < count; ++i) {
        // The wave is made in pixels and rounded to half pixels, so neighbouring samples can share
        // an x: i = 1 gives 40.4, rounded to 40.5, while i = 2 and i = 3 both give 41. Even 4,000
        // samples end near x = 1,640 and y stays within 330 to 670, so the stroke lies inside the
        // viewport.
        const double x = std::round((40 + i * 0.4) * 2) / 2;
        const double y = std::round((500 + 150 * std::sin(i * 0.004) + 20 * std::sin(i * 0.031)) * 2) / 2;
        // Undoes the price scale, y = (2,100 − price) × 5, so that projecting the anchor gives the
        // rounded pixel back.
        anchors.append(benchAnchor(x, 2100 - y / 5));
    }
    return anchors;
}

void brushFirstLayout(benchmark::State& state)
{
    const QList<NativeAnchor> anchors = recordedStroke(2048);
    const NativeDrawingViewport viewport = benchViewport();
    for (auto _ : state) {
        // A brush object that has been projected once would no longer show the cost of a first
        // layout, so each iteration makes a new one while the clock is stopped.
        state.PauseTiming();
        const NativeDrawing brush(QStringLiteral("b"), QStringLiteral("brush"), anchors, {.lineWidth = 3});
        state.ResumeTiming();
        benchmark::DoNotOptimize(projectNativeDrawing(brush, viewport));
    }
}
BENCHMARK(brushFirstLayout)->Unit(benchmark::kMicrosecond);

void brushAgain(benchmark::State& state)
{
    const NativeDrawing brush(QStringLiteral("b"), QStringLiteral("brush"), recordedStroke(2048), {.lineWidth = 3});
    const NativeDrawingViewport viewport = benchViewport();
    // Does the first layout before the clock starts. The loop then projects the same brush object
    // through the same viewport, which is the repeated case; a new brush or a different layout key
    // here would measure something else.
    benchmark::DoNotOptimize(projectNativeDrawing(brush, viewport));
    for (auto _ : state) {
        benchmark::DoNotOptimize(projectNativeDrawing(brush, viewport));
    }
}
BENCHMARK(brushAgain)->Unit(benchmark::kMicrosecond);

void simplifyStroke(benchmark::State& state)
{
    const NativeDrawingViewport viewport = benchViewport();
    QList<QPointF> stroke;
    // The simplifier takes pixel points, not anchors, so the stroke is projected once beforehand
    // and the loop times the simplification alone.
    for (const NativeAnchor& anchor : recordedStroke(4000)) {
        stroke.append(viewport.project(anchor));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(simplifyNativeStroke(stroke));
    }
}
BENCHMARK(simplifyStroke)->Unit(benchmark::kMicrosecond);

// Shared body of the single-drawing benchmarks below. The second argument of each
// BENCHMARK_CAPTURE only names the run, as in oneDrawing/spiral; the rest is passed on here.
// Drawing and viewport are built before the loop, so their construction is not timed.
void oneDrawing(benchmark::State& state, const QString& tool, const QList<NativeAnchor>& anchors,
                const NativeDrawingOptions& options)
{
    const NativeDrawing drawing(QStringLiteral("f"), tool, anchors, options);
    const NativeDrawingViewport viewport = benchViewport();
    for (auto _ : state) {
        benchmark::DoNotOptimize(projectNativeDrawing(drawing, viewport));
    }
}
BENCHMARK_CAPTURE(oneDrawing, spiral, QStringLiteral("fib_spiral"), {benchAnchor(900, 2000), benchAnchor(960, 1990)},
                  {})
    ->Unit(benchmark::kMicrosecond);
// The anchors project to (300, 750) and (900, 250), a box of 600 × 500 px. The retracement and the
// legacy Gann box use the same two.
BENCHMARK_CAPTURE(oneDrawing, speed_fan, QStringLiteral("fib_speed_resist_fan"),
                  {benchAnchor(300, 1950), benchAnchor(900, 2050)}, {})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneDrawing, retracement, QStringLiteral("fib_retracement"),
                  {benchAnchor(300, 1950), benchAnchor(900, 2050)}, {.extendLeft = true, .extendRight = true})
    ->Unit(benchmark::kMicrosecond);
// The geometry version selects the legacy layout; without it the tool would be projected with the
// default version.
BENCHMARK_CAPTURE(oneDrawing, legacy_gann_box, QStringLiteral("gannbox"),
                  {benchAnchor(300, 1950), benchAnchor(900, 2050)}, {.geometryVersion = 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(oneDrawing, gann_fixed, QStringLiteral("gannbox_fixed"),
                  {benchAnchor(300, 1950), benchAnchor(400, 1990)}, {})
    ->Unit(benchmark::kMicrosecond);
// Five anchors in a zigzag, with legs of 100, 60, 40 and 70 price units that turn at every point.
BENCHMARK_CAPTURE(oneDrawing, xabcd, QStringLiteral("xabcd_pattern"),
                  {benchAnchor(300, 1950), benchAnchor(400, 2050), benchAnchor(500, 1990), benchAnchor(600, 2030),
                   benchAnchor(700, 1960)},
                  {})
    ->Unit(benchmark::kMicrosecond);

// The forecast runs from minute 900 to minute 1,500 and the bars cover minutes 0 to 2,000, so its
// whole span has bars to be scored against.
void scoredForecast(benchmark::State& state)
{
    QList<NativeForecastBar> bars;
    for (int i = 0; i < 2000; ++i) {
        const double open = 1'700'000'000.0 + i * 60;
        bars.append({open, open + 60, 2005.0 + i % 7, 1995.0 - i % 5, 2000.0});
    }
    NativeDrawingViewportFields fields = benchViewport().fields();
    fields.forecastBars = bars;
    // Exactly the end of the last bar, 1,999 × 60 + 60 s after the start, so the forecast's end
    // already lies in the past.
    fields.now = 1'700'000'000.0 + 2000 * 60;
    const NativeDrawingViewport viewport(fields);
    const NativeDrawing forecast(QStringLiteral("f"), QStringLiteral("forecast"),
                                 {benchAnchor(900, 2000), benchAnchor(1500, 2010)});
    for (auto _ : state) {
        benchmark::DoNotOptimize(projectNativeDrawing(forecast, viewport));
    }
}
BENCHMARK(scoredForecast)->Unit(benchmark::kMicrosecond);

// A gold history of 120,000 one-minute bars with a wandering price.
BarList goldHistory()
{
    // Built from sines without random numbers, so every run gets the same bars. Each bar opens at
    // the previous close, and high and low lie 0.4 beyond the body. The slow cosine alone carries
    // the price about 0.3 / 0.0007 ≈ 430 either way, which spreads the volume over a wide price
    // range.
    BarList bars;
    bars.reserve(120'000);
    double price = 2000;
    for (int i = 0; i < 120'000; ++i) {
        const double open = price;
        price += std::sin(i * 0.013) * 0.8 + std::cos(i * 0.0007) * 0.3;
        const double close = price;
        bars.append(Bar(1'700'000'000.0 + i * 60, open, std::max(open, close) + 0.4, std::min(open, close) - 0.4, close,
                        100 + (i * 37) % 900));
    }
    return bars;
}

// The cache stays the caller's and is handed over as a plain pointer, so it has to outlive the
// viewport.
NativeDrawingViewport volumeViewport(const BarList& bars, NativeVolumeDrawingCache* cache)
{
    NativeDrawingViewportFields fields = benchViewport().fields();
    // Fits the whole history into the plot: 120,000 × 60 s / 3,750 = 1,920 px, and 1,080 / 1.35 =
    // 800 price units, from 2,400 down to 1,600.
    fields.timeToX = [](double time) { return (time - 1'700'000'000) / 3750; };
    fields.priceToY = [](double price) { return (2400 - price) * 1.35; };
    fields.bars = bars;
    fields.volumeCache = cache;
    fields.dataKey = QStringLiteral("XAUUSD M1");
    fields.barIntervalSeconds = 60;
    return NativeDrawingViewport(fields);
}

// Each run a new cache, so the data is computed afresh.
void volumeFirst(benchmark::State& state, const QString& tool)
{
    const BarList bars = goldHistory();
    // Anchored at the first bar, so the calculation takes in the full history.
    const NativeDrawing drawing(QStringLiteral("v"), tool, {NativeAnchor(bars.first().time(), 2000)});
    for (auto _ : state) {
        NativeVolumeDrawingCache cache;
        benchmark::DoNotOptimize(projectNativeDrawing(drawing, volumeViewport(bars, &cache)));
    }
}
BENCHMARK_CAPTURE(volumeFirst, anchored_vwap, QStringLiteral("anchored_vwap"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(volumeFirst, anchored_profile, QStringLiteral("anchored_volume_profile"))
    ->Unit(benchmark::kMillisecond);

// The cache is declared before the viewport that points to it, so it is also destroyed after it.
void volumeCacheHit(benchmark::State& state)
{
    const BarList bars = goldHistory();
    NativeVolumeDrawingCache cache;
    const NativeDrawingViewport viewport = volumeViewport(bars, &cache);
    const NativeDrawing drawing(QStringLiteral("v"), QStringLiteral("anchored_volume_profile"),
                                {NativeAnchor(bars.first().time(), 2000)});
    // Fills the cache untimed; the loop repeats the same drawing over the same data and finds its
    // entry there.
    projectNativeDrawing(drawing, viewport);
    for (auto _ : state) {
        benchmark::DoNotOptimize(projectNativeDrawing(drawing, viewport));
    }
}
BENCHMARK(volumeCacheHit)->Unit(benchmark::kMicrosecond);

// Spans 120 px across and 37.5 × 5 = 187.5 px up.
BENCHMARK_CAPTURE(oneDrawing, measure, QStringLiteral("measure"), {benchAnchor(300, 1950), benchAnchor(420, 1987.5)},
                  {})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneDrawing, note, QStringLiteral("note"), {benchAnchor(300, 1950)},
                  {.text = QStringLiteral("Breakout retest\nwatch the London open")})
    ->Unit(benchmark::kMicrosecond);

} // namespace

// Written out instead of using the library's main macro because the heap has to be prepared before
// any benchmark runs.
int main(int argc, char** argv)
{
    // Large series are measured on a warm heap, as the painting program has one.
    velk::testing::keepHeapWarm();
    // Initialize takes the flags it knows out of argv, so whatever is left is a mistyped or
    // unsupported one and ends the program with 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
