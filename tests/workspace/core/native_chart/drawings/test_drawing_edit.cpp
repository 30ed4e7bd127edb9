/*
 * Checks the geometry behind editing chart drawings: which drawing or handle a pointer hits, where
 * the handles lie, and what a drag does to the anchors. Hit tests run on a 200 by 200 identity
 * viewport, so times and prices can be read as pixels and expected distances worked out by hand.
 * Move tests use hourly bars with a weekend gap and pass a pair of functions that turn time into a
 * bar index and back, because drags are measured in bars. Moves return a drawing and leave the one
 * they were given unchanged.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/drawing_edit.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <cmath>
#include <functional>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

// Hourly bars from Friday 12:00 to 21:00 (index 0 … 9), then, after the
// weekend, from Monday 00:00 (index 10 … 19).
struct WeekendBars {
    static constexpr double friday = 1'700'222'400;
    // Nine hours lead from the first bar to Friday's last at 21:00, and 51 more (3 on Friday, 48
    // over the weekend) to Monday 00:00.
    static constexpr double monday = friday + 9 * 3600 + 51 * 3600;

    // Works beyond the 20 bars too, in hourly steps: index -1 is an hour before the first bar and
    // index 20 an hour after the last.
    static double timeOf(int index) { return index < 10 ? friday + index * 3600.0 : monday + (index - 10) * 3600.0; }

    // Bar i closes at 100.5 + i, so a close names its bar: 103.5 can only be bar 3. The volume
    // handle tests depend on this.
    static BarList bars()
    {
        BarList list;
        for (int i = 0; i < 20; ++i) {
            list.append(Bar(timeOf(i), 100 + i, 101 + i, 99 + i, 100.5 + i, 10));
        }
        return list;
    }

    // Fractional indexes between bars, whole hours beyond the ends.
    static double indexAt(double time)
    {
        // Both ends return early, which also guarantees that the search below finds a later bar
        // and stops.
        if (time <= timeOf(0)) {
            return (time - timeOf(0)) / 3600;
        }
        if (time >= timeOf(19)) {
            return 19 + (time - timeOf(19)) / 3600;
        }
        // Stops at the gap that contains the time. Twenty hours after bar 9 gives 9 + 20/51, about
        // 9.39, since the whole weekend counts as one bar step. A time exactly on bar 3 ends with
        // i = 2 and a fraction of 1, which is 3 again.
        int i = 0;
        while (timeOf(i + 1) < time) {
            ++i;
        }
        return i + (time - timeOf(i)) / (timeOf(i + 1) - timeOf(i));
    }

    // The inverse of indexAt(), with the same three ranges. Index 9.5 lies 25.5 hours after
    // Friday's last bar, halfway through the weekend.
    static double timeAt(double index)
    {
        if (index <= 0) {
            return timeOf(0) + index * 3600;
        }
        if (index >= 19) {
            return timeOf(19) + (index - 19) * 3600;
        }
        // The index is strictly between 0 and 19 here, so i + 1 is at most 19 and stays within the
        // bars.
        const int i = int(std::floor(index));
        return timeOf(i) + (index - i) * (timeOf(i + 1) - timeOf(i));
    }
};

// A point's x becomes the anchor's time and its y the price, which keeps the tables of anchors
// below short.
QList<NativeAnchor> editAnchors(std::initializer_list<QPointF> points)
{
    QList<NativeAnchor> anchors;
    for (const QPointF& point : points) {
        anchors.append(NativeAnchor(point.x(), point.y()));
    }
    return anchors;
}

NativeDrawingRef editDrawing(const QString& id, const QString& tool, std::initializer_list<QPointF> points,
                             NativeDrawingOptions options = {})
{
    return NativeDrawing::create(id, tool, editAnchors(points), std::move(options));
}

class TestDrawingEdit : public QObject {
    Q_OBJECT

    static NativeDrawingViewport plot() { return NativeDrawingViewport::identity(200, 200); }

    // The selected id matters because handles are offered only on the selected drawing; without
    // one, a hit can be on a body alone.
    static std::optional<NativeDrawingHit> hit(const QList<NativeDrawingRef>& drawings, QPointF pointer,
                                               std::optional<QString> selected = std::nullopt)
    {
        return hitNativeDrawings(drawings, plot(), pointer, selected);
    }

    // Passes the weekend bars' conversions, so a drag is measured in bar steps. No handle means
    // the whole drawing is moved.
    static NativeDrawingRef move(const NativeDrawingRef& drawing, NativeAnchor from, NativeAnchor to,
                                 std::optional<int> handle)
    {
        return moveNativeDrawing(drawing, from, to, handle, &WeekendBars::indexAt, &WeekendBars::timeAt);
    }

    // Returns the message of a ChartArgumentError, or "none" if nothing was thrown. Any other
    // exception passes through and fails the test.
    static QString failure(const std::function<void()>& run)
    {
        try {
            run();
            return u"none"_s;
        } catch (const ChartArgumentError& error) {
            return error.message();
        }
    }

private Q_SLOTS:
    void bodies()
    {
        // A level line at y = 50, so the pointer's distance is simply y - 50: 14 at 64, the last
        // distance that still hits, and just over it at 64.01.
        const NativeDrawingRef line = editDrawing(u"line"_s, u"trend_line"_s, {{20, 50}, {180, 50}});
        QCOMPARE(hit({line}, {100, 64})->drawing, line);
        QVERIFY(!hit({line}, {100, 64.01}));
        QVERIFY(!hit({line}, {100, 64})->handle);

        // The later of two overlapping drawings is on top.
        const NativeDrawingRef box = editDrawing(u"box"_s, u"rectangle"_s, {{40, 40}, {120, 120}});
        // The two rectangles share the square from 60 to 120, and (80, 80) is inside both.
        // Swapping the list order is enough to swap the winner.
        const NativeDrawingRef cover = editDrawing(u"cover"_s, u"rectangle"_s, {{60, 60}, {140, 140}});
        QCOMPARE(hit({box, cover}, {80, 80})->drawing, cover);
        QCOMPARE(hit({cover, box}, {80, 80})->drawing, box);

        // Hidden drawings, even selected ones, and drawings that cannot be
        // projected here are passed over.
        const NativeDrawingRef hidden = editDrawing(u"h"_s, u"rectangle"_s, {{60, 60}, {140, 140}}, {.visible = false});
        // The hidden rectangle comes last and covers the pointer, so it would win if it were not
        // skipped.
        QCOMPARE(hit({box, hidden}, {80, 80})->drawing, box);
        QVERIFY(!hit({hidden}, {60, 60}, u"h"_s));
        // One has a tool name that is not known, the other a callout with one anchor, too few for
        // its shape. Both sit right under the pointer and after the box, yet the box must still be
        // found.
        const NativeDrawingRef unknown = editDrawing(u"u"_s, u"emoji_rain"_s, {{80, 80}});
        const NativeDrawingRef short_ = editDrawing(u"s"_s, u"callout"_s, {{80, 80}});
        QCOMPARE(hit({box, unknown, short_}, {80, 80})->drawing, box);

        // An open outline is hit near its edges only; a filled one inside too.
        const NativeDrawingRef open =
            editDrawing(u"o"_s, u"polyline"_s, {{40, 40}, {120, 40}, {80, 120}}, {.closed = true, .showBackground = false});
        // The point is 30 px from the top edge and about 22.4 px from each slanted one, so only a
        // filled inside could make it a hit.
        QVERIFY(!hit({open}, {80, 70}));
        // About 0.4 px from the edge that joins the last point back to the first, an edge that
        // exists only because the outline is closed.
        QVERIFY(hit({open}, {61, 81}));
        const NativeDrawingRef filled = editDrawing(u"f"_s, u"polyline"_s, {{40, 40}, {120, 40}, {80, 120}}, {.closed = true});
        QVERIFY(hit({filled}, {80, 70}));

        // A text is picked by its box only while labels show.
        const NativeDrawingRef text = editDrawing(u"t"_s, u"text"_s, {{100, 100}}, {.text = u"hello world"_s});
        // The pointer is about 30 px from the anchor, beyond the 14 px reach, so it is the box of
        // the text that gets hit.
        QVERIFY(hit({text}, {130, 105}));
        const NativeDrawingRef quiet = editDrawing(u"q"_s, u"text"_s, {{100, 100}}, {.text = u"hello world"_s, .showLabels = false});
        QVERIFY(!hit({quiet}, {130, 105}));
    }

    // Drawings far from the pointer are passed over by the box around their
    // shape; right at the edge of the band the exact distance still decides.
    void bandEdgeAroundTheShapeBox_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QList<QPointF>>("anchors");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<bool>("expected");
        const QList<QPointF> line = {{20, 50}, {180, 50}};
        QTest::newRow("beside the end, 14 px") << u"trend_line"_s << line << QPointF(194, 50) << true;
        QTest::newRow("beside the end, beyond") << u"trend_line"_s << line << QPointF(194.01, 50) << false;
        // Inside the box's band, outside the end's round cap.
        QTest::newRow("off the corner, inside") << u"trend_line"_s << line << QPointF(189.89, 59.89) << true;
        // The offset from the line's end is equal in x and y: 9.89 × √2 is about 13.99 and hits,
        // 9.9 × √2 is about 14.001 and misses. A square band would accept both.
        QTest::newRow("off the corner, outside") << u"trend_line"_s << line << QPointF(189.9, 59.9) << false;
        const QList<QPointF> slanted = {{20, 20}, {120, 120}};
        // The pointer is inside the box around the line but 80/√2, about 56.6 px, from the line
        // itself, so the box test alone must not decide.
        QTest::newRow("in the box, far from a slanted line") << u"trend_line"_s << slanted << QPointF(110, 30) << false;
        const QList<QPointF> far = {{-1e9, 50}, {1e9, 50}};
        // Ends a billion pixels away must not blur the distance: 14 and 14.01 still have to fall
        // on different sides of the limit.
        QTest::newRow("far ends, 14 px") << u"trend_line"_s << far << QPointF(0, 64) << true;
        QTest::newRow("far ends, beyond") << u"trend_line"_s << far << QPointF(0, 64.01) << false;
        const QList<QPointF> corner = {{40, 40}, {120, 40}, {80, 120}};
        // Every edge is at least 20 px away, so the hit comes from the filled inside, where the
        // distance is 0.
        QTest::newRow("filled, inside") << u"polyline"_s << corner << QPointF(80, 60) << true;
    }

    void bandEdgeAroundTheShapeBox()
    {
        QFETCH(QString, tool);
        QFETCH(QList<QPointF>, anchors);
        QFETCH(QPointF, pointer);
        QFETCH(bool, expected);
        QList<NativeAnchor> points;
        for (const QPointF& point : anchors) {
            points.append(NativeAnchor(point.x(), point.y()));
        }
        // Closing applies to the polyline rows; the trend line rows get false.
        const NativeDrawingRef drawing = NativeDrawing::create(u"d"_s, tool, points, {.closed = tool == u"polyline"});
        QCOMPARE(hit({drawing}, pointer).has_value(), expected);
        // The same answer is asked for twice, once from the hit test with its quick box check and
        // once from the exact distance, so the shortcut cannot drift from the rule it speeds up.
        QCOMPARE(nativeDrawingDistance(projectNativeDrawing(*drawing, plot()), pointer) <= 14, expected);
    }

    // A text box's corner: the band is round there too.
    void bandEdgeAtATextBoxCorner()
    {
        const NativeDrawingRef text = editDrawing(u"t"_s, u"text"_s, {{60, 60}}, {.text = u"hello world"_s});
        // The box is taken from the code under test, so no text width is written down here. The
        // offsets are then measured from its corners: 9.89 on both axes is about 13.99 px, and 9.9
        // is about 14.001.
        const QRectF box = *nativeDrawingTextBox(*text, plot());
        QVERIFY(hit({text}, box.bottomRight() + QPointF(9.89, 9.89)));
        QVERIFY(!hit({text}, box.bottomRight() + QPointF(9.9, 9.9)));
        QVERIFY(hit({text}, box.topLeft() - QPointF(14, 0)));
        QVERIFY(!hit({text}, box.topLeft() - QPointF(14.01, 0)));
    }

    void handleHits()
    {
        const NativeDrawingRef box = editDrawing(u"box"_s, u"rectangle"_s, {{10, 10}, {30, 30}});
        // Handles 0 at (10, 10) and 4 at (20, 10) are both 5 px away: the later one wins.
        const std::optional<NativeDrawingHit> equal = hit({box}, {15, 10}, u"box"_s);
        // Handle 4 is the middle of the edge between (10, 10) and (30, 10).
        QCOMPARE(equal->handle, 4);
        // Here the distances differ, about 2.2 px to handle 0 and 8.1 px to handle 4, and the
        // nearer one wins although it comes earlier in the list.
        QCOMPARE(hit({box}, {12, 11}, u"box"_s)->handle, 0);
        // Not selected: only the body.
        QVERIFY(!hit({box}, {12, 11})->handle);
        // Handles reach 14 px beyond the outline's corner.
        QCOMPARE(hit({box}, {30 + 14, 30}, u"box"_s)->handle, 1);
    }

    void distances()
    {
        // Builds a bare primitive of a given kind, so distances can be checked without projecting
        // a drawing first.
        const auto primitive = [](const QString& kind, QList<QPointF> points, bool fill = false) {
            return NativePrimitive({.kind = kind, .points = std::move(points), .fill = fill});
        };
        // Nothing to measure gives infinity, which no finite reach can include.
        QCOMPARE(nativeDrawingDistance({}, {0, 0}), std::numeric_limits<double>::infinity());
        // Two points of a text are the corners of its box. From (20, 20) to (23, 24) is a 3-4-5
        // triangle, and inside the box the distance is 0.
        QCOMPARE(nativeDrawingDistance({primitive(u"text"_s, {{10, 10}, {20, 20}})}, {23, 24}), 5.0);
        QCOMPARE(nativeDrawingDistance({primitive(u"text"_s, {{10, 10}, {20, 20}})}, {15, 15}), 0.0);
        // With one point a text is measured as that point. The line after it has two equal ends
        // and must give the same 5, not a division by its zero length.
        QCOMPARE(nativeDrawingDistance({primitive(u"text"_s, {{10, 10}})}, {13, 14}), 5.0);
        QCOMPARE(nativeDrawingDistance({primitive(u"line"_s, {{10, 10}, {10, 10}})}, {13, 14}), 5.0);
        // The closing edge of a polygon counts; a path has none.
        const QList<QPointF> corner = {{0, 0}, {10, 0}, {10, 10}};
        // The nearest edge is the diagonal from (10, 10) back to (0, 0), at 4/√2 = √8. As a path
        // that diagonal is missing, and the other two edges are both 7 away.
        QCOMPARE(nativeDrawingDistance({primitive(u"polygon"_s, corner)}, {3, 7}), std::sqrt(8.0));
        QCOMPARE(nativeDrawingDistance({primitive(u"path"_s, corner)}, {3, 7}), 7.0);
        // The pointer is 2 px from two of the edges but inside the filled shape, so the result is
        // 0.
        QCOMPARE(nativeDrawingDistance({primitive(u"polygon"_s, corner, true)}, {8, 2}), 0.0);
        // A primitive without points adds nothing, and the smallest distance over the rest is
        // returned.
        QCOMPARE(nativeDrawingDistance({primitive(u"line"_s, {}), primitive(u"line"_s, {{0, 5}, {4, 5}})}, {2, 2}), 3.0);
    }

    void handles()
    {
        // The order is part of the contract, since moves take a handle by its number: 0 and 1 are
        // the anchors, 2 and 3 the other corners, then the edge middles at the first price, second
        // time, second price and first time.
        const NativeDrawingRef box = editDrawing(u"b"_s, u"rectangle"_s, {{10, 100}, {30, 80}});
        QCOMPARE(nativeDrawingHandles(*box),
                 editAnchors({{10, 100}, {30, 80}, {30, 100}, {10, 80}, {20, 100}, {30, 90}, {20, 80}, {10, 90}}));
        const NativeDrawingRef plan = editDrawing(u"p"_s, u"long_position"_s, {{10, 100}, {40, 95}, {25, 110}});
        // The third handle takes its time from the second anchor, 40 and not 25, so stop and
        // target share one right edge. The fourth lies on that edge at the entry price and sets
        // the width.
        QCOMPARE(nativeDrawingHandles(*plan), editAnchors({{10, 100}, {40, 95}, {40, 110}, {40, 100}}));
        // A date range is level and a price range upright, so the second handle borrows the first
        // anchor's price or time and ignores that part of its own anchor.
        QCOMPARE(nativeDrawingHandles(*editDrawing(u"d"_s, u"date_range"_s, {{10, 100}, {30, 80}})),
                 editAnchors({{10, 100}, {30, 100}}));
        QCOMPARE(nativeDrawingHandles(*editDrawing(u"d"_s, u"price_range"_s, {{10, 100}, {30, 80}})),
                 editAnchors({{10, 100}, {10, 80}}));
        // A sector with two anchors still shows three handles: the centre, a point level with it
        // at the second anchor's time, and the second anchor itself.
        QCOMPARE(nativeDrawingHandles(*editDrawing(u"s"_s, u"projection"_s, {{10, 100}, {30, 80}})),
                 editAnchors({{10, 100}, {30, 100}, {30, 80}}));
        // A freehand stroke shows only its two ends, however many points it has.
        QCOMPARE(nativeDrawingHandles(*editDrawing(u"f"_s, u"brush"_s, {{1, 1}, {2, 2}, {3, 3}, {4, 4}})),
                 editAnchors({{1, 1}, {4, 4}}));
        // Five anchors are given and four handles come back: the anchor beyond what this tool uses
        // gets none.
        QCOMPARE(nativeDrawingHandles(*editDrawing(u"e"_s, u"elliott_double_combo"_s, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}})),
                 editAnchors({{1, 1}, {2, 2}, {3, 3}, {4, 4}}));

        // On the screen, a sector's third handle lies on the circle through its second.
        const QList<QPointF> sector =
            nativeDrawingScreenHandles(*editDrawing(u"s"_s, u"projection"_s, {{0, 0}, {30, 40}, {0, 10}}), plot());
        // The second handle is 50 px from the centre (a 30-40-50 triangle). The third anchor gives
        // only a direction, straight along y, so its handle lands at (0, 50) and not at its own
        // (0, 10).
        QCOMPARE(sector[2], QPointF(0, 50));
    }

    void volumeHandles_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("close");
        QTest::newRow("on a bar") << WeekendBars::timeOf(3) << 103.5;
        // 2000 of the 3600 seconds to the next bar have passed, so bar 4 is nearer. At exactly
        // 1800 the tie goes to the earlier bar.
        QTest::newRow("nearer the later bar") << WeekendBars::timeOf(3) + 2000 << 104.5;
        QTest::newRow("halfway: the earlier bar") << WeekendBars::timeOf(3) + 1800 << 103.5;
        // Twenty of the 51 hours have passed, so Friday's last bar is nearer in time and its
        // close, 109.5, is expected.
        QTest::newRow("over the weekend, nearer Friday") << WeekendBars::timeOf(9) + 20 * 3600 << 109.5;
        // A time outside the bars takes the first or last bar's close; nothing is extrapolated.
        QTest::newRow("before the first") << WeekendBars::timeOf(0) - 9000 << 100.5;
        QTest::newRow("after the last") << WeekendBars::timeOf(19) + 9000 << 119.5;
    }

    void volumeHandles()
    {
        QFETCH(double, time);
        QFETCH(double, close);
        // Here x counts seconds from the first bar and y is 200 minus the price, so a handle's
        // position can be read back directly as a time and a close.
        const NativeDrawingViewport viewport({.width = 200,
                                              .height = 200,
                                              .timeToX = [](double t) { return t - WeekendBars::friday; },
                                              .priceToY = [](double p) { return 200 - p; },
                                              .bars = WeekendBars::bars()});
        const NativeDrawingRef vwap = editDrawing(u"v"_s, u"anchored_vwap"_s, {{time, 1}});
        const QList<QPointF> handles = nativeDrawingScreenHandles(*vwap, viewport);
        QCOMPARE(handles.size(), 1);
        // The anchor's own price of 1 is ignored and its time is kept. In the halfway row the
        // handle is at x = 12600, the anchor's time, and y = 200 - 103.5 = 96.5.
        QCOMPARE(handles[0], QPointF(time - WeekendBars::friday, 200 - close));
    }

    void textBoxes()
    {
        const NativeDrawingRef note = editDrawing(u"n"_s, u"note"_s, {{20, 100}}, {.text = u"abc"_s, .textSize = 10});
        const NativePrimitives primitives = projectNativeDrawing(*note, plot());
        // The label is the last primitive projected for a note, and its first two points are the
        // corners that the text box must repeat exactly. The reference is valid while the list of
        // primitives lives.
        const NativePrimitive& label = primitives.last();
        QCOMPARE(label.text(), u"abc"_s);
        const std::optional<QRectF> box = nativeDrawingTextBox(*note, plot());
        QCOMPARE(box->topLeft(), label.points()[0]);
        QCOMPARE(box->bottomRight(), label.points()[1]);
        // The box is set off from the anchor at (20, 100), 18 to the right and 29 up, so a change
        // in a note's layout shows here.
        QCOMPARE(box->topLeft(), QPointF(38, 71));
        // The resize handle sits 8 px outside the box's lower right corner on both axes.
        QCOMPARE(nativeDrawingTextResizeHandle(*box), box->bottomRight() + QPointF(8, 8));
        // Text on a trend line does not make it a text drawing, and a callout with one anchor
        // cannot be laid out; both must return no box.
        QVERIFY(!nativeDrawingTextBox(*editDrawing(u"l"_s, u"trend_line"_s, {{1, 1}, {5, 5}}, {.text = u"x"_s}), plot()));
        QVERIFY(!nativeDrawingTextBox(*editDrawing(u"c"_s, u"callout"_s, {{1, 1}}), plot()));
    }

    void validation()
    {
        const NativeAnchor from(WeekendBars::timeOf(2), 100);
        const NativeAnchor to(WeekendBars::timeOf(4), 105);
        const NativeDrawingRef locked = editDrawing(u"l"_s, u"rectangle"_s, {{WeekendBars::timeOf(1), 100}, {WeekendBars::timeOf(3), 90}},
                                                    {.locked = true});
        // The lock is checked before the handle number, so even 8 and -1, which a rectangle does
        // not have, return the same drawing without an error.
        for (const std::optional<int> handle : {std::optional<int>(), std::optional<int>(0), std::optional<int>(7),
                                                std::optional<int>(8), std::optional<int>(-1)}) {
            QCOMPARE(move(locked, from, to, handle), locked);
        }
        const NativeDrawingRef box = locked->copyWith({.locked = false});
        // A rectangle's handles run from 0 to 7, so these are the first numbers outside on either
        // side.
        QCOMPARE(failure([&] { move(box, from, to, 8); }), u"Unknown drawing anchor"_s);
        QCOMPARE(failure([&] { move(box, from, to, -1); }), u"Unknown drawing anchor"_s);
        const NativeDrawingRef brush =
            editDrawing(u"b"_s, u"brush"_s, {{WeekendBars::timeOf(1), 100}, {WeekendBars::timeOf(2), 101}, {WeekendBars::timeOf(3), 99}});
        // A brush does not use the handle number: the whole stroke moves, and 42 is no error. The
        // drag is 2 bars and +5 in price, taking the third anchor from bar 3 at 99 to bar 5 at
        // 104.
        const NativeDrawingRef stroked = move(brush, from, to, 42);
        QCOMPARE(stroked->anchors()[2], NativeAnchor(WeekendBars::timeOf(5), 104));
    }

    void moves()
    {
        // A trend line dragged 3 bars across the weekend keeps its width in bars.
        const NativeDrawingRef line =
            editDrawing(u"l"_s, u"trend_line"_s, {{WeekendBars::timeOf(7), 100}, {WeekendBars::timeOf(8), 102}});
        // The drag from bar 7 to bar 10 adds 3 to each anchor's index and 1 to its price, so bars
        // 7 and 8 become 10 and 11, on the far side of the weekend.
        const NativeDrawingRef shifted =
            move(line, NativeAnchor(WeekendBars::timeOf(7), 100), NativeAnchor(WeekendBars::timeOf(10), 101), std::nullopt);
        QCOMPARE(shifted->anchors(), (QList<NativeAnchor>{NativeAnchor(WeekendBars::timeOf(10), 101),
                                                          NativeAnchor(WeekendBars::timeOf(11), 103)}));
        // The drawing that was passed in keeps its old price; the move returned a new one.
        QCOMPARE(line->anchors()[0].price(), 100.0);
        // One handle moves its anchor only.
        const NativeDrawingRef end =
            move(line, NativeAnchor(WeekendBars::timeOf(8), 102), NativeAnchor(WeekendBars::timeOf(9), 99), 1);
        QCOMPARE(end->anchors()[0], line->anchors()[0]);
        QCOMPARE(end->anchors()[1], NativeAnchor(WeekendBars::timeOf(9), 99));
    }

    void positionMoves()
    {
        const double t0 = WeekendBars::timeOf(2);
        const double t1 = WeekendBars::timeOf(6);
        const NativeDrawingRef plan = editDrawing(u"p"_s, u"long_position"_s, {{t0, 100}, {t1, 95}, {t1, 110}});
        // A long plan's stop must stay below the entry. Dragged up to 130, it ends a millionth of
        // the entry price under it, at 99.9999.
        const NativeDrawingRef stop = move(plan, NativeAnchor(t1, 95), NativeAnchor(t1, 130), 1);
        QCOMPARE(stop->anchors()[1], NativeAnchor(t1, 100 - 100 * 0.000001));
        // The target has the mirrored limit: dragged down to 50, it ends just above the entry, at
        // 100.0001.
        const NativeDrawingRef target = move(plan, NativeAnchor(t1, 110), NativeAnchor(t1, 50), 2);
        QCOMPARE(target->anchors()[2], NativeAnchor(t1, 100 + 100 * 0.000001));
        // For a short plan the sides are swapped, so a stop dragged below the entry ends at
        // 100.0001.
        const NativeDrawingRef shortStop =
            move(editDrawing(u"s"_s, u"short_position"_s, {{t0, 100}, {t1, 105}, {t1, 90}}), NativeAnchor(t1, 105),
                 NativeAnchor(t1, 60), 1);
        QCOMPARE(shortStop->anchors()[1].price(), 100 + 100 * 0.000001);

        // Handle 3 sets the right edge. Dragged to bar 0, before the entry at bar 2, it stops one
        // second after the entry, and stop and target move together while their prices stay.
        const NativeDrawingRef narrow = move(plan, NativeAnchor(t1, 100), NativeAnchor(WeekendBars::timeOf(0), 100), 3);
        QCOMPARE(narrow->anchors()[1], NativeAnchor(t0 + 1, 95));
        QCOMPARE(narrow->anchors()[2], NativeAnchor(t0 + 1, 110));
        QCOMPARE(narrow->anchors()[0], plan->anchors()[0]);

        // The pointer asks for a fall of 1000, which would make prices negative. The shift is cut
        // so that the lowest price, the stop, ends at 0.0001; the entry keeps its distance of 5
        // and ends at 5.0001. The time shift of one bar is not affected.
        const NativeDrawingRef sunk = move(plan, NativeAnchor(t0, 100), NativeAnchor(WeekendBars::timeOf(3), -900), std::nullopt);
        QVERIFY(std::abs(sunk->anchors()[1].price() - 100 * 0.000001) < 1e-12);
        QCOMPARE(sunk->anchors()[0].time(), WeekendBars::timeOf(3));
        QVERIFY(std::abs(sunk->anchors()[0].price() - (100 - 95 + 100 * 0.000001)) < 1e-12);
    }

    void shapeMoves()
    {
        const double t1 = WeekendBars::timeOf(1);
        const double t3 = WeekendBars::timeOf(3);
        const NativeDrawingRef box = editDrawing(u"b"_s, u"rectangle"_s, {{t1, 100}, {t3, 90}});
        // Handle 4 is the edge at the first anchor's price. It moves in price alone: 100 becomes
        // 97, and the pointer's step of one bar is dropped.
        const NativeDrawingRef lowered = move(box, NativeAnchor(WeekendBars::timeOf(2), 100), NativeAnchor(t3, 97), 4);
        QCOMPARE(lowered->anchors(), (QList<NativeAnchor>{NativeAnchor(t1, 97), NativeAnchor(t3, 90)}));
        // Onto the other edge: the least height, on the side the edge was.
        const NativeDrawingRef flat = move(box, NativeAnchor(t1, 100), NativeAnchor(t1, 90), 4);
        // The larger of two small gaps is kept: a billionth of the old height of 10, here 1e-8, or
        // a tiny share of the price, here 9e-14. The second matters when the height is too small
        // beside the price to survive rounding.
        QCOMPARE(flat->anchors()[0].price(), 90 + std::max(10 * 0.000000001, 90 * 0.000000000000001));
        // Past it: allowed.
        QCOMPARE(move(box, NativeAnchor(t1, 100), NativeAnchor(t1, 80), 4)->anchors()[0].price(), 80.0);
        // Handle 5, the edge at the second anchor's time, onto the first anchor's time.
        const NativeDrawingRef thin = move(box, NativeAnchor(t3, 95), NativeAnchor(t1, 95), 5);
        // The gap is 2 h × 1e-9: 7.2 µs, as far as seconds near 1.7e9 can tell.
        QVERIFY(std::abs(thin->anchors()[1].time() - t1 - 7.2e-6) < 1e-6);

        // A fixed-scale Gann box keeps its height when its second handle goes straight up.
        const NativeDrawingRef gann = editDrawing(u"g"_s, u"gannbox_fixed"_s, {{t1, 100}, {WeekendBars::timeOf(5), 90}},
                                                  {.gannPricePerBar = 0.5, .barIntervalSeconds = 3600});
        // The height follows from the width: 4 bars at 0.5 each is 2, taken downwards because the
        // second anchor is below the first. So the handle is at 98, not at the stored 90.
        const NativeAnchor corner = nativeDrawingHandles(*gann, &WeekendBars::indexAt)[1];
        QCOMPARE(corner.price(), 98.0);
        // Only the price of the pointer changes, so the width and with it the height stay the
        // same. The result stores the corner at 98.
        const NativeDrawingRef raised = move(gann, corner, NativeAnchor(corner.time(), 150), 1);
        QCOMPARE(raised->anchors()[1], corner);
        // Six bars at 0.5 give a height of 3, so the price becomes 97. The box still opens
        // downwards although the pointer is at 150.
        const NativeDrawingRef wider = move(gann, corner, NativeAnchor(WeekendBars::timeOf(7), 150), 1);
        QCOMPARE(wider->anchors()[1], NativeAnchor(WeekendBars::timeOf(7), 97));

        // A two-anchor sector gains its third anchor on the first handle edit;
        // handle 2 stores the pointer's own anchor.
        const NativeDrawingRef sector = editDrawing(u"s"_s, u"projection"_s, {{t1, 100}, {t3, 110}});
        // The second anchor is rewritten to the level handle at (t3, 100), and the pointer's
        // position becomes the new third anchor.
        const NativeDrawingRef edited = move(sector, NativeAnchor(t3, 110), NativeAnchor(t3, 112), 2);
        QCOMPARE(edited->anchors(), (QList<NativeAnchor>{NativeAnchor(t1, 100), NativeAnchor(t3, 100), NativeAnchor(t3, 112)}));
        const NativeAnchor pointer(t3 + 1234, 111.5);
        // A time 1234 seconds past a bar comes back exactly: it is neither snapped to a bar nor
        // altered by a trip through the bar index.
        QCOMPARE(move(edited, NativeAnchor(t3, 112), pointer, 2)->anchors()[2], pointer);

        // Ranges: both anchors keep one price (dates) or one time (prices).
        const NativeDrawingRef dates = editDrawing(u"d"_s, u"date_range"_s, {{t1, 100}, {t3, 80}});
        // Dragging the first handle carries its price of 104 over to the second anchor, while the
        // second anchor's time stays.
        const NativeDrawingRef datesMoved = move(dates, NativeAnchor(t1, 100), NativeAnchor(WeekendBars::timeOf(2), 104), 0);
        QCOMPARE(datesMoved->anchors(), (QList<NativeAnchor>{NativeAnchor(WeekendBars::timeOf(2), 104), NativeAnchor(t3, 104)}));
    }

    void textSizes_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<double>("size");
        // The corner starts at (40, 30), 50 px from the origin, with a text size of 14. Each row
        // puts the pointer on or behind the line through that corner and expects the size to scale
        // with it.
        QTest::newRow("unchanged") << QPointF(40, 30) << 14.0;
        QTest::newRow("doubled") << QPointF(80, 60) << 28.0;
        // Ten times the distance would give 140, so the upper limit of 96 applies. A pointer
        // behind the origin would give a negative size and ends at the lower limit of 8.
        QTest::newRow("capped") << QPointF(400, 300) << 96.0;
        QTest::newRow("past the corner") << QPointF(-10, -5) << 8.0;
        // 14 × 1.25 is 17.5, which goes up to 18: sizes are whole numbers.
        QTest::newRow("rounded half away") << QPointF(40 * 1.25, 30 * 1.25) << 18.0;
    }

    void textSizes()
    {
        QFETCH(QPointF, pointer);
        QFETCH(double, size);
        const NativeDrawingRef text = editDrawing(u"t"_s, u"text"_s, {{0, 0}});
        QCOMPARE(nativeResizedTextSize(*text, {0, 0}, {40, 30}, pointer), size);
        // With a starting corner this close to the origin, the ratio would explode, so the size
        // stays at 14 whatever the pointer does.
        QCOMPARE(nativeResizedTextSize(*text, {0, 0}, {0.5, 0.5}, pointer), 14.0);
    }
};

} // namespace

// The moc include below belongs to this file because TestDrawingEdit, with its Q_OBJECT macro, is
// declared here and not in a header.
VELK_TEST_GUILESS_MAIN(TestDrawingEdit)
#include "test_drawing_edit.moc"
