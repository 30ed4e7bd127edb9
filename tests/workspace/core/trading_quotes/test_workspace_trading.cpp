/*
 * Follows trading orders to their broker result, and runs the trading streams behind that, against
 * a loopback service on hand-moved time. Each test builds a Rig, which joins a VelkApi client to a
 * FakeService and a ManualClock, so the traffic is real while the client's timers wait for the
 * test. Rig::follow starts the follow; updates then reach it by stream frame, command frame or
 * execution read, and the Rig records the payloads passed to the callback and the time of each
 * read. Where reads are expected, time moves through Rig::step, which lets them finish before the
 * next tick.
 */
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/service/service_fixture.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/core/trading_quotes/order_follow.h"
#include "workspace/core/trading_quotes/trading_streams.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

#include <QCoroTask>
#include <QPointer>
#include <QPromise>
#include <QtTest>

#include <QTimeZone>

#include <algorithm>
#include <stdexcept>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using velk::platform::AppLifecycle;
using velk::platform::HttpClient;
using velk::platform::HttpReply;
using velk::platform::HttpRequest;
using velk::platform::ManualClock;
using velk::testing::FakeService;
using velk::testing::FakeSocket;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::Started;
using velk::trading::ExecutionClock;
using velk::trading::QuoteSubscription;
using velk::trading::WorkspaceTrading;
using velk::workspace::VelkApi;
using velk::workspace::VelkApiError;

namespace {

const char* const orderId = "0a1b2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d";

// Frames are sent and recorded as strings. The expected acknowledgements go through this same
// encoder, so whole frames can be compared as text.
QString text(const Json& value)
{
    return QString::fromUtf8(encodeJson(value));
}

// Builds one history entry. Tests vary status and updatedAt to make an update newer, older or
// backward, while the fixed timing and message show what a follow keeps or adds. The default id
// matches the followed order, so only an entry meant to be ignored has to name another one.
Json order(const char* status, qint64 updatedAt, const char* phase = "send", const char* id = orderId)
{
    return Json{{"id", id},
                {"generation", "g1"},
                {"status", status},
                {"phase", phase},
                {"updatedAt", updatedAt},
                {"timing", {{"request", {{"transport", "websocket"}, {"durationMs", 84}}}}},
                {"result", {{"message", "Order accepted by the broker."}}}};
}

// An execution payload of the account, as reads and frames carry it.
Json execution(const Json& history)
{
    return Json{{"login", "5001"}, {"server", "Demo-MT5"}, {"history", history}};
}

// The sequence is what the pipe echoes in its acknowledgement: a frame with sequence 2 is answered
// by an ack with sequence 2.
Json streamFrame(qint64 sequence, const Json& history)
{
    return Json{{"type", "execution"},
                {"login", "5001"},
                {"server", "Demo-MT5"},
                {"sequence", sequence},
                {"execution", {{"history", history}}}};
}

// The real HTTP client, with a count of what it still has in flight, so that
// a test moves virtual time on only once every reply has been taken in.
class TrackedHttpClient final : public HttpClient {
public:
    explicit TrackedHttpClient(velk::platform::TimerFactory& timers) : _inner(timers) {}

    // The coroutine behind this keeps a plain pointer to the client, so the client must outlive
    // every send it has started.
    QCoro::Task<std::unique_ptr<HttpReply>> send(HttpRequest request, qint64 headTimeoutMs) override
    {
        return sendVia(this, std::move(request), headTimeoutMs);
    }
    void close() override { _inner.close(); }

    // A request counts as in flight until its reply object is destroyed, not merely until the head
    // arrives: the caller may still be reading the body. With no send pending and every tracked
    // pointer null, nothing is left to take in.
    bool idle() const
    {
        return _sending == 0
            && std::all_of(_replies.begin(), _replies.end(), [](const QPointer<HttpReply>& reply) { return !reply; });
    }

private:
    static QCoro::Task<std::unique_ptr<HttpReply>> sendVia(TrackedHttpClient* self, HttpRequest request,
                                                           qint64 headTimeoutMs)
    {
        // A QCoro task runs at once up to its first suspension, so the count has already risen
        // when send returns. A caller that checks idle right afterwards cannot miss the request.
        ++self->_sending;
        std::unique_ptr<HttpReply> reply;
        try {
            QCoro::Task<std::unique_ptr<HttpReply>> sending = self->_inner.send(std::move(request), headTimeoutMs);
            reply = co_await std::move(sending);
        } catch (...) {
            // A failed send must lower the count too. Otherwise idle would stay false for good and
            // the next step would time out.
            --self->_sending;
            throw;
        }
        // There is no suspension between lowering the count and recording the reply, so on the
        // single event loop idle is never true while the reply is passing from one to the other.
        --self->_sending;
        self->_replies.append(reply.get());
        co_return reply;
    }

