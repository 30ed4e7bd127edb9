/*
 * Checks what is read out of heat columns, bars and sessions for display: order walls with their
 * side and age, the sorted list of key levels, the threshold for large bubbles and the list of big
 * trades. Small builders fill a FlowSeries, whose heat, quotes and bars are maps keyed by time,
 * and the functions look up the state at a given moment. A wall's side depends on a reference
 * price, so each wall test supplies a quote or a price, or leaves both out to get nothing.
 */
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/insights.h"

#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>

using velk::Json;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowBarPtr;
using velk::order_flow::FlowBigTrade;
using velk::order_flow::flowBigTrades;
using velk::order_flow::FlowBubble;
using velk::order_flow::FlowHeatColumn;
using velk::order_flow::flowHeatXau;
using velk::order_flow::FlowKeyLevel;
using velk::order_flow::flowKeyLevels;
using velk::order_flow::flowLargeBubble;
using velk::order_flow::FlowQuote;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowStrongLevel;
using velk::order_flow::FlowWall;
using velk::order_flow::flowWalls;

namespace {

constexpr qint64 start = 1'767'225'600'000;
constexpr double infinity = std::numeric_limits<double>::infinity();

// A column of `rows` rows of a light byte with heavy bytes at the given rows.
QByteArray column(int rows, std::initializer_list<std::pair<int, int>> heavy, int light = 50)
{
    QByteArray bytes(rows, char(light));
    for (const auto& [row, value] : heavy) {
        bytes[row] = char(value);
    }
    return bytes;
}

FlowSeries heatSeries(qint64 group = 1, qint64 span = 1000)
{
    FlowSeries series;
    series.heatGroup = group;
    series.heatSpan = span;
    return series;
}

void addColumn(FlowSeries& series, qint64 at, qint64 basePrice, QByteArray bytes)
{
    // A second column at the same time replaces the first, which lets a test swap the column and
    // keep the rest of the series.
    series.heat[at] = FlowHeatColumn{at, basePrice, std::move(bytes)};
}

FlowBarPtr bar(qint64 at, std::vector<FlowBubble> bubbles = {}, std::optional<double> close = 105,
               std::optional<double> vwap = std::nullopt)
{
    // The open, high and low are fixed and need not fit the close: the key level test sets a close
    // of 2000 above a high of 110, as its highs and lows come from the sessions.
    FlowBar made;
    made.at = at;
    made.open = 100;
    made.high = 110;
    made.low = 90;
    made.close = close;
    made.vwap = vwap;
    made.bubbles = std::move(bubbles);
    return std::make_shared<const FlowBar>(std::move(made));
}

std::vector<FlowBarPtr> barsOfQuantities(const QList<double>& quantities)
{
    std::vector<FlowBubble> bubbles;
    for (const double quantity : quantities) {
        bubbles.push_back(FlowBubble{start, 2000, quantity, true});
    }
    return {bar(start, std::move(bubbles))};
}

QStringList kindsOf(const std::vector<FlowKeyLevel>& levels)
{
    QStringList kinds;
    for (const FlowKeyLevel& level : levels) {
        kinds.push_back(level.label);
    }
    return kinds;
}

// A wall of rows 20 to 22 standing in the columns of `present` (indexes of
// `count` columns one second apart, `step` spans between them); the last
// column is the one read.
FlowSeries standingWall(int count, const std::function<bool(int)>& present, qint64 step = 1)
{
    // With a group of 1 and a base price of 0, a row's number is its price, so the wall covers 20
    // to 23.
    FlowSeries series = heatSeries();
    for (int i = 0; i < count; ++i) {
        addColumn(series, start + i * 1000 * step, 0,
                  present(i) ? column(100, {{20, 200}, {21, 210}, {22, 200}}) : column(100, {}));
    }
    // The quote sits on the last column, the one read. Its mid of 10 lies below the wall, so the
    // wall is an ask, and no reference price has to be passed.
    series.quotes[start + (count - 1) * 1000 * step] = FlowQuote{10, 10};
    return series;
}

} // namespace

