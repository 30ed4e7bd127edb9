/*
 * Runs the order flow controller against a fake server over a loopback connection and follows its
 * stream from handshake, snapshot and updates to reconnects, final stops and the saved layout. A
 * test sets the server's script, starts the controller, pushes frames through a FakeSocket and
 * then reads the controller's state or the frames it sent back. Two kinds of time are in play: the
 * manual clock drives the controller's waits and ticks, while frames and file work need real time,
 * so the tests alternate advance() with waits on a condition. The service fixture lives for the
 * whole class; the controller, its directory and the server script are renewed around each test.
 */
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/service/service_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::order_flow::FileFlowPreferences;
using velk::order_flow::OrderFlowController;
using velk::testing::FakeSocket;
using velk::testing::SocketScript;
using velk::testing::spinUntil;
using velk::testing::Started;
using namespace velk::testing::order_flow;

namespace {

const char* const streamPath = "/api/order-flow/stream";

// Builds snapshot and update data with a single bar one minute before the given time. Two calls
// with different times therefore describe two different bars, which the first test counts.
Json v2Snapshot(qint64 at, Json extra = Json::object())
{
    Json data = v2Data(at, 60000, at - 60000, Json::array({v2Bar(at - 60000)}),
                       Json{{"tradeState", "live"}, {"bookReady", true}, {"lastBookReceivedAt", at}});
    // update() replaces whole top-level keys, so an extra "bars" or "tape" stands in for the
    // default one and is not merged into it.
    data.update(extra);
    return data;
}

// A pause of real time for frames on the loopback connection to arrive.
void settle(int ms = 60)
{
    // The condition is never met, so the event loop runs for the full time. That suits checks that
    // nothing arrives; where something is expected, waiting on a condition is quicker and
    // steadier.
    spinUntil([] { return false; }, ms);
}

class TestFlowStream : public QObject {
    Q_OBJECT

    velk::testing::ServiceFixture _f;
    // Holds the layouts of one test. init() replaces it, so a layout saved by one test is not
    // restored by the next.
    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<OrderFlowController> _controller;
    // Keeps the task of start() alive and tells when it is done. That matters because the socket
    // can be open before start() has finished restoring the layout.
    std::unique_ptr<Started<void>> _started;

    void makeController()
    {
        // The path is copied into the callback, so the controller does not depend on _root when it
        // asks for the directory later.
        _controller = OrderFlowController::member(*_f.api, QStringLiteral("member-7"),
                                                  [path = _root->path()] { return path; });
    }
    // Starts the controller and returns the server's end of the connection it opens. A test that
    // needs a listener, a stored layout or preset members calls makeController() first, and that
    // controller is then used.
    FakeSocket* startStreaming()
    {
        if (!_controller) {
            makeController();
        }
        // Counted before the start, because the new socket will take this index. Counted
        // afterwards, it could already include the socket and the wait would be for one that never
        // comes.
        const int index = int(_f.fake.sockets().size());
        _started = std::make_unique<Started<void>>(_controller->start());
        return _f.fake.waitForSocket(index);
    }
    QString layoutPath() const
    {
        // The file name belongs to member-7, the member given in makeController(), and has to
        // change together with it.
        return _root->filePath(QStringLiteral("order-flow-layouts/bWVtYmVyLTc=.json"));
    }
    // Moves the manual clock and lets the sockets talk meanwhile.
    void advance(qint64 ms)
    {
        _f.clock->advance(ms);
        settle(20);
    }
    // Counts refused upgrades as well, which leave no socket behind. The backoff test relies on
    // that to see attempts answered with 503.
    int handshakes() const { return int(_f.fake.socketHandshakes().size()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_f.start()); }
    void init()
    {
        // The preferences keep state outside their instances, so it is cleared before each test.
        FileFlowPreferences::resetTails();
        _f.reset();
        _f.signIn();
        // The default script accepts the upgrade and sends nothing by itself, which leaves the
        // timing of every frame to the test. Tests that need a refusal, a held handshake or an
        // immediate frame set another script before the controller connects.
        _f.fake.onSocket(streamPath, SocketScript{});
        _root = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        // A test that failed early may not have made a controller. Otherwise dispose() comes
        // before the release, and the pause at the end lets its closing work run before the next
        // test resets the fixture.
        if (_controller) {
            _controller->dispose();
        }
        _controller.reset();
        _started.reset();
        settle(20);
    }
    void cleanupTestCase() { _f.api.reset(); }

