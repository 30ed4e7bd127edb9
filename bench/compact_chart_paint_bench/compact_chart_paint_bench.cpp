// The compact terminal's chart, built afresh as its card does on every layout:
// the geometry, the label layout and one painting into a 1,280 × 720 image.
// Goals (median): a typical frame (400 of 5,000 bars in view, 2,000 overlays
// of which 150 labels, 3 positions) at most 8 ms; the frame reader's cap of
// 15,000 overlays with 25 positions at most 40 ms; `ChartGeometry::x` over
// 5,000 bars at most 200 ns a call.

#include "app/terminal_ui/compact_chart_annotations.h"
#include "app/terminal_ui/compact_chart_geometry.h"
#include "app/terminal_ui/compact_chart_painter.h"
#include "bench/chart_geometry_bench/chart_bench_data.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using velk::Json;
using velk::app::Bar;
using velk::app::BarSeries;
using velk::app::ChartGeometry;
using velk::app::NativeChartPainter;
using velk::models::JsonList;

// Times the compact chart as a whole frame and, separately, its time-to-x mapping. A random walk
// gives the bars; overlays and positions are then placed inside the price range those bars show,
// using a geometry of the same size and visible count as the painted one. All input is made before
// the timing loop, while geometry and painter are rebuilt inside it. The generators have fixed
// seeds, so runs on the same standard library get the same input.
constexpr int compactBenchBars = 5000;
constexpr double compactBenchVisible = 400;
const QSize compactBenchSize(1280, 720);

