/*
 * Exercises drawing on the chart's state object: hit tests, hovering, placing by taps and drags,
 * moving, text editing, settings and the context menu. mountChart gives each test a fixed series
 * and view, geometry() turns times and prices into plot points, and the tests pass those points to
 * the state as a pointer would. Dialogs are replaced by a double that keeps a promise until the
 * test answers, which leaves room to change the chart while a question is open. Taps depend on the
 * fixture's clock, so time moves just when a test advances it.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/state/chart_state_rig.h"
#include "workspace/core/native_chart/drawings/drawing_edit.h"
#include "workspace/ui/chart_panels/native_chart_text_editor.h"
#include "workspace/ui/native_chart_candidate/native_text_edit_layer.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <cmath>

using namespace velk::workspace;
using namespace velk::ui;
using velk::testing::awaitTask;
using velk::testing::ChartStateRig;
using namespace Qt::Literals::StringLiterals;

// The settings panel and the menu, each answered by the test.
class DrawingOpsDialogs final : public NativeDrawingDialogs {
public:
    // Set while a settings question is open and null once it has been answered; the menu's promise
    // works the same way. The counters and the last content shown stay after the answer, for the
    // tests to check.
    std::shared_ptr<QPromise<NativeDrawingRef>> settings;
    NativeDrawingRef settingsShown;
    int settingsOpened = 0;
    std::shared_ptr<QPromise<std::optional<QString>>> menu;
    QList<PopupMenuItem> menuItems;
    int menusOpened = 0;

    QCoro::Task<NativeDrawingRef> editDrawing(NativeDrawingRef drawing, std::optional<double>,
                                              std::function<double(double)>) override
    {
        settingsShown = std::move(drawing);
        ++settingsOpened;
        // A new promise for each question, so an earlier answer can't satisfy a later one. The
        // caller stays suspended on its future until answerSettings finishes it.
        settings = std::make_shared<QPromise<NativeDrawingRef>>();
        settings->start();
        co_return co_await settings->future();
    }

    QCoro::Task<std::optional<QString>> chooseFromMenu(QPoint, QList<PopupMenuItem> items) override
    {
        menuItems = std::move(items);
        ++menusOpened;
        menu = std::make_shared<QPromise<std::optional<QString>>>();
        menu->start();
        co_return co_await menu->future();
    }

    void answerSettings(NativeDrawingRef drawing)
    {
        // The promise is taken out of the field before it is finished, since finishing lets the
        // waiting coroutine go on, and that may open a new question in the same field. With no
        // question open the call does nothing. A null drawing stands for a dismissed panel.
        if (auto promise = std::exchange(settings, nullptr)) {
            promise->addResult(std::move(drawing));
            promise->finish();
        }
    }

    void answerMenu(std::optional<QString> value)
    {
        // Taken out first for the same reason as in answerSettings; an empty optional stands for a
        // menu closed without a choice.
        if (auto promise = std::exchange(menu, nullptr)) {
            promise->addResult(std::move(value));
            promise->finish();
        }
    }

    QStringList menuTexts() const
    {
        QStringList texts;
        for (const PopupMenuItem& item : menuItems) {
            texts.append(item.text);
        }
        return texts;
    }
};

// Time of bar 0 in seconds. Bar i starts 300 * i later, so bar 40 is at an offset of 12,000.
constexpr double drawingOpsT0 = 1'767'225'600;
constexpr qsizetype drawingOpsDoji = 45;

// 60 five-minute bars, all open 100, high 102, low 98, close 101, except a
// doji at index 45 (open and close 100).
static BarList drawingOpsBars()
{
    BarList bars;
    for (qsizetype i = 0; i < 60; ++i) {
        const bool doji = i == drawingOpsDoji;
        // The doji also has a narrower range, 99 to 101. The other bars have four different
        // prices, which lets the magnet tests tell which of them was chosen.
        bars.append(Bar(drawingOpsT0 + double(i) * 300, 100, doji ? 101 : 102, doji ? 99 : 98, doji ? 100 : 101, 10));
    }
    return bars;
}

static double drawingOpsBarTime(qsizetype index)
{
    return drawingOpsT0 + double(index) * 300;
}

class TestNativeDrawingOps : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture _f;
    // The state works on the rig's services, so it has to go first; cleanup resets the two in that
    // order.
    std::unique_ptr<ChartStateRig> _rig;
    std::unique_ptr<NativeChartCandidateState> _state;
    std::shared_ptr<DrawingOpsDialogs> _dialogs;

    // Meant to be called once per test: assigning _rig destroys a previous rig while the old state
    // could still be using it. The returned reference is valid until cleanup.
    NativeChartCandidateState& mountChart(BarList bars = drawingOpsBars(), bool withLayouts = false)
    {
        _rig = std::make_unique<ChartStateRig>(_f);
        _state = _rig->mount(ChartStateRig::chart(_rig->options(withLayouts, false), u"M5"_s, u"XAU_USD"_s,
                                                  u"acc-1"_s, std::move(bars)));
        // The state asks its questions through this object, so the double must be in place before
        // a test edits a drawing or opens a menu.
        _dialogs = std::make_shared<DrawingOpsDialogs>();
        _state->drawingDialogs = _dialogs;
        // 30 slots with the newest bar at the right edge: bars about 37 px apart.
        _state->view->update(_state->configuration().bars().size(), 30, 0, false);
        return *_state;
    }

    std::shared_ptr<const NativeChartGeometry> geometry() const
    {
        // Built from the state's present bars, view and appearance. A test that changes the view
        // or the appearance calls this again and works with the new geometry.
        return std::make_shared<const NativeChartGeometry>(
            _state->configuration().bars(), *_state->view, QSizeF(1200, 700),
            std::make_shared<const NativeChartAppearance>(_state->appearance), _state->configuration().options().precision);
    }

    // Gives a point in plot coordinates, which drawingHit, placeDrawingAnchor and the drags take.
    // hoverChart expects coordinates of the whole area instead, so tests add plotLeft() to x for
    // it.
    static QPointF at(const NativeChartGeometry& g, double time, double price) { return {g.x(time), g.y(price)}; }

    // A stored drawing, selected when asked.
    NativeDrawingRef store(NativeDrawingRef drawing, bool select = false)
    {
        // Works on a copy of the list and commits it as a whole, so the drawing goes through the
        // same path as a user's change. A new drawing goes last, which places it above the others.
        QList<NativeDrawingRef> list = _state->drawings;
        list.append(drawing);
        _state->commitDrawings(list);
        if (select) {
            _state->selectedDrawingId = drawing->id();
        }
        // Taken from the state's own list, so that a test can compare it with the drawing a hit
        // returns.
        return _state->drawings.last();
    }

    static NativeDrawingRef line(const QString& id, double fromTime, double fromPrice, double toTime, double toPrice,
                                 const QString& tool = u"trend_line"_s, NativeDrawingOptions options = {})
    {
        return NativeDrawing::create(id, tool, {NativeAnchor(fromTime, fromPrice), NativeAnchor(toTime, toPrice)},
                                     std::move(options));
    }

    // A tap far (in time and place) from the last one.
    void tap(QPointF point)
    {
        // 400 ms is longer than the 351 ms that vertexDoubleTaps shows to be too slow for a double
        // tap. Even repeated taps on one spot therefore add a vertex each.
        _f.clock->advance(400);
        _state->placeDrawingAnchor(point, *geometry());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_f.start()); }

    void init()
    {
        _f.reset();
        _f.signIn();
    }

    void cleanup()
    {
        // The state goes before the rig it was mounted from. Qt Test also calls this after a
        // failed check, so the next row starts without leftovers.
        _state.reset();
        _rig.reset();
        _dialogs.reset();
    }

    void partsOfTheChart_data()
    {
        QTest::addColumn<bool>("scaleLeft");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<int>("part");
        // Plot points as offsets from the plot's bottom-right corner (w, h).
        QTest::newRow("on the plot") << false << -10.0 << -10.0 << int(NativeChartPart::plot);
        QTest::newRow("x = w") << false << 0.0 << -10.0 << int(NativeChartPart::price);
        // The plot ends before its own width and height: a point at exactly w belongs to the price
        // axis and one at exactly h to the time axis. In the corner, where both are exceeded, the
        // price axis wins.
        QTest::newRow("y = h") << false << -10.0 << 0.0 << int(NativeChartPart::time);
        QTest::newRow("corner under the right axis") << false << 5.0 << 5.0 << int(NativeChartPart::price);
        QTest::newRow("left of the plot, scale on the left") << true << 0.0 << -10.0 << int(NativeChartPart::price);
    }

    void partsOfTheChart()
    {
        QFETCH(bool, scaleLeft);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(int, part);
        NativeChartCandidateState& state = mountChart();
        if (scaleLeft) {
            // Set before geometry() is called, because the placement of the scale decides
            // plotLeft().
            state.appearance = NativeChartAppearance(velk::Json{{"scalePlacement", "left"}});
        }
        const auto g = geometry();
        QPointF point(g->plotWidth() + dx, g->plotHeight() + dy);
        if (scaleLeft) {
            // A position on the left axis, in the area's own coordinates.
            QVERIFY(g->plotLeft() > 5);
            // The row's offsets are not used here. A point 5 px into the area lies left of the
            // plot, so its plot coordinate, 5 - plotLeft(), is negative, and that too must count
            // as the price axis.
            point = state.chartPoint(QPointF(5, 100), *g);
            QCOMPARE(point.x(), 5 - g->plotLeft());
        }
        QCOMPARE(int(NativeChartCandidateState::partAt(point, *g)), part);
    }

    void hiddenDrawingsAreNeverHitNorEdited()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        const NativeDrawingRef text = store(
            NativeDrawing::create(u"t"_s, u"text"_s, {NativeAnchor(drawingOpsBarTime(40), 101)}, {.text = u"Entry"_s}),
            true);
        const QRectF box = *nativeDrawingTextBox(*text, state.drawingViewport(*g));
        const QPointF handle = nativeDrawingTextResizeHandle(box);
        // These three checks show that the points do hit while the drawing is visible, so the
        // refusals after hiding can't be due to a badly chosen point.
        QVERIFY(state.drawingHit(box.center(), *g));
        QVERIFY(state.textResizeAt(handle, *g));
        QVERIFY(state.canEditTextOnChart(*text));

        // Hiding leaves the drawing stored and selected. The hit test, the resize handle, the text
        // editor and the drag each have to refuse it.
        state.palette = state.palette.copyWith({.hideDrawings = true});
        QVERIFY(!state.drawingHit(box.center(), *g));
        QVERIFY(!state.textResizeAt(handle, *g));
        QVERIFY(!state.canEditTextOnChart(*text));
        QVERIFY(!state.beginDrawingDrag(box.center(), g));
    }

    void lockedDrawingIsHitButNotMovedOrEdited()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        const NativeDrawingRef locked = store(NativeDrawing::create(
            u"t"_s, u"text"_s, {NativeAnchor(drawingOpsBarTime(40), 101)}, {.text = u"Entry"_s, .locked = true}));
        const QRectF box = *nativeDrawingTextBox(*locked, state.drawingViewport(*g));
        // The box is in plot coordinates, while hoverChart takes those of the area, hence the
        // added plotLeft().
        const QPointF local = box.center() + QPointF(g->plotLeft(), 0);

        const auto hit = state.drawingHit(box.center(), *g);
        // A locked drawing must still be found, or its context menu could not offer to unlock it.
        // It just gets no move cursor, no text editor and no drag.
        QVERIFY(hit && hit->drawing == locked);
        state.hoverChart(local, *g);
        QCOMPARE(state.chartCursor(), Qt::CrossCursor);
        QVERIFY(!state.canEditTextOnChart(*locked));
        QVERIFY(!state.beginDrawingDrag(box.center(), g));

        // The same drawing unlocked: the move cursor and an editable text.
        state.replaceDrawing(locked->copyWith({.locked = false}));
        state.hoverChart(local, *g);
        QCOMPARE(state.chartCursor(), Qt::SizeAllCursor);
        QVERIFY(state.canEditTextOnChart(*state.drawings.first()));
        // A locked set locks it again.
        state.palette = state.palette.copyWith({.lockDrawings = true});
        QVERIFY(!state.canEditTextOnChart(*state.drawings.first()));

        state.hoverChart(QPointF(g->plotLeft() + g->plotWidth() + 3, 50), *g);
        QCOMPARE(state.chartCursor(), Qt::SizeVerCursor);
        state.hoverChart(QPointF(g->plotLeft() + 50, g->plotHeight() + 3), *g);
        QCOMPARE(state.chartCursor(), Qt::SizeHorCursor);
    }

    void selectedHandlesWinOverDrawingsAbove()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        // The lower line is selected; the upper one crosses its first handle.
        const NativeDrawingRef below
            = store(line(u"below"_s, drawingOpsBarTime(40), 100, drawingOpsBarTime(50), 101), true);
        // Runs from bar 38 at 99 to bar 42 at 101, so it passes through 100 at bar 40, exactly
        // where the selected line has its first handle. Both drawings are under the pointer there.
        const NativeDrawingRef above = store(line(u"above"_s, drawingOpsBarTime(38), 99, drawingOpsBarTime(42), 101));
        const QPointF handle = at(*g, drawingOpsBarTime(40), 100);

        auto hit = state.drawingHit(handle, *g);
        QVERIFY(hit);
        QCOMPARE(hit->drawing->id(), below->id());
        QCOMPARE(hit->handle, std::optional<int>(0));

        // Unselected, the topmost body wins.
        state.selectedDrawingId.reset();
        hit = state.drawingHit(handle, *g);
        QVERIFY(hit);
        QCOMPARE(hit->drawing->id(), above->id());
        QVERIFY(!hit->handle);
    }

    // Hit shapes are kept between pointer moves; neither a zoom nor an
    // edited drawing may leave the old ones in use.
    void keptHitShapesFollowTheChart()
    {
        NativeChartCandidateState& state = mountChart();
        const NativeDrawingRef flat = store(line(u"l"_s, drawingOpsBarTime(35), 100, drawingOpsBarTime(55), 100));
        const auto g = geometry();
        const QPointF before = at(*g, drawingOpsBarTime(45), 100);
        QVERIFY(state.drawingHit(before, *g));
        // The second, identical call can be answered from the shapes kept by the first.
        QVERIFY(state.drawingHit(before, *g));

        // Doubling the visible bars halves their spacing, from about 37 to about 18 px. The old
        // point lay some 540 px left of the right edge; the line now begins at bar 35, some 460 px
        // from it, so a hit there could come only from shapes kept too long.
        state.view->update(state.configuration().bars().size(), 60, 0, false);
        const auto zoomed = geometry();
        const QPointF after = at(*zoomed, drawingOpsBarTime(45), 100);
        QVERIFY(std::abs(after.x() - before.x()) > 40);
        QVERIFY(!state.drawingHit(before, *zoomed));
        QCOMPARE(state.drawingHit(after, *zoomed)->drawing->id(), u"l"_s);

        // The same drawing moved up: a new object in the list.
        state.replaceDrawing(flat->copyWith({.anchors = QList<NativeAnchor>{
                                                 NativeAnchor(drawingOpsBarTime(35), 102),
                                                 NativeAnchor(drawingOpsBarTime(55), 102)}}));
        // The line went from 100 to 102 under the same id and with the view unchanged. Shapes
        // looked up by id alone would still answer at the old price.
        QVERIFY(!state.drawingHit(after, *zoomed));
        QVERIFY(state.drawingHit(at(*zoomed, drawingOpsBarTime(45), 102), *zoomed));
    }

    void hoverWithinOneBodyRebuildsNothing()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        store(line(u"l"_s, drawingOpsBarTime(35), 100, drawingOpsBarTime(55), 100));
        QSignalSpy rebuilds(&state, &NativeChartCandidateState::changed);
        const double y = g->y(100);
        state.hoverChart(QPointF(g->plotLeft() + g->x(drawingOpsBarTime(44)), y), *g);
        QCOMPARE(rebuilds.count(), 1);
        // Moves up to 49 px right and 4 px down, which stays close to the flat line and short of
        // its end at bar 55. The crosshair has to follow, but since the hit is the same, no
        // rebuild may be signalled.
        for (int i = 0; i < 50; ++i) {
            state.hoverChart(QPointF(g->plotLeft() + g->x(drawingOpsBarTime(44)) + i, y + (i % 5)), *g);
        }
        QCOMPARE(rebuilds.count(), 1);
        QCOMPARE(state.crosshair->point(), std::optional(QPointF(g->x(drawingOpsBarTime(44)) + 49, y + 4)));

        // Leaving the chart clears the hit once; the crosshair goes.
        state.exitChart();
        // Two in total: one when the line was first hit and one when the hit was cleared.
        QCOMPARE(rebuilds.count(), 2);
        QVERIFY(!state.crosshair->point());
        QVERIFY(!state.hoverHit);
    }

    void hoverWhilePlacingMovesThePreviewAnchor()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(u"path"_s);
        tap(at(*g, drawingOpsBarTime(40), 100));
        QSignalSpy rebuilds(&state, &NativeChartCandidateState::changed);
        state.hoverChart(QPointF(g->plotLeft() + g->x(drawingOpsBarTime(48)), g->y(100.5)), *g);
        state.hoverChart(QPointF(g->plotLeft() + g->x(drawingOpsBarTime(50)), g->y(100.5)), *g);
        // While a drawing is being placed, each move changes the preview, so here a rebuild per
        // move is right, unlike hovering over a stored line.
        QCOMPARE(rebuilds.count(), 2);
        QVERIFY(state.hoverAnchor);
        // The expected time goes through x and back, the same way the pointer's position does,
        // rather than being the bar's time itself.
        QCOMPARE(state.hoverAnchor->time(), g->time(g->x(drawingOpsBarTime(50))));
        state.exitChart();
        QVERIFY(!state.hoverAnchor);
    }

    void anchors_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("magnet");
        // Qt Test requires a streamed value to have exactly the column's type, so the rows write
        // qsizetype(40) and not a bare 40.
        QTest::addColumn<qsizetype>("bar");
        // Pointer offsets in pixels from the bar's x and from `price`'s y.
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        // True: the anchor is (bar time, expected price); false: the pointer's own.
        QTest::addColumn<bool>("snapped");
        QTest::addColumn<double>("expectedPrice");

        // Open and close of the doji both lie at 100, 3 px from the pointer, so the price has to
        // come out as 100.
        QTest::newRow("magnet: a doji snaps to its close") << u"trend_line"_s << true << drawingOpsDoji << 100.0 << 0.0
                                                           << 3.0 << true << 100.0;
        // The magnet's reach is measured on each axis separately. 12 px right and 12 px up is
        // about 17 px away in a straight line, yet it still snaps; the next row, at 12.5 px up,
        // does not.
        QTest::newRow("magnet: 12 px right of and above the high") << u"trend_line"_s << true << qsizetype(40) << 102.0
                                                                   << 12.0 << -12.0 << true << 102.0;
        QTest::newRow("magnet: 12.5 px above the high") << u"trend_line"_s << true << qsizetype(40) << 102.0 << 12.0
                                                        << -12.5 << false << 0.0;
        // The pointer is 6 px below the low of 98 and 4 px left of the bar. The other three prices
        // lie further up, so the low wins.
        QTest::newRow("magnet: nearest of the four is the low") << u"trend_line"_s << true << qsizetype(41) << 98.0
                                                                << -4.0 << 6.0 << true << 98.0;
        // A volume tool is tied to a bar whatever the pointer's height. A price of 90 is far below
        // the bar, yet the anchor is bar 42 at its close of 101. With the magnet on and the
        // pointer right at the high, the close is still used.
        QTest::newRow("volume tool without the magnet") << u"anchored_vwap"_s << false << qsizetype(42) << 90.0 << 9.0
                                                        << 0.0 << true << 101.0;
        QTest::newRow("volume tool with the magnet") << u"fixed_range_volume_profile"_s << true << qsizetype(42)
                                                     << 102.0 << 0.0 << 0.0 << true << 101.0;
        QTest::newRow("plain point") << u"trend_line"_s << false << qsizetype(40) << 102.0 << 3.0 << 3.0 << false
                                     << 0.0;
    }

    void anchors()
    {
        QFETCH(QString, tool);
        QFETCH(bool, magnet);
        QFETCH(qsizetype, bar);
        QFETCH(double, price);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(bool, snapped);
        QFETCH(double, expectedPrice);
        NativeChartCandidateState& state = mountChart();
        state.palette = state.palette.copyWith({.magnet = magnet});
        const auto g = geometry();
        const QPointF point = at(*g, drawingOpsBarTime(bar), price) + QPointF(dx, dy);

        const NativeAnchor anchor = state.drawingAnchor(point, *g, tool);
        if (snapped) {
            QCOMPARE(anchor, NativeAnchor(drawingOpsBarTime(bar), expectedPrice));
        } else {
            // Without a snap the anchor is the pointer's own time and price. The check on the next
            // line makes sure that this time is not the bar's, so the row can tell the two
            // outcomes apart.
            QCOMPARE(anchor, NativeAnchor(g->time(point.x()), g->price(point.y())));
            QVERIFY(anchor.time() != drawingOpsBarTime(bar));
        }
    }

    void anchorWithoutBarsHasTimeZero()
    {
        NativeChartCandidateState& state = mountChart(BarList());
        state.palette = state.palette.copyWith({.magnet = true});
        const auto g = geometry();
        // With no bars there is no time scale to read and no bar to snap to. Both the magnet's
        // path and the volume tool's have to cope with that and give 0.
        QCOMPARE(state.drawingAnchor(QPointF(300, 200), *g).time(), 0.0);
        QCOMPARE(state.drawingAnchor(QPointF(300, 200), *g, u"anchored_vwap"_s).time(), 0.0);
    }

    void tapsCreateByAnchorCount_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("draft");
        // Stored and draft show where the anchors are after the taps: in the draft until the tool
        // has as many as it needs, then in one stored drawing with the draft empty.
        QTest::newRow("one-anchor tool, one tap") << u"horizontal_line"_s << 1 << 1 << 0;
        QTest::newRow("two-anchor tool, one tap") << u"trend_line"_s << 1 << 0 << 1;
        QTest::newRow("two-anchor tool, two taps") << u"trend_line"_s << 2 << 1 << 0;
        QTest::newRow("three-anchor tool, two taps") << u"pitchfork"_s << 2 << 0 << 2;
        QTest::newRow("three-anchor tool, three taps") << u"pitchfork"_s << 3 << 1 << 0;
        QTest::newRow("freehand ignores taps") << u"brush"_s << 3 << 0 << 0;
    }

    void tapsCreateByAnchorCount()
    {
        QFETCH(QString, tool);
        QFETCH(int, taps);
        QFETCH(int, stored);
        QFETCH(int, draft);
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(tool);
        for (int i = 0; i < taps; ++i) {
            // The taps move four bars and one price unit at a time, from bar 40 at 99 to bar 44 at
            // 100 and bar 48 at 101, so no two share a place.
            tap(at(*g, drawingOpsBarTime(40 + 4 * i), 99 + i));
        }
        QCOMPARE(state.drawings.size(), stored);
        QCOMPARE(state.draftAnchors.size(), draft);
        if (stored) {
            QCOMPARE(state.drawings.first()->anchors().size(), taps);
            // Completing a drawing hands the pointer back to the cursor tool and selects the new
            // drawing, so that it can be adjusted straight away.
            QCOMPARE(state.tool, u"cursor"_s);
            QCOMPARE(state.selectedDrawingId, std::optional(state.drawings.first()->id()));
        }
    }

    void dragsOutOnlyTwoAnchorTools()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(u"pitchfork"_s);
        // A drag has two ends, so it can't supply three anchors. The refusal must leave no anchor
        // in the draft, or a later tap would continue from it.
        QVERIFY(!state.beginDrawingDragOut(at(*g, drawingOpsBarTime(40), 99), at(*g, drawingOpsBarTime(41), 99), g));
        QVERIFY(state.draftAnchors.isEmpty());

        state.selectDrawingTool(u"trend_line"_s);
        QVERIFY(state.beginDrawingDragOut(at(*g, drawingOpsBarTime(40), 99), at(*g, drawingOpsBarTime(41), 99), g));
        // Beyond the plot the end stays on its edge.
        state.updateDrawingDragOut(QPointF(g->plotWidth() + 300, g->plotHeight() + 300));
        state.endDrawingDragOut();
        QCOMPARE(state.drawings.size(), 1);
        const QList<NativeAnchor> anchors = state.drawings.first()->anchors();
        QCOMPARE(anchors.size(), 2);
        QCOMPARE(anchors.first(), NativeAnchor(g->time(g->x(drawingOpsBarTime(40))), g->price(g->y(99))));
        // The pointer went 300 px beyond the plot in both directions, so the end is held at the
        // bottom-right corner.
        QCOMPARE(anchors.last(), NativeAnchor(g->time(g->plotWidth()), g->price(g->plotHeight())));
        QVERIFY(!state.strokeActive);
    }

    void vertexDoubleTaps()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(u"path"_s);
        const QPointF a = at(*g, drawingOpsBarTime(40), 99);
        const QPointF b = at(*g, drawingOpsBarTime(46), 101);

        // With one vertex a quick second tap adds a vertex.
        tap(a);
        _f.clock->advance(100);
        // Quick and near enough for a double tap, but finishing now would leave a path with a
        // single vertex, so the tap is taken as the second one.
        state.placeDrawingAnchor(a + QPointF(5, 5), *g);
        QCOMPARE(state.draftAnchors.size(), 2);
        QVERIFY(state.drawings.isEmpty());

        // A slow tap near the last one adds a vertex too.
        tap(b);
        _f.clock->advance(351);
        // The draft now has the two vertices at a, the one at b and this one, four in all. 351 ms
        // after the last tap is too late for a double tap, although it is only 3 px away.
        state.placeDrawingAnchor(b + QPointF(3, 0), *g);
        QCOMPARE(state.draftAnchors.size(), 4);

        // A double tap finishes with the vertices so far.
        _f.clock->advance(120);
        // 120 ms later and 10 px from the last tap, this one finishes the path. Its own point is
        // not added, so four vertices are stored and not five.
        state.placeDrawingAnchor(b + QPointF(3, 10), *g);
        QCOMPARE(state.drawings.size(), 1);
        QCOMPARE(state.drawings.first()->anchors().size(), 4);
        QVERIFY(state.draftAnchors.isEmpty());
    }

    void polylineClosesNearItsFirstVertex_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("polyline") << u"polyline"_s;
        QTest::newRow("path") << u"path"_s;
    }

    void polylineClosesNearItsFirstVertex()
    {
        QFETCH(QString, tool);
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(tool);
        const QPointF first = at(*g, drawingOpsBarTime(40), 99);
        tap(first);
        tap(at(*g, drawingOpsBarTime(46), 101));
        tap(at(*g, drawingOpsBarTime(50), 99));
        // About 8.5 px from the first vertex. A polyline takes this as closing the shape and keeps
        // its three vertices, while a path simply gets a fourth.
        tap(first + QPointF(6, -6));
        if (tool == u"polyline") {
            QCOMPARE(state.drawings.size(), 1);
            QVERIFY(state.drawings.first()->closed());
            QCOMPARE(state.drawings.first()->anchors().size(), 3);
        } else {
            QVERIFY(state.drawings.isEmpty());
            QCOMPARE(state.draftAnchors.size(), 4);
        }
    }

    void draftHoldsAtMost2048Anchors()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(u"path"_s);
        const QPointF point = at(*g, drawingOpsBarTime(40), 99);
        for (int i = 0; i < 2049; ++i) {
            // One tap more than the limit. The last one must be ignored without ending the draft,
            // which can still be finished and stored with 2048 anchors.
            tap(point);
        }
        QCOMPARE(state.draftAnchors.size(), 2048);
        state.finishDrawing();
        QCOMPARE(state.drawings.size(), 1);
        QCOMPARE(state.drawings.first()->anchors().size(), 2048);
    }

    void positionTapNeedsAPriceAboveZero()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(u"long_position"_s);
        // Far below the plot the price is negative.
        state.placeDrawingAnchor(QPointF(100, g->y(-50)), *g);
        QVERIFY(state.drawings.isEmpty());
        state.placeDrawingAnchor(at(*g, drawingOpsBarTime(40), 100), *g);
        QCOMPARE(state.drawings.size(), 1);
        // A single tap gives all three anchors of a position; the chart works out the other two
        // from the one placed.
        QCOMPARE(state.drawings.first()->anchors().size(), 3);
        QCOMPARE(state.tool, u"cursor"_s);
    }

    void strokes()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(u"brush"_s);
        const QPointF start(200, 200);

        // One point: nothing.
        QVERIFY(state.beginDrawingDragOut(start, start, g));
        state.endDrawingDragOut();
        QVERIFY(state.drawings.isEmpty());
        QVERIFY(state.liveStroke.isEmpty());

        // 10,000 moves, each far from the last.
        QVERIFY(state.beginDrawingDragOut(start, start, g));
        qsizetype most = 0;
        for (int i = 1; i <= 10000; ++i) {
            // A period of three, so that keeping every second point keeps the zigzag.
            state.updateDrawingDragOut(QPointF(200 + i * 0.08, 100 + 100 * (i % 3)));
            most = std::max(most, state.liveStroke.size());
        }
        // The live stroke must stay bounded during the drag, not just at its end, so the largest
        // size seen along the way is checked.
        QVERIFY2(most <= 4000, qPrintable(QString::number(most)));
        QVERIFY(state.liveStrokeStep > 2);
        state.endDrawingDragOut();
        QCOMPARE(state.drawings.size(), 1);
        const qsizetype anchors = state.drawings.first()->anchors().size();
        // The upper bound keeps stored drawings small; the lower one shows that the thinning did
        // not flatten the zigzag away.
        QVERIFY2(anchors > 1000 && anchors <= 2001, qPrintable(QString::number(anchors)));
        // The freehand tool stays; nothing is selected.
        QCOMPARE(state.tool, u"brush"_s);
        QVERIFY(!state.selectedDrawingId);
        QVERIFY(state.liveStroke.isEmpty());
    }

    void toolReturns_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("stay");
        QTest::addColumn<QString>("after");
        QTest::newRow("line returns to the cursor") << u"trend_line"_s << false << u"cursor"_s;
        QTest::newRow("line stays in drawing mode") << u"trend_line"_s << true << u"trend_line"_s;
        // Staying in drawing mode does not apply to measuring, whose result is shown but not kept.
        QTest::newRow("measure always returns") << u"measure"_s << true << u"cursor"_s;
    }

    void toolReturns()
    {
        QFETCH(QString, tool);
        QFETCH(bool, stay);
        QFETCH(QString, after);
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.palette = state.palette.copyWith({.stayInDrawingMode = stay});
        state.selectDrawingTool(tool);
        // Fills the draft directly, so the test covers what finishing does and not how the taps
        // are counted.
        state.draftAnchors = {state.drawingAnchor(QPointF(100, 100), *g), state.drawingAnchor(QPointF(300, 200), *g)};
        state.finishDrawing();
        QCOMPARE(state.tool, after);
        if (tool == u"measure") {
            // Shown only: neither stored nor undoable.
            QVERIFY(state.drawings.isEmpty());
            QVERIFY(state.recentDrawing);
            QVERIFY(!state.drawingHistory->canUndo());
        } else {
            QCOMPARE(state.drawings.size(), 1);
            QCOMPARE(state.drawings.first()->color(), u"#5679ef"_s);
            // The bar length in use when the drawing was made is stored with it, 300 seconds on
            // this M5 chart.
            QCOMPARE(state.drawings.first()->barIntervalSeconds(), std::optional(300.0));
        }
    }

    void idsDifferWithinOneMicrosecond()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.palette = state.palette.copyWith({.stayInDrawingMode = true});
        state.selectDrawingTool(u"anchored_vwap"_s);
        // The test clock stands still between the two taps, so both ids carry the same time. The
        // number after it is what has to keep them apart.
        state.placeDrawingAnchor(QPointF(100, 100), *g);
        state.placeDrawingAnchor(QPointF(200, 100), *g);
        QCOMPARE(state.drawings.size(), 2);
        const QString micros = QString::number(_f.clock->nowMillis() * 1000);
        const QRegularExpression form(u"^drawing-"_s + micros + u"-\\d+$"_s);
        QVERIFY(form.match(state.drawings[0]->id()).hasMatch());
        QVERIFY(form.match(state.drawings[1]->id()).hasMatch());
        QVERIFY(state.drawings[0]->id() != state.drawings[1]->id());
        // This tool has its own colour and fill, unlike the trend line in toolReturns, which gets
        // the general drawing colour.
        QCOMPARE(state.drawings[0]->color(), u"#1e88e5"_s);
        QCOMPARE(state.drawings[0]->fillOpacity(), 0.05);
    }

    void creationNotesAUserEdit()
    {
        NativeChartCandidateState& state = mountChart(drawingOpsBars(), true);
        // The layout restore has to be over first, so that the edit noted below can be due to the
        // tap alone.
        ChartStateRig::settle(state);
        QVERIFY(!state.layoutSession->edited());
        state.selectDrawingTool(u"trend_line"_s);
        // One anchor of a two-anchor tool: nothing is stored yet, but the session must already
        // count the chart as edited.
        state.placeDrawingAnchor(QPointF(100, 100), *geometry());
        QVERIFY(state.layoutSession->edited());
    }

    void freehandDrawingMovesWhole()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        const NativeDrawingRef stroke = store(NativeDrawing::create(
            u"s"_s, u"brush"_s,
            {NativeAnchor(drawingOpsBarTime(40), 99), NativeAnchor(drawingOpsBarTime(44), 101),
             NativeAnchor(drawingOpsBarTime(48), 99)}),
            true);
        const QPointF handle = at(*g, drawingOpsBarTime(44), 101);
        QVERIFY(state.beginDrawingDrag(handle, g));
        // The press is exactly on the stroke's middle point. A freehand drawing has no handles, so
        // no anchor index is set and the drag moves it whole.
        QVERIFY(!state.dragAnchorIndex);
        // The distance between the prices 101 and 100 on the screen, so each price must fall by 1
        // while the times stay the same.
        state.updateDrawingDrag(handle + QPointF(0, g->y(100) - g->y(101)));
        state.endDrawingDrag();
        const QList<NativeAnchor> moved = state.drawings.first()->anchors();
        for (qsizetype i = 0; i < moved.size(); ++i) {
            QCOMPARE(moved[i].time(), stroke->anchors()[i].time());
            QVERIFY(std::abs(moved[i].price() - (stroke->anchors()[i].price() - 1)) < 1e-6);
        }
    }

    void dragSnapping_data()
    {
        QTest::addColumn<bool>("handle");
        QTest::addColumn<bool>("snaps");
        QTest::newRow("handle with the magnet") << true << true;
        QTest::newRow("whole move with the magnet") << false << false;
    }

    void dragSnapping()
    {
        QFETCH(bool, handle);
        QFETCH(bool, snaps);
        NativeChartCandidateState& state = mountChart();
        state.palette = state.palette.copyWith({.magnet = true});
        const auto g = geometry();
        // The first anchor starts 100 seconds after bar 40 and at 100.5, on no bar and at none of
        // its prices, so an anchor found on bar 42 at 102 must have been snapped there.
        store(line(u"l"_s, drawingOpsBarTime(40) + 100, 100.5, drawingOpsBarTime(50), 100.5), true);
        const QPointF start = handle ? at(*g, drawingOpsBarTime(40) + 100, 100.5) : at(*g, drawingOpsBarTime(45), 100.5);
        QVERIFY(state.beginDrawingDrag(start, g));
        // Towards bar 42's high, within the magnet's reach.
        const QPointF target = at(*g, drawingOpsBarTime(42), 102) + QPointF(4, 5);
        state.updateDrawingDrag(target);
        state.endDrawingDrag();
        const NativeAnchor first = state.drawings.first()->anchors().first();
        if (snaps) {
            QVERIFY(std::abs(first.time() - drawingOpsBarTime(42)) < 1e-3);
            QVERIFY(std::abs(first.price() - 102) < 1e-9);
        } else {
            QVERIFY(std::abs(first.price() - 102) > 1e-3);
        }
    }

    // Dragging a horizontal line, the crosshair (and the price it shows on
    // the axis) is where the pointer is, not where the press was.
    void crosshairFollowsALineDrag()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        store(NativeDrawing::create(u"h"_s, u"horizontal_line"_s, {NativeAnchor(drawingOpsBarTime(40), 100.5)}), true);
        const QPointF start = at(*g, drawingOpsBarTime(45), 100.5);
        // Puts the crosshair at the press, as hovering would have done, so a drag that leaves it
        // there is noticed.
        state.crosshair->setPoint(start);
        QVERIFY(state.beginDrawingDrag(start, g));
        const QPointF target = at(*g, drawingOpsBarTime(47), 102);
        state.updateDrawingDrag(target);
        QCOMPARE(state.crosshair->point(), std::optional<QPointF>(target));
        state.endDrawingDrag();
        QVERIFY(std::abs(state.drawings.first()->anchors().first().price() - 102) < 0.05);
    }

    void volumeDrawingDragFollowsBars()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        store(NativeDrawing::create(u"v"_s, u"anchored_vwap"_s, {NativeAnchor(drawingOpsBarTime(40), 101)}), true);
        const QPointF start = at(*g, drawingOpsBarTime(40), 101);
        QVERIFY(state.beginDrawingDrag(start, g));
        state.updateDrawingDrag(at(*g, drawingOpsBarTime(44), 99.3) + QPointF(5, 0));
        state.endDrawingDrag();
        // Dropped 5 px right of bar 44 at 99.3, the anchor goes to that bar and its close of 101.
        // The magnet is off, so this follows from the tool alone, as it does when placing.
        QCOMPARE(state.drawings.first()->anchors().first(), NativeAnchor(drawingOpsBarTime(44), 101));
    }

    void textSizeDragStaysInBounds_data()
    {
        QTest::addColumn<double>("reach");
        QTest::addColumn<double>("expected");
        QTest::newRow("far out") << 5000.0 << 96.0;
        QTest::newRow("far in") << -5000.0 << 8.0;
    }

    void textSizeDragStaysInBounds()
    {
        QFETCH(double, reach);
        QFETCH(double, expected);
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        const NativeDrawingRef text = store(
            NativeDrawing::create(u"t"_s, u"text"_s, {NativeAnchor(drawingOpsBarTime(40), 101)}, {.text = u"Entry"_s}),
            true);
        const QPointF handle = nativeDrawingTextResizeHandle(*nativeDrawingTextBox(*text, state.drawingViewport(*g)));
        QVERIFY(state.beginDrawingDrag(handle, g));
        // An index of -1 stands for the text size handle, as opposed to 0 and up for the anchors.
        QCOMPARE(state.dragAnchorIndex, std::optional(-1));
        QCOMPARE(state.selectedDrawingId, std::optional(u"t"_s));
        state.updateDrawingDrag(handle + QPointF(reach, reach));
        state.endDrawingDrag();
        // A drag of 5000 px either way has to stop at the limits of 96 and 8; without them the
        // text could vanish or outgrow the plot.
        QCOMPARE(state.drawings.first()->textSize(), expected);
    }

    void textEditorLayer_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("catalogue label") << u"note"_s << u"Note"_s;
        QTest::newRow("tool outside the catalogue") << u"comment"_s << u"Text"_s;
    }

    void textEditorLayer()
    {
        QFETCH(QString, tool);
        QFETCH(QString, placeholder);
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        const NativeDrawingRef text = store(
            NativeDrawing::create(u"t"_s, tool, {NativeAnchor(drawingOpsBarTime(40), 101)}, {.text = u"Entry"_s}));
        QWidget area;
        area.resize(1200, 700);
        area.show();
        area.activateWindow();
        // Keyboard focus goes to the active window, so the focus check below would fail if the
        // area were not active yet.
        QVERIFY(QTest::qWaitForWindowActive(&area));
        // Declared after the area, so it is destroyed first and leaves its parent's list of
        // children. In the other order the area would try to delete an object on the stack.
        NativeTextEditLayer layer(state, &area);
        // With the layer as context, the connection ends together with it, before the captured
        // references go out of scope.
        connect(&state, &NativeChartCandidateState::changed, &layer, [&] { layer.sync(*g); });

        state.beginTextEdit(text);
        layer.sync(*g);
        QVERIFY(layer.editor());
        auto* field = qobject_cast<QTextEdit*>(layer.editor()->field());
        QCOMPARE(field->placeholderText(), placeholder);
        QCOMPARE(field->toPlainText(), u"Entry"_s);
        const QRectF box = *nativeDrawingTextBox(*text, state.drawingViewport(*g));
        // The editor sits 3 px left of the text box and 2 px above it. plotLeft() is added because
        // the editor is placed in the area, while the box is in plot coordinates.
        QCOMPARE(layer.editor()->pos(), QPoint(int(std::lround(g->plotLeft() + box.left() - 3)), int(std::lround(box.top() - 2))));
        QTRY_VERIFY(field->hasFocus());

        // Typing repaints; Escape leaves the stored text as it was.
        const int revision = state.paintRevision;
        QTest::keyClicks(field, u" long"_s);
        // The typed text is kept apart from the drawing until it is submitted, which is why Escape
        // can drop it and leave the stored text at Entry.
        QCOMPARE(state.textEditor, u"Entry long"_s);
        QVERIFY(state.paintRevision > revision);
        const int focusRequests = state.chartFocusRequests;
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!state.textEditDrawingId);
        QCOMPARE(state.drawings.first()->text(), u"Entry"_s);
        // The editor had the keyboard, so closing it asks once for the focus to go back to the
        // chart.
        QCOMPARE(state.chartFocusRequests, focusRequests + 1);
        QTRY_VERIFY(!layer.editor());

        // An emptied text, submitted, deletes the drawing.
        state.beginTextEdit(state.drawings.first());
        layer.sync(*g);
        // Fetched again, because the first editor is gone and the earlier pointer with it.
        field = qobject_cast<QTextEdit*>(layer.editor()->field());
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(state.drawings.isEmpty());
    }

    void newTextDrawingIsStoredOnlyWithText()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(u"text"_s);
        state.placeDrawingAnchor(at(*g, drawingOpsBarTime(40), 100), *g);
        // The new drawing is held aside in textEditDrawing while its text is being typed, so
        // abandoning it leaves nothing to remove from the list.
        QVERIFY(state.drawings.isEmpty());
        QVERIFY(state.textEditDrawing);
        QCOMPARE(state.textEditDrawingId, std::optional(state.textEditDrawing->id()));
        // Blank text counts as no text, so submitting it stores nothing.
        state.textEditor = u"   "_s;
        state.endTextEdit(true);
        QVERIFY(state.drawings.isEmpty());

        state.selectDrawingTool(u"text"_s);
        state.placeDrawingAnchor(at(*g, drawingOpsBarTime(40), 100), *g);
        state.textEditor = u"Breakout"_s;
        state.endTextEdit(true);
        QCOMPARE(state.drawings.size(), 1);
        QCOMPARE(state.drawings.first()->text(), u"Breakout"_s);
    }

    void editDrawingApplies_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("applied");
        QTest::newRow("unchanged") << u""_s << true;
        QTest::newRow("changed meanwhile") << u"replace"_s << false;
        // The list receives an equal drawing with the same id, but as a new object. The answer was
        // given for the old one, so it must be dropped even though the id still matches.
        QTest::newRow("list replaced under the same id") << u"market"_s << false;
        QTest::newRow("generation changed") << u"generation"_s << false;
        QTest::newRow("dismissed") << u"dismiss"_s << false;
    }

    void editDrawingApplies()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, applied);
        NativeChartCandidateState& state = mountChart();
        const NativeDrawingRef drawing = store(line(u"l"_s, drawingOpsBarTime(40), 100, drawingOpsBarTime(50), 101));
        // The task runs up to its first wait as soon as it is called, so the settings panel is
        // already open on the next line.
        QCoro::Task<void> editing = state.editDrawing(drawing);
        QCOMPARE(_dialogs->settingsOpened, 1);
        QCOMPARE(_dialogs->settingsShown->id(), u"l"_s);

        if (meanwhile == u"replace") {
            state.replaceDrawing(drawing->copyWith({.color = u"#ff0000"_s}));
        } else if (meanwhile == u"market") {
            state.applyMarketDrawings({drawing->copyWith({})});
        } else if (meanwhile == u"generation") {
            ++state.generation;
        }
        // Read after the change made in the meantime, so for the refused rows it is the colour
        // that has to survive the answer.
        const QString before = state.drawings.first()->color();
        _dialogs->answerSettings(meanwhile == u"dismiss" ? nullptr : drawing->copyWith({.color = u"#00ff00"_s}));
        awaitTask(std::move(editing));
        QCOMPARE(state.drawings.first()->color(), applied ? u"#00ff00"_s : before);
    }

    void priceNoteIsStoredOnlyFromItsSettings_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("applied") << true;
        QTest::newRow("dismissed") << false;
    }

    void priceNoteIsStoredOnlyFromItsSettings()
    {
        QFETCH(bool, answered);
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(u"price_note"_s);
        tap(at(*g, drawingOpsBarTime(40), 100));
        tap(at(*g, drawingOpsBarTime(44), 101));
        // The second tap completes the anchors but must not store the note yet. It exists just in
        // the settings panel until that is answered.
        QVERIFY(state.drawings.isEmpty());
        QTRY_COMPARE(_dialogs->settingsOpened, 1);
        _dialogs->answerSettings(answered ? _dialogs->settingsShown->copyWith({.text = u"Target"_s}) : nullptr);
        if (answered) {
            QTRY_COMPARE(state.drawings.size(), 1);
            QCOMPARE(state.drawings.first()->text(), u"Target"_s);
            QCOMPARE(state.selectedDrawingId, std::optional(state.drawings.first()->id()));
        } else {
            // Nothing marks the end of a dismissed note, so a wrongly stored one gets a moment to
            // appear before the check.
            QTest::qWait(20);
            QVERIFY(state.drawings.isEmpty());
        }
    }

    void contextMenuOnEmptyPlotKeepsTheSelection()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        store(line(u"l"_s, drawingOpsBarTime(40), 100, drawingOpsBarTime(50), 101), true);
        // At bar 45 the line is at 100.5, far from the 98.2 pressed here. The task ends without an
        // answer, since no menu is opened.
        awaitTask(state.showDrawingContextMenu(at(*g, drawingOpsBarTime(45), 98.2), QPoint(10, 10), g));
        QCOMPARE(_dialogs->menusOpened, 0);
        QCOMPARE(state.selectedDrawingId, std::optional(u"l"_s));
    }

    void contextMenuWhilePlacing_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("stored");
        // A polyline needs two vertices to be worth keeping, so the press finishes it from two on.
        // Tools with a fixed number of anchors are abandoned, even when just one is missing.
        QTest::newRow("one-vertex polyline is abandoned") << u"polyline"_s << 1 << 0;
        QTest::newRow("two-vertex polyline is finished") << u"polyline"_s << 2 << 1;
        QTest::newRow("one-anchor tool") << u"horizontal_ray"_s << 0 << 0;
        QTest::newRow("three-anchor tool with two anchors") << u"pitchfork"_s << 2 << 0;
    }

    void contextMenuWhilePlacing()
    {
        QFETCH(QString, tool);
        QFETCH(int, taps);
        QFETCH(int, stored);
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(tool);
        for (int i = 0; i < taps; ++i) {
            tap(at(*g, drawingOpsBarTime(40 + 4 * i), 99 + i));
        }
        awaitTask(state.showDrawingContextMenu(QPointF(500, 300), QPoint(10, 10), g));
        // While a tool is active the press ends the placing and opens no menu; in each row the
        // draft is empty and the cursor tool is back afterwards.
        QCOMPARE(_dialogs->menusOpened, 0);
        QCOMPARE(state.drawings.size(), stored);
        if (stored) {
            QCOMPARE(state.drawings.first()->anchors().size(), taps);
        }
        QVERIFY(state.draftAnchors.isEmpty());
        QCOMPARE(state.tool, u"cursor"_s);
    }

    void contextMenuChoices_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<int>("stored");
        const QStringList unlocked{u"Edit drawing"_s, u"Lock drawing"_s, u"Duplicate drawing"_s, u"Delete drawing"_s};
        // A locked drawing is offered no deletion and has to be unlocked first.
        const QStringList locked{u"Edit drawing"_s, u"Unlock drawing"_s, u"Duplicate drawing"_s};
        QTest::newRow("duplicate a locked drawing") << true << u"copy"_s << locked << 2;
        QTest::newRow("unlock") << true << u"lock"_s << locked << 1;
        QTest::newRow("delete") << false << u"delete"_s << unlocked << 0;
        QTest::newRow("dismissed") << false << QString() << unlocked << 1;
    }

    void contextMenuChoices()
    {
        QFETCH(bool, locked);
        QFETCH(QString, choice);
        QFETCH(QStringList, offered);
        QFETCH(int, stored);
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        const NativeDrawingRef drawing = store(
            line(u"l"_s, drawingOpsBarTime(40), 100, drawingOpsBarTime(50), 101, u"trend_line"_s, {.locked = locked}));
        QCoro::Task<void> menu = state.showDrawingContextMenu(at(*g, drawingOpsBarTime(45), 100.5), QPoint(10, 10), g);
        QCOMPARE(_dialogs->menuTexts(), offered);
        // Opening the menu selects the drawing under the pointer, so it is clear what the choice
        // applies to; closing the menu without a choice keeps it selected.
        QCOMPARE(state.selectedDrawingId, std::optional(u"l"_s));
        _dialogs->answerMenu(choice.isEmpty() ? std::nullopt : std::optional(choice));
        awaitTask(std::move(menu));

        QCOMPARE(state.drawings.size(), stored);
        if (choice == u"copy") {
            const NativeDrawingRef copy = state.drawings.last();
            // The copy gets an id of its own, keeps the anchors and the lock, and becomes the
            // selected drawing in place of the original.
            QVERIFY(copy->id() != drawing->id());
            QVERIFY(copy->locked());
            QCOMPARE(copy->anchors(), drawing->anchors());
            QCOMPARE(state.selectedDrawingId, std::optional(copy->id()));
        } else if (choice == u"lock") {
            QVERIFY(!state.drawings.first()->locked());
        } else if (choice.isEmpty()) {
            QCOMPARE(state.selectedDrawingId, std::optional(u"l"_s));
        }
    }

    void contextMenuChoiceAfterTheListWasReplaced()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        const NativeDrawingRef drawing = store(line(u"l"_s, drawingOpsBarTime(40), 100, drawingOpsBarTime(50), 101));
        state.palette = state.palette.copyWith({.lockDrawings = true});
        QCoro::Task<void> menu = state.showDrawingContextMenu(at(*g, drawingOpsBarTime(45), 100.5), QPoint(10, 10), g);
        // The drawing itself is not locked; the lock on the whole set is enough to withhold
        // deletion.
        QVERIFY(!_dialogs->menuTexts().contains(u"Delete drawing"_s));
        // Same id and same content, but a new object. The choice was made for the drawing that was
        // replaced, so locking must not carry over to the new one.
        state.applyMarketDrawings({drawing->copyWith({})});
        _dialogs->answerMenu(u"lock"_s);
        awaitTask(std::move(menu));
        QCOMPARE(state.drawings.size(), 1);
        QVERIFY(!state.drawings.first()->locked());
    }

    void contextMenuDuringAGestureDoesNothing()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        store(line(u"l"_s, drawingOpsBarTime(40), 100, drawingOpsBarTime(50), 101));
        // The point is on the line and would open the menu otherwise. During a gesture the press
        // must not even change the selection.
        state.gestureActive = true;
        awaitTask(state.showDrawingContextMenu(at(*g, drawingOpsBarTime(45), 100.5), QPoint(10, 10), g));
        QCOMPARE(_dialogs->menusOpened, 0);
        QVERIFY(!state.selectedDrawingId);
    }

    void cancellingDropsEveryInteraction()
    {
        NativeChartCandidateState& state = mountChart();
        const auto g = geometry();
        state.selectDrawingTool(u"pitchfork"_s);
        tap(at(*g, drawingOpsBarTime(40), 100));
        state.gestureActive = true;
        state.cancelDrawingInteraction();
        QVERIFY(state.draftAnchors.isEmpty());
        QCOMPARE(state.tool, u"cursor"_s);
        QVERIFY(!state.gestureActive);
        QVERIFY(state.gestureCancelled);
        QCOMPARE(state.gestureGeneration, -1);
        // With the time of the last tap forgotten, the first tap of the next drawing can't be
        // paired with one from the cancelled draft.
        QVERIFY(!state.lastDraftTapTime);
    }
};

// The class is defined in this source file and uses Q_OBJECT, so the generated moc code has to be
// included after it, as below; otherwise its meta-object would be missing when linking.
VELK_TEST_MAIN(TestNativeDrawingOps)

#include "test_native_drawing_ops.moc"
