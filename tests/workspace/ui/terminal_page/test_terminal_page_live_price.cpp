/*
 * Tests how a terminal page follows its price stream: ticks move the close of the last bar, a
 * chart that goes stale or is switched gives up its stream, and removal ends it. Each test builds
 * a state through the rig, lets `_prepare()` open a socket on the fake service, and then plays
 * that service by sending frames on the accepted socket. Two kinds of time are in play: deadlines
 * run on the fixture's clock, while socket traffic needs the real event loop, so the tests both
 * advance and wait.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/terminal_page/terminal_page_rig.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using velk::Json;
using velk::testing::TerminalRig;
using velk::ui::chart_terminal::TerminalLoadOptions;
using velk::ui::chart_terminal::TerminalPageState;

namespace {

// A price frame of the stream at `time` (an ISO text in UTC).
QString priceFrame(const char* instrument, const char* time, double bid = 2401.0)
{
    // The ask lies 0.5 above the bid, so the mid price is the bid plus 0.25.
    return QString::fromUtf8(velk::models::encodeJson(Json{{"type", "price"},
                                                           {"instrument", instrument},
                                                           {"tradeable", true},
                                                           {"bid", bid},
                                                           {"ask", bid + 0.5},
                                                           {"time", time}}));
}

class TestTerminalPageLivePrice : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    // A prepared state whose price stream is open.
    std::unique_ptr<TerminalPageState> liveState(TerminalRig& rig, velk::testing::FakeSocket*& socket)
    {
        // Counted before `_prepare()`, because the stream opens during that task and its socket is
        // then found by index. `socket` stays null when none arrives, so callers check it before
        // use.
        const int before = int(f.fake.sockets().size());
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        socket = newSocket(before);
        return state;
    }

    // The first socket accepted after `before` sockets, once it exists.
    velk::testing::FakeSocket* newSocket(int before)
    {
        // Waits in real time, since the connection comes in through the event loop. Null on a
        // timeout leaves it to the calling test to fail.
        if (!QTest::qWaitFor([&] { return f.fake.sockets().size() > before; })) {
            return nullptr;
        }
        return f.fake.sockets().at(before);
    }

    // Moves the clock with the service's beats on the socket, so that the
    // stream is not taken for lost on the way.
    void advanceWithBeats(velk::testing::FakeSocket* socket, qint64 ms)
    {
        while (ms > 0) {
            // The beat goes first and gets 30 ms of real time to arrive before the clock jumps. A
            // step is at most 4 s: 44'999 ms takes eleven full steps and one of 999 ms, so twelve
            // beats.
            socket->sendText(QStringLiteral(R"({"type":"beat"})"));
            QTest::qWait(30);
            const qint64 step = std::min<qint64>(ms, 4'000);
            f.clock->advance(step);
            ms -= step;
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
    }

    void ticksMoveTheLastBarWhileWanted()
    {
        TerminalRig rig(f);
        velk::testing::FakeSocket* socket = nullptr;
        auto state = liveState(rig, socket);
        QVERIFY(socket);
        QCOMPARE(socket->handshake().path, QStringLiteral("/api/market/stream"));
        QCOMPARE(socket->handshake().queryValue(QStringLiteral("instrument")), QStringLiteral("XAU_USD"));
        QCOMPARE(state->_priceInstrument, QStringLiteral("XAU_USD"));
        QVERIFY(state->_livePriceWanted());
        // Seeded by the reply's quote.
        QVERIFY(state->_livePrice.tick());

        QSignalSpy changed(state.get(), &TerminalPageState::changed);
        socket->sendText(priceFrame("XAU_USD", "2026-01-01T00:00:30Z", 2410.0));
        QTRY_COMPARE(changed.size(), 1);
        const velk::workspace::BarList bars = velk::workspace::chartBars(state->_chart);
        const velk::workspace::BarList live = state->_withLivePrice(bars);
        QCOMPARE(live.size(), bars.size());
        // The mid of bid 2410.0 and ask 2410.5. The tick replaces the close of the last bar and
        // adds no bar.
        QCOMPARE(live.last().close(), 2410.25);
        QCOMPARE(live.last().time(), bars.last().time());

        // Another instrument, or a tick not later than the last, changes nothing.
        socket->sendText(priceFrame("EUR_USD", "2026-01-01T00:00:40Z"));
        socket->sendText(priceFrame("XAU_USD", "2026-01-01T00:00:30Z", 2420.0));
        // Nothing should happen, so there is no condition to wait for; the fixed wait gives both
        // frames time to arrive. If the second one were accepted, the close would be 2420.25.
        QTest::qWait(50);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(state->_withLivePrice(bars).last().close(), 2410.25);
    }

    void withoutAnAppliedReplyThePriceStopsAndTheStreamCloses()
    {
        TerminalRig rig(f);
        velk::testing::FakeSocket* socket = nullptr;
        auto state = liveState(rig, socket);
        QVERIFY(socket);
        // Refreshes fail from here on, so no later reply renews the live window. It lasts 45'000
        // ms: still open at 44'999, over one millisecond later.
        rig.status = 500;
        advanceWithBeats(socket, 44'999);
        QVERIFY(state->_livePriceWanted());
        f.clock->advance(1);
        QVERIFY(!state->_livePriceWanted());
        QVERIFY(state->_priceCloseTimer);

        // Nothing is wanted: a tick changes no bar.
        QSignalSpy changed(state.get(), &TerminalPageState::changed);
        const double seeded = state->_livePrice.tick()->time;
        // The socket must still be open here, or the unchanged tick would only show that the frame
        // was never delivered.
        QVERIFY(socket->isOpen());
        socket->sendText(priceFrame("XAU_USD", "2026-01-01T00:00:50Z", 2410.0));
        QTest::qWait(50);
        QCOMPARE(state->_livePrice.tick()->time, seeded);
        QCOMPARE(changed.size(), 0);

        // The close timer runs for 20'000 ms after the live window ends. The beats go on so that
        // this timer ends the stream, not a lack of beats.
        advanceWithBeats(socket, 19'999);
        QVERIFY(state->_priceSubscription);
        QCOMPARE(state->_priceInstrument, QStringLiteral("XAU_USD"));
        f.clock->advance(1);
        QVERIFY(state->_priceInstrument.isEmpty() && !state->_priceSubscription);
        QVERIFY(socket->waitForClosed());
        QCOMPARE(velk::workspace::existingChartPrices(f.store->api())->pipeCount(), 0);
    }

    void aSwitchWhileWantedReplacesTheSubscriptionAtOnce()
    {
        TerminalRig rig(f);
        velk::testing::FakeSocket* socket = nullptr;
        auto state = liveState(rig, socket);
        QVERIFY(socket);
        // This count includes the first stream's socket, so the index picks the one opened for
        // EUR_USD.
        const int before = int(f.fake.sockets().size());
        state->_instrument = QStringLiteral("EUR_USD");
        velk::testing::awaitTask(state->_load(TerminalLoadOptions{.changed = true, .reuseFreshDisplay = true}));
        velk::testing::FakeSocket* next = newSocket(before);
        QVERIFY(next);
        QCOMPARE(next->handshake().queryValue(QStringLiteral("instrument")), QStringLiteral("EUR_USD"));
        QCOMPARE(state->_priceInstrument, QStringLiteral("EUR_USD"));
        // No 20 s grace for the stream that is no longer wanted.
        QVERIFY(socket->waitForClosed());
        QVERIFY(!state->_priceCloseTimer);
    }

    void aRememberedOrRefusedChartIsNotLive()
    {
        TerminalRig rig(f);
        velk::testing::FakeSocket* socket = nullptr;
        auto state = liveState(rig, socket);
        QVERIFY(state->_chartIsLive());
        state->_showingSaved = true;
        QVERIFY(!state->_chartIsLive());
        const velk::workspace::BarList bars = velk::workspace::chartBars(state->_chart);
        // The bars of a saved chart come back unchanged, and after this call the seeded tick is no
        // longer held either.
        QVERIFY(velk::workspace::sameBarList(state->_withLivePrice(bars), bars));
        QVERIFY(!state->_livePrice.tick());
        // Put back first, so that the next check depends on the suspension alone.
        state->_showingSaved = false;
        state->_suspended = true;
        QVERIFY(!state->_chartIsLive());
    }

    void removalCancelsTheSubscription()
    {
        TerminalRig rig(f);
        velk::testing::FakeSocket* socket = nullptr;
        auto state = liveState(rig, socket);
        QVERIFY(socket);
        state->remove();
        // Checked without running the event loop in between: the state lets go of all three within
        // `remove()`, while the socket's close is waited for.
        QVERIFY(!state->_priceSubscription && !state->_liveWindow && !state->_refreshTimer);
        QVERIFY(socket->waitForClosed());
    }
};

} // namespace

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
VELK_TEST_MAIN(TestTerminalPageLivePrice)
#include "test_terminal_page_live_price.moc"
