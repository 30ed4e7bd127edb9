/*
 * Checks the readings derived from order flow data: large trades grouped from tape rows, the
 * balance of bids and asks in the book, the wording of that balance, and the number of quantity
 * units per XAU. The code under test takes JSON or a FlowSeries and returns values, so no
 * controller or connection is needed. Bad rows are mixed with good ones on purpose, as they have
 * to drop out without spoiling their neighbours. The balance is reached along two paths: from the
 * price levels of a message, and from the byte columns of a series together with its quotes.
 */
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/signals.h"

#include <QtTest>

using velk::Json;
using velk::order_flow::flowBookImbalance;
using velk::order_flow::FlowHeatColumn;
using velk::order_flow::flowImbalanceLabel;
using velk::order_flow::FlowImbalancePoint;
using velk::order_flow::flowImbalanceSeries;
using velk::order_flow::FlowLargeTrade;
using velk::order_flow::flowLargeTrades;
using velk::order_flow::flowQuantityUnits;
using velk::order_flow::FlowQuote;
using velk::order_flow::FlowSeries;
using namespace velk::testing::order_flow;

namespace {

// A fixed time in milliseconds, so that expected times are the same on every run.
constexpr qint64 start = 1'767'225'600'000;

} // namespace

class TestFlowSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The threshold is 2 × 1000 = 2000 units, inclusive, and it applies to a group rather than a
    // row: ids 1 and 2 share time and side and reach it together with 900 + 1100. Id 5 misses it
    // by one unit. Ids 6, 7 and 8 drop out for an unknown side, an unreadable quantity and a side
    // that is not text.
    void groupsTheLargePrints()
    {
        // Quantities in stream units, 1000 per XAU; the size is 2 XAU.
        const Json rows = decoded(Json::array({
            v1TapeRow(1, start, 2000, 900, "buy"),
            v1TapeRow(2, start, 2010, 1100, "buy"),
            v1TapeRow(3, start, 2004, 2500, "sell"),
            Json{{"id", "4"}, {"at", start + 1}, {"price", "2001"}, {"quantity", " 2000 "}, {"side", "buy"}},
            v1TapeRow(5, start + 2, 2000, 1999, "sell"),
            v1TapeRow(6, start + 3, 2000, 9000, "hold"),
            Json{{"id", 7}, {"at", start + 4}, {"price", 2000}, {"quantity", "lots"}, {"side", "buy"}},
            Json{{"id", 8}, {"at", start + 5}, {"price", 2000}, {"quantity", 5000}, {"side", 1}},
        }));
        const std::vector<FlowLargeTrade> found = flowLargeTrades(rows, 2, 1000);
        QCOMPARE(found.size(), std::size_t(3));
        // Highest ids first; rows of one time make one group per side.
        QCOMPARE(found[0].id, qint64(4));
        QCOMPARE(found[0].quantity, 2000.0);
        QCOMPARE(found[0].price, 2001.0);
        QCOMPARE(found[1].id, qint64(3));
        QCOMPARE(found[1].side, QStringLiteral("sell"));
        QCOMPARE(found[2].id, qint64(2));
        QCOMPARE(found[2].at, start);
        QCOMPARE(found[2].quantity, 2000.0);
        // The price is weighted by quantity: (900 × 2000 + 1100 × 2010) / 2000 = 2005.5, where a
        // plain mean would give 2005.
        QCOMPARE(found[2].price, (900 * 2000 + 1100 * 2010) / 2000.0);
        QCOMPARE(found[2].ids, (std::set<qint64>{1, 2}));
        // A size of zero yields no large trades, although every quantity would reach it.
        QVERIFY(flowLargeTrades(rows, 0, 1000).empty());
        QVERIFY(flowLargeTrades(Json::object(), 2, 1000).empty());
    }

    void readsTheBookImbalance()
    {
        // The balance is (bids − asks) / (bids + asks), so 30 against 10 gives 0.5. At start the
        // text quantity 5 counts, the zero ask adds nothing and the entries with side mid or no
        // side are passed over, which leaves 5 / 5 = 1. Columns without a usable quantity give no
        // point, and the points come out in time order although the rows do not.
        const Json message = decoded(Json{
            {"heat",
             Json::array({v1HeatRow(start + 2000, {{2000, 30, "bid"}, {2001, 10, "ask"}}),
                          Json{{"at", start},
                               {"levels", Json::array({Json::array({2000, "5", "bid"}), Json::array({2001, 0, "ask"}),
                                                       Json::array({2002, 9, "mid"}), Json::array({2003, 9})})}},
                          v1HeatRow(start + 1000, {{2001, 10, "other"}}), Json{{"at", start + 3000}}})}});
        QCOMPARE(flowImbalanceSeries(message), (std::vector<FlowImbalancePoint>{{start, 1.0}, {start + 2000, 0.5}}));
        QVERIFY(!flowBookImbalance(Json()));
    }

    // The expected bands match 40 divided by the group, held between 3 and 20: group 1 would give
    // 40 and is cut to 20, group 5 gives 8, and group 40 would give 1 and is raised to 3.
    void measuresTheImbalanceNearThePrice_data()
    {
        QTest::addColumn<qint64>("group");
        QTest::addColumn<int>("band");
        QTest::newRow("group 1") << qint64(1) << 20;
        QTest::newRow("group 2") << qint64(2) << 20;
        QTest::newRow("group 5") << qint64(5) << 8;
        QTest::newRow("group 10") << qint64(10) << 4;
        QTest::newRow("group 14") << qint64(14) << 3;
        QTest::newRow("group 40") << qint64(40) << 3;
    }
    void measuresTheImbalanceNearThePrice()
    {
        QFETCH(qint64, group);
        QFETCH(int, band);
        FlowSeries series;
        series.heatGroup = group;
        // Mid row 50 of a column from row 0: equal bytes at the band's outer
        // rows, a heavy one just below the bid band. The second quote lies
        // two bands lower, which puts that heavy row at the top of its ask band.
        QByteArray bytes(120, '\0');
        // With band 20 the bid side covers rows 31 to 50 and the ask side rows 51 to 70, so the
        // two 100s cancel out and the 250 in row 30 stays outside. A quote 40 rows lower lies in
        // row 10; its ask side, rows 11 to 30, meets only the 250, hence -1.
        bytes[50 - band + 1] = char(100);
        bytes[50 + band] = char(100);
        bytes[50 - band] = char(250);
        const qint64 mid = 50 * group + group / 2;
        for (const qint64 at : {start, start + 1000, start + 2000, start + 3000}) {
            series.heat[at] = FlowHeatColumn{at, 0, bytes};
        }
        series.quotes[start] = FlowQuote{mid, mid};
        series.quotes[start + 1000] = FlowQuote{mid - 2 * band * group, mid - 2 * band * group};
        // Lies between two columns on purpose: it must not be borrowed for the column at start +
        // 2000.
        series.quotes[start + 2500] = FlowQuote{mid, mid};
        series.quotes[start + 3000] = FlowQuote{mid, mid};
        series.liveColumn = FlowHeatColumn{start + 4000, 0, bytes};
        series.quotes[start + 4000] = FlowQuote{mid, mid};
        // The column without a quote at its own time is skipped, and the live
        // column never counts; the range's end is open.
        QCOMPARE(series.imbalance(start, start + 5000),
                 (std::vector<FlowImbalancePoint>{{start, 0.0}, {start + 1000, -1.0}, {start + 3000, 0.0}}));
        // Begins one millisecond after the first column and ends exactly on the last, so both drop
        // out.
        QCOMPARE(series.imbalance(start + 1, start + 3000), (std::vector<FlowImbalancePoint>{{start + 1000, -1.0}}));
        // With a group of zero no price can be placed in a row, so the result has to be empty.
        series.heatGroup = 0;
        QVERIFY(series.imbalance(start, start + 5000).empty());
    }

    // The value is rounded to whole percent before the wording is chosen, and halves go away from
    // zero: -0.005 becomes one percent, while -0.0049 becomes zero and reads as balanced. Negative
    // labels use the minus sign U+2212, not a hyphen.
    void wordsTheImbalance_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("0.3") << 0.3 << QStringLiteral("+30% bids heavier");
        QTest::newRow("0.126") << 0.126 << QStringLiteral("+13% bids heavier");
        QTest::newRow("-0.0751") << -0.0751 << QStringLiteral("\u22128% asks heavier");
        QTest::newRow("-0.005 rounds away") << -0.005 << QStringLiteral("\u22121% asks heavier");
        QTest::newRow("-0.0049") << -0.0049 << QStringLiteral("balanced");
        QTest::newRow("0.004") << 0.004 << QStringLiteral("balanced");
        QTest::newRow("-1") << -1.0 << QStringLiteral("\u2212100% asks heavier");
    }
    void wordsTheImbalance()
    {
        QFETCH(double, value);
        QFETCH(QString, label);
        QCOMPARE(flowImbalanceLabel(value), label);
    }

    // The units are the reciprocal of the step, so 0.005 gives 200. A step that is not a positive
    // number falls back to 1000, as does a missing one.
    void readsTheQuantityUnits_data()
    {
        QTest::addColumn<Json>("step");
        QTest::addColumn<double>("units");
        QTest::newRow("text") << Json("0.005") << 200.0;
        QTest::newRow("number") << Json(0.1) << 10.0;
        QTest::newRow("0.01") << Json("0.01") << 100.0;
        QTest::newRow("negative") << Json("-1") << 1000.0;
        QTest::newRow("zero") << Json("0") << 1000.0;
        QTest::newRow("unparsable") << Json("a lot") << 1000.0;
        QTest::newRow("absent") << Json() << 1000.0;
    }
    void readsTheQuantityUnits()
    {
        QFETCH(Json, step);
        QFETCH(double, units);
        Json instrument = Json::object();
        // A null step stands for a missing key: the instrument is then sent without quantityStep
        // rather than with a null in it.
        if (!step.is_null()) {
            instrument["quantityStep"] = step;
        }
        const Json message = decoded(Json{{"instrument", instrument}});
        QCOMPARE(flowQuantityUnits(&message), units);
        QCOMPARE(flowQuantityUnits(nullptr), 1000.0);
    }
};

VELK_TEST_GUILESS_MAIN(TestFlowSignals)

#include "test_flow_signals.moc"
