/*
 * Checks the figures and refusals of a trade plan, the lot and money estimate made from it, and
 * the creation of a position drawing from a single entry point. The plan's constructor validates
 * its prices, so an estimate always starts from a plan with stop and target on the proper sides.
 * The creation test closes the circle by feeding the anchors of a new drawing back into a plan.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/position_plan.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <functional>
#include <limits>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestPositionPlan : public QObject {
    Q_OBJECT

    static QString failure(const std::function<void()>& run)
    {
        // The tests compare messages, so a refusal with the wrong wording fails too. Exceptions
        // other than ChartArgumentError are not caught here.
        try {
            run();
            return u"none"_s;
        } catch (const ChartArgumentError& error) {
            return error.message();
        }
    }

private Q_SLOTS:
    void figures()
    {
        // The prices are entry, stop and target in that order. A short has its stop above and its
        // target below, yet both distances come out positive: 103 − 100 = 3 and 100 − 94 = 6, a
        // ratio of 2.
        const NativePositionPlan shortPlan(NativePlanSide::short_, 100, 103, 94);
        QCOMPARE(shortPlan.stopDistance(), 3.0);
        QCOMPARE(shortPlan.targetDistance(), 6.0);
        // Percentages are relative to the entry, which at 100 makes them equal to the distances.
        QCOMPARE(shortPlan.stopPercent(), 3.0);
        QCOMPARE(shortPlan.targetPercent(), 6.0);
        QCOMPARE(shortPlan.rewardToRisk(), 2.0);
        const NativePositionPlan longPlan(NativePlanSide::long_, 100, 99, 103);
        QCOMPARE(longPlan.stopPercent(), 1.0);
        QCOMPARE(longPlan.rewardToRisk(), 3.0);
    }

    void refusedPlans_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<bool>("isLong");
        QTest::addColumn<double>("entry");
        QTest::addColumn<double>("stop");
        QTest::addColumn<double>("target");
        // Comparisons with NaN are false, so a test for wrong sides alone could let it through.
        QTest::newRow("NaN entry") << true << nan << 99.0 << 103.0;
        // Infinity does lie above the entry, so it has to be refused for not being finite.
        QTest::newRow("infinite target") << true << 100.0 << 99.0 << inf;
        // A stop at the entry is refused on both sides; its distance of 0 would be the divisor of
        // the reward-to-risk ratio.
        QTest::newRow("long stop at entry") << true << 100.0 << 100.0 << 103.0;
        QTest::newRow("short stop at entry") << false << 100.0 << 100.0 << 94.0;
        QTest::newRow("long stop above") << true << 100.0 << 101.0 << 103.0;
        QTest::newRow("short target above") << false << 100.0 << 103.0 << 101.0;
        // Zero lies on the correct side for a long stop, so the refusal comes from the price not
        // being positive. The negative row works the same way for a short.
        QTest::newRow("zero stop") << true << 100.0 << 0.0 << 103.0;
        QTest::newRow("negative prices") << false << -100.0 << -90.0 << -110.0;
    }

    void refusedPlans()
    {
        QFETCH(bool, isLong);
        QFETCH(double, entry);
        QFETCH(double, stop);
        QFETCH(double, target);
        QCOMPARE(failure([&] {
                     // The object is built for its constructor's check and dropped at once.
                     NativePositionPlan(isLong ? NativePlanSide::long_ : NativePlanSide::short_, entry, stop, target);
                 }),
                 u"Stop and target must be on the correct entry sides"_s);
    }

    void estimates_data()
    {
        QTest::addColumn<double>("account");
        QTest::addColumn<double>("risk");
        QTest::addColumn<double>("stopDistance");
        QTest::addColumn<double>("lots");
        QTest::addColumn<double>("riskMoney");
        QTest::addColumn<double>("rewardMoney");
        // 1% of 10,000 is 100. A distance of 1 costs 100 per lot with the default instrument, so
        // that buys exactly one lot.
        QTest::newRow("one lot") << 10'000.0 << 1.0 << 1.0 << 1.0 << 100.0 << 200.0;
        // 0.5% of 1,000 is 5, and a distance of 3 costs 300 per lot. 5 / 300 = 0.0167 is cut to
        // 0.01 lots, so the money at risk is 3, below the 5 allowed.
        QTest::newRow("rounded down") << 1'000.0 << 0.5 << 3.0 << 0.01 << 3.0 << 6.0;
        // 5 / 600 = 0.0083 is under the smallest step of 0.01, so the result is zero lots, not an
        // error or a lot size above the allowed risk.
        QTest::newRow("below the minimum") << 1'000.0 << 0.5 << 6.0 << 0.0 << 0.0 << 0.0;
        // The full 10,000,000 would pay for 100,000 lots; the cap leaves 100, and the money
        // figures follow the capped size.
        QTest::newRow("capped") << 10'000'000.0 << 100.0 << 1.0 << 100.0 << 10'000.0 << 20'000.0;
        QTest::newRow("whole risk") << 1'000.0 << 100.0 << 5.0 << 2.0 << 1'000.0 << 2'000.0;
    }

    void estimates()
    {
        QFETCH(double, account);
        QFETCH(double, risk);
        QFETCH(double, stopDistance);
        QFETCH(double, lots);
        QFETCH(double, riskMoney);
        QFETCH(double, rewardMoney);
        // A target at twice the stop distance.
        const NativePositionPlan plan(NativePlanSide::long_, 1000, 1000 - stopDistance, 1000 + 2 * stopDistance);
        const NativePlanEstimate estimate = plan.estimate(NativePlanInstrument(), account, risk);
        QCOMPARE(estimate.lots, lots);
        QCOMPARE(estimate.riskMoney, riskMoney);
        QCOMPARE(estimate.rewardMoney, rewardMoney);
        // The default instrument has 100 ticks to one unit of price: a distance of 3 is 300 ticks,
        // and the target at twice that is 600.
        QCOMPARE(estimate.stopTicks, stopDistance * 100);
        QCOMPARE(estimate.targetTicks, stopDistance * 200);
        QVERIFY(!estimate.marginVerified);
    }

    void refusedEstimates()
    {
        const NativePositionPlan plan(NativePlanSide::short_, 100, 103, 94);
        const NativePlanInstrument instrument;
        const QString bad = u"Finite account size, risk and margin required"_s;
        // Exactly 100 percent is allowed, as the "whole risk" row shows, so this value is just
        // past the upper limit.
        QCOMPARE(failure([&] { plan.estimate(instrument, 1000, 100.0001); }), bad);
        QCOMPARE(failure([&] { plan.estimate(instrument, 1000, 0); }), bad);
        QCOMPARE(failure([&] { plan.estimate(instrument, 0, 1); }), bad);
        QCOMPARE(failure([&] { plan.estimate(instrument, std::numeric_limits<double>::infinity(), 1); }), bad);
        // 1e308 is finite and passes the input check, but multiplied by 100 it exceeds the range
        // of a double. That gets a message of its own.
        QCOMPARE(failure([&] { plan.estimate(instrument, 1e308, 100); }), u"Position estimate exceeds numeric range"_s);
    }

    void newPositions()
    {
        const NativeAnchor entry(1'700'000'000, 2000);
        // A range of 100 puts the stop 100 below and the target 200 above the entry. Both anchors
        // share the time 3,600 s after it.
        const NativeDrawingRef near = createNativePositionDrawing(entry, u"p1"_s, u"long_position"_s, 100, 3600);
        QCOMPARE(near->tool(), u"long_position"_s);
        QCOMPARE(near->anchors(), (QList<NativeAnchor>{entry, NativeAnchor(1'700'003'600, 1900),
                                                       NativeAnchor(1'700'003'600, 2200)}));
        QVERIFY(isNativePositionDrawing(*near));
        const NativeDrawingRef cut = createNativePositionDrawing(entry, u"p2"_s, u"long_position"_s, 600, 60);
        // The requested 600 is limited to 480, which is 24% of the entry at 2,000. The target
        // stays at twice the limited distance: 2,000 + 960.
        QCOMPARE(cut->anchors()[1].price(), 1520.0);
        QCOMPARE(cut->anchors()[2].price(), 2960.0);
        const NativeDrawingRef shortPlan = createNativePositionDrawing(entry, u"p3"_s, u"short_position"_s, 1e-9, 60);
        // A tiny range is raised to a millionth of the entry, here 0.002, so stop and target
        // cannot collapse onto the entry.
        QCOMPARE(shortPlan->anchors()[1].price(), 2000 + 2000 * 0.000001);
        QCOMPARE(shortPlan->anchors()[2].price(), 2000 - 2 * 2000 * 0.000001);
        // Its stop lies above, its target below the entry: a valid short plan.
        NativePositionPlan(NativePlanSide::short_, 2000, shortPlan->anchors()[1].price(),
                           shortPlan->anchors()[2].price());

        const QString bad = u"A finite positive planning range is required"_s;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // A tool that is not a position gets the same message as a bad number.
        QCOMPARE(failure([&] { createNativePositionDrawing(entry, u"p"_s, u"trend_line"_s, 100, 60); }), bad);
        QCOMPARE(failure([&] { createNativePositionDrawing(NativeAnchor(0, 0), u"p"_s, u"long_position"_s, 100, 60); }),
                 bad);
        // The price is valid here, so the NaN time alone has to cause the refusal.
        QCOMPARE(failure([&] { createNativePositionDrawing(NativeAnchor(nan, 10), u"p"_s, u"long_position"_s, 1, 60); }),
                 bad);
        QCOMPARE(failure([&] { createNativePositionDrawing(entry, u"p"_s, u"long_position"_s, 0, 60); }), bad);
        QCOMPARE(failure([&] { createNativePositionDrawing(entry, u"p"_s, u"short_position"_s, 10, nan); }), bad);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestPositionPlan)
#include "test_position_plan.moc"
