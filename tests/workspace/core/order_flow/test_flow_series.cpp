/*
 * Feeds hand-built payloads of two protocols into FlowSeries and checks the bars, heat columns,
 * quotes and window that result, along with the number coercions, heat scale, tape rows and
 * viewport arithmetic around them. applyV1 takes a message and the heat group from the settings;
 * applyV2 takes data and a flag that tells a snapshot (true) from an update (false). Each series
 * test starts with its own FlowSeries and applies messages in sequence, so later checks in a
 * function depend on what earlier messages left behind. Many inputs are deliberately malformed or
 * extreme, to pin which are dropped, clamped or refused.
 */
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/core/service/velk_api_error.h"

#include <QtTest>

#include <cmath>
#include <limits>

using velk::Json;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowQuote;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowViewport;
using velk::workspace::FormatError;
using namespace velk::testing::order_flow;

namespace {

// The order of the input is kept, so comparing the result checks the order of the bars as well as
// which ones are present.
std::vector<qint64> barTimes(const std::vector<velk::order_flow::FlowBarPtr>& bars)
{
    std::vector<qint64> times;
    for (const auto& bar : bars) {
        times.push_back(bar->at);
    }
    return times;
}

// Values above 127 may become negative as char but keep their bit pattern, so 216 still compares
// equal to a heat byte of 216.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values) {
        bytes.append(char(value));
    }
    return bytes;
}

