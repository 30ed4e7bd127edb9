/*
 * Pins the shapes that drawings stored with geometry version 1 keep, and which tools fall through
 * to other projections. Nearly all cases go through the general entry point by way of `legacy`, so
 * the choice between projections is tested along with the geometry; one case calls the version-1
 * projection directly. Expected values are exact point counts and coordinates on a 300 × 200 plot
 * where anchors are already pixels.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/version1_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestVersion1Geometry : public QObject {
    Q_OBJECT

    // Through the general projection, version 1 unless said otherwise, on an identity 300 × 200 plot.
    static NativePrimitives legacy(const QString& tool, std::initializer_list<QPointF> points,
                                   NativeDrawingOptions options = {.geometryVersion = 1})
    {
        QList<NativeAnchor> anchors;
        for (const QPointF& point : points) {
            anchors.append(NativeAnchor(point.x(), point.y()));
        }
        return projectNativeDrawing(NativeDrawing(u"l"_s, tool, anchors, std::move(options)),
                                    NativeDrawingViewport::identity(300, 200));
    }

    static QStringList texts(const NativePrimitives& primitives)
    {
        QStringList list;
        for (const NativePrimitive& primitive : primitives) {
            if (primitive.kind() == u"text") {
                list.append(primitive.text());
            }
        }
        return list;
    }

private Q_SLOTS:
    void routing()
    {
        // A version-1 retracement and a version-2 spiral are not drawn here.
        const NativePrimitives spiral2 = legacy(u"fib_spiral"_s, {{100, 100}, {120, 100}}, {});
        QVERIFY(spiral2.size() > 1);
        // The same anchors give one primitive in version 1 and several without it, which shows
        // that the version picks the projection.
        QCOMPARE(legacy(u"fib_spiral"_s, {{100, 100}, {120, 100}}).size(), 1);
        QVERIFY(legacy(u"fib_retracement"_s, {{10, 10}, {50, 50}}).size() > 1);
        // A version-1 pitchfan with three anchors belongs to the pitchfan projection.
        QVERIFY(legacy(u"pitchfan"_s, {{10, 10}, {50, 50}, {60, 20}})[0].fields().dashed.value_or(false));
        // With two anchors instead of three the pitchfan stays with version 1.
        QCOMPARE(legacy(u"pitchfan"_s, {{10, 100}, {50, 50}}).size(), 4);
        QVERIFY_THROWS_EXCEPTION(
            ChartArgumentError,
            projectVersion1NativeDrawing(NativeDrawing(u"l"_s, u"gannbox"_s, {NativeAnchor(0, 0)}, {.geometryVersion = 1}),
                                       NativeDrawingViewport::identity(std::numeric_limits<double>::infinity(), 10)));
        // Two anchors are too few for this tool.
        QVERIFY_THROWS_EXCEPTION(ChartArgumentError, legacy(u"fib_trend_time"_s, {{0, 0}, {10, 10}}));
    }

    void boxesAndFans()
    {
        const NativePrimitives box = legacy(u"gannbox"_s, {{10, 10}, {50, 90}}, {.showBackground = true, .geometryVersion = 1});
        QCOMPARE(box.size(), 9);
        QVERIFY(!box[0].fill());
        // A quarter of the width: 10 + 0.25 × (50 − 10) = 20, over the full height from 10 to 90.
        QCOMPARE(box[1].points(), (QList<QPointF>{{20, 10}, {20, 90}}));
        QCOMPARE(legacy(u"gannbox_fan"_s, {{10, 100}, {50, 90}}).size(), 7);
        // Anchor and direction both point up and left of the plot, so nothing crosses it.
        QVERIFY(legacy(u"gannbox_fan"_s, {{-10, -10}, {-50, -20}}).isEmpty());
    }

    void extensionAndTimeZones()
    {
        const NativePrimitives extension = legacy(u"fib_trend_ext"_s, {{0, 100}, {250, 110}, {50, 105}},
                                                  {.levels = QList<double>{1, 0.618, 0.618}, .geometryVersion = 1});
        // Captions follow the order of the list, and the repeated 0.618 is kept.
        QCOMPARE(texts(extension), (QStringList{u"100.0%"_s, u"61.8%"_s, u"61.8%"_s}));
        // The line reaches the second anchor at 250. In the next case that anchor lies at 20, and
        // the line ends at 110, 60 px beyond the third anchor at 50.
        QCOMPARE(extension[0].points()[1].x(), 250.0);
        const NativePrimitives shortLines = legacy(u"fib_trend_ext"_s, {{0, 100}, {20, 110}, {50, 105}},
                                                   {.levels = QList<double>{1}, .geometryVersion = 1});
        QCOMPARE(shortLines[0].points()[1].x(), 110.0);

        const NativePrimitives zones =
            legacy(u"fib_timezone"_s, {{10, 50}, {20, 50}}, {.levels = QList<double>{0.5, 1.5}, .geometryVersion = 1});
        // The levels 0.5 and 1.5 have no effect; the zones are the Fibonacci numbers with 1 taken
        // once.
        QCOMPARE(texts(zones), (QStringList{u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"5"_s, u"8"_s, u"13"_s, u"21"_s}));
    }

    void circlesSpiralAndProjection()
    {
        const NativePrimitives arcs = legacy(u"fib_speed_resist_arcs"_s, {{100, 100}, {100, 60}},
                                             {.levels = QList<double>{1}, .geometryVersion = 1});
        // 33 points make 32 steps, so index 16 is the middle of the arc. The radius is 100 − 60 =
        // 40, and the middle lies at 100 + 40 = 140, on the side away from the second anchor.
        QCOMPARE(arcs[0].points().size(), 33);
        QCOMPARE(arcs[0].points()[16], QPointF(100, 140));
        const NativePrimitives circles = legacy(u"fib_circles"_s, {{100, 100}, {130, 140}},
                                                {.levels = QList<double>{0, 1, 1}, .geometryVersion = 1});
        // The distance between the anchors is √(30² + 40²) = 50, so the first circle has the
        // radius of level 1 and starts at 100 + 50 on the horizontal.
        QCOMPARE(circles.size(), 2);
        QCOMPARE(circles[0].points().size(), 65);
        QCOMPARE(circles[0].points()[0], QPointF(150, 100));

        const NativePrimitives spiral = legacy(u"fib_spiral"_s, {{100, 100}, {120, 100}});
        QCOMPARE(spiral[0].points().size(), 129);
        // Index 64 is the middle of 129 points, where the spiral passes through the second anchor.
        QCOMPARE(spiral[0].points()[64], QPointF(120, 100));

        const NativePrimitives projection = legacy(u"projection"_s, {{10, 10}, {60, 10}});
        QCOMPARE(projection.size(), 4);
        QCOMPARE(projection.last().kind(), u"text"_s);
        // The caption carries two points, both at the second anchor's x.
        QCOMPARE(projection.last().points()[0], QPointF(60, 10));
        QCOMPARE(projection.last().points()[1].x(), 60.0);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestVersion1Geometry)
#include "test_version1_geometry.moc"
