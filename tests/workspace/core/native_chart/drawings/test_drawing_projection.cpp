/*
 * Checks how a drawing's anchors become primitives on the plot, from the full projection of single
 * tools down to the steps they share and the reduction of freehand strokes. Most slots go through
 * project, which builds a drawing and projects it over an identity viewport, and then compare the
 * kinds of primitive in order and a few telling points. The stroke slots also watch the layout
 * cached on the drawing, because panning should reuse earlier work without changing a single
 * coordinate. That cache lives with the NativeDrawing object, so these slots keep one drawing
 * across several viewports.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestDrawingProjection : public QObject {
    Q_OBJECT

    // Identity mappings: anchors are screen points.
    static NativeDrawingViewport plot(double width = 100, double height = 50)
    {
        return NativeDrawingViewport::identity(width, height);
    }

    static QList<NativeAnchor> at(std::initializer_list<QPointF> points)
    {
        QList<NativeAnchor> anchors;
        for (const QPointF& point : points) {
            anchors.append(NativeAnchor(point.x(), point.y()));
        }
        return anchors;
    }

    // Each call makes a new drawing, so no cached stroke layout carries over from one call to the
    // next. Tests of the cache have to build their own drawing.
    static NativePrimitives project(const QString& tool, std::initializer_list<QPointF> points,
                                    NativeDrawingOptions options = {}, const NativeDrawingViewport& viewport = plot())
    {
        return projectNativeDrawing(NativeDrawing(u"d"_s, tool, at(points), std::move(options)), viewport);
    }

    // Joins the kinds in drawing order, so one string comparison covers the number, type and
    // stacking of the primitives.
    static QString kinds(const NativePrimitives& primitives)
    {
        QStringList list;
        for (const NativePrimitive& primitive : primitives) {
            list.append(primitive.kind());
        }
        return list.join(u',');
    }

    // Turns the outcome into text: "none" when nothing is thrown, a fixed word for an unavailable
    // tool, and the message itself for an argument error. Other exception types pass through and
    // fail the test.
    static QString failure(const std::function<void()>& run)
    {
        try {
            run();
            return u"none"_s;
        } catch (const NativeDrawingUnavailable&) {
            return u"unavailable"_s;
        } catch (const ChartArgumentError& error) {
            return error.message();
        }
    }

private Q_SLOTS:
    void viewportAndPointerModes()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The viewport is checked even for the cursor, which draws nothing by itself, so a bad
        // size is reported whatever the tool.
        QCOMPARE(failure([] { project(u"cursor"_s, {{1, 1}}, {}, plot(0, 50)); }), u"Finite positive viewport required"_s);
        QCOMPARE(failure([&] { project(u"anchored_vwap"_s, {{1, 1}}, {}, plot(100, nan)); }),
                 u"Finite positive viewport required"_s);
        QVERIFY(project(u"cursor"_s, {{1, 1}}).isEmpty());
        const NativePrimitives labelled = project(u"cursor"_s, {{10, 20}}, {.text = u"hi"_s, .textSize = 10});
        QCOMPARE(kinds(labelled), u"text"_s);
        QCOMPARE(labelled[0].points()[0], QPointF(14, 48));
        // Two characters at size 10 add 2 × 10 × 0.6 = 12 across and one line adds 13 down,
        // measured from the first point.
        QCOMPARE(labelled[0].points()[1], QPointF(14 + 2 * 10 * 0.6, 48 + 13));

        // An unknown tool and a known tool with too few anchors are different errors. The second
        // names the tool and the number it needs.
        QCOMPARE(failure([] { project(u"no_such_tool"_s, {{1, 1}}); }), u"unavailable"_s);
        QCOMPARE(failure([] { project(u"rectangle"_s, {{1, 1}}); }), u"rectangle needs 2 anchors"_s);
        QCOMPARE(failure([] { project(u"double_curve"_s, {{1, 1}, {2, 2}, {3, 3}}); }), u"double_curve needs 4 anchors"_s);
        QCOMPARE(failure([] { project(u"brush"_s, {{1, 1}}); }), u"brush needs 2 anchors"_s);
        // Multiplying by 1e308 and then by 10 overflows to infinity, so a finite anchor gets a
        // non-finite y. The check must therefore look at projected points and not just at the
        // anchors.
        const NativeDrawingViewport overflowing({.width = 100,
                                                 .height = 50,
                                                 .timeToX = [](double t) { return t; },
                                                 .priceToY = [](double p) { return p * 1e308 * 10; }});
        QCOMPARE(failure([&] { project(u"horizontal_line"_s, {{1, 1}}, {}, overflowing); }),
                 u"Non-finite projected geometry"_s);
    }

    void elapsedLabel_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << 0.0 << u"0 s"_s;
        // Seconds are rounded before they are split into units: 59.5 becomes 60 and reads as one
        // minute, not as 60 s.
        QTest::newRow("59.5") << 59.5 << u"1 min"_s;
        QTest::newRow("hour") << 3600.0 << u"1 h"_s;
        QTest::newRow("hour and minute") << 3660.0 << u"1 h 1 min"_s;
        // 90000 is 86400 + 3600. Units that come to zero are left out, which is also why three
        // whole days read simply as 3 d.
        QTest::newRow("day and hour") << 90000.0 << u"1 d 1 h"_s;
        // The sign is dropped: -125 is shown as 125, that is 2 × 60 + 5.
        QTest::newRow("negative") << -125.0 << u"2 min 5 s"_s;
        QTest::newRow("three days") << 259200.0 << u"3 d"_s;
    }

    void elapsedLabel()
    {
        QFETCH(double, seconds);
        QFETCH(QString, label);
        QCOMPARE(NativeProjectionSteps::elapsedLabel(seconds), label);
    }

    void sharedSteps()
    {
        const NativeDrawing drawing(u"d"_s, u"trend_line"_s, at({{0, 0}}), {.textSize = 10});
        const NativeDrawingViewport viewport = plot();
        NativeProjectionSteps steps(drawing, viewport);
        // The longest line sets the width, 3 × 10 × 0.6 = 18, and the two lines of 13 set the
        // height of 26.
        QCOMPARE(steps.textMeasure(u"ab\ncde"_s), QSizeF(18, 26));
        QCOMPARE(steps.priceText(1.5), u"1.500"_s);
        QCOMPARE(steps.priceText(0.25), u"0.250000"_s);
        QCOMPARE(steps.priceText(-2), u"-2.000"_s);
        const NativeDrawing wide(u"d"_s, u"trend_line"_s, at({{0, 0}}));
        QCOMPARE(NativeProjectionSteps(wide, viewport).textMeasure(QString(200, u'x')).width(), 600.0);

        // Infinite lines: extended sides reach the plot edges; a vertical line at x -1 is off the plot.
        steps.infinite({10, 10}, {20, 10}, false, true);
        steps.infinite({10, 10}, {20, 10}, true, true);
        steps.infinite({-1, 10}, {-1, 20}, true, true);
        steps.infinite({0, 10}, {0, 20}, true, true);
        const NativePrimitives lines = steps.primitives();
        // Four calls leave three primitives. The vertical line at x 0 lies on the edge and is
        // still drawn, unlike the one at x -1.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].points(), (QList<QPointF>{{10, 10}, {100, 10}}));
        QCOMPARE(lines[1].points(), (QList<QPointF>{{0, 10}, {100, 10}}));
        QCOMPARE(lines[2].points(), (QList<QPointF>{{0, 0}, {0, 50}}));

        // A pointer inside the box: a pointer line of no length, then the diamond.
        const NativeDrawing note(u"d"_s, u"note"_s, at({{0, 0}}), {.textSize = 9});
        NativeProjectionSteps boxes(note, viewport);
        boxes.labelBox({0, 0}, u"x"_s, QPointF(2, 2), true);
        QCOMPARE(kinds(boxes.primitives()), u"polygon,line,polygon,line,line,text"_s);
        QCOMPARE(boxes.primitives()[1].points()[0], boxes.primitives()[1].points()[1]);
        // The diamond's first corner is 3 above the pointer at (2, 2).
        QCOMPARE(boxes.primitives()[2].points()[0], QPointF(2, -1));
    }

    void lines()
    {
        const NativePrimitives extended = project(u"trend_line"_s, {{10, 10}, {20, 20}}, {.extendRight = true});
        // The 45 degree line leaves through y 50 before it gets to x 100, so the extended end is
        // cut at the height of the plot.
        QCOMPARE(extended[0].points()[1], QPointF(50, 50));
        const NativePrimitives arrowed =
            project(u"trend_line"_s, {{10, 10}, {20, 20}}, {.arrowEnd = true, .extendRight = true});
        QCOMPARE(kinds(arrowed), u"line,line,line"_s);
        // The head sits at the extended and clipped end, not at the second anchor (20, 20), so it
        // stays visible where the line leaves the plot.
        QCOMPARE(arrowed[1].points()[0], QPointF(50, 50));
        QCOMPARE(kinds(project(u"arrow"_s, {{10, 10}, {20, 20}}, {.arrowStart = true})), u"line,line,line,line,line,line"_s);
        // Both anchors are right of the plot, so nothing is drawn. The line in the next check
        // crosses the left edge and is cut at x 0.
        QVERIFY(project(u"trend_line"_s, {{200, 10}, {300, 20}}).isEmpty());
        QCOMPARE(project(u"trend_line"_s, {{-10, 10}, {10, 10}})[0].points()[0], QPointF(0, 10));
        // Coincident anchors: one line of equal points and no arrowhead.
        QCOMPARE(kinds(project(u"arrow"_s, {{5, 5}, {5, 5}})), u"line"_s);

        // The plot is 200 high here so that anchors near y 100 lie on it. The label carries the
        // signed price change from first to second anchor, 98.5 - 100 = -1.5.
        const NativePrimitives info = project(u"info_line"_s, {{0, 100}, {10, 98.5}}, {}, plot(100, 200));
        QCOMPARE(info.last().text(), u"Δ -1.500"_s);
        // Screen y grows downwards, so a line from y 100 to y 0 rises. It covers 100 across and
        // 100 up, which must read as plus 45 degrees.
        QCOMPARE(project(u"trend_angle"_s, {{0, 100}, {100, 0}}, {}, plot(200, 200)).last().text(), u"45.0°"_s);
        QCOMPARE(kinds(project(u"cross_line"_s, {{10, 10}})), u"line,line"_s);
    }

    void shapes()
    {
        // The first two anchors give the direction of the side. When they coincide there is none,
        // and a line is drawn in place of the polygon.
        QCOMPARE(kinds(project(u"rotated_rectangle"_s, {{5, 5}, {5, 5}, {9, 9}})), u"line"_s);
        // A radius of zero still gives the full 64 points, all of them on the centre; point 17 is
        // taken as a sample.
        const NativePrimitives circle = project(u"circle"_s, {{20, 20}, {20, 20}});
        QCOMPARE(circle[0].points().size(), 64);
        QVERIFY(circle[0].fill());
        QCOMPARE(circle[0].points()[17], QPointF(20, 20));
        const NativePrimitives rotated = project(u"rotated_rectangle"_s, {{0, 0}, {10, 0}, {3, 4}});
        // The third anchor only gives the distance from the first side. (3, 4) lies 4 away from
        // it, so the far corners are (10, 4) and (0, 4), and its x of 3 has no effect.
        QCOMPARE(rotated[0].points(), (QList<QPointF>{{0, 0}, {10, 0}, {10, 4}, {0, 4}}));
    }

    void polylinesAndPaths()
    {
        // A closed polyline stays a polygon with the background off; only its fill goes away.
        const NativePrimitives closed =
            project(u"polyline"_s, {{0, 0}, {10, 0}, {10, 10}}, {.closed = true, .showBackground = false});
        QCOMPARE(kinds(closed), u"polygon"_s);
        QVERIFY(!closed[0].fill());
        const NativePrimitives path = project(u"path"_s, {{0, 0}, {10, 0}, {20, 10}});
        QCOMPARE(kinds(path), u"path,line,line,line"_s);
        QCOMPARE(path[2].points()[0], QPointF(20, 10));
    }

    void curves()
    {
        const QPointF start(10, 40);
        const QPointF control(30, 0);
        const QPointF end(60, 40);
        const NativePrimitives first = project(u"curve"_s, {start, control, end}, {.geometryVersion = 1});
        // Version 1 stores the control point second and version 2 stores it last. Swapping the
        // anchors accordingly must give identical curves, or drawings stored under one version
        // would change shape.
        const NativePrimitives second = project(u"curve"_s, {start, end, control}, {.geometryVersion = 2});
        QCOMPARE(kinds(first), u"path"_s);
        QCOMPARE(kinds(second), u"polygon,path"_s);
        // Version 2 puts a polygon in front of the path, hence index 1 here against index 0 for
        // version 1.
        QCOMPARE(first[0].points(), second[1].points());
        // 48 steps along the curve and its starting point make 49.
        QCOMPARE(first[0].points().size(), 49);

        const NativePrimitives extended = project(u"curve"_s, {{20, 20}, {20, 20}, {40, 10}},
                                                  {.extendLeft = true, .extendRight = true, .showBackground = false});
        // With the background off the path itself is at index 0. Extending both sides adds points
        // to that same path, 1057 against the plain 49.
        QCOMPARE(extended[0].points().size(), 1057);
    }

    void cycleLines_data()
    {
        QTest::addColumn<double>("x0");
        QTest::addColumn<double>("x1");
        QTest::addColumn<int>("lines");
        // The distance between the anchors is the period: 20 from x 10 gives lines at 10, 30, 50,
        // 70 and 90.
        QTest::newRow("five cycles") << 10.0 << 30.0 << 5;
        // A period of 0.25 over 100 pixels would give 401 lines. Drawing every fourth leaves 101,
        // one pixel apart, which the test confirms from the second and the last line.
        QTest::newRow("every fourth of 401") << 0.0 << 0.25 << 101;
        // Anchors 1e-10 apart count as having no period, so nothing is drawn.
        QTest::newRow("no period") << 10.0 << 10.0 + 1e-10 << 0;
    }

    void cycleLines()
    {
        QFETCH(double, x0);
        QFETCH(double, x1);
        QFETCH(int, lines);
        const NativePrimitives drawn = project(u"cyclic_lines"_s, {{x0, 10}, {x1, 10}});
        QCOMPARE(drawn.size(), lines);
        if (lines == 101) {
            QCOMPARE(drawn[1].points()[0].x(), 1.0);
            QCOMPARE(drawn.last().points()[0].x(), 100.0);
        }
    }

    void sineLine()
    {
        // Anchors half a pixel apart are too close to make a wave, so the result is empty.
        QVERIFY(project(u"sine_line"_s, {{10, 20}, {10.5, 30}}).isEmpty());
        const NativePrimitives wave = project(u"sine_line"_s, {{0, 20}, {40, 30}});
        // 256 steps and the starting point make 257, and the wave begins exactly on the first
        // anchor.
        QCOMPARE(wave[0].points().size(), 257);
        QCOMPARE(wave[0].points()[0], QPointF(0, 20));
    }

    void freehandStrokes()
    {
        QList<NativeAnchor> far;
        for (int i = 0; i < 1000; ++i) {
            // The x values run from -100 to -109.99, so the whole stroke lies left of the plot and
            // must give no primitives.
            far.append(NativeAnchor(-100 - i * 0.01, 10 + (i % 7)));
        }
        NativeChartLayoutKey key{.plotWidth = 100, .plotHeight = 50};
        NativeDrawingViewportFields fields{.layoutKey = key,
                                           .width = 100,
                                           .height = 50,
                                           .timeToX = [](double t) { return t; },
                                           .priceToY = [](double p) { return p; }};
        const NativeDrawing offPlot(u"b"_s, u"brush"_s, far, {.lineWidth = 3});
        QVERIFY(projectNativeDrawing(offPlot, NativeDrawingViewport(fields)).isEmpty());

        QList<NativeAnchor> on;
        for (int i = 0; i < 1000; ++i) {
            on.append(NativeAnchor(i * 0.09, 20 + 10 * std::sin(i * 0.02)));
        }
        const NativeDrawing brush(u"b"_s, u"highlighter"_s, on);
        const NativePrimitives first = projectNativeDrawing(brush, NativeDrawingViewport(fields));
        QCOMPARE(kinds(first), u"path"_s);
        QCOMPARE(first[0].opacity(), std::optional<double>(0.35));
        // Holding this pointer keeps the first layout alive. Its address cannot be given to a new
        // layout, so the pointer comparisons below are reliable.
        const auto computed = brush.strokeLayoutCache();
        projectNativeDrawing(brush, NativeDrawingViewport(fields));
        // The viewport object is new but its layout key is equal, and that is enough to keep the
        // cached layout. Changing firstIndex alone then has to replace it.
        QCOMPARE(brush.strokeLayoutCache(), computed);
        fields.layoutKey->firstIndex = 3;
        projectNativeDrawing(brush, NativeDrawingViewport(fields));
        QVERIFY(brush.strokeLayoutCache() != computed);
    }

    // Layouts one after another, each a pixel offset, a price offset and a
    // scale, as a chart lays bars: x = time × scale - offset, y = price -
    // priceOffset. A
    // stroke kept from the layout before must come out exactly as a drawing
    // without a kept layout projects it, and its reduction is reused only
    // where the stroke moved as a whole.
    void movedStrokes_data()
    {
        // The three lists run in parallel with one entry for each layout. The first entry of
        // reused is false in all rows, since there is no layout before it.
        QTest::addColumn<QList<QPointF>>("offsets");
        QTest::addColumn<QList<double>>("scales");
        QTest::addColumn<QList<bool>>("reused");
        const auto steps = [](std::initializer_list<QPointF> offsets) { return QList<QPointF>(offsets); };
        QTest::newRow("a pan by whole pixels")
            << steps({{1000, 0}, {1007, 0}, {1003, 0}, {990, 0}}) << QList<double>{1, 1, 1, 1}
            << QList<bool>{false, true, true, true};
        QTest::newRow("a pan with a moved price range")
            << steps({{1000, 0}, {1002, 3.5}, {1002, 4.25}}) << QList<double>{1, 1, 1}
            << QList<bool>{false, true, true};
        QTest::newRow("a pan by a fraction of a pixel")
            << steps({{1000, 0}, {1000.1, 0}}) << QList<double>{1, 1} << QList<bool>{false, true};
        // At scale 1.5 the offset of 1500 puts the stroke's start back at x 0, but its points are
        // now spaced differently, so the reduction is made anew. The later pan by 6 can use it
        // again.
        QTest::newRow("a new bar width")
            << steps({{1000, 0}, {1500, 0}, {1506, 0}}) << QList<double>{1, 1.5, 1.5}
            << QList<bool>{false, false, true};
        // An offset of 1200 moves the stroke to between x -200 and -110. The reduction is carried
        // through that layout and is still there when the stroke comes back.
        QTest::newRow("off the plot and back")
            << steps({{1000, 0}, {1200, 0}, {1000, 0}}) << QList<double>{1, 1, 1}
            << QList<bool>{false, true, true};
        // A stroke first laid out off the plot leaves nothing for the second layout to share, so
        // reuse starts with the third.
        QTest::newRow("first off the plot")
            << steps({{1200, 0}, {1000, 0}, {1001, 0}}) << QList<double>{1, 1, 1}
            << QList<bool>{false, false, true};
    }

    void movedStrokes()
    {
        QFETCH(QList<QPointF>, offsets);
        QFETCH(QList<double>, scales);
        QFETCH(QList<bool>, reused);
        // A scribble that doubles back over 90 px, as a pointer leaves it.
        QList<NativeAnchor> anchors;
        for (int i = 0; i < 1500; ++i) {
            // At an offset of 1000, x runs from 0 to 89.91 and y stays between about 10 and 30.6,
            // so the whole stroke is on the 100 by 50 plot.
            anchors.append(NativeAnchor(1000 + (i % 1000) * 0.09, 20 + 10 * std::sin(i * 0.021) + (i % 13) * 0.05));
        }
        const NativeDrawing kept(u"b"_s, u"brush"_s, anchors);
        // Compares coordinates with plain equality because QPointF's own operator allows a small
        // tolerance, which would hide the rounding differences this test looks for.
        const auto exactly = [](const QList<QPointF>& a, const QList<QPointF>& b) {
            return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                              [](QPointF p, QPointF q) { return p.x() == q.x() && p.y() == q.y(); });
        };
        std::shared_ptr<const NativeStrokeLayout> before;
        for (qsizetype step = 0; step < offsets.size(); ++step) {
            const QPointF offset = offsets[step];
            const double scale = scales[step];
            // firstIndex differs in each step, so the layout key never matches the previous one
            // and the cached layout cannot simply be returned. Reuse has to come from recognising
            // the shift.
            const NativeDrawingViewport viewport(
                {.layoutKey = NativeChartLayoutKey{.firstIndex = double(step), .plotWidth = 100, .plotHeight = 50},
                 .width = 100,
                 .height = 50,
                 .timeToX = [offset, scale](double t) { return t * scale - offset.x(); },
                 .priceToY = [offset](double p) { return p - offset.y(); }});
            const QList<QPointF> stroke = nativeStrokeLayout(kept, viewport);
            // A new drawing has no layout to start from, so this is the result of a full
            // computation.
            const QList<QPointF> fresh = nativeStrokeLayout(NativeDrawing(u"b"_s, u"brush"_s, anchors), viewport);
            QVERIFY2(exactly(stroke, fresh), qPrintable(u"step %1"_s.arg(step)));
            const std::shared_ptr<const NativeStrokeLayout> layout = kept.strokeLayoutCache();
            // Equal data addresses mean that both layouts share one QList buffer, so the reduction
            // was carried over and not rebuilt with equal contents. The before pointer keeps the
            // older buffer alive, which rules out a reused address.
            const bool shared = before && before->kept && layout->kept
                && layout->kept->constData() == before->kept->constData();
            QVERIFY2(shared == reused[step], qPrintable(u"step %1"_s.arg(step)));
            before = layout;
        }
        // All rows end on the plot, so the last layout must hold points. Without this check, empty
        // strokes on both sides would pass the comparison above.
        QVERIFY(!before->points.isEmpty());
    }

    void strokeReduction()
    {
        // With only two points there is nothing between the ends to drop, so the stroke comes back
        // unchanged.
        const QList<QPointF> two{{1, 1}, {50, 20}};
        QCOMPARE(nativeStrokeOnScreen(two, 100, 50, 3), two);
        // Interior points nearer than 1.5 px to the last kept one go; the last always stays.
        const QList<QPointF> close{{0, 0}, {1, 0}, {4, 0}, {4.5, 0.5}, {8, 8}};
        // (1, 0) is 1 px from the start and goes. (4.5, 0.5) is about 0.7 px from the kept (4, 0)
        // and goes too.
        QCOMPARE(nativeStrokeOnScreen(close, 100, 50, 3), (QList<QPointF>{{0, 0}, {4, 0}, {8, 8}}));

        QList<QPointF> straight;
        for (int i = 0; i < 100; ++i) {
            straight.append({double(i), 10});
        }
        // Points on a straight line carry no shape, so 100 of them reduce to the two ends.
        QCOMPARE(simplifyNativeStroke(straight), (QList<QPointF>{{0, 10}, {99, 10}}));
        // The middle point is 0.4 off the line between the ends and is dropped. At 0.41 it stays,
        // so the tolerance is 0.4 with the limit itself included.
        QCOMPARE(simplifyNativeStroke({{0, 0}, {5, 0.4}, {10, 0}}).size(), 2);
        QCOMPARE(simplifyNativeStroke({{0, 0}, {5, 0.41}, {10, 0}}).size(), 3);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestDrawingProjection)
#include "test_drawing_projection.moc"
