/*
 * Projects Fibonacci drawings onto a small plot and checks the primitives that come out. The fib
 * helper turns points into anchors, builds the drawing and unwraps the projection; lineYs, texts
 * and count then pick out what a test needs by kind. Time maps to x and price to y without
 * scaling, so expected positions follow directly from the anchors. Many checks use fixed indexes,
 * so they also pin the order in which shapes are emitted.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/fibonacci_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <cmath>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestFibonacciGeometry : public QObject {
    Q_OBJECT

    // x = time, y = price on a 200 × 200 plot.
    static NativePrimitives fib(const QString& tool, std::initializer_list<QPointF> points,
                                NativeDrawingOptions options = {},
                                const NativeDrawingViewport& viewport = NativeDrawingViewport::identity(200, 200))
    {
        QList<NativeAnchor> anchors;
        for (const QPointF& point : points) {
            anchors.append(NativeAnchor(point.x(), point.y()));
        }
        // The result is dereferenced at once, so this helper is only for tools that project here.
        // Where a test expects no result, it calls the projection directly.
        return *projectNativeFibonacciDrawing(NativeDrawing(u"f"_s, tool, anchors, std::move(options)), viewport);
    }

    static QList<double> lineYs(const NativePrimitives& primitives)
    {
        QList<double> ys;
        for (const NativePrimitive& primitive : primitives) {
            // Keeps lines that carry no dashed field. The first point is enough for the height
            // because the level lines are horizontal.
            if (primitive.kind() == u"line" && !primitive.fields().dashed) {
                ys.append(primitive.points()[0].y());
            }
        }
        return ys;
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

    static int count(const NativePrimitives& primitives, const QString& kind, bool dashed = false)
    {
        int n = 0;
        for (const NativePrimitive& primitive : primitives) {
            // An unset dashed field counts as solid, so solid and dashed shapes are counted apart
            // and the default call leaves dashed ones out.
            n += primitive.kind() == kind && primitive.fields().dashed.value_or(false) == dashed ? 1 : 0;
        }
        return n;
    }

private Q_SLOTS:
    void frame()
    {
        const NativeDrawingViewport viewport = NativeDrawingViewport::identity(100, 100);
        // There are two ways of not drawing: these tools give an empty result, while a tool
        // handled here throws when it has too few anchors.
        QVERIFY(!projectNativeFibonacciDrawing(NativeDrawing(u"f"_s, u"fib_channel"_s, {NativeAnchor(0, 0)}), viewport));
        QVERIFY(!projectNativeFibonacciDrawing(NativeDrawing(u"f"_s, u"trend_line"_s, {NativeAnchor(0, 0)}), viewport));
        QVERIFY_THROWS_EXCEPTION(ChartArgumentError, fib(u"fib_trend_ext"_s, {{0, 0}, {1, 1}}));
        // The throw macro checks only the exception type, so the message needs its own catch.
        try {
            fib(u"fib_timezone"_s, {{0, 0}});
            QFAIL("one anchor projected");
        } catch (const ChartArgumentError& error) {
            QCOMPARE(error.message(), u"fib_timezone needs 2 anchors"_s);
        }
        const NativePrimitives labelled = fib(u"fib_spiral"_s, {{10, 10}, {30, 50}}, {.text = u"note"_s});
        QCOMPARE(labelled.last().text(), u"note"_s);
        QCOMPARE(labelled.last().points()[0], QPointF(24, 42));
    }

    void retracementAndExtension()
    {
        // y = price: level 0 at the second anchor unless reversed.
        const NativePrimitives plain =
            fib(u"fib_retracement"_s, {{10, 100}, {50, 110}}, {.levels = QList<double>{0, 1}, .showBackground = false});
        // Level 0 sits at 110 and level 1 at 100; reversing swaps them.
        QCOMPARE(lineYs(plain), (QList<double>{110, 100}));
        const NativePrimitives reversed = fib(u"fib_retracement"_s, {{10, 100}, {50, 110}},
                                              {.levels = QList<double>{0, 1}, .reverse = true, .showBackground = false});
        QCOMPARE(lineYs(reversed), (QList<double>{100, 110}));
        // Version 1 without reverse must match version 2 with it, which is why upgrading a
        // retracement turns reverse on.
        const NativePrimitives firstVersion =
            fib(u"fib_retracement"_s, {{10, 100}, {50, 110}},
                {.levels = QList<double>{0, 1}, .showBackground = false, .geometryVersion = 1});
        QCOMPARE(lineYs(firstVersion), lineYs(reversed));

        // The move from the first to the second anchor, 110 - 100 = 10, is applied from the third:
        // 105 + 10 = 115, or 105 - 10 = 95 when reversed.
        QCOMPARE(lineYs(fib(u"fib_trend_ext"_s, {{0, 100}, {10, 110}, {20, 105}}, {.levels = QList<double>{1}})),
                 QList<double>{115});
        QCOMPARE(lineYs(fib(u"fib_trend_ext"_s, {{0, 100}, {10, 110}, {20, 105}},
                            {.levels = QList<double>{1}, .reverse = true})),
                 QList<double>{95});

        // Repeated levels draw once, ascending, with one band between them, in front.
        const NativePrimitives banded =
            fib(u"fib_retracement"_s, {{10, 100}, {50, 110}}, {.levels = QList<double>{0.5, 0.5, 0}, .extendRight = true});
        // The band comes first so that the lines and labels are painted over it. With extendRight,
        // both the band and the line reach the plot edge at x 200.
        QCOMPARE(banded[0].kind(), u"polygon"_s);
        QVERIFY(banded[0].fill());
        QCOMPARE(banded[0].points()[1].x(), 200.0);
        QCOMPARE(lineYs(banded), (QList<double>{110, 105}));
        QCOMPARE(count(banded, u"polygon"_s), 1);
        QCOMPARE(texts(banded), (QStringList{u"0.000 (110.000)"_s, u"0.500 (105.000)"_s}));
        QCOMPARE(banded[1].points()[1].x(), 200.0);
        QCOMPARE(banded[2].points()[0].x(), 13.0);
        // Equal prices make the range zero, and the level must still land on 1.2.
        const NativePrimitives cents = fib(u"fib_retracement"_s, {{10, 1.2}, {50, 1.2}}, {.levels = QList<double>{0.5}});
        QCOMPARE(texts(cents), QStringList{u"0.500 (1.200)"_s});
    }

    void timeZones()
    {
        // The anchors are 20 apart, so the levels fall at x 10, 40, 50 and 410. The last lies
        // outside the 200-wide plot and gets no label.
        const NativePrimitives zones =
            fib(u"fib_timezone"_s, {{10, 50}, {30, 50}}, {.levels = QList<double>{0, 1.5, 2, 20}});
        QCOMPARE(texts(zones), (QStringList{u"0"_s, u"1.5"_s, u"2"_s}));
        QCOMPARE(count(zones, u"polygon"_s), 2);
        QCOMPARE(zones[0].points()[0].x(), 40.0);

        // Bar mode: three bars apart puts level 2 six bars on, whatever the seconds.
        const QList<double> barTimes{0, 10, 11, 100, 101, 102, 150, 151, 152, 153};
        // The anchor times 0 and 100 have indexes 0 and 3, so level 2 is index 6, at time 150; by
        // seconds it would be 200. indexOf gives -1 for a time that isn't in the list, so anchors
        // must use listed times. Each lambda keeps its own copy of the list.
        const NativeDrawingViewport bars({.width = 200,
                                          .height = 100,
                                          .timeToX = [](double t) { return t; },
                                          .priceToY = [](double p) { return p; },
                                          .barIndexAtTime = [barTimes](double t) { return double(barTimes.indexOf(t)); },
                                          .timeAtBarIndex = [barTimes](double i) { return barTimes.value(qsizetype(i)); }});
        const NativePrimitives counted =
            fib(u"fib_timezone"_s, {{0, 50}, {100, 50}}, {.levels = QList<double>{2}, .showBackground = false}, bars);
        QCOMPARE(counted[0].points()[0].x(), 150.0);
    }

    void speedFan()
    {
        const NativePrimitives fan = fib(u"fib_speed_resist_fan"_s, {{20, 180}, {120, 80}});
        QCOMPARE(count(fan, u"line"_s), 11);
        QCOMPARE(count(fan, u"line"_s, true), 12);
        QCOMPARE(fan[0].kind(), u"polygon"_s);
        QCOMPARE(fan[0].points()[0], QPointF(20, 180));
        QVERIFY(texts(fan).contains(u"0"_s));

        // The time levels are given as an empty list because levels given alone would become the
        // time levels too.
        const NativePrimitives beyond = fib(u"fib_speed_resist_fan"_s, {{20, 180}, {120, 80}},
                                            {.levels = QList<double>{1.2}, .timeLevels = QList<double>{}});
        QCOMPARE(count(beyond, u"line"_s), 2);
        QCOMPARE(count(beyond, u"line"_s, true), 0);
        QVERIFY(texts(beyond).contains(u"1.200"_s));

        // Coincident anchors give the fan no direction, so neither lines nor labels may appear.
        const NativePrimitives coincident = fib(u"fib_speed_resist_fan"_s, {{20, 20}, {20, 20}});
        QCOMPARE(count(coincident, u"line"_s), 0);
        QVERIFY(texts(coincident).isEmpty());
    }

    void circlesAndArcs()
    {
        // Levels 0 and -1 give no circle, so only level 1 is drawn. Its 129 points make 128 steps.
        const NativePrimitives circles =
            fib(u"fib_circles"_s, {{50, 50}, {90, 90}}, {.levels = QList<double>{0, -1, 1}, .showBackground = false});
        QCOMPARE(count(circles, u"path"_s), 1);
        QCOMPARE(circles[0].points().size(), 129);

        // The anchors differ by 30 and 40, so level 1 has a radius of 50. Point 32 is the middle
        // of the 65 and lies at y 100 - 50 = 50, towards the second anchor.
        const NativePrimitives upper =
            fib(u"fib_speed_resist_arcs"_s, {{100, 100}, {130, 60}}, {.levels = QList<double>{1}});
        QCOMPARE(upper[0].kind(), u"polygon"_s);
        QCOMPARE(upper[0].points()[0], QPointF(100, 100));
        const QList<QPointF>& arc = upper[1].points();
        QCOMPARE(arc.size(), 65);
        QCOMPARE(arc[32].y(), 50.0);
        // Level 2 doubles the radius to 100, so the full circle starts at (200, 100).
        const NativePrimitives whole = fib(u"fib_speed_resist_arcs"_s, {{100, 100}, {130, 60}},
                                           {.levels = QList<double>{2}, .showBackground = false, .fullCircles = true});
        QCOMPARE(whole[0].points().size(), 129);
        QCOMPARE(whole[0].points()[0], QPointF(200, 100));
    }

    void spirals()
    {
        // Anchors only 1e-10 apart must still project, and to a single primitive.
        const NativePrimitives line = fib(u"fib_spiral"_s, {{10, 10}, {10 + 1e-10, 10}});
        QCOMPARE(line.size(), 1);
        for (const bool reverse : {false, true}) {
            const NativePrimitives turns = fib(u"fib_spiral"_s, {{100, 100}, {120, 100}}, {.reverse = reverse});
            // The path is taken from the end of the list because other primitives may come before
            // it. 32 points make a quarter turn, so y goes from 100 to about 132.36, or to 67.64
            // when reversed.
            const QList<QPointF>& path = turns.last().points();
            // Through the second anchor at k = 0, which is point 257 after the centre.
            QCOMPARE(path[257], QPointF(120, 100));
            QCOMPARE(path[0], QPointF(100, 100));
            // A quarter turn on, the radius has grown by φ, on the side the turn goes.
            QVERIFY(qFuzzyCompare(path[257 + 32].y(), 100 + (reverse ? -1 : 1) * 20 * std::numbers::phi));
        }
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestFibonacciGeometry)
#include "test_fibonacci_geometry.moc"