    velk::platform::NetworkHttpClient _inner;
    int _sending = 0;
    // Entries are not removed. Each QPointer turns null when its reply is deleted, which is how
    // idle learns that the caller has finished with it.
    QList<QPointer<HttpReply>> _replies;
};

// The workspace client over the loopback service, on a manual clock, with
// the execution reads the service saw and the times at which it saw them.
class Rig {
public:
    Rig()
    {
        // Lifecycle and device time are kept outside the Rig, so both are set afresh here before
        // the client is built and no test starts with what an earlier one left.
        velk::trading::resetLifecycleEpochForTests();
        velk::models::VelkTime::setDeviceClock(&clock);
        if (!fake.start()) {
            throw std::runtime_error("the loopback service did not start");
        }
        // The manual clock is also the HTTP client's timer factory. Its timeouts therefore count
        // virtual time and cannot run out while a test merely waits for a real reply.
        http = std::make_shared<TrackedHttpClient>(clock);
        velk::workspace::VelkApiOptions options;
        options.origin = *velk::platform::ServiceOrigin::parse(fake.origin());
        options.lifecycle = &lifecycle;
        api = std::make_unique<VelkApi>(http, std::make_shared<velk::workspace::MemorySessionVault>(), clock, clock,
                                        std::move(options));
        // The session expires 86'400'000 ms, or 24 hours, after the manual clock's present time,
        // far beyond the longest virtual stretch in these tests.
        api->setSession(velk::workspace::VelkSession(
            velk::workspace::sessionCookieName, QStringLiteral("token-1"),
            QDateTime::fromMSecsSinceEpoch(clock.nowMillis() + 86'400'000, QTimeZone::utc())));
        api->setAccountId(QStringLiteral("acc-1"));
        trading = velk::trading::workspaceTrading(*api, lifecycle, clock, clock);
        // Only execution reads are caught and timed here. For other requests the empty result
        // leaves the answer to the replies registered with fake.on, which is how the plain trading
        // read in openCommandChannel gets its own.
        fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path == QLatin1String("/api/trading")
                && request.queryValue(QStringLiteral("mode")) == QLatin1String("execution")) {
                readsAt.append(clock.elapsedMillis());
                // Queued replies are used up first, one per read, and after that readReply answers
                // every further read. With two queued, the third read is the first to see
                // readReply.
                return readReplies.isEmpty() ? readReply : readReplies.takeFirst();
            }
            return std::nullopt;
        });
    }
    ~Rig()
    {
        // The client goes first, while the clock, lifecycle and HTTP client it was built on still
        // exist. VelkTime is then reset because it was given a pointer to this Rig's clock, which
        // is about to be destroyed.
        api.reset();
        velk::models::VelkTime::resetForTests();
    }

    // Opens the stream pipe of the order's market and waits until it reads.
    FakeSocket* openStream()
    {
        // The listener is kept in the Rig so that the pipe stays open after this method returns,
        // whether or not a follow is using it. The last test relies on this when it counts pipes.
        listener = velk::trading::tradingQuotes(trading.streams)
                       .watch(QStringLiteral("XAU_USD"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                              QStringLiteral("XAUUSD"))
                       .listen();
        QObject::connect(listener.get(), &QuoteSubscription::frameReceived,
                         [this](const Json& frame) { streamFrames.append(frame); });
        // QVERIFY can't be used in a helper that returns a value, so failure is reported as null
        // and the calling test verifies the pointer.
        FakeSocket* socket = fake.waitForSocket();
        // The pipe announces every connection it takes with a status frame.
        if (!socket || !QTest::qWaitFor([this] { return !streamFrames.isEmpty(); })) {
            return nullptr;
        }
        // From here streamFrames already holds the status frame. A test that sends one execution
        // frame therefore waits for a size of 2, not 1.
        return socket;
    }

    // A ready command channel, opened by a trading read as the workspace does.
    FakeSocket* openCommandChannel()
    {
        const Json reply{{"login", "5001"},
                         {"server", "Demo-MT5"},
                         {"generation", "g1"},
                         {"manual", {{"commandChannel", true}, {"enabled", true}}},
                         {"history", Json::array()}};
        fake.on("GET", "/api/trading", ScriptedReply::json(200, encodeJson(reply)));
        velk::testing::awaitTask(api->get(QStringLiteral("/api/trading")));
        // A test that needs both sockets opens the stream first and takes its socket, so that the
        // next socket handed out here is the command channel's.
        FakeSocket* socket = fake.waitForSocket();
        if (!socket) {
            return nullptr;
        }
        // Login, server and generation repeat those of the trading reply above. The service time
        // equals the device time, so a later frame with a different serverTime shows up as a
        // change of offset.
        socket->sendText(text(Json{{"type", "command-ready"},
                                   {"login", "5001"},
                                   {"server", "Demo-MT5"},
                                   {"generation", "g1"},
                                   {"serverTime", clock.nowMillis()},
                                   {"expiresAt", clock.nowMillis() + 300'000}}));
        // The hub may not exist yet when the first check runs, hence the null test before isReady.
        // The frame travels over a real socket, so readiness has to be waited for.
        if (!QTest::qWaitFor([this] { return api->commandHub() && api->commandHub()->isReady(); })) {
            return nullptr;
        }
        return socket;
    }

    QCoro::Task<Json> follow(Json order, std::shared_ptr<ExecutionClock> timing = {})
    {
        // The callbacks refer to this Rig, so it must outlive the follow. Tests declare the Rig
        // before the Started object for that reason, since locals are destroyed in reverse order.
        return velk::trading::followTradingOrder(
            [this] { return active; }, trading, cancel.future(), std::move(timing), QStringLiteral("XAU_USD"),
            QStringLiteral("5001"), QStringLiteral("Demo-MT5"), QStringLiteral("XAUUSD"), std::move(order),
            [this](const Json& payload) {
                // The payload is recorded before the throw, so executions counts every call of the
                // callback, including one that fails.
                executions.append(payload);
                if (throwFromCallback) {
                    throw std::runtime_error("the screen failed");
                }
            });
    }

    // Moves virtual time in 100 ms steps, letting every read finish at the
    // time it started.
    void step(qint64 ms)
    {
        // A span that is not a multiple of 100 is rounded up: step(250) advances 300 ms. Small
        // steps matter because one large advance would let several timers fall due before the
        // first read had been answered.
        for (qint64 done = 0; done < ms; done += 100) {
            clock.advance(100);
            // Pending events run before the idle check, so that work woken by the new time can
            // start its read. Checked earlier, idle could be true simply because the read had not
            // begun.
            QCoreApplication::processEvents();
            if (!QTest::qWaitFor([this] { return http->idle(); })) {
                throw std::runtime_error("a read did not finish");
            }
        }
    }

    // Members are destroyed in reverse order, so the service, clock and lifecycle declared here
    // outlast the client objects below that refer to them.
    FakeService fake;
    ManualClock clock;
    AppLifecycle lifecycle;
    std::shared_ptr<TrackedHttpClient> http;
    std::unique_ptr<VelkApi> api;
    WorkspaceTrading trading;
    QPromise<void> cancel;
    bool active = true;
    bool throwFromCallback = false;
    ScriptedReply readReply = ScriptedReply::json(200, encodeJson(execution(Json::array())));
    QList<ScriptedReply> readReplies;
    QList<qint64> readsAt;
    QList<Json> executions;
    std::unique_ptr<QuoteSubscription> listener;
    QList<Json> streamFrames;
};

} // namespace

class WorkspaceTradingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void streamsRunOnTheServiceClient()
    {
        Rig rig;
        // This answers the plain HTTP read for a renewal grant. The socket handshake uses the same
        // path but is scripted separately through onSocket.
        rig.fake.on("GET", "/api/trading/stream", ScriptedReply::json(200, encodeJson(Json{{"grant", "g-77"}})));
        const Json first = streamFrame(1, Json::array({order("submitted", 100)}));
        const Json second = streamFrame(2, Json::array({order("filled", 200)}));
        // The service speaks right after the handshake, before the pipe listens.
        rig.fake.onSocket("/api/trading/stream", velk::testing::SocketScript{0, false, {text(first)}});
        FakeSocket* socket = rig.openStream();
        QVERIFY(socket);
        const RecordedRequest handshake = socket->handshake();
        QCOMPARE(handshake.path, QStringLiteral("/api/trading/stream"));
        QCOMPARE(handshake.query.toString(QUrl::FullyDecoded),
                 QStringLiteral("instrument=XAU_USD&symbol=XAUUSD&events=1&accountId=acc-1"));
        QCOMPARE(handshake.header("Cookie"), QByteArray("better-auth.session_token=token-1"));
        QCOMPARE(QString::fromUtf8(handshake.header("Origin")), rig.fake.origin());

        // The early frame and a later one arrive in order and are acknowledged.
        socket->sendText(text(second));
        // Three frames are expected: the status frame, the early one and the later one. The
        // comparison below skips the first with mid(1).
        QVERIFY(QTest::qWaitFor([&] { return rig.streamFrames.size() == 3; }));
        QCOMPARE(rig.streamFrames.mid(1), (QList<Json>{first, second}));
        QVERIFY(socket->waitForText(2));
        QCOMPARE(socket->textFrames().mid(0, 2), (QStringList{text(Json{{"type", "ack"}, {"sequence", 1}}),
                                                              text(Json{{"type", "ack"}, {"sequence", 2}})}));
        const std::optional<Json> latest = velk::trading::tradingQuotes(rig.trading.streams)
                                               .latestExecution(QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                                                                QStringLiteral("XAU_USD"), QStringLiteral("XAUUSD"));
        QCOMPARE(latest, std::optional<Json>(second));

        // The renewal grant is read through the client, with its session.
        rig.clock.advance(240'000);
        const Json renewal{{"type", "renew"}, {"grant", "g-77"}};
        // The renewal is looked for among all frames because acknowledgements came before it, and
        // it is compared as decoded JSON so that key order does not matter.
        QVERIFY(QTest::qWaitFor([&] {
            const QStringList frames = socket->textFrames();
            return std::any_of(frames.begin(), frames.end(),
                               [&](const QString& frame) { return decodeJson(frame.toUtf8()) == renewal; });
        }));
        const QList<RecordedRequest> grants = rig.fake.requestsTo("/api/trading/stream");
        // Just one request is counted, so the socket handshake on the same path is not part of
        // this list.
        QCOMPARE(grants.size(), 1);
        QCOMPARE(grants.first().queryValue(QStringLiteral("renew")), QStringLiteral("1"));
        QCOMPARE(grants.first().header("Cookie"), QByteArray("better-auth.session_token=token-1"));

        // Resetting drops the client's command channel and closes the stream.
        QVERIFY(rig.openCommandChannel());
        velk::trading::resetTradingQuotes(rig.trading.streams);
        QVERIFY(!rig.api->commandHub());
        QVERIFY(socket->waitForClosed());

        // The hubs go with the client.
        QPointer<velk::trading::TradingQuoteHub> hub = &velk::trading::tradingQuotes(rig.trading.streams);
        rig.api.reset();
        QVERIFY(!hub);
    }


    void settledOrderReturnsAtOnce_data()
    {
        // Qt Test runs the test once per row, each time with a new Rig. Only a sent order with a
        // final status and a valid clock gets a measured time; in the other rows the order must
        // come back unchanged.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("clock"); // "valid", "none" or "not resumed"
        QTest::addColumn<bool>("timed");
        QTest::newRow("filled, send, valid clock") << "filled" << "send" << "valid" << true;
        QTest::newRow("rejected, send, valid clock") << "rejected" << "send" << "valid" << true;
        QTest::newRow("filled, preview phase") << "filled" << "preview" << "valid" << false;
        QTest::newRow("preview status") << "preview" << "send" << "valid" << false;
        QTest::newRow("no clock") << "filled" << "send" << "none" << false;
        QTest::newRow("application not in front") << "placed" << "send" << "not resumed" << false;
    }
    void settledOrderReturnsAtOnce()
    {
        QFETCH(QString, status);
        QFETCH(QString, phase);
        QFETCH(QString, clock);
        QFETCH(bool, timed);
        Rig rig;
        std::shared_ptr<ExecutionClock> timing;
        if (clock != QLatin1String("none")) {
            timing = std::make_shared<ExecutionClock>(rig.clock, rig.lifecycle);
        }
        // The clock was created before this advance and the follow starts after it, so the
        // measured time is exactly 412 ms.
        rig.clock.advance(412);
        if (clock == QLatin1String("not resumed")) {
            rig.lifecycle.setState(AppLifecycle::State::inactive);
        }
        // The temporary byte arrays last until the end of this statement, long enough for order to
        // build its JSON from the pointers.
        const Json given = order(status.toUtf8().constData(), 100, phase.toUtf8().constData());

        Started<Json> follow(rig.follow(given, timing));
        QVERIFY(follow.waitDone());
        QVERIFY(follow.value());
        const Json result = *follow.value();
        // No execution read is made for an order that is already settled, whichever row is
        // running.
        QCOMPARE(rig.readsAt, QList<qint64>{});
        if (!timed) {
            QCOMPARE(result, given);
            return;
        }
        Json expected = given;
        expected["timing"]["clientResultMs"] = 412;
        expected["result"]["message"] = "Order accepted by the broker. \u00b7 Broker result received in 412 ms (this device).";
        QCOMPARE(result, expected);
        rig.clock.advance(50);
        QCOMPARE(timing->elapsedMilliseconds(), qint64(412)); // stopped

        // The cancel signal completing afterwards changes nothing.
        rig.cancel.start();
        rig.cancel.finish();
        QTest::qWait(10);
        QCOMPARE(*follow.value(), expected);
    }

    void readsWhileNothingArrivesUntilTheDeadline()
    {
        Rig rig;
        // A failed read and a reply of another login are passed over.
        rig.readReplies = {ScriptedReply::json(503, encodeJson(Json{{"message", "Busy."}})),
                           ScriptedReply::json(200, encodeJson(Json{{"login", "5002"},
                                                                    {"server", "Demo-MT5"},
                                                                    {"history", {order("filled", 900)}}}))};
        const Json given = order("submitted", 100);
        Started<Json> follow(rig.follow(given));
        rig.step(34'900);
        QVERIFY(!follow.done());
        // The first read comes after 1'000 ms and the others 3'000 ms apart, the twelfth at 1'000
        // + 11 × 3'000 = 34'000. Two of them are passed over, which leaves ten calls of the
        // callback.
        QCOMPARE(rig.readsAt, (QList<qint64>{1'000, 4'000, 7'000, 10'000, 13'000, 16'000, 19'000, 22'000, 25'000,
                                             28'000, 31'000, 34'000}));
        // Every read of the account was taken (and woke the loop) but named another order.
        QCOMPARE(rig.executions.size(), rig.readsAt.size() - 2);
        // These 100 ms reach the deadline at 35'000. The next read would fall at 37'000, so the
        // count stays at 12, and the follow returns the order it was given instead of failing.
        rig.step(100);
        QVERIFY(follow.waitDone());
        QCOMPARE(follow.take(), given);
        QCOMPARE(rig.readsAt.size(), 12);
    }

    void everySourceMovesTheOrder_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("status");
        QTest::newRow("command event") << "command event" << "filled";
        QTest::newRow("command channel's last execution") << "command last" << "filled";
        QTest::newRow("stream frame") << "stream frame" << "rejected";
        QTest::newRow("stream's latest execution") << "stream latest" << "filled";
        QTest::newRow("execution read") << "read" << "partial";
        // A preview request ends on its newer preview.
        QTest::newRow("preview of a checking preview request") << "stream frame" << "preview";
    }
    void everySourceMovesTheOrder()
    {
        QFETCH(QString, source);
        QFETCH(QString, status);
        Rig rig;
        const char* phase = status == QLatin1String("preview") ? "preview" : "send";
        const Json given = order("checking", 100, phase);
        const Json update = order(status.toUtf8().constData(), 200, phase);
        // The entry of another order comes first and is newer, 300 against 200. A follow that took
        // the first or the newest entry without comparing ids would return the wrong order.
        const Json history = Json::array({order("filled", 300, "send", "another-order"), update});
        FakeSocket* stream = rig.openStream();
        QVERIFY(stream);
        FakeSocket* commands = nullptr;
        if (source.startsWith(QLatin1String("command"))) {
            commands = rig.openCommandChannel();
            QVERIFY(commands);
        }
        const Json commandFrame{{"type", "execution"},          {"sequence", 1},
                                {"login", "5001"},              {"server", "Demo-MT5"},
                                {"generation", "g1"},           {"serverTime", rig.clock.nowMillis() + 4'321},
                                {"execution", {{"history", history}}}};
        // These sources are filled before the follow starts, so it has to find the update in what
        // the channel or the stream already holds, with no new event to wake it.
        if (source == QLatin1String("command last")) {
            commands->sendText(text(commandFrame));
            QVERIFY(QTest::qWaitFor([&] { return rig.api->commandHub()->lastExecution().has_value(); }));
        } else if (source == QLatin1String("stream latest")) {
            stream->sendText(text(streamFrame(1, history)));
            QVERIFY(QTest::qWaitFor([&] { return rig.streamFrames.size() == 2; }));
        } else if (source == QLatin1String("read")) {
            rig.readReply = ScriptedReply::json(200, encodeJson(execution(history)));
        }

        Started<Json> follow(rig.follow(given));
        if (source == QLatin1String("command event")) {
            // The short real wait lets the follow reach the point where it is waiting. The frame
            // then has to arrive as an event and cannot be found as an execution already held.
            QTest::qWait(10);
            QVERIFY(!follow.done());
            commands->sendText(text(commandFrame));
        } else if (source == QLatin1String("stream frame")) {
            QTest::qWait(10);
            QVERIFY(!follow.done());
            stream->sendText(text(streamFrame(1, history)));
        } else if (source == QLatin1String("read")) {
            // The first read is due after 1'000 ms without any event, so this much virtual time
            // and no more brings the update in.
            rig.step(1'000);
        }
        QVERIFY(follow.waitDone());
        Json expected = update;
        QCOMPARE(follow.take(), expected);
        QCOMPARE(rig.executions.size(), 1);
        QCOMPARE(rig.executions.first()["history"], history);
        if (source == QLatin1String("command event")) {
            // The client learned the service time that came with the event.
            QCOMPARE(rig.api->serverOffsetMs(), qint64(4'321));
        }
        // Virtual time stands still for the other sources, and an update that settles the order
        // ends the follow before any read is made.
        if (source != QLatin1String("read")) {
            QCOMPARE(rig.readsAt, QList<qint64>{});
        }
    }

    void lateAndBackwardUpdatesNeverWin()
    {
        Rig rig;
        FakeSocket* stream = rig.openStream();
        QVERIFY(stream);
        auto timing = std::make_shared<ExecutionClock>(rig.clock, rig.lifecycle);
        Json given = order("submitted", 100);
        // The value 91 differs from the 84 that order puts in by default, so the final check can
        // tell the given timing from that of an update.
        given["timing"]["request"]["durationMs"] = 91;
        // This reply is newer, 500 against 100, but moves from submitted back to preview. A later
        // time alone must not be enough to apply it.
        rig.readReply = ScriptedReply::json(200, encodeJson(execution(Json::array({order("preview", 500)}))));
        Started<Json> follow(rig.follow(given, timing));

        // Older, then backwards (a read of "preview", due at the first wake-up):
        // both taken in, neither applied.
        stream->sendText(text(streamFrame(1, Json::array({order("checking", 50)}))));
        // Two payloads are counted: the stream frame and the read that its wake-up set off at
        // virtual time 0. The next read is due 3'000 ms after that, so the step of 1'000 below
        // adds none.
        QVERIFY(QTest::qWaitFor([&] { return rig.executions.size() == 2; }));
        QCOMPARE(rig.readsAt, QList<qint64>{0});
        rig.step(1'000);
        QCOMPARE(rig.readsAt, QList<qint64>{0});
        QVERIFY(!follow.done());

        Json filled = order("filled", 600);
        // Without a timing of its own, the update must inherit the request timing of the given
        // order. The measured 1'000 ms is then added beside it.
        filled.erase("timing");
        stream->sendText(text(streamFrame(2, Json::array({filled}))));
        QVERIFY(follow.waitDone());
        Json expected = filled;
        expected["timing"] = {{"request", given["timing"]["request"]}, {"clientResultMs", 1'000}};
        expected["result"]["message"] = "Order accepted by the broker. \u00b7 Broker result received in 1000 ms (this device).";
        QCOMPARE(follow.take(), expected);

        // Nothing reaches a finished follow.
        stream->sendText(text(streamFrame(3, Json::array({order("rejected", 700)}))));
        // The frame still reaches the Rig's listener, making four with the status frame, while
        // executions stays at three: checking, preview and filled.
        QVERIFY(QTest::qWaitFor([&] { return rig.streamFrames.size() == 4; }));
        QCOMPARE(rig.executions.size(), 3);
    }

    void leavingTheForegroundVoidsTheClock()
    {
        Rig rig;
        FakeSocket* stream = rig.openStream();
        QVERIFY(stream);
        auto timing = std::make_shared<ExecutionClock>(rig.clock, rig.lifecycle);
        Started<Json> follow(rig.follow(order("checking", 100), timing));
        // The application is back in front before the result arrives, yet the measurement remains
        // void: the order comes back with neither clientResultMs nor the added text.
        rig.lifecycle.setState(AppLifecycle::State::hidden);
        rig.lifecycle.setState(AppLifecycle::State::resumed);
        stream->sendText(text(streamFrame(1, Json::array({order("filled", 200)}))));
        QVERIFY(follow.waitDone());
        QCOMPARE(follow.take(), order("filled", 200));
    }

    void interruptions_data()
    {
        QTest::addColumn<QString>("cause");
        // Cancelling and losing the client wake the follow at once. A change of screen state or
        // account sends no signal and is noticed at the next 1'000 ms tick.
        QTest::addColumn<qint64>("after"); // virtual ms until the follow notices
        QTest::newRow("cancel completed") << "cancel" << qint64(0);
        QTest::newRow("cancel failed") << "cancel with error" << qint64(0);
        QTest::newRow("screen gone") << "inactive" << qint64(1'000);
        QTest::newRow("account changed") << "account" << qint64(1'000);
        QTest::newRow("client gone") << "client" << qint64(0);
    }
    void interruptions()
    {
        QFETCH(QString, cause);
        QFETCH(qint64, after);
        Rig rig;
        Started<Json> follow(rig.follow(order("checking", 100)));
        rig.step(2'000);
        QVERIFY(!follow.done());
        if (cause == QLatin1String("cancel")) {
            rig.cancel.start();
            rig.cancel.finish();
        } else if (cause == QLatin1String("cancel with error")) {
            rig.cancel.start();
            rig.cancel.setException(std::make_exception_ptr(std::runtime_error("closed")));
            rig.cancel.finish();
        } else if (cause == QLatin1String("inactive")) {
            rig.active = false;
        } else if (cause == QLatin1String("account")) {
            rig.api->setAccountId(QStringLiteral("acc-2"));
        } else {
            // The Rig shares ownership of the HTTP client and its destructor accepts an empty api,
            // so the client can be dropped here in the middle of a follow.
            rig.api.reset();
        }
        if (after > 0) {
            // Real time passes but virtual time does not, which shows that the follow is still
            // waiting for its tick before step supplies it.
            QTest::qWait(10);
            QVERIFY(!follow.done());
            rig.step(after);
        }
        // Without further virtual time when nothing has to wait for a tick.
        QVERIFY(follow.waitDone());
        // Every cause ends in the same error, which says that the request was not resent. The
        // caller therefore can't take an interrupted follow for a rejected order.
        const std::optional<VelkApiError> failure = follow.failure<VelkApiError>();
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("Follow the existing broker result. The request was not resent."));
        QCOMPARE(failure->status(), 0);
    }

    void failingCallbackEndsTheFollow()
    {
        Rig rig;
        FakeSocket* stream = rig.openStream();
        QVERIFY(stream);
        rig.throwFromCallback = true;
        Started<Json> follow(rig.follow(order("checking", 100)));
        stream->sendText(text(streamFrame(1, Json::array({order("filled", 200)}))));
        QVERIFY(follow.waitDone());
        // The update would have settled the order, but the callback throws while taking it in, and
        // that exception reaches the caller in place of a result.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, follow.take());
        // The follow let go of the stream: the test's own listener is the last one.
        QCOMPARE(velk::trading::tradingQuotes(rig.trading.streams).pipeCount(), 1);
        // Dropping the last listener closes the pipe. The short wait gives the event loop a turn
        // before the count is read again.
        rig.listener.reset();
        QTest::qWait(10);
        QCOMPARE(velk::trading::tradingQuotes(rig.trading.streams).pipeCount(), 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the full definition.
VELK_TEST_GUILESS_MAIN(WorkspaceTradingTest)
#include "test_workspace_trading.moc"
