// The maker's indicators painted as the chart view paints them every frame.
//
// paintCompanyData: the bounded worst case the chart data admits (4,000
// overlays and 32,000 points, a quarter of the lines dashed, 500 labels and
// 50 order zones, with the EMA) over 1,000 of 30,000 bars into 1,600 × 900.
// Goal: at most 8 ms (median).
//
// paintCompanyPane: one pane of 24 plots (lines, some with palettes,
// histograms, circles and areas) over 2,000 visible bars into 1,600 × 220.
// Goal: at most 4 ms (median).
// paintCompanyPaneWithBandsAndFills: the same pane with the most bands (16)
// and fills (8) a pane may carry, heavier than the goal's case.

#include "bench/chart_geometry_bench/chart_bench_data.h"
#include "bench/support/bench_frame.h"
#include "workspace/ui/native_company_overlays/native_company_overlays.h"
#include "workspace/ui/native_company_pane/native_company_pane_painter.h"

#include <QImage>
#include <QTimeZone>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using velk::Json;
using velk::ui::NativeCompanyChartData;
using velk::ui::NativeCompanyFill;
using velk::ui::NativeCompanyGeometry;
using velk::ui::NativeCompanyPane;
using velk::ui::NativeCompanyPaneFrame;
using velk::ui::NativeCompanyPlot;
using velk::ui::NativeCompanyPlotStyle;
using velk::workspace::BarList;

constexpr int companyBenchBars = 30'000;
constexpr double companyBenchStart = 1'700'000'000;
constexpr int companyBenchVisible = 1'000;
// The view shows the last 1,000 bars, 29,000 to 29,999, so the painter has to find its place deep
// in the series.
constexpr int companyBenchFirst = companyBenchBars - companyBenchVisible;
const QSize companyBenchSize(1600, 900);
// The plot is smaller than the image: 64 pixels stay free on the right and 28 at the bottom.
constexpr double companyBenchPlotWidth = 1536;
constexpr double companyBenchPlotHeight = 872;

// Maps times and prices to plot pixels. The default range is empty and y divides by high - low, so
// the range must be filled by companyBenchView before use.
struct CompanyBenchView {
    double low = 0;
    double high = 0;

    double x(double time) const
    {
        // Half a bar is added to land on the centre of the bar. At 1.536 pixels a bar, bar 29,000
        // is at 0.768 and bar 29,999 at 1,535.232; earlier bars get a negative x.
        return ((time - companyBenchStart) / 60 - companyBenchFirst + 0.5) * companyBenchPlotWidth / companyBenchVisible;
    }
    double y(double price) const { return (high - price) / (high - low) * companyBenchPlotHeight; }
};

CompanyBenchView companyBenchView(const BarList& bars)
{
    // The range starts inside out, so the first visible bar replaces both ends.
    CompanyBenchView view{1e300, -1e300};
    for (int i = companyBenchFirst; i < companyBenchBars; ++i) {
        view.low = std::min(view.low, bars[i].low());
        view.high = std::max(view.high, bars[i].high());
    }
    // Taken before either end moves, so both get the same margin: a range of 100 grows by 8 on
    // each side to 116.
    const double pad = (view.high - view.low) * 0.08;
    view.low -= pad;
    view.high += pad;
    return view;
}

