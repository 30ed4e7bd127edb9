// The compact terminal's readers on full payloads: a terminal state with 400
// history entries, 400 positions and 400 licences (reloaded every second while
// a request is open), and a chart frame of 5,000 candles and 2,000 overlays of
// 20 points (read on every chart load).

#include "app/accounts/account_api.h"
#include "app/auth/velk_clock.h"
#include "app/terminal/chart_frame.h"
#include "app/terminal/terminal_state.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using velk::Json;
using velk::app::ChartFrame;
using velk::app::TerminalState;
using velk::app::VelkAccount;
using velk::app::VelkClock;

// Milliseconds since the Unix epoch, equal to 2026-01-01T00:00:00Z. The payload times below are
// offsets from it, and the quote's written-out time, 23:59:58.500 on the day before, is 1.5 s
// earlier; if this value changes, that string has to change with it.
constexpr qint64 now = 1'767'225'600'000;
// Shared by the history entries, the terminal state and the licences, so that all of them carry
// the same generation.
const std::string generation = "3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b";

std::string requestId(int i)
{
    // The prefix takes 24 characters and the zero-padded number 12, so with the closing zero byte
    // 37 of the 40 are used. For i = 7 the id ends in 000000000007.
    char id[40];
    std::snprintf(id, sizeof id, "6f1c2a9e-0b7d-4c1e-9a3f-%012d", i);
    return id;
}

