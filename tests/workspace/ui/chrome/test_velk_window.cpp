/*
 * Checks the app's side of the window channel: what VelkWindow asks at start, which requests it
 * passes on and how it takes zoom reports. The host end records calls in the order they arrive,
 * and the tests compare that list with what was expected. Messages travel on turns of the event
 * loop, so a test must wait or settle before it reads the list. A start that did not get a plain
 * true for "frame" leaves the window without custom chrome, and later requests are then not sent.
 */
#include "tests/workspace/ui/chrome/chrome_test_host.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chrome/velk_window.h"

#include <QCoroTask>
#include <QtTest>

using velk::platform::MethodReply;
using velk::ui::VelkWindow;

namespace {

// The order must match sendAll, because the recorded calls are compared as a list.
QStringList windowCalls()
{
    return {QStringLiteral("drag"), QStringLiteral("minimize"), QStringLiteral("toggleMaximize"),
            QStringLiteral("close")};
}

void sendAll(VelkWindow& window)
{
    window.drag();
    window.minimize();
    window.toggleMaximize();
    window.close();
}

// Sends one call and puts the reply in out, which stays empty until the reply arrives; callers
// drop the task and poll out instead. Method and argument are taken by value so they outlive the
// caller's temporaries across the co_await, while out is a reference and has to live until the
// reply is in.
QCoro::Task<void> callInto(velk::platform::MethodChannel* end, QString method, QVariant argument,
                           std::optional<MethodReply>& out)
{
    out = co_await end->invoke(std::move(method), std::move(argument));
}

} // namespace

class VelkWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startLearnsFrameAndZoom()
    {
        ChromeTestHost host;
        host.zoomed = true;
        VelkWindow window(host.appEnd());
        // Both flags are false until the host has answered, although this host is zoomed.
        QVERIFY(!window.custom());
        QVERIFY(!window.maximized());
        // Connected before start(), so the signal cannot slip by unseen.
        QSignalSpy finished(&window, &VelkWindow::startFinished);
        auto start = window.start();
        QVERIFY(!start.isReady());
        QVERIFY(finished.wait(2000));
        QVERIFY(start.isReady());
        QVERIFY(window.custom());
        QVERIFY(window.maximized());
        QCOMPARE(host.calls, (QStringList{QStringLiteral("frame"), QStringLiteral("isMaximized")}));

        // Runs once: a second start completes at once and asks nothing.
        auto again = window.start();
        QVERIFY(again.isReady());
        ChromeTestHost::settle();
        QCOMPARE(host.calls.size(), 2);

        sendAll(window);
        ChromeTestHost::settle();
        // The first two entries are the questions of the start; mid(2) leaves only the requests.
        QCOMPARE(host.calls.mid(2), windowCalls());
    }

    void noCustomFrameMeansNoCalls_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("asked");
        // 0: "frame" answered false; 1: answered with a non-boolean; 2: host errors;
        // 3: no handler on the host end; 4: no channel at all.
        QTest::newRow("frame false") << 0 << QStringList{QStringLiteral("frame")};
        QTest::newRow("frame not a bool") << 1 << QStringList{QStringLiteral("frame")};
        QTest::newRow("host errors") << 2 << QStringList{QStringLiteral("frame")};
        QTest::newRow("no handler") << 3 << QStringList{};
        QTest::newRow("no host") << 4 << QStringList{};
    }
    void noCustomFrameMeansNoCalls()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, asked);
        ChromeTestHost host(kind != 3);
        // The text "true" would convert to a true boolean, so this row shows that the type of the
        // answer counts and not just its value.
        host.frame = kind == 1 ? QVariant(QStringLiteral("true")) : QVariant(false);
        // Zoomed in all rows, yet maximized() must stay false: without a custom frame
        // "isMaximized" is not even asked.
        host.zoomed = true;
        host.failing = kind == 2;
        VelkWindow window(kind == 4 ? nullptr : host.appEnd());
        auto start = window.start();
        QTRY_VERIFY(window.isStartFinished());
        QVERIFY(start.isReady());
        QVERIFY(!window.custom());
        QVERIFY(!window.maximized());
        QCOMPARE(host.calls, asked);

        sendAll(window);
        ChromeTestHost::settle();
        // Still the same list after four requests, so none of them reached the host.
        QCOMPARE(host.calls, asked);
    }

    void failingZoomQuestionKeepsCustom()
    {
        ChromeTestHost host;
        VelkWindow window(host.appEnd());
        // Replaces the handler that ChromeTestHost installed, so this one has to record the calls
        // itself.
        host.channel.hostEnd()->setHandler([&](const velk::platform::MethodCall& call) {
            host.calls.append(call.method);
            return call.method == QLatin1String("frame") ? MethodReply::success(true)
                                                        : MethodReply::error(QStringLiteral("boom"));
        });
        auto start = window.start();
        QTRY_VERIFY(window.isStartFinished());
        QVERIFY(window.custom());
        QVERIFY(!window.maximized());
        // Errors of the window requests are dropped and change nothing.
        sendAll(window);
        ChromeTestHost::settle();
        QCOMPARE(host.calls.mid(2), windowCalls());
        QVERIFY(window.custom());
    }

    // Only a real boolean true means zoomed. The number 1, the text "true" and a list holding true
    // all read as false.
    void incomingZoomReports_data()
    {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("one") << QVariant(1) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("true")) << false;
        QTest::newRow("null") << QVariant() << false;
        QTest::newRow("list") << QVariant(QVariantList{true}) << false;
    }
    void incomingZoomReports()
    {
        QFETCH(QVariant, argument);
        QFETCH(bool, expected);
        ChromeTestHost host;
        // Starts out zoomed, so the rows that expect false prove a change and not just the initial
        // value.
        host.zoomed = true;
        VelkWindow window(host.appEnd());
        auto start = window.start();
        QTRY_VERIFY(window.isStartFinished());
        QVERIFY(window.maximized());

        std::optional<MethodReply> reply;
        callInto(host.channel.hostEnd(), QStringLiteral("maximized"), argument, reply);
        QTRY_VERIFY(reply);
        // Arguments of the wrong type are answered with success and null as well, not with an
        // error.
        QVERIFY(reply->isSuccess());
        QVERIFY(reply->value().isNull());
        QCOMPARE(window.maximized(), expected);
    }

    void unknownIncomingCallsAnswerNull()
    {
        ChromeTestHost host;
        VelkWindow window(host.appEnd());
        auto start = window.start();
        std::optional<MethodReply> reply;
        // Sent before the host has answered "frame", so this call overlaps with the start.
        callInto(host.channel.hostEnd(), QStringLiteral("somethingElse"), QVariant(3), reply);
        QTRY_VERIFY(reply);
        QVERIFY(reply->isSuccess());
        QVERIFY(reply->value().isNull());
    }

    void startOutlivedByItsWindow()
    {
        ChromeTestHost host;
        auto* window = new VelkWindow(host.appEnd());
        auto start = window->start();
        delete window; // while "frame" is on its way
        ChromeTestHost::settle();
        // The host would have said yes to "frame", but no "isMaximized" follows: the resumed start
        // must notice that its window is gone.
        QCOMPARE(host.calls, QStringList{QStringLiteral("frame")});
    }
};

VELK_TEST_MAIN(VelkWindowTest)
#include "test_velk_window.moc"