// Builds exactly 4,000 overlays. The zones, labels, lines and icons come first, and add counts
// their points, so that the polylines at the end can take up what is left of both limits.
Json companyBenchPayload(const BarList& bars, const CompanyBenchView& view)
{
    // A fixed seed gives the same payload on each run, which keeps results comparable.
    std::mt19937 random(23);
    // Starts reach up to 50 bars left of the view, so some overlays are cut by the left edge or
    // lie wholly outside it.
    std::uniform_int_distribution<int> bar(companyBenchFirst - 50, companyBenchBars - 1);
    // Keeps drawn prices within the middle nine tenths of the padded range.
    std::uniform_real_distribution<double> share(0.05, 0.95);
    const double span = view.high - view.low;
    const auto price = [&] { return view.low + share(random) * span; };
    // An end past the last bar is pulled back to it: a zone from bar 29,980 would end at 30,020
    // and ends at 29,999 instead.
    const auto time = [&](int index) { return bars[std::min(index, companyBenchBars - 1)].time(); };
    const auto point = [](double t, double p) { return Json{{"time", t}, {"price", p}}; };
    const char* colours[] = {"#14856c", "#c94f63", "#967326", "#0a84ff", "rgba(120, 123, 134, 0.6)"};

    Json overlays = Json::array();
    Json shapes = Json::array();
    int points = 0;
    const auto add = [&](Json overlay) {
        // Counted before the overlay is moved away in the next statement.
        points += int(overlay["points"].size());
        overlays.push_back(std::move(overlay));
    };
    // 50 order zones with their shapes.
    for (int i = 0; i < 50; ++i) {
        const int start = bar(random);
        const double top = price();
        const double bottom = top - span * 0.02;
        add(Json{{"key", "orders:z" + std::to_string(i)}, {"type", "rectangle"},
                 {"points", Json::array({point(time(start), top), point(time(start + 40), bottom)})},
                 {"properties", Json::object()}});
        // The shape carries the same start, top and bottom as its zone. paintCompanyData later
        // expects exactly 50 order blocks from these pairs.
        shapes.push_back(Json{{"group", "orders"}, {"kind", "box"}, {"from", time(start)}, {"bottom", bottom},
                              {"top", top}, {"buy", 20 + i}});
    }
    // 500 labels: level and toolkit texts, free texts and signal arrows.
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        // Out of every five labels three are texts and two are arrows, which makes 300 texts and
        // 200 arrows. The colour follows the same remainder, so each sort keeps one colour.
        const char* type = i % 5 == 3 ? "arrow_up" : i % 5 == 4 ? "arrow_down" : "text";
        const std::string key = i % 5 == 0 ? "levels:" + n : i % 5 == 1 ? "toolkit:" + n : "signal:" + n;
        add(Json{{"key", key}, {"type", type}, {"text", i % 5 == 0 ? "PDH " + n : "Label " + n},
                 {"points", Json::array({point(time(bar(random)), price())})},
                 {"properties", Json{{"color", colours[i % 5]}}}});
    }
    // 1,000 dashed lines, and as many solid lines, rectangles and icons.
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        const int start = bar(random);
        const double p = price();
        // The remainder by 3 picks the group and the parity of i the type within it, so each group
        // of 1,000 splits into two halves of 500.
        const int kind = i % 3;
        if (kind == 0) {
            add(Json{{"key", "structure:" + n}, {"type", i % 2 ? "trend_line" : "horizontal_line"},
                     {"points", Json::array({point(time(start), p), point(time(start + 80), p - span * 0.05)})},
                     {"properties", Json{{"linestyle", 2}, {"color", colours[i % 5]}}}});
        } else if (kind == 1) {
            add(Json{{"key", "toolkit:line" + n}, {"type", i % 2 ? "trend_line" : "rectangle"},
                     {"points", Json::array({point(time(start), p), point(time(start + 30), p - span * 0.02)})},
                     {"properties", Json{{"color", colours[i % 5]}}}});
        } else {
            add(Json{{"key", "signal:icon" + n}, {"type", "icon"}, {"icon", i % 2 ? 61656 : 61655},
                     {"points", Json::array({point(time(start), p)})}, {"properties", Json{{"color", colours[i % 5]}}}});
        }
    }
    // The rest of the points as polylines.
    const int polylines = 4000 - int(overlays.size());
    // The points so far are 100 + 500 + 5,000 = 5,600, so each polyline gets 26,400 / 450 = 58.
    // The division drops the rest, and the total is 31,700 rather than the full 32,000.
    const int each = (32'000 - points) / polylines;
    for (int i = 0; i < polylines; ++i) {
        Json line = Json::array();
        const int start = bar(random);
        double p = price();
        for (int k = 0; k < each; ++k) {
            // Each step moves the price by less than half a percent of the range, up or down, so
            // the path wanders instead of jumping. Points past the last bar share its time and
            // form a vertical run.
            p += (share(random) - 0.5) * span * 0.01;
            line.push_back(point(time(start + k), p));
        }
        add(Json{{"key", "sessions:path" + std::to_string(i)}, {"type", "polyline"}, {"points", line},
                 {"properties", Json{{"color", colours[i % 5]}}}});
    }
    Json e200 = Json::array();
    // One value for each of the 30,000 bars, not just the visible ones, held 2 below the close.
    for (const auto& candle : bars)
        e200.push_back(candle.close() - 2);
    return Json{{"overlays", overlays}, {"shapes", shapes}, {"nativeShowEma", true}, {"e200", e200}};
}

