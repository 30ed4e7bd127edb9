/*
 * Exercises the hub that shares one price stream per instrument among many listeners. Listening on
 * a watch opens a pipe with a socket, frames become ticks that are delivered through the event
 * loop, and the last listener to leave closes the pipe. Most tests run on scripted sockets and a
 * manual clock, so silence limits and reconnect delays are checked to the millisecond by advancing
 * that clock. Scripted sockets receive at once, but listeners see ticks only after settlePosted.
 * The final test uses the real client against a loopback service.
 */
#include "tests/support/fake_service.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart_live_price.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_session.h"
#include "workspace/core/trading_quotes/quote_connection.h"

#include <QTimeZone>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::platform::AppLifecycle;
using velk::testing::ScriptedService;
using velk::workspace::ChartPriceHub;
using velk::workspace::ChartPriceSubscription;
using velk::workspace::ChartPriceTick;

namespace {

const QString priceHubInstrument = QStringLiteral("XAU_USD");

// A valid "price" frame padded to exactly `length` characters (0: unpadded).
QString priceHubFrame(qsizetype length = 0, bool tradeable = true)
{
    Json frame{{"type", "price"},      {"instrument", "XAU_USD"},
               {"bid", 2400.5},        {"ask", 2401.0},
               {"time", "2026-01-02T03:04:05.5Z"}, {"tradeable", tradeable},
               {"pad", ""}};
    // Encoded once with an empty pad to learn the base length. Each x adds exactly one character
    // because it needs no escaping, so the second encoding has the requested length; a request no
    // longer than the base leaves the frame unpadded.
    const QString bare = QString::fromUtf8(velk::models::encodeJson(frame));
    if (length > bare.size()) {
        frame["pad"] = std::string(std::size_t(length - bare.size()), 'x');
    }
    return QString::fromUtf8(velk::models::encodeJson(frame));
}

// A hub over scripted sockets on a manual clock, with a fixed jitter whose
// bounds are recorded.
class PriceHubRig {
public:
    // The opener and the jitter function capture this rig, so the rig must stay at one address and
    // outlive the hub's use of them.
    PriceHubRig()
        : hub([this](QString instrument) { return service.open<velk::trading::QuoteConnection>(std::move(instrument)); },
              lifecycle, service.clock, [this](int bound) {
                  // Recording the bound shows which kind of reconnect asked for jitter, while the
                  // returned value stays fixed and keeps the delays predictable.
                  jitterBounds.append(bound);
                  return jitter;
              })
    {
    }

    std::unique_ptr<ChartPriceSubscription> listen()
    {
        std::unique_ptr<ChartPriceSubscription> subscription = hub.watch(priceHubInstrument).listen();
        // The connection has no context object and lasts as long as the subscription. The lambda
        // writes to the rig, so tests declare the rig first and the subscriptions after it, to be
        // destroyed before it.
        QObject::connect(subscription.get(), &ChartPriceSubscription::tickReceived,
                         [this](const ChartPriceTick& tick) { ticks.append(tick); });
        return subscription;
    }

    // Needs at least one attempted open, as it reads the last entry of the list.
    qint64 sinceLastOpen() const { return service.clock.elapsedMillis() - service.openedAt.last(); }

    // Declaration order matters: the hub is built from the service and the lifecycle and calls
    // back into the jitter fields, so it comes last and is destroyed first.
    ScriptedService service;
    AppLifecycle lifecycle;
    int jitter = 7;
    QList<int> jitterBounds;
    QList<ChartPriceTick> ticks;
    ChartPriceHub hub;
};

class TestChartPriceHub : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows a pipe from its first listener to its last, including a late one that must not be
    // given an old tick.
    void listenersShareOnePipeAndGetTicksFromTheEventLoop()
    {
        PriceHubRig rig;
        std::unique_ptr<ChartPriceSubscription> first = rig.listen();
        std::unique_ptr<ChartPriceSubscription> second = rig.listen();
        QCOMPARE(rig.hub.pipeCount(), 1);
        QCOMPARE(rig.service.openedFor, QStringList{priceHubInstrument});
        rig.service.socket()->receiveText(priceHubFrame());
        // Nothing may arrive inside receiveText itself; delivery is posted, so a listener is never
        // called from within the socket's own handler.
        QVERIFY(rig.ticks.isEmpty());
        velk::testing::settlePosted();
        // One frame gives two entries because both subscriptions append to the same list.
        QCOMPARE(rig.ticks.size(), 2);
        QCOMPARE(rig.ticks.first().bid, 2400.5);

        // Only ticks published after subscribing reach a listener.
        std::unique_ptr<ChartPriceSubscription> late = rig.listen();
        velk::testing::settlePosted();
        QCOMPARE(rig.ticks.size(), 2);

        first.reset();
        late->cancel();
        // The second listener still holds the pipe. Destroying a subscription and cancelling it
        // count alike as leaving.
        QVERIFY(!rig.service.socket()->closed);
        second.reset();
        QVERIFY(rig.service.socket()->closed);
        QCOMPARE(rig.hub.pipeCount(), 0);
        // A new watch makes a new pipe with a new socket.
        std::unique_ptr<ChartPriceSubscription> again = rig.listen();
        QCOMPARE(rig.service.sockets.size(), 2);
        QVERIFY(!rig.service.socket()->closed);
    }

