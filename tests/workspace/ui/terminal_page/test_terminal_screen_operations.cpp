/*
 * Drives a terminal page's state object by calling its handlers directly and reading its fields
 * back, so gestures, drawings, menu options and time-frame changes are checked as numbers. Most
 * tests build a state from the shared trading fixture through a rig, give it a made-up candle
 * payload and a fixed chart size, and then act on it. Gestures have to run in order: a start fixes
 * the base, updates measure from that base, and an end releases. Handlers that return tasks are
 * awaited to completion, or held as a running task where the test has to change something midway.
 */
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "tests/workspace/ui/terminal_page/held_flush.h"
#include "tests/workspace/ui/terminal_page/terminal_native_rig.h"
#include "tests/workspace/ui/terminal_page/terminal_page_rig.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/chart_painter/chart_annotations.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::testing::NativeTerminalRig;
using velk::testing::RunningTask;
using velk::ui::chart_terminal::ChartGeometry;
using velk::ui::chart_terminal::PriceRange;
using velk::ui::chart_terminal::TerminalPageState;

// `count` candles around 2350 ending at the rig's last candle.
static Json screenOpsPayload(int count)
{
    // Oldest first: i runs down to 0, so the last element lands exactly on lastCandle and its
    // neighbours lie 300 seconds apart, which matches the M5 time frame below. A count of 0 gives
    // an empty array. The prices are the same in every candle, so a test can place a point at 2351
    // and know it lies inside the candles' range.
    Json candles = Json::array();
    for (int i = count - 1; i >= 0; --i) {
        candles.push_back(Json{{"time", velk::testing::TerminalRig::lastCandle - 300 * qint64(i)},
                               {"open", 2350.0},
                               {"high", 2352.0},
                               {"low", 2348.0},
                               {"close", 2351.0},
                               {"volume", 1}});
    }
    return Json{{"instrument", "XAU_USD"}, {"timeframe", "M5"}, {"candles", std::move(candles)}};
}

// All tests share one started fixture, which is reset before each test function and each data row.
// The states and rigs are locals of the tests, so nothing set on a state carries over to the next
// one.
class TestTerminalScreenOperations : public QObject {
    Q_OBJECT

    velk::testing::TradingFixture t;

    // A state over the canvas chart's numbers: `bars` candles in a 464 x 428 area.
    std::unique_ptr<TerminalPageState> canvasState(NativeTerminalRig& rig, int bars)
    {
        // The payload and the size are written straight into the state, so the geometry is known
        // without a layout or a chart request. Several tests repeat 464 x 428 when they compute an
        // expected offset or an axis position; change the size here and those have to follow.
        auto state = rig.make();
        state->_chart = screenOpsPayload(bars);
        state->_chartSize = QSize(464, 428);
        return state;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(t.start()); }
    void init() { t.reset(); }

    void customTimeframes_data()
    {
        // The typed text is a number of minutes, and an empty code stands for a refusal. Whole
        // hours don't all become H codes: 240 gives H4 and 720 gives H12, but 300 and 420 stay
        // M300 and M420. 1440 is the largest accepted value and becomes D; 1441 is refused.
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::addColumn<QString>("code");
        const auto row = [](const char* name, std::optional<QString> typed, const char* code) {
            QTest::newRow(name) << typed << QString::fromLatin1(code);
        };
        row("240", QStringLiteral("240"), "H4");
        row("360", QStringLiteral("360"), "H6");
        row("420", QStringLiteral("420"), "M420");
        row("45", QStringLiteral("45"), "M45");
        row("1440", QStringLiteral("1440"), "D");
        row("60", QStringLiteral("60"), "H1");
        row("720", QStringLiteral("720"), "H12");
        row("300", QStringLiteral("300"), "M300");
        row("1", QStringLiteral("1"), "M1");
        row("fraction", QStringLiteral("7.5"), "");
        row("negative", QStringLiteral("-3"), "");
        row("zero", QStringLiteral("0"), "");
        row("above a day", QStringLiteral("1441"), "");
        row("text", QStringLiteral("ninety"), "");
        row("cancelled", std::nullopt, "");
    }
    void customTimeframes()
    {
        QFETCH(std::optional<QString>, typed);
        QFETCH(QString, code);
        // A missing code is turned into an empty string, which lets the refused rows and the
        // cancelled prompt share one plain QString column with the accepted ones.
        const std::optional<QString> made = TerminalPageState::customTimeframeCode(typed);
        QCOMPARE(made.value_or(QString()), code);
    }

