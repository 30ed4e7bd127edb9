/*
 * Feeds a listener with account payloads and stream frames through fake sockets, and checks which
 * connection it opens, keeps or closes and what it passes on. update() decides the subscription,
 * and a frame sent through the socket comes back as an entry in `pushes`, a step of `activities`,
 * or both. init() rebuilds the listener and zeroes both records, so expected counts are totals
 * within one test. Delivery is asynchronous, so tests wait for a marked push before they judge
 * what arrived.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/ui/bots/tessary/tessary_events.h"

#include <QtTest>

using namespace velk;

namespace {

// A payload of an installed engine on the account connection 5001 at `server`.
Json tessaryEventsPayload(const char* server, const char* symbol = "XAUUSD")
{
    return Json{{"engineInstalled", true},
                {"login", "5001"},
                {"server", server},
                {"configuration", {{"symbol", symbol}, {"preferences", {{"instrument", "XAU_USD"}}}}}};
}

// An execution frame of the trading stream as the service sends it.
QString tessaryEventsFrame(qint64 sequence, const char* server, Json execution)
{
    // `execution` is taken by value, so adding the history here leaves the caller's object as it
    // was; the activity steps below depend on that.
    execution["history"] = Json::array();
    const Json frame{{"type", "execution"}, {"login", "5001"}, {"server", server}, {"sequence", sequence},
                     {"execution", std::move(execution)}};
    return QString::fromUtf8(models::encodeJson(frame));
}

} // namespace

class TestTessaryEvents : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Built from parts of `f` and declared after it, so it is destroyed first. init() and
    // cleanup() likewise release it before they reset what it was built from.
    std::unique_ptr<ui::TessaryEvents> events;
    int activities = 0;
    QList<Json> pushes;

    void makeEvents()
    {
        events = std::make_unique<ui::TessaryEvents>(
            *f.store, *f.lifecycle, *f.clock, *f.clock, [this] { ++activities; },
            [this](const Json& push) { pushes.append(push); });
    }

    // Opens the listener's socket for `payload` and waits for the pipe to take it.
    testing::FakeSocket* subscribe(const Json& payload)
    {
        events->update(payload);
        return f.fake.waitForSocket();
    }

    // Sends a frame that carries a push with the marker `mark` and waits until it arrives.
    bool roundTrip(testing::FakeSocket* socket, qint64 sequence, const char* server, const char* mark)
    {
        // `pushes` grows through a whole test, so the wait compares with the size from before the
        // send. If some other push arrives in place of the expected one, the marker differs and
        // the result is false.
        const qsizetype before = pushes.size();
        socket->sendText(tessaryEventsFrame(sequence, server, Json{{"tessary", {{"mark", mark}}}}));
        return QTest::qWaitFor([&] { return pushes.size() > before; })
               && models::isText(models::field(pushes.last(), "mark"), mark);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        events.reset();
        f.reset();
        // Sockets a previous test left unclaimed are not this test's.
        while (f.fake.waitForSocket(-1, 0)) {
        }
        // The epoch and the device clock are reached through free and static functions, so they
        // are not part of the listener and have to be set up for each test. The clock is taken
        // after f.reset(), so that it is the one this test advances.
        trading::resetLifecycleEpochForTests();
        models::VelkTime::setDeviceClock(f.clock.get());
        f.signIn(QStringLiteral("acc-1"));
        activities = 0;
        pushes.clear();
        makeEvents();
    }

    void cleanup()
    {
        events.reset();
        models::VelkTime::resetForTests();
    }

    void theSameConnectionKeepsItsSocket()
    {
        testing::FakeSocket* socket = subscribe(tessaryEventsPayload("Demo"));
        QVERIFY(socket);
        QCOMPARE(socket->handshake().path, QStringLiteral("/api/trading/stream"));
        QCOMPARE(socket->handshake().queryValue(QStringLiteral("channel")), QStringLiteral("execution"));
        QCOMPARE(socket->handshake().queryValue(QStringLiteral("instrument")), QStringLiteral("XAU_USD"));
        QCOMPARE(socket->handshake().queryValue(QStringLiteral("symbol")), QStringLiteral("XAUUSD"));
        // The key joins account, login, server, instrument and symbol with bars. A change in one
        // of these parts means another connection.
        QCOMPARE(events->key(), QStringLiteral("acc-1|5001|Demo|XAU_USD|XAUUSD"));

        Json again = tessaryEventsPayload("Demo");
        // The revision is no part of the key, so this second update must leave the open socket
        // alone; the single handshake counted at the end shows that no other one was made.
        again["revision"] = 9;
        events->update(again);
        QVERIFY(roundTrip(socket, 1, "Demo", "first"));
        QVERIFY(socket->isOpen());
        QCOMPARE(f.fake.socketHandshakes().size(), 1);
    }

    void anotherServerResubscribesAndDropsTheOldStream()
    {
        testing::FakeSocket* demo = subscribe(tessaryEventsPayload("Demo"));
        QVERIFY(demo);
        QVERIFY(roundTrip(demo, 1, "Demo", "demo"));

        testing::FakeSocket* live = subscribe(tessaryEventsPayload("Live"));
        QVERIFY(live);
        QCOMPARE(events->key(), QStringLiteral("acc-1|5001|Live|XAU_USD|XAUUSD"));
        // The old socket may already be closed by now. If it is still open, a late frame on it
        // must not reach the callback.
        if (demo->isOpen()) {
            demo->sendText(tessaryEventsFrame(2, "Demo", Json{{"tessary", {{"mark", "stale"}}}}));
        }
        // The new stream starts again at sequence 1 although the old one has used 1 already, so
        // the numbering of one connection must not block the next.
        QVERIFY(roundTrip(live, 1, "Live", "live"));
        // One push from each server makes 2; the stale one would have made it 3.
        QCOMPARE(pushes.size(), 2);
        QVERIFY(demo->waitForClosed());
    }

    void framesAfterAnAccountSwitchAreDropped()
    {
        testing::FakeSocket* socket = subscribe(tessaryEventsPayload("Demo"));
        QVERIFY(socket);
        QVERIFY(roundTrip(socket, 1, "Demo", "before"));
        f.store->setAccount(QStringLiteral("acc-2"));
        if (socket->isOpen()) {
            socket->sendText(tessaryEventsFrame(2, "Demo", Json{{"tessary", {{"mark", "after"}}}}));
        }
        // The account switch ends the stream; nothing of the old account arrives.
        QVERIFY(socket->waitForClosed());
        // Runs what is still queued after the close, so that a late push would be counted before
        // the size is compared.
        QCoreApplication::processEvents();
        QCOMPARE(pushes.size(), 1);
    }

    void activityIsReportedWhenItChanges()
    {
        testing::FakeSocket* socket = subscribe(tessaryEventsPayload("Demo"));
        QVERIFY(socket);
        struct Step {
            Json execution;
            int activities;
        };
        // The number in each step is the running total, not the increase. The first \"a\" raises
        // it from 2 to 3 and the second leaves it at 3, while a frame without an activity raises
        // it each time.
        const std::vector<Step> steps{
            {Json::object(), 1}, // nothing seen yet: every frame counts
            {Json::object(), 2},
            {Json{{"activity", "a"}}, 3},
            {Json{{"activity", "a"}}, 3},
            {Json{{"activity", 2}}, 4},
            {Json{{"activity", 2.0}}, 4}, // numbers by value
            {Json{{"activity", false}}, 5},
            {Json{{"activity", {{"x", 1}}}}, 6},
            {Json{{"activity", {{"x", 1}}}}, 7}, // an object never equals an earlier one
            {Json::object(), 8},                 // the activity went away
            {Json::object(), 9},
        };
        qint64 sequence = 0;
        for (const Step& step : steps) {
            // Every frame also carries a push, which shows when it has been taken in.
            Json execution = step.execution;
            execution["tessary"] = Json{{"mark", sequence}};
            const qsizetype before = pushes.size();
            socket->sendText(tessaryEventsFrame(++sequence, "Demo", execution));
            QVERIFY(QTest::qWaitFor([&] { return pushes.size() > before; }));
            QCOMPARE(activities, step.activities);
        }

        // An empty push object is no push.
        socket->sendText(tessaryEventsFrame(++sequence, "Demo", Json{{"tessary", Json::object()}}));
        QVERIFY(roundTrip(socket, ++sequence, "Demo", "marker"));
        // Eleven steps and the marker make 12 pushes. The empty one was sent before the marker, so
        // it would have shown up by now.
        QCOMPARE(pushes.size(), qsizetype(steps.size()) + 1);
    }

    void idleWithoutAnInstalledEngineOrAfterDispose()
    {
        Json notInstalled = tessaryEventsPayload("Demo");
        // The text \"true\" is not the boolean true, so the engine counts as not installed and no
        // subscription starts.
        notInstalled["engineInstalled"] = "true";
        events->update(notInstalled);
        QCOMPARE(events->key(), QString());
        QVERIFY(!events->subscribed());

        // Without a configured symbol the instrument names it.
        Json saved = Json{{"engineInstalled", true}, {"login", 5001}, {"server", "Demo"},
                          {"savedStrategy", {{"instrument", "EUR_USD"}}}};
        testing::FakeSocket* socket = subscribe(saved);
        QVERIFY(socket);
        // The numeric login 5001 gives the same key part as the text form, and the symbol is the
        // instrument without its underscore: EUR_USD becomes EURUSD.
        QCOMPARE(events->key(), QStringLiteral("acc-1|5001|Demo|EUR_USD|EURUSD"));
        QCOMPARE(socket->handshake().queryValue(QStringLiteral("symbol")), QStringLiteral("EURUSD"));

        // A later payload without an installed engine keeps the subscription.
        events->update(notInstalled);
        QCOMPARE(events->key(), QStringLiteral("acc-1|5001|Demo|EUR_USD|EURUSD"));

        events->dispose();
        QCOMPARE(events->key(), QString());
        QVERIFY(socket->waitForClosed());
    }

    void theSampleWorkspaceNeverListens()
    {
        // Preview mode starts before the update, and the same payload that opens a socket in the
        // other tests then leaves the key empty.
        f.store->startPreview();
        events->update(tessaryEventsPayload("Demo"));
        QCOMPARE(events->key(), QString());
        QVERIFY(!events->subscribed());
    }

    void keepsListeningInTheBackground()
    {
        testing::FakeSocket* socket = subscribe(tessaryEventsPayload("Demo"));
        QVERIFY(socket);
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        QVERIFY(roundTrip(socket, 1, "Demo", "hidden"));
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        // The same socket is still in use after hiding and resuming, and its sequence simply goes
        // on from 1 to 2.
        QVERIFY(roundTrip(socket, 2, "Demo", "resumed"));
    }
};

// The include below has to stay: a Q_OBJECT class declared in a source file needs its generated
// meta-object code compiled into that same file.
VELK_TEST_GUILESS_MAIN(TestTessaryEvents)
#include "test_tessary_events.moc"
