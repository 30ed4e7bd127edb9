/*
 * Drives the chart with simulated mouse, touch and long-press input and checks what each gesture
 * leaves behind in the chart's state. Broker level drags must end in a review handed to the host,
 * drawing gestures in one undo step or in nothing, and taps on order zones in a sheet. A test
 * builds a rig, waits until it is laid out, sends events to the plot and then reads the state, the
 * drawing history or the painted frame. The fixture, its clock and the collected reviews are
 * shared by the broker tests, so they are reset before each run.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/chart_area_rig.h"
#include "workspace/core/native_chart/documents/drawing_history.h"
#include "workspace/ui/native_live_positions/live_position_layer.h"
#include "workspace/ui/native_orderblock/native_orderblock.h"
#include "workspace/ui/native_orderblock/native_orderblock_sheet.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointingDevice>
#include <QStyleHints>
#include <QWindow>
#include <QtTest>

#include <cmath>

using namespace velk::workspace;
using namespace velk::ui;
using velk::Json;
using velk::testing::ChartAreaRig;
using velk::testing::chartRigBars;
using velk::testing::ChartStateRig;
using namespace Qt::Literals::StringLiterals;

// The login, server and instrument given here reappear in the record of gestureBrokerPosition, and
// brokerOptions copies login and server from here into the options. Change them together, or the
// position and the chart would describe different accounts.
static NativeChartIdentity gestureBrokerIdentity()
{
    return NativeChartIdentity(u"member-1"_s, u"acc-1"_s, u"XAU_USD"_s, u"M5"_s, u"session-1"_s, u"98765"_s,
                               u"Demo-MT5"_s);
}

// One open buy with its stop below and its target above, seen `observedAt`.
static NativeBrokerPosition gestureBrokerPosition(qint64 observedAt, double stopLoss = 104)
{
    // A buy opened at 108 has its stop below at 104 and its target above at 114, so the two
    // handles lie on opposite sides of the entry. The stop is a parameter because one test moves
    // it to 103. The tick size of 0.01 is what the reviewed price is later checked against.
    const Json record{{"login", "98765"},      {"server", "Demo-MT5"},  {"chartInstrument", "XAU_USD"},
                      {"identifier", "p-1"},   {"ticket", "4401"},      {"side", "buy"},
                      {"symbol", "XAUUSD"},    {"openPrice", 108.0},    {"volume", 0.1},
                      {"stopLoss", stopLoss},  {"takeProfit", 114.0},   {"tickSize", 0.01},
                      {"currency", "USD"},     {"profit", 12.5},        {"chartBookObservedAt", observedAt}};
    return *NativeBrokerPosition::read(record, gestureBrokerIdentity());
}

static QPointingDevice* gestureTouchScreen()
{
    // The static keeps one device for the whole process: the first call creates it, and later
    // tests and rows reuse it instead of registering another.
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

static int gestureDragDistance()
{
    // Read from the platform's hints rather than fixed, so the tests can step 2 px past it and
    // count as a drag whatever the setting is. With a distance of 10, for example, the first move
    // is 12 px.
    return QGuiApplication::styleHints()->startDragDistance();
}

// Qt Test runs the private slots as tests, once per row where a slot of the same name ending in
// _data supplies rows. The members outlive a single test, so anything kept in them has to be
// cleared in init().
class TestNativeChartAreaGestures : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture _f;
    // Filled by the hook that brokerOptions installs, in the order the reviews arrive. An empty
    // list during a drag shows that nothing has been handed over yet.
    QList<NativeProtectionReview> _reviews;

    // Chart options with the broker's position over the chart and the host's review hook.
    NativeChartCandidateOptions brokerOptions(NativeChartCandidateOptions named, double stopLoss = 104)
    {
        // The same identity serves as login, server, scope and owner of the position. Calling this
        // again with another stop gives options that differ from the first set in the position,
        // which is how a test plays a change at the broker.
        const NativeChartIdentity broker = gestureBrokerIdentity();
        named.login = broker.login();
        named.server = broker.server();
        named.brokerScope = broker;
        // Stamped with the fixture clock's present time rather than the real one, so the position
        // is new by the clock that the rig also runs on.
        named.brokerPositions = {gestureBrokerPosition(_f.clock->nowMillis(), stopLoss)};
        // The hook captures this test object, which outlives the rigs because they are local to
        // the test functions.
        named.onReviewProtection = [this](const NativeProtectionReview& review) { _reviews.append(review); };
        return named;
    }

    // The centre of a level card's handle, in the interaction layer.
    static QPoint handleOnPlot(const ChartAreaRig& rig, NativeProtectionLevel level)
    {
        // Handle boxes are in the layer's own coordinates while most events are sent to the plot,
        // so the centre is mapped across before it is used.
        NativeLivePositionLayer* layer = rig.area->livePositionLayer();
        for (const auto& [handleLevel, box] : layer->handles()) {
            if (handleLevel == level) {
                return layer->mapTo(rig.area->plot(), box.center().toPoint());
            }
        }
        // A level without a handle gives (0, 0), which is still a point a press could land on. The
        // drag tests therefore wait for a non-empty handle list before they ask for a position.
        return {};
    }

    // The market drawings over the fake service's workspace documents: a
    // request the chart makes shows up there.
    std::unique_ptr<ChartAreaRig> serviceRig(ChartStateRig& states, NativeChartCandidateOptions named)
    {
        // The rig works with the services of the given states, so callers declare the states
        // first; locals are destroyed in reverse order and the rig goes before them.
        auto rig = std::make_unique<ChartAreaRig>(ChartStateRig::chart(std::move(named)), states.services(),
                                                  *_f.clock);
        // Settling comes before the rig is handed out, so a test that counts requests takes its
        // starting number after the chart's opening work.
        ChartStateRig::settle(rig->state());
        return rig;
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip the tests that follow, so none of them runs against a
    // fixture that did not start.
    void initTestCase() { QVERIFY(_f.start()); }

    // Runs before every test and every data row. The reset comes before the sign-in, so each run
    // starts signed in on a fresh fixture with no reviews from the row before.
    void init()
    {
        _f.reset();
        _f.signIn();
        _reviews.clear();
    }

    void aLevelDragHandsAReviewAndSendsNothing_data()
    {
        // The level travels as an int and is cast back in the test. Screen y grows downwards, so a
        // moveBy of 40 lowers the stop's price and -30 raises the target's.
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("moveBy");
        QTest::addColumn<QString>("how");
        QTest::newRow("stop down, a drag on the chart")
            << int(NativeProtectionLevel::stopLoss) << 40 << u"drag"_s;
        QTest::newRow("target up, a drag on the chart")
            << int(NativeProtectionLevel::takeProfit) << -30 << u"drag"_s;
        QTest::newRow("stop down, a long press on the chart")
            << int(NativeProtectionLevel::stopLoss) << 40 << u"long press"_s;
        QTest::newRow("stop down, pressed on the card") << int(NativeProtectionLevel::stopLoss) << 40 << u"card"_s;
    }

    // The same drag is made in three ways: directly on the plot, on the plot after a long press,
    // and through the window so that the widget under the pointer gets it. All three must end in
    // the same single review, without a request to the service and without moving the chart.
    void aLevelDragHandsAReviewAndSendsNothing()
    {
        QFETCH(int, level);
        QFETCH(int, moveBy);
        QFETCH(QString, how);
        const auto dragged = NativeProtectionLevel(level);
        ChartStateRig states(_f);
        auto rig = serviceRig(states, brokerOptions(states.options(false, true)));
        NativeLivePositionLayer* layer = rig->area->livePositionLayer();
        QTRY_VERIFY_WITH_TIMEOUT(layer->laidOut() && !layer->handles().empty(), 10000);
        QVERIFY(layer->editable());
        // Taken after the layer is laid out and before the press, so the comparison at the end
        // covers the gesture alone.
        const qsizetype requestsBefore = _f.fake.requests().size();
        const double offset = rig->state().view->offset();
        const double shown = rig->state().view->visibleBars();
        const double startPrice = layer->levelPrice(*layer->position(), dragged);

        const QPoint from = handleOnPlot(*rig, dragged);
        const QPoint to = from + QPoint(0, moveBy);
        // A stop on the way, just past the drag distance and in the direction of the move. It lets
        // the gesture be recognised as a drag before the pointer jumps to its final place.
        const QPoint beyond = from + QPoint(0, moveBy > 0 ? gestureDragDistance() + 2 : -gestureDragDistance() - 2);
        if (how == u"card") {
            // Delivered as the window system would: to whatever lies under the pointer.
            QWindow* window = rig->view->window()->windowHandle();
            // Window events need window coordinates, so plot points are mapped up to the top-level
            // window first.
            const auto inWindow = [&](QPoint p) { return rig->area->plot()->mapTo(rig->view->window(), p); };
            QTest::mousePress(window, Qt::LeftButton, {}, inWindow(from));
            QTest::mouseMove(window, inWindow(beyond));
            QTest::mouseMove(window, inWindow(to));
            QVERIFY(layer->dragLevel());
            QVERIFY(_reviews.isEmpty());
            QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(to));
        } else {
            QWidget* plot = rig->area->plot();
            QTest::mousePress(plot, Qt::LeftButton, {}, from);
            if (how == u"long press") {
                // The hold interval passes on the fake clock, so the long press begins without
                // real waiting. It has to happen before the first move, since the position drag is
                // expected to be running already while the pointer is still.
                _f.clock->advance(QGuiApplication::styleHints()->mousePressAndHoldInterval());
                QVERIFY(rig->state().pressPositionDrag);
            }
            QTest::mouseMove(plot, beyond);
            QTest::mouseMove(plot, to);
            // Checked with the button still down: the dragged level is known by now, but no review
            // may exist before the release.
            QCOMPARE(layer->dragLevel(), std::optional(dragged));
            QVERIFY(rig->state().panPositionDrag || rig->state().pressPositionDrag);
            QVERIFY(_reviews.isEmpty());
            QTest::mouseRelease(plot, Qt::LeftButton, {}, to);
        }

        QCOMPARE(_reviews.size(), 1);
        QCOMPARE(_reviews[0].level, dragged);
        QCOMPARE(_reviews[0].position.ticket(), u"4401"_s);
        // The price under the released pointer, on the position's tick grid.
        const std::shared_ptr<const NativeChartGeometry> g = rig->geometry();
        // The expected price is found through pixels: the level's start price becomes a y, moveBy
        // is added, and the sum is turned back into a price. This stays right for any plot height
        // or price range.
        const double wanted = g->price(g->y(startPrice) + moveBy);
        // The reviewed price is rounded to ticks and the expected one is not, so they may differ
        // by a fraction of a tick. A wanted 102.337 reviewed as 102.34 is off by 0.003; the limit
        // is one tick of 0.01 plus a little for floating point.
        QVERIFY2(std::abs(_reviews[0].price - wanted) <= 0.011,
                 qPrintable(QString::number(_reviews[0].price) + u" for "_s + QString::number(wanted)));
        // Rounding to two decimals must change nothing. 102.34 comes back as 102.34 and passes,
        // while an unrounded 102.337 would come back as 102.34 and fail.
        QCOMPARE(std::round(_reviews[0].price * 100) / 100, _reviews[0].price);
        QVERIFY(!layer->dragLevel());
        // The drag was the position's, not the camera's, and nothing went out.
        QCOMPARE(rig->state().view->offset(), offset);
        QCOMPARE(rig->state().view->visibleBars(), shown);
        // Keeps the event loop running for a moment, so a request that was queued by the release
        // would show up before the count is compared.
        QTest::qWait(50);
        QCOMPARE(_f.fake.requests().size(), requestsBefore);
    }

    // A gesture belongs to the generation it started in. Raising the number while the button is
    // down must end the drag, so that the later move and release leave no dragged level, no review
    // and no running pan.
    void aChangedGenerationCancelsThePositionDrag()
    {
        ChartStateRig states(_f);
        auto rig = serviceRig(states, brokerOptions(states.options(false, false)));
        NativeLivePositionLayer* layer = rig->area->livePositionLayer();
        QTRY_VERIFY_WITH_TIMEOUT(layer->laidOut() && !layer->handles().empty(), 10000);
        QWidget* plot = rig->area->plot();
        const QPoint from = handleOnPlot(*rig, NativeProtectionLevel::stopLoss);
        QTest::mousePress(plot, Qt::LeftButton, {}, from);
        QTest::mouseMove(plot, from + QPoint(0, gestureDragDistance() + 2));
        QVERIFY(layer->dragLevel());
        // A restored layout starts a new generation under the running gesture.
        ++rig->state().generation;
        QTest::mouseMove(plot, from + QPoint(0, 50));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, from + QPoint(0, 50));
        QVERIFY(!layer->dragLevel());
        QVERIFY(_reviews.isEmpty());
        QVERIFY(!rig->state().panPositionDrag);
    }

    // One layer lives through all the changes below: a new position, a drawing tool, the cursor
    // again and a read-only host. The waits are needed because the layer takes its inputs over
    // some time after the state or the options change.
    void theLayerFollowsTheHostAndTheTool()
    {
        ChartStateRig states(_f);
        auto rig = serviceRig(states, brokerOptions(states.options(false, false)));
        NativeLivePositionLayer* layer = rig->area->livePositionLayer();
        QTRY_VERIFY_WITH_TIMEOUT(layer->laidOut(), 10000);
        QVERIFY(layer->inputs().interactive);

        // The broker moved the stop: the host hands the new position over.
        rig->view->setConfiguration(ChartStateRig::chart(brokerOptions(states.options(false, false), 103)));
        // 103 differs from the 104 the rig was built with, so this can pass only once the second
        // configuration has reached the layer.
        QTRY_COMPARE(layer->levelPrice(*layer->position(), NativeProtectionLevel::stopLoss), 103.0);

        // A drawing tool takes the plot: the cards cannot be dragged then.
        rig->state().selectDrawingTool(u"trend_line"_s);
        QTRY_VERIFY(!layer->inputs().interactive);
        // Asks the layer directly to start a drag at the stop's handle. It must refuse by itself,
        // not merely report that it is not interactive.
        QVERIFY(!layer->beginFromGlobal(
            rig->area->plot()->mapToGlobal(handleOnPlot(*rig, NativeProtectionLevel::stopLoss))));
        rig->state().selectDrawingTool(u"cursor"_s);
        QTRY_VERIFY(layer->inputs().interactive);

        // Without broker interaction the layer only shows.
        NativeChartCandidateOptions readOnly = brokerOptions(states.options(false, false), 103);
        // The position keeps its stop at 103, so the interaction flag is the one thing that
        // changes against the last configuration.
        readOnly.brokerInteractionEnabled = false;
        rig->view->setConfiguration(ChartStateRig::chart(std::move(readOnly)));
        QTRY_VERIFY(!layer->inputs().interactive);
    }

    // Moving a stored drawing by long press must cost one undo step, however many moves the
    // pointer makes, and one undo must bring the old price back.
    void aLongPressDragStoresTheDrawingOnce()
    {
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        const BarList bars = chartRigBars(300);
        NativeChartCandidateState& state = rig.state();
        // The line is level at 108 from bar 240 to bar 280. Bar 260 is its middle, so the press
        // lands on the line well away from both end anchors.
        state.commitDrawings({NativeDrawing::create(
            u"h1"_s, u"trend_line"_s, {NativeAnchor(bars.at(240).time(), 108), NativeAnchor(bars.at(280).time(), 108)})});
        QVERIFY(state.drawingHistory);
        // Committing the drawing may itself have added a step, so the count is taken afterwards
        // and later checks are relative to it.
        const qsizetype steps = state.drawingHistory->undoCount();
        const double offset = state.view->offset();
        QWidget* plot = rig.area->plot();
        const QPoint on = rig.atPrice(bars.at(260).time(), 108);

        QTest::mousePress(plot, Qt::LeftButton, {}, on);
        rig.clock.advance(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        QVERIFY(state.pressDrawingDrag);
        QCOMPARE(state.selectedDrawingId, std::optional<QString>(u"h1"_s));
        QTest::mouseMove(plot, on + QPoint(0, 20));
        QTest::mouseMove(plot, on + QPoint(0, 40));
        // Nothing is stored while the finger is down.
        QCOMPARE(state.drawingHistory->undoCount(), steps);
        QCOMPARE(state.drawings.first()->anchors().first().price(), 108.0);
        QTest::mouseRelease(plot, Qt::LeftButton, {}, on + QPoint(0, 40));

        // Two moves of 20 px each and one release give exactly one more step.
        QCOMPARE(state.drawingHistory->undoCount(), steps + 1);
        // The whole line moved 40 px down, so its first anchor should have the price found 40 px
        // below the y of 108. The check allows 0.05 of difference.
        const double moved = rig.geometry()->price(rig.geometry()->y(108) + 40);
        QVERIFY(std::abs(state.drawings.first()->anchors().first().price() - moved) < 0.05);
        QVERIFY(!state.pressDrawingDrag);
        QCOMPARE(state.view->offset(), offset);
        // Passing false steps back in the history, so the anchor must be at exactly 108 again, not
        // just near it.
        state.travelDrawingHistory(false);
        QCOMPARE(state.drawings.first()->anchors().first().price(), 108.0);
    }

    void aSecondPointerAbandonsAStroke_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("freehand brush") << u"brush"_s;
        QTest::newRow("dragged-out trend line") << u"trend_line"_s;
    }

    // Covers both ways of drawing by stroke: the brush collects points in liveStroke, while the
    // trend line holds two draft anchors. A second finger must clear either of them and leave the
    // history as it was.
    void aSecondPointerAbandonsAStroke()
    {
        QFETCH(QString, tool);
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        NativeChartCandidateState& state = rig.state();
        state.selectDrawingTool(tool);
        const qsizetype steps = state.drawingHistory->undoCount();
        QWidget* plot = rig.area->plot();
        QPointingDevice* touch = gestureTouchScreen();
        const QPoint start = rig.at(QPointF(200, 150));
        // Each touch sequence is a temporary that sends its event when the statement ends, so
        // these four lines are four separate events.
        QTest::touchEvent(plot, touch).press(0, start, plot);
        QTest::touchEvent(plot, touch).move(0, start + QPoint(gestureDragDistance() + 2, 0), plot);
        QTest::touchEvent(plot, touch).move(0, start + QPoint(60, 30), plot);
        QTest::touchEvent(plot, touch).move(0, start + QPoint(90, 50), plot);
        QVERIFY(state.strokeActive);
        if (tool == u"brush") {
            QVERIFY(state.liveStroke.size() >= 2);
        } else {
            QCOMPARE(state.draftAnchors.size(), 2);
        }

        const QPoint second = rig.at(QPointF(320, 220));
        // Both fingers are chained into one event, with the first marked as stationary. It is
        // still down, and leaving it out would not describe two fingers on the screen.
        QTest::touchEvent(plot, touch).stationary(0).press(1, second, plot);
        QVERIFY(!state.strokeActive);
        QVERIFY(state.liveStroke.isEmpty());
        QVERIFY(state.draftAnchors.isEmpty());
        // The pinch that follows draws nothing, and lifting both fingers stores nothing.
        QTest::touchEvent(plot, touch).move(0, start + QPoint(70, 40), plot).move(1, second + QPoint(20, 10), plot);
        QTest::touchEvent(plot, touch).release(0, start + QPoint(70, 40), plot).release(1, second + QPoint(20, 10), plot);
        QVERIFY(!state.strokeActive);
        QVERIFY(state.liveStroke.isEmpty());
        QVERIFY(state.drawings.isEmpty());
        QCOMPARE(state.drawingHistory->undoCount(), steps);
    }

    void aDraggedOutPositionIsStoredOrDropped_data()
    {
        QTest::addColumn<bool>("secondPointer");
        QTest::newRow("released") << false;
        QTest::newRow("a second pointer joins") << true;
    }

    // A position tool is dragged out into a preview first. Lifting the only finger stores it; a
    // second finger drops it, and neither the drawings nor the history may show a trace.
    void aDraggedOutPositionIsStoredOrDropped()
    {
        QFETCH(bool, secondPointer);
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        NativeChartCandidateState& state = rig.state();
        state.selectDrawingTool(u"long_position"_s);
        const qsizetype steps = state.drawingHistory->undoCount();
        QWidget* plot = rig.area->plot();
        QPointingDevice* touch = gestureTouchScreen();
        const QPoint start = rig.at(QPointF(250, 200));
        const QPoint end = start + QPoint(120, 0);
        QTest::touchEvent(plot, touch).press(0, start, plot);
        QTest::touchEvent(plot, touch).move(0, start + QPoint(gestureDragDistance() + 2, 0), plot);
        QTest::touchEvent(plot, touch).move(0, end, plot);
        QVERIFY(state.drawingDragActive);
        QVERIFY(state.dragPreview);
        // The position being dragged out paints before it is stored.
        QTRY_VERIFY(rig.area->scene()->renderer()->frame().drawings.size() == 1);
        // The frame already holds one drawing while the stored list is empty, so what is painted
        // comes from the preview.
        QVERIFY(state.drawings.isEmpty());

        if (secondPointer) {
            const QPoint other = rig.at(QPointF(420, 260));
            QTest::touchEvent(plot, touch).stationary(0).press(1, other, plot);
            QTest::touchEvent(plot, touch).move(0, end + QPoint(10, 0), plot).move(1, other + QPoint(30, 0), plot);
            QTest::touchEvent(plot, touch).release(0, end + QPoint(10, 0), plot).release(1, other + QPoint(30, 0), plot);
            QVERIFY(state.drawings.isEmpty());
            QVERIFY(!state.dragPreview);
            QCOMPARE(state.drawingHistory->undoCount(), steps);
            // The state is cleared at once but the frame follows with a later repaint, so this
            // check waits. The row ends here because the rest describes a normal release.
            QTRY_VERIFY(rig.area->scene()->renderer()->frame().drawings.isEmpty());
            return;
        }
        QTest::touchEvent(plot, touch).release(0, end, plot);
        QCOMPARE(state.drawings.size(), 1);
        QCOMPARE(state.drawings.first()->tool(), u"long_position"_s);
        // Once stored, the new drawing is selected and the tool falls back to the cursor, so the
        // next press does not start another position.
        QCOMPARE(state.selectedDrawingId, std::optional(state.drawings.first()->id()));
        QCOMPARE(state.tool, u"cursor"_s);
        QCOMPARE(state.drawingHistory->undoCount(), steps + 1);
        QVERIFY(!state.drawingDragActive);
    }

    void orderZonesAnswerTapsOnlyWithLabels_data()
    {
        // beyondRight counts pixels from the zone's right edge, negative meaning inside. A tap at
        // 5 px still opens the sheet and one at 8 px does not, so the rows hold the limit of the
        // tap area between those two.
        QTest::addColumn<bool>("showLabels");
        QTest::addColumn<double>("beyondRight");
        QTest::addColumn<bool>("opens");
        QTest::newRow("inside") << true << -20.0 << true;
        QTest::newRow("5 px beyond, within the grown edge") << true << 5.0 << true;
        QTest::newRow("8 px beyond") << true << 8.0 << false;
        QTest::newRow("inside, labels off") << false << -20.0 << false;
    }

    void orderZonesAnswerTapsOnlyWithLabels()
    {
        QFETCH(bool, showLabels);
        QFETCH(double, beyondRight);
        QFETCH(bool, opens);
        ChartAreaRig rig;
        QTRY_VERIFY(rig.area->width() > 300);
        std::shared_ptr<const NativeChartGeometry> g = rig.geometry();
        // A zone over the middle of the plot, between 104 and 110.
        const double start = g->time(g->plotWidth() * 0.3);
        const double end = g->time(g->plotWidth() * 0.5);
        NativeChartCandidateOptions named;
        named.showLabels = showLabels;
        named.orderBlocks = std::make_shared<const QList<NativeOrderBlock>>(
            QList<NativeOrderBlock>{NativeOrderBlock(start, end, 104, 110, 0.66)});
        rig.view->setConfiguration(rig.reconfigured(std::move(named)));
        QTRY_VERIFY(rig.area->scene()->renderer()->frame().orderBlocks);
        // The geometry is fetched again because the options have changed since the first one was
        // taken, and the tap must be placed by the layout now in use.
        g = rig.geometry();

        // 107 is halfway between 104 and 110, so the tap is far from the upper and lower edges and
        // only its distance to the right edge decides.
        const QPointF tapAt(g->x(end) + beyondRight, g->y(107));
        QTest::mouseClick(rig.area->plot(), Qt::LeftButton, {}, rig.at(tapAt));
        QWidget* window = rig.view->window();
        auto* sheet = window->findChild<NativeOrderBlockSheet*>();
        QCOMPARE(sheet != nullptr, opens);
        if (sheet) {
            QStringList texts;
            for (QLabel* label : sheet->findChildren<QLabel*>()) {
                texts.append(label->text());
            }
            // The zone's last value, 0.66, is shown as a whole percentage. On failure the message
            // lists all label texts that were found.
            QVERIFY2(texts.contains(u"Buyers 66%"_s), qPrintable(texts.join(u" | "_s)));
            sheet->close();
            // Closing need not delete the sheet at once, so the test waits until the window no
            // longer has it as a child.
            QTRY_VERIFY(!window->findChild<NativeOrderBlockSheet*>());
        }
    }
};

VELK_TEST_MAIN(TestNativeChartAreaGestures)
#include "test_native_chart_area_gestures.moc"