Json trading()
{
    Json history = Json::array();
    Json positions = Json::array();
    // Each history entry is 1 ms older than the one before, so the list runs from newest to
    // oldest. Even the newest expired 60 s before `now`.
    for (int i = 0; i < 400; ++i) {
        history.push_back(
            {{"id", requestId(i)},
             {"generation", generation},
             {"status", "filled"},
             {"phase", "send"},
             {"createdAt", now - 90'000 - i},
             {"updatedAt", now - 80'000 - i},
             {"expiresAt", now - 60'000 - i},
             {"input",
              {{"instrument", "XAU_USD"}, {"symbol", "XAUUSDm"}, {"side", i % 2 ? "buy" : "sell"}, {"riskMode", "lots"},
               {"riskValue", 0.05}, {"stop", 2630.0}, {"rr", 2}, {"commission", 0}, {"slippage", 20}}},
             {"plan",
              {{"entry", 2641.2}, {"volume", 0.05}, {"stop", 2630.0}, {"target", 2663.6}, {"risk", 56.0},
               {"reward", 112.0}, {"spread", 0.2}, {"slippage", 0.2}, {"commission", 0}, {"margin", 26.41}}},
             {"result", {{"message", "Filled 0.05 lots at 2641.20."}}}});
        // Tickets run from 880,000,000 to 880,000,399 without duplicates, and open prices rise by
        // a cent from 2641.20 to 2645.19.
        positions.push_back({{"ticket", 880'000'000 + i},
                             {"identifier", 880'000'000 + i},
                             {"symbol", "XAUUSDm"},
                             {"side", i % 2 ? "buy" : "sell"},
                             {"volume", 0.05},
                             {"openPrice", 2641.2 + i * 0.01},
                             {"stopLoss", 2630.0},
                             {"takeProfit", 0},
                             {"profit", 46.75},
                             {"currency", "USD"}});
    }
    // Account id, login and server repeat those of the VelkAccount in terminalStateParse and of
    // its tessaryPayload; change them together.
    return {{"accountId", "acc-7f3a2c"},
            {"login", "51234567"},
            {"server", "Exness-MT5Real8"},
            {"serverTime", now - 2'000},
            {"generation", generation},
            {"bookReady", true},
            {"positionControls", 1},
            {"pendingControls", 1},
            {"manual", {{"released", true}, {"ready", true}, {"enabled", true}, {"protocol", 2}, {"commandChannel", true}}},
            {"account",
             {{"balance", 10250.75}, {"equity", 10198.4}, {"freeMargin", 9876.1}, {"currency", "USD"},
              {"tradeAllowed", true}, {"investorMode", false}}},
            {"quote", {{"symbol", "XAUUSDm"}, {"bid", 2650.35}, {"ask", 2650.55}, {"time", "2025-12-31T23:59:58.500Z"}}},
            {"spec",
             {{"symbol", "XAUUSDm"}, {"tickSize", 0.01}, {"point", 0.01}, {"minVolume", 0.01}, {"maxVolume", 200},
              {"volumeStep", 0.01}, {"digits", 2}, {"stopsLevel", 0}}},
            {"positions", positions},
            {"pendingOrders", Json::array()},
            {"history", history},
            {"baskets", Json::array()},
            {"riskManager", {{"enabled", false}}}};
}

Json bots()
{
    Json licenses = Json::array();
    for (int i = 0; i < 400; ++i) {
        // Only the last licence carries the benchmark's account id; the others run from acc-0 to
        // acc-398 with the same bot id. A search from the front therefore passes 399 entries
        // before it reaches the match.
        const bool engine = i == 399;
        licenses.push_back(
            {{"accountId", engine ? std::string("acc-7f3a2c") : "acc-" + std::to_string(i)},
             {"botId", "velk-trade-engine"},
             {"remote",
              {{"connected", true},
               {"generation", generation},
               {"command", {{"status", "applied"}}},
               {"suite",
                {{"connected", true}, {"pending", false}, {"healthy", true}, {"ready", true}, {"mode", "paused"},
                 {"actualMode", "paused"}, {"generation", generation}}}}}});
    }
    return {{"serverTime", now - 1'000}, {"licenses", licenses}};
}

Json chart()
{
    Json candles = Json::array();
    for (int i = 0; i < 5'000; ++i) {
        // Opens climb in steps of 0.5 from 2600 to 2648 and start again every 97 candles. The
        // offsets below keep low < open < close < high in every candle.
        const double open = 2600.0 + (i % 97) * 0.5;
        // Candle times are in seconds, 60 apart to fit M1, while `receivedAt` below is in
        // milliseconds. Only the last candle, i = 4,999, is incomplete.
        candles.push_back({{"time", 1'767'000'000 + i * 60},
                           {"open", open},
                           {"high", open + 1.25},
                           {"low", open - 0.75},
                           {"close", open + 0.5},
                           {"volume", 1200 + i % 300},
                           {"complete", i < 4'999}});
    }
    Json overlays = Json::array();
    for (int i = 0; i < 2'000; ++i) {
        Json points = Json::array();
        for (int p = 0; p < 20; ++p) {
            // Overlay i starts at the time of candle i and has one point per minute, so the last
            // one covers candles 1,999 to 2,018. Together the overlays hold 40,000 points.
            points.push_back({{"time", 1'767'000'000 + (i + p) * 60}, {"price", 2600.0 + p * 0.25}});
        }
        overlays.push_back({{"key", "quenzar-zone-" + std::to_string(i)},
                            {"type", i % 3 ? "line" : "zone"},
                            {"points", points},
                            {"properties", {{"color", "#22c55e"}, {"width", 1.5}}}});
    }
    return {{"instrument", "XAU_USD"}, {"timeframe", "M1"}, {"receivedAt", now - 3'000}, {"candles", candles},
            {"overlays", overlays}, {"shapes", Json::array()}};
}

void terminalStateParse(benchmark::State& run)
{
    // The device clock starts at the `now` the payload is dated from, so the ages of its entries
    // do not depend on the day of the run.
    velk::platform::ManualClock device(now);
    const VelkClock clock(device);
    const VelkAccount account(QStringLiteral("acc-7f3a2c"), QStringLiteral("51234567"),
                              QStringLiteral("Exness-MT5Real8"), QStringLiteral("Exness"), true);
    // The three payloads are built once, before the loop, so that building them is not timed.
    const Json tradingPayload = trading();
    const Json tessaryPayload = {{"accountId", "acc-7f3a2c"}, {"login", "51234567"}, {"server", "Exness-MT5Real8"},
                                 {"serverTime", now - 1'500}, {"enabled", false}, {"pending", false},
                                 {"blocked", false}};
    const Json botsPayload = bots();
    for (auto _ : run) {
        const TerminalState state = TerminalState::parse(account, QStringLiteral("XAU_USD"), QStringLiteral("XAUUSDm"),
                                                         tradingPayload, tessaryPayload, botsPayload, clock);
        // The blocker is worked out from the parsed state inside the loop, so its time counts
        // together with the parse.
        benchmark::DoNotOptimize(state.blocker(clock));
    }
}
BENCHMARK(terminalStateParse)->Unit(benchmark::kMillisecond);

void chartFrameParse(benchmark::State& run)
{
    velk::platform::ManualClock device(now);
    const VelkClock clock(device);
    // Being const, the reply cannot be moved from, and every iteration parses the same full
    // payload.
    const Json reply = chart();
    for (auto _ : run) {
        const ChartFrame frame = ChartFrame::parse(reply, QStringLiteral("M1"), clock);
        benchmark::DoNotOptimize(frame.bars().data());
    }
}
BENCHMARK(chartFrameParse)->Unit(benchmark::kMillisecond);

// The terminal interface owns the decoded reply and hands it over.
void chartFrameParseOwned(benchmark::State& run)
{
    velk::platform::ManualClock device(now);
    const VelkClock clock(device);
    const Json reply = chart();
    for (auto _ : run) {
        run.PauseTiming();
        // A moved-from reply cannot be parsed again, so each iteration needs a fresh copy, made
        // while the timer is paused. What is left of `owned` is destroyed at the end of the
        // iteration, with the timer running again.
        Json owned = reply;
        run.ResumeTiming();
        const ChartFrame frame = ChartFrame::parse(std::move(owned), QStringLiteral("M1"), clock);
        benchmark::DoNotOptimize(frame.bars().data());
    }
}
BENCHMARK(chartFrameParseOwned)->Unit(benchmark::kMillisecond);

} // namespace

// The benchmarks above register themselves during static initialisation; this main then runs them.
BENCHMARK_MAIN();
