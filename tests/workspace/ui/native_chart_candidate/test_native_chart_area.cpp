/*
 * Drives a live chart view with synthetic mouse events and direct state changes, then checks the
 * result in widget geometry, in the scene's frame and in grabbed pixels. A test typically builds a
 * `ChartAreaRig`, writes to its state, calls `rebuild()` so the widgets take the change up, and
 * reads the outcome from the chart area. Time comes from a clock the test advances by hand, so tap
 * and long-press timing does not depend on the machine. Layout, showing and painting still go
 * through the event loop, which is why many checks wait with QTRY macros or for the window to be
 * exposed. The free functions ahead of the test class send hover moves and reduce pictures to a
 * fill, an ink or a pixel count.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/chart_area_rig.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_toolbar.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/native_chart_layout.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_live_stroke.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"
#include "workspace/ui/native_chart_candidate/scene/native_status_line.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/keyed_slot.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

using namespace velk::workspace;
using namespace velk::ui;
using velk::testing::ChartAreaRig;
using velk::testing::chartRigBars;
using namespace Qt::Literals::StringLiterals;

// Looks through the whole subtree, not just direct children, and gives null when no tool button
// has that object name.
QToolButton* findToolButton(QWidget* parent, const QString& name)
{
    return parent->findChild<QToolButton*>(name);
}

// The first visible text button of the toolbar's row that is narrower than
// its text or runs past the row, described; empty when every text is whole.
QString chartToolbarCutButton(QWidget* items)
{
    // The search is recursive, but `geometry()` is in the coordinates of a button's own parent.
    // The containment check below therefore holds for buttons laid out directly in `items`.
    for (QAbstractButton* button : items->findChildren<QAbstractButton*>()) {
        // `isVisibleTo` asks whether the button would show if `items` were shown, so a button
        // scrolled out of sight is still examined. Icon-only buttons have no text to cut and are
        // skipped.
        if (!button->isVisibleTo(items) || button->text().isEmpty()) {
            continue;
        }
        // The size hint is the width the whole text needs. A button 60 wide with a hint of 84,
        // placed at x 12, is reported as "60 of 84 at 12".
        if (button->width() < button->sizeHint().width() || !items->rect().contains(button->geometry())) {
            return u"%1 is %2 of %3 at %4"_s.arg(button->objectName())
                .arg(button->width())
                .arg(button->sizeHint().width())
                .arg(button->x());
        }
    }
    // An empty string means success, so callers check `isEmpty()` and pass the same string on as
    // the failure message.
    return {};
}

// A pointer moving over `widget` with no button down.
void chartAreaHover(QWidget* widget, QPoint at)
{
    // The event reports no pressed button even when the test pressed one earlier. `sendEvent`
    // delivers it before returning, so a caller can check the effect on the next line.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Counts the paint events a widget receives.
class ChartAreaPaintCounter final : public QObject {
public:
    // The counter has no parent and must live as long as the counting is needed. Qt drops the
    // filter when the counter is destroyed, and paints before its construction are not counted.
    explicit ChartAreaPaintCounter(QWidget* widget)
    {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    // Returning false lets the event travel on to the widget, so counting does not stop it from
    // painting. Several update requests may be merged by Qt into one paint event and then count
    // once.
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Pixels near `colour` in a square of `radius` around `centre`.
int chartAreaPixelsNear(const QImage& image, QPoint centre, int radius, QRgb colour, int tolerance)
{
    // The square has a side of 2 × radius + 1, so a radius of 3 covers 49 pixels. `centre` is in
    // image pixels, which match widget coordinates when the grab has a device pixel ratio of 1.
    int found = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y) {
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            // The bounds test comes first because the square may reach past the picture's edge,
            // where there is no pixel to read.
            if (image.rect().contains(x, y) && velk::testing::nearColour(image.pixel(x, y), colour, tolerance)) {
                ++found;
            }
        }
    }
    return found;
}

// The colour most of a control's pixels have (its fill), read from the
// picture of `within` so that what lies under a clear control shows.
QRgb chartAreaFill(const QImage& area, QRect box);

QRgb chartAreaFill(const QImage& area, const QWidget* within, const QWidget* control)
{
    // `mapTo` needs `control` to be a descendant of `within`. Two pixels are cut from each side to
    // keep borders and rounded corners out of the count: a 30 by 22 control at (100, 40) is read
    // as 26 by 18 from (102, 42).
    return chartAreaFill(area, QRect(control->mapTo(within, QPoint(0, 0)), control->size()).adjusted(2, 2, -2, -2));
}

// The colour an icon is drawn in: its most opaque pixel, as an opaque colour.
QRgb chartAreaIconInk(const QImage& icon)
{
    // Premultiplied formats store channels already scaled by alpha, which would darken a partly
    // clear pixel. ARGB32 keeps them unscaled, so even a thin stroke gives its true colour.
    const QImage plain = icon.convertToFormat(QImage::Format_ARGB32);
    QRgb ink = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            // The strict comparison keeps the first of equally opaque pixels. An icon with nothing
            // drawn leaves `ink` at 0, which comes back as opaque black.
            if (qAlpha(plain.pixel(x, y)) > qAlpha(ink)) {
                ink = plain.pixel(x, y);
            }
        }
    }
    return qRgb(qRed(ink), qGreen(ink), qBlue(ink));
}

QRgb chartAreaFill(const QImage& area, QRect box)
{
    // Counts exact colours, so a flat fill outweighs antialiased text, whose pixels spread over
    // many shades. The box must lie inside the picture, as nothing here clips it.
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            ++counts[area.pixel(x, y)];
        }
    }
    QRgb most = 0;
    int best = -1;
    // When two colours are equally frequent the winner depends on the hash's iteration order, so
    // the control needs one clearly dominant fill. An empty box gives 0.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            most = it.key();
        }
    }
    return most;
}

// Within a control, the pixel farthest from its fill: the core of its text.
QRgb chartAreaFarthestFrom(const QImage& area, const QWidget* within, const QWidget* control, QRgb fill)
{
    // Uses the same two-pixel inset as `chartAreaFill`, so both read the same part of the control
    // and a border cannot pass for text.
    const QRect box = QRect(control->mapTo(within, QPoint(0, 0)), control->size()).adjusted(2, 2, -2, -2);
    QRgb farthest = fill;
    int distance = -1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = area.pixel(x, y);
            // Edge pixels of a letter are blends of ink and fill, so they lie nearer the fill than
            // the core does. With a white fill and ink (20, 20, 20), an edge at (140, 140, 140) is
            // 345 away and the core 705. A control without text returns the fill itself.
            const int d = std::abs(qRed(p) - qRed(fill)) + std::abs(qGreen(p) - qGreen(fill))
                          + std::abs(qBlue(p) - qBlue(fill));
            if (d > distance) {
                distance = d;
                farthest = p;
            }
        }
    }
    return farthest;
}

// Qt Test runs the private slots as tests. A slot ending in `_data` supplies rows to the slot of
// the same name, which runs once per row and reads its values with QFETCH. The class has no
// fields, so nothing carries over from one test to the next.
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
        // The width comes from a layout pass. QTRY_VERIFY keeps processing events until the area
        // is wide enough, so the pixel rectangles read further down lie inside a laid-out chart.
        QTRY_VERIFY(rig.area->width() > 300);
        for (const QString& key : {u"native-chart-plot"_s, u"native-price-axis"_s, u"native-time-axis"_s,
                                   u"native-chart-live-stroke"_s}) {
            QVERIFY2(rig.area->findChild<QWidget*>(key), qPrintable(key));
        }
        // The stroke layer and the scene must not take the mouse themselves. With this attribute
        // Qt passes events on to the widget beneath them.
        QVERIFY(rig.area->liveStrokeLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(rig.area->scene()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(rig.area->findChild<QWidget*>(u"native-price-axis"_s)->accessibleName(), u"Price axis"_s);
        // The desktop layout: a drawing toolbar keyed by the chart.
        QCOMPARE(rig.area->drawingToolbarSlot()->key().toString(), u"drawing-toolbar:member-1:acc-1:XAU_USD"_s);

        // The line runs from bar 220 at 104 to bar 280 at 112. Appending it and setting the
        // selected id only changes the state; `rebuild()` below makes the selection toolbar
        // appear.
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
        // Sampling every third pixel of the 500 by 300 cut gives 167 × 100 samples, enough to meet
        // candles, grid and background without reading the whole picture.
        QSet<QRgb> colours;
        for (int y = 0; y < plot.height(); y += 3) {
            for (int x = 0; x < plot.width(); x += 3) {
                colours.insert(plot.pixel(x, y));
            }
        }
        QVERIFY2(colours.size() > 4, qPrintable(QString::number(colours.size())));

        // Icons drawn in one colour take the theme's ink for the chart's
        // appearance: light marks on the dark chart, dark marks on the light one.
        const QColor themeInk = velkTheme(dark, true).ink();
        for (const QString& key : { u"chart-timezone-button"_s, u"show-drawing-tools"_s }) {
            const QRgb icon = chartAreaIconInk(rig.view->findChild<QToolButton*>(key)->icon().pixmap(20).toImage());
            QVERIFY2(velk::testing::nearColour(icon, themeInk.rgb(), 8),
                     qPrintable(u"%1 icon %2, ink %3"_s.arg(key, QColor(icon).name(), themeInk.name())));
        }
    }

    void selectionToolbarWidthAndPlace_data()
    {
        // `rightmost` is measured from the plot's left edge, not from the area's, so the test adds
        // the left offset of 10 to it.
        QTest::addColumn<double>("plotWidth");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("rightmost");
        // Leaving 8 clear on the right, 400 − 332 − 8 gives 60 and 900 − 620 − 8 gives 272. For
        // 100, 100 − 48 − 8 would give 44, which is left of the minimum of 48, so the left bound
        // wins.
        QTest::newRow("400") << 400.0 << 332.0 << 60.0;
        QTest::newRow("100") << 100.0 << 48.0 << 48.0;
        QTest::newRow("900") << 900.0 << 620.0 << 272.0;
    }

    void selectionToolbarWidthAndPlace()
    {
        QFETCH(double, plotWidth);
        QFETCH(double, width);
        QFETCH(double, rightmost);
        // Both functions are called as statics with plain numbers, so the arithmetic is checked
        // without building a chart.
        QCOMPARE(NativeChartArea::selectionToolbarWidth(plotWidth), width);
        // Clear of the rail on the left, 8 from the top and 48 above the time axis.
        QCOMPARE(NativeChartArea::clampSelectionToolbar({ -50, -20 }, 10, plotWidth, 300, width), QPointF(58, 8));
        // Far past the lower right corner, y stops at 300 − 48 = 252 and x at the plot's left edge
        // of 10 plus `rightmost`.
        QCOMPARE(NativeChartArea::clampSelectionToolbar({ 5000, 5000 }, 10, plotWidth, 300, width),
            QPointF(10 + rightmost, 252));
        // In a plot only 40 high the lower bound would be 40 − 48 = −8, above the top bound. The
        // top bound wins and the bar stays at 8.
        QCOMPARE(NativeChartArea::clampSelectionToolbar({ 5000, 5000 }, 10, plotWidth, 40, width).y(), 8.0);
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
        // Both anchors sit at price 108, so the line is level and bar 260, halfway between bars
        // 240 and 280, is a point on it.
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
        // The second of clock time before this click keeps it from pairing with the previous tap,
        // so it counts as a single tap on empty plot.
        QTest::mouseClick(plot, Qt::LeftButton, {}, rig.at(QPointF(100, 30)));
        QVERIFY(!rig.state().selectedDrawingId);
        QTRY_VERIFY(!rig.area->selectionToolbar()->isVisible());
    }

    void replayPickingFollowsTheTapAndStopsAtTheNewestBar()
    {
        // Declared before the rig so that it outlives the rig's callback, which holds a reference
        // to it.
        QList<qsizetype> picked;
        NativeChartCandidateOptions options;
        options.onPickReplayBar = [&picked](qsizetype index) { picked.append(index); };
        ChartAreaRig rig(std::move(options));
        QTRY_VERIFY(rig.area->width() > 300);
        // Arms a drawing tool on purpose: with a replay callback set, the tap has to pick a bar
        // instead of placing an anchor.
        rig.state().tool = u"trend_line"_s;
        const std::shared_ptr<const NativeChartGeometry> g = rig.geometry();
        // A whole pixel, where the click lands.
        const double x = std::round(g->plotWidth() * 0.25);
        QTest::mouseClick(rig.area->plot(), Qt::LeftButton, {}, rig.at(QPointF(x, 40)));
        QCOMPARE(picked.size(), 1);
        // The tap's share of the plot width is scaled to the visible bars and added to the first
        // index, then floored to the bar it falls in. With a first index of 200 and 100 visible
        // bars, a tap a quarter of the way across picks bar 225.
        QCOMPARE(picked.first(), qsizetype(std::floor(g->firstIndex() + x / g->plotWidth() * g->visibleBars())));
        // A tap never places anchors while picking.
        QVERIFY(rig.state().draftAnchors.isEmpty());
        // Past the newest bar (the empty slots on the right) nothing is picked.
        rig.state().view->update(300, 100, -40);
        // Waits until bar 299, the newest, lies more than 20 px from the right edge, so the tap 2
        // px from that edge falls in empty slots. The geometry is fetched again because `g` was
        // taken before the view changed.
        QTRY_VERIFY(rig.geometry()->xIndex(299) < rig.geometry()->plotWidth() - 20);
        QTest::mouseClick(rig.area->plot(), Qt::LeftButton, {}, rig.at(QPointF(rig.geometry()->plotWidth() - 2, 40)));
        // The count is still 1 from the first tap, so the callback was not called with an index
        // past the last bar.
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
        // The lower edge is inclusive: y equal to the plot height still picks a bar, while one
        // pixel further down leaves the count unchanged. The replay callback serves as the sign
        // that a tap was accepted as being on the plot.
        QTest::mouseClick(rig.area->plot(), Qt::LeftButton, {}, rig.at(QPointF(100, g->plotHeight())));
        QCOMPARE(picked.size(), 1);
        QTest::mouseClick(rig.area->plot(), Qt::LeftButton, {}, rig.at(QPointF(100, g->plotHeight() + 1)));
        QCOMPARE(picked.size(), 1);
    }

    void dragsPanWithTheCursorButNotWithADrawingToolExceptOnTheTimeAxis()
    {
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        // The platform decides how far a pressed pointer must travel before it counts as a drag,
        // so the distance is read from the style hints instead of being fixed.
        const int drag = QGuiApplication::styleHints()->startDragDistance();
        QWidget* plot = rig.area->plot();
        const auto dragAcross = [&](QPointF from, QPointF to) {
            QTest::mousePress(plot, Qt::LeftButton, {}, rig.at(from));
            // This first move goes 2 px past the start distance, so the press turns into a drag
            // before the pointer jumps to its target.
            QTest::mouseMove(plot, rig.at(from + QPointF(drag + 2, 0)));
            chartAreaHover(plot, rig.at(to));
            QTest::mouseRelease(plot, Qt::LeftButton, {}, rig.at(to));
        };
        // The offset and the number of visible bars are both recorded, as panning changes the
        // first and a drag along the time axis changes the second.
        const double offset = rig.state().view->offset();
        const double shown = rig.state().view->visibleBars();
        dragAcross({400, 200}, {250, 200});
        QVERIFY(rig.state().view->offset() != offset);
        // The release has to end the gesture; otherwise the drags that follow would start from a
        // state that still counts as moving.
        QVERIFY(!rig.state().gestureActive);

        rig.state().tool = u"horizontal_line"_s;
        const double panned = rig.state().view->offset();
        dragAcross({400, 200}, {250, 200});
        // Compared for equality, not closeness: with a drawing tool armed the same drag must leave
        // the view exactly as it was, in position and in zoom.
        QCOMPARE(rig.state().view->offset(), panned);
        QCOMPARE(rig.state().view->visibleBars(), shown);
        // Eight pixels below the plot lies the time axis. A drag there changes how many bars are
        // shown, even though the horizontal line tool is still armed.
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
        // Moving the clock on by the platform's press-and-hold interval replaces a real wait. The
        // crosshair is checked straight afterwards, without a turn of the event loop.
        rig.clock.advance(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        // The crosshair's point is in plot coordinates, the same ones given to `rig.at`, which
        // turns them into a position on the plot widget.
        QCOMPARE(rig.state().crosshair->point(), std::optional<QPointF>(QPointF(200, 150)));
        QTest::mouseMove(plot, rig.at(QPointF(260, 120)));
        QCOMPARE(rig.state().crosshair->point(), std::optional<QPointF>(QPointF(260, 120)));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, rig.at(QPointF(260, 120)));
        // Letting go ends the press but leaves the crosshair where it was last moved.
        QCOMPARE(rig.state().crosshair->point(), std::optional<QPointF>(QPointF(260, 120)));
    }

    void aPointerMoveRepaintsTheCrosshairAndStatusLineButNotTheScene()
    {
        ChartAreaRig rig;
        // A window that is not exposed gets no paint events, so the render and paint counts below
        // would mean nothing before this.
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        QTRY_VERIFY(rig.area->scene()->renderCount() > 0);
        NativeStatusLineLayer* line = rig.area->statusLine();
        const std::shared_ptr<const NativeChartGeometry> g = rig.geometry();
        // Without a crosshair the line shows the newest bar.
        QCOMPARE(line->text(), rig.area->scene()->renderer()->statusText(299));
        QVERIFY(line->isVisible() && line->testAttribute(Qt::WA_TransparentForMouseEvents));

        // Installed only after the scene has rendered, so paints from the first showing before
        // this point do not count as a reaction to the pointer.
        ChartAreaPaintCounter crosshair(rig.area->crosshairLayer());
        const int renders = rig.area->scene()->renderCount();
        const int linePaints = line->paintCount();
        // Bars 120 and 121 are neighbours, which shows that the text follows a step of a single
        // bar; 200 is a longer jump.
        for (const int bar : {120, 121, 200}) {
            chartAreaHover(rig.area->plot(), rig.at(QPointF(g->xIndex(bar), 150)));
            // The text changes while the move is being handled, so it can be compared at once. The
            // paints that show it come later through the event loop, hence the waits after the
            // loop.
            QCOMPARE(line->text(), rig.area->scene()->renderer()->statusText(bar));
        }
        QTRY_VERIFY(crosshair.count > 0);
        QTRY_VERIFY(line->paintCount() > linePaints);
        // Gives a scene render that was wrongly queued the time to run. Without the pause the
        // count below could match simply because the render had not happened yet.
        QTest::qWait(50);
        QCOMPARE(rig.area->scene()->renderCount(), renders);

        // The line is painted over the scene, not into it.
        const QImage shown = rig.area->grab().toImage();
        QImage sceneOnly(rig.area->size(), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&sceneOnly);
            // Paints the scene alone into its own image, without the layers above it, as the other
            // half of the comparison with the grabbed area.
            rig.area->scene()->renderer()->paint(painter, QSizeF(rig.area->size()));
        }
        // A strip 300 wide and 12 high near the top of the plot, where the status text is written.
        // Text that belongs only to the layer shows up as a large difference here.
        const QRect strip = QRectF(g->plotLeft() + 60, 8, 300, 12).toRect();
        QVERIFY(velk::testing::largestChannelDifference(shown.copy(strip), sceneOnly.copy(strip).convertToFormat(shown.format()))
                > 100);
    }

    void thePlacementPreview_data()
    {
        // An empty `shownTool` means that no preview is expected, and the columns after it are
        // then not compared. `anchors` counts the preview's anchors, including the one under the
        // pointer.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("placed");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<bool>("stroke");
        QTest::addColumn<QString>("shownTool");
        QTest::addColumn<int>("anchors");
        QTest::addColumn<QString>("text");
        QTest::newRow("cursor") << u"cursor"_s << 1 << true << false << QString() << 0 << QString();
        QTest::newRow("nothing placed") << u"trend_line"_s << 0 << true << false << QString() << 0 << QString();
        QTest::newRow("no pointer yet") << u"trend_line"_s << 1 << false << false << QString() << 0 << QString();
        QTest::newRow("two-anchor tool") << u"trend_line"_s << 1 << true << false << u"trend_line"_s << 2 << QString();
        // While a stroke is active the pointer adds no anchor: two placed stay two, although a
        // hover position is set.
        QTest::newRow("stroke keeps its anchors")
            << u"trend_line"_s << 2 << true << true << u"trend_line"_s << 2 << QString();
        // One placed anchor and the pointer make two points, too few for a triangle, so the
        // preview takes the polyline tool. With two placed, the next row reaches three points and
        // keeps the triangle.
        QTest::newRow("three-anchor tool, one placed")
            << u"triangle"_s << 1 << true << false << u"polyline"_s << 2 << QString();
        QTest::newRow("three-anchor tool, two placed")
            << u"triangle"_s << 2 << true << false << u"triangle"_s << 3 << QString();
        QTest::newRow("open count counts as two")
            << u"polyline"_s << 1 << true << false << u"polyline"_s << 2 << QString();
        QTest::newRow("text tools show their label")
            << u"callout"_s << 1 << true << false << u"callout"_s << 2 << u"Callout"_s;
    }

    void thePlacementPreview()
    {
        QFETCH(QString, tool);
        QFETCH(int, placed);
        QFETCH(bool, hover);
        QFETCH(bool, stroke);
        QFETCH(QString, shownTool);
        QFETCH(int, anchors);
        QFETCH(QString, text);
        ChartAreaRig rig;
        NativeChartCandidateState& state = rig.state();
        const BarList bars = chartRigBars(300);
        state.tool = tool;
        for (int i = 0; i < placed; ++i) {
            // Placed anchors step ten bars and one price unit apart, at (bar 200, 104) and (bar
            // 210, 105), so no two coincide.
            state.draftAnchors.append(NativeAnchor(bars.at(200 + 10 * i).time(), 104 + i));
        }
        if (hover) {
            state.hoverAnchor = NativeAnchor(bars.at(260).time(), 110);
        }
        state.strokeActive = stroke;
        // The preview is computed from the state alone, so neither `rebuild()` nor a painted frame
        // is needed here.
        const NativeDrawingRef preview = nativeDrawingPreview(state);
        QCOMPARE(bool(preview), !shownTool.isEmpty());
        if (!preview) {
            // Rows that expect no preview end here, since everything below reads from it.
            return;
        }
        QCOMPARE(preview->id(), u"__drawing-preview"_s);
        QCOMPARE(preview->tool(), shownTool);
        QCOMPARE(preview->anchors().size(), anchors);
        QCOMPARE(preview->anchors().first(), state.draftAnchors.first());
        QCOMPARE(preview->text(), text);
        // The width follows the armed tool, not the shown one: a triangle previewed as a polyline
        // must still have the triangle's default width.
        QCOMPARE(preview->lineWidth(), nativeDrawingDefaultLineWidth(tool));
    }

    void thePreviewFollowsThePointerEvenWithDrawingsHidden()
    {
        ChartAreaRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        NativeChartCandidateState& state = rig.state();
        // Hides finished drawings through the palette. The preview has to appear all the same, or
        // the user could not see what is being placed.
        state.palette = state.palette.copyWith({.hideDrawings = true});
        state.tool = u"trend_line"_s;
        state.rebuild();
        QWidget* plot = rig.area->plot();
        const QPointF from(150, 250);
        chartAreaHover(plot, rig.at(from));
        QTest::mouseClick(plot, Qt::LeftButton, {}, rig.at(from));
        QCOMPARE(state.draftAnchors.size(), 1);
        // Two targets show that the preview's end moves with the pointer and is not fixed by the
        // first hover.
        for (const QPointF to : {QPointF(400, 120), QPointF(500, 300)}) {
            chartAreaHover(plot, rig.at(to));
            const NativeSceneFrame& frame = rig.area->scene()->renderer()->frame();
            QVERIFY(!frame.drawings.isEmpty());
            // The preview stands last in the frame's list of drawings.
            const NativeDrawingRef preview = frame.drawings.last();
            QCOMPARE(preview->id(), u"__drawing-preview"_s);
            QCOMPARE(preview->anchors().size(), 2);
            QCOMPARE(preview->anchors().last(), *state.hoverAnchor);
            // It is painted: the middle of the line carries the drawing ink.
            const QImage shown = rig.area->grab().toImage();
            // `from` and `to` are plot coordinates, while the picture is of the whole area, so the
            // plot's left edge is added. For the first target the middle is (275, 185) before that
            // shift.
            const QPointF middle = (from + to) / 2 + QPointF(rig.geometry()->plotLeft(), 0);
            const QColor canvas = nativeChartColor(state.appearance.canvas(false));
            const QRgb ink = nativeDrawingInk(QColor(0x56, 0x79, 0xEF), canvas).rgb();
            // The 7 by 7 square and the wide tolerance leave room for rounding and for the blended
            // edges of a thin line.
            QVERIFY(chartAreaPixelsNear(shown, middle.toPoint(), 3, ink, 60) > 0);
        }
        // The placed anchor ends the preview once the tool is put away.
        state.tool = u"cursor"_s;
        state.draftAnchors.clear();
        state.rebuild();
        // No drawing was completed in this test, so once the draft is cleared the frame has
        // nothing left to draw.
        const NativeSceneFrame& frame = rig.area->scene()->renderer()->frame();
        QVERIFY(frame.drawings.isEmpty());
    }

    void theSelectionToolbarFitsAndTakesTheChartTheme_data()
    {
        // Rows for the test of the same name further down; Qt Test pairs the two by name, not by
        // position. `fits` says whether the row is expected to need no scrolling.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("fits");
        QTest::newRow("620 light") << 620 << false << true;
        QTest::newRow("620 dark") << 620 << true << true;
        QTest::newRow("full light") << 1600 << false << true;
        QTest::newRow("full dark") << 1600 << true << true;
        QTest::newRow("narrow scrolls") << 420 << true << false;
    }

    void eachShownDrawingTakesTheFirstRuleThatApplies()
    {
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        const BarList bars = chartRigBars(300);
        NativeDrawingOptions options;
        options.text = u"Old"_s;
        const NativeDrawingRef callout = NativeDrawing::create(u"c1"_s, u"callout"_s,
            { NativeAnchor(bars.at(200).time(), 104), NativeAnchor(bars.at(230).time(), 110) }, options);
        const NativeDrawingRef line = NativeDrawing::create(u"t1"_s, u"trend_line"_s,
            { NativeAnchor(bars.at(100).time(), 101), NativeAnchor(bars.at(150).time(), 106) });
        // Three conditions are set at once: an open text editor on the callout, a drag preview for
        // the line, and a palette that locks drawings. The frame then shows which of them decides
        // for each drawing.
        NativeChartCandidateState& state = rig.state();
        state.drawings = { callout, line };
        state.updateDrawingPalette(state.palette.copyWith({ .lockDrawings = true }));
        state.textEditDrawingId = u"c1"_s;
        state.textEditor = u"Typed so far"_s;
        state.dragPreview = line->copyWith({ .lineWidth = 4 });
        state.rebuild();
        // Held by value, so it keeps this frame's drawings when the next `rebuild()` replaces
        // them.
        const QList<NativeDrawingRef> shown = rig.area->scene()->renderer()->frame().drawings;
        QCOMPARE(shown.size(), 2);
        // The text being edited: the editor's text, shown by the editor alone.
        QCOMPARE(shown.at(0)->text(), u"Typed so far"_s);
        QVERIFY(!shown.at(0)->showLabels());
        // Being edited comes before the lock: the callout is shown unlocked although the palette
        // locks drawings.
        QVERIFY(!shown.at(0)->locked());
        // The drag as it goes, in the drawing's place.
        QCOMPARE(shown.at(1), state.dragPreview);

        // With the editor and the drag gone, neither of the earlier rules applies, and the
        // palette's lock reaches both drawings.
        state.textEditDrawingId.reset();
        state.dragPreview.reset();
        state.rebuild();
        const QList<NativeDrawingRef> locked = rig.area->scene()->renderer()->frame().drawings;
        QVERIFY(locked.at(0)->locked() && locked.at(1)->locked());
        // The lock is applied to what the frame shows, not to the stored drawing, so switching it
        // off again loses nothing.
        QVERIFY(!callout->locked());
    }

    void theSelectionToolbarDragsWithinItsBounds()
    {
        ChartAreaRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        const BarList bars = chartRigBars(300);
        rig.state().drawings.append(NativeDrawing::create(u"t1"_s, u"trend_line"_s,
            { NativeAnchor(bars.at(200).time(), 104), NativeAnchor(bars.at(230).time(), 110) }));
        rig.state().selectedDrawingId = u"t1"_s;
        rig.state().rebuild();
        QWidget* toolbar = rig.area->selectionToolbar();
        QTRY_VERIFY(toolbar->isVisible());
        const double plotLeft = rig.geometry()->plotLeft();
        // Without a stored offset the bar starts 60 px right of the plot's left edge, which is 12
        // px inside its left limit of 48.
        QCOMPARE(double(toolbar->x()), plotLeft + 60);
        // Below the price legend.
        QCOMPARE(toolbar->y(), int(NativeChartArea::selectionToolbarTop));
        auto* handle = toolbar->findChild<QWidget*>(u"native-selection-move-handle"_s);
        // Positions are local to the handle, which moves along with the bar. The global position
        // is worked out at the moment of sending, so it reflects where the handle is by then.
        const auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(
                type, QPointF(at), QPointF(handle->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        // Far to the left and up: the bar stops at its bounds while the
        // stored offset runs on.
        send(QEvent::MouseButtonPress, { 10, 20 }, Qt::LeftButton);
        // From (10, 20) to (−290, −80) the pointer travels −300 across and −100 up. The bar would
        // land at the plot's left edge plus 60 − 300, so it is held at plus 48, and at 8 from the
        // top.
        send(QEvent::MouseMove, { -290, -80 }, Qt::LeftButton);
        QCOMPARE(double(toolbar->x()), plotLeft + 48);
        QCOMPARE(toolbar->y(), 8);
        QCOMPARE(rig.state().floatingBarOffset, std::optional<QPointF>(QPointF(plotLeft + 60 - 300, NativeChartArea::selectionToolbarTop - 100)));
        send(QEvent::MouseButtonRelease, { -290, -80 }, Qt::NoButton);
        // The next drag starts from where the bar is shown.
        send(QEvent::MouseButtonPress, { 10, 20 }, Qt::LeftButton);
        // Pressing again replaces the overrun offset with the place where the bar is seen.
        // Otherwise the pointer would first have to make up the distance dragged past the limit
        // before the bar moved.
        QCOMPARE(rig.state().floatingBarOffset, std::optional<QPointF>(QPointF(plotLeft + 48, 8)));
        // A move of (20, 30) from the new start gives x 48 + 20 = 68 from the plot's left edge and
        // y 8 + 30 = 38, both within the bounds.
        send(QEvent::MouseMove, { 30, 50 }, Qt::LeftButton);
        QCOMPARE(toolbar->pos(), QPoint(int(plotLeft) + 68, 38));
        send(QEvent::MouseButtonRelease, { 30, 50 }, Qt::NoButton);
    }

    void theSelectionToolbarFitsAndTakesTheChartTheme()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        QFETCH(bool, fits);
        ChartAreaRig rig({}, {width, 560}, dark);
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        const BarList bars = chartRigBars(300);
        NativeDrawingOptions options;
        options.text = u"Breakout"_s;
        rig.state().drawings.append(NativeDrawing::create(
            u"c1"_s, u"callout"_s, {NativeAnchor(bars.at(200).time(), 104), NativeAnchor(bars.at(230).time(), 110)},
            options));
        rig.state().selectedDrawingId = u"c1"_s;
        rig.state().rebuild();
        QWidget* toolbar = rig.area->selectionToolbar();
        QTRY_VERIFY(toolbar->isVisible());
        // Ties the live widget to the static width function, using the plot width that this window
        // size really produced.
        QCOMPARE(double(toolbar->width()), NativeChartArea::selectionToolbarWidth(rig.geometry()->plotWidth()));
        QCOMPARE(toolbar->height(), 44);
        QCOMPARE(toolbar->findChild<QWidget*>(u"native-selection-move-handle"_s)->accessibleName(),
                 u"Move drawing toolbar"_s);

        // Every control keeps its full size; what does not fit scrolls.
        QWidget* row = rig.area->selectionToolbarRow();
        for (QToolButton* button : row->findChildren<QToolButton*>()) {
            // Leaves out controls hidden for this kind of drawing. Those merely scrolled out of
            // view still count as visible to the row and are checked.
            if (button->isVisibleTo(row)) {
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->objectName()));
                QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
            }
        }
        auto* scroll = toolbar->findChild<QScrollArea*>(u"native-selection-scroll"_s);
        // A scroll range of 0 means that the content is no wider than the viewport, which is
        // expected in the wider rows but not at 420.
        QCOMPARE(scroll->horizontalScrollBar()->maximum() == 0, fits);
        if (!fits) {
            // One notch of an ordinary vertical wheel, −120 in y and nothing in x. The bar has
            // only a horizontal way to go, so it must turn this into sideways scrolling.
            QWheelEvent wheel(QPointF(20, 20), scroll->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, -120), Qt::NoButton,
                              {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &wheel);
            QVERIFY(scroll->horizontalScrollBar()->value() > 0);
        }
        // The callout was created with a text but no text size, so 14 is the size shown by
        // default.
        QCOMPARE(findToolButton(row, u"native-selection-text-size"_s)->text(), u"14"_s);
        QCOMPARE(findToolButton(row, u"native-selection-lock"_s)->accessibleName(), u"Lock selected drawing"_s);

        // The bar takes the drawing toolbar's surface and ink for the theme.
        const QImage bar = toolbar->grab().toImage();
        // Read halfway down the 44 px bar and 3 px in from its right edge, to meet the plain
        // surface and not a control.
        QVERIFY(velk::testing::nearColour(bar.pixel(toolbar->width() - 3, 22), nativeDrawingSurface(dark).rgb(), 6));
        QCOMPARE(row->findChild<QLabel*>(u"native-selection-tool"_s)->palette().color(QPalette::WindowText),
                 nativeDrawingInk(dark));
        velk::testing::saveScreenshot(rig.view->grab().toImage(),
                                      u"selection_toolbar_"_s + QString::number(width) + (dark ? u"_dark"_s : u"_light"_s));
    }

    // The chart's own controls, narrow and wide: the toolbar's text buttons
    // keep their full texts (what does not fit scrolls), and the price-scale
    // buttons take the chart's theme, never a light chip on a dark chart.
    void theChartControlsFitAndTakeTheChartTheme_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::newRow("620 light") << 620 << false;
        QTest::newRow("620 dark") << 620 << true;
        QTest::newRow("480 dark") << 480 << true;
        QTest::newRow("full dark") << 1600 << true;
    }

    void theChartControlsFitAndTakeTheChartTheme()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        NativeChartCandidateOptions options;
        // No pointer moves over the chart in this test, and the price-scale buttons have to be
        // visible for their colours to be read from the picture.
        options.initialAppearance = NativeChartAppearance(velk::Json{{"scaleModesVisibility", "always"}});
        ChartAreaRig rig(options, {width, 560}, dark);
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        auto* scroll = rig.view->findChild<QScrollArea*>(u"native-chart-toolbar-scroll"_s);
        QVERIFY(scroll);
        QWidget* items = scroll->widget();
        // Buttons are measured against the whole row, not the scroll viewport, so a button that is
        // only scrolled away does not count as cut.
        const QString cut = chartToolbarCutButton(items);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        // The checked "Drawings" chip is in the chart's tones too.
        QToolButton* drawings = findToolButton(items, u"chart-drawings"_s);
        QVERIFY(drawings->isChecked());
        // `qGray` reduces the fill to one brightness from 0 to 255. Below 80 counts as dark and
        // above 200 as light, so a mid-grey chip fails in both themes.
        const int drawingsFill = qGray(chartAreaFill(rig.view->grab().toImage(), rig.view.get(), drawings));
        QVERIFY2(dark ? drawingsFill < 80 : drawingsFill > 200, qPrintable(QString::number(drawingsFill)));
        // The text buttons' icons are in the ink the icon buttons paint with.
        const QColor chromeInk
            = rig.view->findChild<QWidget*>(u"chart-settings"_s)->palette().color(QPalette::ButtonText);
        for (const QString key : {u"chart-candles"_s, u"chart-indicators"_s, u"chart-favorites"_s}) {
            QToolButton* button = findToolButton(rig.view.get(), key);
            // The pixmap is asked for at the button's own icon size, so the ink is read from the
            // picture the button itself uses.
            const QRgb icon = chartAreaIconInk(button->icon().pixmap(button->iconSize()).toImage());
            QVERIFY2(velk::testing::nearColour(icon, chromeInk.rgb(), 8),
                     qPrintable(u"%1 icon %2, ink %3"_s.arg(key, QColor(icon).name(), chromeInk.name())));
        }
        // Scrolled to its end, the row shows its last item.
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        // Scrolling moves the row to a negative x. A row of 700 in a viewport of 500 ends at x
        // −200, and −200 + 700 meets the right edge. Where the row fits, it has to fill the
        // viewport for this to hold.
        QCOMPARE(items->x() + items->width(), scroll->viewport()->width());

        // The checked "A" tints the chart under it with the chart's ink, which
        // also writes both letters; the unchecked "L" lets the chart show.
        QToolButton* autoScale = findToolButton(rig.area, u"native-chart-auto-scale"_s);
        QToolButton* logScale = findToolButton(rig.area, u"native-chart-log-scale"_s);
        QTRY_VERIFY(autoScale->isVisible());
        QVERIFY(autoScale->isChecked() && !logScale->isChecked());
        const QImage area = rig.area->grab().toImage();
        const QColor ink = nativeDrawingInk(dark);
        // The unchecked button is clear, so its most frequent colour is that of the chart behind
        // it. That gives the base for working out the tint of the checked one.
        const QRgb canvas = chartAreaFill(area, rig.area, logScale);
        const QRgb chip = chartAreaFill(area, rig.area, autoScale);
        // Mixes each channel as canvas + (ink − canvas) × alpha. With an alpha of 0.25, a canvas
        // of 200 and an ink of 40 would give 160.
        const QRgb tinted = qRgb(qRound(qRed(canvas) + (ink.red() - qRed(canvas)) * nativeChartScaleChipAlpha),
                                 qRound(qGreen(canvas) + (ink.green() - qGreen(canvas)) * nativeChartScaleChipAlpha),
                                 qRound(qBlue(canvas) + (ink.blue() - qBlue(canvas)) * nativeChartScaleChipAlpha));
        QVERIFY2(velk::testing::nearColour(chip, tinted, 4),
                 qPrintable(u"chip %1, wanted %2"_s.arg(QColor(chip).name(), QColor(tinted).name())));
        // Measured from the chip's tinted fill and not from the canvas, since the tint is what
        // lies around the letter.
        const QRgb letter = chartAreaFarthestFrom(area, rig.area, autoScale, chip);
        QVERIFY2(velk::testing::nearColour(letter, ink.rgb(), 6),
                 qPrintable(u"letter %1, ink %2"_s.arg(QColor(letter).name(), ink.name())));
        // The row lies over the price axis, 4 px in from the outer edge and
        // 4 px above the time axis, and leaves the corner between the axes to
        // the time-zone text.
        QWidget* modes = rig.area->findChild<QWidget*>(u"native-chart-scale-modes"_s);
        QWidget* priceAxis = rig.area->findChild<QWidget*>(u"native-price-axis"_s);
        QWidget* timeAxis = rig.area->findChild<QWidget*>(u"native-time-axis"_s);
        const QRect axis(priceAxis->mapTo(rig.area, QPoint(0, 0)), priceAxis->size());
        // `QRect::bottom()` is the last row inside the rectangle, so the corner starts one below
        // it. An axis from 0 with a height of 500 has its bottom at 499, and the corner begins at
        // 500.
        const QRect corner(axis.left(), axis.bottom() + 1, axis.width(), timeAxis->height());
        QVERIFY2(axis.contains(modes->geometry()),
                 qPrintable(u"row at %1,%2 over an axis from %3"_s.arg(modes->x()).arg(modes->y()).arg(axis.left())));
        // `right()` is likewise the last column inside, hence the − 1. In an area 900 wide, a row
        // ending at column 895 leaves 899 − 895 = 4 pixels.
        QCOMPARE(rig.area->width() - 1 - modes->geometry().right(), 4);
        QCOMPARE(rig.area->height() - 1 - modes->geometry().bottom(), timeAxis->height() + 4);
        const QRgb cornerCanvas = chartAreaFill(area, corner);
        int written = 0;
        // Counts columns that contain ink, not single pixels, and leaves a column at its first
        // hit. At least 20 such columns mean that a text runs across the corner, where a stray
        // mark or line would give fewer.
        for (int x = corner.left(); x <= corner.right(); ++x) {
            bool inked = false;
            for (int y = corner.top(); y <= corner.bottom() && !inked; ++y) {
                inked = !velk::testing::nearColour(area.pixel(x, y), cornerCanvas, 60);
            }
            written += inked ? 1 : 0;
        }
        QVERIFY2(written >= 20, qPrintable(QString::number(written)));
        velk::testing::saveScreenshot(rig.view->grab().toImage(),
                                      u"chart_controls_"_s + QString::number(width) + (dark ? u"_dark"_s : u"_light"_s));
    }

    // With a tool armed, "Cancel drawing" joins the row: under the program's
    // style sheet (whose button minimums are far below a host action's text)
    // every text button, the host's included, keeps its whole text and the
    // row scrolls instead.
    void anArmedToolKeepsEveryToolbarTextWhole_data()
    {
        // Both widths are expected to be too narrow for the full row, so each must end with
        // something to scroll.
        QTest::addColumn<int>("width");
        QTest::newRow("660") << 660;
        QTest::newRow("770") << 770;
    }

    void anArmedToolKeepsEveryToolbarTextWhole()
    {
        QFETCH(int, width);
        NativeChartCandidateOptions options;
        // Created without a parent and handed over through the options. The check further down
        // that the row is its ancestor shows that the chart has taken it into its widget tree,
        // which then deletes it.
        auto* library = new QPushButton(u"Quenzar Indicators"_s);
        library->setObjectName(u"host-library"_s);
        setButtonKind(library, ButtonKind::text);
        options.leadingActions.append(library);
        ChartAreaRig rig(options, {width, 560});
        // Applied after the view is built, so the controls have to keep their widths under a style
        // sheet that arrives late.
        applyVelkTheme(rig.view.get(), velkTheme(false, true));
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        NativeChartCandidateState& state = rig.state();
        state.tool = u"trend_line"_s;
        // One placed anchor makes this a drawing in progress, the situation in which "Cancel
        // drawing" has to be in the row.
        state.draftAnchors = {NativeAnchor(chartRigBars(300).at(200).time(), 104)};
        state.rebuild();
        auto* scroll = rig.view->findChild<QScrollArea*>(u"native-chart-toolbar-scroll"_s);
        QVERIFY(scroll);
        QWidget* items = scroll->widget();
        QVERIFY(items->isAncestorOf(library));
        QTRY_VERIFY(findToolButton(items, u"chart-cancel-drawing"_s)->isVisibleTo(items));
        // Showing the extra button only posts a new layout pass. Letting it run first makes the
        // widths below those of the final row and not of the one before.
        QApplication::processEvents();
        const QString cut = chartToolbarCutButton(items);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        // The row must overflow here. If it did not, whole texts would say nothing about whether
        // the row scrolls or squeezes its buttons.
        QVERIFY(scroll->horizontalScrollBar()->maximum() > 0);
    }

    void theMainPaneIsBuiltOnceAndKeptWhenTheActionsChange()
    {
        // Declared before the view, which keeps pointers to it as both its clock and its timers,
        // so it is destroyed after the view.
        velk::platform::ManualClock clock;
        NativeChartCandidateView hidden(
            NativeChartCandidate(chartRigBars(300), u"member-1"_s, u"acc-1"_s, u"r1"_s, false, u"XAU_USD"_s, u"M5"_s,
                                 u"session-1"_s, {}),
            NativeChartCandidateServices{.clock = &clock, .timers = &clock});
        // Nothing is laid out for the placeholder size before the area has its own.
        auto* unsized = hidden.findChild<NativeChartArea*>();
        // Checked before any resize or show: building for a temporary size would be wasted work
        // and would have to be repeated.
        QCOMPARE(unsized->buildCount(), 0);
        QCOMPARE(unsized->livePositionBuilds(), 0);
        hidden.resize(900, 640);
        hidden.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hidden));
        // Exactly one render is wanted after showing. Together with the size check below, it shows
        // that the first frame was already made for the area's final size.
        QTRY_COMPARE(unsized->scene()->renderCount(), 1);
        QCOMPARE(unsized->livePositionBuilds(), 1);
        QCOMPARE(unsized->scene()->renderer()->frame().size, QSizeF(unsized->size()));

        ChartAreaRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        NativeChartLayout* layout = rig.view->chartLayout();
        QCOMPARE(rig.view->findChildren<NativeSceneLayer*>().size(), 1);
        QCOMPARE(rig.view->findChildren<NativeChartArea*>().size(), 1);
        NativeChartViewActions actions = layout->actions();
        // Sends the layout a set of actions with no main pane. The layout has to keep the area it
        // already has, neither dropping it nor building a second scene.
        actions.mainPane = {};
        layout->setActions(actions);
        QCOMPARE(layout->mainPane(), rig.area);
        QCOMPARE(rig.view->findChildren<NativeSceneLayer*>().size(), 1);
    }

    void aRefusedActionBecomesTheStatusCard()
    {
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        // The message is written to the state directly, so this covers how a refusal is shown and
        // not which action leads to one.
        rig.state().statusMessage = u"Drawing limit reached."_s;
        rig.state().rebuild();
        QTRY_VERIFY(rig.area->statusCard()->isVisible());
        QCOMPARE(rig.area->statusCard()->y(), 68);
        QCOMPARE(rig.area->statusCard()->x(), 60);
        // The accessible name carries the message itself, so a screen reader gets the reason and
        // not just the presence of a card.
        QCOMPARE(rig.area->statusCard()->accessibleName(), u"Drawing limit reached."_s);
    }
};

// The `.moc` include that follows is needed because the Q_OBJECT class is defined in a source
// file. It brings in the meta-object code through which Qt Test finds the slots.
VELK_TEST_MAIN(TestNativeChartArea)
#include "test_native_chart_area.moc"
