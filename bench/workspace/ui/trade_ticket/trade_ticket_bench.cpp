// The trade ticket's full screen (advanced sizing, own trading engine) with 50
// open positions and 256 broker results, shown offscreen at 900 × 900:
// - the once-a-second rebuild in which only the review's countdown and the
//   freshness move: goal median ≤ 3 ms;
// - the rebuild after a quote frame with a new book was merged into the
//   snapshot (every position's figures change): goal median ≤ 16 ms.
// Each rebuild is measured with the layout work it leaves behind.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/research/research_cache.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/device_preferences.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/core/trading_quotes/workspace_trading.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using velk::Json;
using velk::ui::NativeTradeTicket;
using velk::ui::NativeTradeTicketInputs;

// The open positions get the tickets 70000 to 70049, and the history gets the ids order-0 to
// order-255.
constexpr int ticketBenchPositions = 50;
constexpr int ticketBenchHistory = 256;

// Writes epoch milliseconds as UTC ISO text with milliseconds, so 0 becomes
// 1970-01-01T00:00:00.000Z. The quotes carry their time in this form, while serverTime stays a
// number.
std::string ticketBenchTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
}

// Builds the book from the round alone, so the same round gives the same list again; the check at
// the end of ticketMergedSnapshot relies on that. Tickets, sides, volumes and prices are equal in
// every round, and only the profit moves.
Json ticketBenchPositionsList(int round)
{
    Json positions = Json::array();
    for (int i = 0; i < ticketBenchPositions; ++i) {
        const std::string ticket = std::to_string(70'000 + i);
        // Every third position, from the first on, has a stop loss of 0. The small round term
        // keeps profits apart when the remainder repeats: position 0 has -30.00 in round 0 and
        // -29.93 in round 7, though both have remainder 0.
        positions.push_back(Json{{"identifier", ticket},
                                 {"ticket", ticket},
                                 {"symbol", "XAUUSD"},
                                 {"side", i % 2 ? "sell" : "buy"},
                                 {"volume", 0.1 * (1 + i % 5)},
                                 {"openPrice", 2340.5 + i},
                                 {"stopLoss", i % 3 ? 2330.0 + i : 0.0},
                                 {"takeProfit", 2370.0 + i},
                                 {"profit", 12.5 * ((i + round) % 7) - 30.0 + round * 0.01}});
    }
    return positions;
}

// The snapshot the ticket starts from, with the book of round 0 and a quote stamped with the given
// time. Frames merged later repeat its login, server and symbol.
Json ticketBenchSnapshot(qint64 now)
{
    Json history = Json::array();
    for (int i = 0; i < ticketBenchHistory; ++i) {
        // Every fourth result is rejected, starting with the first, which makes 64 of the 256; the
        // others are filled.
        history.push_back(Json{{"id", "order-" + std::to_string(i)},
                               {"status", i % 4 ? "filled" : "rejected"},
                               {"phase", "send"},
                               {"input", {{"symbol", "XAUUSD"}, {"side", i % 2 ? "sell" : "buy"}}},
                               {"result", {{"message", "Broker result " + std::to_string(i) + "."}}}});
    }
    return Json{{"provider", "velk"},
                {"login", "5001"},
                {"server", "Demo-MT5"},
                {"broker", "Demo Broker"},
                {"generation", "g1"},
                {"serverTime", now},
                {"symbols", Json::array({"XAUUSD", "XAUUSD.m"})},
                {"account",
                 {{"balance", 10000.0}, {"equity", 10012.5}, {"currency", "USD"}, {"tradeAllowed", true},
                  {"investorMode", false}}},
                {velk::trading::symbolTermsKey,
                 {{"symbol", "XAUUSD"}, {"point", 0.01}, {"tickSize", 0.01}, {"digits", 2}, {"volumeStep", 0.01}}},
                {"quote",
                 {{"symbol", "XAUUSD"}, {"bid", 2350.0}, {"ask", 2350.2}, {"time", ticketBenchTime(now)}}},
                {"bookReady", true},
                {"bookError", ""},
                {"positions", ticketBenchPositionsList(0)},
                {"tradingAllowed", true},
                {"manual",
                 {{"released", true}, {"ready", true}, {"enabled", true}, {"instantEnabled", false},
                  {"transport", "websocket"}}},
                {"history", history}};
}

// One full ticket over a store that never reaches the network: the ticket is
// inactive, so it neither reads nor ticks by itself; the benchmark moves it.
struct TicketBenchRig {
    // The order of these members matters. They are destroyed from the last to the first, so the
    // ticket goes before the store it points to, and both go before the folder, lifecycle and
    // clock they were given.
    velk::platform::ManualClock clock;
    velk::platform::AppLifecycle lifecycle;
    QTemporaryDir folder;
    std::unique_ptr<velk::workspace::VelkStore> store;
    std::unique_ptr<NativeTradeTicket> ticket;
    qint64 start = 0;

    TicketBenchRig()
    {
        // The device clock is set for the whole process and points into this rig, so only one rig
        // may live at a time. It is set before anything below is built, so that all of it sees the
        // manual clock.
        velk::models::VelkTime::setDeviceClock(&clock);
        auto secure = std::make_shared<velk::platform::MemorySecureStore>();
        velk::workspace::VelkApiOptions options;
        // A loopback address, so even a stray request would stay on this machine.
        options.origin = *velk::platform::ServiceOrigin::parse(QStringLiteral("https://127.0.0.1:9"));
        options.tradingVault = std::make_shared<velk::workspace::MemorySessionVault>();
        options.lifecycle = &lifecycle;
        auto api = std::make_unique<velk::workspace::VelkApi>(
            std::make_shared<velk::platform::NetworkHttpClient>(clock),
            std::make_shared<velk::workspace::MemorySessionVault>(), clock, clock, std::move(options));
        // The store takes over the api here; the local pointer is empty afterwards, which is why
        // the trading services below are made from store->api().
        store = std::make_unique<velk::workspace::VelkStore>(
            std::move(api), std::make_shared<velk::workspace::SecureDevicePreferences>(secure),
            std::make_shared<velk::workspace::ResearchCache>([path = folder.path()] { return path; }),
            velk::workspace::VelkStoreOptions{.clock = &clock});
        const velk::trading::WorkspaceTrading trading
            = velk::trading::workspaceTrading(store->api(), lifecycle, clock, clock);

        NativeTradeTicketInputs inputs;
        inputs.store = store.get();
        inputs.instrument = QStringLiteral("XAU_USD");
        inputs.symbol = QStringLiteral("XAUUSD");
        inputs.quick = false;
        inputs.active = false;
        ticket = std::make_unique<NativeTradeTicket>(std::move(inputs), trading);
        // The size is fixed before the ticket is shown, so each run lays out the same area.
        ticket->resize(900, 900);
        ticket->show();

        // The snapshot, the book time and the review all count from this one moment, and
        // ticketTick sets its clock relative to it.
        start = clock.nowMillis();
        velk::ui::NativeTradeTicketState& s = ticket->state();
        // The state is filled by hand in place of a read. The snapshot is shared and const, so a
        // new one replaces it whole and it is not edited in place.
        s._trading = std::make_shared<const velk::trading::TradingSnapshot>(ticketBenchSnapshot(start));
        // The time of receipt is on the clock's elapsed scale, while the book and review times are
        // on its wall scale; mixing the two would make the ages meaningless.
        s._snapshotReceived = clock.elapsedMillis();
        s._bookAt = start;
        // A review that stays confirmable for the whole run keeps its card and countdown on screen.
        s._openReview = Json{{"id", "order-review"},
                             {"status", "preview"},
                             {"expiresAt", start + 3'600'000},
                             {"input", {{"symbol", "XAUUSD"}, {"side", "buy"}}},
                             {"plan",
                              {{"volume", 0.5}, {"entry", 2350.2}, {"stop", 2348.5}, {"target", 2353.6},
                               {"risk", 85.0}, {"riskKnown", true}, {"margin", 120.0}, {"netRR", 1.9}}}};
        s._reviewAt = start;
        // Handles the events that showing the ticket posted, then builds the filled state once, so
        // the first measured pass does not pay for the first build.
        settle();
        rebuild();
    }

    // The clock dies with the rig, so the process must not keep its address. This runs before the
    // members are destroyed.
    ~TicketBenchRig() { velk::models::VelkTime::setDeviceClock(nullptr); }

    // The unit both benchmarks measure. Without the settle step, layout requests posted by the
    // rebuild would wait in the queue and fall outside the measured time.
    void rebuild()
    {
        ticket->rebuild();
        settle();
    }
    static void settle() { QCoreApplication::sendPostedEvents(); }
};

// The display tick: a second passed, the quote stream kept the snapshot
// fresh; the countdown shows one second less.
void ticketTick(benchmark::State& state)
{
    TicketBenchRig rig;
    velk::ui::NativeTradeTicketState& s = rig.ticket->state();
    qint64 second = 0;
    for (auto _ : state) {
        // Runs from 1 to 599 and then back to 0, so the clock never passes start by ten minutes
        // however many passes are run. The review expires an hour after start, which leaves at
        // least 3,001 seconds on it.
        second = (second + 1) % 600;
        rig.clock.setNowMillis(rig.start + second * 1'000);
        // Moves the receipt along with the clock; otherwise the snapshot would grow older with
        // each simulated second.
        s._snapshotReceived = rig.clock.elapsedMillis();
        rig.rebuild();
    }
    // Looks at the state after the last pass. A stale ticket or an expired review would show other
    // content, so the run is reported as an error and not as a time.
    if (!s.fresh() || rig.ticket->secondsLeft() < 1) {
        state.SkipWithError("the ticket did not stay fresh with its review open");
    }
}
// Nine repetitions give the median that the goal is set for; only the aggregates are printed.
BENCHMARK(ticketTick)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A quote frame with the whole book merged into the snapshot: new profits and
// prices for every position, then the rebuild.
void ticketMergedSnapshot(benchmark::State& state)
{
    TicketBenchRig rig;
    velk::ui::NativeTradeTicketState& s = rig.ticket->state();
    int round = 0;
    for (auto _ : state) {
        // Building the frame and merging it stay outside the measured time, which covers the swap
        // of the snapshot, the rebuild and its layout.
        state.PauseTiming();
        // Neighbouring rounds always differ, so each pass brings other profits and another quote.
        // Round 250 quotes 2352.50 to 2352.70.
        round = (round + 1) % 1'000;
        const qint64 now = rig.clock.nowMillis();
        const Json frame{{"type", "quote"},
                         {"login", "5001"},
                         {"server", "Demo-MT5"},
                         {"serverTime", now},
                         {"ready", true},
                         {"transport", "websocket"},
                         {"market",
                          {{"quote",
                            {{"symbol", "XAUUSD"}, {"bid", 2350.0 + round * 0.01}, {"ask", 2350.2 + round * 0.01},
                             {"time", ticketBenchTime(now)}}},
                           {velk::trading::symbolTermsKey, {{"symbol", "XAUUSD"}, {"point", 0.01}, {"digits", 2}}},
                           {"positions", ticketBenchPositionsList(round)}}}};
        // Each frame is merged into the result of the one before, as in a running stream. Nothing
        // in this benchmark moves the clock, so every frame has the same time.
        velk::trading::TradingSnapshotPtr merged
            = velk::trading::mergeTradingQuote(s._trading, frame, velk::trading::TradingNow{now, now});
        state.ResumeTiming();
        s._trading = std::move(merged);
        s._snapshotReceived = rig.clock.elapsedMillis();
        rig.rebuild();
    }
    // Builds the last round's book again and compares the first profit exactly, which works
    // because both numbers come from the same calculation.
    if (s._trading->value("positions")[0]["profit"] != ticketBenchPositionsList(round)[0]["profit"] || !s.fresh()) {
        state.SkipWithError("the frame's book was not merged");
    }
}
BENCHMARK(ticketMergedSnapshot)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
