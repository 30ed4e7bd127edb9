/*
 * Drives an order flow chart with synthetic market data and input events, and checks its frame,
 * its price scale, its hovered time and its background heat builds. Data enters through the
 * controller as one snapshot followed by numbered updates, the chart rebuilds its frame from the
 * controller, and gestures write back to the controller or to the chart's own offset and scale.
 * The chart works on raw pointers to the controller and the hover time, so it has to go before
 * them. Heat images are built on a thread pool, so tests that depend on them poll, and teardown
 * waits for the pool.
 */
#include "tests/support/order_flow_offline.h"
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/order_flow/chart/flow_chart.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <cmath>

using velk::Json;
using velk::order_flow::FlowChart;
using velk::order_flow::FlowHoverTime;
using velk::order_flow::MemoryFlowPreferences;
using velk::order_flow::OrderFlowController;
using velk::platform::ManualClock;
using velk::workspace::OpenSocket;
using namespace velk::testing::order_flow;

namespace {

// In milliseconds, and a multiple of 5000, so it falls exactly on the start of a 5 s bar.
constexpr qint64 t0 = 1'767'225'600'000;

// Ten 5 s bars up to t0 and one heat column per second over them, with
// `seed` varying the depth; `bytes` empty gives columns without resting size.
Json flowData(int seed = 0, bool emptyBook = false)
{
    // Both arrays are filled in rising time order. Bars run from t0 - 45000 to t0 and columns from
    // t0 - 45000 to t0 + 4000, so the last five columns fall within the newest bar. The single
    // quote of 100 and 102 gives the mid price of 101 that a test expects.
    Json bars = Json::array();
    Json columns = Json::array();
    for (int i = 9; i >= 0; --i) {
        bars.push_back(v2Bar(t0 - i * 5000));
    }
    for (int s = 0; s < 50; ++s) {
        const QByteArray bytes = emptyBook ? QByteArray(40, '\0') : heatBytes(40, seed + s);
        columns.push_back(column(t0 - 45000 + s * 1000, 80, bytes));
    }
    return v2Data(t0, 5000, t0 - 45000, bars,
                  Json{{"heat", heatObject(1000, 1, columns, Json::array({quote(t0, 100, 102)}))}});
}

// Sends the event synchronously, bypassing the real pointer. A move carries no changed button,
// only the held ones in `buttons`, as Qt requires; a release names the left button but passes no
// held ones.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Offsets the end point by the same 20 px that the first move used up, so the gesture travels
// exactly `to - from`. From (300, 150) to (400, 130) it starts at (320, 130) and ends at (420,
// 110), which is 100 px right and 20 px up.
void drag(QWidget* widget, QPointF from, QPointF to)
{
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The first move past the drag distance starts the gesture; the rest moves it.
    const QPointF started = from + QPointF(to.x() > from.x() ? 20 : to.x() < from.x() ? -20 : 0,
                                           to.y() > from.y() ? 20 : to.y() < from.y() ? -20 : 0);
    sendMouse(widget, QEvent::MouseMove, started, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, to + (started - from), Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to + (started - from), Qt::NoButton);
}

// The pixel delta stays null, so only the angle delta is there to act on, as with an ordinary
// mouse wheel.
void wheel(QWidget* widget, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(200, 100);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(widget, &event);
}

// Two fingers at a fixed point. For a zoom, `value` is the change of this one step, not the total
// since the gesture began.
void nativeGesture(QWidget* widget, Qt::NativeGestureType type, double value, QPointF at)
{
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, widget->mapToGlobal(at),
                              value, QPointF());
    QCoreApplication::sendEvent(widget, &event);
}

// The visible price range. The chart must already have a frame.
double span(const FlowChart& chart)
{
    return chart.frame()->layout.high - chart.frame()->layout.low;
}

