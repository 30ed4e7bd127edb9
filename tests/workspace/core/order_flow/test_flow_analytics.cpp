/*
 * Feeds decoded protocol-2 frames to an order-flow controller and checks what it derives from
 * them: heat walls, large trades with their alert count, the large-bubble threshold, the hunt
 * study and the remembered strong zones. `send` numbers the frames, so a test supplies just the
 * data and says whether it is a snapshot or an update. A fresh controller and a manual clock are
 * built for each test. Cached results are compared by pointer, so an equal but rebuilt result
 * counts as a new one.
 */
#include "tests/support/order_flow_offline.h"
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/insights.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <QtTest>

using velk::Json;
using velk::order_flow::FlowLargeTrade;
using velk::order_flow::FlowWall;
using velk::order_flow::MemoryFlowPreferences;
using velk::order_flow::OrderFlowController;
using velk::platform::ManualClock;
using velk::workspace::OpenSocket;
using namespace velk::testing::order_flow;

namespace {

constexpr qint64 serviceAt = 1'767'225'600'000;

// Two bars closing at 95 and 105, and two equal heat columns of 200 rows
// from price 0 with heavy rows at 100 and 110.
Json wallData(qint64 at)
{
    QByteArray bytes(200, char(50));
    bytes[100] = char(200);
    bytes[110] = char(210);
    // Only the first bar sets its close; the 105 of the second is the default of `v2Bar`, and the
    // live wall sides depend on it.
    const Json bars = Json::array({v2Bar(at - 120000, Json{{"close", 95}}), v2Bar(at - 60000)});
    return v2Data(
        at, 60000, at - 120000, bars,
        Json{{"heat", heatObject(1000, 1, Json::array({column(at - 60000, 0, bytes), column(at, 0, bytes)}))}});
}

// A strong demand zone on M5 confirmed at `confirmed` seconds.
Json zoneLevel(const QString& id, double confirmed, double bottom = 2004, double top = 2010)
{
    // Times in a level are in seconds, unlike the milliseconds used for bars and messages. The
    // zone starts one minute before it is confirmed.
    return Json{{"instrumentId", "of_7e3140c9"},
                {"feedId", "gold-primary"},
                {"id", id.toStdString()},
                {"bull", true},
                {"timeframeSeconds", 300},
                {"top", top},
                {"bottom", bottom},
                {"from", confirmed - 60},
                {"confirmedAt", confirmed},
                {"confluenceTimeframes", Json::array({300})},
                {"reasons", Json::array()}};
}

Json zoneData(qint64 at, const QStringList& ids, Json levels = Json::array())
{
    for (const QString& id : ids) {
        // The quarter second makes the conversion to milliseconds visible: at `serviceAt` the zone
        // is confirmed at 1767225569.75 s, which is 1767225569750 ms.
        levels.push_back(zoneLevel(id, double(at) / 1000 - 30.25));
    }
    // The instrument and feed ids appear here and again in each level. One test changes the feed
    // id of this block to make it fail validation.
    Json strong{
        {"enabled", true},
        {"instrumentId", "of_7e3140c9"},
        {"feedId", "gold-primary"},
        {"mode", "scalping"},
        {"asOf", at / 1000},
        {"levels", levels},
        {"coverage", Json::array({Json{{"timeframeSeconds", 300}, {"completedBars", 200}, {"state", "ready"}}})},
        {"state", "ready"}};
    return v2Data(at, 60000, at - 60000, Json::array({v2Bar(at - 60000)}), Json{{"strongLevels", strong}});
}

// 16 one-minute bars from 1990 to 2000 closing at 1995, a swing low of 1980
// at bar 3 hunted at bar 10 down to 1974 and rejected on heavy selling, and a
// demand zone from 1970 to 1985 reported from bar 5 on.
Json huntData(qint64 firstBar)
{
    Json bars = Json::array();
    for (int i = 0; i < 16; ++i) {
        Json bar{{"open", 1995}, {"high", 2000}, {"low", 1990}, {"close", 1995}, {"buy", 10}, {"sell", 10}};
        if (i == 3) {
            // The swing low: 10 below the 1990 of the bars around it.
            bar["low"] = 1980;
        } else if (i == 10) {
            // 1974 goes 6 below the swing low, while the close stays at 1995, back above it. That
            // makes the bar a hunt with a rejection and not a breakdown.
            bar["low"] = 1974;
            bar["sell"] = 40;
        }
        bars.push_back(v2Bar(firstBar + i * 60000, bar));
    }
    const qint64 at = firstBar + 16 * 60000;
    // The zone spans 1970 to 1985, so it holds both the swing low and the hunting low. Its
    // confirmation at bar 5 comes before the hunt at bar 10.
    Json data = zoneData(
        at, {}, Json::array({zoneLevel(QStringLiteral("demand-1"), double(firstBar + 5 * 60000) / 1000, 1970, 1985)}));
    // `zoneData` builds a single bar of its own; the 16 bars and their start replace it.
    data["bars"] = bars;
    data["from"] = firstBar;
    return data;
}

Json tapeData(qint64 at, Json tape)
{
    return v2Data(at, 60000, at - 60000, Json::array({v2Bar(at - 60000)}), Json{{"tape", std::move(tape)}});
}

} // namespace

