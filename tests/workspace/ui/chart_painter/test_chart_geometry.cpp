/*
 * Checks the arithmetic that maps bars, times and prices onto a plot, with numbers small enough to
 * redo by hand. The geometry tests build bars with known values, construct a ChartGeometry from
 * them with a size, a slot count and a scroll offset, and compare its window, positions and
 * readings with worked results. Those results rest on the plot being the given size less 64 px in
 * width and 28 px in height, so 164 × 128 leaves 100 × 100. The last tests leave the geometry
 * aside and try PriceRange and openTradeChartRange on plain values.
 */
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "tests/support/test_main.h"

#include <QtTest>

#include <cmath>
#include <limits>

using velk::Json;
using velk::ui::chart_terminal::ChartGeometry;
using velk::ui::chart_terminal::PriceRange;
using velk::ui::chart_terminal::openTradeChartRange;
using velk::workspace::Bar;
using velk::workspace::BarList;

namespace {

// Bars a minute apart from t = 1,000,000; bar i spans i..i + 2 around
// a close of i + 1.
BarList geometryTestBars(int count, double gap = 60)
{
    // Bar takes time, open, high, low, close and one more number, so bar 6 has open 6.5, high 8,
    // low 6 and close 7. The detail texts checked further down depend on this order.
    BarList bars;
    for (int i = 0; i < count; ++i)
        bars.append(Bar(1'000'000 + gap * i, i + 0.5, i + 2.0, double(i), i + 1.0, 10));
    return bars;
}

} // namespace

