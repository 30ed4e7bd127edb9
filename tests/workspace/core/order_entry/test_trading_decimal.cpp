/*
 * Checks the step arithmetic of order entry: multiples of a step, prices moved by points, and
 * rounding or flooring to a step. The first test is table-driven: a row names the operation and
 * its operands, and the body picks the function from that name. The second feeds in NaN, infinity
 * and steps that are not positive.
 */
#include "tests/support/test_main.h"
#include "workspace/core/order_entry/trading_decimal.h"

#include <QtTest>

#include <cmath>
#include <limits>

using velk::order_entry::floorToStep;
using velk::order_entry::offsetPrice;
using velk::order_entry::roundToStep;
using velk::order_entry::stepsTimes;

class TradingDecimalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each result must be the very double the decimal text reads as, not a
    // neighbour one binary step away.
    void exactResults_data()
    {
        // The operation decides what the operands mean; `c` is read for "offset" alone, as the
        // point size, so the other rows put 0.0 there.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("c");
        QTest::addColumn<double>("expected");
        QTest::newRow("7 steps of 0.1") << "steps" << 7.0 << 0.1 << 0.0 << 0.7;
        QTest::newRow("12345 ticks of 0.0001") << "steps" << 12345.0 << 0.0001 << 0.0 << 1.2345;
        QTest::newRow("3 steps of 0.1") << "steps" << 3.0 << 0.1 << 0.0 << 0.3;
        QTest::newRow("price plus 25 points") << "offset" << 1.0850 << 25.0 << 0.00001 << 1.08525;
        QTest::newRow("price minus 30 points") << "offset" << 1.235 << -30.0 << 0.00001 << 1.2347;
        QTest::newRow("gold minus 150 points") << "offset" << 2350.1 << -150.0 << 0.01 << 2348.6;
        // 1.085005 is 108500.5 steps of 0.00001, a tie that goes up to 108501 steps.
        QTest::newRow("half rounds up") << "round" << 1.085005 << 0.00001 << 0.0 << 1.08501;
        QTest::newRow("negative half rounds away") << "round" << -1.085005 << 0.00001 << 0.0 << -1.08501;
        QTest::newRow("below half rounds down") << "round" << 2350.004 << 0.01 << 0.0 << 2350.0;
        // 2350.13 / 0.25 is 9400.52 steps, so the nearest tick is 9401 × 0.25 = 2350.25.
        QTest::newRow("quarter tick") << "round" << 2350.13 << 0.25 << 0.0 << 2350.25;
        QTest::newRow("floor a hair above") << "floor" << 0.7000000001 << 0.1 << 0.0 << 0.7;
        // 6.9999999999 steps still count as 7: a plain floor would lose a whole step to binary
        // noise.
        QTest::newRow("floor a hair below") << "floor" << 0.69999999999 << 0.1 << 0.0 << 0.7;
        // 17.5 steps: the half is cut, not rounded, giving 17 × 0.01.
        QTest::newRow("floor of half a position") << "floor" << 0.175 << 0.01 << 0.0 << 0.17;
        QTest::newRow("floor below one step") << "floor" << 0.005 << 0.01 << 0.0 << 0.0;
    }
    void exactResults()
    {
        QFETCH(QString, operation);
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, c);
        QFETCH(double, expected);
        double result = 0;
        if (operation == QLatin1String("steps")) {
            result = stepsTimes(a, b);
        } else if (operation == QLatin1String("offset")) {
            result = offsetPrice(a, b, c);
        } else if (operation == QLatin1String("round")) {
            result = roundToStep(a, b);
        } else {
            // Any operation name not matched above ends here, so a misspelt row would run as a
            // floor.
            result = floorToStep(a, b);
        }
        // Exact equality on purpose: the point is the nearest double.
        QCOMPARE(result, expected);
    }

    void badInputs()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QVERIFY(std::isnan(stepsTimes(nan, 0.1)));
        QVERIFY(std::isnan(offsetPrice(1.0, inf, 0.1)));
        QVERIFY(std::isnan(roundToStep(inf, 0.1)));
        QVERIFY(std::isnan(floorToStep(1.0, nan)));
        // No step to snap to: the value stays.
        QCOMPARE(roundToStep(1.23, 0.0), 1.23);
        // A negative step is treated like a zero one.
        QCOMPARE(floorToStep(1.23, -0.1), 1.23);
    }
};

VELK_TEST_GUILESS_MAIN(TradingDecimalTest)
#include "test_trading_decimal.moc"