class TestFlowAnalytics : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> _clock;
    // Declared after the clock it refers to, so it is also destroyed first.
    std::unique_ptr<OrderFlowController> _controller;
    // The sequence of the last frame the controller took; the next frame is numbered one higher.
    qint64 _sequence = 0;

    void send(const Json& data, bool first = false)
    {
        // An update also names the sequence it builds on, a snapshot does not. The check below
        // raises `_sequence` as it compares, so it has to run exactly once per frame.
        const Json frame = first ? snapshot(2, _sequence + 1, data) : update(2, _sequence + 1, _sequence, data);
        _controller->accept(decoded(frame));
        QCOMPARE(_controller->sequence(), ++_sequence);
    }
    // Lists the ids in stored order, which the tests use to see which zone is dropped next.
    QStringList zoneIds() const
    {
        QStringList ids;
        for (const auto& [id, area] : _controller->zoneAreas()) {
            ids.push_back(id);
        }
        return ids;
    }

private Q_SLOTS:
    void init()
    {
        _clock = std::make_unique<ManualClock>(serviceAt);
        // No stream is opened: frames come in through `accept` alone. The same manual clock serves
        // as both clock arguments.
        _controller = std::make_unique<OrderFlowController>([] { return noStream(); },
                                                            std::make_shared<MemoryFlowPreferences>(),
                                                            [] { return true; }, *_clock, *_clock);
        _sequence = 0;
    }
    void cleanup()
    {
        // The controller goes first because it still refers to the clock.
        _controller.reset();
        _clock.reset();
    }

    void cachesTheWallsOfTheMomentInView()
    {
        // Before the first message there is an empty list to read, not a null pointer.
        QVERIFY(_controller->walls()->empty());
        send(wallData(serviceAt), true);
        // Live: the close of the newest priced bar, 105, lies between the two walls.
        const auto live = _controller->walls();
        QCOMPARE(live->size(), std::size_t(2));
        QCOMPARE((*live)[0].price, qint64(110));
        // 110 lies above the price of 105, so it is an ask wall; 100 lies below and is a bid wall.
        QVERIFY(!(*live)[0].bid);
        QVERIFY((*live)[1].bid);
        // The older column lies 60 spans back, beyond the 3 a wall may skip.
        QCOMPARE((*live)[1].since, serviceAt);
        // Nothing changed between the two calls, so the very same object comes back.
        QCOMPARE(_controller->walls(), live);
        // Looking back: the close of the newest bar before the viewed time, 95.
        _controller->viewedAt = serviceAt - 60000;
        const auto past = _controller->walls();
        QVERIFY(past != live);
        QCOMPARE(past->size(), std::size_t(2));
        for (const FlowWall& wall : *past) {
            // At a price of 95 both walls, 100 and 110, lie above, so neither is a bid.
            QVERIFY(!wall.bid);
        }
        QCOMPARE(_controller->walls(), past);
        // Moving the viewed time by a single second is enough to replace the cached walls.
        _controller->viewedAt = serviceAt - 59000;
        QVERIFY(_controller->walls() != past);
        // A message moves both revisions.
        const auto before = _controller->walls();
        send(wallData(serviceAt));
        QVERIFY(_controller->walls() != before);
    }

    void countsNewLargeTrades()
    {
        // The setting is in whole XAU, so 2 stands for a tape quantity of 2000.
        _controller->setLargeTrade(2);
        QCOMPARE(_controller->settings.largeTrade, 2.0);
        // Quantities in thousandths of an XAU.
        send(tapeData(serviceAt, Json::array({v2TapeRow(10, serviceAt - 5000, 2000, 2500, 1)})), true);
        QCOMPARE(_controller->largeTrades().size(), std::size_t(1));
        // Trades in a first snapshot are listed but raise no alert, as they are history and not
        // news.
        QCOMPARE(_controller->alertCount(), qint64(0));
        QCOMPARE(_controller->lastTapeId(), qint64(10));
        send(tapeData(serviceAt, Json::array({v2TapeRow(11, serviceAt - 4000, 2001, 3000, -1)})));
        QCOMPARE(_controller->alertCount(), qint64(1));
        // The same time and side again: replaced, not counted.
        send(tapeData(serviceAt, Json::array({v2TapeRow(12, serviceAt - 4000, 2005, 500, -1)})));
        QCOMPARE(_controller->alertCount(), qint64(1));
        QCOMPARE(_controller->largeTrades().size(), std::size_t(2));
        const FlowLargeTrade& newest = _controller->largeTrades().front();
        QCOMPARE(newest.id, qint64(12));
        // 3000 + 500; the merged trade carries the newer id and remembers both.
        QCOMPARE(newest.quantity, 3500.0);
        QCOMPARE(newest.ids, (std::set<qint64>{11, 12}));
        // A restarted stream: lower ids count nothing, then count again.
        send(tapeData(serviceAt, Json::array({v2TapeRow(3, serviceAt - 3000, 2000, 5000, 1)})), true);
        QCOMPARE(_controller->alertCount(), qint64(1));
        // The last id follows the restarted stream down from 12 to 3. If it stayed at 12, trade 4
        // below would not be counted as new.
        QCOMPARE(_controller->lastTapeId(), qint64(3));
        QCOMPARE(_controller->largeTrades().size(), std::size_t(3));
        send(tapeData(serviceAt, Json::array({v2TapeRow(4, serviceAt - 2000, 2000, 5000, 1)})));
        QCOMPARE(_controller->alertCount(), qint64(2));
        // A message without tape rows changes nothing.
        send(tapeData(serviceAt, Json::array()), true);
        QCOMPARE(_controller->lastTapeId(), qint64(4));

        // Zero switches the feature off and empties the list at once.
        _controller->setLargeTrade(0);
        QVERIFY(_controller->largeTrades().empty());
        QCOMPARE(_controller->settings.largeTrade, 0.0);
        // Values above the upper limit are cut to 1000.
        _controller->setLargeTrade(5000);
        QCOMPARE(_controller->settings.largeTrade, 1000.0);
    }

    void keepsTwoHundredLargeTrades()
    {
        _controller->setLargeTrade(1);
        for (int message = 0; message < 3; ++message) {
            Json tape = Json::array();
            for (int i = 0; i < 100; ++i) {
                // Ids run from 0 to 299 and times one second apart, so no two rows merge.
                const qint64 id = message * 100 + i;
                tape.push_back(v2TapeRow(id, serviceAt - 400000 + id * 1000, 2000, 1000, 1));
            }
            send(tapeData(serviceAt, tape), message == 0);
        }
        const std::vector<FlowLargeTrade>& trades = _controller->largeTrades();
        // Of 300 trades the 200 newest stay, newest first: ids 299 down to 100. Each quantity is
        // exactly 1000, so reaching the threshold is enough.
        QCOMPARE(trades.size(), std::size_t(200));
        QCOMPARE(trades.front().id, qint64(299));
        QCOMPARE(trades.back().id, qint64(100));
        // The 100 trades of the opening snapshot are not counted; the two updates add 100 each.
        QCOMPARE(_controller->alertCount(), qint64(200));
    }

    void updatesTheLargeBubbleThreshold()
    {
        // Without any data the threshold is infinite, so no bubble can reach it.
        QCOMPARE(_controller->largeBubble(), std::numeric_limits<double>::infinity());
        const Json bubbles = Json::array({v2Bubble(0, 2000, 2, 1), v2Bubble(10, 2000, 2, -1)});
        send(v2Data(serviceAt, 60000, serviceAt - 60000,
                    Json::array({v2Bar(serviceAt - 60000, Json{{"bubbles", bubbles}})})),
             true);
        QCOMPARE(_controller->largeBubble(), 8.0);
        _controller->setBubbleLarge(3);
        // A size set by hand overrides the derived 8.0; 3 XAU are 3000 thousandths.
        QCOMPARE(_controller->largeBubble(), 3000.0);
    }

    void cachesTheHuntStudy()
    {
        QCOMPARE(_controller->hunt(), velk::order_flow::FlowHuntStudy::empty());
        const qint64 firstBar = serviceAt - 16 * 60000;
        send(huntData(firstBar), true);
        const auto live = _controller->hunt();
        QCOMPARE(live->bars.size(), std::size_t(16));
        QCOMPARE(live->rules, velk::order_flow::FlowHuntRules::forTimeframe(60000));
        // An infinite large-bubble threshold still gives the setup, without a trigger.
        QCOMPARE(live->setups.size(), std::size_t(1));
        QVERIFY(!live->setups[0].trigger);
        QCOMPARE(live->setups[0].area.name(), QStringLiteral("demand M5"));
        QCOMPARE(_controller->hunt(), live);

        // Looking back: one study per bar bucket, of the bars before the viewed time.
        _controller->viewedAt = firstBar + 14 * 60000 + 1;
        const auto past = _controller->hunt();
        QVERIFY(past != live);
        QCOMPARE(past->bars.size(), std::size_t(15));
        // Exactly at the start of bar 15 that bar does not count yet, so the cached study still
        // holds. One millisecond later it does, and a new study is built.
        _controller->viewedAt = firstBar + 15 * 60000;
        QCOMPARE(_controller->hunt(), past);
        _controller->viewedAt = firstBar + 15 * 60000 + 1;
        QVERIFY(_controller->hunt() != past);
        _controller->viewedAt.reset();

        // The setups switch off: zones still, no setups, and the zone's area still named.
        _controller->settings.setups = false;
        const auto plain = _controller->hunt();
        QVERIFY(plain != live);
        QVERIFY(plain->setups.empty());
        QVERIFY(!plain->lastSetup);
        QCOMPARE(plain->complete.size(), std::size_t(1));
        const velk::order_flow::FlowStopZone& hunted = plain->complete[0];
        // The index of the bar that took the stop zone, the hunting bar 10 of `huntData`.
        QCOMPARE(hunted.takenAt, std::optional<int>(10));
        const std::optional<velk::order_flow::FlowZoneArea> area = _controller->zoneAreaOf(hunted, *plain);
        QVERIFY(area);
        QCOMPARE(area->name(), QStringLiteral("demand M5"));
        // The lookup gives nothing for a stop zone that no strong zone is matched to.
        QVERIFY(!_controller->zoneAreaOf(plain->below.at(0), *plain));
    }

    void remembersTheStrongZones()
    {
        const auto at = [](int message) { return serviceAt + message * 1000; };
        send(zoneData(at(0), {QStringLiteral("z0")}), true);
        // The expected first time is fixed by the first message. Later messages report z0 with
        // later confirmations, which must not move it.
        const qint64 firstOfZero = qRound64((double(at(0)) / 1000 - 30.25) * 1000);
        int next = 1;
        for (int message = 1; message <= 26; ++message) {
            QStringList ids{QStringLiteral("z0")};
            for (int i = 0; i < 3; ++i) {
                // 26 messages bring three new ids each, z1 to z78; with z0 that makes 79, one
                // under the limit of 80.
                ids.push_back(QStringLiteral("z%1").arg(next++));
            }
            send(zoneData(at(message), ids));
        }
        QCOMPARE(_controller->zoneAreas().size(), std::size_t(79));
        const auto& zero = _controller->zoneAreas().front();
        QCOMPARE(zero.first, QStringLiteral("z0"));
        QCOMPARE(zero.second.first, firstOfZero);
        // The last time follows the newest message that reports the zone, while the first time
        // above stays put.
        QCOMPARE(zero.second.last, at(26));
        QCOMPARE(zero.second.name(), QStringLiteral("demand M5"));
        // A message that fails to validate removes nothing.
        Json broken = zoneData(at(27), {QStringLiteral("z99")});
        broken["strongLevels"]["feedId"] = "other";
        // `send` still expects the sequence to advance: the frame is taken, and just its strong
        // levels are left out.
        send(broken);
        QCOMPARE(_controller->zoneAreas().size(), std::size_t(79));
        // The 81st id drops the first one stored, though it is still reported.
        send(zoneData(at(28), {QStringLiteral("z0"), QStringLiteral("z79"), QStringLiteral("z80")}));
        QCOMPARE(_controller->zoneAreas().size(), std::size_t(80));
        QCOMPARE(zoneIds().front(), QStringLiteral("z1"));
        QVERIFY(!zoneIds().contains(QStringLiteral("z0")));
        // Reported again, it is stored anew at the end.
        send(zoneData(at(29), {QStringLiteral("z0")}));
        // Bringing z0 back exceeds the limit again, and this time z1 goes.
        QCOMPARE(zoneIds().front(), QStringLiteral("z2"));
        QCOMPARE(zoneIds().back(), QStringLiteral("z0"));
        // Nothing of the dropped entry is kept: its first time now comes from this message.
        QCOMPARE(_controller->zoneAreas().back().second.first, qRound64((double(at(29)) / 1000 - 30.25) * 1000));
    }
};

VELK_TEST_GUILESS_MAIN(TestFlowAnalytics)

#include "test_flow_analytics.moc"