    void opensTheGoldStreamAndAcksTheHandshakeSnapshotFirst()
    {
        // The script sends this snapshot together with the handshake, so it can arrive as soon as
        // the socket is open. The acknowledgement of 7 ahead of 8 proves that it is neither lost
        // nor overtaken.
        _f.fake.onSocket(streamPath, SocketScript{0, false, {text(snapshot(2, 7, v2Snapshot(1'767'225'660'000)))}});
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        const auto handshake = socket->handshake();
        QCOMPARE(handshake.path, QStringLiteral("/api/order-flow/stream"));
        QCOMPARE(handshake.rawQuery, QStringLiteral("instrument=of_7e3140c9"));
        QCOMPARE(handshake.header("Cookie"), QByteArray("better-auth.session_token=token-1"));
        QCOMPARE(handshake.header("Origin"), _f.fake.origin().toLatin1());
        // Sequence 8 names 7 as the one before it, which is the sequence just received, so the
        // update can be applied.
        socket->sendText(text(update(2, 8, 7, v2Snapshot(1'767'225'661'000))));
        QVERIFY(socket->waitForText(2));
        // Just the first two frames are compared, since the controller may send others, such as a
        // view request, later on.
        QCOMPARE(socket->textFrames().mid(0, 2),
                 (QStringList{QStringLiteral(R"({"type":"ack","sequence":7})"),
                              QStringLiteral(R"({"type":"ack","sequence":8})")}));
        QCOMPARE(_controller->state(), QStringLiteral("ready"));
        QCOMPARE(_controller->series.bars.size(), std::size_t(2));
        QVERIFY(_started->done());
    }

    void mergesProtocolOneUpdates()
    {
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        // One row for each time from 1000 to 1129, so the cut made by heatFrom further down falls
        // inside the range.
        Json heat = Json::array();
        for (int i = 0; i < 130; ++i) {
            heat.push_back(v1HeatRow(1000 + i, {{100, 1, "bid"}, {104, 1, "ask"}}));
        }
        socket->sendText(text(snapshot(1, 1, v1Message(5000, 1000, Json::array({v1Bar(1000), v1Bar(2000), v1Bar(3000)}),
                                                      Json::array(), heat))));
        QVERIFY(socket->waitForText(1));
        QCOMPARE(_controller->series.heat.size(), std::size_t(130));
        // The update carries one changed bar and, in barTimes, the complete list of bars to keep.
        // The bars for 3000 and 1000 are not sent again and have to come from the snapshot.
        Json data{{"at", 6000}, {"bars", Json::array({v1Bar(2000, 1, 2, 0, 1)})},
                  {"barTimes", Json::array({3000, 1000, 2000})}, {"heatFrom", 1100},
                  {"heat", Json::array({v1HeatRow(1200, {{100, 1, "bid"}})})}};
        socket->sendText(text(update(1, 2, 1, data)));
        QVERIFY(socket->waitForText(2));
        QCOMPARE(socket->textFrames().at(1), QStringLiteral(R"({"type":"ack","sequence":2})"));
        const Json& message = *_controller->message();
        std::vector<qint64> order;
        for (const Json& bar : message["bars"]) {
            order.push_back(bar["at"].get<qint64>());
        }
        // The bars follow the order of barTimes, even though it is not sorted; the changed bar
        // lands at index 2 with its new open of 1.
        QCOMPARE(order, (std::vector<qint64>{3000, 1000, 2000}));
        QCOMPARE(message["bars"][2]["open"], Json(1));
        // Rows 1100 … 1129 of the snapshot and the update's 1200.
        QCOMPARE(message["heat"].size(), std::size_t(31));
        QCOMPARE(message["heat"][0]["at"], Json(1100));
        // The window starts at the first bar of the list, 3000, and not at the earliest time,
        // 1000.
        QCOMPARE(_controller->series.windowFrom, qint64(3000));
    }

