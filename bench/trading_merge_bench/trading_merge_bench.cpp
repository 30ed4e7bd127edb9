// Merging stream frames into a full trading snapshot: 256 orders of history,
// 100 positions and 50 pending orders.

#include "workspace/core/models/json.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QDateTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using velk::Json;
using velk::trading::TradingNow;
using velk::trading::TradingSnapshot;
using velk::trading::TradingSnapshotPtr;

// Times two merges into a large trading snapshot: a quote frame with 100 positions, and an
// execution payload with 256 orders. The helpers derive ids and tickets from an index, so entry i
// of the incoming data stands for the same order or position as entry i of the snapshot. Each
// iteration merges into the same base again, so results do not pile up and the iterations do equal
// work. This moment, in milliseconds, is the time of the incoming data; the times in the base lie
// before it.
constexpr qint64 now = 1'767'225'600'000;

std::string orderId(int i)
{
    // The id takes 36 characters and the closing zero, so 40 is enough. Order 7 ends in
    // 000000000007.
    char id[40];
    std::snprintf(id, sizeof id, "6f1c2a9e-0b7d-4c1e-9a3f-%012d", i);
    return id;
}

Json order(int i, qint64 updatedAt, const char* status)
{
    // Volumes run from 0.01 to 0.09 and start over: order 10 gets 0.02, since 10 % 9 + 1 is 2.
    return Json{{"id", orderId(i)},
                {"generation", "g-20260101-1"},
                {"status", status},
                {"phase", "send"},
                {"updatedAt", updatedAt},
                {"action", "submit"},
                {"symbol", "XAUUSD"},
                {"side", i % 2 ? "buy" : "sell"},
                {"volume", 0.01 * (i % 9 + 1)},
                {"price", 2601.25 + i},
                {"sl", 2580.0},
                {"tp", 2650.0},
                {"timing", {{"request", {{"sentAt", now - 500}, {"clientMs", 12}}}, {"serviceMs", 41}}},
                {"result", {{"message", "Order filled at 2601.25 by the broker."}, {"ticket", 80'000'000 + i}}}};
}

