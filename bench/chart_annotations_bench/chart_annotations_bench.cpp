// The canvas chart's geometry and overlay labels, measured as a frame uses
// them. Goals: laying out a busy reply's labels (1,000 candidates, a third of
// them free texts competing for room, 50 accelerated signals) on a
// 1,600 × 900 chart over 30,000 bars in at most 10 ms (median); `x` over
// 30,000 bars in at most 200 ns a call; building a geometry with 1,000 of
// 30,000 bars in view in at most 50 µs.

#include "bench/chart_geometry_bench/chart_bench_data.h"
#include "workspace/ui/chart_painter/chart_annotations.h"
#include "workspace/ui/chart_painter/chart_geometry.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using velk::Json;
using velk::models::JsonList;
using velk::ui::chart_terminal::ChartAnnotation;
using velk::ui::chart_terminal::ChartGeometry;
using velk::workspace::Bar;
using velk::workspace::BarList;

constexpr int benchBarCount = 30'000;
constexpr double benchStart = 1'700'000'000;
const QSizeF benchSize(1600, 900);

BarList benchBars()
{
    return velk::bench::chartBenchWalk(benchBarCount, benchStart);
}

// Candidates over the bars in view: 50 accelerated signals, 333 free texts,
// the rest level, toolkit and order labels and plain arrows, at random places.
JsonList benchCandidates(const ChartGeometry& geometry)
{
    std::mt19937 random(11);
    const auto visible = geometry.visible();
    std::uniform_int_distribution<std::size_t> bar(0, visible.size() - 1);
    std::uniform_real_distribution<double> share(0.05, 0.95);
    JsonList overlays;
    for (int i = 0; i < 1000; ++i) {
        const Bar& at = visible[bar(random)];
        const double price = geometry.min() + share(random) * (geometry.max() - geometry.min());
        const Json points = Json::array({Json{{"time", at.time()}, {"price", price}}});
        const std::string n = std::to_string(i);
        if (i < 50) {
            overlays.push_back(Json{{"key", (i % 2 ? "tolvernBullZel:" : "tolvernBearZel:") + n},
                                    {"type", i % 2 ? "arrow_up" : "arrow_down"},
                                    {"text", i % 2 ? "BuZel+\nD:1.2K\nR:2.5x D:1.1x" : "BeZel-\nΔ -840"},
                                    {"points", points}});
        } else if (i < 383) {
            overlays.push_back(Json{{"key", "note:" + n},
                                    {"type", "text"},
                                    {"text", "Session high " + n},
                                    {"points", points},
                                    {"properties", {{"color", "#c94f63"}, {"fontsize", 10}}}});
        } else {
            const char* prefix = i % 3 == 0 ? "levels:" : i % 3 == 1 ? "toolkit:" : "orders:";
            overlays.push_back(Json{{"key", prefix + n},
                                    {"type", i % 2 ? "arrow_up" : "text"},
                                    {"text", i % 3 == 2 ? "Buyers: 12 | Sellers: 8" : "R1 2301.5"},
                                    {"points", points},
                                    {"properties", {{"color", "#14856c"}}}});
        }
    }
    return overlays;
}

void chartAnnotationsOfABusyReply(benchmark::State& state)
{
    const ChartGeometry geometry(benchBars(), benchSize, 220, 0);
    const JsonList overlays = benchCandidates(geometry);
    const QString family = QStringLiteral("Roboto");
    std::size_t placed = 0;
    for (auto _ : state) {
        std::vector<ChartAnnotation> annotations = velk::ui::chart_terminal::chartAnnotations(geometry, overlays, true, family);
        placed = annotations.size();
        benchmark::DoNotOptimize(annotations.data());
    }
    state.counters["placed"] = double(placed);
}
BENCHMARK(chartAnnotationsOfABusyReply)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void geometryX(benchmark::State& state)
{
    const ChartGeometry geometry(benchBars(), benchSize, 1000, 0);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> time(benchStart - 6000, benchStart + 60.0 * benchBarCount + 6000);
    std::vector<double> times(4096);
    for (double& t : times)
        t = time(random);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(geometry.x(times[i++ & 4095]));
    }
}
BENCHMARK(geometryX)->Unit(benchmark::kNanosecond);

void geometryBuild(benchmark::State& state)
{
    const BarList bars = benchBars();
    for (auto _ : state) {
        const ChartGeometry geometry(bars, benchSize, 1000, 200);
        benchmark::DoNotOptimize(geometry.max());
    }
}
BENCHMARK(geometryBuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runChartBenchmarks(argc, argv);
}