    void labelsAndPrices()
    {
        QCOMPARE(TerminalPageState::timeframeLabel(QStringLiteral("M45")), QStringLiteral("45m"));
        QCOMPARE(TerminalPageState::timeframeLabel(QStringLiteral("H6")), QStringLiteral("6h"));
        QCOMPARE(TerminalPageState::timeframeLabel(QStringLiteral("D")), QStringLiteral("1D"));
        // Only the fifth number has enough digits to tell the roundings apart: 1.123456 becomes
        // 1.12346 with five decimals for EUR_USD and 1.123 with three for USD_JPY. Without a
        // candle the text is a dash, not a zero price.
        const velk::workspace::Bar candle(1, 1.1, 1.2, 1.0, 1.123456, 1);
        QCOMPARE(TerminalPageState::priceText(QStringLiteral("EUR_USD"), candle), QStringLiteral("1.12346"));
        QCOMPARE(TerminalPageState::priceText(QStringLiteral("USD_JPY"), candle), QStringLiteral("1.123"));
        QCOMPARE(TerminalPageState::priceText(QStringLiteral("XAU_USD"), std::nullopt), QStringLiteral("—"));
    }

    // Pinch bounds: at least 15, at most the loaded bars; with fewer than 15
    // bars the bounds cross and the count stays.
    void pinchBounds_data()
    {
        QTest::addColumn<int>("bars");
        QTest::addColumn<double>("visible");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("expected");
        // The wanted count is the visible count divided by the scale, then bounded. 100 / 2 is 50
        // and passes; 20 / 2 is 10 and is raised to 15; 60 / 0.5 is 120 and is cut to the 80
        // loaded bars. With 10 bars the lower bound of 15 exceeds the upper one of 10, so 48 stays
        // and does not become 24.
        QTest::newRow("halves") << 300 << 100.0 << 2.0 << 50.0;
        QTest::newRow("stops at 15") << 300 << 20.0 << 2.0 << 15.0;
        QTest::newRow("stops at the loaded bars") << 80 << 60.0 << 0.5 << 80.0;
        QTest::newRow("fewer than 15 bars") << 10 << 48.0 << 2.0 << 48.0;
    }
    void pinchBounds()
    {
        QFETCH(int, bars);
        QFETCH(double, visible);
        QFETCH(double, scale);
        QFETCH(double, expected);
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, bars);
        // Set before the gesture starts, since the scale of an update is relative to the count at
        // the start. The spy comes after the start for a similar reason: it must count the
        // update's rebuild alone.
        state->_visibleBars = visible;
        state->_canvasScaleStart(QPointF(200, 200), 2);
        QSignalSpy rebuilds(state.get(), &TerminalPageState::changed);
        state->_canvasScaleUpdate(QPointF(200, 200), scale);
        QCOMPARE(state->_visibleBars, expected);
        // A gesture update is one rebuild.
        QCOMPARE(rebuilds.size(), 1);
        // The largest offset depends on how many bars are visible, so it is worked out from the
        // count after the pinch. A negative maximum is read as 0, which leaves 0 as the one
        // allowed offset.
        const double maximum =
            ChartGeometry::maximumOffset(bars, QSizeF(464, 428), state->_visibleBars);
        QVERIFY(state->_barOffset >= 0 && state->_barOffset <= std::max(0.0, maximum));
    }

    // The price range stays automatic through a 6 px wobble and follows from 7 px.
    void verticalWobble_data()
    {
        QTest::addColumn<double>("dy");
        QTest::addColumn<bool>("manual");
        // The distance counts in both directions, hence the negative row; 6 and 7 sit on either
        // side of the threshold.
        QTest::newRow("6 px") << 6.0 << false;
        QTest::newRow("-6 px") << -6.0 << false;
        QTest::newRow("7 px") << 7.0 << true;
    }
    void verticalWobble()
    {
        QFETCH(double, dy);
        QFETCH(bool, manual);
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 300);
        // Starting at 20 leaves room to scroll either way, and the crosshair is placed so that the
        // last check has something to clear.
        state->_barOffset = 20;
        state->_crosshair = QPointF(10, 10);
        state->_canvasPointerDown(QPointF(200, 200));
        state->_canvasScaleStart(QPointF(200, 200), 1);
        // The bar width is readable once the scale start has stored it. Moving right by that width
        // takes the offset from 20 to 21 in all rows, so the vertical threshold does not hold back
        // the sideways scroll.
        const double step = state->_scaleBarWidth;
        state->_canvasScaleUpdate(QPointF(200 + step, 200 + dy), 1.0);
        // One step right scrolls back exactly one bar slot.
        QCOMPARE(state->_barOffset, 21.0);
        QCOMPARE(state->_priceRange.has_value(), manual);
        QVERIFY(!state->_crosshair);
    }

    void priceAxisDragOnlyZoomsPrices()
    {
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 300);
        state->_visibleBars = 60;
        state->_barOffset = 5;
        // Ten pixels inside the price axis strip at the right edge. Where the gesture starts
        // decides what it does: the update below moves 150 px to the left and still leaves the
        // visible count and the offset alone.
        const double axisX = 464 - ChartGeometry::priceAxisWidth + 10;
        state->_canvasPointerDown(QPointF(axisX, 200));
        state->_canvasScaleStart(QPointF(axisX, 200), 1);
        // Copied after the scale start has filled it in, so the ratio below compares the range
        // before the drag with the one after it.
        const PriceRange start = state->_scaleStartRange;
        // Up by a whole plot height, sideways too.
        state->_canvasScaleUpdate(QPointF(axisX - 150, 200 - state->_scalePlotHeight), 1.0);
        QCOMPARE(state->_visibleBars, 60.0);
        QCOMPARE(state->_barOffset, 5.0);
        QVERIFY(state->_priceRange);
        // Dragging up by one full plot height divides the price span by e to the power of 3, about
        // 20.1. A span of 4 would shrink to about 0.2.
        const double ratio = (start.max() - start.min()) / (state->_priceRange->max() - state->_priceRange->min());
        QVERIFY2(std::abs(ratio - std::exp(3.0)) < 0.01, qPrintable(QString::number(ratio)));

        // A double tap returns to the automatic fit.
        state->_crosshair = QPointF(1, 1);
        state->_canvasDoubleTap();
        QVERIFY(!state->_priceRange);
        QVERIFY(!state->_crosshair);
    }

    void panStopsAtTheOldestBar()
    {
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 120);
        state->_canvasScaleStart(QPointF(100, 200), 1);
        // Far more than 120 bars can fill, so the offset is certain to meet its limit. The
        // expected limit is computed from the state's own visible count, which keeps the test
        // independent of the default zoom.
        state->_canvasScaleUpdate(QPointF(100 + 100'000, 200), 1.0);
        const double maximum = ChartGeometry::maximumOffset(120, QSizeF(464, 428), state->_visibleBars);
        QCOMPARE(state->_barOffset, maximum);
        // The release there asks for older candles (observed once the archive
        // answers; here it must simply not disturb the view).
        state->_canvasScaleEnd();
        QCOMPARE(state->_barOffset, maximum);
    }

    void quickDrawings()
    {
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 100);
        // A horizontal line needs a single tap, while a box needs two, with the first corner kept
        // in _toolDraft in between. Finishing a drawing hands the tool back to the crosshair,
        // which is why the second tap here moves the crosshair and adds no second line.
        state->_chartTool(QStringLiteral("horizontal"));
        state->_canvasTap(QPointF(150, 120));
        QCOMPARE(state->_nativeDrawings.size(), size_t(1));
        // This refers into the drawings list and is read before the next drawing is added; a list
        // that grows may move its elements.
        const Json& line = state->_nativeDrawings.front();
        QCOMPARE(line["kind"], "line");
        QCOMPARE(line["color"], "#0a84ff");
        // Times are in seconds, so the line is stored as a segment that ends one day after the
        // tapped time.
        QCOMPARE(line["to"].get<double>(), line["time"].get<double>() + 86'400);
        QCOMPARE(state->_tool, QStringLiteral("crosshair"));
        state->_canvasTap(QPointF(160, 130));
        QCOMPARE(state->_nativeDrawings.size(), size_t(1));
        QCOMPARE(state->_crosshair, QPointF(160, 130));

        state->_chartTool(QStringLiteral("box"));
        state->_canvasTap(QPointF(100, 100));
        QVERIFY(state->_toolDraft);
        QCOMPARE(state->_nativeDrawings.size(), size_t(1));
        state->_canvasTap(QPointF(200, 200));
        QCOMPARE(state->_nativeDrawings.size(), size_t(2));
        const Json& box = state->_nativeDrawings.back();
        QCOMPARE(box["kind"], "box");
        // Screen y grows downwards while prices grow upwards, so the tap at y = 100 gives the
        // higher price and the one at y = 200 the lower.
        QVERIFY(box["top"].get<double>() > box["bottom"].get<double>());
        QVERIFY(!state->_toolDraft);
        QCOMPARE(state->_tool, QStringLiteral("crosshair"));

        // A new tool drops a half-placed drawing.
        state->_chartTool(QStringLiteral("trend"));
        state->_canvasTap(QPointF(100, 100));
        state->_chartTool(QStringLiteral("trend"));
        QVERIFY(!state->_toolDraft);

        // Two undos empty the list, which also shows that the dropped trend line left nothing
        // behind. A third finds nothing to remove and must not cause a rebuild.
        state->_undoDrawing();
        state->_undoDrawing();
        QVERIFY(state->_nativeDrawings.empty());
        QSignalSpy rebuilds(state.get(), &TerminalPageState::changed);
        state->_undoDrawing();
        QCOMPARE(rebuilds.size(), 0);
    }

    void tapWithoutBarsDoesNothing()
    {
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 0);
        // The tool is set directly to have it armed on an empty chart. Without bars a tap has no
        // time to refer to, so it neither draws nor places the crosshair, and the tool stays armed
        // for a later tap.
        state->_tool = QStringLiteral("horizontal");
        state->_canvasTap(QPointF(100, 100));
        QVERIFY(state->_nativeDrawings.empty());
        QVERIFY(!state->_crosshair);
        QCOMPARE(state->_tool, QStringLiteral("horizontal"));
    }

    void tapOnAnAnnotationShowsItsText()
    {
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 100);
        // The note sits 20 candles before the last one at the closing price, which keeps it well
        // inside the visible part of the chart.
        state->_chart["overlays"] = Json::array(
            {Json{{"key", "note"},
                  {"type", "text"},
                  {"text", "Breakout"},
                  {"points", Json::array({Json{{"time", velk::testing::TerminalRig::lastCandle - 300 * 20},
                                               {"price", 2351.0}}})}}});
        // The overlay has to be in the payload before the labels are laid out. The test runs the
        // layout itself to learn where the label ends up, then taps 4 px beyond its right edge for
        // a hit and 40 px away on both axes for a miss, which clears the text again.
        const ChartGeometry geometry = state->_canvasGeometry();
        const auto labels = velk::ui::chart_terminal::chartAnnotations(
            geometry, velk::models::JsonList(state->_chart["overlays"].begin(), state->_chart["overlays"].end()),
            false, QString(), state->_labelExclusions(true, 900));
        QVERIFY(!labels.empty());
        // Just outside the label, within the 5 px grown edge.
        const QRectF rect = labels.front().rect;
        state->_canvasTap(QPointF(rect.right() + 4, rect.center().y()));
        QCOMPARE(state->_crosshairDetail.value_or(QString()), QStringLiteral("Breakout"));
        state->_canvasTap(QPointF(rect.right() + 40, rect.bottom() + 40));
        QVERIFY(!state->_crosshairDetail);
    }

    // A one-finger drag starting on a stop line moves the line, not the chart,
    // and its release opens the confirmation at the dropped price.
    void stopLineDragBecomesAPendingModify()
    {
        velk::testing::nativeRigBilling(*t.f.store);
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 48);
        state->_trading = t.trading;
        // A fixed zoom and price range make the pixel of a price predictable, so both are set
        // before the geometry is taken. The same geometry serves for the whole drag because
        // neither may change during it.
        state->_visibleBars = 48;
        state->_priceRange = PriceRange(2300, 2400);
        state->_positions = {velk::testing::nativeRigPosition("1", rig.now())};
        const ChartGeometry geometry = state->_canvasGeometry();
        const double stopY = geometry.y(2330);
        // The press lands 6 px below the stop line at 2330 and still picks it up. The target is
        // settled at the scale start, before any movement.
        state->_canvasPointerDown(QPointF(200, stopY + 6));
        state->_canvasScaleStart(QPointF(200, stopY + 6), 1);
        QVERIFY(state->_dragTarget);
        QCOMPARE((*state->_dragTarget)["level"], "stopLoss");
        // The 60 px sideways would scroll the chart if no line were held; the offset and the range
        // checked next show that it doesn't.
        state->_canvasScaleUpdate(QPointF(260, geometry.y(2320)), 1.0);
        QCOMPARE(state->_barOffset, 0.0);
        QCOMPARE(state->_priceRange, std::optional<PriceRange>(PriceRange(2300, 2400)));
        state->_canvasScaleEnd();
        QVERIFY(!state->_dragTarget);
        QTRY_VERIFY(state->_positionDraft);
        QCOMPARE((*state->_positionDraft)["action"], "modify");
        // The 100 price units span at most 428 px, so one pixel is worth at least 0.23 and the 6
        // px from the press at least 1.4. A result within 0.5 of 2320 therefore means that the
        // line goes to the pointer and the initial distance is not carried along.
        QVERIFY(std::abs((*state->_positionDraft)["stop"].get<double>() - 2320) < 0.5);
    }

    void optionsAndToolbar()
    {
        t.f.store->startPreview();
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 100);
        QVERIFY(!state->useNativeChart());
        QStringList values;
        // The enabled checks run only for entries that are present; the comparison of the joined
        // list below is what catches a missing, extra or reordered one. Focusing trades is
        // disabled here because no position has been set yet.
        for (const auto& entry : state->_terminalOptionEntries()) {
            values.append(entry.value);
            if (entry.value == QStringLiteral("older-candles")) {
                QVERIFY(entry.enabled);
            }
            if (entry.value == QStringLiteral("focus-trades")) {
                QVERIFY(!entry.enabled);
            }
        }
        QCOMPARE(values.join(u','), QStringLiteral("undo-drawing,reset-chart,older-candles,focus-trades,trading,"
                                                   "trade-position,positions,trades,history-date,layouts,alerts,"
                                                   "fullscreen"));

        // Reset from the menu: 100 bars, the crosshair kept; from the toolbar: 48, cleared.
        state->_visibleBars = 30;
        state->_barOffset = 12;
        state->_priceRange = PriceRange(1, 2);
        state->_crosshair = QPointF(5, 5);
        // The reload that follows starts a new view, which clears the crosshair
        // itself; the reset's own rebuild is the one that keeps it.
        std::optional<bool> crosshairAtReset;
        // Just the first change signal is recorded. The lambda refers to a local that is destroyed
        // before the state, so the connection is cut as soon as the option has finished.
        const QMetaObject::Connection watch =
            QObject::connect(&*state, &velk::ui::chart_terminal::TerminalPageState::changed, [&] {
                if (!crosshairAtReset) {
                    crosshairAtReset = state->_crosshair.has_value();
                }
            });
        velk::testing::awaitTask(state->_selectTerminalOption(QStringLiteral("reset-chart")));
        QObject::disconnect(watch);
        QCOMPARE(state->_visibleBars, 100.0);
        QCOMPARE(state->_barOffset, 0.0);
        QVERIFY(!state->_priceRange);
        QCOMPARE(crosshairAtReset, std::optional<bool>(true));
        state->_resetChartView(48, false);
        QCOMPARE(state->_visibleBars, 48.0);
        QVERIFY(!state->_crosshair);

        // "Focus open trades": the menu sets only the prices, the toolbar also the view.
        state->_positions = {velk::testing::nativeRigPosition("1", rig.now())};
        state->_visibleBars = 70;
        state->_barOffset = 9;
        velk::testing::awaitTask(state->_selectTerminalOption(QStringLiteral("focus-trades")));
        QVERIFY(state->_priceRange);
        QCOMPARE(state->_visibleBars, 70.0);
        QCOMPARE(state->_barOffset, 9.0);
        // Cleared so that the next check proves the second call set a range of its own. With true,
        // the call also moves the view from 70 bars at offset 9 to 48 bars at offset 0.
        state->_priceRange.reset();
        state->_focusOpenTrades(true);
        QVERIFY(state->_priceRange);
        QCOMPARE(state->_visibleBars, 48.0);
        QCOMPARE(state->_barOffset, 0.0);
    }

    void showPositionsFlips_data()
    {
        QTest::addColumn<Json>("before");
        QTest::addColumn<bool>("after");
        // A preference that was never stored counts as shown, so the first use of the option hides
        // the positions.
        QTest::newRow("unset hides") << Json() << false;
        QTest::newRow("shown hides") << Json(true) << false;
        QTest::newRow("hidden shows") << Json(false) << true;
    }
    void showPositionsFlips()
    {
        QFETCH(Json, before);
        QFETCH(bool, after);
        t.f.store->startPreview();
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 10);
        state->_prefs = Json::object();
        // For the unset row the whole "manual" object is left out, so the option also has to
        // create it.
        if (!before.is_null()) {
            state->_prefs["manual"] = Json{{"showPositions", before}};
        }
        velk::testing::awaitTask(state->_selectTerminalOption(QStringLiteral("positions")));
        QCOMPARE(state->_prefs["manual"]["showPositions"], Json(after));
    }

    // The native chart reuses its display data while the payload object and
    // the key stay; the canvas chart never fills the cache.
    void displayCache()
    {
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 200);
        // Builds are counted from here, since making the state may already have caused some. The
        // first call adds one, the repeat adds none, a changed preference adds one and a replaced
        // payload adds one more.
        const int start = state->_displayBuilds;
        const auto first = state->_displayFor(true);
        QCOMPARE(first.bars.size(), 200);
        QCOMPARE(state->_displayBuilds, start + 1);
        state->_displayFor(true);
        QCOMPARE(state->_displayBuilds, start + 1);
        state->_prefs["tessaryOnChart"] = true;
        state->_displayFor(true);
        QCOMPARE(state->_displayBuilds, start + 2);
        // A new payload object with equal content is a new payload.
        state->_chart = screenOpsPayload(200);
        state->_displayFor(true);
        QCOMPARE(state->_displayBuilds, start + 3);

        // The canvas path builds on both calls and leaves the source, key and shared data empty,
        // so a later native call could not pick up canvas data by mistake.
        auto canvas = canvasState(rig, 50);
        canvas->_displayFor(false);
        canvas->_displayFor(false);
        QCOMPARE(canvas->_displayBuilds, 2);
        QVERIFY(!canvas->_displaySource);
        QVERIFY(canvas->_displayKey.isEmpty());
        QVERIFY(!canvas->_displayShared);
    }

    // Only overlays that belong to no study reach the display data.
    void displayDataDropsStudyOverlays()
    {
        NativeTerminalRig rig(t.f);
        auto state = canvasState(rig, 20);
        // One overlay is free-standing and the other names study s1. Just the first may remain,
        // and the list of studies is emptied as well, without that counting as an error.
        state->_chart["overlays"] = Json::array({Json{{"type", "text"}, {"text", "a"}},
                                                 Json{{"type", "text"}, {"text", "b"}, {"studyId", "s1"}}});
        state->_chart["customStudies"] = Json::array({Json{{"id", "s1"}}});
        const auto display = state->_displayFor(false);
        QCOMPARE((*display.data)["overlays"].size(), size_t(1));
        QCOMPARE((*display.data)["customStudies"], Json::array());
        QVERIFY((*display.data)["customStudiesError"].is_null());
    }

    // Confirm pressed while a time-frame change waits for the chart's edits:
    // the send keeps its panel and interlock, the change is dropped.
    void busyConfirmationDropsTheChange()
    {
        velk::testing::nativeRigBilling(*t.f.store);
        NativeTerminalRig rig(t.f);
        auto state = rig.make();
        QVERIFY(state->nativeIdentity());
        velk::testing::HeldFlush chart;
        // The held flush stands in for the chart's edits and stays unanswered until the test says
        // so, which keeps the time-frame change waiting at a known point.
        state->_nativeController->_attach(&chart, chart.operations());
        const Json draft{{"action", "modify"}, {"id", "p-1"}};
        state->_positionDraft = draft;
        const int posts = t.f.fake.requestsTo("/api/workspace").size();

        RunningTask change(state->_frame(QStringLiteral("H1")));
        // The promise exists once the change has asked for the flush. Setting the busy flag
        // earlier would test a change that starts while busy, which is the case of the instrument
        // further down.
        QVERIFY(chart.promise);
        state->_confirmBusy = true;
        // The flush succeeds, so the busy confirmation is what remains as the reason to drop the
        // change. A flag checked only before the wait would let it through.
        chart.answer(true);
        QVERIFY(change.wait());
        QCOMPARE(state->_timeframe, QStringLiteral("M5"));
        QVERIFY(state->_confirmBusy);
        QCOMPARE(state->_positionDraft, std::optional<Json>(draft));

        RunningTask instrument(state->_selectInstrument(QStringLiteral("EUR_USD")));
        QVERIFY(instrument.wait());
        QCOMPARE(state->_instrument, QStringLiteral("XAU_USD"));
        QVERIFY(state->_confirmBusy);
        // A dropped change must not be saved either, so the number of workspace requests is the
        // same as before both attempts.
        QCOMPARE(t.f.fake.requestsTo("/api/workspace").size(), posts);
    }

    // The current value neither reloads nor saves; a new one does both.
    void choosingTheCurrentValueChangesNothing()
    {
        velk::testing::TerminalRig chartRig(t.f);
        NativeTerminalRig rig(t.f);
        auto state = rig.make();
        // Counted after the state is made, and compared again once both current values have been
        // chosen.
        const int charts = chartRig.posts().size();
        velk::testing::awaitTask(state->_frame(QStringLiteral("M5")));
        velk::testing::awaitTask(state->_selectInstrument(QStringLiteral("XAU_USD")));
        QCOMPARE(chartRig.posts().size(), charts);
        const auto puts = t.f.fake.requestsTo("/api/workspace");
        // Saving shows up as a PUT; requests with other methods to the same path are allowed.
        QVERIFY(std::none_of(puts.begin(), puts.end(), [](const auto& request) { return request.method == "PUT"; }));
        velk::testing::awaitTask(state->_frame(QStringLiteral("H4")));
        QCOMPARE(state->_timeframe, QStringLiteral("H4"));
        // The request may arrive after the task has ended, so this polls, whereas the time frame
        // itself is already set when the task returns.
        QTRY_VERIFY(chartRig.posts().size() > charts);
    }
};

// A class with Q_OBJECT that is defined in a .cpp file needs its moc output included after the
// definition, hence the include below.
VELK_TEST_MAIN(TestTerminalScreenOperations)
#include "test_terminal_screen_operations.moc"
