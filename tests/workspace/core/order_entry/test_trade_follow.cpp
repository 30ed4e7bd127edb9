/*
 * Runs an order from its submit to the end of its follow against a fake service, and checks how
 * stream events change a trading snapshot. A submit returns the reply and a clock;
 * followTradingOrder takes both and runs until the stream brings a result or the end signal's
 * future finishes. Fixture time is moved by hand, so measured times are exact. The last test
 * applies a quote and an execution to a snapshot through the merge functions.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trade_command.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/trading_quotes/order_follow.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QCoroTask>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::order_entry::TradingEndSignal;
using velk::order_entry::TradingReplyGuard;
using velk::order_entry::TradingSendResult;
using velk::order_entry::TradingSnapshot;
using velk::testing::TradingFixture;
using velk::workspace::VelkApiError;

namespace {

// Used by both the submit reply and the later execution events, so that the events belong to the
// followed order.
const std::string followedOrderId = "5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a8b9";

using FollowOutcome = velk::testing::detail::TaskOutcome<Json>;

} // namespace

// A panel's road through the shared model: send once, follow the order on
// the trading stream, stop when the panel goes.
class TradeFollowTest : public QObject {
    Q_OBJECT

    TradingFixture t;
    // Stands in for the panel as the guard's owner. It lives as long as the test object, so
    // replies here do not go stale through its destruction.
    QObject panel;

    // Queues the reply first, then sends and waits. No generation function is given to the guard,
    // and the result still counts as current.
    TradingSendResult submit()
    {
        t.queue("submit", TradingFixture::orderReply(TradingFixture::order(followedOrderId, "submitted")));
        const Json command = velk::order_entry::ticketSubmitCommand(TradingSnapshot(t.snapshot()),
                                                                    QString::fromStdString(followedOrderId));
        return velk::testing::awaitTask(velk::order_entry::sendTradingCommand(
            t.trading, TradingReplyGuard(&panel, {}, &t.api()), command));
    }

    // Starts the follow and returns at once; the caller watches done on the shared outcome. Login,
    // server and instrument are passed beside the order from the reply, and sent.clock lets the
    // follow measure from the submit.
    std::shared_ptr<FollowOutcome> follow(const TradingSendResult& sent, const TradingEndSignal& end)
    {
        auto outcome = std::make_shared<FollowOutcome>();
        velk::testing::detail::capture(
            velk::trading::followTradingOrder([] { return true; }, t.trading, end.future(), sent.clock,
                                              TradingFixture::instrument, QStringLiteral("5001"),
                                              QStringLiteral("Demo-MT5"), TradingFixture::symbol,
                                              velk::models::object(sent.reply, "order")),
            outcome);
        return outcome;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(t.start()); }
    void init() { t.reset(); }

    void followEndsOnTheStreamExecution()
    {
        // The stream is opened before the submit, so the execution pushed later has a way to
        // arrive.
        QVERIFY(t.watchStream());
        const TradingSendResult sent = submit();
        QVERIFY(sent.current);
        QVERIFY(sent.clock);
        TradingEndSignal end;
        const std::shared_ptr<FollowOutcome> outcome = follow(sent, end);
        // Gives the follow real time to finish too early. A submitted order is not a final result,
        // so it must still be running.
        QTest::qWait(50);
        QVERIFY(!outcome->done);

        Json filled = TradingFixture::order(followedOrderId, "filled", "send", 2);
        // Moved before the push, so the result is read 40 ms after the submit. The 50 ms of real
        // waiting above does not count, and clientResultMs is exactly 40.
        t.f.clock->advance(40);
        t.pushExecution(Json{{"history", Json::array({filled})}});
        QVERIFY(QTest::qWaitFor([outcome] { return outcome->done; }));
        QVERIFY(!outcome->failure);
        const Json& order = *outcome->value;
        QCOMPARE(order["status"], Json("filled"));
        QCOMPARE(order["timing"]["clientResultMs"], Json(40));
        // The message joins the broker's sentence with the time measured on this device.
        QCOMPARE(velk::models::textValue(order["result"], "message"),
                 QStringLiteral("Order accepted by the broker. · Broker result received in 40 ms (this device)."));
        // Sent once: the follow only reads.
        QCOMPARE(t.postedCommands().size(), 1);
    }

    void endingThePanelStopsFollowing()
    {
        const TradingSendResult sent = submit();
        // Declared outside the block because it has to outlive the end signal.
        std::shared_ptr<FollowOutcome> outcome;
        {
            // Leaving the block destroys the signal without a call to end(), as when a panel
            // closes. That alone must stop the follow.
            TradingEndSignal end;
            outcome = follow(sent, end);
            QTest::qWait(50);
            QVERIFY(!outcome->done);
        }
        t.f.clock->advance(1'000);
        QVERIFY(QTest::qWaitFor([outcome] { return outcome->done; }));
        // Must be checked first, since rethrowing a null exception pointer is undefined behaviour.
        QVERIFY(outcome->failure);
        try {
            std::rethrow_exception(outcome->failure);
        } catch (const VelkApiError& error) {
            QCOMPARE(error.message(), QStringLiteral("Follow the existing broker result. The request was not resent."));
            QCOMPARE(error.status(), 0);
        }
        // Stopping the follow does not resend the order: the one post is the original submit.
        QCOMPARE(t.postedCommands().size(), 1);
    }

    // The fixture's snapshot takes a pushed quote through the landed merge,
    // and its history tells an unresolved order apart.
    void snapshotFollowsTheStream()
    {
        QVERIFY(t.watchStream());
        auto snapshot = std::make_shared<const TradingSnapshot>(t.snapshot());
        t.pushQuote(Json{{"quote", {{"symbol", "XAUUSD"}, {"bid", 2351.5}, {"ask", 2351.7}}},
                         {"positions", Json::array({Json{{"ticket", "81"}, {"side", "buy"}}})}});
        // The push arrives through the event loop, so the test waits until a quote frame has been
        // recorded.
        QVERIFY(QTest::qWaitFor([this] {
            return std::any_of(t.streamFrames.begin(), t.streamFrames.end(),
                               [](const Json& frame) { return velk::models::isText(frame["type"], "quote"); });
        }));
        Json quote;
        // There is no early exit, so the latest quote frame is the one merged.
        for (const Json& frame : t.streamFrames) {
            if (velk::models::isText(frame["type"], "quote")) {
                quote = frame;
            }
        }
        // The snapshot is const and shared, so the merge hands back a new pointer and the variable
        // has to be assigned again.
        snapshot = velk::trading::mergeTradingQuote(snapshot, quote, velk::trading::TradingNow::current(*t.f.clock));
        QCOMPARE(velk::order_entry::tradingQuote(*snapshot)["bid"], Json(2351.5));
        QCOMPARE(velk::order_entry::tradingPositions(*snapshot).size(), std::size_t(1));

        // Checked before and after the merge, so the unresolved order can only come from the
        // execution with status unknown.
        QVERIFY(!velk::order_entry::hasUnresolvedOrder(*snapshot));
        snapshot = velk::trading::mergeTradingExecution(
            snapshot, Json{{"history", Json::array({TradingFixture::order(followedOrderId, "unknown")})}},
            t.f.clock->nowMillis());
        QVERIFY(velk::order_entry::hasUnresolvedOrder(*snapshot));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
VELK_TEST_GUILESS_MAIN(TradeFollowTest)
#include "test_trade_follow.moc"