class TestFlowChart : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> _clock;
    // Built on `*_clock`, so it is declared after the clock and reset before it.
    std::unique_ptr<OrderFlowController> _controller;
    std::unique_ptr<FlowHoverTime> _hover;
    // Number of the last message passed on; 0 means none yet in this test.
    qint64 _sequence = 0;

    // The first message of a test must be a snapshot; later ones are updates that name the number
    // before them. The second call thus sends 2 with 1 as its predecessor.
    void accept(const Json& data)
    {
        if (_sequence == 0) {
            _controller->accept(decoded(snapshot(2, ++_sequence, data)));
        } else {
            // Incremented on its own line because the call below uses the number twice, and the
            // order in which arguments are evaluated is not fixed.
            ++_sequence;
            _controller->accept(decoded(update(2, _sequence, _sequence - 1, data)));
        }
    }
    // Calls `rebuild()` directly, so once data has been accepted the frame can be read without
    // waiting for the event loop. The result must not outlive the test function, since `cleanup`
    // destroys the controller it points to.
    std::unique_ptr<FlowChart> makeChart(bool secondary = false, QSize size = QSize(800, 400))
    {
        auto chart = std::make_unique<FlowChart>(_controller.get(), _hover.get(), secondary);
        chart->resize(size);
        chart->show();
        chart->rebuild();
        return chart;
    }
    // Until no heat build is in flight and the key is that of the series now.
    static bool heatSettled(const FlowChart& chart, const OrderFlowController& controller)
    {
        // The colon belongs to the match: without it revision 1 would also accept a key that
        // starts with 12.
        return !chart.heatBusy()
               && chart.heatKey().startsWith(QString::number(controller.series.heatRevision) + QLatin1Char(':'));
    }

