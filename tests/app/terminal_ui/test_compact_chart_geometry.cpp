/*
 * Checks how a bar series, a widget size, a slot count and a scroll offset become the visible bar
 * range, pixel positions and price window of a chart. One helper builds a series from explicit
 * times, and the other feeds it times 300 seconds apart. The tests construct geometries from these
 * and compare them with fixed numbers. Nothing is painted, and the tests share no state.
 */
#include "app/terminal_ui/compact_chart_geometry.h"
#include "tests/support/test_main.h"

#include <QtTest>

using velk::app::Bar;
using velk::app::BarSeries;
using velk::app::ChartGeometry;

BarSeries geometryBars(std::vector<double> times, double low = 10, double high = 12)
{
    std::vector<Bar> bars;
    for (const double time : times) {
        bars.push_back(Bar{time, low + 0.5, high, low, high - 0.5});
    }
    return std::make_shared<const std::vector<Bar>>(std::move(bars));
}

BarSeries geometryRun(int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        times.push_back(1'700'000'000 + 300.0 * i);
    }
    return geometryBars(times);
}

class CompactChartGeometryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slot of the same name once per row added here. Each streamed value must
    // have exactly its column's type, hence 0.0 and not 0.
    void visibleWindow_data()
    {
        QTest::addColumn<int>("bars");
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // The plot is 600 wide, so 60 slots take 10 pixels each. At the live edge 6 slots stay
        // empty, leaving bars 54 to 99; end is exclusive.
        QTest::newRow("live edge") << 100 << 0.0 << 54 << 100;
        QTest::newRow("scrolled back 20") << 100 << 20.0 << 34 << 94;
        // The offset is held at 100 + 6 - 60 = 54, so the window stops at bar 0.
        QTest::newRow("past the history") << 100 << 200.0 << 0 << 60;
        QTest::newRow("fewer bars than slots") << 10 << 0.0 << 0 << 10;
        QTest::newRow("one bar") << 1 << 0.0 << 0 << 1;
        QTest::newRow("no bars") << 0 << 0.0 << 0 << 0;
    }

    void visibleWindow()
    {
        QFETCH(int, bars);
        QFETCH(double, offset);
        QFETCH(int, start);
        QFETCH(int, end);
        const ChartGeometry geometry(geometryRun(bars), QSizeF(664, 400), 60, offset);
        QCOMPARE(geometry.start(), start);
        QCOMPARE(geometry.end(), end);
        QCOMPARE(int(geometry.visible().size()), end - start);
        QCOMPARE(geometry.width(), 600.0);
        QCOMPARE(geometry.height(), 372.0);
        QCOMPARE(geometry.step(), 10.0);
    }

    void maximumOffsetNeverGoesBelowZero()
    {
        QCOMPARE(ChartGeometry::maximumOffset(100, QSizeF(664, 400), 60), 54.0);
        QCOMPARE(ChartGeometry::maximumOffset(10, QSizeF(664, 400), 60), 0.0);
        QCOMPARE(ChartGeometry::maximumOffset(0, QSizeF(10, 10), 20), 0.0);
    }

    void timesBecomePixels_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("x");
        // Slots are 10 pixels wide and a bar sits mid-slot: 1200 is bar 1, so (1 + 0.5) * 10 = 15.
        // Halfway to bar 2, 1350 gives index 1.5 and 20.
        QTest::newRow("a bar's own time") << 1200.0 << 15.0;
        QTest::newRow("between two bars") << 1350.0 << 20.0;
        QTest::newRow("before the first bar") << 300.0 << 0.0;
        QTest::newRow("after the newest bar") << 1800.0 << 35.0;
        QTest::newRow("the first bar") << 600.0 << 5.0;
    }

    void timesBecomePixels()
    {
        QFETCH(double, time);
        QFETCH(double, x);
        const ChartGeometry geometry(geometryBars({600, 1200, 1500}), QSizeF(464, 300), 40, 0);
        QCOMPARE(geometry.start(), 0);
        QCOMPARE(geometry.x(time), x);
    }

    void oneBarIsSpacedFiveMinutesASlot()
    {
        const ChartGeometry geometry(geometryBars({1000}), QSizeF(464, 300), 40, 0);
        QCOMPARE(geometry.x(1600) / geometry.step(), 2.5);
        QCOMPARE(geometry.x(1000) / geometry.step(), 0.5);
    }

    void priceWindows()
    {
        const ChartGeometry empty(std::make_shared<const std::vector<Bar>>(), QSizeF(664, 400), 60, 0);
        QCOMPARE(empty.min(), -0.08);
        QCOMPARE(empty.max(), 1.08);
        QCOMPARE(empty.x(12345), 0.0);

        // Equal prices still need a window of some height, or turning a price into a pixel would
        // divide by zero. The expected margin is 8% of 0.00001.
        const ChartGeometry flat(geometryBars({600, 900}, 2000, 2000), QSizeF(664, 400), 60, 0);
        QVERIFY(qFuzzyCompare(flat.min(), 2000 - 0.0000008));
        QVERIFY(qFuzzyCompare(flat.max(), 2000 + 0.0000008));

        const ChartGeometry plain(geometryBars({600, 900}, 10, 20), QSizeF(664, 400), 60, 0);
        QCOMPARE(plain.y(plain.max()), 0.0);
        QCOMPARE(plain.y(plain.min()), plain.height());

        const ChartGeometry tiny(geometryRun(3), QSizeF(40, 20), 30, 0);
        // The strips take 64 by 28 pixels, more than there is here, so the plot is held at 1 by 1.
        QCOMPARE(tiny.width(), 1.0);
        QCOMPARE(tiny.height(), 1.0);
    }
};

VELK_TEST_GUILESS_MAIN(CompactChartGeometryTest)

#include "test_compact_chart_geometry.moc"