class TestSeries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives one JSON value with the results expected from flowNum and flowInt. Values
    // that are not usable numbers give 0 from both and raise no error.
    void readsLenientNumbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("number");
        QTest::addColumn<qint64>("integer");
        QTest::newRow("integer") << QByteArray("42") << 42.0 << qint64(42);
        // Truncation goes towards zero: -7.9 becomes -7, where rounding down would give -8.
        QTest::newRow("real truncates") << QByteArray("-7.9") << -7.9 << qint64(-7);
        QTest::newRow("text with blanks") << QByteArray("\" 12.5 \"") << 12.5 << qint64(12);
        QTest::newRow("signed exponent text") << QByteArray("\"+1.5e3\"") << 1500.0 << qint64(1500);
        QTest::newRow("fraction only") << QByteArray("\"-.5\"") << -0.5 << qint64(0);
        // Just decimal text is accepted, so this gives 0 and not 16.
        QTest::newRow("hexadecimal") << QByteArray("\"0x10\"") << 0.0 << qint64(0);
        QTest::newRow("NaN text") << QByteArray("\"NaN\"") << 0.0 << qint64(0);
        QTest::newRow("Infinity text") << QByteArray("\"Infinity\"") << 0.0 << qint64(0);
        // The text is well formed but exceeds the range of a double. It gives 0, like the NaN and
        // Infinity texts, so no non-finite value gets out of the coercion.
        QTest::newRow("beyond double") << QByteArray("\"1e400\"") << 0.0 << qint64(0);
        QTest::newRow("word") << QByteArray("\"12abc\"") << 0.0 << qint64(0);
        QTest::newRow("boolean") << QByteArray("true") << 0.0 << qint64(0);
        QTest::newRow("null") << QByteArray("null") << 0.0 << qint64(0);
        // Converting an out-of-range double to an integer is undefined in C++, so the integer
        // result has to be clamped to the limits of qint64 while the double keeps its value.
        QTest::newRow("huge real clamps") << QByteArray("1e30") << 1e30 << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative clamps") << QByteArray("\"-1e30\"") << -1e30 << std::numeric_limits<qint64>::min();
        // Doubles of this size are 1024 apart, so the final 1 survives only if integers are read
        // without passing through a double.
        QTest::newRow("exact large integer") << QByteArray("9220000000000000001") << 9220000000000000001.0
                                             << qint64(9220000000000000001LL);
    }
    void readsLenientNumbers()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, number);
        QFETCH(qint64, integer);
        const Json value = velk::models::decodeJson(json);
        QCOMPARE(velk::order_flow::flowNum(value), number);
        QCOMPARE(velk::order_flow::flowInt(value), integer);
    }

    void coercesObjectsRowsAndTimeframes()
    {
        using namespace velk::order_flow;
        QCOMPARE(flowObject(Json::array({1})), Json::object());
        // A row that is not an object becomes an empty object instead of being dropped, so the
        // other rows keep their positions.
        QCOMPARE(flowRows(decoded(Json::array({Json{{"a", 1}}, 3}))), decoded(Json::array({Json{{"a", 1}}, Json::object()})));
        QCOMPARE(flowRows(Json("x")), Json::array());
        // Timeframes are in milliseconds and take the largest fitting unit: 900000 / 60000 = 15
        // gives M15, 14400000 / 3600000 = 4 gives H4, and 60000 gives M1, not a count of seconds.
        QCOMPARE(flowTf(5000), QStringLiteral("5s"));
        QCOMPARE(flowTf(900000), QStringLiteral("M15"));
        QCOMPARE(flowTf(14400000), QStringLiteral("H4"));
        QCOMPARE(flowTf(60000), QStringLiteral("M1"));
    }

    void scalesHeatBytes()
    {
        using velk::order_flow::flowHeatByte;
        using velk::order_flow::flowHeatXau;
        // The scale is logarithmic, 36 steps for each factor of ten, or 36 × (log10(x) + 3)
        // rounded. For 0.01 that is 36 × 1 = 36, for 1 it is 36 × 3 = 108, and for 0.002 it is 36
        // × 0.301 = 10.8, so 11.
        QCOMPARE(flowHeatByte(0.01), 36);
        QCOMPARE(flowHeatByte(100), 180);
        QCOMPARE(flowHeatByte(0.002), 11);
        QCOMPARE(flowHeatByte(-3), 0);
        QCOMPARE(flowHeatByte(0), 0);
        // Byte 0 is kept for no depth. The formula would go below zero for an amount this small,
        // so it is raised to 1 and stays distinguishable from nothing; at the other end 1e9 would
        // give 432 and is capped at 255.
        QCOMPARE(flowHeatByte(1e-9), 1);
        QCOMPARE(flowHeatByte(1), 108);
        QCOMPARE(flowHeatByte(1e9), 255);
        // The inverse goes through a power, so it is compared with a relative tolerance: 216 / 36
        // - 3 = 3, and 10 to the third is 1000.
        QVERIFY(std::abs(flowHeatXau(216) - 1000) <= 1000 * 1e-9);
        QCOMPARE(flowHeatXau(0), 0.0);
        QCOMPARE(flowHeatXau(300), flowHeatXau(255));
    }

    void appliesProtocolOneBarsAndBubbles()
    {
        FlowSeries series;
        // The first bar carries the fields that need converting; the second shows that a bar with
        // no extras is accepted beside it.
        const Json bars = Json::array({v1Bar(1000, 100, 110, 90, 105, Json{{"delta", 2}, {"cvd", 7}, {"final", true},
                                                                           {"rows", Json::array({v1Row(100, 1, 2, Json{{"buy", true}, {"sellStack", true}})})}}),
                                       v1Bar(2000)});
        // The rows are deliberately out of time order, and the last falls exactly on the start of
        // the second bar.
        const Json bubbles = Json::array({v1BubbleRow(1999, 1999, 100, 100, 1, "sell"),
                                          v1BubbleRow(1000, 1003, 7, 10, 4, "buy"),
                                          v1BubbleRow(2000, 2000, 50, 50, 2, "sell")});
        series.applyV1(decoded(v1Message(5000, 1000, bars, bubbles)), 2);
        QCOMPARE(series.protocol, 1);
        QCOMPARE(series.at, qint64(5000));
        QCOMPARE(series.windowFrom, qint64(1000));
        QCOMPARE(series.windowBars, qint64(2));
        QCOMPARE(barTimes(series.window()), (std::vector<qint64>{1000, 2000}));
        const FlowBar& first = *series.bars.at(1000);
        // The opening value is worked back from the closing one: cvd 7 minus delta 2 is 5.
        QCOMPARE(first.cvdOpen, 5.0);
        QVERIFY(first.isFinal);
        QCOMPARE(first.rows.size(), std::size_t(1));
        // The two true fields of the row, buy and sellStack, are packed into one number as the
        // bits 1 and 8.
        QCOMPARE(first.rows[0].flags, qint64(1 + 8));
        // The row at t + tf − 1 stays with bar t, in row order; the one at t + tf goes to the next bar.
        QCOMPARE(first.bubbles.size(), std::size_t(2));
        QCOMPARE(first.bubbles[0].at, qint64(1999));
        // A bubble sits at the middle of its range, with halves rounded up: (1000 + 1003) / 2 =
        // 1001.5 gives 1002, and the price (7 + 10) / 2 = 8.5 gives 9.
        QCOMPARE(first.bubbles[1].at, qint64(1002));
        QCOMPARE(first.bubbles[1].price, qint64(9));
        QVERIFY(first.bubbles[1].buy);
        QCOMPARE(series.bars.at(2000)->bubbles.size(), std::size_t(1));
        QCOMPARE(first.raw, decoded(bars[0]));

        // A bar sent again replaces the stored one; another timeframe clears the bars.
        const qint64 revision = series.barRevision;
        series.applyV1(decoded(v1Message(6000, 1000, Json::array({v1Bar(1000, 1, 2, 0, 1)}))), 2);
        QCOMPARE(series.bars.at(1000)->open, std::optional<double>(1));
        // Bar 2000 was not in the second message and is still held: a message adds to or replaces
        // bars and does not define the whole set. The replacement counts as a single revision
        // step.
        QCOMPARE(series.bars.size(), std::size_t(2));
        QCOMPARE(series.barRevision, revision + 1);
        series.applyV1(decoded(v1Message(7000, 5000, Json::array({v1Bar(5000)}))), 2);
        // The range is wide enough to include 1000 and 2000, so finding 5000 alone proves that the
        // old bars are gone.
        QCOMPARE(barTimes(series.range(0, 100000)), std::vector<qint64>{5000});
    }

    void appliesProtocolOneHeat()
    {
        FlowSeries series;
        // Levels are price, units and side. With heat group 2, prices 100 and 101 share row 50, so
        // their 500 + 500 units add up, while 106 lands in row 53.
        const Json heat = Json::array({v1HeatRow(1000, {{100, 500, "bid"}, {101, 500, "bid"}, {106, 2000, "ask"}}),
                                       v1HeatRow(2000, {{100, 10, "bid"}, {98, 30, "bid"}}),
                                       v1HeatRow(3000, {{0, 1, "bid"}, {1'000'000'000'000, 1, "ask"}})});
        series.applyV1(decoded(v1Message(5000, 1000, Json::array(), Json::array(), heat)), 2);
        QCOMPARE(series.heatGroup, qint64(2));
        QCOMPARE(series.heat.size(), std::size_t(2));
        const auto& column = series.heat.at(1000);
        // The base price is the lowest row times the group, 50 × 2 = 100. The bytes then run
        // upwards one row at a time, with 0 for the empty rows 51 and 52; 2 XAU gives 36 × 3.301 =
        // 118.8, so 119.
        QCOMPARE(column.basePrice, qint64(100));
        // Rows 50 (1000 units: 1 XAU) and 53 (2000 units), nothing between.
        QCOMPARE(column.bytes, bytesOf({108, 0, 0, 119}));
        // The quote is taken from the levels before grouping: 101 is the higher bid and 106 the
        // lone ask.
        QCOMPARE(series.quotes.at(1000), (FlowQuote{101, 106}));
        // Bid levels only: a column without a quote.
        QVERIFY(series.heat.count(2000) == 1);
        QVERIFY(series.quotes.count(2000) == 0);
        // Levels terabytes apart would make a column of that many bytes: skipped.
        QVERIFY(series.heat.count(3000) == 0);
        // This row has both a bid and an ask, yet the skip drops its quote together with its
        // column. Prices from 0 to 1000000000000 in groups of 2 would need 500000000001 one-byte
        // rows.
        QVERIFY(series.quotes.count(3000) == 0);

        // Another settings heat group clears the heat but keeps the quotes.
        series.applyV1(decoded(v1Message(6000, 1000, Json::array())), 5);
        QVERIFY(series.heat.empty());
        QCOMPARE(series.quotes.size(), std::size_t(1));
        // The first message brought heat and the second removed it, so both count as changes even
        // though the second carried no heat of its own.
        QCOMPARE(series.heatRevision, qint64(2));
    }

    // Each payload has something other than an array where a list belongs, which refuses the whole
    // message. This differs from a bad entry inside a proper list, which appliesProtocolTwo shows
    // being dropped by itself.
    void refusesMalformedLists_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("v1 levels") << 1 << QByteArray(R"({"timeframe":1000,"group":10,"heat":[{"at":1,"levels":{"a":1}}]})");
        QTest::newRow("v2 rows") << 2 << QByteArray(R"({"timeframe":1000,"group":10,"bars":[{"at":1000,"rows":{"a":1}}]})");
        QTest::newRow("v2 bubbles") << 2 << QByteArray(R"({"timeframe":1000,"group":10,"bars":[{"at":1000,"bubbles":3}]})");
        QTest::newRow("v2 columns") << 2 << QByteArray(R"({"timeframe":1000,"group":10,"heat":{"span":1000,"columns":"x"}})");
        // Even an empty object is refused as a list, so the type matters and not whether there is
        // anything to read.
        QTest::newRow("v2 quotes") << 2 << QByteArray(R"({"timeframe":1000,"group":10,"heat":{"span":1000,"quotes":{}}})");
    }
    void refusesMalformedLists()
    {
        QFETCH(int, protocol);
        QFETCH(QByteArray, data);
        FlowSeries series;
        // A valid snapshot goes in first, so there are bars, a protocol and a time that a
        // half-applied payload could damage.
        series.applyV2(decoded(v2Data(1, 1000, 0, Json::array({v2Bar(0)}))), true);
        const Json payload = velk::models::decodeJson(data);
        const qint64 barRevision = series.barRevision;
        const qint64 heatRevision = series.heatRevision;
        const auto bars = series.bars;
        bool failed = false;
        try {
            if (protocol == 1) {
                series.applyV1(payload, 2);
            } else {
                series.applyV2(payload, false);
            }
        } catch (const FormatError&) {
            failed = true;
        }
        QVERIFY(failed);
        // A refused payload changes nothing.
        QVERIFY(series.bars == bars);
        QCOMPARE(series.barRevision, barRevision);
        QCOMPARE(series.heatRevision, heatRevision);
        // The protocol stays 2 even when a version 1 message is refused, and the time stays at
        // that of the snapshot. Parsing therefore has to finish before any member is assigned.
        QCOMPARE(series.protocol, 2);
        QCOMPARE(series.at, qint64(1));
    }

    void appliesProtocolTwo()
    {
        FlowSeries series;
        // The lists mix one good row with a short array and a bare number, and the open price is
        // text, to show that bad parts are dropped without refusing the bar.
        const Json bar = v2Bar(60000, Json{{"kind", "footprint"}, {"open", "100"}, {"cvd", 9}, {"vwap", 101.5},
                                           {"rows", Json::array({v2Row(100, 1, 2, 4), Json::array({1, 2}), 5})},
                                           {"bubbles", Json::array({v2Bubble(1500, 101, 3, 1), v2Bubble(10, 99, 1, -1)})}});
        const Json heat = heatObject(1000, 2, Json::array({column(1000, 200, bytesOf({1, 2, 3})), column(2000, 200, "x"), Json::array({3000, 1, "!!"})}),
                                     Json::array({quote(1000, 199, 201), Json::array({1, 2})}),
                                     column(2500, 200, bytesOf({9})));
        series.applyV2(decoded(v2Data(70000, 60000, 60000, Json::array({bar}),
                                      Json{{"heat", heat}, {"coverage", Json{{"tradesFrom", 5}}},
                                           {"sessions", Json::array({Json{{"open", 1}}})}})),
                       true);
        QCOMPARE(series.protocol, 2);
        // This snapshot names no bar count, so the window length is the number of bars it brought.
        QCOMPARE(series.windowBars, qint64(1));
        const FlowBar& made = *series.bars.at(60000);
        // "Numbers only": a text price is absent.
        QVERIFY(!made.open);
        QVERIFY(!made.hasPrice());
        QCOMPARE(made.cvdOpen, 9.0);
        QCOMPARE(made.vwap, std::optional<double>(101.5));
        // The two-element array and the number 5 are skipped, which leaves the one complete row.
        QCOMPARE(made.rows.size(), std::size_t(1));
        QCOMPARE(made.bubbles.size(), std::size_t(2));
        // Bubble times are offsets from the start of their bar: 60000 + 1500 = 61500. The last
        // element gives the side, 1 for a buy and -1 for a sell.
        QCOMPARE(made.bubbles[0].at, qint64(61500));
        QVERIFY(made.bubbles[0].buy);
        QVERIFY(!made.bubbles[1].buy);
        // The undecodable column gives none; "x" is valid base64 of nothing.
        QCOMPARE(series.heat.size(), std::size_t(2));
        QCOMPARE(series.heat.at(1000).bytes, bytesOf({1, 2, 3}));
        // The quote with two elements is too short and is dropped.
        QCOMPARE(series.quotes.size(), std::size_t(1));
        QVERIFY(series.liveColumn);
        QCOMPARE(series.coverage, decoded(Json{{"tradesFrom", 5}}));
        QCOMPARE(series.sessions.size(), std::size_t(1));

        // An update keeps the window length it does not name; heat without a
        // change of span or group adds to what is held.
        const qint64 heatRevision = series.heatRevision;
        series.applyV2(decoded(v2Data(71000, 60000, 60000, Json::array({v2Bar(60000)}))), false);
        QCOMPARE(series.windowBars, qint64(1));
        QCOMPARE(series.heatRevision, heatRevision);
        // Data without any heat leaves the live column in place, whereas the next message has heat
        // without a live column, and that removes it.
        QVERIFY(series.liveColumn);
        series.applyV2(decoded(v2Data(72000, 60000, 60000, Json::array(), Json{{"heat", heatObject(1000, 2, Json::array({column(4000, 200, bytesOf({1}))}))}})), false);
        // The two stored columns stay and the one at 4000 joins them, because span 1000 and group
        // 2 are unchanged.
        QCOMPARE(series.heat.size(), std::size_t(3));
        QVERIFY(!series.liveColumn);

        // A change of heat span or group clears the heat and the quotes.
        series.applyV2(decoded(v2Data(73000, 60000, 60000, Json::array(), Json{{"heat", heatObject(2000, 2, Json::array())}})), false);
        QVERIFY(series.heat.empty());
        QVERIFY(series.quotes.empty());
        QCOMPARE(series.heatSpan, qint64(2000));

        // A snapshot with no bars has an empty window.
        series.applyV2(decoded(v2Data(74000, 60000, 60000, Json::array())), true);
        QCOMPARE(series.windowBars, qint64(0));
        QVERIFY(series.window().empty());
        // An empty snapshot of the same timeframe empties the window but does not discard the bars
        // already held.
        QVERIFY(!series.bars.empty());
    }

    void saturatesHostileWindows()
    {
        FlowSeries series;
        series.applyV2(decoded(v2Data(1, 14400000, 0, Json::array({v2Bar(9220000000000000000LL)}))), true);
        // 1000000000 bars of 14400000 ms last 1.44e16, and added to a start of 9.22e18 that passes
        // the qint64 maximum of about 9.223e18. The end of the window must stop at the maximum,
        // since a wrapped negative end would leave the window empty.
        series.applyV2(decoded(v2Data(2, 14400000, 9220000000000000000LL,
                                      Json::array({v2Bar(9220000000000000000LL, Json{{"bubbles", Json::array({v2Bubble(9220000000000000000LL, 1, 1, 1)})}})}),
                                      Json{{"barCount", 1000000000}})),
                       false);
        QCOMPARE(series.windowBars, qint64(1000000000));
        QCOMPARE(barTimes(series.window()), std::vector<qint64>{9220000000000000000LL});
        // The bubble's offset is as large as the bar's own time, so their sum is held at the
        // maximum too.
        QCOMPARE(series.bars.at(9220000000000000000LL)->bubbles[0].at, std::numeric_limits<qint64>::max());
        QVERIFY(!series.columnAt(std::numeric_limits<qint64>::max()));
    }

    void trimsToTheBarsNearestTheWindow()
    {
        FlowSeries series;
        Json bars = Json::array();
        for (int i = 0; i < 6000; ++i) {
            // Null rows and bubbles count as absent lists and are not refused like other non-array
            // values.
            bars.push_back(v2Bar(qint64(i) * 1000, Json{{"rows", nullptr}, {"bubbles", nullptr}}));
        }
        series.applyV2(decoded(v2Data(1, 1000, 0, bars)), true);
        // 6000 bars are still kept whole. One more starts the trim, which cuts down to 5000 and
        // not back to 6000, so it does not have to run again for every new bar.
        QCOMPARE(series.bars.size(), std::size_t(6000));
        // 6001 bars; the window's middle, −1000500 + 6001 × 1000 ÷ 2, is bar
        // 2000, so the 1001 farthest are all late bars.
        bars.push_back(v2Bar(6000000));
        series.applyV2(decoded(v2Data(2, 1000, -1000500, bars)), true);
        QCOMPARE(series.bars.size(), std::size_t(5000));
        // Bar 0 lies 2000 bars from the middle and bar 6000 lies 4000 away, so bars 5000 to 6000
        // go and 0 to 4999 stay. Dropping the oldest first would have removed the bars on view.
        QCOMPARE(series.bars.begin()->first, qint64(0));
        QCOMPARE(std::prev(series.bars.end())->first, qint64(4999000));
    }

    void looksUpColumnsQuotesAndDepth()
    {
        FlowSeries series;
        series.applyV2(decoded(v2Data(1, 1000, 0, Json::array(),
                                      Json{{"heat", heatObject(6000, 10, Json::array({column(100000, 1005, bytesOf({108, 0, 216}))}),
                                                               Json::array({quote(100000, 1, 2)}))}})),
                       true);
        // With a span of 6000 the column at 100000 is found for up to three spans, 100000 + 18000
        // = 118000 inclusive, and never before its own time.
        QVERIFY(series.columnAt(118000));
        QVERIFY(!series.columnAt(118001));
        QVERIFY(!series.columnAt(99999));
        // Quotes reach further than columns, four spans: 100000 + 24000 = 124000.
        QVERIFY(series.quoteAt(124000));
        QVERIFY(!series.quoteAt(124001));
        // Rows start at floor(1005 / 10) = 100 → price 1020 is row 2.
        QCOMPARE(series.restingAt(112000, 1020), std::optional<double>(velk::order_flow::flowHeatXau(216)));
        QCOMPARE(series.restingAt(112000, 1000), std::optional<double>(1.0));
        // Row 3 is past the end of the three-byte column and 990 is below its base. Both give 0,
        // meaning no depth there, which differs from the missing value returned when no column is
        // near enough.
        QCOMPARE(series.restingAt(112000, 1030), std::optional<double>(0.0));
        QCOMPARE(series.restingAt(112000, 990), std::optional<double>(0.0));
        // Resting depth has the shortest reach, two spans: 100000 + 12000 = 112000.
        QVERIFY(!series.restingAt(112001, 1000));

        // A live column not older than the stored one is in force; resting depth never reads it.
        series.applyV2(decoded(v2Data(2, 1000, 0, Json::array(),
                                      Json{{"heat", heatObject(6000, 10, Json::array(), Json::array(), column(130000, 0, bytesOf({5})))}})),
                       false);
        QCOMPARE(series.columnAt(131000)->at, qint64(130000));
        // 115000 is before the live column starts, so the stored one, 15000 old and within its
        // reach, still answers.
        QCOMPARE(series.columnAt(115000)->at, qint64(100000));
        // The live column is 1000 old and covers price 0, but it is passed over; the stored column
        // is 31000 old, far beyond the 12000 allowed, so there is no value.
        QVERIFY(!series.restingAt(131000, 0));
    }

    void findsNewestBars()
    {
        FlowSeries series;
        Json bars = Json::array({v2Bar(1000)});
        for (int i = 2; i <= 70; ++i) {
            // A null close leaves the bar without a price, so it counts for newest but not for
            // newestPriced.
            bars.push_back(v2Bar(qint64(i) * 1000, Json{{"close", nullptr}}));
        }
        series.applyV2(decoded(v2Data(1, 1000, 1000, bars)), true);
        QCOMPARE(series.newest()->at, qint64(70000));
        // The priced bar lies 69 bars back: beyond the 60 that are walked.
        QVERIFY(!series.newestPriced());
        series.applyV2(decoded(v2Data(2, 1000, 1000, Json::array({v2Bar(20000)}))), false);
        // Sending bar 20000 again with a price puts a priced bar 50 bars behind the newest, within
        // the 60 that are walked.
        QCOMPARE(series.newestPriced()->at, qint64(20000));
    }

    void readsTapeRows()
    {
        // Array rows and object rows may be mixed in one list. Text quantities are coerced, and
        // the optional sixth element becomes receivedAt.
        const Json rows = velk::order_flow::flowTapeRows(
            decoded(Json::array({v2TapeRow(7, 1000, 500, 2.5, 1), Json::array({8, 1001, 501, "3", 0, 1005}),
                                 v1TapeRow(9, 1002, 502, 1, "buy"), Json::array({1, 2}), 4})));
        // Of the five entries, the short array and the bare number are dropped. Unlike in
        // flowRows, no empty object takes their place.
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0], decoded(Json{{"id", 7}, {"at", 1000}, {"price", 500}, {"quantity", 2.5}, {"side", "buy"}}));
        QCOMPARE(rows[1]["side"], Json("sell"));
        QCOMPARE(rows[1]["quantity"], Json(3.0));
        QCOMPARE(rows[1]["receivedAt"], Json(1005));
        QCOMPARE(rows[2]["side"], Json("buy"));
        // A null list counts as no rows, while an object in its place is refused.
        QCOMPARE(velk::order_flow::flowTapeRows(Json()), Json::array());
        QVERIFY_THROWS_EXCEPTION(FormatError, velk::order_flow::flowTapeRows(Json::object()));
    }

    void comparesViewports()
    {
        const FlowViewport a{10, 410, 20, 100000, 1000};
        FlowViewport b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(a.x(100000), 410.0);
        // Positions are measured back from the right edge: one bar of 1000 ms before the last is
        // one step of 20 to the left, 410 - 20 = 390.
        QCOMPARE(a.x(99000), 390.0);
        // The width of 400 holds 400 / 20 = 20 bars, so the left edge is at 100000 - 20 × 1000 =
        // 80000.
        QCOMPARE(a.leftAt(), qint64(80000));
        b.left = std::nan("");
        // NaN is unequal to itself, so a viewport holding one does not match even its own copy.
        QVERIFY(!(b == b));
        FlowViewport zero{0, 1, 1, 0, 1};
        // 0.0 and -0.0 compare equal but differ in their bits. Equal keys must have equal hashes,
        // so hashing the raw bytes would break lookups for this pair.
        FlowViewport negativeZero{-0.0, 1, 1, 0, 1};
        QCOMPARE(zero, negativeZero);
        QCOMPARE(qHash(zero), qHash(negativeZero));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestSeries)
#include "test_flow_series.moc"
