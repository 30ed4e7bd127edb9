/*
 * Checks the command envelopes built for trading actions and the client path that sends them to a
 * fake service. The builders turn a TradingSnapshot into JSON, sendTradingCommand posts it or uses
 * the command channel, and the result says whether the asking panel is still current. One
 * TradingFixture is shared by the tests and reset before each, so replies, held commands and
 * pending requests must be set up inside a test before its send. The later tests cover stale
 * replies, blocked and refused orders, and the signal that ends a follow.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trade_command.h"
#include "workspace/core/service/velk_api_error.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <optional>

using velk::Json;
using velk::order_entry::TradingEndSignal;
using velk::order_entry::TradingReplyGuard;
using velk::order_entry::TradingSendResult;
using velk::order_entry::TradingSnapshot;
using velk::testing::TradingFixture;
using velk::workspace::VelkApiError;

namespace {

const QString tradeCommandInstrument = QStringLiteral("XAU_USD");
const QString reviewedOrderId = QStringLiteral("0a1b2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d");

using CommandKeys = std::vector<std::string>;

// Collects the top-level keys in iteration order. The expected lists in the tests are not
// alphabetical, so comparing them relies on Json keeping insertion order. Keys of nested objects
// are not included.
CommandKeys commandKeys(const Json& body)
{
    CommandKeys keys;
    for (auto it = body.begin(); it != body.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

// Accepts a lowercase version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or
// b. Anything that is not a string is rejected before get() is reached.
bool isRequestIdentity(const Json& value)
{
    // The pattern is anchored because match() would otherwise accept an id with extra text around
    // it. Being static, it is built once.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    return value.is_string() && pattern.match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

} // namespace

// The panel a command belongs to, with its generation counter.
class TradeCommandPanel : public QObject {
public:
    // Read by the guard each time it asks for the current generation. Tests raise it to act as a
    // panel that has moved on to something else.
    quint64 generation = 0;
};

class TradeCommandTest : public QObject {
    Q_OBJECT

    TradingFixture t;

    // The lambda reads through the raw panel pointer, so it may only be called while the panel
    // lives. The panel is also handed over as a QObject, which is how its destruction can be
    // noticed.
    TradingReplyGuard guardOf(TradeCommandPanel* panel)
    {
        return TradingReplyGuard(panel, [panel] { return panel->generation; }, &t.api());
    }

    // Blocks until the send has finished, so a test can look at the posted commands straight after
    // it. A failed send leaves here as an exception.
    TradingSendResult send(TradeCommandPanel* panel, Json command)
    {
        return velk::testing::awaitTask(
            velk::order_entry::sendTradingCommand(t.trading, guardOf(panel), std::move(command)));
    }

    // Turns an expected failure into a value. An empty optional means the send succeeded, and
    // exceptions of other types pass through to the test.
    std::optional<VelkApiError> sendFailure(TradeCommandPanel* panel, Json command)
    {
        try {
            send(panel, std::move(command));
        } catch (const VelkApiError& error) {
            return error;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(t.start()); }
    // Runs before each test function and each data row, so counts of posted commands start from
    // zero.
    void init() { t.reset(); }

    // Every envelope makes one real trip and reaches the service with exactly
    // its keys, in order.
    void envelopesReachTheServiceInOrder()
    {
        const TradingSnapshot snapshot(t.snapshot());
        const Json input{{"instrument", "XAU_USD"}, {"symbol", "XAUUSD"}, {"side", "buy"}};
        const Json position{{"ticket", "81"}, {"symbol", "XAUUSD"}, {"login", "5001"}, {"server", "Demo-MT5"}};
        const QString id = reviewedOrderId;
        struct Case {
            const char* name;
            Json body;
            CommandKeys keys;
        };
        // The key lists differ on purpose. A ticket preview has no confirm key while the quick
        // order has one, but the dock order carries confirm in both forms. Basket commands put
        // login and server before the action.
        const QList<Case> cases{
            {"preview", velk::order_entry::ticketOrderCommand(snapshot, false, input),
             {"action", "id", "login", "server", "input"}},
            {"quick", velk::order_entry::ticketOrderCommand(snapshot, true, input),
             {"action", "id", "login", "server", "confirm", "input"}},
            {"dock preview", velk::order_entry::dockOrderCommand(snapshot, tradeCommandInstrument, false, input),
             {"action", "id", "instrument", "login", "server", "confirm", "input"}},
            {"dock quick", velk::order_entry::dockOrderCommand(snapshot, tradeCommandInstrument, true, input),
             {"action", "id", "instrument", "login", "server", "confirm", "input"}},
            {"submit", velk::order_entry::submitCommand(id), {"action", "id", "confirm"}},
            {"ticket submit", velk::order_entry::ticketSubmitCommand(snapshot, id),
             {"action", "login", "server", "id", "confirm"}},
            {"dock submit", velk::order_entry::dockSubmitCommand(snapshot, tradeCommandInstrument, id),
             {"action", "id", "instrument", "login", "server", "confirm"}},
            {"position-confirm",
             velk::order_entry::positionConfirmCommand(id, tradeCommandInstrument, position, Json{{"action", "close"}}),
             {"action", "id", "instrument", "login", "server", "confirm", "input"}},
            {"one-tap", velk::order_entry::oneTapCommand(true), {"action", "enabled", "confirm"}},
            {"manual-access", velk::order_entry::manualAccessCommand(snapshot, false),
             {"action", "enabled", "login", "server"}},
            {"risk-configure",
             velk::order_entry::riskConfigureCommand(snapshot, tradeCommandInstrument, 3, Json{{"autoSL", 1}}, true),
             {"action", "instrument", "login", "server", "revision", "policy", "enabled", "confirm"}},
            {"basket-preview", velk::order_entry::basketPreviewCommand(snapshot, QStringLiteral("close"), QString(), {}, {}),
             {"login", "server", "action", "id", "request"}},
            {"basket-submit", velk::order_entry::basketSubmitCommand(snapshot, QStringLiteral("basket-7")),
             {"login", "server", "action", "id", "confirm"}},
            {"basket-targets", velk::order_entry::basketTargetsCommand(snapshot, QStringLiteral("usd"), 250.0, std::nullopt),
             {"login", "server", "action", "mode", "target", "loss", "basisBalance", "basisCurrency", "revision",
              "confirm"}},
        };
        TradeCommandPanel panel;
        for (const Case& c : cases) {
            // Checking the keys before the send separates a mistake in a builder from a change
            // made on the way to the service.
            QCOMPARE(commandKeys(c.body), c.keys);
            send(&panel, c.body);
            const QList<Json> posted = t.postedCommands();
            // Must come before last(), which needs a list that is not empty.
            QVERIFY2(!posted.isEmpty(), c.name);
            QCOMPARE(commandKeys(posted.last()), c.keys);
            QVERIFY2(velk::models::sameJson(posted.last(), c.body), c.name);
        }
        // Fourteen cases must give fourteen posts. A command sent twice would make fifteen and
        // fail here, even though each last() matched.
        QCOMPARE(t.postedCommands().size(), cases.size());
    }

    // Looks at the values the builders write, without sending anything.
    void envelopeValues()
    {
        const TradingSnapshot snapshot(t.snapshot());
        const Json first = velk::order_entry::ticketOrderCommand(snapshot, false, Json::object());
        const Json second = velk::order_entry::dockOrderCommand(snapshot, tradeCommandInstrument, false, Json::object());
        QVERIFY(isRequestIdentity(first["id"]));
        QVERIFY(isRequestIdentity(second["id"]));
        // Each order command gets an identity of its own, so two orders built from the same
        // snapshot can be told apart.
        QVERIFY(first["id"] != second["id"]);
        QCOMPARE(second["confirm"], Json(false));
        QCOMPARE(first["login"], Json("5001"));

        // A confirmation names the reviewed order and carries nothing else of it.
        const Json submit = velk::order_entry::ticketSubmitCommand(snapshot, reviewedOrderId);
        QCOMPARE(submit["id"], Json(reviewedOrderId.toStdString()));
        QVERIFY(!submit.contains("input"));

        // Not the service's own engine: neither identity nor account.
        Json other = t.snapshot();
        // Only the copy is changed. With this provider id, login and server drop out of the
        // envelope, and action, confirm and input remain.
        other["provider"] = "mt5";
        QCOMPARE(commandKeys(velk::order_entry::ticketOrderCommand(TradingSnapshot(other), true, Json::object())),
                 (CommandKeys{"action", "confirm", "input"}));

        // The stop is given and the target is not. The target key still has to be there, holding
        // null, so the request keeps its four keys.
        const Json basket = velk::order_entry::basketPreviewCommand(snapshot, QStringLiteral("protect"), QStringLiteral("XAUUSD"), 2300.5, {});
        QCOMPARE(commandKeys(basket["request"]), (CommandKeys{"kind", "symbol", "stop", "target"}));
        QVERIFY(basket["request"]["target"].is_null());
        // An empty snapshot gives the fallbacks: balance 0.0, an empty currency and revision 0.
        // The fixture's snapshot gives revision 3 in the last check, so the number is taken from
        // the snapshot.
        const Json targets = velk::order_entry::basketTargetsCommand(TradingSnapshot(Json::object()), QStringLiteral("percent"), {}, 5.0);
        QCOMPARE(targets["basisBalance"], Json(0.0));
        QCOMPARE(targets["basisCurrency"], Json(""));
        QCOMPARE(targets["revision"], Json(0));
        QCOMPARE(velk::order_entry::basketTargetsCommand(snapshot, QStringLiteral("usd"), {}, {})["revision"], Json(3));
    }

    void orderCommandsGetTheirClock()
    {
        // Replies are queued by action name and must be in place before the command is sent.
        t.queue("preview", TradingFixture::orderReply(TradingFixture::order("o-1", "preview", "review")));
        TradeCommandPanel panel;
        const TradingSendResult preview
            = send(&panel, velk::order_entry::ticketOrderCommand(TradingSnapshot(t.snapshot()), false, Json::object()));
        QVERIFY(preview.current);
        QVERIFY(preview.clock);
        QCOMPARE(preview.reply["order"]["id"], Json("o-1"));

        // A preview the engine has not finished comes back pending.
        t.queue("preview", TradingFixture::orderReply(TradingFixture::order("o-3", "checking", "review"), true));
        const TradingSendResult pending
            = send(&panel, velk::order_entry::ticketOrderCommand(TradingSnapshot(t.snapshot()), false, Json::object()));
        QCOMPARE(pending.reply["pending"], Json(true));
        QCOMPARE(pending.reply["order"]["status"], Json("checking"));
        // The second preview must have its own clock, or its timing would be counted from the
        // first order.
        QVERIFY(pending.clock != preview.clock);

        // This command carries no order, so its result is current but has no clock.
        const TradingSendResult oneTap = send(&panel, velk::order_entry::oneTapCommand(false));
        QVERIFY(oneTap.current);
        QVERIFY(!oneTap.clock);
    }

    // A reply that comes back after the panel moved on or went away is marked stale.
    void staleReplies_data()
    {
        QTest::addColumn<bool>("closePanel");
        QTest::newRow("generation moved") << false;
        QTest::newRow("panel gone") << true;
    }
    // Runs once per row. The panel changes while send() is still waiting, between the request's
    // arrival and the handling of its reply.
    void staleReplies()
    {
        QFETCH(bool, closePanel);
        auto* panel = new TradeCommandPanel;
        // Turns null when the panel is deleted. That keeps the handler and the final delete from
        // touching a panel that is already gone.
        QPointer<TradeCommandPanel> watched(panel);
        // In the first row the generation goes from 0 to 1 during the request. In the second row
        // the panel is destroyed there, and a further call would delete null, which does nothing.
        const QMetaObject::Connection moving = QObject::connect(
            &t.f.fake, &velk::testing::FakeService::requestReceived, [watched, closePanel] {
                if (closePanel) {
                    delete watched.data();
                } else if (watched) {
                    ++watched->generation;
                }
            });
        const TradingSendResult result = send(panel, velk::order_entry::oneTapCommand(true));
        // The connection has no receiver object to end it and the fake service outlives this test,
        // so it is cut by hand.
        QObject::disconnect(moving);
        // A stale reply is returned as a normal result and does not throw, so callers have to look
        // at current before using it.
        QVERIFY(!result.current);
        QCOMPARE(t.postedCommands().size(), 1);
        // Frees the panel in the generation row. In the other row the pointer is already null.
        delete watched.data();
    }

    // A held command-channel reply that arrives after the generation moved is stale too.
    void heldReplyAfterTheGenerationMoved()
    {
        QVERIFY(t.openCommandChannel());
        // Set before the send, or the reply could arrive before the generation moves.
        t.holdCommands = true;
        t.queue("preview", TradingFixture::orderReply(TradingFixture::order("o-2", "preview", "review")));
        TradeCommandPanel panel;
        // The send is captured and not awaited, because the test has to act while it is still
        // running. The outcome is shared between the capture and the waiting lambda.
        auto outcome = std::make_shared<velk::testing::detail::TaskOutcome<TradingSendResult>>();
        velk::testing::detail::capture(
            velk::order_entry::sendTradingCommand(
                t.trading, guardOf(&panel),
                velk::order_entry::ticketOrderCommand(TradingSnapshot(t.snapshot()), false, Json::object())),
            outcome);
        // Waits until the service holds the command, so the change below falls after the request
        // and before the reply.
        QVERIFY(QTest::qWaitFor([this] { return t.heldCommands() == 1; }));
        ++panel.generation;
        t.releaseCommands();
        QVERIFY(QTest::qWaitFor([outcome] { return outcome->done; }));
        QVERIFY(!outcome->failure);
        const TradingSendResult result = *outcome->value;
        QVERIFY(!result.current);
        // The stale result still carries the full reply, here with the websocket named as its
        // transport.
        QCOMPARE(result.reply["order"]["id"], Json("o-2"));
        QCOMPARE(result.reply["order"]["timing"]["request"]["transport"], Json("websocket"));
        // With the command channel open, the order goes over it and nothing is posted over HTTP.
        QVERIFY(t.postedCommands().isEmpty());
    }

    // An earlier order whose result is unknown blocks a submit in the client:
    // only the execution read reaches the service and nothing is sent.
    void pendingRequestBlocksASubmit()
    {
        QVERIFY(t.openCommandChannel());
        t.leavePendingRequest(reviewedOrderId.toStdString());
        // The execution read still shows the earlier order as submitted, so its result stays
        // unknown and the block holds.
        t.executionRead = velk::testing::ScriptedReply::json(
            200, velk::models::encodeJson(TradingFixture::executionReply(
                     Json::array({TradingFixture::order(reviewedOrderId.toStdString(), "submitted")}))));
        // Drops the requests made during setup, so the count of 1 below belongs to the submit
        // alone.
        t.f.fake.clearRequests();
        TradeCommandPanel panel;
        // The submit names a different order from the pending one. An earlier unresolved order
        // blocks others too, not just a repeat of itself.
        const std::optional<VelkApiError> failure = sendFailure(
            &panel, velk::order_entry::ticketSubmitCommand(TradingSnapshot(t.snapshot()),
                                                           QStringLiteral("9f8e7d6c-5b4a-4c3d-8e2f-1a0b9c8d7e6f")));
        QVERIFY(failure);
        QCOMPARE(failure->message(),
                 QStringLiteral("Check the existing broker result before another order. No automatic retry."));
        // Status 0 marks an error raised in the client. A refusal by the service carries its HTTP
        // status, such as the 409 in the next test.
        QCOMPARE(failure->status(), 0);
        QCOMPARE(t.f.fake.requestCount(), 1);
        QCOMPARE(t.executionReads(), 1);
        QVERIFY(t.channelCommands().isEmpty());
    }

    // A refusal keeps its sentence and status, and nothing is sent again.
    void failuresPassUnchanged()
    {
        t.queue("preview", Json{{"message", "The market is closed."}}, 409);
        TradeCommandPanel panel;
        const std::optional<VelkApiError> failure = sendFailure(
            &panel, velk::order_entry::ticketOrderCommand(TradingSnapshot(t.snapshot()), false, Json::object()));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("The market is closed."));
        QCOMPARE(failure->status(), 409);
        QCOMPARE(t.postedCommands().size(), 1);
    }

    // The future finishes either through end() or when the signal is destroyed, so a follower
    // cannot be left waiting on a signal that is gone.
    void endSignal()
    {
        // Declared outside the blocks so it can be checked after the signal's destruction.
        QFuture<void> future;
        {
            TradingEndSignal signal;
            future = signal.future();
            QVERIFY(future.isStarted());
            QVERIFY(!future.isFinished());
            signal.end();
            QVERIFY(future.isFinished());
            // A second end() must be harmless.
            signal.end();
        }
        {
            TradingEndSignal signal;
            // Replaces the finished future with a fresh one, so the final check can only pass
            // through the destructor.
            future = signal.future();
        }
        QVERIFY(future.isFinished());
    }
};

VELK_TEST_GUILESS_MAIN(TradeCommandTest)
#include "test_trade_command.moc"
