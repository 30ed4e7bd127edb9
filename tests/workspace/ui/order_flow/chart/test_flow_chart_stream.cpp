/*
 * Drives a FlowChart with resizes and mouse drags against a fake socket and a fake clock, and
 * checks which "view" messages reach the service. A snapshot sent down the socket gives the chart
 * its frame, and from then on the chart's size and position in time shape the requests. The tests
 * move the fake clock through advance(), so a step changes the chart, advances the time and then
 * counts the messages. The socket script has to be in place before the controller starts.
 */
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/service/service_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/ui/order_flow/chart/flow_chart.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using velk::Json;
using velk::order_flow::FileFlowPreferences;
using velk::order_flow::FlowChart;
using velk::order_flow::FlowHoverTime;
using velk::order_flow::OrderFlowController;
using velk::testing::FakeSocket;
using velk::testing::SocketScript;
using velk::testing::spinUntil;
using velk::testing::Started;
using namespace velk::testing::order_flow;

namespace {

constexpr qint64 at = 1'767'225'660'000;

// Ten bars 5 s apart, oldest first: i = 9 gives at - 45000, the same start that v2Data() is told,
// and i = 0 gives at itself.
Json streamData()
{
    Json bars = Json::array();
    for (int i = 9; i >= 0; --i) {
        bars.push_back(v2Bar(at - i * 5000));
    }
    return v2Data(at, 5000, at - 45000, bars, Json{{"tradeState", "live"}, {"bookReady", true}});
}

// The view messages the service received so far.
QList<Json> views(const FakeSocket& socket)
{
    // The order of the socket's frames is kept, so callers take the newest request with last() and
    // compare sizes to see whether another one went out.
    QList<Json> found;
    for (const QString& frame : socket.textFrames()) {
        const Json message = velk::models::decodeJson(frame.toUtf8());
        if (message.value("type", "") == "view") {
            found.append(message["options"]);
        }
    }
    return found;
}

void dragAcross(QWidget* widget, double from, double to)
{
    const auto send = [widget](QEvent::Type type, double x, Qt::MouseButtons buttons) {
        const QPointF point(x, 150);
        QMouseEvent event(type, point, widget->mapToGlobal(point),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    // The first move goes 20 px in the drag's direction and the full distance is counted from
    // there: 200 to 400 moves to 220 and ends at 420, 500 to 50 moves to 480 and ends at 30.
    const double start = from + (to > from ? 20 : -20);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + to - from, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + to - from, Qt::NoButton);
}

class TestFlowChartStream : public QObject {
    Q_OBJECT

    velk::testing::ServiceFixture _f;
    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<OrderFlowController> _controller;
    std::unique_ptr<Started<void>> _started;

    void advance(qint64 ms)
    {
        // Fake time moves first; the condition then never holds, so the event loop runs on for the
        // whole wait and handles what has become due.
        _f.clock->advance(ms);
        spinUntil([] { return false; }, 30);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_f.start()); }
    void init()
    {
        FileFlowPreferences::resetTails();
        _f.reset();
        _f.signIn();
        _f.fake.onSocket("/api/order-flow/stream", SocketScript{});
        _root = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        // The order matters: the controller is disposed of while it still exists, then the pool's
        // running work ends, and only then is the controller destroyed. The temporary directory
        // stays until the next init() replaces it, so that work never loses its folder.
        if (_controller) {
            _controller->dispose();
        }
        QThreadPool::globalInstance()->waitForDone();
        _controller.reset();
        _started.reset();
        spinUntil([] { return false; }, 20);
    }
    void cleanupTestCase() { _f.api.reset(); }

    void sizesTheViewRequestFromTheFrame()
    {
        _controller = OrderFlowController::member(*_f.api, QStringLiteral("member-7"),
                                                  [path = _root->path()] { return path; });
        _started = std::make_unique<Started<void>>(_controller->start());
        FakeSocket* socket = _f.fake.waitForSocket(0);
        QVERIFY(socket);
        QVERIFY(_started->waitDone());
        _controller->settings.timeframe = 5000;
        _controller->settings.mode = QStringLiteral("footprint");
        _controller->settings.barWidth = 20;
        FlowHoverTime hover;
        // The chart holds a plain pointer to the controller and to hover. Being locals, the chart
        // goes first, then hover, both before cleanup() destroys the controller.
        FlowChart chart(_controller.get(), &hover);
        chart.resize(664, 400);
        chart.show();
        chart.rebuild();
        // No message yet: the pane sizes nothing.
        advance(200);
        QVERIFY(!_controller->requestedBars);
        // Counts are taken relative to this one, so views sent while starting up do not matter.
        const qsizetype before = views(*socket).size();

        socket->sendText(text(snapshot(2, 1, streamData())));
        QTRY_VERIFY(chart.frame());
        // 64 of the 664 px lie outside the plot. At 20 px a bar the remaining 600 px show 30 bars,
        // while the request below asks for 60.
        QCOMPARE(chart.frame()->layout.plot.width(), 600.0);
        advance(150);
        QTRY_COMPARE(views(*socket).size(), before + 1);
        const Json first = views(*socket).last();
        QCOMPARE(first["barCount"], Json(60));
        QCOMPARE(first["priceRows"], Json(200));
        QCOMPARE(first["rows"], Json(true));
        QCOMPARE(first["heatColumns"], Json(240));
        QVERIFY(!first.contains("to"));

        // Only the heat columns move, by 6: nothing new.
        chart.resize(645, 400);
        QCoreApplication::processEvents();
        // Longer than the 150 ms that sufficed for the first view, so an unchanged count means
        // that none was sent, not that one is still pending.
        advance(200);
        QCOMPARE(views(*socket).size(), before + 1);

        // Back in time: the next view names its end.
        dragAcross(&chart, 200, 400);
        QVERIFY(_controller->viewedAt);
        advance(150);
        QTRY_COMPARE(views(*socket).size(), before + 2);
        QVERIFY(views(*socket).last().contains("to"));
        // Forward past the live edge: live again, no "to".
        dragAcross(&chart, 500, 50);
        QCOMPARE(_controller->viewedAt, std::nullopt);
        advance(150);
        QTRY_COMPARE(views(*socket).size(), before + 3);
        QVERIFY(!views(*socket).last().contains("to"));
    }
};

} // namespace

VELK_TEST_MAIN(TestFlowChartStream)

#include "test_flow_chart_stream.moc"
