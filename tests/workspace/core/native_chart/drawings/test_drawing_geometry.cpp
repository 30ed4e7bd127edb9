/*
 * Exercises NativeGeometry, which turns calls such as label, ray and arrowHead into a list of
 * primitives. The slots pair a one-anchor drawing, whose options set text size, line width and
 * background, with a 100 by 50 identity viewport, then read the primitives back by index. Those
 * indexes depend on the calls made before, so a call added in the middle shifts the later checks.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/drawing_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestDrawingGeometry : public QObject {
    Q_OBJECT

    static NativeDrawing kitDrawing(NativeDrawingOptions options = {})
    {
        return NativeDrawing(u"g"_s, u"pitchfork"_s, {NativeAnchor(0, 0)}, std::move(options));
    }

private Q_SLOTS:
    void texts()
    {
        QCOMPARE(NativeGeometry::ratio(1, 0), u"n/a"_s);
        // A divisor as small as 5e-13 counts as zero. The two checks after it fix that the sign is
        // dropped, even from negative zero.
        QCOMPARE(NativeGeometry::ratio(1, 5e-13), u"n/a"_s);
        QCOMPARE(NativeGeometry::ratio(-1, 2), u"0.500"_s);
        QCOMPARE(NativeGeometry::ratio(-0.0, 3), u"0.000"_s);
        const NativeDrawing drawing = kitDrawing();
        const NativeDrawingViewport viewport = NativeDrawingViewport::identity(100, 50);
        const NativeGeometry kit(drawing, viewport);
        QCOMPARE(kit.price(1234.5), u"1234.500"_s);
        // Magnitude picks the number of decimals: 0.5 gets six, while -2 gets three just as 1234.5
        // does.
        QCOMPARE(kit.price(0.5), u"0.500000"_s);
        QCOMPARE(kit.price(-2), u"-2.000"_s);
    }

    void labels()
    {
        const NativeDrawing drawing = kitDrawing({.textSize = 10});
        const NativeDrawingViewport viewport = NativeDrawingViewport::identity(100, 50);
        NativeGeometry kit(drawing, viewport);
        kit.label({1, 1}, QString());
        kit.boxLabel({1, 1}, QString());
        QVERIFY(kit.primitives().isEmpty());
        kit.label({0, 0}, u"AB\nC"_s);
        // The second point is the far corner: two characters at size 10 give 2 × 10 × 0.6 = 12
        // across, and two lines of 13 give 26 down.
        QCOMPARE(kit.primitives()[0].points()[1], QPointF(12, 26));
        kit.boxLabel({0, 0}, u"x"_s, u"muted"_s);
        QCOMPARE(kit.primitives()[1].kind(), u"polygon"_s);
        QVERIFY(kit.primitives()[1].fill());
        // boxLabel adds its polygon before its text, so the text sits at index 2, inset by (6, 4)
        // from the given point.
        QCOMPARE(kit.primitives()[2].points()[0], QPointF(6, 4));
        QCOMPARE(kit.primitives()[2].tone(), std::optional<QString>(u"muted"_s));

        const NativeDrawing plain = kitDrawing({.showBackground = false, .showRatios = false});
        NativeGeometry bare(plain, viewport);
        bare.polygon({{0, 0}, {1, 0}, {1, 1}});
        bare.ratioGuide({0, 0}, {10, 10}, u"0.5"_s);
        QCOMPARE(bare.primitives().size(), 1);
        QVERIFY(!bare.primitives()[0].fill());
    }

    void arrowsAndRays()
    {
        const NativeDrawing drawing = kitDrawing({.lineWidth = 1});
        const NativeDrawingViewport viewport = NativeDrawingViewport::identity(100, 50);
        NativeGeometry kit(drawing, viewport);
        kit.arrowHead({5, 5}, {5, 5});
        QVERIFY(kit.primitives().isEmpty());
        kit.arrowHead({0, 0}, {20, 0});
        // At line width 1 the head reaches 7 back from the tip, 20 - 7 = 13, and 7 × 0.45 = 3.15
        // to either side.
        QCOMPARE(kit.primitives()[0].points()[1], QPointF(13, 3.15));
        QCOMPARE(kit.primitives()[1].points()[1], QPointF(13, -3.15));

        NativeGeometry rays(drawing, viewport);
        rays.ray({10, 10}, {20, 10});
        // This ray starts right of the plot and points away from it, so it adds no primitive.
        rays.ray({120, 10}, {130, 10});
        QCOMPARE(rays.primitives().size(), 1);
        QCOMPARE(rays.primitives()[0].points()[1], QPointF(100, 10));

        const auto [top, bottom] = kit.extended({5, 40}, {5, 10}, true, true);
        QCOMPARE(top, QPointF(5, 50));
        QCOMPARE(bottom, QPointF(5, 0));
        // A sloping line is extended to the left and right edges without regard to height, so y
        // reaches 100 on a plot 50 high.
        const auto [left, right] = kit.extended({10, 10}, {20, 20}, true, true);
        QCOMPARE(left, QPointF(0, 0));
        QCOMPARE(right, QPointF(100, 100));

        QVERIFY_THROWS_EXCEPTION(ChartArgumentError,
                                 kit.line({0, 0}, {std::numeric_limits<double>::infinity(), 0}));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestDrawingGeometry)
#include "test_drawing_geometry.moc"