// Qt runs the private slots as tests, and a slot with a _data twin runs once for each row of that
// table. Because the class is declared in a .cpp file, Q_OBJECT needs the .moc include at the end.
class TestChartGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void futureSlotsFollowThePlotWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("slots");
        QTest::addColumn<int>("future");
        // 42 % of the plot, capped at 132 px, at least 18 % of the slots.
        QTest::newRow("narrow: 42 %") << 150.0 << 40.0 << 17;
        // The plot is 400 − 64 = 336 px. 42 % of it would be 141 px, so the cap applies: 132 / 336
        // × 40 = 15.7, rounded up to 16.
        QTest::newRow("middle: 132 px") << 400.0 << 40.0 << 16;
        // Here 132 px are only 2.6 slots, so the lower limit wins: 18 % of 40 is 7.2, rounded up
        // to 8.
        QTest::newRow("wide: 18 %") << 2064.0 << 40.0 << 8;
        QTest::newRow("100 slots, 200 px") << 200.0 << 100.0 << 42;
        QTest::newRow("100 slots, 600 px") << 600.0 << 100.0 << 25;
        QTest::newRow("100 slots, 1064 px") << 1064.0 << 100.0 << 18;
        QTest::newRow("no plot at all") << 40.0 << 100.0 << 42;
    }

    void futureSlotsFollowThePlotWidth()
    {
        QFETCH(double, width);
        QFETCH(double, slots);
        QFETCH(int, future);
        QCOMPARE(ChartGeometry::futureSlots(QSizeF(width, 400), slots), future);
    }

    void viewWindowAndScrollLimits()
    {
        const BarList bars = geometryTestBars(120);
        const QSizeF size(2064, 628);
        const ChartGeometry live(bars, size, 40, 10);
        // The window ends at 120 bars + 8 future slots − offset 10 = 118 and starts 40 slots
        // earlier.
        QCOMPARE(live.start(), 78);
        QCOMPARE(live.end(), 118);
        QCOMPARE(live.visible().size(), std::size_t(40));
        QCOMPARE(live.visible().front().time(), bars[78].time());
        QCOMPARE(live.width(), 2000.0);
        QCOMPARE(live.height(), 600.0);
        QCOMPARE(live.step(), 50.0);
        // The window: visible lows 78.., highs ..119, padded by 8 %.
        const double span = 119.0 - 78.0;
        QCOMPARE(live.min(), 78.0 - 0.08 * span);
        QCOMPARE(live.max(), 119.0 + 0.08 * span);

        const double maximum = ChartGeometry::maximumOffset(bars.size(), size, 40);
        // At this offset, 88, bar 0 takes the first slot: 128 − 88 − 40 = 0. Anything larger is
        // cut back to it, so the view stays full.
        QCOMPARE(maximum, 120.0 - 40 + 8);
        const ChartGeometry oldest(bars, size, 40, maximum);
        QCOMPARE(oldest.start(), 0);
        const ChartGeometry beyond(bars, size, 40, maximum + 500);
        QCOMPARE(beyond.start(), 0);
        QCOMPARE(beyond.end(), 40);

        // Fed back, the offset for a bar's time puts that bar mid-plot.
        const double offset = ChartGeometry::offsetForTime(bars, size, bars[50].time(), 40);
        const ChartGeometry centred(bars, size, 40, offset);
        // A step of tolerance is needed because bars sit at slot centres: with bar 30 first, bar
        // 50 is at 20.5 × 50 = 1025, 25 px off the middle.
        QVERIFY(std::abs(centred.x(bars[50].time()) - centred.width() / 2) <= centred.step());
        // A time after the newest bar centres the newest bar as far as the limits allow.
        QCOMPARE(ChartGeometry::offsetForTime(bars, size, 9e9, 40), 0.0);
        QCOMPARE(ChartGeometry::offsetForTime(BarList(), size, 0, 40), 0.0);
    }

    void withoutBarsNothingIsInView()
    {
        const ChartGeometry empty(BarList(), QSizeF(400, 300), 50, 0);
        QCOMPARE(empty.start(), 0);
        QCOMPARE(empty.end(), 0);
        QVERIFY(empty.visible().empty());
        // Without bars the window is 0..1 with the usual 8 % pad, so there is still a span to map
        // prices over.
        QCOMPARE(empty.min(), -0.08);
        QCOMPARE(empty.max(), 1.08);
        QCOMPARE(empty.x(1'000'000), 0.0);
        QCOMPARE(empty.point(QPointF(100, 50)).time, 0.0);
        QCOMPARE(empty.detail(QPointF(100, 50)), QString());
    }

    void timesBeyondTheBarsAreExtrapolated()
    {
        // One bar: 300 s per slot on both sides.
        const BarList one{Bar(5000, 1, 2, 0.5, 1.5, 1)};
        const ChartGeometry single(one, QSizeF(164, 128), 10, 0);
        QCOMPARE(single.x(5300) - single.x(5000), single.step());
        QCOMPARE(single.x(5000) - single.x(4700), single.step());

        // Two bars at one time: a gap of 1 s keeps every position finite.
        const BarList twins{Bar(5000, 1, 2, 0.5, 1.5, 1), Bar(5000, 1, 2, 0.5, 1.5, 1)};
        const ChartGeometry same(twins, QSizeF(164, 128), 10, 0);
        for (const double time : {4000.0, 5000.0, 5001.0, 7000.0})
            QVERIFY2(std::isfinite(same.x(time)), qPrintable(QString::number(time)));
        // At 1 s per slot, 9 s are 9 slots; the real gap of 0 would leave nothing to divide by.
        QCOMPARE(same.x(5010) - same.x(5001), 9 * same.step());

        // Between bars linearly; the view's own bars at their slot centres.
        const BarList bars = geometryTestBars(10);
        const ChartGeometry geometry(bars, QSizeF(164, 128), 10, 0);
        const int s = geometry.start();
        // The view starts at bar 5, so bar 4 lies at (4 − 5 + 0.5) × 10 = −5: positions are not
        // clamped to the plot.
        QCOMPARE(geometry.x(bars[4].time()), (4 - s + 0.5) * geometry.step());
        QCOMPARE(geometry.x(bars[4].time() + 15), (4.25 - s + 0.5) * geometry.step());
        // 120 s past bar 9 are two more gaps of 60 s, hence slot 11.
        QCOMPARE(geometry.x(bars[9].time() + 120), (11 - s + 0.5) * geometry.step());
    }

    void pointAndDetailReadTheBarUnderThePointer()
    {
        const BarList bars = geometryTestBars(10);
        // 100 px plot, 10 slots: 10 px a slot; 5 future slots at the live edge.
        const ChartGeometry geometry(bars, QSizeF(164, 128), 10, 0);
        // 10 bars + 5 future slots − 10 slots in view. An x of 25 then falls into slot 2, which is
        // bar 7.
        QCOMPARE(geometry.start(), 5);
        const ChartGeometry::Point middle = geometry.point(QPointF(25, 50));
        QCOMPARE(middle.time, bars[7].time());
        QCOMPARE(middle.price, (geometry.min() + geometry.max()) / 2);
        // The empty future area gives the newest bar's time.
        QCOMPARE(geometry.point(QPointF(95, 0)).time, bars[9].time());
        QCOMPARE(geometry.point(QPointF(95, 0)).price, geometry.max());

        QCOMPARE(geometry.detail(QPointF(12, 0)), QStringLiteral("O 6.500  H 8.000\nL 6.000  C 7.000"));
        // Right of the last visible bar: that bar.
        QCOMPARE(geometry.detail(QPointF(90, 0)), QStringLiteral("O 9.500  H 11.000\nL 9.000  C 10.000"));
        QCOMPARE(geometry.detail(QPointF(-30, 0)), QStringLiteral("O 5.500  H 7.000\nL 5.000  C 6.000"));
    }

    void flatWindowGetsTheMinimumSpan()
    {
        const BarList flat{Bar(100, 2, 2, 2, 2, 0), Bar(160, 2, 2, 2, 2, 0)};
        const ChartGeometry geometry(flat, QSizeF(400, 300), 10, 0);
        // The span is raised to 0.00001, and 8 % of that is the pad; a span of 0 would leave y()
        // without a scale. QCOMPARE lets doubles near 2 differ by about 2e-12, so it can still
        // tell this small pad.
        QCOMPARE(geometry.min(), 2 - 0.0000008);
        QCOMPARE(geometry.max(), 2 + 0.0000008);
        QVERIFY(std::isfinite(geometry.y(2)));
    }

    void valuesOutsideTheCallersRulesAreMadeSafe_data()
    {
        QTest::addColumn<double>("slots");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero slots, empty range") << 0.0 << 5.0 << 5.0;
        QTest::newRow("negative slots, reversed range") << -3.0 << 6.0 << 5.0;
        QTest::newRow("NaN slots, NaN range") << nan << nan << 5.0;
        QTest::newRow("infinite slots, infinite range") << inf << 1.0 << inf;
    }

    void valuesOutsideTheCallersRulesAreMadeSafe()
    {
        QFETCH(double, slots);
        QFETCH(double, low);
        QFETCH(double, high);
        const BarList bars = geometryTestBars(20);
        const ChartGeometry geometry(bars, QSizeF(400, 300), slots, 0, PriceRange(low, high));
        // One slot, and the automatic window of the bar in view.
        QCOMPARE(geometry.visibleCount(), 1.0);
        QCOMPARE(geometry.end() - geometry.start(), 1);
        const Bar& bar = bars[geometry.start()];
        // The one bar in view spans 2 from low to high, and 8 % of that is 0.16.
        QCOMPARE(geometry.min(), bar.low() - 0.16);
        QCOMPARE(geometry.max(), bar.high() + 0.16);
        QVERIFY(std::isfinite(geometry.x(bars[3].time())));
        QVERIFY(std::isfinite(geometry.y(bar.close())));
        QVERIFY(std::isfinite(geometry.point(QPointF(10, 10)).price));
        QVERIFY(!geometry.detail(QPointF(10, 10)).isEmpty());

        // A NaN offset is read as 0, the end of the scroll range where the newest bar is in view.
        const ChartGeometry wild(bars, QSizeF(400, 300), 10, std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(wild.offset(), 0.0);
        QVERIFY(wild.end() == bars.size());
    }

    void givenWindowReplacesTheAutomaticOne()
    {
        const ChartGeometry geometry(geometryTestBars(20), QSizeF(164, 128), 10, 0, PriceRange(10, 20));
        QCOMPARE(geometry.min(), 10.0);
        QCOMPARE(geometry.max(), 20.0);
        // 10 units of price over 100 px make 10 px each, counted down from the top. A given range
        // gets no pad.
        QCOMPARE(geometry.y(20), 0.0);
        QCOMPARE(geometry.y(15), 50.0);
        QCOMPARE(geometry.y(10), 100.0);
        QCOMPARE(geometry.prices(), PriceRange(10, 20));
    }

    void priceRangePansAndZooms()
    {
        const PriceRange range(100, 110);
        // Dragging down by a quarter of the plot shows prices a quarter higher.
        QCOMPARE(range.pan(50, 200), PriceRange(102.5, 112.5));
        QCOMPARE(range.pan(50, 0), range);

        // The second argument places the anchor within the span, 0 at the bottom and 1 at the top,
        // and is limited to that range: 1.7 acts as 1 and −3 as 0. Left out, it is the middle.
        const PriceRange top = range.zoom(2, 1);
        QCOMPARE(top.max(), 110.0);
        QCOMPARE(top.max() - top.min(), 5.0);
        QCOMPARE(range.zoom(2, 1.7), top);
        QCOMPARE(range.zoom(2, -3), PriceRange(100, 105));
        QCOMPARE(range.zoom(2), PriceRange(102.5, 107.5));
        // The span stays within 1e-7 .. 1e12, the anchor's price in place.
        const PriceRange tiny = range.zoom(1e12, 0.5);
        // QCOMPARE would ask for 1e-19 here, far finer than the 1.4e-14 between neighbouring
        // doubles near 105, hence the explicit tolerances.
        QVERIFY(std::abs(tiny.max() - tiny.min() - 0.0000001) < 1e-12);
        QVERIFY(std::abs((tiny.min() + tiny.max()) / 2 - 105) < 1e-9);
        const PriceRange huge = range.zoom(1e-30, 0);
        QCOMPARE(huge.min(), 100.0);
        QCOMPARE(huge.max(), 100.0 + 1e12);
        QCOMPARE(range.zoom(std::numeric_limits<double>::quiet_NaN()), range);
    }

    void openTradeRangeCoversPositionsAndRecentBars()
    {
        // The null stop is skipped, so the prices span 100..110 and get a pad of 18 %, which is
        // 1.8.
        const velk::models::JsonList position{Json{{"openPrice", 100}, {"takeProfit", 110}, {"stopLoss", nullptr}}};
        const std::optional<PriceRange> alone = openTradeChartRange(position, BarList());
        QVERIFY(alone);
        QCOMPARE(alone->min(), 100 - 1.8);
        QCOMPARE(alone->max(), 110 + 1.8);

        // Only the last 48 bars count: an early spike to 500 does not.
        BarList bars;
        bars.append(Bar(1000, 200, 500, 150, 200, 1));
        // With 48 bars after it, the spike is the 49th from the end and just drops out. The rest
        // widen the range to 90..112.
        for (int i = 1; i < 49; ++i)
            bars.append(Bar(1000 + 60 * i, 100, 112, 90, 101, 1));
        const std::optional<PriceRange> withBars = openTradeChartRange(position, bars);
        QVERIFY(withBars);
        QCOMPARE(withBars->min(), 90 - 22 * 0.18);
        QCOMPARE(withBars->max(), 112 + 22 * 0.18);

        // A tiny span keeps a pad of 0.025 % of the first price.
        const std::optional<PriceRange> flat = openTradeChartRange({Json{{"openPrice", 2000}}}, BarList());
        QVERIFY(flat);
        QCOMPARE(flat->min(), 2000 - 0.5);

        // A price of 0, a price given as text and a missing price all fail to count. Without a
        // priced position there is no range, even when there are bars.
        const velk::models::JsonList unpriced{Json{{"openPrice", 0}, {"stopLoss", "101"}}, Json{{"symbol", "XAU"}}};
        QVERIFY(!openTradeChartRange(unpriced, bars));
        QVERIFY(!openTradeChartRange({}, bars));
    }
};

VELK_TEST_GUILESS_MAIN(TestChartGeometry)
#include "test_chart_geometry.moc"