Json position(int i, bool fromStream)
{
    // The time is in seconds, unlike the milliseconds elsewhere: position 0 opened 600 seconds
    // before now and position 99 opened 501 seconds before.
    Json value{{"ticket", 70'000'000 + i},
               {"symbol", "XAUUSD"},
               {"volume", 0.01 * (i % 9 + 1)},
               {"openPrice", 2601.25 + i},
               {"currentPrice", 2611.5},
               {"profit", -12.5 + i},
               {"swap", -0.4},
               {"sl", 2580.0},
               {"tp", 2650.0},
               {"comment", "quenzar"},
               {"time", 1'767'225'000 + i}};
    // The two sources describe a position differently. For i = 1 both have ticket 70,000,001, but
    // the stream says "side": "buy" while the snapshot has an id and "type": "POSITION_TYPE_BUY".
    // A merge that matches them has to go by the ticket.
    if (fromStream) {
        value["side"] = i % 2 ? "buy" : "sell";
    } else {
        value["id"] = 70'000'000 + i;
        value["type"] = i % 2 ? "POSITION_TYPE_BUY" : "POSITION_TYPE_SELL";
    }
    return value;
}

Json pending(int i)
{
    // Tickets start at 90,000,000, clear of the positions at 70,000,000 and the order results at
    // 80,000,000.
    return Json{{"ticket", 90'000'000 + i}, {"symbol", "XAUUSD"}, {"type", "ORDER_TYPE_BUY_LIMIT"},
                {"volume", 0.05},           {"price", 2550.0 + i},  {"sl", 2540.0},
                {"tp", 2600.0},             {"time", 1'767'225'000 + i}};
}

TradingSnapshotPtr snapshot()
{
    Json history = Json::array();
    Json positions = Json::array();
    Json orders = Json::array();
    for (int i = 0; i < 256; ++i) {
        // Ten seconds older than the orders of the execution payload, so each incoming order is
        // newer than the one it meets.
        history.push_back(order(i, now - 10'000, "submitted"));
    }
    for (int i = 0; i < 100; ++i) {
        positions.push_back(position(i, false));
    }
    for (int i = 0; i < 50; ++i) {
        orders.push_back(pending(i));
    }
    // Nested braces become a JSON object when each inner pair starts with a string; the arrays are
    // therefore built beforehand or written as Json::array(). The snapshot is const and shared, so
    // a merge has to give a new one and cannot edit this one.
    return std::make_shared<const TradingSnapshot>(Json{
        {"login", "5001"},
        {"server", "Demo-MT5"},
        {"account", {{"balance", 10'000.0}, {"equity", 10'120.0}, {"margin", 320.0}}},
        {"spec", {{"symbol", "XAUUSD"}, {"digits", 2}, {"contractSize", 100}}},
        {"quote", {{"symbol", "XAUUSD"}, {"bid", 2611.5}, {"ask", 2611.8}}},
        {"pendingOrders", orders},
        {"pendingControls", {{"cancel", true}}},
        {"positionControls", {{"close", true}, {"protect", true}}},
        {"positions", positions},
        {"bookReady", true},
        {"bookError", ""},
        {"chartBookObservedAt", now - 1'000},
        {"priceError", ""},
        {"serverTime", now - 1'000},
        {"manual", {{"enabled", true}, {"ready", true}, {"transport", "socket"}, {"commandChannel", true}}},
        {"history", history},
        {"baskets", Json::array()},
        {"riskManager", {{"enabled", true}, {"dailyLoss", 200}}},
    });
}

void mergeQuote(benchmark::State& state)
{
    const TradingSnapshotPtr base = snapshot();
    Json positions = Json::array();
    for (int i = 0; i < 100; ++i) {
        positions.push_back(position(i, true));
    }
    const std::string time = QDateTime::fromMSecsSinceEpoch(now, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
    // Login, server and symbol equal those of the base, and the server time is a second later. The
    // bid moves from 2611.5 to 2612.0, so there is a real change to merge.
    const Json frame{{"type", "quote"},
                     {"login", "5001"},
                     {"server", "Demo-MT5"},
                     {"sequence", 7},
                     {"serverTime", now},
                     {"ready", true},
                     {"transport", "socket"},
                     {"market",
                      {{"quote", {{"symbol", "XAUUSD"}, {"time", time}, {"bid", 2612.0}, {"ask", 2612.3}}},
                       {"spec", {{"symbol", "XAUUSD"}, {"digits", 2}, {"contractSize", 100}}},
                       {"account", {{"balance", 10'000.0}, {"equity", 10'140.0}}},
                       {"positions", positions}}}};
    // Both clocks stand at the frame's own time, so the frame has no age however long the
    // benchmark runs.
    const TradingNow clocks{now, now};
    for (auto _ : state) {
        TradingSnapshotPtr next = velk::trading::mergeTradingQuote(base, frame, clocks);
        benchmark::DoNotOptimize(next);
        // Getting the base pointer back means that the frame was refused. Without this check a
        // refusal would pass for a very fast merge.
        if (next == base) {
            state.SkipWithError("the quote was not taken");
            break;
        }
    }
}

void mergeExecution(benchmark::State& state)
{
    const TradingSnapshotPtr base = snapshot();
    Json history = Json::array();
    for (int i = 0; i < 256; ++i) {
        // The same 256 ids as in the base, each with a later time and another status, so the whole
        // history is affected.
        history.push_back(order(i, now, "filled"));
    }
    // These objects are partial: the base's "riskManager" also has "enabled", and its "manual" has
    // three more keys.
    const Json payload{{"history", history},
                       {"riskManager", {{"dailyLoss", 180}}},
                       {"manual", {{"ready", true}}}};
    for (auto _ : state) {
        TradingSnapshotPtr next = velk::trading::mergeTradingExecution(base, payload, now, Json(now));
        benchmark::DoNotOptimize(next);
    }
}

} // namespace

// Five repetitions, of which only the aggregates such as mean and median are printed.
BENCHMARK(mergeQuote)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(mergeExecution)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
