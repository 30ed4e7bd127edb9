/*
 * Drives the practice replay through its public calls: candles are read from a JSON payload, one
 * is chosen with select, a position is opened at its close, and advance steps to the next candle,
 * where stop and target are tested against its prices. Profit, equity and the last exit are then
 * compared with hand-worked numbers. The order of calls matters, because open is refused until a
 * candle is chosen and while a position is still open. Refusals are compared as text that begins
 * with the kind of error, and "built" marks a call that went through.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/replay/replay.h"

#include <QtTest>

#include <limits>

using velk::Json;
using velk::models::decodeJson;
using velk::testing::chartRefusal;
using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

// The candles and standing helpers keep the tests short; the slots below them are run by QtTest,
// those with a _data partner once per table row.
class TestReplay : public QObject {
    Q_OBJECT

    // Candles at minutes 0, 1, 2, … with the given open, high, low and close.
    static BarList candles(std::initializer_list<std::array<double, 4>> prices)
    {
        BarList bars;
        // Times are whole seconds held in a double, which is exact at this size.
        double time = 1700000000;
        for (const auto& [open, high, low, close] : prices) {
            bars.append(Bar(time, open, high, low, close, 10));
            time += 60;
        }
        return bars;
    }

    // A replay standing on the first candle (close 100) with a position open.
    static NativeChartReplay standing(NativeReplaySide side, std::optional<double> stop, std::optional<double> target,
                                      const std::array<double, 4>& next, double quantity = 1)
    {
        // The first candle is flat at 100, so the entry price is 100 and profits can be read off
        // directly. The candle must be selected before open, which otherwise refuses.
        NativeChartReplay replay(candles({{100, 100, 100, 100}, next}));
        replay.select(0);
        replay.open(side, stop, target, quantity);
        return replay;
    }

private Q_SLOTS:
    void candlesFromPayload()
    {
        // Of the six entries two survive. The third is not complete, the fourth has its time as a
        // string, the fifth has its high below its low, and the last is not an object. The first
        // two arrive in reverse order and must come out sorted.
        const Json payload = decodeJson(R"({"timeframe":"M5","candles":[
            {"time":1700000300,"open":2,"high":3,"low":1,"close":2,"volume":1,"complete":true},
            {"time":1700000000,"open":2,"high":3,"low":1,"close":2,"volume":1,"complete":true},
            {"time":1700000600,"open":2,"high":3,"low":1,"close":2,"volume":1,"complete":false},
            {"time":"1700000900","open":2,"high":3,"low":1,"close":2,"volume":1,"complete":true},
            {"time":1700001200,"open":2,"high":1,"low":3,"close":2,"volume":1,"complete":true}, 7]})");
        const NativeReplayCandles read = nativeReplayCandles(payload);
        QCOMPARE(read.candles.size(), 2);
        QCOMPARE(read.candles[0].time(), 1700000000.0);
        // A candle is known once its interval has passed: for M5 that is its time plus 300
        // seconds.
        QCOMPARE(read.knownBefore, (QList<qint64>{1700000300, 1700000600}));

        // Daily candles around one midnight: both move to it, the later stays.
        const Json daily = decodeJson(R"({"timeframe":"D","candles":[
            {"time":1699916400,"open":1,"high":2,"low":1,"close":1,"volume":1,"complete":true},
            {"time":1699923600,"open":5,"high":6,"low":5,"close":6,"volume":1,"complete":true}]})");
        const NativeReplayCandles days = nativeReplayCandles(daily);
        QCOMPARE(days.candles.size(), 1);
        QCOMPARE(days.candles[0].close(), 6.0);
        QCOMPARE(days.candles[0].time(), 1699920000.0);
        // The known-before time counts from the candle's own time, not from the midnight it was
        // moved to: 1699923600 + 86400 = 1700010000.
        QCOMPARE(days.knownBefore, QList<qint64>{1699923600 + 86400});

        const Json unknown = decodeJson(R"({"timeframe":"Q7","candles":[
            {"time":1700000000,"open":2,"high":3,"low":1,"close":2,"volume":1,"complete":true}]})");
        const NativeReplayCandles one = nativeReplayCandles(unknown);
        // The timeframe is not recognised, so there is no interval to add, and the candle counts
        // as known one second after its time.
        QCOMPARE(one.knownBefore, QList<qint64>{1700000001});
        // A replay needs at least two candles, so the single one read above is refused.
        QCOMPARE(chartRefusal([&] { return NativeChartReplay(one.candles, one.knownBefore); }),
                 u"argument: Two completed candles required"_s);
        QCOMPARE(chartRefusal([] { return NativeChartReplay(candles({{1, 1, 1, 1}, {1, 1, 1, 1}}), {5}); }),
                 u"argument: One known-before time per candle required"_s);

        // A time beyond 64 bits saturates instead of overflowing.
        const Json huge = decodeJson(R"({"timeframe":"M5","candles":[
            {"time":1e300,"open":2,"high":3,"low":1,"close":2,"volume":1,"complete":true}]})");
        QCOMPARE(nativeReplayCandles(huge).knownBefore, QList<qint64>{std::numeric_limits<qint64>::max()});
    }

    void protectionChecks_data()
    {
        QTest::addColumn<bool>("buy");
        QTest::addColumn<double>("stop");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QList<double>>("next");
        QTest::addColumn<int>("exit");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("profit");
        // Exits travel through the table as int; -1 marks a candle that leaves the position open.
        const int none = -1;
        const int stop = int(NativeReplayExit::stop);
        const int target = int(NativeReplayExit::target);
        // The open of 98.5 is already below the stop at 99, so the exit is at the open and not at
        // the stop: 98.5 - 100 = -1.5. The target row below works the same way in the position's
        // favour.
        QTest::newRow("buy gaps through stop") << true << 99.0 << 102.0 << 1.0 << QList<double>{98.5, 99, 98, 98.7} << stop << 98.5 << -1.5;
        QTest::newRow("buy gaps through target") << true << 99.0 << 102.0 << 1.0 << QList<double>{102.5, 103, 102, 102.7} << target << 102.5 << 2.5;
        // When a candle reaches both levels, the extreme nearer to its open is taken to come
        // first. Here the low is 1.2 away and the high 2.2, so the stop is hit.
        QTest::newRow("buy touches both, low nearer") << true << 99.0 << 102.0 << 1.0 << QList<double>{100, 102.2, 98.8, 101} << stop << 99.0 << -1.0;
        QTest::newRow("buy touches only stop") << true << 99.0 << 102.0 << 1.0 << QList<double>{100, 101.5, 98.8, 101} << stop << 99.0 << -1.0;
        // At equal distance the low comes first. For a buy that means the stop; for the sell with
        // equal distances further down it means the target.
        QTest::newRow("buy touches both at equal distance") << true << 99.0 << 101.0 << 1.0 << QList<double>{100, 101, 99, 100} << stop << 99.0 << -1.0;
        // The high is 1.7 from the open and the low 1.6, so the low comes first and the target
        // fills at 98: (100 - 98) * 2 = 4.
        QTest::newRow("sell touches both, high not nearer") << false << 101.0 << 98.0 << 2.0 << QList<double>{99.5, 101.2, 97.9, 99} << target << 98.0 << 4.0;
        // The open of 101.4 is above the stop of a sell, so it fills there: (100 - 101.4) * 2 =
        // -2.8.
        QTest::newRow("sell gaps through stop") << false << 101.0 << 98.0 << 2.0 << QList<double>{101.4, 102, 101, 101.5} << stop << 101.4 << -2.8;
        QTest::newRow("sell touches both at equal distance") << false << 101.0 << 99.0 << 1.0 << QList<double>{100, 101, 99, 100} << target << 99.0 << 1.0;
        QTest::newRow("inside the levels") << true << 99.0 << 102.0 << 1.0 << QList<double>{100, 101, 99.5, 100.5} << none << 0.0 << 0.0;
    }

    void protectionChecks()
    {
        QFETCH(bool, buy);
        QFETCH(double, stop);
        QFETCH(double, target);
        QFETCH(double, quantity);
        QFETCH(QList<double>, next);
        QFETCH(int, exit);
        QFETCH(double, price);
        QFETCH(double, profit);
        NativeChartReplay replay = standing(buy ? NativeReplaySide::buy : NativeReplaySide::sell, stop, target,
                                           {next[0], next[1], next[2], next[3]}, quantity);
        QVERIFY(replay.advance());
        if (exit < 0) {
            QVERIFY(replay.position());
            // The plain difference from 100 holds for a buy of one unit, as in the only row
            // without an exit. A sell or a larger quantity would need its sign and size here.
            QCOMPARE(replay.unrealized(), next[3] - 100);
            return;
        }
        QVERIFY(!replay.position());
        QCOMPARE(int(replay.lastExit()->exit), exit);
        QCOMPARE(replay.lastExit()->price, price);
        // qFuzzyCompare is relative and unsuited to values near zero; adding 1000 to both sides
        // gives a steady tolerance for rounding in results such as -2.8.
        QVERIFY(qFuzzyCompare(replay.realized() + 1000, profit + 1000));
        QCOMPARE(replay.closedPositions(), 1);
    }

    void positionRefusals_data()
    {
        QTest::addColumn<bool>("buy");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("stop");
        QTest::addColumn<double>("target");
        QTest::addColumn<QString>("refusal");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Negative values stand for "no level" in the table, since a double column cannot hold an
        // empty optional.
        const double no = -1;
        const QString quantity = u"format: Enter a quantity from above zero through one billion units."_s;
        QTest::newRow("zero") << true << 0.0 << no << no << quantity;
        QTest::newRow("NaN") << true << nan << no << no << quantity;
        QTest::newRow("infinite") << true << std::numeric_limits<double>::infinity() << no << no << quantity;
        QTest::newRow("over a billion") << true << 1000000001.0 << no << no << quantity;
        // One billion itself is allowed; one unit more is refused in the row above.
        QTest::newRow("a billion") << true << 1000000000.0 << no << no << u"built"_s;
        // The entry is 100. A level equal to it protects nothing and gains nothing, so the stop
        // must be strictly below it for a buy, and the target strictly below it for a sell.
        QTest::newRow("buy stop at entry") << true << 1.0 << 100.0 << no
                                           << u"format: Place the stop on the protective side of the current price."_s;
        QTest::newRow("sell target at entry") << false << 1.0 << no << 100.0
                                              << u"format: Place the target on the profit side of the current price."_s;
    }

    void positionRefusals()
    {
        QFETCH(bool, buy);
        QFETCH(double, quantity);
        QFETCH(double, stop);
        QFETCH(double, target);
        QFETCH(QString, refusal);
        NativeChartReplay replay(candles({{100, 100, 100, 100}, {100, 100, 100, 100}}));
        replay.select(0);
        const auto level = [](double value) { return value < 0 ? std::nullopt : std::optional<double>(value); };
        QCOMPARE(chartRefusal([&] {
                     replay.open(buy ? NativeReplaySide::buy : NativeReplaySide::sell, level(stop), level(target), quantity);
                     return 0;
                 }),
                 refusal);
        // A position may exist only if the call went through; a refused open must leave none
        // behind.
        QCOMPARE(bool(replay.position()), refusal == u"built");
    }

    void selectAndAdvance()
    {
        // The closes are 100, 104 and 91, so the numbers below show which candle a price was taken
        // from.
        NativeChartReplay replay(candles({{100, 100, 100, 100}, {100, 105, 100, 104}, {104, 104, 90, 91}}));
        QCOMPARE(replay.equity(), 10000.0);
        // Before a candle is chosen, the full list is visible and there is nothing to advance
        // from.
        QCOMPARE(replay.visibleBars().size(), 3);
        QVERIFY(!replay.advance());
        // Indexes outside 0 to 2 return false and choose nothing, which the refused open below
        // confirms.
        QVERIFY(!replay.select(-1));
        QVERIFY(!replay.select(3));
        QCOMPARE(chartRefusal([&] {
                     replay.open(NativeReplaySide::buy, std::nullopt, std::nullopt, 1);
                     return 0;
                 }),
                 u"format: Choose a candle and close any practice position first."_s);
        QVERIFY(replay.select(0));
        // Choosing a candle hides those after it, so the practice cannot look ahead.
        QCOMPARE(replay.visibleBars().size(), 1);
        replay.open(NativeReplaySide::buy, std::nullopt, std::nullopt, 2);
        QVERIFY(replay.advance());
        // Two units bought at 100 are worth (104 - 100) * 2 = 8 more, and equity adds this open
        // profit to the initial 10,000.
        QCOMPARE(replay.unrealized(), 8.0);
        QCOMPARE(replay.equity(), 10008.0);
        // Choosing another candle closes the position at the close stood on before.
        QVERIFY(replay.select(2));
        QCOMPARE(replay.closedPositions(), 1);
        QCOMPARE(replay.realized(), 8.0);
        QCOMPARE(replay.lastExit()->exit, NativeReplayExit::market);
        QCOMPARE(replay.lastExit()->price, 104.0);
        // Candle 2 is the last one, so there is no step left.
        QVERIFY(!replay.advance());

        // A refused protection update leaves the position as it was.
        replay.open(NativeReplaySide::sell, 95.0, std::nullopt, 1);
        // The sell was opened at 91, and a stop for a sell must lie above the price. 90 does not,
        // so the update is refused and the stop of 95 has to survive.
        QVERIFY_THROWS_EXCEPTION(ChartFormatError, replay.updateProtection(90.0, std::nullopt));
        QCOMPARE(replay.position()->stop(), std::optional<double>(95.0));
        // 93 lies above 91 and 80 below it, so both levels are on the right side for a sell and
        // are taken together.
        replay.updateProtection(93.0, 80.0);
        QCOMPARE(replay.position()->target(), std::optional<double>(80.0));
        // Closing by hand counts like the forced close from select, which brings the number of
        // closed positions to 2.
        replay.close();
        QCOMPARE(replay.closedPositions(), 2);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestReplay)
#include "test_replay.moc"
