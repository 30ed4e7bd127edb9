#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/chart_area_rig.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/native_chart_layout.h"
#include "workspace/ui/native_chart_candidate/native_live_stroke.h"
#include "workspace/ui/native_chart_candidate/native_scene.h"
#include "workspace/ui/view/keyed_slot.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStyleHints>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace velk::workspace;
using namespace velk::ui;
using velk::testing::ChartAreaRig;
using velk::testing::chartRigBars;
using namespace Qt::Literals::StringLiterals;

class TestNativeChartArea : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theAreaIsTheMainPaneAndPaintsAChart_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void theAreaIsTheMainPaneAndPaintsAChart()
    {
        QFETCH(bool, dark);
        ChartAreaRig rig({}, {900, 640}, dark);
        QVERIFY(rig.area);
        QCOMPARE(rig.view->chartLayout()->mainPane(), rig.area);
        QTRY_VERIFY(rig.area->width() > 300);
        for (const QString& key : {u"native-chart-plot"_s, u"native-price-axis"_s, u"native-time-axis"_s,
                                   u"native-chart-live-stroke"_s}) {
            QVERIFY2(rig.area->findChild<QWidget*>(key), qPrintable(key));
        }
        QVERIFY(rig.area->liveStrokeLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(rig.area->scene()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(rig.area->findChild<QWidget*>(u"native-price-axis"_s)->accessibleName(), u"Price axis"_s);
        // The desktop layout: a drawing toolbar keyed by the chart.
        QCOMPARE(rig.area->drawingToolbarSlot()->key().toString(), u"drawing-toolbar:member-1:acc-1:XAU_USD"_s);

        rig.state().drawings.append(NativeDrawing::create(
            u"d1"_s, u"trend_line"_s,
            {NativeAnchor(chartRigBars(300).at(220).time(), 104), NativeAnchor(chartRigBars(300).at(280).time(), 112)}));
        rig.state().selectedDrawingId = u"d1"_s;
        rig.state().rebuild();
        QTRY_VERIFY(rig.area->selectionToolbar()->isVisible());
        const QImage picture = rig.area->grab().toImage();
        velk::testing::saveScreenshot(rig.view->grab().toImage(),
                                      dark ? u"chart_area_dark"_s : u"chart_area_light"_s);
        // Candles are painted: the plot is far from a single flat colour.
        const QImage plot = picture.copy(QRect(QPoint(60, 40), QSize(500, 300)));
        QSet<QRgb> colours;
        for (int y = 0; y < plot.height(); y += 3) {
            for (int x = 0; x < plot.width(); x += 3) {
                colours.insert(plot.pixel(x, y));
            }
        }
        QVERIFY2(colours.size() > 4, qPrintable(QString::number(colours.size())));
    }

    void selectionToolbarWidthAndPlace_data()
    {
        QTest::addColumn<double>("plotWidth");
        QTest::addColumn<double>("width");
        QTest::newRow("400") << 400.0 << 332.0;
        QTest::newRow("100") << 100.0 << 48.0;
        QTest::newRow("900") << 900.0 << 620.0;
    }

    void selectionToolbarWidthAndPlace()
    {
        QFETCH(double, plotWidth);
        QFETCH(double, width);
        QCOMPARE(NativeChartArea::selectionToolbarWidth(plotWidth), width);
        // It cannot leave the plot on any side.
        QCOMPARE(NativeChartArea::clampSelectionToolbar({-50, -20}, 10, plotWidth, 300, width), QPointF(10, 0));
        QCOMPARE(NativeChartArea::clampSelectionToolbar({5000, 5000}, 10, plotWidth, 300, width),
                 QPointF(10 + plotWidth - width, 300 - NativeChartArea::selectionToolbarHeight));
    }

    void tapsSelectAndDoubleTapsNeedTheirTiming()
    {
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        const BarList bars = chartRigBars(300);
        rig.state().drawings.append(NativeDrawing::create(
            u"h1"_s, u"trend_line"_s, {NativeAnchor(bars.at(240).time(), 108), NativeAnchor(bars.at(280).time(), 108)}));
        rig.state().rebuild();
        QWidget* plot = rig.area->plot();
        const QPoint onLine = rig.atPrice(bars.at(260).time(), 108);
        QTest::mouseClick(plot, Qt::LeftButton, {}, onLine);
        QCOMPARE(rig.state().selectedDrawingId, std::optional<QString>(u"h1"_s));
        QTRY_VERIFY(rig.area->selectionToolbar()->isVisible());
        // 30 ms later: too quick for a double tap, so no editor opens.
        rig.clock.advance(30);
        QTest::mouseClick(plot, Qt::LeftButton, {}, onLine);
        QVERIFY(!rig.state().textEditDrawingId);
        // A tap on empty plot clears the selection and the toolbar.
        rig.clock.advance(1000);
        QTest::mouseClick(plot, Qt::LeftButton, {}, rig.at(QPointF(100, 30)));
        QVERIFY(!rig.state().selectedDrawingId);
        QTRY_VERIFY(!rig.area->selectionToolbar()->isVisible());
    }

    void replayPickingFollowsTheTapAndStopsAtTheNewestBar()
    {
        QList<qsizetype> picked;
        NativeChartCandidateOptions options;
        options.onPickReplayBar = [&picked](qsizetype index) { picked.append(index); };
        ChartAreaRig rig(std::move(options));
        QTRY_VERIFY(rig.area->width() > 300);
        rig.state().tool = u"trend_line"_s;
        const std::shared_ptr<const NativeChartGeometry> g = rig.geometry();
        const double x = g->plotWidth() * 0.25;
        QTest::mouseClick(rig.area->plot(), Qt::LeftButton, {}, rig.at(QPointF(x, 40)));
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first(), qsizetype(std::floor(g->firstIndex() + x / g->plotWidth() * g->visibleBars())));
        // A tap never places anchors while picking.
        QVERIFY(rig.state().draftAnchors.isEmpty());
        // Past the newest bar (the empty slots on the right) nothing is picked.
        rig.state().view->update(300, 100, -40);
        QTRY_VERIFY(rig.geometry()->xIndex(299) < rig.geometry()->plotWidth() - 20);
        QTest::mouseClick(rig.area->plot(), Qt::LeftButton, {}, rig.at(QPointF(rig.geometry()->plotWidth() - 2, 40)));
        QCOMPARE(picked.size(), 1);
    }

    void tapsAtThePlotEdgeCountAndOnePixelBeyondDoesNot()
    {
        QList<qsizetype> picked;
        NativeChartCandidateOptions options;
        options.onPickReplayBar = [&picked](qsizetype index) { picked.append(index); };
        ChartAreaRig rig(std::move(options));
        QTRY_VERIFY(rig.area->width() > 300);
        const std::shared_ptr<const NativeChartGeometry> g = rig.geometry();
        QTest::mouseClick(rig.area->plot(), Qt::LeftButton, {}, rig.at(QPointF(100, g->plotHeight())));
        QCOMPARE(picked.size(), 1);
        QTest::mouseClick(rig.area->plot(), Qt::LeftButton, {}, rig.at(QPointF(100, g->plotHeight() + 1)));
        QCOMPARE(picked.size(), 1);
    }

    void dragsPanWithTheCursorButNotWithADrawingToolExceptOnTheTimeAxis()
    {
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        const int drag = QGuiApplication::styleHints()->startDragDistance();
        QWidget* plot = rig.area->plot();
        const auto dragAcross = [&](QPointF from, QPointF to) {
            QTest::mousePress(plot, Qt::LeftButton, {}, rig.at(from));
            QTest::mouseMove(plot, rig.at(from + QPointF(drag + 2, 0)));
            QTest::mouseMove(plot, rig.at(to));
            QTest::mouseRelease(plot, Qt::LeftButton, {}, rig.at(to));
        };
        const double offset = rig.state().view->offset();
        const double shown = rig.state().view->visibleBars();
        dragAcross({400, 200}, {250, 200});
        QVERIFY(rig.state().view->offset() != offset);
        QVERIFY(!rig.state().gestureActive);

        rig.state().tool = u"horizontal_line"_s;
        const double panned = rig.state().view->offset();
        dragAcross({400, 200}, {250, 200});
        QCOMPARE(rig.state().view->offset(), panned);
        QCOMPARE(rig.state().view->visibleBars(), shown);
        const double axis = rig.geometry()->plotHeight() + 8;
        dragAcross({400, axis}, {250, axis});
        QVERIFY(rig.state().view->visibleBars() != shown);
    }

    void aLongPressOnEmptyPlotShowsAndMovesTheCrosshair()
    {
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        QWidget* plot = rig.area->plot();
        QTest::mousePress(plot, Qt::LeftButton, {}, rig.at(QPointF(200, 150)));
        rig.clock.advance(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        QCOMPARE(rig.state().crosshair->point(), std::optional<QPointF>(QPointF(200, 150)));
        QTest::mouseMove(plot, rig.at(QPointF(260, 120)));
        QCOMPARE(rig.state().crosshair->point(), std::optional<QPointF>(QPointF(260, 120)));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, rig.at(QPointF(260, 120)));
        QCOMPARE(rig.state().crosshair->point(), std::optional<QPointF>(QPointF(260, 120)));
    }

    void aRefusedActionBecomesTheStatusCard()
    {
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        rig.state().statusMessage = u"Drawing limit reached."_s;
        rig.state().rebuild();
        QTRY_VERIFY(rig.area->statusCard()->isVisible());
        QCOMPARE(rig.area->statusCard()->y(), 68);
        QCOMPARE(rig.area->statusCard()->x(), 60);
        QCOMPARE(rig.area->statusCard()->accessibleName(), u"Drawing limit reached."_s);
    }
};

VELK_TEST_MAIN(TestNativeChartArea)
#include "test_native_chart_area.moc"
