/*
 * Checks what lies over the candles: drawings that are hidden or locked, the drawing toolbar that
 * belongs to one market, and the price alert button that follows the pointer. Drawings are judged
 * twice, by counting their coloured pixels in a grabbed picture and by reading the frame handed to
 * the renderer. The pointer tests move the mouse over the plot and look the resulting widgets up
 * by object name. Each test or row builds its own rig, so nothing carries over.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/chart_area_rig.h"
#include "workspace/core/native_chart/drawings/drawing_palette.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_toolbar.h"
#include "workspace/ui/view/keyed_slot.h"

#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace velk::workspace;
using namespace velk::ui;
using velk::testing::ChartAreaRig;
using velk::testing::chartRigBars;
using namespace Qt::Literals::StringLiterals;

// Must stay equal to the colour string in layersLine, because the pixel count finds the drawing by
// this colour alone.
static const QRgb layersInk = qRgb(0xFF, 0x00, 0xFF);

// Pixels of the scene in the drawing's ink.
static int layersInkPixels(const ChartAreaRig& rig)
{
    // Converted to a 32-bit format so that pixel() returns plain RGB values whatever format the
    // grab had.
    const QImage picture = rig.area->scene()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // A match adds 1 and a miss adds 0. The tolerance of 40 also accepts pixels slightly
            // blended with the background, as at the line's edges.
            count += velk::testing::nearColour(picture.pixel(x, y), layersInk, 40);
        }
    }
    return count;
}

static NativeDrawingRef layersLine(const QString& id, double price)
{
    // The anchors take their times from the same 300 bars the tests use, so bar 260 is the middle
    // of a line from bar 230 to bar 290. At 4 px wide it leaves plenty of ink to count.
    const BarList bars = chartRigBars(300);
    return NativeDrawing::create(id, u"trend_line"_s,
                                 {NativeAnchor(bars.at(230).time(), price), NativeAnchor(bars.at(290).time(), price)},
                                 {.color = u"#ff00ff"_s, .lineWidth = 4});
}

class TestNativeChartAreaLayers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hiddenAndLockedDrawings_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("justDrawn");
        QTest::addColumn<bool>("painted");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("draggable");
        QTest::newRow("shown") << false << false << false << true << true << true;
        QTest::newRow("hidden") << true << false << false << false << false << false;
        QTest::newRow("locked") << false << true << false << true << true << false;
        // The odd row: a drawing just made is painted although drawings are hidden, yet it can be
        // neither selected nor dragged.
        QTest::newRow("hidden, but just drawn") << true << false << true << true << false << false;
    }

    // Painting, selecting and dragging are checked one after another on the same line, since
    // hiding and locking affect them differently. A locked line can still be selected but not
    // moved.
    void hiddenAndLockedDrawings()
    {
        QFETCH(bool, hide);
        QFETCH(bool, lock);
        QFETCH(bool, justDrawn);
        QFETCH(bool, painted);
        QFETCH(bool, selectable);
        QFETCH(bool, draggable);
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        NativeChartCandidateState& state = rig.state();
        const BarList bars = chartRigBars(300);
        state.commitDrawings({layersLine(u"line"_s, 108)});
        if (justDrawn) {
            // Set before the palette changes, so the drawing already counts as recent when hiding
            // takes effect.
            state.recentDrawing = state.drawings.first();
        }
        state.updateDrawingPalette(state.palette.copyWith({.lockDrawings = lock, .hideDrawings = hide}));

        // More than 40 matching pixels count as painted. A 4 px line reaches 44 after only 11 px
        // of length, so a few stray pixels do not pass for a line.
        QCOMPARE(layersInkPixels(rig) > 40, painted);
        // Locking paints every drawing locked and leaves what is stored alone.
        const QList<NativeDrawingRef>& frame = rig.area->scene()->renderer()->frame().drawings;
        QCOMPARE(frame.size(), painted ? 1 : 0);
        if (painted) {
            QCOMPARE(frame.first()->locked(), lock);
        }
        QVERIFY(!state.drawings.first()->locked());

        QWidget* plot = rig.area->plot();
        const QPoint on = rig.atPrice(bars.at(260).time(), 108);
        QTest::mouseClick(plot, Qt::LeftButton, {}, on);
        QCOMPARE(state.selectedDrawingId.has_value(), selectable);
        QCOMPARE(rig.area->selectionToolbar()->isVisible(), selectable);

        // A long press on the line, then a drag.
        rig.clock.advance(1000);
        QTest::mousePress(plot, Qt::LeftButton, {}, on);
        // Moves the fake clock over the hold interval while the button is down, which turns the
        // press into a long press before the moves begin.
        rig.clock.advance(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        QTest::mouseMove(plot, on + QPoint(0, 30));
        QTest::mouseMove(plot, on + QPoint(0, 50));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, on + QPoint(0, 50));
        // Any change of the first anchor's price means the drag took hold; how far it went does
        // not matter here.
        QCOMPARE(state.drawings.first()->anchors().first().price() != 108, draggable);
    }

    void anotherInstrumentGetsAFreshDrawingToolbar()
    {
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        KeyedSlot* slot = rig.area->drawingToolbarSlot();
        // A guarded pointer turns null when the toolbar is deleted, which lets the last check see
        // that the old one is really gone and not just replaced.
        QPointer<QWidget> first = slot->child();
        QVERIFY(qobject_cast<NativeDrawingToolbar*>(first.data()));

        // The same market again (new options, same chart): the same toolbar.
        rig.view->setConfiguration(rig.reconfigured({}));
        QCOMPARE(slot->child(), first.data());

        rig.view->setConfiguration(rig.reconfigured({}, u"EUR_USD"_s));
        // The key joins member, account and instrument. Only the instrument part changes here, and
        // that is enough for a new toolbar.
        QCOMPARE(slot->key().toString(), u"drawing-toolbar:member-1:acc-1:EUR_USD"_s);
        QVERIFY(slot->child());
        QVERIFY(slot->child() != first.data());
        QVERIFY(qobject_cast<NativeDrawingToolbar*>(slot->child()));
        QTRY_VERIFY(!first);
    }

    void priceAlertFollowsThePointerOverThePlotAndThePriceAxis_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("shown");
        QTest::newRow("plot") << u"plot"_s << true;
        QTest::newRow("plot top") << u"top"_s << true;
        QTest::newRow("price axis") << u"price"_s << true;
        QTest::newRow("time axis") << u"time"_s << false;
    }

    void priceAlertFollowsThePointerOverThePlotAndThePriceAxis()
    {
        QFETCH(QString, where);
        QFETCH(bool, shown);
        QList<double> created;
        NativeChartCandidateOptions named;
        // The hook writes into a local list by reference. The list is declared before the rig and
        // so outlives it.
        named.onCreatePriceAlert = [&created](double price) -> QCoro::Task<void> {
            created.append(price);
            co_return;
        };
        // Inside the offscreen screen, where the window system delivers the pointer.
        ChartAreaRig rig(std::move(named), {760, 560});
        QTRY_VERIFY(rig.area->width() > 300);
        const std::shared_ptr<const NativeChartGeometry> g = rig.geometry();
        QPointF point(g->plotWidth() / 2, g->plotHeight() / 2);
        if (where == u"top") {
            // With the pointer at y 4 the centred button would start at 4 - 18 = -14, so this row
            // shows that it is held at 0.
            point.setY(4);
        } else if (where == u"price") {
            point = QPointF(g->axisX() + g->metrics().priceAxisWidth / 2, 120);
        } else if (where == u"time") {
            point.setY(g->plotHeight() + g->timeHeight() / 2);
        }
        QWidget* plot = rig.area->plot();
        QTest::mouseMove(plot, rig.at(point));
        auto* alert = rig.area->findChild<QToolButton*>(u"native-chart-create-price-alert"_s);
        QVERIFY(alert);
        QCOMPARE(alert->accessibleName(), u"Create price alert"_s);
        QTRY_COMPARE(alert->isVisible(), shown);
        if (!shown) {
            return;
        }
        // Centred on the pointer, kept inside the area.
        QCOMPARE(alert->y(), int(std::clamp(point.y() - 18, 0.0, double(rig.area->height() - 36))));
        auto* node = rig.area->findChild<QWidget*>(u"native-chart-hover-price"_s);
        // The price is worked out from the pointer's y, not from the button's. In the top row the
        // button is pushed down, yet the alert must still get the price under the pointer.
        const double price = g->price(point.y());
        QCOMPARE(node->accessibleName(), u"Chart price "_s + g->formatPrice(3, price));
        QTest::mouseClick(alert, Qt::LeftButton);
        QTRY_COMPARE(created.size(), 1);
        QCOMPARE(created.first(), price);

        // Leaving the chart takes it away.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(plot, &leave);
        QTRY_VERIFY(!alert->isVisible());
    }

    void noPriceAlertWithoutTheHostsHook()
    {
        ChartAreaRig rig({}, {760, 560});
        QTRY_VERIFY(rig.area->width() > 300);
        const std::shared_ptr<const NativeChartGeometry> g = rig.geometry();
        QTest::mouseMove(rig.area->plot(), rig.at(QPointF(g->plotWidth() / 2, 100)));
        // Waiting for the hover price first proves that the pointer move has been handled. Without
        // it the button could be missing simply because nothing had happened yet.
        QTRY_VERIFY(rig.area->findChild<QWidget*>(u"native-chart-hover-price"_s)->isVisible());
        QVERIFY(!rig.area->findChild<QToolButton*>(u"native-chart-create-price-alert"_s)->isVisible());
    }
};

VELK_TEST_MAIN(TestNativeChartAreaLayers)
#include "test_native_chart_area_layers.moc"