    // Trades in the first snapshot are listed but raise no alert, as they happened before the
    // stream began. In the update 20000 units are exactly 20 XAU and count, while 19999 fall
    // short; the last tape id still moves on to 9, past the trade that was too small.
    void countsTheLargeTradesOfTheStream()
    {
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        const qint64 at = 1'767'225'660'000;
        // 20 XAU by default, at 1000 units per XAU.
        socket->sendText(text(snapshot(2, 1, v2Snapshot(at, Json{{"tape", Json::array({v2TapeRow(7, at, 2000, 25000, 1)})}}))));
        QVERIFY(socket->waitForText(1));
        QCOMPARE(_controller->largeTrades().size(), std::size_t(1));
        QCOMPARE(_controller->alertCount(), qint64(0));
        socket->sendText(text(update(2, 2, 1, v2Snapshot(at, Json{{"tape", Json::array({v2TapeRow(8, at + 1, 2001, 20000, -1),
                                                                                          v2TapeRow(9, at + 2, 2001, 19999, -1)})}}))));
        QVERIFY(socket->waitForText(2));
        QCOMPARE(_controller->alertCount(), qint64(1));
        QCOMPARE(_controller->largeTrades().front().id, qint64(8));
        QCOMPARE(_controller->lastTapeId(), qint64(9));
    }

    void asksForAResyncOnANewSocket()
    {
        FakeSocket* first = startStreaming();
        QVERIFY(first);
        first->sendText(text(snapshot(2, 5, v2Snapshot(1'767'225'660'000))));
        QVERIFY(first->waitForText(1));
        first->close(1000);
        QVERIFY(spinUntil([&] { return _controller->state() == QLatin1String("reconnecting"); }));
        const int index = int(_f.fake.sockets().size());
        advance(1000);
        FakeSocket* second = _f.fake.waitForSocket(index);
        QVERIFY(second);
        // The new socket resets the sequence to 0. Waiting for that makes sure the next frame is
        // judged by the state of the new connection.
        QVERIFY(spinUntil([&] { return _controller->sequence() == 0; }));
        const qint64 revision = _controller->series.barRevision;
        // This update would follow on from sequence 5 of the old socket. On the new one no
        // snapshot has arrived yet, so it is answered with a resync and not applied, which the
        // unchanged barRevision confirms.
        second->sendText(text(update(2, 6, 5, v2Snapshot(1'767'225'661'000))));
        QVERIFY(second->waitForText(1));
        QCOMPARE(second->textFrames().at(0), QStringLiteral(R"({"type":"resync"})"));
        QCOMPARE(_controller->series.barRevision, revision);
        // A snapshot starts a new count, so sequence 1 is accepted although the old socket had
        // reached 5.
        second->sendText(text(snapshot(2, 1, v2Snapshot(1'767'225'662'000))));
        QVERIFY(second->waitForText(2));
        QCOMPARE(second->textFrames().at(1), QStringLiteral(R"({"type":"ack","sequence":1})"));
    }

    void sendsOneViewRequestInTheTablesOrder()
    {
        // The directory does not exist in a fresh test root, and QFile does not create missing
        // parents.
        QVERIFY(QDir().mkpath(QFileInfo(layoutPath()).path()));
        QFile layout(layoutPath());
        QVERIFY(layout.open(QIODevice::WriteOnly));
        layout.write(R"({"preset":"Intraday","timeframe":60000,"group":20,"minQuantity":250,"view":4})");
        layout.close();
        makeController();
        // The requested amounts are sent rounded up, 41 and 59 as 60 and 61 as 120. viewedAt lies
        // one millisecond past a multiple of 60000 and goes out as the next one, 1767225660000.
        _controller->requestedBars = 41;
        _controller->requestedPriceRows = 59;
        _controller->requestedRows = false;
        _controller->requestedHeatColumns = 61;
        _controller->viewedAt = 1'767'225'600'001;
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        // The restored layout feeds the options, so start() has to be done before the clock moves.
        // The request then leaves after exactly 150 ms, not at 149.
        QVERIFY(spinUntil([&] { return _started->done(); }));
        advance(149);
        QVERIFY(socket->textFrames().isEmpty());
        advance(1);
        QVERIFY(socket->waitForText(1));
        QCOMPARE(socket->textFrames().at(0),
                 QStringLiteral(R"({"type":"view","options":{"protocol":2,"timeframe":60000,"group":20,"ratio":300,)"
                                R"("stack":3,"minQuantity":"250","valueArea":70,"profile":"session","heatGroup":2,)"
                                R"("strongLevels":true,"levelMode":"intraday","levelTimeframes":[900000,3600000],)"
                                R"("barCount":60,"priceRows":60,"to":1767225660000,"rows":false,"heatColumns":120}})"));

        // A burst of changes sends one request; a change without a query none.
        _controller->markChanged();
        advance(100);
        _controller->markChanged();
        advance(100);
        _controller->markChanged();
        advance(150);
        QVERIFY(socket->waitForText(2));
        _controller->markChanged(false);
        advance(400);
        settle();
        QCOMPARE(socket->textFrames().size(), 2);
    }

