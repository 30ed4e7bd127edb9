/*
 * Checks how live prices become chart bars, from the JSON price frame to the bar list handed to a
 * chart. A frame is read into a tick with bid, ask and time; chartLiveBar then finds the bar a
 * price belongs to from the last history bar, an anchor time and the timeframe; ChartLivePrice
 * holds the latest tick, folds it into a history list and caches the result. The first test covers
 * the price hub of an API object, which is made on first use and replaced after a reset. Table
 * tests take their rows from the slot of the same name ending in _data.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart_live_price.h"
#include "workspace/core/native_chart/series/iso_date_time.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>

using velk::Json;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::ChartLivePrice;
using velk::workspace::ChartPriceHub;
using velk::workspace::ChartPriceTick;

namespace {

// Valid baseline in which the table rows change one key at a time, so a rejection can be traced to
// that key. The six fractional digits of the time are there for the microsecond comparison in
// readsTicks.
Json livePriceFrame()
{
    return Json{{"type", "price"},      {"instrument", "XAU_USD"},
                {"bid", 2400.5},        {"ask", 2401.0},
                {"time", "2026-01-02T03:04:05.123456Z"}, {"tradeable", true}};
}

ChartPriceTick livePriceTick(double time, double mid)
{
    // Bid and ask lie half a unit either side because the live bar uses their midpoint: mid 7
    // gives bid 6.5 and ask 7.5, and the folding test expects a close of 7.
    return ChartPriceTick{QStringLiteral("XAU_USD"), mid - 0.5, mid + 0.5, time};
}

// Hourly history ending in a bar at `last` (open 10, high 12, low 8, close 11, volume 5).
BarList livePriceHistory(double last)
{
    // The bars are 3'600 s apart to fit the H1 timeframe used with this list.
    return BarList{Bar(last - 3'600, 9, 10, 8.5, 9.5, 3), Bar(last, 10, 12, 8, 11, 5)};
}

// A failing QCOMPARE returns from this helper only, so the calling test runs on, though Qt Test
// still records it as failed.
void compareLiveBar(const Bar& bar, double time, double open, double high, double low, double close, double volume)
{
    QCOMPARE(bar.time(), time);
    QCOMPARE(bar.open(), open);
    QCOMPARE(bar.high(), high);
    QCOMPARE(bar.low(), low);
    QCOMPARE(bar.close(), close);
    QCOMPARE(bar.volume(), volume);
}

class TestChartLivePrice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Looking up an existing hub must not create one, while chartPrices creates it on demand and
    // then keeps returning the same object.
    void resetDisposesTheHubAndTheNextUseMakesAFreshOne()
    {
        velk::platform::ManualClock clock;
        velk::workspace::VelkApi api(std::make_shared<velk::platform::NetworkHttpClient>(clock),
                                     std::make_shared<velk::workspace::MemorySessionVault>(), clock, clock);
        QVERIFY(!velk::workspace::existingChartPrices(api));
        ChartPriceHub* first = &velk::workspace::chartPrices(api);
        QCOMPARE(&velk::workspace::chartPrices(api), first);
        // The spy has to be attached before the reset, or the signal would be missed.
        QSignalSpy disposed(first, &ChartPriceHub::disposed);

        velk::workspace::resetChartPrices(api);
        QCOMPARE(disposed.count(), 1);
        // The old hub is still read here, so a reset must dispose it without deleting it at once.
        // That also makes the address comparison below meaningful, as two living objects cannot
        // share an address.
        QVERIFY(first->isDisposed());
        QVERIFY(!velk::workspace::existingChartPrices(api));
        ChartPriceHub* second = &velk::workspace::chartPrices(api);
        QVERIFY(!second->isDisposed());
        QVERIFY(second != first);
        // Without a hub a reset does nothing.
        velk::workspace::resetChartPrices(api);
        // The call before this one disposed the second hub, so this one finds none. The spy
        // watches the first hub, whose count must stay at 1.
        velk::workspace::resetChartPrices(api);
        QCOMPARE(disposed.count(), 1);
    }

    void readsTicks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // `value` is JSON text put in place of the key (an empty text removes it).
        QTest::newRow("as sent") << QString() << QString() << true;
        QTest::newRow("another type") << "type" << R"("beat")" << false;
        QTest::newRow("another instrument") << "instrument" << R"("EUR_USD")" << false;
        QTest::newRow("not tradeable") << "tradeable" << "false" << false;
        // The flag must be a JSON boolean; the text "true" is not converted.
        QTest::newRow("tradeable as text") << "tradeable" << R"("true")" << false;
        QTest::newRow("tradeable missing") << "tradeable" << QString() << false;
        QTest::newRow("bid zero") << "bid" << "0" << false;
        QTest::newRow("bid as text") << "bid" << R"("2400.5")" << false;
        // 2400.4 is under the baseline bid of 2400.5, a crossed quote. The next row shows that a
        // spread of zero is still accepted.
        QTest::newRow("ask below bid") << "ask" << "2400.4" << false;
        QTest::newRow("ask equal to bid") << "ask" << "2400.5" << true;
        // 2400 decodes as a JSON integer rather than a floating-point number, and both kinds must
        // be read as prices.
        QTest::newRow("whole-number prices") << "bid" << "2400" << true;
        // The date, the T, the clock time and the point take 20 characters, 19 digits and the Z
        // make 40. One more digit gives 41, which is over the limit.
        QTest::newRow("time of 40 characters")
            << "time" << R"("2026-01-02T03:04:05.1234567890123456789Z")" << true;
        QTest::newRow("time of 41 characters")
            << "time" << R"("2026-01-02T03:04:05.12345678901234567890Z")" << false;
        QTest::newRow("time not a date") << "time" << R"("yesterday")" << false;
        // This is the baseline time as whole epoch seconds; a numeric time is refused even when
        // its value is right.
        QTest::newRow("time as number") << "time" << "1767323045" << false;
    }

    void readsTicks()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        Json frame = livePriceFrame();
        if (!key.isEmpty()) {
            if (value.isEmpty()) {
                frame.erase(key.toStdString());
            } else {
                // The value is decoded as JSON so that a row can choose the type as well as the
                // content: 0 becomes a number and "2400.5" in quotes a string.
                frame[key.toStdString()] = velk::models::decodeJson(value.toUtf8());
            }
        }
        const std::optional<ChartPriceTick> tick = ChartPriceTick::read(frame, QStringLiteral("XAU_USD"));
        QCOMPARE(tick.has_value(), accepted);
        // Fields are compared only for the untouched frame, since other accepted rows alter a
        // price or the time.
        if (accepted && key.isEmpty()) {
            QCOMPARE(tick->instrument, QStringLiteral("XAU_USD"));
            QCOMPARE(tick->bid, 2400.5);
            QCOMPARE(tick->ask, 2401.0);
            // Microseconds survive: QDateTime would keep only milliseconds.
            QCOMPARE(tick->time, 1'767'323'045'123'456.0 / 1'000'000.0);
        }
    }

    // The expected value comes from the same ISO parser instead of a fixed number, so the test
    // holds in any time zone of the machine. A null JSON value gives no time.
    void readsPriceTimesWithoutAZoneAsLocalTime()
    {
        const std::optional<double> local = velk::workspace::chartPriceTime(Json("2026-01-02T03:04:05"));
        const std::optional<qint64> expected = velk::workspace::parseIsoDateTimeMicros(u"2026-01-02T03:04:05");
        QVERIFY(local && expected);
        QCOMPARE(*local, double(*expected) / 1e6);
        QVERIFY(!velk::workspace::chartPriceTime(Json()));
    }

    void buildsTheLiveBar_data()
    {
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("price");
        // Expected bar (time offset from the last bar, open, high, low, close,
        // volume); a negative time offset means no bar.
        QTest::addColumn<QList<double>>("expected");
        // One second before the hour ends the price still belongs to the last bar: low and close
        // drop to 7, while open 10, high 12 and volume 5 stay.
        QTest::newRow("H1 within the hour, below the low")
            << "H1" << 3'599.0 << 7.0 << QList<double>{0, 10, 12, 7, 7, 5};
        QTest::newRow("H1 above the high") << "H1" << 10.0 << 13.0 << QList<double>{0, 10, 13, 8, 13, 5};
        // 7'300 / 3'600 is a little over 2, so the new bar starts at 2 * 3'600 = 7'200. It opens
        // flat at the price with volume 0, and the skipped hour gets no bar from this call.
        QTest::newRow("H1 two hours on") << "H1" << 7'300.0 << 9.0 << QList<double>{7'200, 9, 9, 9, 9, 0};
        QTest::newRow("M5 next interval") << "M5" << 300.0 << 9.0 << QList<double>{300, 9, 9, 9, 9, 0};
        // 901 / 300 rounds down to 3, hence a start at 900 and not at the tick's own time.
        QTest::newRow("M5 three intervals on") << "M5" << 901.0 << 9.0 << QList<double>{900, 9, 9, 9, 9, 0};
        QTest::newRow("before the anchor") << "H1" << -1.0 << 9.0 << QList<double>{-1};
        QTest::newRow("daily within the day") << "D" << 3'600.0 << 13.0 << QList<double>{0, 10, 13, 8, 13, 5};
        // A daily bar can be extended within its day, but no following daily bar is started from a
        // live price.
        QTest::newRow("daily a day later") << "D" << 86'400.0 << 9.0 << QList<double>{-1};
        QTest::newRow("no bar length") << "Q1" << 10.0 << 9.0 << QList<double>{-1};
        QTest::newRow("price zero") << "H1" << 10.0 << 0.0 << QList<double>{-1};
        QTest::newRow("price not finite") << "H1" << 10.0 << qInf() << QList<double>{-1};
    }

    void buildsTheLiveBar()
    {
        QFETCH(QString, timeframe);
        QFETCH(double, offset);
        QFETCH(double, price);
        QFETCH(QList<double>, expected);
        const double t = 1'767'225'600;
        const Bar last(t, 10, 12, 8, 11, 5);
        // The anchor equals the last bar's time here, and nullopt means that no live bar exists
        // yet to build on.
        const std::optional<Bar> bar = velk::workspace::chartLiveBar(last, std::nullopt, timeframe, t, price, t + offset);
        QCOMPARE(bar.has_value(), expected.first() >= 0);
        if (bar) {
            compareLiveBar(*bar, t + expected[0], expected[1], expected[2], expected[3], expected[4], expected[5]);
        }
    }

    void liveBarExtendsThePreviousLiveBarOfItsInterval()
    {
        const double t = 1'767'225'600;
        const Bar last(t, 10, 12, 8, 11, 5);
        // The tick at t + 3'700 falls in the interval of this bar, so 8 lowers its low and close
        // while open 9 and high 9.5 survive. Starting afresh would give 8 for all four prices.
        const Bar previous(t + 3'600, 9, 9.5, 9, 9.5, 0);
        const std::optional<Bar> bar
            = velk::workspace::chartLiveBar(last, previous, u"H1", t, 8.0, t + 3'700);
        QVERIFY(bar);
        compareLiveBar(*bar, t + 3'600, 9, 9.5, 8, 8, 0);
    }

    // Walks one ChartLivePrice through its states in order: no tick, a tick in the last bar, a
    // tick in a later interval, resting and cleared. Each step builds on the ticks added before
    // it.
    void foldsTicksIntoTheBarsAndCachesTheResult()
    {
        const double t = 1'767'225'600;
        const BarList history = livePriceHistory(t);
        ChartLivePrice live;
        // Nothing to fold without a tick: the list itself comes back.
        QVERIFY(velk::workspace::sameBarList(live.bars(history, u"H1", t), history));

        QVERIFY(live.add(livePriceTick(t + 3'599, 7)));
        const BarList lowered = live.bars(history, u"H1", t);
        QCOMPARE(lowered.size(), 2);
        compareLiveBar(lowered.last(), t, 10, 12, 7, 7, 5);
        // Folding must work on a copy; the caller's history keeps its low of 8 although the shown
        // bar has 7.
        QCOMPARE(history.last().low(), 8.0);
        // Nothing changed: the cached list itself, not a copy.
        QVERIFY(velk::workspace::sameBarList(live.bars(history, u"H1", t), lowered));

        // Ticks must move forward in time.
        QVERIFY(!live.add(livePriceTick(t + 3'599, 6)));
        QVERIFY(live.add(livePriceTick(t + 7'300, 9)));
        const BarList appended = live.bars(history, u"H1", t);
        QCOMPARE(appended.size(), 3);
        compareLiveBar(appended.last(), t + 7'200, 9, 9, 9, 9, 0);
        QVERIFY(live.add(livePriceTick(t + 7'400, 9.5)));
        // Both ticks lie in the interval from t + 7'200, so the second one extends the bar to high
        // and close 9.5 instead of opening another.
        compareLiveBar(live.bars(history, u"H1", t).last(), t + 7'200, 9, 9.5, 9, 9.5, 0);

        // Resting shows the history as it is until the next tick.
        live.rest();
        QVERIFY(velk::workspace::sameBarList(live.bars(history, u"H1", t), history));
        QVERIFY(live.add(livePriceTick(t + 7'500, 10)));
        // Two history bars plus the live one: the next tick ends the rest.
        QCOMPARE(live.bars(history, u"H1", t).size(), 3);

        live.clear();
        QVERIFY(!live.tick());
        QVERIFY(velk::workspace::sameBarList(live.bars(history, u"H1", t), history));
        // This time is earlier than the last accepted tick at t + 7'500, so it passes only because
        // clear also forgets the time that ticks are measured against.
        QVERIFY(live.add(livePriceTick(t + 1, 10)));
    }

    // A bar started from live prices must give way once the history brings its own bar for that
    // interval.
    void aNewHistoryListRebuildsTheLiveBarFromItsLastBar()
    {
        const double t = 1'767'225'600;
        ChartLivePrice live;
        QVERIFY(live.add(livePriceTick(t + 3'700, 9)));
        QCOMPARE(live.bars(livePriceHistory(t), u"H1", t).last().open(), 9.0);
        // The service's next payload carries the bar that the live price had started.
        BarList next = livePriceHistory(t);
        next.append(Bar(t + 3'600, 8.5, 9.8, 8.2, 9.1, 40));
        // Its anchor is the raw time of that payload's last candle.
        const BarList shown = live.bars(next, u"H1", t + 3'600);
        // The size equals that of the new history, so the live price went into its last bar and
        // was not appended. Open 8.5 and volume 40 come from the history; only the close moves,
        // since 9 lies between 8.2 and 9.8.
        QCOMPARE(shown.size(), 3);
        compareLiveBar(shown.last(), t + 3'600, 8.5, 9.8, 8.2, 9, 40);
    }

    void aTickBeforeTheAnchorLeavesTheBars()
    {
        const double t = 1'767'225'600;
        const BarList history = livePriceHistory(t);
        ChartLivePrice live;
        // The tick itself is accepted, as it is the first one; it is the fold that ignores it,
        // which is why the history list comes back and no live bar exists.
        QVERIFY(live.add(livePriceTick(t - 1, 9)));
        QVERIFY(velk::workspace::sameBarList(live.bars(history, u"H1", t), history));
        QVERIFY(!live.liveBar());
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestChartLivePrice)
#include "test_chart_live_price.moc"
