// Reading the maker's indicator data of a chart payload. It runs on the UI
// thread for each new payload object, so it must stay well inside a frame
// budget for ordinary payloads and bounded for the largest that the limits
// let through. Goals (median): 40 ms for the worst bounded payload (4,000
// overlays with 32,000 points, 4,000 shapes, 30,000 bars with an EMA, 4 panes
// of 24 plots over every bar, 8 tables) and 5 ms for a typical one (500
// overlays with 5,000 points, 5,000 bars, 2 panes of 6 plots).

#include "workspace/ui/native_company_overlays/native_company_chart_data.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

using velk::Json;
using velk::ui::NativeCompanyChartData;
using velk::workspace::Bar;
using velk::workspace::BarList;

// Time of bar 0 in seconds. Bar i is at benchStart + 60 * i, so bar 10 is at 1,700,000,600, and
// the times in the payload are taken from this same grid.
constexpr double benchStart = 1'700'000'000;

// The payload and the bars it was made for belong together: e200 and the rows of each pane hold
// one entry per bar, in bar order.
struct BenchPayload {
    Json payload;
    BarList bars;
};

// Needs at least one bar, at least two plots per pane (the fill names plot0 and plot1) and at
// least one overlay that is not a zone, because the remaining points are divided among those.
BenchPayload benchPayload(int overlayCount, int pointCount, int shapeCount, int barCount, int paneCount,
                          int plotCount, int tableCount)
{
    BenchPayload made;
    for (int i = 0; i < barCount; ++i)
        made.bars.append(Bar(benchStart + 60.0 * i, 2350, 2352, 2348, 2351, 12));

    Json overlays = Json::array();
    // Every eighth overlay is an order zone of two points (while shapes
    // last); the others share the remaining points.
    const int zoneCount = std::min(shapeCount, (overlayCount + 7) / 8);
    const int plainCount = overlayCount - zoneCount;
    // In the worst case 4,000 overlays give 500 zones and 3,500 plain overlays. The zones take
    // 1,000 of the 32,000 points, and the other 31,000 make 8 per plain overlay with 3,000 left
    // over.
    const int perOverlay = (pointCount - 2 * zoneCount) / plainCount;
    int extraPoints = (pointCount - 2 * zoneCount) % plainCount;
    const char* types[] = {"trend_line", "polyline", "text", "horizontal_line"};
    int zones = 0;
    for (int i = 0; i < overlayCount; ++i) {
        const bool zone = i % 8 == 0 && zones < shapeCount;
        Json points = Json::array();
        // The leftover points go one each to the first plain overlays, so the total comes to
        // exactly pointCount. A zone skips the decrement and so uses up none of them; its two
        // points are set further down.
        const int count = zone ? 0 : perOverlay + (extraPoints-- > 0 ? 1 : 0);
        for (int p = 0; p < count; ++p)
            points.push_back(Json{{"time", benchStart + 60.0 * ((i + p) % barCount)}, {"price", 2350.25 + p * 0.5}});
        Json overlay = Json{{"key", (zone ? "orders:" : "levels:") + std::to_string(i)},
                            {"type", zone ? "rectangle" : types[i % 4]},
                            {"points", points},
                            {"properties", Json{{"color", "#36dcc0"}, {"linewidth", 1.5}, {"transparency", 80},
                                                {"linestyle", 2}, {"bold", true}}}};
        // Index 2 of types is "text", so these are the overlays that need a label. Zones sit at
        // multiples of 8 and never get one.
        if (i % 4 == 2)
            overlay["text"] = "Level " + std::to_string(i);
        if (zone) {
            ++zones;
            overlay["points"] = Json::array({Json{{"time", benchStart + 60.0 * (i % barCount)}, {"price", 2360.5}},
                                             Json{{"time", benchStart + 60.0 * barCount}, {"price", 2350.25}}});
        }
        overlays.push_back(std::move(overlay));
    }
    Json shapes = Json::array();
    for (int i = 0; i < shapeCount; ++i) {
        // Shape i repeats the start and both prices of zone i, which is overlay 8 * i. In the
        // worst case only the first 500 shapes have such a zone, and from shape 3,750 on the
        // starts wrap round to bar 0 again.
        const int overlay = 8 * i;
        shapes.push_back(Json{{"group", "orders"}, {"kind", "box"}, {"from", benchStart + 60.0 * (overlay % barCount)},
                              {"bottom", 2350.25}, {"top", 2360.5}, {"buy", 10 + i % 80}});
    }

    Json e200 = Json::array();
    // The first 199 entries are null, so the reader also meets bars without a value; the array
    // still has one entry per bar.
    for (int i = 0; i < barCount; ++i)
        e200.push_back(i < 199 ? Json() : Json(2350.0 + (i % 100) * 0.01));

    Json panes = Json::array();
    for (int p = 0; p < paneCount; ++p) {
        Json plots = Json::array();
        for (int k = 0; k < plotCount; ++k) {
            Json plot = Json{{"id", "plot" + std::to_string(k)}, {"color", "#3987ef"}, {"style", "line"}};
            if (k == 0)
                plot["colors"] = Json::array({"#36dcc0", "#ff8398", "#3987ef80"});
            plots.push_back(std::move(plot));
        }
        // One column more than there are plots: plot0 has a palette, and its colour index takes
        // the column after its value.
        const int columns = plotCount + 1;
        Json rows = Json::array();
        for (int i = 0; i < barCount; ++i) {
            Json values = Json::array();
            // Column 1 is that index, 0 to 2 for the three colours; the others run from 50 to
            // 69.5. The worst case makes 4 * 30,000 * 25 = 3,000,000 values, by far the largest
            // part of the payload.
            for (int c = 0; c < columns; ++c)
                values.push_back(c == 1 ? Json(i % 3) : Json(50.0 + (i + c) % 40 * 0.5));
            rows.push_back(Json{{"time", benchStart + 60.0 * i}, {"values", std::move(values)}});
        }
        panes.push_back(Json{{"id", "pane" + std::to_string(p)}, {"name", "Oscillator"}, {"plots", plots},
                             {"rows", std::move(rows)},
                             {"bands", Json::array({Json{{"value", 70}, {"color", "#ff839880"}}})},
                             {"fills",
                              Json::array({Json{{"from", "plot0"}, {"to", "plot1"}, {"color", "#3987ef20"}}})}});
    }

    Json tables = Json::array();
    for (int t = 0; t < tableCount; ++t) {
        Json rows = Json::array();
        for (int r = 0; r < 20; ++r)
            rows.push_back(Json{{"label", "Row " + std::to_string(r)}, {"value", 2350.5 + r}});
        tables.push_back(Json{{"id", "sideway-range"}, {"title", "Range"}, {"color", "#36DCC0"}, {"rows", rows}});
    }

    Json colours = Json::array();
    // Every third bar has its own colour: 10,000 entries for 30,000 bars.
    for (int i = 0; i < barCount; i += 3)
        colours.push_back(Json{{"time", benchStart + 60.0 * i}, {"color", "#36dcc0"}});

    made.payload = Json{{"timeframe", "1"},
                        {"overlays", std::move(overlays)},
                        {"shapes", std::move(shapes)},
                        {"nativeShowEma", true},
                        {"e200", std::move(e200)},
                        {"companyTables", std::move(tables)},
                        {"companyPanes", std::move(panes)},
                        {"companyBarColors", std::move(colours)}};
    return made;
}

void readChartData(benchmark::State& state, const BenchPayload& input)
{
    for (auto _ : state) {
        // The result goes out of scope in each pass, so freeing it is timed along with reading it.
        NativeCompanyChartData data = NativeCompanyChartData::read(input.payload, input.bars);
        benchmark::DoNotOptimize(data);
    }
}

void worstCase(benchmark::State& state)
{
    // Static, because the library calls this function again for each repetition and while it
    // settles the iteration count; the large payload is built only on the first call, before the
    // timed loop.
    static const BenchPayload input = benchPayload(4000, 32000, 4000, 30000, 4, 24, 8);
    readChartData(state, input);
}

void typical(benchmark::State& state)
{
    static const BenchPayload input = benchPayload(500, 5000, 40, 5000, 2, 6, 1);
    readChartData(state, input);
}

} // namespace

// The goals are medians, which the library reports as one of the aggregates over the repetitions.
BENCHMARK(worstCase)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(typical)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