    void backsOffAndStops()
    {
        // A refused upgrade does not make start() fail: it finishes, and the controller goes on
        // trying by itself.
        _f.fake.onSocket(streamPath, SocketScript{503, false, {}});
        makeController();
        _started = std::make_unique<Started<void>>(_controller->start());
        QVERIFY(_started->waitDone());
        QCOMPARE(_controller->notice(), std::optional<QString>(OrderFlowController::reconnectingNotice));
        QCOMPARE(_controller->attempts(), 1);
        int seen = handshakes();
        // The wait doubles with each failed attempt: 1, 2, 4 and 8 s after attempts 1 to 4. Each
        // round checks that nothing happens one millisecond early.
        for (const qint64 wait : {1000, 2000}) {
            advance(wait - 1);
            QCOMPARE(handshakes(), seen);
            const int attempts = _controller->attempts();
            advance(1);
            QVERIFY(spinUntil([&] { return handshakes() == seen + 1; }));
            // The next wait begins when the failure has been handled, not when the handshake is
            // seen. Moving the clock before that would leave the new wait with too much time to
            // go.
            QVERIFY(spinUntil([&] { return _controller->attempts() == attempts + 1; }));
            QCOMPARE(_controller->state(), QStringLiteral("reconnecting"));
            seen = handshakes();
        }
        // The third wait is 4 s; then a socket opens and ends before any snapshot: 8 s.
        _f.fake.onSocket(streamPath, SocketScript{});
        advance(3999);
        QCOMPARE(handshakes(), seen);
        const int index = int(_f.fake.sockets().size());
        advance(1);
        FakeSocket* socket = _f.fake.waitForSocket(index);
        QVERIFY(socket);
        socket->close(1000);
        // An open socket alone does not reset the count: it goes from 3 to 4 because no snapshot
        // came.
        QVERIFY(spinUntil([&] { return _controller->attempts() == 4; }));
        seen = handshakes();
        advance(7999);
        QCOMPARE(handshakes(), seen);
        advance(1);
        QVERIFY(spinUntil([&] { return handshakes() == seen + 1; }));

        // A refused upgrade with 403 stops for good; the tick goes on.
        _controller->dispose();
        _f.fake.onSocket(streamPath, SocketScript{403, false, {}});
        makeController();
        _started = std::make_unique<Started<void>>(_controller->start());
        QVERIFY(_started->waitDone());
        QVERIFY(_controller->stopped());
        seen = handshakes();
        // Attached after the stop, so it counts only what is emitted from here on: at least one
        // change for each of the 120 seconds.
        QSignalSpy ticks(_controller.get(), &OrderFlowController::changed);
        advance(120'000);
        QCOMPARE(handshakes(), seen);
        QVERIFY(ticks.size() >= 120);
    }

    // Close code 4003 ends the stream for good, unlike 1000, which leads to a reconnect. What was
    // already received stays on show: the state remains ready and the message is kept.
    void stopsWhenTheServiceEndsTheSession()
    {
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        socket->sendText(text(snapshot(2, 1, v2Snapshot(1'767'225'660'000))));
        QVERIFY(socket->waitForText(1));
        socket->close(4003);
        QVERIFY(spinUntil([&] { return _controller->stopped(); }));
        QCOMPARE(_controller->state(), QStringLiteral("ready"));
        QVERIFY(_controller->message());
        const int seen = handshakes();
        advance(60'000);
        QCOMPARE(handshakes(), seen);
    }

    void stopsWhenTheSessionChanges()
    {
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        _f.api->setSession(_f.session(QStringLiteral("token-2")));
        // The changed session is noticed by the tick, so the clock has to pass one second before
        // the controller stops and closes the socket itself.
        advance(1000);
        QVERIFY(_controller->stopped());
        QVERIFY(socket->waitForClosed());
    }

    void givesUpASocketOpenedAfterTheSessionEnded()
    {
        // The second value holds the handshake back until releaseHandshakes(), which opens a gap
        // between the request and the open socket in which the session can change.
        _f.fake.onSocket(streamPath, SocketScript{0, true, {}});
        makeController();
        const int index = int(_f.fake.sockets().size());
        _started = std::make_unique<Started<void>>(_controller->start());
        QVERIFY(spinUntil([&] { return _f.fake.heldHandshakeCount() == 1; }));
        _f.api->setSession(_f.session(QStringLiteral("token-2")));
        _f.fake.releaseHandshakes();
        FakeSocket* socket = _f.fake.waitForSocket(index);
        QVERIFY(socket);
        QVERIFY(socket->waitForClosed());
        QCOMPARE(socket->closeCode(), 4003);
        QVERIFY(_started->waitDone());
        // Giving up the socket with 4003 does not stop the controller yet; the stop follows with
        // the next tick, as in the test before.
        QVERIFY(!_controller->stopped());
        advance(1000);
        QVERIFY(_controller->stopped());
    }

    void closesOnUnreadableFrames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("too many characters") << 0;
        QTest::newRow("bar rows an object") << 1;
        QTest::newRow("binary") << 2;
        QTest::newRow("not JSON") << 3;
        QTest::newRow("over the socket's limit") << 4;
    }
    void closesOnUnreadableFrames()
    {
        QFETCH(int, kind);
        makeController();
        QStringList states;
        // Connected before the start and collecting each new state, because error is a passing
        // one: by the time the test looks, the controller is already on its way to the next
        // attempt.
        connect(_controller.get(), &OrderFlowController::changed, this, [&] {
            if (states.isEmpty() || states.last() != _controller->state()) {
                states.append(_controller->state());
            }
        });
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        // An array is no envelope: ignored, the socket stays.
        socket->sendText(QStringLiteral("[1,2]"));
        settle();
        QVERIFY(socket->isOpen());
        // Kinds 0 to 3 reach the controller and are turned down there with 1008: text one
        // character too long, valid JSON of the wrong shape, a binary frame, and text cut short.
        // Kind 4 exceeds the limit of the socket itself, which answers with 1009, the WebSocket
        // code for a message that is too big.
        switch (kind) {
        case 0:
            socket->sendText(QString(OrderFlowController::maxFrameChars + 1, QLatin1Char(' ')));
            break;
        case 1:
            socket->sendText(text(snapshot(2, 1, v2Snapshot(1'767'225'660'000, Json{{"bars", Json::array({v2Bar(1, Json{{"rows", Json::object()}})})}}))));
            break;
        case 2:
            socket->sendBinary(QByteArray("{}"));
            break;
        case 3:
            socket->sendText(QStringLiteral("{\"type\":"));
            break;
        default:
            socket->sendText(QString(int(velk::workspace::VelkApi::orderFlowMaxIncomingBytes) + 1, QLatin1Char(' ')));
            break;
        }
        // The oversized texts take a while to cross the connection, hence the long limit.
        QVERIFY(socket->waitForClosed(20000));
        QCOMPARE(socket->closeCode(), kind == 4 ? 1009 : 1008);
        QVERIFY(spinUntil([&] { return _controller->notice() == std::optional<QString>(OrderFlowController::unreadableNotice); }));
        QVERIFY(spinUntil([&] { return _controller->attempts() == 1; }));
        QVERIFY2(states.contains(QStringLiteral("error")), qPrintable(states.join(u' ')));
        const int index = int(_f.fake.sockets().size());
        advance(1000);
        FakeSocket* next = _f.fake.waitForSocket(index);
        QVERIFY(next);
        // One good snapshot after the retry is enough to clear the notice and return to ready.
        next->sendText(text(snapshot(2, 1, v2Snapshot(1'767'225'660'000))));
        QVERIFY(next->waitForText(1));
        QCOMPARE(_controller->notice(), std::nullopt);
        QCOMPARE(_controller->state(), QStringLiteral("ready"));
    }

    // The frame is well formed, but its instrument is not the one asked for in the handshake. It
    // has to be turned down before it leaves a trace: no acknowledgement is sent and no message is
    // kept.
    void refusesAnotherInstrument()
    {
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        socket->sendText(text(snapshot(2, 1, v2Snapshot(1'767'225'660'000, Json{{"instrument", goldInstrument("of_other")}}))));
        QVERIFY(socket->waitForClosed());
        QCOMPARE(socket->closeCode(), 1008);
        QVERIFY(socket->textFrames().isEmpty());
        QVERIFY(!_controller->message());
        QCOMPARE(_controller->notice(), std::optional<QString>(OrderFlowController::instrumentNotice));
    }

    void pingsAndDropsAQuietStream()
    {
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        const auto pings = [&] { return socket->textFrames().count(QStringLiteral(R"({"type":"ping"})")); };
        // Pongs every 8 s keep the stream alive.
        for (int i = 0; i < 5; ++i) {
            advance(8000);
            socket->sendText(text(pong()));
            // The pong has to arrive before the clock moves again, otherwise the controller would
            // count the next step as silence.
            settle();
        }
        QCOMPARE(pings(), 0);
        QVERIFY(socket->isOpen());

        FakeSocket* next = nullptr;
        _controller->dispose();
        makeController();
        next = startStreaming();
        QVERIFY(next);
        next->sendText(text(snapshot(2, 1, v2Snapshot(1'767'225'660'000))));
        QVERIFY(next->waitForText(1));
        // These steps add up to 25 s, which is no multiple of 10. The ping that follows exactly 10
        // s after the last pong therefore shows that the time counts from the last frame and not
        // from the opening.
        for (const qint64 step : {8000, 8000, 9000}) {
            advance(step);
            next->sendText(text(pong()));
            settle();
        }
        const auto nextPings = [&] { return next->textFrames().count(QStringLiteral(R"({"type":"ping"})")); };
        advance(9999);
        QCOMPARE(nextPings(), 0);
        advance(1);
        QVERIFY(spinUntil([&] { return nextPings() == 1; }));
        // The stream is given up after 30 s of silence: 10 s until the ping and 20 s more without
        // an answer. At 29 s it is still open.
        advance(19'000);
        QVERIFY(next->isOpen());
        advance(1000);
        QVERIFY(next->waitForClosed());
        QCOMPARE(_controller->notice(), std::optional<QString>(OrderFlowController::reconnectingNotice));
        QCOMPARE(_controller->state(), QStringLiteral("reconnecting"));
    }

    void savesAtDisposeAndClosesTheSocket()
    {
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        // The change has to come after the restore, which would otherwise put the stored or
        // default group back over the 40.
        QVERIFY(spinUntil([&] { return _started->done(); }));
        _controller->settings.group = 40;
        _controller->dispose();
        QVERIFY(socket->waitForClosed());
        // dispose() returns before the file is written, so the test waits for it to appear.
        QVERIFY(spinUntil([&] { return QFile::exists(layoutPath()); }));
        FileFlowPreferences check(QStringLiteral("member-7"), [path = _root->path()] { return path; });
        QCOMPARE(velk::testing::awaitTask(check.read())["group"], Json(40));
    }

    void keepsTheStoredLayoutAfterAPassingRestoreFailure()
    {
        FileFlowPreferences store(QStringLiteral("member-7"), [path = _root->path()] { return path; });
        // Stores the layout that must survive; awaitTask() makes sure it is on disk before it is
        // read for comparison.
        velk::testing::awaitTask(store.write(Json{{"group", 77}, {"view", 4}}));
        const QString path = layoutPath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // A write that fails while the controller's read waits for it.
        QVERIFY(QDir().mkdir(path + QStringLiteral(".pending")));
        auto failing = velk::testing::started(store.write(Json{{"group", 88}}));
        makeController();
        FakeSocket* socket = startStreaming();
        QVERIFY(socket);
        QVERIFY(spinUntil([&] { return _started->done(); }));
        QVERIFY(failing->done && failing->failure);
        // The worker may fail the write before the controller's read starts;
        // the read then finds the stored layout. Either way nothing is lost.
        const bool restoreFailed = _controller->notice() == std::optional<QString>(OrderFlowController::restoreNotice);
        // After a failed restore the controller works with the default group 10; otherwise it has
        // the stored 77.
        QCOMPARE(_controller->settings.group, restoreFailed ? qint64(10) : qint64(77));
        // The obstacle is removed before dispose(), so a save would succeed now. Left in place, it
        // would keep the file unchanged whatever the controller did, and the comparison would
        // prove nothing.
        QVERIFY(QDir().rmdir(path + QStringLiteral(".pending")));
        _controller->dispose();
        // A save that must not happen gives no condition to wait for, so the worker gets a fixed
        // time in which a wrong one would show.
        settle(200);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        // A failed restore never writes over the stored layout; a restored
        // controller saves its own layout, which holds what it read.
        if (restoreFailed)
            QCOMPARE(after, before);
        else
            QCOMPARE(velk::models::decodeJson(after)["group"], Json(77));
    }
};

} // namespace

VELK_TEST_MAIN(TestFlowStream)
#include "test_flow_stream.moc"