    // Disposal closes the sockets and empties the hub at once, and it is final: the same hub
    // serves no new stream afterwards.
    void disposingTheHubEndsEveryStream()
    {
        PriceHubRig rig;
        std::unique_ptr<ChartPriceSubscription> gold = rig.listen();
        std::unique_ptr<ChartPriceSubscription> euro = rig.hub.watch(QStringLiteral("EUR_USD")).listen();
        QSignalSpy goldEnded(gold.get(), &ChartPriceSubscription::ended);
        QSignalSpy euroEnded(euro.get(), &ChartPriceSubscription::ended);
        QCOMPARE(rig.service.sockets.size(), 2);
        rig.hub.dispose();
        QCOMPARE(rig.hub.pipeCount(), 0);
        QVERIFY(rig.service.sockets[0]->closed && rig.service.sockets[1]->closed);
        velk::testing::settlePosted();
        QCOMPARE(goldEnded.count(), 1);
        QCOMPARE(euroEnded.count(), 1);
        QVERIFY(!gold->isActive());
        // Nothing reconnects, and a later watch gives only the end.
        rig.service.clock.advance(120'000);
        QCOMPARE(rig.service.sockets.size(), 2);
        std::unique_ptr<ChartPriceSubscription> after = rig.listen();
        // The spy is attached after listening and still sees the signal, so the end has to be
        // posted rather than emitted during listen.
        QSignalSpy afterEnded(after.get(), &ChartPriceSubscription::ended);
        velk::testing::settlePosted();
        QCOMPARE(afterEnded.count(), 1);
        QCOMPARE(rig.service.openedFor.size(), 2);
    }

    // The two flags are separate: alive means the frame counts as a sign of life, tick means it
    // also reaches listeners. A price that is not tradeable keeps the connection but yields no
    // tick.
    void framesAndSilence_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("alive");
        QTest::addColumn<bool>("tick");
        QTest::newRow("beat") << R"({"type":"beat"})" << true << false;
        QTest::newRow("price") << priceHubFrame() << true << true;
        QTest::newRow("price of 2,000 characters") << priceHubFrame(2'000) << true << true;
        // One character over the limit makes the whole frame ignored, so it does not even count as
        // life.
        QTest::newRow("price of 2,001 characters") << priceHubFrame(2'001) << false << false;
        QTest::newRow("price not tradeable") << priceHubFrame(0, false) << true << false;
        QTest::newRow("unlisted type") << R"({"type":"status"})" << false << false;
        QTest::newRow("no type") << R"({"bid":1})" << false << false;
        // The closing brace is left out on purpose to make the text invalid.
        QTest::newRow("not JSON") << R"({"type":"beat")" << false << false;
        QTest::newRow("a list") << R"([{"type":"beat"}])" << false << false;
    }

    // Frames at 4, 8 and 12 s; the third beat tick at 15 s declares a
    // connection lost that had no "price" or "beat" since it opened.
    void framesAndSilence()
    {
        QFETCH(QString, frame);
        QFETCH(bool, alive);
        QFETCH(bool, tick);
        PriceHubRig rig;
        std::unique_ptr<ChartPriceSubscription> listener = rig.listen();
        velk::testing::ScriptedSocket* socket = rig.service.socket();
        for (int i = 0; i < 3; ++i) {
            rig.service.clock.advance(4'000);
            socket->receiveText(frame);
        }
        // The clock is now at 3 * 4'000 + 2'999 = 14'999 ms, one short of the check that ends a
        // silent connection.
        rig.service.clock.advance(2'999);
        QVERIFY(!socket->closed);
        rig.service.clock.advance(1);
        QCOMPARE(socket->closed, !alive);
        velk::testing::settlePosted();
        QCOMPARE(rig.ticks.size(), tick ? 3 : 0);
        if (alive) {
            // Kept alive for as long as the frames keep coming.
            for (int i = 0; i < 10; ++i) {
                // Ten more rounds cover 40 s, well past another 15 s, so life has to be noted
                // again and again and not just once after opening.
                socket->receiveText(frame);
                rig.service.clock.advance(4'000);
            }
            QVERIFY(!socket->closed);
            QCOMPARE(rig.service.sockets.size(), 1);
        }
    }

    // Measures the delays by when opens are attempted. The jitter is fixed at 7 ms, which is why
    // the expected gaps end in 7.
    void reconnectDelaysGrowAndResetOnLife()
    {
        PriceHubRig rig;
        rig.service.openFails = true;
        std::unique_ptr<ChartPriceSubscription> listener = rig.listen();
        // The eight gaps add up to 183'056 ms, so this covers the first attempt and eight retries,
        // with 44 ms left over.
        rig.service.clock.advance(183'100);
        // Failed opens count as losses: 1, 2, 4, 8, 16, 32 s, then 60 s, each plus the jitter.
        QCOMPARE(velk::testing::gaps(rig.service.openedAt),
                 (QList<qint64>{1'007, 2'007, 4'007, 8'007, 16'007, 32'007, 60'007, 60'007}));
        QVERIFY(rig.jitterBounds.size() >= 8);
        QCOMPARE(rig.jitterBounds.first(), ChartPriceHub::lostJitterBoundMs);

        rig.service.openFails = false;
        // Moves exactly to the next retry: 60'007 - 44 = 59'963 ms. That attempt is the first
        // allowed to succeed.
        rig.service.clock.advance(60'007 - rig.sinceLastOpen());
        QCOMPARE(rig.service.sockets.size(), 1);
        // Life resets the count: the next loss waits 1 s again.
        rig.service.socket()->receiveText(QStringLiteral(R"({"type":"price"})"));
        // The price frame before this had no bid, ask or time, so it gave no usable tick, yet its
        // type alone was enough to reset the count.
        rig.service.socket()->end();
        rig.service.clock.advance(1'006);
        QCOMPARE(rig.service.sockets.size(), 1);
        rig.service.clock.advance(1);
        QCOMPARE(rig.service.sockets.size(), 2);

        // "end" reconnects quickly, with its own smaller jitter.
        rig.service.socket()->receiveText(QStringLiteral(R"({"type":"end"})"));
        QVERIFY(rig.service.socket()->closed);
        // The bound differs from the one for a lost connection, which shows that the announced end
        // takes its own path.
        QCOMPARE(rig.jitterBounds.last(), ChartPriceHub::endJitterBoundMs);
        // With 7 ms of jitter the reopening falls at 107 ms, so the base delay is 100 ms; 106 must
        // not be enough.
        rig.service.clock.advance(106);
        QCOMPARE(rig.service.sockets.size(), 2);
        rig.service.clock.advance(1);
        QCOMPARE(rig.service.sockets.size(), 3);
        // ... and resets the count too.
        rig.service.socket()->end();
        // The socket before it was lost once already, so without the reset this would be the
        // second loss in a row and wait 2'007 ms.
        rig.service.clock.advance(1'007);
        QCOMPARE(rig.service.sockets.size(), 4);
    }

    // Only the detached state stops the stream; being hidden does not.
    void followsTheLifecycle()
    {
        PriceHubRig rig;
        std::unique_ptr<ChartPriceSubscription> listener = rig.listen();
        // The desktop keeps reading in the background.
        rig.lifecycle.setState(AppLifecycle::State::hidden);
        QVERIFY(!rig.service.socket()->closed);
        rig.lifecycle.setState(AppLifecycle::State::detached);
        QVERIFY(rig.service.socket()->closed);
        // Five minutes exceed the longest reconnect delay of 60 s, so a retry timer left running
        // would show up as a second open.
        rig.service.clock.advance(300'000);
        QCOMPARE(rig.service.openedFor.size(), 1);
        rig.lifecycle.setState(AppLifecycle::State::resumed);
        // The clock is not advanced here: coming back opens at once instead of waiting for a
        // delay.
        QCOMPARE(rig.service.sockets.size(), 2);
        QVERIFY(!rig.service.socket()->closed);
    }

    // Listening while detached is allowed but must not touch the network. Leaving that state is
    // enough to open, even if the app is only inactive and not resumed.
    void aPipeStartedWhileDetachedWaitsForTheApp()
    {
        PriceHubRig rig;
        rig.lifecycle.setState(AppLifecycle::State::detached);
        std::unique_ptr<ChartPriceSubscription> listener = rig.listen();
        rig.service.clock.advance(10'000);
        QVERIFY(rig.service.openedFor.isEmpty());
        rig.lifecycle.setState(AppLifecycle::State::inactive);
        QCOMPARE(rig.service.sockets.size(), 1);
    }

    // Covers an open that is still pending when the app is detached and then resumed. Its result
    // belongs to the stopped run, so it must be discarded even though the pipe is wanted again.
    void aSocketThatOpensAfterAStopIsClosed()
    {
        PriceHubRig rig;
        rig.service.holdOpen = true;
        std::unique_ptr<ChartPriceSubscription> listener = rig.listen();
        QCOMPARE(rig.service.openedFor.size(), 1);
        rig.lifecycle.setState(AppLifecycle::State::detached);
        rig.lifecycle.setState(AppLifecycle::State::resumed);
        rig.service.holdOpen = false;
        rig.service.openGate.release();
        // Releasing the gate lets the held open finish through the event loop, so its socket has
        // to be waited for.
        QVERIFY(QTest::qWaitFor([&] { return !rig.service.sockets.isEmpty(); }));
        // The open began before the stop: its socket is not taken.
        QVERIFY(rig.service.sockets.first()->closed);
        // The pipe recovers on its own: once retryMs has passed there is a second socket, and the
        // frame below proves that it feeds the listener.
        rig.service.clock.advance(ChartPriceHub::retryMs);
        QCOMPARE(rig.service.sockets.size(), 2);
        QVERIFY(!rig.service.socket()->closed);
        rig.service.socket()->receiveText(priceHubFrame());
        velk::testing::settlePosted();
        QCOMPARE(rig.ticks.size(), 1);
    }

    // The default opener over the real client and the loopback service.
    void sharesOneServiceSocketPerInstrument()
    {
        velk::testing::FakeService fake;
        // The service must be running before its origin is read for the options below.
        QVERIFY(fake.start());
        velk::platform::ManualClock clock;
        AppLifecycle lifecycle;
        velk::workspace::VelkApiOptions options;
        options.origin = *velk::platform::ServiceOrigin::parse(fake.origin());
        // Handed over as a plain pointer, so the lifecycle is declared before the API object and
        // outlives it.
        options.lifecycle = &lifecycle;
        velk::workspace::VelkApi api(std::make_shared<velk::platform::NetworkHttpClient>(clock),
                                     std::make_shared<velk::workspace::MemorySessionVault>(), clock, clock,
                                     std::move(options));
        ChartPriceHub& hub = velk::workspace::chartPrices(api);
        QList<ChartPriceTick> ticks;
        // The tick handler refers to the local list, which is declared before the subscriptions
        // and is therefore still there when they are destroyed.
        const auto listen = [&] {
            std::unique_ptr<ChartPriceSubscription> subscription = hub.watch(priceHubInstrument).listen();
            QObject::connect(subscription.get(), &ChartPriceSubscription::tickReceived,
                             [&ticks](const ChartPriceTick& tick) { ticks.append(tick); });
            return subscription;
        };

        // Without a session the open fails; the pipe retries until one exists.
        std::unique_ptr<ChartPriceSubscription> first = listen();
        // This is real time for the event loop and the network. The manual clock stands still
        // meanwhile, so no retry can start yet.
        QTest::qWait(50);
        QVERIFY(fake.socketHandshakes().isEmpty());
        // The expiry is one day after the manual clock's time, so the session is still valid after
        // the clock is advanced.
        api.setSession(velk::workspace::VelkSession(
            velk::workspace::sessionCookieName, QStringLiteral("token-1"),
            QDateTime::fromMSecsSinceEpoch(clock.nowMillis() + 86'400'000, QTimeZone::utc())));
        // The default hub draws its own jitter, so the clock moves by the delay plus the whole
        // bound to reach the retry whatever was drawn.
        clock.advance(ChartPriceHub::firstLostDelayMs + ChartPriceHub::lostJitterBoundMs);
        velk::testing::FakeSocket* socket = fake.waitForSocket();
        QVERIFY(socket);
        std::unique_ptr<ChartPriceSubscription> second = listen();
        const velk::testing::RecordedRequest upgrade = socket->handshake();
        QCOMPARE(upgrade.path, QStringLiteral("/api/market/stream"));
        QCOMPARE(upgrade.queryValue(QStringLiteral("instrument")), priceHubInstrument);
        // The upgrade request carries the session cookie set above and the service's own origin.
        QVERIFY(upgrade.header("Cookie").contains("token-1"));
        QCOMPARE(QString::fromUtf8(upgrade.header("Origin")), fake.origin());

        socket->sendText(priceHubFrame());
        // One text from the service reaches both listeners, and the handshake count below confirms
        // that they share the socket.
        QVERIFY(QTest::qWaitFor([&] { return ticks.size() == 2; }));
        QCOMPARE(fake.socketHandshakes().size(), 1);

        first.reset();
        second.reset();
        // The socket closes only after both subscriptions are gone, seen here from the service's
        // side.
        QVERIFY(socket->waitForClosed());
        std::unique_ptr<ChartPriceSubscription> third = listen();
        velk::testing::FakeSocket* next = fake.waitForSocket();
        // A later listener gets a fresh connection, not the closed one.
        QVERIFY(next && next != socket);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestChartPriceHub)
#include "test_chart_price_hub.moc"