private Q_SLOTS:
    void init()
    {
        // The clock stands still at t0 and the stream factory yields no stream, so data arrives
        // only when a test passes it on.
        _clock = std::make_unique<ManualClock>(t0);
        _controller = std::make_unique<OrderFlowController>([] { return noStream(); },
                                                            std::make_shared<MemoryFlowPreferences>(),
                                                            [] { return true; }, *_clock, *_clock);
        // Must equal the 5000 ms step of the bars in `flowData`.
        _controller->settings.timeframe = 5000;
        // The heat image, not the hunt view's lasting walls.
        _controller->settings.hunt = false;
        _hover = std::make_unique<FlowHoverTime>();
        _sequence = 0;
    }
    void cleanup()
    {
        // Waits for running builds first and then handles the events they may have queued, while
        // the controller, hover time and clock still exist.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        _controller.reset();
        _hover.reset();
        _clock.reset();
    }

    // Events are processed before the first checks, so the empty state is shown to last and not
    // just to be the state before any delayed work.
    void isAnEmptyBoxUntilTheFirstMessage()
    {
        auto chart = makeChart();
        QCoreApplication::processEvents();
        QVERIFY(!chart->frame());
        QVERIFY(!_controller->requestedBars);
        QVERIFY(!_controller->viewport()->value());
        accept(flowData());
        QTRY_VERIFY(chart->frame());
        // The main pane publishes its viewport and sizes the request after the frame.
        QTRY_VERIFY(_controller->viewport()->value());
        QCOMPARE(*_controller->viewport()->value(), chart->frame()->layout.viewport);
        // At 10 px a bar the 736 px plot shows 74 bars. 74 * 1.6 + 10 is 128.4, rounded up to a
        // request for 129.
        QCOMPARE(_controller->requestedBars, std::optional<qint64>(qint64(std::ceil(std::ceil(736 / 10.0) * 1.6 + 10))));
        // 10 px bars: the compact footer.
        QCOMPARE(chart->frame()->layout.plot, QRectF(0, 0, 736, 352));
        // The price axis strip lies over the axis, as tall as the plot.
        QCOMPARE(chart->priceAxisStrip()->geometry(), QRect(736, 0, 64, 352));
        QCOMPARE(chart->priceAxisStrip()->cursor().shape(), Qt::SizeVerCursor);
        QCOMPARE(chart->cursor().shape(), Qt::CrossCursor);
        QVERIFY(chart->crosshairLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The reference price is the quote's mid.
        QCOMPARE(chart->frame()->referencePrice, std::optional<double>(101));
    }

    // The extra pane still sizes the request for bars, but leaves the shared viewport unset. Its
    // plot is 30 px taller than the main pane's, 382 against 352.
    void extraPaneNeverPublishesItsViewport()
    {
        accept(flowData());
        auto chart = makeChart(true);
        QTRY_VERIFY(_controller->requestedBars);
        QVERIFY(!_controller->viewport()->value());
        QCOMPARE(chart->frame()->layout.plot, QRectF(0, 0, 736, 382));
    }

    // Shift turns the vertical wheel into a pan, and so does a delta that is mostly horizontal. A
    // step of 120 at 10 px a bar moves the view 12 bars, or 60000 ms, back in time.
    void wheelPansOrZooms()
    {
        accept(flowData());
        auto chart = makeChart();
        QSignalSpy changes(_controller.get(), &OrderFlowController::changed);
        // Heatmap at 10 px: the live edge is 17 slots after the newest bar.
        const qint64 live = t0 + 17 * 5000;
        QCOMPARE(chart->frame()->layout.viewport.rightAt, live);
        wheel(chart.get(), QPoint(0, 120), Qt::ShiftModifier);
        QCOMPARE(_controller->viewedAt, std::optional<qint64>(live - 12 * 5000));
        QCOMPARE(chart->frame()->layout.viewport.rightAt, live - 12 * 5000);
        QCOMPARE(changes.count(), 1);
        // Adds to the earlier pan: 12 bars more make 24. The small vertical part of 10 must not
        // zoom.
        wheel(chart.get(), QPoint(120, 10));
        QCOMPARE(_controller->viewedAt, std::optional<qint64>(live - 24 * 5000));
        // Forward past the live edge: live again.
        wheel(chart.get(), QPoint(-480, 0));
        QCOMPARE(_controller->viewedAt, std::nullopt);
        QCOMPARE(_controller->settings.heatWidth, 10.0);
        // Scrolling down narrows the bars of the pane's mode.
        wheel(chart.get(), QPoint(0, -120));
        // About 8.35 px. Only the heatmap width follows, while the footprint's own width stays at
        // 96.
        QCOMPARE(_controller->settings.heatWidth, 10 * std::exp(-0.0015 * 120));
        QCOMPARE(_controller->settings.barWidth, 96.0);
        QCOMPARE(chart->frame()->layout.viewport.barWidth, _controller->settings.heatWidth);
        // One signal for each of the four wheel events, not several for one event.
        QCOMPARE(changes.count(), 4);
    }

    // 100 px to the right at 10 px a bar looks 10 bars further back, and 20 px up gives an offset
    // of -20. The second drag asks for 30 bars forward from there, which passes the live edge and
    // clears `viewedAt`.
    void dragPansInTimeAndMovesTheOffset()
    {
        accept(flowData());
        auto chart = makeChart();
        const qint64 live = t0 + 17 * 5000;
        drag(chart.get(), QPointF(300, 150), QPointF(400, 130));
        QCOMPARE(_controller->viewedAt, std::optional<qint64>(live - 10 * 5000));
        QCOMPARE(chart->offset(), -20.0);
        // The crosshair follows the gesture's focal point.
        QVERIFY(_hover->value());
        drag(chart.get(), QPointF(400, 150), QPointF(100, 150));
        QCOMPARE(_controller->viewedAt, std::nullopt);
    }

    // A pane given a fixed time window derives its bar width from it: 50000 ms are ten bars, and
    // 736 / 10 is 73.6. The sideways part of a drag is ignored, so only the offset moves.
    void linkedPaneDragsOnlyVertically()
    {
        accept(flowData());
        FlowChart chart(_controller.get(), _hover.get(), true, std::nullopt, double(t0 - 50000), double(t0));
        chart.resize(800, 400);
        chart.show();
        chart.rebuild();
        QCOMPARE(chart.frame()->layout.viewport.rightAt, t0);
        QCOMPARE(chart.frame()->layout.viewport.barWidth, 73.6);
        drag(&chart, QPointF(300, 150), QPointF(400, 170));
        QCOMPARE(_controller->viewedAt, std::nullopt);
        QCOMPARE(chart.offset(), 20.0);
    }

    // The scale grows exponentially with the distance dragged, so 20 px gives about 1.13. Going
    // 1100 px down would give about 735 and is held at 20; far above the strip it is held at 0.05.
    void priceAxisScalesWithinBounds()
    {
        accept(flowData());
        auto chart = makeChart();
        const double automatic = span(*chart);
        QWidget* strip = chart->priceAxisStrip();
        sendMouse(strip, QEvent::MouseButtonPress, QPointF(10, 100), Qt::LeftButton);
        sendMouse(strip, QEvent::MouseMove, QPointF(10, 120), Qt::LeftButton);
        QCOMPARE(chart->scale(), std::exp(0.006 * 20));
        sendMouse(strip, QEvent::MouseMove, QPointF(10, 1200), Qt::LeftButton);
        QCOMPARE(chart->scale(), 20.0);
        // The visible range follows the scale in proportion to the automatic fit measured at the
        // start.
        QCOMPARE(span(*chart), 20 * automatic);
        sendMouse(strip, QEvent::MouseMove, QPointF(10, -3000), Qt::LeftButton);
        QCOMPARE(chart->scale(), 0.05);
        QCOMPARE(span(*chart), 0.05 * automatic);
        sendMouse(strip, QEvent::MouseButtonRelease, QPointF(10, -3000), Qt::NoButton);
        // The strip took the drag: the pane did not pan.
        QCOMPARE(_controller->viewedAt, std::nullopt);
        // Moves the offset away from 0, so that the double click below has both the scale and the
        // offset to reset.
        drag(chart.get(), QPointF(300, 150), QPointF(300, 200));
        QVERIFY(chart->offset() != 0);
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(10, 50), strip->mapToGlobal(QPointF(10, 50)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(strip, &twice);
        QCOMPARE(chart->scale(), 1.0);
        QCOMPARE(chart->offset(), 0.0);
        QCOMPARE(span(*chart), automatic);
    }

    // Both panes share one controller, which makes the extra pane a witness that the request to
    // show a price reaches the main pane alone.
    void showPriceCentresOnlyTheMainPane()
    {
        accept(flowData());
        auto main = makeChart();
        auto extra = makeChart(true);
        const double extraCentre = (extra->frame()->layout.low + extra->frame()->layout.high) / 2;
        _controller->showPrice(96);
        // Polls because the chart takes up the request through the event loop rather than inside
        // `showPrice`.
        QTRY_COMPARE((main->frame()->layout.low + main->frame()->layout.high) / 2, 96.0);
        QCOMPARE(extra->offset(), 0.0);
        QCOMPARE((extra->frame()->layout.low + extra->frame()->layout.high) / 2, extraCentre);
        // The counter was taken: a later rebuild leaves a dragged offset alone.
        drag(main.get(), QPointF(300, 150), QPointF(300, 190));
        const double dragged = main->offset();
        main->rebuild();
        QCOMPARE(main->offset(), dragged);
        // A recentre restores the automatic fit and clears the crosshair.
        _hover->setValue(double(t0));
        // The offset and the hovered time were both set before this, so finding them cleared shows
        // that the recentre did it.
        _controller->recenterChart();
        QTRY_COMPARE(main->offset(), 0.0);
        QCOMPARE(_hover->value(), std::nullopt);
    }

    // x = 236 is 500 px left of the plot's right edge at 736. At 10 px a bar that is 50 bars, or
    // 250000 ms before `rightAt`.
    void pointerSetsTheHoveredTime()
    {
        accept(flowData());
        auto chart = makeChart();
        sendMouse(chart.get(), QEvent::MouseMove, QPointF(236, 100), Qt::NoButton);
        const auto& layout = chart->frame()->layout;
        QCOMPARE(_hover->value(), std::optional<double>(layout.viewport.rightAt - 500.0 / 10 * 5000));
        QCOMPARE(chart->frame()->pointer, std::optional<QPointF>(QPointF(236, 100)));
        // Over the price axis there is no hovered time.
        sendMouse(chart->priceAxisStrip(), QEvent::MouseMove, QPointF(5, 100), Qt::NoButton);
        QCOMPARE(_hover->value(), std::nullopt);
        sendMouse(chart.get(), QEvent::MouseMove, QPointF(236, 100), Qt::NoButton);
        QVERIFY(_hover->value());
        // Sent by hand, since no real pointer leaves the widget. It must clear the time shared
        // between panes as well as this pane's own pointer.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(chart.get(), &leave);
        QCOMPARE(_hover->value(), std::nullopt);
        QVERIFY(!chart->frame()->pointer);
    }

    // The steps multiply: 0.5 and then 0.2 give factors of 1.5 and 1.2, which take 10 px to 18 px.
    void touchpadPinchZooms()
    {
        accept(flowData());
        auto chart = makeChart();
        QSignalSpy changes(_controller.get(), &OrderFlowController::changed);
        nativeGesture(chart.get(), Qt::BeginNativeGesture, 0, QPointF(236, 100));
        nativeGesture(chart.get(), Qt::ZoomNativeGesture, 0.5, QPointF(236, 100));
        nativeGesture(chart.get(), Qt::ZoomNativeGesture, 0.2, QPointF(236, 100));
        QCOMPARE(_controller->settings.heatWidth, 10 * 1.5 * 1.2);
        QCOMPARE(_hover->value(), std::optional<double>(chart->frame()->layout.timeAt(236)));
        // The width already changes during the pinch, but the signal is held back until the
        // gesture ends, so listeners hear of it once.
        QCOMPARE(changes.count(), 0);
        nativeGesture(chart.get(), Qt::EndNativeGesture, 0, QPointF(236, 100));
        QCOMPARE(changes.count(), 1);
    }

    // Between creating the chart and the polling below, the test runs no event loop of its own, so
    // the first build still counts as busy when new depth arrives.
    void buildsOneHeatImageAtATime()
    {
        accept(flowData());
        auto chart = makeChart();
        QCOMPARE(chart->heatBuilds(), 1);
        QVERIFY(chart->heatBusy());
        // New depth while the build runs: no second build yet.
        accept(flowData(3));
        chart->rebuild();
        QCOMPARE(chart->heatBuilds(), 1);
        // The rebuild after the first build catches up with the latest key.
        QTRY_VERIFY(heatSettled(*chart, *_controller));
        const int builds = chart->heatBuilds();
        // At least the first build and one that catches up. The count is not pinned, since other
        // changes to the key may cause a further build.
        QVERIFY(builds >= 2);
        QVERIFY(chart->heat());
        QCOMPARE(chart->frame()->heat, chart->heat());
        // Nothing moved: nothing is built again.
        chart->rebuild();
        QCOMPARE(chart->heatBuilds(), builds);
        // The image is drawn where its cells are, over the background.
        const QImage shown = chart->grab().toImage();
        const QColor background = QColor::fromRgba(0xFFFFFFFF);
        bool painted = false;
        // The right edge lies 17 bars after t0, which puts t0 at 736 - 170 = 566 and the oldest
        // column at 476. The scan from 400 to 700 therefore covers the whole heat area.
        for (int x = 400; x < 700 && !painted; x += 3) {
            for (int y = 0; y < 324 && !painted; y += 3) {
                painted = shown.pixelColor(x, y) != background;
            }
        }
        QVERIFY(painted);
    }

    // A build without resting size ends with no image, yet its key must still count as done. If a
    // missing image alone asked for a build, each rebuild or pointer move would start another.
    void emptyWindowIsNotRebuiltUntilItsKeyMoves()
    {
        accept(flowData(0, true));
        auto chart = makeChart();
        QTRY_VERIFY(heatSettled(*chart, *_controller));
        QVERIFY(!chart->heat());
        const int builds = chart->heatBuilds();
        sendMouse(chart.get(), QEvent::MouseMove, QPointF(236, 100), Qt::NoButton);
        chart->rebuild();
        QCOMPARE(chart->heatBuilds(), builds);
        // The content is the same, but accepting it again moves the heat revision and so the key,
        // which calls for exactly one more build.
        accept(flowData(0, true));
        QTRY_COMPARE(chart->heatBuilds(), builds + 1);
    }

    // Heat is built only by a pane that draws it, so the counter has to stay at 0 in both views.
    void footprintAndHuntViewBuildNoHeat()
    {
        _controller->settings.mode = QStringLiteral("footprint");
        accept(flowData());
        auto chart = makeChart();
        QCOMPARE(chart->heatBuilds(), 0);
        QVERIFY(!chart->frame()->heat);
        QVERIFY(!chart->frame()->hunt);
        // The hunt view draws the lasting walls and the study instead.
        _controller->settings.mode = QStringLiteral("heatmap");
        // The settings are written as plain fields, so `rebuild()` is called by hand to apply
        // them.
        _controller->settings.hunt = true;
        chart->rebuild();
        QCOMPARE(chart->heatBuilds(), 0);
        QCOMPARE(chart->frame()->hunt, _controller->hunt());
        QVERIFY(chart->frame()->lasting);
        // An extra pane never shows the hunt view.
        auto extra = makeChart(true);
        QVERIFY(!extra->frame()->hunt);
        // The hunt setting is shared, but this pane ignores it and falls back to the heat image,
        // hence its one build.
        QCOMPARE(extra->heatBuilds(), 1);
    }

    // Destroys the chart while its build is in flight. The worker is left to finish and the event
    // loop then runs, so a late result has its chance to arrive; the test passes if nothing
    // touches the deleted pane.
    void paneGoneDuringABuildIsNotTouched()
    {
        accept(flowData());
        auto chart = makeChart();
        QCOMPARE(chart->heatBuilds(), 1);
        QVERIFY(chart->heatBusy());
        chart.reset();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }

    // A new controller starts the pane afresh: the price scale returns to 1 and the frame stays
    // empty until that controller has data.
    void swapsItsController()
    {
        accept(flowData());
        auto chart = makeChart();
        sendMouse(chart->priceAxisStrip(), QEvent::MouseButtonPress, QPointF(10, 100), Qt::LeftButton);
        sendMouse(chart->priceAxisStrip(), QEvent::MouseMove, QPointF(10, 160), Qt::LeftButton);
        // Makes sure the drag did change the scale, so the return to 1 below means something.
        QVERIFY(chart->scale() != 1);
        ManualClock clock(t0);
        OrderFlowController other([] { return noStream(); }, std::make_shared<MemoryFlowPreferences>(),
                                  [] { return true; }, clock, clock);
        chart->setController(&other);
        QCOMPARE(chart->scale(), 1.0);
        QVERIFY(!chart->frame());
        other.accept(decoded(snapshot(2, 1, flowData())));
        QTRY_VERIFY(chart->frame());
        QCOMPARE(chart->frame()->series, &other.series);
        // The old controller no longer moves the pane.
        const auto frame = chart->frame();
        accept(flowData(5));
        QCoreApplication::processEvents();
        QCOMPARE(chart->frame(), frame);
        // `other` and `clock` are declared after the chart and so are destroyed before it.
        // Switching back stops the chart from pointing at a dead controller, and draining the pool
        // and the events lets work begun for it finish first.
        chart->setController(_controller.get());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

} // namespace

VELK_TEST_MAIN(TestFlowChart)

#include "test_flow_chart.moc"