class TestFlowInsights : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheHeavyRunsOfAColumn()
    {
        // Row n starts at 19000 + 10 * n, so 200 rows end at 21000 and the reference of 19205
        // falls in row 20.
        FlowSeries series = heatSeries(10);
        // Asks above the reference row 20 (price 19,200), bids below it, and
        // one run reaching the top.
        // Rows 0 to 199 from price 19,000, heavy rows few enough that the
        // light byte is the 94th percentile.
        addColumn(series, start, 19000,
                  column(200, {{5, 200}, {6, 230}, {7, 230}, {20, 220}, {21, 220}, {30, 200}, {198, 200}, {199, 240}}));
        // The time lies half a second after the column: the latest column at or before it is read,
        // and walls come out from the highest price down.
        const std::vector<FlowWall> walls = flowWalls(series, start + 500, 19205.0);
        QCOMPARE(walls.size(), std::size_t(4));
        // Above the reference: the run reaching the top closes at the column's end.
        QCOMPARE(walls[0].low, qint64(20980));
        QCOMPARE(walls[0].high, qint64(21000));
        QCOMPARE(walls[0].price, qint64(20990));
        // The size is the sum over the rows of the run, each byte converted first; adding the
        // bytes and converting once need not give the same.
        QCOMPARE(walls[0].size, flowHeatXau(200) + flowHeatXau(240));
        QVERIFY(!walls[0].bid);
        QCOMPARE(walls[1].price, qint64(19300));
        // The run over the reference row loses that row and keeps its upper part.
        QCOMPARE(walls[2].low, qint64(19210));
        QCOMPARE(walls[2].high, qint64(19220));
        QVERIFY(!walls[2].bid);
        // Below: the lowest row of the largest byte is the peak.
        QCOMPARE(walls[3].low, qint64(19050));
        QCOMPARE(walls[3].high, qint64(19080));
        QCOMPARE(walls[3].price, qint64(19060));
        QVERIFY(walls[3].bid);
        QCOMPARE(walls[3].since, start);

        // The quote's mid replaces the given reference.
        series.quotes[start] = FlowQuote{19000, 19010};
        for (const FlowWall& wall : flowWalls(series, start + 500, 19205.0)) {
            QVERIFY(!wall.bid);
        }
    }

    void givesNoWallsWithoutWhatTheyNeed()
    {
        FlowSeries series = heatSeries(10);
        addColumn(series, start, 19000, column(40, {{5, 200}}));
        // No quote and no price means no side can be told. One millisecond before the first column
        // there is nothing to read, and the third call shows that the column itself does hold a
        // wall.
        QVERIFY(flowWalls(series, start, std::nullopt).empty());
        QVERIFY(flowWalls(series, start - 1, 19100.0).empty());
        QVERIFY(!flowWalls(series, start, 19100.0).empty());
        // Seven non-empty rows are too few.
        QByteArray few(40, '\0');
        // The other rows are 0 and count as empty, so seven values remain to judge by, however
        // large they are.
        for (int i = 0; i < 7; ++i) {
            few[i * 5] = char(200 - i);
        }
        addColumn(series, start, 19000, few);
        QVERIFY(flowWalls(series, start, 19100.0).empty());
        // The middle byte at 240 asks for 262: no byte is heavy.
        addColumn(series, start, 19000, column(40, {{5, 255}}, 240));
        QVERIFY(flowWalls(series, start, 19100.0).empty());
        // The column restored below gave a wall before, so the empty result comes from the group
        // of 0 alone.
        series.heatGroup = 0;
        addColumn(series, start, 19000, column(40, {{5, 200}}));
        QVERIFY(flowWalls(series, start, 19100.0).empty());
    }

    void keepsTheThreeLargestOfASide()
    {
        FlowSeries series = heatSeries(10);
        // Four bid runs of growing size, and the reference above the column.
        addColumn(series, start, 19000,
                  column(200, {{2, 200}, {10, 210}, {11, 210}, {20, 220}, {21, 220}, {22, 220}, {30, 230}, {31, 230}}));
        const std::vector<FlowWall> walls = flowWalls(series, start, 25000.0);
        QCOMPARE(walls.size(), std::size_t(3));
        QCOMPARE(walls[0].price, qint64(19300));
        QCOMPARE(walls[1].price, qint64(19200));
        QCOMPARE(walls[2].price, qint64(19100));
        for (const FlowWall& wall : walls) {
            QVERIFY(wall.bid);
        }
        // Below the column: all are asks.
        for (const FlowWall& wall : flowWalls(series, start, 100.0)) {
            QVERIFY(!wall.bid);
        }
    }

    void tellsSinceWhenAWallStood_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("missing");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<int>("oldest");
        // The search goes back at most 240 columns, so a wall present in all 300 is dated to
        // column 299 - 240 = 59.
        QTest::newRow("every column of 300") << 300 << QList<int>{} << qint64(1) << 299 - 240;
        QTest::newRow("one gap passed over") << 10 << QList<int>{5} << qint64(1) << 0;
        // Going back from column 9, one column without the wall is forgiven and the second in a
        // row ends the search, so the wall dates from column 7.
        QTest::newRow("two gaps end it") << 10 << QList<int>{5, 6} << qint64(1) << 7;
        // The same rule right behind the last column: 8 and 7 are both empty, and the wall is
        // dated to the column being read.
        QTest::newRow("gap at the end") << 10 << QList<int>{7, 8} << qint64(1) << 9;
        QTest::newRow("three spans apart") << 10 << QList<int>{} << qint64(3) << 0;
        // Columns three spans apart still belong together, while at four the break in the data
        // ends the wall even though both sides show it.
        QTest::newRow("four spans apart") << 10 << QList<int>{} << qint64(4) << 9;
    }
    void tellsSinceWhenAWallStood()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, missing);
        QFETCH(qint64, step);
        QFETCH(int, oldest);
        const FlowSeries series = standingWall(
            count, [&](int i) { return !missing.contains(i); }, step);
        const qint64 last = start + (count - 1) * 1000 * step;
        const std::vector<FlowWall> walls = flowWalls(series, last, std::nullopt);
        QCOMPARE(walls.size(), std::size_t(1));
        QCOMPARE(walls[0].since, start + oldest * 1000 * step);
    }

    void ordersTheKeyLevels()
    {
        FlowSeries series = heatSeries(2);
        // The VWAP is on the older bar alone, and the level still appears: the newest bar that has
        // a value supplies it.
        series.bars[start] = bar(start, {}, 2000, 1990.5);
        series.bars[start + 5000] = bar(start + 5000, {}, 2000);
        // The older session comes first and gives the prior levels; the second gives the current
        // open, high and low. Its close is text and yields no row.
        series.sessions = Json::array({Json{{"open", 1950}, {"high", 2030}, {"low", 1940}, {"close", 1960}},
                                       Json{{"open", 1980}, {"high", 2020}, {"low", 1970}, {"close", "x"}}});
        // Profile prices name the lower edge of a row 5 wide, so half a group is added: 2010
        // becomes 2012.5, and the POC at 1997.5 meets the last price at 2000.
        const Json message = velk::testing::order_flow::decoded(
            Json{{"group", 5}, {"profile", Json{{"vah", 2010}, {"poc", 1997.5}, {"val", 1985}}}});
        FlowStrongLevel demand;
        demand.bull = true;
        demand.bottom = 1960;
        demand.top = 1966;
        demand.confluenceTimeframes = {300, 900};
        const std::vector<FlowWall> walls{FlowWall{2040, 2044, 2042, 12, false, start},
                                          FlowWall{1998, 2000, 1998, 3, true, start}};
        const std::vector<FlowKeyLevel> levels = flowKeyLevels(message, series, {demand}, walls);
        QCOMPARE(kindsOf(levels),
                 (QStringList{QStringLiteral("Ask wall"), QStringLiteral("Prior high"), QStringLiteral("Session high"),
                              QStringLiteral("VA high"), QStringLiteral("Last price"), QStringLiteral("POC"),
                              QStringLiteral("Bid wall"), QStringLiteral("VWAP"), QStringLiteral("VA low"),
                              QStringLiteral("Session open"), QStringLiteral("Session low"), QStringLiteral("Demand"),
                              QStringLiteral("Prior close"), QStringLiteral("Prior low")}));
        // The "price" row comes first on a tie with the POC at 1997.5 + 2.5 = 2000.
        QCOMPARE(levels[4].kind, QStringLiteral("price"));
        QCOMPARE(levels[5].price, 2000.0);
        QCOMPARE(levels[3].kind, QStringLiteral("value"));
        QCOMPARE(levels[3].price, 2012.5);
        // Heat rows of 2 are not centred.
        QCOMPARE(levels[0].price, 2042.0);
        QCOMPARE(levels[0].size, std::optional<double>(12));
        QCOMPARE(levels[0].kind, QStringLiteral("ask-wall"));
        const FlowKeyLevel& zone = levels[11];
        QCOMPARE(zone.kind, QStringLiteral("demand"));
        // A demand zone is sorted by its bottom, 1960, which ties with the prior close; the zone
        // comes first. Its timeframes in seconds become minutes in the detail, 300 as M5 and 900
        // as M15.
        QCOMPARE(zone.price, 1960.0);
        QCOMPARE(zone.top, std::optional<double>(1966));
        QCOMPARE(zone.detail, std::optional<QString>(QStringLiteral("M5/M15")));

        // A heat group of 3 centres the wall; one session gives no prior levels.
        series.heatGroup = 3;
        series.sessions = Json::array({series.sessions[1]});
        const std::vector<FlowKeyLevel> again = flowKeyLevels(Json::object(), series, {}, walls);
        // Half of the group of 3 is added to the wall's price: 2042 + 1.5. The empty message also
        // takes the profile levels out of the list.
        QCOMPARE(again.front().price, 2043.5);
        QCOMPARE(kindsOf(again),
                 (QStringList{QStringLiteral("Ask wall"), QStringLiteral("Session high"), QStringLiteral("Last price"),
                              QStringLiteral("Bid wall"), QStringLiteral("VWAP"), QStringLiteral("Session open"),
                              QStringLiteral("Session low")}));
    }

    void setsTheLargeBubbleThreshold_data()
    {
        QTest::addColumn<QList<double>>("quantities");
        QTest::addColumn<double>("manual");
        QTest::addColumn<double>("threshold");
        // The 30 largest are 1000 + j: the k-th largest tells k.
        const auto tail = [](int n) {
            // The tail runs from 1000 to 1029, so the k-th largest is 1030 - k: a result of 1015
            // means k = 15 and 1010 means k = 20.
            QList<double> values(n - 30, 1.0);
            for (int j = 0; j < 30; ++j) {
                values.push_back(1000 + j);
            }
            return values;
        };
        QTest::newRow("1,000 bubbles: k 15") << tail(1000) << 0.0 << 1015.0;
        QTest::newRow("2,000 bubbles: k 20") << tail(2000) << 0.0 << 1010.0;
        // With few bubbles the threshold lies above all of them: 10 is four times 2.5, and below,
        // 12 is four times the larger 3. A single bubble gives no basis, so nothing counts as
        // large.
        QTest::newRow("ten of one size") << QList<double>(10, 2.5) << 0.0 << 10.0;
        QTest::newRow("two bubbles") << QList<double>{1, 3} << 0.0 << 12.0;
        QTest::newRow("one bubble") << QList<double>{5} << 0.0 << infinity;
        // A manual value replaces the one from the data and is multiplied by the last argument: 3
        // * 100 = 300.
        QTest::newRow("manual 3 XAU") << QList<double>{1, 3} << 3.0 << 300.0;
    }
    void setsTheLargeBubbleThreshold()
    {
        QFETCH(QList<double>, quantities);
        QFETCH(double, manual);
        QFETCH(double, threshold);
        QCOMPARE(flowLargeBubble(barsOfQuantities(quantities), manual, 100), threshold);
    }

    void listsTheBigTrades()
    {
        FlowSeries series;
        // 150 bubbles over 15 bars, quantity i + 1; the two of a bar share one time.
        for (int b = 0; b < 15; ++b) {
            std::vector<FlowBubble> bubbles;
            for (int j = 0; j < 10; ++j) {
                const int i = b * 10 + j;
                // j / 2 drops the remainder, so two neighbours share a time, and j % 2 sets them
                // apart at 2000 and 2003. Such pairs are needed to test the order by price within
                // one time.
                bubbles.push_back(
                    FlowBubble{start + b * 5000 + (j / 2) * 100, 2000 + (j % 2) * 3, double(i + 1), j % 2 == 0});
            }
            series.bars[start + b * 5000] = bar(start + b * 5000, std::move(bubbles));
        }
        const std::vector<FlowBigTrade> trades = flowBigTrades(series, 1);
        // The list is capped at 120 of the 150. The 30 left out have quantities 1 to 30, so the
        // smallest kept is 31; these are also the oldest.
        QCOMPARE(trades.size(), std::size_t(120));
        double smallest = 1e9;
        for (std::size_t i = 0; i < trades.size(); ++i) {
            smallest = std::min(smallest, trades[i].quantity);
            if (i > 0) {
                // Newest first, and at equal times the higher price first. The comparison is
                // strict, so a trade listed twice would fail here.
                QVERIFY(trades[i - 1].time > trades[i].time
                        || (trades[i - 1].time == trades[i].time && trades[i - 1].price > trades[i].price));
            }
        }
        QCOMPARE(smallest, 31.0);
        QCOMPARE(trades.front().quantity, 150.0);
        // A quantity equal to the threshold counts: 149 and 150 both pass.
        QCOMPARE(flowBigTrades(series, 149).size(), std::size_t(2));
        // These are not usable thresholds and must give an empty list; zero or a negative one
        // would otherwise let every bubble through.
        for (const double threshold : {infinity, std::nan(""), 0.0, -1.0}) {
            QVERIFY(flowBigTrades(series, threshold).empty());
        }
    }
};

VELK_TEST_GUILESS_MAIN(TestFlowInsights)

#include "test_flow_insights.moc"