// Bars, payload and the read data are prepared before the loop, so only the painting of a frame is
// timed, including clearing the image and building the geometry.
void paintCompanyData(benchmark::State& state)
{
    const BarList bars = velk::bench::chartBenchWalk(companyBenchBars, companyBenchStart);
    const CompanyBenchView view = companyBenchView(bars);
    const NativeCompanyChartData data = NativeCompanyChartData::read(companyBenchPayload(bars, view), bars);
    // A payload that was cut down by the reader would paint faster and make the result look better
    // than it is, so the run is reported as an error instead.
    if (data.incomplete() || data.overlays().size() < 3900 || data.orderBlocks().size() != 50) {
        state.SkipWithError("the worst case did not read whole");
        return;
    }
    // Structure and sessions are switched on, the key prefixes of the dashed lines and the
    // polylines above.
    const velk::workspace::NativeCompanyVisibility visibility({.structure = true, .sessions = true});
    // A fixed moment instead of the clock, so the frame does not depend on when the benchmark
    // runs.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(qint64(companyBenchStart), QTimeZone::utc());
    QImage image(companyBenchSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter canvas(&image);
        const NativeCompanyGeometry geometry(
            bars, companyBenchFirst, [&view](double t) { return view.x(t); }, [&view](double p) { return view.y(p); },
            companyBenchVisible, companyBenchPlotHeight, view.high, view.low, companyBenchPlotWidth);
        // New for each frame, so no rectangle from the frame before can affect this one.
        QList<QRectF> occupied;
        // Backgrounds go first, because whatever is painted later covers them.
        velk::ui::paintNativeCompanyBackgrounds(canvas, data, true, geometry.timeToX(), companyBenchPlotHeight,
                                                companyBenchPlotWidth);
        velk::ui::paintNativeCompanyData(canvas, data, geometry, true, now, occupied, true, visibility);
        // The painter must be finished before the pixels are read.
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    // Saved after the loop, so writing the picture is not timed.
    velk::bench::saveBenchFrame(image, QStringLiteral("paintCompanyData"));
}
BENCHMARK(paintCompanyData)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

constexpr int paneBenchBars = 2'000;

// Values and colour indexes have one entry per bar. The 24 plots are 12 lines, then 4 each of
// histograms, circles and areas.
NativeCompanyPane companyBenchPane(bool bandsAndFills)
{
    const QList<QColor> palette{QColor(0x26, 0xa6, 0x9a), QColor(0xb2, 0xdf, 0xdb), QColor(0xff, 0x52, 0x52),
                                QColor(0xff, 0xcd, 0xd2)};
    QList<NativeCompanyPlot> plots;
    for (int p = 0; p < 24; ++p) {
        std::vector<double> values;
        std::vector<qint16> indexes;
        for (int i = 0; i < paneBenchBars; ++i) {
            // The missing values at bars 5, 216, 427 and so on break each plot ten times. Higher
            // plots swing faster and sit higher, so the curves cross instead of lying on top of
            // each other.
            values.push_back(i % 211 == 5 ? std::nan("") : 40 * std::sin(i * 0.013 * (p + 1)) + p);
            // An index holds for seven bars and then moves on to the next; the remainder by 4
            // keeps it within the four palette colours.
            indexes.push_back(qint16((i / 7 + p) % 4));
        }
        const NativeCompanyPlotStyle style = p < 12 ? NativeCompanyPlotStyle::line
            : p < 16                                ? NativeCompanyPlotStyle::histogram
            : p < 20                                ? NativeCompanyPlotStyle::circles
                                                    : NativeCompanyPlotStyle::area;
        // Every third plot has a palette, eight in all, and as 3 does not divide the group sizes
        // of 4 evenly, each style has at least one.
        const bool paletted = p % 3 == 0;
        plots.append(NativeCompanyPlot(QStringLiteral("plot%1").arg(p), style, QColor(0x29, 0x62, 0xff, 0xc0), 1.5,
                                       paletted ? palette : QList<QColor>(), values,
                                       paletted ? std::optional<std::vector<qint16>>(indexes) : std::nullopt));
    }
    QList<velk::ui::NativeCompanyBand> bands;
    QList<NativeCompanyFill> fills;
    if (bandsAndFills) {
        // The bands run from -60 to 60 in steps of 8, across the range of the plots.
        for (int b = 0; b < 16; ++b)
            bands.append({QColor(0x78, 0x7b, 0x86, 0x60), -60 + 8.0 * b});
        // Each fill joins two neighbouring plots, 0 with 1 up to 7 with 8, so only line plots are
        // filled between.
        for (int f = 0; f < 8; ++f)
            fills.append(NativeCompanyFill{QColor(0x29, 0x62, 0xff, 0x30), f, f + 1});
    }
    return NativeCompanyPane(QStringLiteral("bench"), QStringLiteral("Twenty-four plots"), plots, bands, fills);
}

void companyBenchPaintPane(benchmark::State& state, bool bandsAndFills)
{
    const NativeCompanyPane pane = companyBenchPane(bandsAndFills);
    NativeCompanyPaneFrame frame;
    frame.size = QSizeF(1600, 220);
    frame.background = QColor(0x0f, 0x17, 0x20);
    frame.ink = QColor(0xc9, 0xd1, 0xd9);
    frame.first = 0;
    frame.end = paneBenchBars;
    frame.axisWidth = 64;
    frame.axisX = 1536;
    frame.plotWidth = 1536;
    // 0.768 pixels a bar: several bars share a pixel column, which is the dense case for the
    // painter.
    frame.barSpacing = 1536.0 / paneBenchBars;
    frame.textSize = 11;
    // Copied out so that the function stored in the frame holds the number itself and no reference
    // to the frame. Bar 0 lands at 0.384 and bar 1,999 at 1,535.616.
    const double spacing = frame.barSpacing;
    frame.xIndex = [spacing](double index) { return (index + 0.5) * spacing; };
    QImage image(frame.size.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter canvas(&image);
        velk::ui::paintNativeCompanyPane(canvas, pane, frame);
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    // Each variant saves under its own name, so one picture does not replace the other.
    velk::bench::saveBenchFrame(image, bandsAndFills ? QStringLiteral("paintCompanyPaneWithBandsAndFills")
                                                     : QStringLiteral("paintCompanyPane"));
}

void paintCompanyPane(benchmark::State& state)
{
    companyBenchPaintPane(state, false);
}
BENCHMARK(paintCompanyPane)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintCompanyPaneWithBandsAndFills(benchmark::State& state)
{
    companyBenchPaintPane(state, true);
}
BENCHMARK(paintCompanyPaneWithBandsAndFills)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
