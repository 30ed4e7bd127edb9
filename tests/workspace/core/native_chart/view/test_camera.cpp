/*
 * Checks how the chart camera turns updates, zooms, pans and fits into a visible bar count, an
 * offset from the newest candle, a follow flag and an optional stored price range. Time gestures
 * receive the candle count with each call and clamp the offset against it. Price gestures receive
 * the range on screen and store a new range together with a matching transform. Most tests first
 * move the camera off its defaults, then attach a spy to the changed signal, so that only the call
 * under test is counted. Each test builds its own camera, so none depends on the order in which
 * they run.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/view/camera.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace velk::workspace;

using CameraCall = std::function<void(NativeChartCamera&)>;
// Test data columns are stored through Qt's meta-type system. The macro specialises a Qt template,
// so it has to stay at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(CameraCall)

namespace {

// What the chart view reads of a camera, to tell whether a call changed it.
struct CameraState {
    double visibleBars;
    double offset;
    bool follow;
    QString scaleMode;
    bool inverted;
    std::optional<NativePriceRange> prices;
    // Only presence is recorded. That is enough here because the compared camera starts without a
    // stored price range, so a gesture that wrongly stored one would turn this to true.
    bool hasTransform;

    explicit CameraState(const NativeChartCamera& camera)
        : visibleBars(camera.visibleBars())
        , offset(camera.offset())
        , follow(camera.follow())
        , scaleMode(camera.scaleMode())
        , inverted(camera.inverted())
        , prices(camera.prices())
        , hasTransform(camera.transform().has_value())
    {
    }
    // Doubles are compared exactly, with no tolerance. A NaN that got into any number would also
    // make the states differ, since NaN is not equal to itself.
    friend bool operator==(const CameraState&, const CameraState&) = default;
};

// The slot index at the plot's left edge when not following.
double firstSlot(const NativeChartCamera& camera, double candles)
{
    // With 1000 candles, 100 visible bars and an offset of 200 the left edge is slot 700 and the
    // right edge slot 800. A negative offset puts the right edge past the newest candle.
    return candles - camera.visibleBars() - camera.offset();
}

using velk::testing::nearlyEqual;

class TestCamera : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsFollowingWithAutoScale()
    {
        const NativeChartCamera camera;
        QCOMPARE(camera.visibleBars(), 100.0);
        // A negative offset is empty space: 18 of the 100 visible slots lie to the right of the
        // newest candle. A fit without a margin setting returns to this same value.
        QCOMPARE(camera.offset(), -18.0);
        QVERIFY(camera.follow());
        QCOMPARE(camera.scaleMode(), QStringLiteral("regular"));
        QVERIFY(!camera.inverted());
        QVERIFY(!camera.rightMarginBars() && !camera.rightMarginFraction());
        QVERIFY(!camera.prices() && !camera.transform());
    }

    // The lowest offset is minus the larger of the margin and 35 % of the visible bars: 100 bars
    // give -35, and a margin of 50 wins with -50 while one of 5 does not. The highest keeps 65 %
    // of the width filled, 1000 - 65 = 935, but with few candles it stops half a slot short of the
    // count, 20 - 0.5 = 19.5, and it never goes below 0. The bar count itself is held between 10
    // and 5000 first, so 3 bars are limited as 10: -3.5 and 993.5.
    void updateHoldsTheViewOnTheData_data()
    {
        QTest::addColumn<qint64>("candles");
        QTest::addColumn<double>("visible");
        QTest::addColumn<std::optional<double>>("marginBars");
        QTest::addColumn<double>("storedVisible");
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        const std::optional<double> none;
        QTest::newRow("1000 candles") << qint64(1000) << 100.0 << none << 100.0 << -35.0 << 935.0;
        QTest::newRow("20 candles") << qint64(20) << 100.0 << none << 100.0 << -35.0 << 19.5;
        QTest::newRow("no candles") << qint64(0) << 100.0 << none << 100.0 << -35.0 << 0.0;
        QTest::newRow("wider margin") << qint64(1000) << 100.0 << std::optional(50.0) << 100.0 << -50.0 << 935.0;
        QTest::newRow("narrower margin") << qint64(1000) << 100.0 << std::optional(5.0) << 100.0 << -35.0 << 935.0;
        QTest::newRow("too few bars") << qint64(1000) << 3.0 << none << 10.0 << -3.5 << 993.5;
        QTest::newRow("too many bars") << qint64(100'000) << 9'000.0 << none << 5'000.0 << -1'750.0 << 96'750.0;
    }

    void updateHoldsTheViewOnTheData()
    {
        QFETCH(qint64, candles);
        QFETCH(double, visible);
        QFETCH(std::optional<double>, marginBars);
        QFETCH(double, storedVisible);
        QFETCH(double, lowest);
        QFETCH(double, highest);
        NativeChartCamera camera;
        camera.setRightMarginBars(marginBars);
        QSignalSpy changed(&camera, &NativeChartCamera::changed);
        // A billion slots lies far outside the limits of each row, so the stored offset is the
        // limit itself. Leaving out the last argument also turns off the follow flag a new camera
        // starts with.
        camera.update(candles, visible, -1e9);
        QCOMPARE(camera.visibleBars(), storedVisible);
        QCOMPARE(camera.offset(), lowest);
        QVERIFY(!camera.follow());
        camera.update(candles, visible, 1e9, true);
        QCOMPARE(camera.offset(), highest);
        QVERIFY(camera.follow());
        // Zero lies within the limits of every row and must be stored as given. In the row without
        // candles the offset is already 0, so there the third signal comes from the follow flag
        // alone.
        camera.update(candles, visible, 0);
        QCOMPARE(camera.offset(), 0.0);
        QCOMPARE(changed.count(), 3);
    }

    void unusableNumbersChangeNothing_data()
    {
        QTest::addColumn<CameraCall>("call");
        const double nan = std::nan("");
        const double inf = std::numeric_limits<double>::infinity();
        const NativePriceRange range(100, 200);
        QTest::newRow("update, NaN offset") << CameraCall([=](NativeChartCamera& c) { c.update(100, 50, nan); });
        QTest::newRow("update, infinite bars") << CameraCall([=](NativeChartCamera& c) { c.update(100, inf, 0); });
        QTest::newRow("update, negative count") << CameraCall([](NativeChartCamera& c) { c.update(-1, 50, 0); });
        QTest::newRow("fit, negative count") << CameraCall([](NativeChartCamera& c) { c.fit(-1); });
        QTest::newRow("zoomTime, zero factor") << CameraCall([](NativeChartCamera& c) { c.zoomTime(100, 0, 0.5); });
        QTest::newRow("zoomTime, NaN anchor") << CameraCall([=](NativeChartCamera& c) { c.zoomTime(100, 2, nan); });
        QTest::newRow("zoomTime, negative count") << CameraCall([](NativeChartCamera& c) { c.zoomTime(-5, 2, 0.5); });
        QTest::newRow("panTime, zero width") << CameraCall([](NativeChartCamera& c) { c.panTime(100, 10, 0); });
        QTest::newRow("panTime, NaN movement") << CameraCall([=](NativeChartCamera& c) { c.panTime(100, nan, 600); });
        QTest::newRow("zoomPrice, negative factor")
            << CameraCall([=](NativeChartCamera& c) { c.zoomPrice(range, std::nullopt, -2, 0.5); });
        QTest::newRow("zoomPrice, infinite anchor")
            << CameraCall([=](NativeChartCamera& c) { c.zoomPrice(range, std::nullopt, 2, inf); });
        QTest::newRow("panPrice, negative height")
            << CameraCall([=](NativeChartCamera& c) { c.panPrice(range, std::nullopt, 10, -400); });
        // Dragging by the full height moves the range by its whole span, here to 1e15 up to 2e15,
        // so the upper end passes the limit.
        QTest::newRow("panPrice beyond 1e15")
            << CameraCall([](NativeChartCamera& c) { c.panPrice(NativePriceRange(0, 1e15), std::nullopt, 400, 400); });
        // Dividing the span of 1 by 1e12 leaves 1e-12, while neighbouring doubles near 1e14 are
        // about 0.016 apart. Both ends would round to the same price, so the zoom must be refused.
        QTest::newRow("zoomPrice below the resolution")
            << CameraCall([](NativeChartCamera& c) { c.zoomPrice(NativePriceRange(1e14, 1e14 + 1), std::nullopt, 1e12, 0.5); });
        QTest::newRow("unknown scale mode") << CameraCall([](NativeChartCamera& c) {
            // The exception is caught inside the lambda, so the caller still goes on to check that
            // the throwing setter left the state alone and sent no signal.
            QVERIFY_THROWS_EXCEPTION(ChartArgumentError, c.setScaleMode(QStringLiteral("percent")));
        });
    }

    void unusableNumbersChangeNothing()
    {
        QFETCH(CameraCall, call);
        NativeChartCamera camera;
        // Moves the camera off its defaults, with offset 200 and follow off, so that a call
        // falling back to the defaults would show up as a change.
        camera.update(1000, 100, 200);
        const CameraState before(camera);
        QSignalSpy changed(&camera, &NativeChartCamera::changed);
        call(camera);
        QVERIFY(CameraState(camera) == before);
        QCOMPARE(changed.count(), 0);
    }

    // The fraction counts against the 100 bars a fit shows, so 0.1 gives 10 empty slots and takes
    // precedence over the 7 bars set beside it. With neither set, the margin is 18 slots.
    void fitShowsTheNewestCandlesWithTheMargin_data()
    {
        QTest::addColumn<std::optional<double>>("marginBars");
        QTest::addColumn<std::optional<double>>("marginFraction");
        QTest::addColumn<double>("offset");
        const std::optional<double> none;
        QTest::newRow("no margin set") << none << none << -18.0;
        QTest::newRow("fraction wins") << std::optional(7.0) << std::optional(0.1) << -10.0;
        QTest::newRow("bars") << std::optional(5.0) << none << -5.0;
    }

    void fitShowsTheNewestCandlesWithTheMargin()
    {
        QFETCH(std::optional<double>, marginBars);
        QFETCH(std::optional<double>, marginFraction);
        QFETCH(double, offset);
        NativeChartCamera camera;
        // Everything a fit resets is first set to something else: the width, the offset, the
        // follow flag and the stored prices. The spy comes after these setters, and the whole
        // reset must arrive as one signal.
        camera.update(1000, 40, 300);
        camera.setPrices(NativePriceRange(1, 2), NativePriceTransform(false, QStringLiteral("regular"), 2, 1));
        camera.setRightMarginBars(marginBars);
        camera.setRightMarginFraction(marginFraction);
        QSignalSpy changed(&camera, &NativeChartCamera::changed);
        camera.fit(1000);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(camera.visibleBars(), 100.0);
        QCOMPARE(camera.offset(), offset);
        QVERIFY(camera.follow());
        QVERIFY(!camera.prices() && !camera.transform());
    }

    void zoomTimeKeepsTheCandleUnderTheAnchor_data()
    {
        QTest::addColumn<double>("anchor");
        QTest::addColumn<double>("factor");
        QTest::newRow("left edge, in") << 0.0 << 2.0;
        QTest::newRow("right edge, in") << 1.0 << 2.0;
        QTest::newRow("middle, out") << 0.5 << 0.5;
        QTest::newRow("beyond the right edge") << 1.5 << 2.0;
    }

    void zoomTimeKeepsTheCandleUnderTheAnchor()
    {
        QFETCH(double, anchor);
        QFETCH(double, factor);
        NativeChartCamera camera;
        // The view covers slots 700 to 800, far enough from both limits that no zoom in the table
        // gets clamped, which would move the candle under the anchor. Follow is switched on so
        // that the last check can see the zoom switch it off.
        camera.update(1000, 100, 200, true);
        const double a = std::clamp(anchor, 0.0, 1.0);
        // The slot under the anchor, with the anchor limited to the plot as the camera does it.
        // For the right edge this is 700 + 100 = 800; zooming in by 2 leaves 50 bars, so the left
        // edge must move to 750.
        const double before = firstSlot(camera, 1000) + a * camera.visibleBars();
        QSignalSpy changed(&camera, &NativeChartCamera::changed);
        camera.zoomTime(1000, factor, anchor);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(camera.visibleBars(), 100 / factor);
        QCOMPARE(firstSlot(camera, 1000) + a * camera.visibleBars(), before);
        QVERIFY(!camera.follow());
    }

    void panTimeScrollsBySlotsOfTheWidth()
    {
        NativeChartCamera camera;
        camera.update(1000, 100, 200, true);
        // 100 bars on 600 pixels make 6 pixels a slot, so 60 pixels to the right bring in 10 older
        // slots: 200 becomes 210. The second drag asks for 1000 slots the other way and stops at
        // the lower limit.
        camera.panTime(1000, 60, 600);
        QCOMPARE(camera.offset(), 210.0);
        QVERIFY(!camera.follow());
        camera.panTime(1000, -6'000, 600);
        QCOMPARE(camera.offset(), -35.0);
    }

    // A factor of 2 halves the span of 100 to 50, and the anchor runs from 0 at the top to 1 at
    // the bottom. At the top 200 stays put, giving 150 to 200; in the middle 150 does, giving 125
    // to 175. On an inverted scale the top shows the minimum, so 100 stays. An anchor of -3 counts
    // as 0.
    void zoomPriceKeepsThePriceUnderTheAnchor_data()
    {
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<double>("anchor");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("top") << false << 0.0 << 150.0 << 200.0;
        QTest::newRow("bottom") << false << 1.0 << 100.0 << 150.0;
        QTest::newRow("middle") << false << 0.5 << 125.0 << 175.0;
        QTest::newRow("inverted top is the minimum") << true << 0.0 << 100.0 << 150.0;
        QTest::newRow("anchor clamped") << false << -3.0 << 150.0 << 200.0;
    }

    void zoomPriceKeepsThePriceUnderTheAnchor()
    {
        QFETCH(bool, inverted);
        QFETCH(double, anchor);
        QFETCH(double, min);
        QFETCH(double, max);
        NativeChartCamera camera;
        camera.setInverted(inverted);
        QSignalSpy changed(&camera, &NativeChartCamera::changed);
        camera.zoomPrice(NativePriceRange(100, 200), std::nullopt, 2, anchor);
        QCOMPARE(changed.count(), 1);
        QVERIFY(camera.prices() && camera.transform());
        QCOMPARE(camera.prices()->min(), min);
        QCOMPARE(camera.prices()->max(), max);
        QCOMPARE(camera.transform()->scaleMode(), QStringLiteral("regular"));
        QCOMPARE(camera.transform()->invertScale(), inverted);
        // On a regular scale the transform's domain is the price range itself, so both must carry
        // the same numbers.
        QCOMPARE(camera.transform()->domainMin(), min);
        QCOMPARE(camera.transform()->domainMax(), max);
    }

    void priceGesturesWorkInTheChosenTransform()
    {
        NativeChartCamera camera;
        camera.setScaleMode(QStringLiteral("log"));
        const NativePriceRange shown(100, 10'000);
        // Without a transform the camera builds a log one: zooming by 2 at
        // the bottom halves the decades shown.
        camera.zoomPrice(shown, std::nullopt, 2, 1);
        QCOMPARE(camera.transform()->scaleMode(), QStringLiteral("log"));
        // Only measures distances on the log scale: 100 to 10,000 is two decades, so the zoomed
        // range should span one, up to about 1000.
        const NativePriceTransform reference(false, QStringLiteral("log"), 10'000, 100);
        QCOMPARE(camera.prices()->min(), 100.0);
        // A copy, because the pan below replaces the camera's stored transform and the checks need
        // the old values.
        const NativePriceTransform stored = *camera.transform();
        QVERIFY(nearlyEqual(stored.domainMax() - stored.domainMin(), (reference.forward(10'000) - reference.forward(100)) / 2));
        QVERIFY(nearlyEqual(stored.domainMin(), stored.forward(100)));
        // The stored log transform is reused while the mode matches.
        const NativePriceRange now = *camera.prices();
        camera.panPrice(now, std::nullopt, 100, 400);
        QCOMPARE(camera.transform()->logBase(), stored.logBase());
        const double span = stored.domainMax() - stored.domainMin();
        // 100 of 400 pixels is a quarter of the height, so the domain moves up by a quarter of its
        // span, measured in log units and not in prices.
        QVERIFY(nearlyEqual(camera.transform()->domainMin(), stored.domainMin() + span / 4));
        QVERIFY(camera.prices()->min() > 100);

        // A transform passed by the chart view wins, inverted drags go the
        // other way.
        const NativePriceTransform upsideDown(true, QStringLiteral("regular"), 200, 100);
        // A quarter of the span of 100 is 25, and the inverted scale turns the drag downwards: 75
        // to 175. The stored transform stays regular although the camera's own mode is still log.
        camera.panPrice(NativePriceRange(100, 200), upsideDown, 100, 400);
        QCOMPARE(camera.prices()->min(), 75.0);
        QCOMPARE(camera.prices()->max(), 175.0);
        QCOMPARE(camera.transform()->scaleMode(), QStringLiteral("regular"));
        // Stored transforms take the camera's inversion.
        QVERIFY(!camera.transform()->invertScale());
    }

    void dragDownShowsHigherPrices()
    {
        NativeChartCamera camera;
        // 40 of 400 pixels is a tenth of the height, so a span of 100 moves by 10, from 100 to 110
        // at the lower end.
        camera.panPrice(NativePriceRange(100, 200), std::nullopt, 40, 400);
        QCOMPARE(camera.prices()->min(), 110.0);
        QCOMPARE(camera.prices()->max(), 210.0);
    }

    void scaleModeAndInversionReachTheStoredRange()
    {
        NativeChartCamera camera;
        QSignalSpy changed(&camera, &NativeChartCamera::changed);
        // The transform comes with a domain of 50 to 300, but the stored one is fitted to the
        // prices, so its upper end is the log position of 200 and not of 300.
        camera.setPrices(NativePriceRange(100, 200), NativePriceTransform(false, QStringLiteral("log"), 300, 50));
        QVERIFY(nearlyEqual(camera.transform()->domainMax(), camera.transform()->forward(200)));
        camera.setInverted(true);
        QVERIFY(camera.transform()->invertScale());
        QVERIFY(camera.prices());
        // Inverting keeps the stored range and only flips its transform, whereas changing the
        // scale mode drops both. The five signals counted at the end are one for each setter call
        // and one for resetPrice.
        camera.setScaleMode(QStringLiteral("indexed100"));
        QCOMPARE(camera.scaleMode(), QStringLiteral("indexed100"));
        QVERIFY(!camera.prices() && !camera.transform());
        camera.setPrices(NativePriceRange(100, 200), NativePriceTransform(false, QStringLiteral("regular"), 300, 50));
        camera.resetPrice();
        QVERIFY(!camera.prices() && !camera.transform());
        QCOMPARE(changed.count(), 5);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestCamera)
#include "test_camera.moc"
