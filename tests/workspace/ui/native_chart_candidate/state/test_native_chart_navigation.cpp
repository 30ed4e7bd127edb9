/*
 * Drives a chart's navigation with wheel, drag, pinch, zoom, time jump and scale commands, and
 * checks where the camera, price range and status text end up. Tests mount a chart through one
 * helper, and many then place the camera with view->update so that the expected numbers follow
 * from known bars. Commands that ask the user something run in three steps: start the task, answer
 * through the presenter, then await it. Several tests change the chart or its generation between
 * the first two steps to show that a late answer is dropped. The store fixture and its clock are
 * shared by all tests and reset before each one.
 */
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/state/chart_command_rig.h"
#include "tests/workspace/ui/native_chart_candidate/state/chart_state_rig.h"

#include <QApplication>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace velk::workspace;
using namespace velk::ui;
using velk::testing::awaitTask;
using velk::testing::ChartCommandTestPresenter;
using velk::testing::ChartStateRig;
using velk::testing::ChartWheelArea;
using velk::testing::chartRigBars;
using namespace Qt::Literals::StringLiterals;

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. The class has Q_OBJECT inside a .cpp, so the .moc include at the bottom
// has to stay for it to link.
class TestNativeChartNavigation : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture _f;

    // Seconds since the epoch. Bar i of the default chart opens at firstOpen + i * m15, and the
    // expected times below are built from that, so moving this value also breaks the literal dates
    // in the time jump rows.
    static constexpr double firstOpen = 1'767'225'600;
    static constexpr double m15 = 900;

    // Members are destroyed in reverse order, so the state goes before the rig that mounted it.
    // The presenter is kept here as well as on the state so that a test can answer its pending
    // questions.
    struct Chart {
        std::unique_ptr<ChartStateRig> rig;
        std::unique_ptr<NativeChartCandidateState> state;
        std::shared_ptr<ChartCommandTestPresenter> presenter = std::make_shared<ChartCommandTestPresenter>();
        NativeChartCandidateOptions named;
    };

    // Builds a signed-in chart of 800 by 500 with 300 bars unless told otherwise. The adjust
    // callback runs after the appearance is set and before mounting, which is the place to install
    // host callbacks such as onGoToTime.
    Chart mountChart(velk::Json appearance = velk::Json::object(), BarList bars = chartRigBars(300, firstOpen, m15),
                     std::function<void(NativeChartCandidateOptions&)> adjust = {})
    {
        Chart chart;
        chart.rig = std::make_unique<ChartStateRig>(_f);
        chart.named = chart.rig->options(false, false);
        // priorDay is set explicitly so that the appearance carries a company setting alongside
        // the JSON ones. The time format test checks that it survives edits to other settings.
        chart.named.initialAppearance = NativeChartAppearance(appearance, NativeCompanyVisibility({.priorDay = false}));
        if (adjust) {
            adjust(chart.named);
        }
        chart.state = chart.rig->mount(ChartStateRig::chart(chart.named, u"M15"_s, u"XAU_USD"_s, u"acc-1"_s,
                                                            std::move(bars)));
        chart.state->commandPresenter = chart.presenter;
        // geometryOf dereferences lastSize, so the size has to be set before a test asks for
        // geometry.
        chart.state->setLastSize(QSizeF(800, 500));
        // Lets work queued by mounting run now, so that it does not land in the middle of a test's
        // own steps.
        QCoreApplication::processEvents();
        return chart;
    }

    // Computes the layout from the state's current bars, camera, size and appearance. Tests take
    // it before a gesture to keep the old low and high for comparison, so it must be asked for
    // again when the new layout is wanted.
    static NativeChartGeometry geometryOf(const NativeChartCandidateState& state)
    {
        return NativeChartGeometry(state.configuration().bars(), *state.view, *state.lastSize,
                                   std::make_shared<const NativeChartAppearance>(state.appearance),
                                   state.configuration().options().precision);
    }

    // What the gesture recogniser writes when a scale gesture starts at `start`.
    static void snapshot(NativeChartCandidateState& state, QPointF start, NativeChartPart part)
    {
        // Reads the camera as it stands, so a test has to call view->update first. Moves are then
        // measured from these stored values.
        const NativeChartGeometry geometry = geometryOf(state);
        const double count = double(state.configuration().bars().size());
        state.gestureStart = start;
        state.gestureStartX = start.x();
        state.gesturePart = part;
        state.gestureVisibleBars = state.view->visibleBars();
        state.gestureOffset = state.view->offset();
        // Index of the bar at the left edge. With 300 bars, 100 visible and an offset of 50 it is
        // 300 - 100 - 50 = 150.
        state.gestureFirstIndex = count - state.gestureVisibleBars - state.gestureOffset;
        state.gesturePriceRange = NativePriceRange(geometry.low(), geometry.high());
        state.gestureTransform = geometry.transform();
    }

    // Fractional bar index at the centre of the view, used to show that scaling keeps the centre
    // still. With 300 bars, 100 visible and an offset of 50 it is 150 + 50 = 200.
    static double middleBar(const NativeChartCandidateState& state)
    {
        const double count = double(state.configuration().bars().size());
        return count - state.view->visibleBars() - state.view->offset() + state.view->visibleBars() / 2;
    }

    // Delivers a real wheel event to the area and tells whether it was accepted. The pixel delta
    // is left null, so the angle decides the distance.
    static bool sendWheel(ChartWheelArea& area, QPointF position, QPoint angle,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(position, area.mapToGlobal(position), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        // Qt events start out accepted. Clearing the flag first means that true can come only from
        // the handler taking the event.
        event.ignore();
        QCoreApplication::sendEvent(&area, &event);
        return event.isAccepted();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_f.start()); }

    // Runs before every test, and before every row of a data-driven one, so that no stored
    // settings or sign-in carry over.
    void init()
    {
        _f.reset();
        _f.signIn();
        // The line count is global to the application and wheelPixels changes it, so it is put
        // back to a known value here.
        QApplication::setWheelScrollLines(3);
    }

    // Pixel deltas are used as they are with the sign flipped, while angles become notches * lines
    // * 20 px. One notch down at three lines gives 1 * 3 * 20 = 60, and half a notch gives 30.
    void wheelPixels_data()
    {
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("pixels win over angle") << QPoint(0, -30) << QPoint(0, -120) << 3 << QPointF(0, 30);
        QTest::newRow("a notch down is three lines") << QPoint() << QPoint(0, -120) << 3 << QPointF(0, 60);
        QTest::newRow("a notch up at five lines") << QPoint() << QPoint(0, 120) << 5 << QPointF(0, -100);
        QTest::newRow("half a notch sideways") << QPoint() << QPoint(-60, 0) << 3 << QPointF(30, 0);
    }

    void wheelPixels()
    {
        QFETCH(QPoint, pixels);
        QFETCH(QPoint, angle);
        QFETCH(int, lines);
        QFETCH(QPointF, expected);
        // Must be set before the conversion, which depends on the application's line count. The
        // first row passes 3 lines too, but its pixel delta makes the count irrelevant.
        QApplication::setWheelScrollLines(lines);
        const QWheelEvent event(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier,
                                Qt::NoScrollPhase, false);
        QCOMPARE(NativeChartCandidateState::wheelPixels(event), expected);
    }

    // The rows cover the order of the rules: Shift or a mostly sideways movement pans whatever the
    // wheel setting says, and the time axis zooms even when the setting is scroll.
    void wheelZoomsOrPans_data()
    {
        QTest::addColumn<QString>("wheel");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("zooms");
        QTest::newRow("vertical zooms over the plot") << u"zoom"_s << u"plot"_s << QPoint(0, -120) << false << true;
        QTest::newRow("Shift pans even with zoom") << u"zoom"_s << u"plot"_s << QPoint(0, -120) << true << false;
        // The small vertical part, 40 against 120, must not turn a sideways swipe into a zoom.
        QTest::newRow("sideways pans with zoom") << u"zoom"_s << u"plot"_s << QPoint(-120, 40) << false << false;
        QTest::newRow("sideways pans with scroll") << u"scroll"_s << u"plot"_s << QPoint(-120, 0) << false << false;
        QTest::newRow("vertical pans with scroll") << u"scroll"_s << u"plot"_s << QPoint(0, -120) << false << false;
        QTest::newRow("time axis zooms with scroll") << u"scroll"_s << u"time"_s << QPoint(0, -120) << false << true;
    }

    void wheelZoomsOrPans()
    {
        QFETCH(QString, wheel);
        QFETCH(QString, part);
        QFETCH(QPoint, angle);
        QFETCH(bool, shift);
        QFETCH(bool, zooms);
        Chart chart = mountChart({{"wheel", wheel.toStdString()}});
        // Puts bars 150 to 250 on screen with 50 newer bars to the right, so there is room to pan
        // or zoom either way without hitting an end.
        chart.state->view->update(300, 100, 50);
        const NativeChartGeometry geometry = geometryOf(*chart.state);
        // Five pixels below the plot's bottom edge lands on the time axis. The height comes from
        // the geometry because the axis size is not fixed here.
        const QPointF at = part == u"plot" ? QPointF(300, 200) : QPointF(300, geometry.plotHeight() + 5);
        QWidget host;
        // The area is declared after its parent and the chart, so it is destroyed first, before
        // the parent would delete it and while the state it points to still exists.
        ChartWheelArea area(chart.state.get(), &host);
        QVERIFY(sendWheel(area, at, angle, shift ? Qt::ShiftModifier : Qt::NoModifier));
        if (zooms) {
            // Scrolling down zooms out.
            QVERIFY(chart.state->view->visibleBars() > 100);
        } else {
            // A pan must leave the bar count exactly as it was, hence the exact comparison. A
            // lower offset means fewer newer bars hidden to the right.
            QCOMPARE(chart.state->view->visibleBars(), 100.0);
            // Down or right moves toward newer bars.
            QVERIFY(chart.state->view->offset() < 50);
        }
        // Neither a zoom nor a pan with the wheel over these two places may pin the price range,
        // so automatic scaling goes on.
        QVERIFY(!chart.state->view->prices());
    }

    void wheelOverThePriceAxis_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("price locked to bars") << true;
        QTest::newRow("free price") << false;
    }

    // Scrolls up over the price axis, which zooms in. A free price scale narrows its own range,
    // but with the price locked to the bars the same movement changes the bar count instead.
    void wheelOverThePriceAxis()
    {
        QFETCH(bool, locked);
        velk::Json appearance = velk::Json::object();
        if (locked) {
            appearance = {{"lockPriceToBarRatio", true}, {"priceToBarRatio", 0.5}};
        }
        Chart chart = mountChart(appearance);
        chart.state->view->update(300, 100, 50);
        const double middle = middleBar(*chart.state);
        const NativeChartGeometry geometry = geometryOf(*chart.state);
        // Called directly with an already converted distance, so the sign is that of wheelPixels:
        // -120 here is an upward scroll.
        chart.state->scrollChartBy(QPointF(geometry.plotWidth() + 5, 100), QPointF(0, -120), Qt::NoModifier);
        if (locked) {
            QVERIFY(chart.state->view->visibleBars() < 100);
            QVERIFY(qAbs(middleBar(*chart.state) - middle) < 1e-9);
            // In the locked case the price range follows from the bar count, so no manual range
            // may be stored.
            QVERIFY(!chart.state->view->prices());
        } else {
            QCOMPARE(chart.state->view->visibleBars(), 100.0);
            QVERIFY(chart.state->view->prices());
            // The geometry was taken before the scroll, so its high and low are the old span.
            QVERIFY(chart.state->view->prices()->max() - chart.state->view->prices()->min()
                    < geometry.high() - geometry.low());
        }
    }

    // Without bars the event is left unaccepted, so a parent can still use it. Distances that are
    // not finite must leave the camera untouched, since one NaN in the offset would spread to
    // later positions.
    void wheelIgnoresWhatItCannotUse()
    {
        Chart empty = mountChart(velk::Json::object(), BarList());
        QWidget host;
        ChartWheelArea area(empty.state.get(), &host);
        QVERIFY(!sendWheel(area, QPointF(100, 100), QPoint(0, -120)));

        Chart chart = mountChart();
        chart.state->view->update(300, 100, 50);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        chart.state->scrollChartBy(QPointF(300, 200), QPointF(0, nan), Qt::NoModifier);
        chart.state->scrollChartBy(QPointF(300, 200), QPointF(std::numeric_limits<double>::infinity(), 0),
                                   Qt::NoModifier);
        QCOMPARE(chart.state->view->visibleBars(), 100.0);
        QCOMPARE(chart.state->view->offset(), 50.0);
    }

    // The stroke is set up by hand rather than drawn. A wheel movement changes the mapping from
    // pixels to bars, so the half-drawn stroke is dropped and gestureCancelled is set.
    void wheelAbandonsAStroke()
    {
        Chart chart = mountChart();
        chart.state->selectDrawingTool(u"brush"_s);
        chart.state->strokeActive = true;
        chart.state->draftAnchors = {NativeAnchor(firstOpen, 100)};
        chart.state->scrollChartBy(QPointF(300, 200), QPointF(0, 60), Qt::NoModifier);
        QVERIFY(!chart.state->strokeActive);
        QVERIFY(chart.state->gestureCancelled);
        QVERIFY(chart.state->draftAnchors.isEmpty());
    }

    void wheelReportsOnceAfterTheBurst()
    {
        Chart chart = mountChart();
        chart.state->view->update(300, 100, 50);
        // Counted after mounting, so a report made while the chart was set up does not disturb the
        // comparisons.
        const int before = chart.rig->ranges.size();
        // Scrolls 50 ms apart, closer than the 140 ms quiet time, so each one restarts the wait
        // and none is reported alone.
        for (int i = 0; i < 3; ++i) {
            chart.state->scrollChartBy(QPointF(300, 200), QPointF(0, 60), Qt::NoModifier);
            _f.clock->advance(50);
            QCoreApplication::processEvents();
        }
        // The loop already let 50 ms pass after the last scroll, so 89 more makes 139 ms, one
        // short of the report.
        _f.clock->advance(89);
        QCoreApplication::processEvents();
        QCOMPARE(chart.rig->ranges.size(), before);
        // Reaches 140 ms, when a single report covers the whole burst. The long wait that follows
        // shows that nothing else was queued.
        _f.clock->advance(1);
        QTRY_COMPARE(chart.rig->ranges.size(), before + 1);
        _f.clock->advance(1000);
        QCoreApplication::processEvents();
        QCOMPARE(chart.rig->ranges.size(), before + 1);

        // A changed generation stands for another chart. The 200 ms is past the quiet time, yet
        // the report belonging to the old generation must not go out.
        chart.state->scrollChartBy(QPointF(300, 200), QPointF(0, 60), Qt::NoModifier);
        ++chart.state->generation;
        _f.clock->advance(200);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(chart.rig->ranges.size(), before + 1);
    }

    // Axis drags scale exponentially: 180 px along the time axis or 160 px along the price axis
    // changes the span by a factor of e. Because of that, equal distances give equal ratios
    // wherever the drag began.
    void axisDragsScaleAroundTheMiddle()
    {
        Chart chart = mountChart();
        chart.state->view->update(300, 100, 50);
        const double middle = middleBar(*chart.state);
        snapshot(*chart.state, QPointF(300, 480), NativeChartPart::time);
        // 480 - 300 = 180 px to the right, so 100 bars become 100 / e, about 36.8, while the
        // middle bar stays put. The three scale factors of 1 mean no pinch.
        chart.state->moveScaleGesture(QPointF(480, 480), 1, 1, 1);
        QVERIFY(qAbs(chart.state->view->visibleBars() - 100 / M_E) < 1e-9);
        QVERIFY(qAbs(middleBar(*chart.state) - middle) < 1e-9);

        chart.state->view->update(300, 100, 50);
        snapshot(*chart.state, QPointF(790, 300), NativeChartPart::price);
        const double span = chart.state->gesturePriceRange->max() - chart.state->gesturePriceRange->min();
        // 300 - 140 = 160 px upwards, so the price span shrinks to 1 / e of the one in the
        // snapshot. It also becomes a manual range.
        chart.state->moveScaleGesture(QPointF(790, 140), 1, 1, 1);
        QVERIFY(chart.state->view->prices());
        const double shown = chart.state->view->prices()->max() - chart.state->view->prices()->min();
        // The tolerance is relative to the span, so it does not depend on the price level. On
        // failure the ratio is printed, which should be about 0.368.
        QVERIFY2(qAbs(shown - span / M_E) < 1e-9 * span, qPrintable(QString::number(shown / span)));
    }

    // These rows sit on both sides of the limit: exactly 4 px still counts as a sideways drag, 5
    // px does not.
    void plotDragPansPriceOnlyBeyondFourPixels_data()
    {
        QTest::addColumn<double>("down");
        QTest::addColumn<bool>("pricePans");
        QTest::newRow("4 px") << 4.0 << false;
        QTest::newRow("5 px") << 5.0 << true;
    }

    // A mostly sideways drag wobbles a little, and without the limit that would pin the price
    // range and end automatic scaling.
    void plotDragPansPriceOnlyBeyondFourPixels()
    {
        QFETCH(double, down);
        QFETCH(bool, pricePans);
        Chart chart = mountChart();
        chart.state->view->update(300, 100, 50);
        snapshot(*chart.state, QPointF(300, 200), NativeChartPart::plot);
        const NativeChartGeometry geometry = geometryOf(*chart.state);
        chart.state->moveScaleGesture(QPointF(340, 200 + down), 1, 1, 1);
        // 40 px right brings 40 / W of the view's bars back into history.
        QVERIFY(qAbs(chart.state->view->offset() - (50 + 40 / geometry.plotWidth() * 100)) < 1e-9);
        QCOMPARE(bool(chart.state->view->prices()), pricePans);
        if (pricePans) {
            // The whole distance counts once the limit is passed, not just the part beyond it: 5
            // px moves the price by 5 px worth of the visible span, not 1.
            const double step = down / geometry.plotHeight() * (geometry.high() - geometry.low());
            QVERIFY(qAbs(chart.state->view->prices()->min() - (geometry.low() + step)) < 1e-9);
        }
    }

    // The first factor scales the bars and the second the price span, but the span changes only if
    // a manual range exists already. The third factor, 2, appears in neither expected result.
    void pinchZoomsPriceOnlyWhenManual()
    {
        Chart chart = mountChart();
        chart.state->view->update(300, 100, 50);
        snapshot(*chart.state, QPointF(300, 200), NativeChartPart::plot);
        chart.state->moveScaleGesture(QPointF(300, 200), 1.25, 1.5, 2);
        // 100 / 1.25 = 80 bars. The price stays automatic even though the second factor was 1.5.
        QCOMPARE(chart.state->view->visibleBars(), 80.0);
        QVERIFY(!chart.state->view->prices());

        const NativeChartGeometry geometry = geometryOf(*chart.state);
        // Pins the range currently shown, which makes the scale manual without moving anything.
        // The snapshot has to be taken after this so that it records the pinned range.
        chart.state->view->setPrices(NativePriceRange(geometry.low(), geometry.high()), geometry.transform());
        chart.state->view->update(300, 100, 50);
        snapshot(*chart.state, QPointF(300, 200), NativeChartPart::plot);
        chart.state->moveScaleGesture(QPointF(300, 200), 1.25, 1.5, 2);
        const double span = chart.state->view->prices()->max() - chart.state->view->prices()->min();
        QVERIFY(qAbs(span - (geometry.high() - geometry.low()) / 1.5) < 1e-9);
    }

    // Moves are worked out from the start of the gesture, not from the previous update. If they
    // built on each other, rounding and the 4 px limit would make the result depend on how many
    // events arrived.
    void manySmallUpdatesEndWhereOneDoes()
    {
        Chart chart = mountChart();
        chart.state->view->update(300, 100, 50);
        snapshot(*chart.state, QPointF(300, 200), NativeChartPart::plot);
        for (int i = 1; i <= 50; ++i) {
            chart.state->moveScaleGesture(QPointF(300 + i * 1.7, 200 + i * 0.3), 1 + i * 0.0001, 1, 1);
        }
        const double bars = chart.state->view->visibleBars();
        const double offset = chart.state->view->offset();
        const NativePriceRange prices = *chart.state->view->prices();

        // Puts the camera back but takes no new snapshot, so the single move starts from the same
        // stored values. The price is reset too, since the loop left a manual range behind.
        chart.state->view->update(300, 100, 50);
        chart.state->view->resetPrice();
        // Same end point as the loop's last step: (385, 215) with a factor of 1.005. The 15 px
        // downwards exceeds the limit, so both paths have a price range to compare.
        chart.state->moveScaleGesture(QPointF(300 + 50 * 1.7, 200 + 50 * 0.3), 1 + 50 * 0.0001, 1, 1);
        QCOMPARE(chart.state->view->visibleBars(), bars);
        QCOMPARE(chart.state->view->offset(), offset);
        QCOMPARE(*chart.state->view->prices(), prices);
    }

    // A double tap on the price axis drops the manual range, and one on the time axis returns to
    // 100 bars ending at the newest. The starting 40 bars and offset 80 differ from both results.
    void axisDoubleTaps()
    {
        Chart chart = mountChart();
        chart.state->view->update(300, 40, 80);
        const NativeChartGeometry geometry = geometryOf(*chart.state);
        chart.state->view->setPrices(NativePriceRange(geometry.low(), geometry.high()), geometry.transform());
        chart.state->priceAxisDoubleTap();
        QVERIFY(!chart.state->view->prices());

        chart.state->timeAxisDoubleTap();
        QCOMPARE(chart.state->view->visibleBars(), 100.0);
        QCOMPARE(chart.state->view->offset(), 0.0);
        QVERIFY(!chart.state->view->follow());
        QTRY_VERIFY(!chart.rig->ranges.isEmpty());
        // The reported end is inclusive and covers the last bar in full: bar 299 opens at
        // firstOpen + 299 * 900 and ends one second before bar 300 would open.
        QCOMPARE(chart.rig->ranges.last().end(), qint64(firstOpen + 300 * m15 - 1));
    }

    // Bars are 900 s long, so 450 s is an exact tie. The status text shows the requested time,
    // 20:37, and not the 20:30 open of the bar that gets centred.
    void goToTimeCentresTheNearestBar_data()
    {
        QTest::addColumn<double>("after");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("status");
        // Bar 150 opens at 2026-01-02 13:30 UTC, 20:30 in Phnom Penh.
        QTest::newRow("halfway goes to the earlier bar")
            << 450.0 << u"24"_s << 150 << u"Showing 2026-01-02 20:37 \u00b7 UTC+07:00"_s;
        QTest::newRow("one second later goes to the next")
            << 451.0 << u"12"_s << 151 << u"Showing 2026-01-02 8:37 PM \u00b7 UTC+07:00"_s;
        QTest::newRow("an exact open") << 0.0 << u"24"_s << 150 << u"Showing 2026-01-02 20:30 \u00b7 UTC+07:00"_s;
    }

    void goToTimeCentresTheNearestBar()
    {
        QFETCH(double, after);
        QFETCH(QString, hours);
        QFETCH(int, bar);
        QFETCH(QString, status);
        Chart chart = mountChart({{"timezone", "Asia/Phnom_Penh"}, {"timeHours", hours.toStdString()}});
        chart.state->selectDrawingTool(u"polyline"_s);
        // An unfinished drawing and a manual price range are set up first, since a successful jump
        // has to clear both.
        chart.state->draftAnchors = {NativeAnchor(firstOpen, 100)};
        const NativeChartGeometry geometry = geometryOf(*chart.state);
        chart.state->view->setPrices(NativePriceRange(geometry.low(), geometry.high()), geometry.transform());
        auto jump = chart.state->goToChartTime();
        QCOMPARE(chart.presenter->timeJumpZone, std::optional(u"Asia/Phnom_Penh"_s));
        // The prompt starts at the open of the last bar, in microseconds, while the answer below
        // is in seconds.
        QCOMPARE(chart.presenter->timeJumpInitial, qint64(firstOpen + 299 * m15) * 1'000'000);
        ChartCommandTestPresenter::answer(chart.presenter->time, std::optional(firstOpen + 150 * m15 + after));
        awaitTask(std::move(jump));
        // A bar's centre lies half a bar after its index. For bar 150 the offset is 300 - 50 - 150
        // - 0.5 = 99.5, so the view starts at 100.5 and its middle is 150.5.
        QCOMPARE(chart.state->view->offset(), 300 - 50 - bar - 0.5);
        QCOMPARE(chart.state->view->visibleBars(), 100.0);
        QVERIFY(!chart.state->view->prices());
        QCOMPARE(chart.state->statusMessage, std::optional(status));
        // The drawing in progress was abandoned.
        QVERIFY(chart.state->draftAnchors.isEmpty());
        QCOMPARE(chart.state->tool, u"cursor"_s);
    }

    // Loaded history runs from the first open up to, but not including, the last open plus one
    // interval. A time inside needs no host, and one second outside at either end does.
    void goToTimeAtTheEndsOfHistory_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("asksHost");
        QTest::newRow("last open plus the interval") << firstOpen + 300 * m15 << true;
        QTest::newRow("one second less") << firstOpen + 300 * m15 - 1 << false;
        QTest::newRow("the first open") << firstOpen << false;
        QTest::newRow("one second before the first open") << firstOpen - 1 << true;
    }

    void goToTimeAtTheEndsOfHistory()
    {
        QFETCH(double, time);
        QFETCH(bool, asksHost);
        QList<double> asked;
        Chart chart = mountChart(velk::Json::object(), chartRigBars(300, firstOpen, m15), [&](NativeChartCandidateOptions& named) {
            // Records the request and returns false, which stands for a host that could not supply
            // the history. The jump must then explain itself and leave the camera alone.
            named.onGoToTime = [&asked](double t) -> QCoro::Task<bool> {
                asked.append(t);
                co_return false;
            };
        });
        chart.state->view->update(300, 100, 50);
        auto jump = chart.state->goToChartTime();
        ChartCommandTestPresenter::answer(chart.presenter->time, std::optional(time));
        awaitTask(std::move(jump));
        QCOMPARE(asked, asksHost ? QList<double>{time} : QList<double>());
        if (asksHost) {
            QCOMPARE(chart.state->statusMessage,
                     std::optional(
                         u"That date is outside downloaded chart history. Load available history and try again."_s));
            QCOMPARE(chart.state->view->offset(), 50.0);
            return;
        }
        QVERIFY(chart.state->statusMessage->startsWith(u"Showing "_s));
        // Near either end the camera keeps the chosen bar in view, off centre.
        const double chosen = time >= firstOpen + 299 * m15 ? 299 : 0;
        // Left edge of the view after the jump. It can be fractional, so the check below rounds it
        // down to count a bar that is partly cut off as visible.
        const double first = 300 - chart.state->view->visibleBars() - chart.state->view->offset();
        QVERIFY(chosen >= std::floor(first) && chosen < first + chart.state->view->visibleBars());
    }

    // The host loads 300 older bars during the request and returns true. The jump must then look
    // up the time in the new bars, without asking the user again.
    void goToTimeLandsOnHistoryTheHostLoaded()
    {
        NativeChartCandidateState* target = nullptr;
        NativeChartCandidateOptions named;
        int calls = 0;
        // The callback refers to target and named, which are declared before the chart so that
        // they outlive it. Both are filled in later: named at the end of adjust, target once
        // mounting has returned.
        Chart chart = mountChart(velk::Json::object(), chartRigBars(300, firstOpen, m15), [&](NativeChartCandidateOptions& options) {
            options.onGoToTime = [&](double) -> QCoro::Task<bool> {
                ++calls;
                target->setConfiguration(ChartStateRig::chart(named, u"M15"_s, u"XAU_USD"_s, u"acc-1"_s,
                                                              chartRigBars(600, firstOpen - 300 * m15, m15)));
                co_return true;
            };
            // Copied after onGoToTime is installed, so the configuration built in the callback
            // still carries it.
            named = options;
        });
        target = chart.state.get();
        auto jump = chart.state->goToChartTime();
        // The new history starts 300 bars earlier, so 100 bars before firstOpen is now index 200.
        // The extra 450 s is a tie and goes to that earlier bar.
        ChartCommandTestPresenter::answer(chart.presenter->time, std::optional(firstOpen - 100 * m15 + 450));
        awaitTask(std::move(jump));
        QCOMPARE(calls, 1);
        QCOMPARE(chart.presenter->timeJumps, 1);
        QCOMPARE(chart.state->configuration().bars().size(), 600);
        // 600 - 50 - 200 - 0.5 = 349.5. With the old count of 300 the offset would come out wrong,
        // which shows that the new bars were used.
        QCOMPARE(chart.state->view->offset(), 600 - 50 - 200 - 0.5);
        QVERIFY(chart.state->statusMessage->startsWith(u"Showing "_s));
    }

    // An empty chart must not even open the prompt. If the chart changes while the prompt is open,
    // the answer moves nothing and leaves no status.
    void goToTimeNeedsBarsAndTheSameChart()
    {
        Chart empty = mountChart(velk::Json::object(), BarList());
        QVERIFY(!empty.state->canGoToChartTime());
        awaitTask(empty.state->goToChartTime());
        QCOMPARE(empty.presenter->timeJumps, 0);

        Chart chart = mountChart();
        chart.state->view->update(300, 100, 50);
        auto jump = chart.state->goToChartTime();
        ++chart.state->generation;
        ChartCommandTestPresenter::answer(chart.presenter->time, std::optional(firstOpen + 10 * m15));
        awaitTask(std::move(jump));
        QCOMPARE(chart.state->view->offset(), 50.0);
        QVERIFY(!chart.state->statusMessage);
    }

    // Each command writes a single setting and saves the whole appearance. Settings given at the
    // start, and the company visibility held outside the JSON, have to come through unchanged.
    void timeFormatAndZoneKeepEveryOtherSetting()
    {
        Chart chart = mountChart({{"timeHours", "24"}, {"wheel", "scroll"}, {"dateFormat", "isoLong"}});
        const NativeChartAppearance original = chart.state->appearance;
        QCOMPARE(chart.state->timeFormatLabel(), u"24h"_s);
        chart.state->toggleChartTimeFormat();
        QCOMPARE(chart.state->appearance.text(NativeChartSetting::timeHours), u"12"_s);
        QCOMPARE(chart.state->timeFormatLabel(), u"12h"_s);
        QCOMPARE(chart.rig->documents.last()->appearance().text(NativeChartSetting::timeHours), u"12"_s);
        chart.state->toggleChartTimeFormat();
        // Two toggles return to an appearance equal to the original, so the round trip neither
        // adds nor loses a setting.
        QVERIFY(chart.state->appearance == original);
        QCOMPARE(chart.state->appearance.companyVisibility(), original.companyVisibility());

        QCOMPARE(chart.state->chartTimezoneLabel(), u"UTC+07:00"_s);
        auto choosing = chart.state->chooseChartTimezone();
        // No zone was given at mounting, so the chooser starts from the default, which is also the
        // zone behind the UTC+07:00 label.
        QCOMPARE(chart.presenter->zoneShown, std::optional(u"Asia/Phnom_Penh"_s));
        ChartCommandTestPresenter::answer(chart.presenter->zone, std::optional(u"Asia/Tokyo"_s));
        awaitTask(std::move(choosing));
        QCOMPARE(chart.state->appearance.text(NativeChartSetting::timezone), u"Asia/Tokyo"_s);
        QCOMPARE(chart.state->chartTimezoneLabel(), u"UTC+09:00"_s);
        QCOMPARE(chart.state->appearance.text(NativeChartSetting::wheel), u"scroll"_s);
        QCOMPARE(chart.state->appearance.companyVisibility(), original.companyVisibility());
        QCOMPARE(chart.rig->documents.last()->appearance().text(NativeChartSetting::timezone), u"Asia/Tokyo"_s);
    }

    // The instrument changes through setConfiguration while the chooser is open, so the answer
    // belongs to a chart that is gone and the default zone stays.
    void zoneChosenForAnotherChartIsDropped()
    {
        Chart chart = mountChart();
        auto choosing = chart.state->chooseChartTimezone();
        chart.state->setConfiguration(ChartStateRig::chart(chart.named, u"M15"_s, u"EUR_USD"_s));
        ChartCommandTestPresenter::answer(chart.presenter->zone, std::optional(u"Asia/Tokyo"_s));
        awaitTask(std::move(choosing));
        QCOMPARE(chart.state->appearance.text(NativeChartSetting::timezone), u"Asia/Phnom_Penh"_s);
    }

    // The tile names what pressing it will do, not the current mode: it offers the regular scale
    // while the scale is logarithmic. Mode and inversion are separate settings, so both can be
    // marked in the menu.
    void priceScaleTileAndMenu()
    {
        Chart chart = mountChart({{"priceScaleMode", "percentage"}});
        QCOMPARE(chart.state->view->scaleMode(), u"percentage"_s);
        QCOMPARE(chart.state->logScaleTileLabel(), u"Logarithmic price scale"_s);
        chart.state->toggleLogScale();
        QCOMPARE(chart.state->view->scaleMode(), u"log"_s);
        QCOMPARE(chart.state->appearance.text(NativeChartSetting::priceScaleMode), u"log"_s);
        QCOMPARE(chart.state->logScaleTileLabel(), u"Regular price scale"_s);

        // Opening the menu runs up to the presenter's question, so the answer can be given
        // straight away. The task must be awaited before a check, as the choice is applied after
        // the answer.
        const auto choose = [&](const QString& value) {
            auto menu = chart.state->showPriceScaleMenu(QPoint(10, 10));
            ChartCommandTestPresenter::answer(chart.presenter->menu, std::optional(value));
            awaitTask(std::move(menu));
        };
        choose(u"invert"_s);
        QVERIFY(chart.state->view->inverted());
        QVERIFY(chart.state->appearance.flag(NativeChartSetting::invertScale));
        auto menu = chart.state->showPriceScaleMenu(QPoint(10, 10));
        // Flattens the menu to text, with a dash for a divider and a star for a checked entry, so
        // that order and marks are compared together.
        QStringList marks;
        for (const NativeChartMenuItem& item : chart.presenter->menuShown) {
            marks.append(item.divider ? u"-"_s : item.text + (item.checked ? u"*"_s : QString()));
        }
        QCOMPARE(marks, (QStringList{u"Regular"_s, u"Logarithmic*"_s, u"Percentage"_s, u"Indexed to 100"_s, u"-"_s,
                                     u"Invert scale*"_s, u"Auto scale"_s, u"Chart settings"_s}));
        ChartCommandTestPresenter::answer(chart.presenter->menu, std::optional(u"invert"_s));
        awaitTask(std::move(menu));
        QVERIFY(!chart.state->view->inverted());
        QVERIFY(!chart.state->appearance.flag(NativeChartSetting::invertScale));

        const NativeChartGeometry geometry = geometryOf(*chart.state);
        chart.state->view->setPrices(NativePriceRange(geometry.low(), geometry.high()), geometry.transform());
        // Auto removes the pinned price range but must leave the logarithmic mode as it is.
        choose(u"auto"_s);
        QVERIFY(!chart.state->view->prices());
        QCOMPARE(chart.state->view->scaleMode(), u"log"_s);

        auto stale = chart.state->showPriceScaleMenu(QPoint(10, 10));
        // The generation changes while the menu is open, so choosing the indexed scale has no
        // effect and the mode stays logarithmic.
        ++chart.state->generation;
        ChartCommandTestPresenter::answer(chart.presenter->menu, std::optional(u"indexed100"_s));
        awaitTask(std::move(stale));
        QCOMPARE(chart.state->view->scaleMode(), u"log"_s);
    }

    // The bar count is divided by the factor, so above 1 zooms in: 100 / 1.25 = 80, then 80 / 0.8
    // = 100. NaN and 0 are ignored, since neither gives a usable count.
    void zoomButtons()
    {
        Chart chart = mountChart();
        chart.state->view->update(300, 100, 50);
        chart.state->zoomChart(1.25);
        QCOMPARE(chart.state->view->visibleBars(), 80.0);
        chart.state->zoomChart(0.8);
        QCOMPARE(chart.state->view->visibleBars(), 100.0);
        chart.state->zoomChart(std::numeric_limits<double>::quiet_NaN());
        chart.state->zoomChart(0);
        QCOMPARE(chart.state->view->visibleBars(), 100.0);
        QTRY_VERIFY(!chart.rig->ranges.isEmpty());
    }
};

VELK_TEST_MAIN(TestNativeChartNavigation)

#include "test_native_chart_navigation.moc"
