// One painting of a busy canvas chart, built afresh as the terminal does for
// every frame: a 1,600 × 900 image, 1,000 of 30,000 bars in view, 4,000
// shapes, 1,000 overlays (a quarter dashed, 200 labelled), 100 closed trades
// and 25 positions. Zones and boxes span a few dozen bars and a few percent of
// the price window, as the service's and the member's do. Goal: at most 16 ms
// (median). The copies of the benchmark's input that the painter takes are
// made outside the timed part.

#include "bench/chart_geometry_bench/chart_bench_data.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_painter/native_chart_painter.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>

namespace {

using velk::Json;
using velk::models::JsonList;
using velk::ui::chart_terminal::ChartGeometry;
using velk::ui::chart_terminal::NativeChartPainter;
using velk::workspace::Bar;
using velk::workspace::BarList;

constexpr int painterBenchBars = 30'000;
constexpr double painterBenchStart = 1'700'000'000;
const QSize painterBenchSize(1600, 900);

BarList painterBenchBarList()
{
    return velk::bench::chartBenchWalk(painterBenchBars, painterBenchStart);
}

std::string painterBenchIso(double time)
{
    return QDateTime::fromSecsSinceEpoch(qint64(time), Qt::UTC)
        .toString(Qt::ISODate)
        .chopped(1)
        .toStdString();
}

struct PainterBenchInput {
    Json data;
    JsonList drawings;
    JsonList trades;
    JsonList positions;
};

PainterBenchInput painterBenchInput(const ChartGeometry& geometry)
{
    std::mt19937 random(11);
    const auto visible = geometry.visible();
    std::uniform_int_distribution<std::size_t> bar(0, visible.size() - 1);
    std::uniform_real_distribution<double> share(0.05, 0.95);
    const auto price = [&] { return geometry.min() + share(random) * (geometry.max() - geometry.min()); };
    const double span = geometry.max() - geometry.min();
    PainterBenchInput input;
    Json overlays = Json::array();
    Json e200 = Json::array();
    for (int i = 0; i < painterBenchBars; ++i)
        e200.push_back(i % 97 == 0 ? Json() : Json(geometry.bars()[i].close() - 3));
    for (int i = 0; i < 1000; ++i) {
        // Zones and lines of a few dozen bars and a few percent of the window,
        // as the service sends them.
        const double t0 = visible[bar(random)].time();
        const double t1 = t0 + 60 * 30;
        const double p0 = price();
        const Json points = Json::array({Json{{"time", t0}, {"price", p0}}, Json{{"time", t1}, {"price", p0 - span * 0.03}}});
        const std::string n = std::to_string(i);
        if (i < 200) {
            overlays.push_back(Json{{"key", "note:" + n}, {"type", "text"}, {"text", "Level " + n}, {"points", points}});
        } else {
            const char* type = i % 3 == 0 ? "rectangle" : i % 3 == 1 ? "trend_line" : "horizontal_line";
            overlays.push_back(Json{{"key", "study:" + n},
                                    {"type", type},
                                    {"points", points},
                                    {"properties", {{"color", "#14856c"}, {"linestyle", i % 4 == 0 ? 2 : 0}}}});
        }
    }
    for (int i = 0; i < 4000; ++i) {
        const char* kind = i % 4 == 0 ? "box" : i % 4 == 1 ? "line" : i % 4 == 2 ? "trend" : "callout";
        const double t0 = visible[bar(random)].time();
        const double top = price();
        input.drawings.push_back(Json{{"kind", kind},
                                      {"from", t0},
                                      {"to", t0 + 600},
                                      {"top", top},
                                      {"bottom", top - span * 0.02},
                                      {"dashed", i % 8 == 1},
                                      {"label", i % 10 == 0 ? Json("Zone " + std::to_string(i)) : Json()}});
    }
    for (int i = 0; i < 100; ++i) {
        const double t0 = visible[bar(random)].time();
        input.trades.push_back(Json{{"side", i % 2 ? "buy" : "SELL"},
                                    {"openAt", painterBenchIso(t0)},
                                    {"closedAt", painterBenchIso(t0 + 1800)},
                                    {"open", price()},
                                    {"close", price()}});
    }
    for (int i = 0; i < 25; ++i) {
        const double open = price();
        input.positions.push_back(Json{{"ticket", i}, {"side", i % 2 ? "buy" : "sell"}, {"volume", 0.1},
                                       {"openPrice", open}, {"stopLoss", i % 3 ? open - 5 : 0},
                                       {"takeProfit", i % 3 ? open + 5 : 0}, {"profit", 12.5}, {"currency", "USD"},
                                       {"tickSize", 0.01}, {"tickValueCurrency", "USD"}, {"profitTickValue", 1},
                                       {"lossTickValue", 1}});
    }
    input.data = Json{{"overlays", overlays}, {"e200", e200}};
    return input;
}

void paintBusyChart(benchmark::State& state)
{
    const BarList bars = painterBenchBarList();
    const PainterBenchInput input = painterBenchInput(ChartGeometry(bars, painterBenchSize, 1000, 0));
    const Json preferences{{"quenzar", {{"ema", true}}}};
    QImage image(painterBenchSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The goal names one painting. The painter takes its payload by
        // value; the copies of the benchmark's input it takes are made, and
        // freed, untimed.
        state.PauseTiming();
        PainterBenchInput copy = input;
        state.ResumeTiming();
        const ChartGeometry geometry(bars, painterBenchSize, 1000, 0);
        std::optional<NativeChartPainter> painter;
        painter.emplace(geometry, std::move(copy.data), preferences, std::move(copy.drawings), QPointF(800, 400), true,
                        QStringLiteral("Roboto"), QList<QRectF>(), 3, std::move(copy.trades),
                        std::move(copy.positions));
        QPainter canvas(&image);
        painter->paint(canvas, painterBenchSize);
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
        state.PauseTiming();
        painter.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(paintBusyChart)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
