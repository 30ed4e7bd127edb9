// Order-flow stream frames through the controller on one core, from the frame
// text to the ack text: decoding, acceptance, merging and the series.

#include "tests/support/order_flow_offline.h"
#include "tests/support/order_flow_payloads.h"
#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using velk::Json;
using velk::order_flow::OrderFlowController;
using namespace velk::testing::order_flow;

constexpr qint64 timeframe = 60000;
constexpr qint64 start = 1'767'225'600'000;

// Frames reach this controller only through frame(). The one manual clock fills both clock
// parameters; callers declare it before the controller, so that it is destroyed after it.
std::unique_ptr<OrderFlowController> controller(velk::platform::ManualClock& clock)
{
    return std::make_unique<OrderFlowController>([] { return noStream(); },
                                                 std::make_shared<velk::order_flow::MemoryFlowPreferences>(),
                                                 [] { return true; }, clock, clock);
}

void frame(OrderFlowController& flow, const QString& text)
{
    flow.acceptText(text);
}

// The default of 40 rows serves the update; the snapshot asks for 200. With 20 bubbles the last
// offset is 17,100 ms, still inside the 60,000 ms bar.
Json v2BarWithRows(qint64 at, int bubbles, int rowCount = 40)
{
    Json rows = Json::array();
    for (int r = 0; r < rowCount; ++r) {
        rows.push_back(v2Row(200000 + r * 10, r * 1.5, r * 2.5, r % 3));
    }
    Json list = Json::array();
    for (int b = 0; b < bubbles; ++b) {
        list.push_back(v2Bubble(b * 900, 200000 + b * 30, 2.5 + b, b % 2 ? 1 : -1));
    }
    return v2Bar(at, Json{{"rows", rows}, {"bubbles", list}, {"cvd", 1}, {"vwap", 200100.5}});
}

// 300 bars of 200 footprint rows and 20 bubbles: about 1.5 MB of text.
QString v2SnapshotText(int bars)
{
    Json list = Json::array();
    for (int i = 0; i < bars; ++i) {
        list.push_back(v2BarWithRows(start + i * timeframe, 20, 200));
    }
    // The message time is the end of the last bar. The sequence number 1 given here is the one the
    // updates later name as their base, so the two must change together.
    return text(snapshot(2, 1, v2Data(start + bars * timeframe, timeframe, start, list,
                                      Json{{"tradeState", "live"}, {"bookReady", true}})));
}

void v2Update(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    auto flow = controller(clock);
    // An update needs a snapshot to continue from, so one is accepted before the timing starts.
    frame(*flow, v2SnapshotText(300));
    // The start of bar 299, which the snapshot already holds. The update thus rewrites the newest
    // bar, and barCount stays at 300.
    const qint64 at = start + 299 * timeframe;
    Json tape = Json::array();
    for (int i = 0; i < 10; ++i) {
        tape.push_back(v2TapeRow(i, at, 200000, 1.5, i % 2 ? 1 : -1));
    }
    // "base" equal to "sequence": every copy of the frame continues the last.
    const QString update = text(velk::testing::order_flow::update(
        2, 1, 1,
        v2Data(at, timeframe, start, Json::array({v2BarWithRows(at, 20)}),
               Json{{"barCount", 300}, {"tape", tape},
                    {"heat", heatObject(1000, 2, Json::array({column(at, 199000, heatBytes(400))}),
                                        Json::array({quote(at, 200000, 200002)}))}})));
    // Each pass covers the whole way from text to series, because the frame is handed over as text
    // and decoded anew.
    for (auto _ : state) {
        frame(*flow, update);
    }
    // frame() reports nothing back, so the outcome is checked once after the loop. Without this, a
    // controller that had left the ready state could show a misleadingly short time.
    if (flow->sequence() != 1 || flow->state() != QLatin1String("ready")) {
        state.SkipWithError("the update was not accepted");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(v2Update)->Unit(benchmark::kMicrosecond);

void v1Update(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    auto flow = controller(clock);
    Json bars = Json::array();
    Json times = Json::array();
    for (int i = 0; i < 300; ++i) {
        Json rows = Json::array();
        for (int r = 0; r < 40; ++r) {
            rows.push_back(v1Row(200000 + r * 10, r, r + 1));
        }
        bars.push_back(v1Bar(start + i * timeframe, 100, 110, 90, 105, Json{{"rows", rows}}));
        times.push_back(start + i * timeframe);
    }
    Json heat = Json::array();
    for (int h = 0; h < 120; ++h) {
        Json levels = Json::array();
        for (int l = 0; l < 40; ++l) {
            // Levels 0 to 19 are bids from 199960 to 199998, and levels 20 to 39 are asks from
            // 200000 to 200038.
            levels.push_back(Json::array({200000 + (l - 20) * 2, 100 + l, l < 20 ? "bid" : "ask"}));
        }
        heat.push_back(Json{{"at", start + h * 1000}, {"levels", levels}});
    }
    frame(*flow, text(snapshot(1, 1, v1Message(start + 300 * timeframe, timeframe, bars, Json::array(), heat))));
    const qint64 at = start + 299 * timeframe;
    // The frame carries one bar but lists all 300 bar times, so the other 299 bars have to come
    // from the message already held. Its heat column at start + 120,000 directly follows the
    // snapshot's last one at start + 119,000 and borrows the levels of the first.
    const QString update = text(velk::testing::order_flow::update(
        1, 1, 1,
        Json{{"at", at}, {"timeframe", timeframe}, {"group", 10}, {"bars", Json::array({bars[299]})},
             {"barTimes", times}, {"heatFrom", start},
             {"heat", Json::array({Json{{"at", start + 120000}, {"levels", heat[0]["levels"]}}})}}));
    for (auto _ : state) {
        frame(*flow, update);
    }
    // Guards the merge: if the held bars were dropped, the message would shrink and the benchmark
    // would time far less work.
    if (flow->message()->at("bars").size() != 300) {
        state.SkipWithError("the merged message lost bars");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(v1Update)->Unit(benchmark::kMillisecond);

// The first snapshot of a pane: the controller holds nothing yet.
void v2Snapshot(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    const QString snapshotText = v2SnapshotText(300);
    // Counts UTF-8 bytes, the size of the text as transmitted, since QString stores two bytes for
    // each code unit.
    state.counters["bytes"] = double(snapshotText.toUtf8().size());
    for (auto _ : state) {
        // Creating the controller is kept out of the measurement, yet each pass needs a new one,
        // or the snapshot would replace an earlier one as in v2SnapshotAgain.
        state.PauseTiming();
        auto flow = controller(clock);
        state.ResumeTiming();
        frame(*flow, snapshotText);
        state.PauseTiming();
        // Destroyed here while the timer is stopped. Left to the end of the scope, freeing all
        // bars would be counted in the snapshot's time.
        flow.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(v2Snapshot)->Unit(benchmark::kMillisecond);

// A snapshot after a reconnection: every bar record is replaced and freed.
void v2SnapshotAgain(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    // One controller serves all passes, so only the first snapshot meets an empty one.
    auto flow = controller(clock);
    const QString snapshotText = v2SnapshotText(300);
    for (auto _ : state) {
        frame(*flow, snapshotText);
    }
}
BENCHMARK(v2SnapshotAgain)->Unit(benchmark::kMillisecond);

} // namespace

// Written out instead of using BENCHMARK_MAIN because the Qt application object has to exist
// before the first benchmark and outlive the last.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