BarSeries compactBenchSeries()
{
    std::mt19937 random(5);
    std::normal_distribution<double> move(0, 0.8);
    std::vector<Bar> bars;
    double price = 2650;
    for (int i = 0; i < compactBenchBars; ++i) {
        // Each bar opens where the one before closed, so the series has no gaps.
        const double open = price;
        price += move(random);
        const double close = price;
        // The extremes lie 0.4 outside the body whichever way the bar went: opening at 2650 and
        // closing at 2649.2 gives 2650.4 and 2648.8.
        bars.push_back(Bar{1'700'000'000 + 60.0 * i, open, std::max(open, close) + 0.4, std::min(open, close) - 0.4, close});
    }
    return std::make_shared<const std::vector<Bar>>(std::move(bars));
}

// Read-only input shared by the frames of one run: built once, then handed to each new painter.
struct CompactBenchInput {
    std::shared_ptr<const Json> payload;
    std::shared_ptr<const JsonList> positions;
};

// `overlays` records of the kinds the service sends, a few dozen bars and a
// few percent of the price window each, `labels` of them texts and arrows.
CompactBenchInput compactBenchInput(const BarSeries& bars, int overlays, int labels, int positions)
{
    // Serves only to learn which bars and prices are in view. Size, visible count and offset must
    // match those in paintCompactFrame, or overlays would land outside the painted window.
    const ChartGeometry geometry(bars, compactBenchSize, compactBenchVisible, 0);
    const auto visible = geometry.visible();
    std::mt19937 random(11);
    // Both bounds are included, hence the minus one. At least one bar must be visible, as the
    // unsigned subtraction would wrap on zero.
    std::uniform_int_distribution<std::size_t> bar(0, visible.size() - 1);
    std::uniform_real_distribution<double> share(0.05, 0.95);
    const double span = geometry.max() - geometry.min();
    // Keeps 5 % clear at either edge: for a range of 2640 to 2660, prices fall between 2641 and
    // 2659.
    const auto price = [&] { return geometry.min() + share(random) * span; };
    Json list = Json::array();
    for (int i = 0; i < overlays; ++i) {
        const double t0 = visible[bar(random)].time;
        const double p0 = price();
        // The second point is 30 one-minute bars later and 3 % of the price range lower, 0.6 for a
        // range of 20. Overlays starting in the last 30 visible bars therefore end beyond them.
        const Json points = Json::array({Json{{"time", t0}, {"price", p0}}, Json{{"time", t0 + 60 * 30}, {"price", p0 - span * 0.03}}});
        const std::string n = std::to_string(i);
        // Labels come first in the list and count towards `overlays`. With 150 of them, 50 are
        // arrows and 100 texts, and 30 have a "levels:" key.
        if (i < labels) {
            const char* type = i % 3 == 0 ? "arrow_up" : "text";
            list.push_back(Json{{"key", (i % 5 == 0 ? "levels:" : "note:") + n}, {"type", type}, {"text", "Level " + n},
                                {"points", points}, {"properties", {{"color", "#d6b76b"}, {"fontsize", 10}}}});
        } else {
            const char* type = i % 4 == 0 ? "rectangle" : i % 4 == 1 ? "trend_line" : i % 4 == 2 ? "horizontal_line" : "icon";
            // Type goes by i % 4 and line style by i % 3, so each type occurs with both styles.
            list.push_back(Json{{"key", "study:" + n}, {"type", type}, {"icon", 61656}, {"points", points},
                                {"properties", {{"linecolor", "#37bda0"}, {"backgroundColor", "#66d99f"}, {"linestyle", i % 3 == 0 ? 2 : 0}}}});
        }
    }
    Json e200 = Json::array();
    // One value for every bar of the series, not just the visible ones, so that the indexes line
    // up with the bars.
    for (const Bar& candle : *bars) {
        e200.push_back(candle.close - 2);
    }
    JsonList held;
    for (int i = 0; i < positions; ++i) {
        const double open = price();
        held.push_back(Json{{"side", i % 2 ? "buy" : "sell"}, {"volume", 0.1}, {"openPrice", open},
                            {"stopLoss", i % 3 ? open - 5 : 0}, {"takeProfit", i % 3 ? open + 5 : 0}, {"profit", 12.5},
                            {"currency", "USD"}, {"tickSize", 0.01}, {"tickValueCurrency", "USD"},
                            {"profitTickValue", 1}, {"lossTickValue", 1}});
    }
    CompactBenchInput input;
    input.payload = std::make_shared<const Json>(Json{{"receivedAt", 1}, {"overlays", list}, {"shapes", Json::array()}, {"e200", e200}});
    input.positions = std::make_shared<const JsonList>(std::move(held));
    return input;
}

void paintCompactFrame(benchmark::State& state, int overlays, int labels, int positions)
{
    const BarSeries bars = compactBenchSeries();
    const CompactBenchInput input = compactBenchInput(bars, overlays, labels, positions);
    const auto preferences = std::make_shared<const Json>(Json{{"quenzar", {{"ema", true}}}, {"quenzarEnabled", true}});
    QImage image(compactBenchSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Built inside the loop on purpose: the goal covers a chart made afresh, not only its
        // painting.
        const ChartGeometry geometry(bars, compactBenchSize, compactBenchVisible, 0);
        // The painting lays the labels out (`chartAnnotations`) as one of its steps.
        const NativeChartPainter painter(geometry, input.payload, preferences, QPointF(640, 360), 3, input.positions);
        QPainter canvas(&image);
        painter.paint(canvas, compactBenchSize);
        // Ends the painter before the pixels are read, so the frame is complete and the image is
        // free for the next painter.
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void paintTypicalFrame(benchmark::State& state)
{
    paintCompactFrame(state, 2000, 150, 3);
}
BENCHMARK(paintTypicalFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintFullestFrame(benchmark::State& state)
{
    paintCompactFrame(state, 15000, 150, 25);
}
BENCHMARK(paintFullestFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The frame alone (candles, axes, average), for comparison with the two above.
void paintBareFrame(benchmark::State& state)
{
    // Even without overlays the input holds the average's values, so that line stays part of this
    // frame.
    paintCompactFrame(state, 0, 0, 0);
}
BENCHMARK(paintBareFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void mapTimes(benchmark::State& state)
{
    const BarSeries bars = compactBenchSeries();
    const ChartGeometry geometry(bars, compactBenchSize, compactBenchVisible, 0);
    std::mt19937 random(3);
    // Reaches ten minutes past both ends of the series, so times outside the bars are mapped too.
    std::uniform_real_distribution<double> time(bars->front().time - 600, bars->back().time + 600);
    std::vector<double> times(4096);
    for (double& value : times) {
        value = time(random);
    }
    std::size_t index = 0;
    for (auto _ : state) {
        // The times are drawn beforehand to keep the random generator out of the figure. The mask
        // wraps the index from 4095 to 0 and works only because the list's length is a power of
        // two; change both together.
        benchmark::DoNotOptimize(geometry.x(times[index++ & 4095]));
    }
}
BENCHMARK(mapTimes)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
