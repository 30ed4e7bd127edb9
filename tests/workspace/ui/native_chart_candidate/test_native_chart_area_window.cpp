/*
 * Sends mouse and wheel input to a real, exposed chart window and checks what is repainted,
 * reported and drawn. Each test builds a ChartAreaRig, waits until the window is exposed and the
 * scene has rendered once, then wraps the rig in a ChartWindowDriver, which turns plot points into
 * window points. The checks compare the view's numbers, the scene's render count and grabbed
 * images from before and after an input. Baselines have to be read just before the step under
 * test, or an earlier repaint would count as its effect.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/chart_area_rig.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_tool_row.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_toolbar.h"
#include "workspace/ui/view/keyed_slot.h"

#include <QGuiApplication>
#include <QSpontaneKeyEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>

using namespace velk::workspace;
using namespace velk::ui;
using velk::testing::ChartAreaRig;
using namespace Qt::Literals::StringLiterals;

// The chart area as a member drives it: every event goes to the window and
// reaches the chart's widgets through Qt's own delivery, as real input does.
struct ChartWindowDriver {
    ChartAreaRig& rig;

    // The QWindow behind the top-level widget. It exists once the native window has been created,
    // which is why the tests wait for exposure before they drive anything.
    QWindow* window() const { return rig.view->window()->windowHandle(); }
    // A plot point, in the window.
    QPoint at(QPointF plotPoint) const { return rig.area->plot()->mapTo(rig.view->window(), rig.at(plotPoint)); }
    QPoint centreOf(const QWidget* widget) const
    {
        return widget->mapTo(rig.view->window(), widget->rect().center());
    }
    void wheel(QPointF plotPoint, QPoint angle) const
    {
        const QPoint local = at(plotPoint);
        // The pixel delta is empty and the angle alone carries the turn, so {0, 120} is one
        // ordinary notch of a mouse wheel.
        QWheelEvent event(QPointF(local), QPointF(window()->mapToGlobal(local)), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // As the window system's (sendEvent would make it the program's own,
        // which Qt hands to the widget under the pointer alone, never to the
        // chart beneath it): delivered as QTest delivers its mouse events.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(window(), &event);
    }
    // Pressed at `from` and moved past the drag distance towards `to`.
    void startDrag(QPointF from, QPointF to) const
    {
        // Scales the way so that its longer side just passes the drag threshold. From (400, 200)
        // to (250, 230) the way is (-150, 30) and the length 150; with a threshold of 10 the
        // pointer moves 12/150 of it, to about (388, 202). `from` and `to` must differ, or the
        // division is by zero. The button stays down until release() is called.
        const QPointF way = to - from;
        const double length = std::max(std::abs(way.x()), std::abs(way.y()));
        const double start = QGuiApplication::styleHints()->startDragDistance() + 2;
        QTest::mousePress(window(), Qt::LeftButton, {}, at(from));
        QTest::mouseMove(window(), at(from + way * (start / length)));
    }
    void moveTo(QPointF plotPoint) const { QTest::mouseMove(window(), at(plotPoint)); }
    void release(QPointF plotPoint) const { QTest::mouseRelease(window(), Qt::LeftButton, {}, at(plotPoint)); }
};

static NativeDrawingToolbar* windowToolbar(const ChartAreaRig& rig)
{
    // Null if the slot holds no toolbar, so the caller checks the result before using it.
    return qobject_cast<NativeDrawingToolbar*>(rig.area->drawingToolbarSlot()->child());
}

class TestNativeChartAreaWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyCameraMoveRepaintsTheScene_data()
    {
        QTest::addColumn<QString>("part");
        QTest::newRow("a pan on the plot") << u"plot"_s;
        QTest::newRow("the time axis") << u"time"_s;
        QTest::newRow("the price axis") << u"price"_s;
    }

    // The scene follows the camera while the pointer is still down, not only
    // once it is released.
    void everyCameraMoveRepaintsTheScene()
    {
        QFETCH(QString, part);
        ChartAreaRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        QTRY_VERIFY(rig.area->scene()->renderCount() > 0);
        const ChartWindowDriver driver{rig};
        const double w = rig.geometry()->plotWidth();
        const double h = rig.geometry()->plotHeight();
        // The default points lie inside the plot. The axis rows replace them with points 8 below
        // the plot's height or 20 right of its width, so the press lands on that axis.
        QPointF from(400, 200);
        QPointF to(250, 230);
        if (part == u"time") {
            from = {400, h + 8};
            to = {520, h + 8};
        } else if (part == u"price") {
            from = {w + 20, 150};
            to = {w + 20, 90};
        }
        driver.startDrag(from, to);
        QVERIFY(rig.state().gestureActive);
        // Lets the repaint caused by the drag's start happen first; the image and count below then
        // differ only through the move that follows.
        QCoreApplication::processEvents();
        const QImage before = rig.area->scene()->grab().toImage();
        const int renders = rig.area->scene()->renderCount();
        const double offset = rig.state().view->offset();
        const double shown = rig.state().view->visibleBars();
        const std::optional<NativePriceRange> prices = rig.state().view->prices();

        // Which value changes depends on the part dragged, so a change in the offset, the bar
        // count or the prices will do.
        driver.moveTo(to);
        QVERIFY(rig.state().view->offset() != offset || rig.state().view->visibleBars() != shown
                || rig.state().view->prices() != prices);
        QTRY_VERIFY(rig.area->scene()->renderCount() > renders);
        const QImage during = rig.area->scene()->grab().toImage();
        QVERIFY(during != before);

        // Releasing where the pointer already is must end the gesture without altering the
        // picture.
        driver.release(to);
        QVERIFY(!rig.state().gestureActive);
        QCoreApplication::processEvents();
        QCOMPARE(rig.area->scene()->grab().toImage(), during);
    }

    // A wheel step zooms at once; the visible range goes to the host later.
    void aWheelStepRepaintsBeforeTheRangeReport()
    {
        int reports = 0;
        ChartAreaRig rig({.onVisibleRangeChanged = [&reports](const NativeChartTimeRange&) { ++reports; }});
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        QTRY_VERIFY(rig.area->scene()->renderCount() > 0);
        QCoreApplication::processEvents();
        const ChartWindowDriver driver{rig};
        const QImage before = rig.area->scene()->grab().toImage();
        const int renders = rig.area->scene()->renderCount();
        const double shown = rig.state().view->visibleBars();
        // Kept as a baseline rather than taken as zero, since mounting the chart may already have
        // reported a range.
        const int reported = reports;

        driver.wheel({300, 200}, {0, 120});
        QVERIFY(rig.state().view->visibleBars() != shown);
        QTRY_VERIFY(rig.area->scene()->renderCount() > renders);
        QVERIFY(rig.area->scene()->grab().toImage() != before);
        // The rig's clock stands still: the range report has not run yet.
        QCOMPARE(reports, reported);
        // Once the clock has moved on by 140 the delayed report runs, and the single wheel step
        // adds one report to the count.
        rig.clock.advance(140);
        QTRY_COMPARE(reports, reported + 1);
    }

    // The toolbar has the plot's room for its flyout; outside the rail and
    // the flyout the pointer still reaches the chart.
    void aToolChosenFromTheFlyoutDrawsOnThePlot()
    {
        ChartAreaRig rig({}, {900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        QTRY_VERIFY(rig.area->scene()->renderCount() > 0);
        const ChartWindowDriver driver{rig};
        NativeDrawingToolbar* toolbar = windowToolbar(rig);
        QVERIFY(toolbar);

        QTest::mouseClick(driver.window(), Qt::LeftButton, {},
                          driver.centreOf(toolbar->railButton(u"Patterns & Cycles"_s)));
        QTRY_VERIFY(toolbar->flyout()->isVisible());
        QCOMPARE(toolbar->sectionTitle()->text(), u"Patterns & Cycles"_s);
        QStringList ids;
        for (const NativeDrawingToolRow* row : toolbar->rows()) {
            ids.append(row->toolId());
        }
        // The order is compared as well as the contents, so moving a row within the section fails
        // here too.
        QCOMPARE(ids, (QStringList{u"xabcd_pattern"_s, u"cypher_pattern"_s, u"abcd_pattern"_s,
                                   u"triangle_pattern"_s, u"3divers_pattern"_s, u"head_and_shoulders"_s,
                                   u"elliott_impulse_wave"_s, u"elliott_triangle_wave"_s,
                                   u"elliott_triple_combo"_s, u"elliott_correction"_s,
                                   u"elliott_double_combo"_s}));

        QTest::mouseClick(driver.window(), Qt::LeftButton, {},
                          driver.centreOf(toolbar->railButton(u"Lines & Channels"_s)));
        QTRY_COMPARE(toolbar->sectionTitle()->text(), u"Lines & Channels"_s);
        // Read again after the title has changed, because the rows now belong to another section;
        // nothing from the earlier loop is reused.
        const QList<NativeDrawingToolRow*> rows = toolbar->rows();
        const auto trend = std::find_if(rows.cbegin(), rows.cend(),
                                        [](const NativeDrawingToolRow* row) { return row->toolId() == u"trend_line"; });
        QVERIFY(trend != rows.cend());
        QTest::mouseClick(driver.window(), Qt::LeftButton, {}, driver.centreOf(*trend));
        QTRY_COMPARE(rig.state().tool, u"trend_line"_s);
        // The drag below starts on the plot, so the flyout has to be gone before it can be sure of
        // reaching the chart.
        QTRY_VERIFY(!toolbar->flyout()->isVisible());

        const qsizetype drawings = rig.state().drawings.size();
        const double offset = rig.state().view->offset();
        const double shown = rig.state().view->visibleBars();
        // One press, move and release makes exactly one drawing, the size going from n to n + 1.
        driver.startDrag({300, 200}, {450, 260});
        driver.moveTo({450, 260});
        driver.release({450, 260});
        QTRY_COMPARE(rig.state().drawings.size(), drawings + 1);
        QCOMPARE(rig.state().drawings.last()->tool(), u"trend_line"_s);
        // With a tool chosen the same drag that would otherwise pan must leave the camera alone,
        // both in position and in zoom.
        QCOMPARE(rig.state().view->offset(), offset);
        QCOMPARE(rig.state().view->visibleBars(), shown);
    }
};

VELK_TEST_MAIN(TestNativeChartAreaWindow)

#include "test_native_chart_area_window.moc"
