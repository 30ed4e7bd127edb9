/*
 * Runs WindowChannelHost between a fake window and the two ends of a WindowChannel. Calls sent
 * from the app end reach the host, which turns them into window actions and replies; zoom reports
 * travel the other way into a list the tests compare. Both directions need the event loop, so
 * tests wait for a reply or settle before they check.
 */
#include "host/window_channel_host.h"
#include "tests/support/test_main.h"

#include <QCoroTask>
#include <QtTest>

using velk::host::WindowChannelHost;
using velk::host::WindowControl;
using velk::platform::MethodCall;
using velk::platform::MethodChannel;
using velk::platform::MethodReply;
using velk::platform::WindowChannel;

namespace {

// A window that only records what it was asked to do.
class FakeWindow final : public WindowControl {
public:
    bool zoomed = false;
    int moves = 0;
    int minimizes = 0;
    int hides = 0;
    // Zooming also resizes the window, which reports again from inside the zoom.
    std::function<void()> onZoom;

    bool isZoomed() const override { return zoomed; }
    bool startMove() override
    {
        ++moves;
        return true;
    }
    void minimize() override { ++minimizes; }
    void toggleZoom() override
    {
        // The state flips before the callback, so a report made from inside it already sees the
        // new value.
        zoomed = !zoomed;
        if (onZoom) {
            onZoom();
        }
    }
    void hideWindow() override { ++hides; }
};

// Runs at once up to the co_await and finishes later from the event loop, even though callers drop
// the task. The method name is taken by value so that it survives the suspension; out stays empty
// until the reply arrives.
QCoro::Task<void> callInto(MethodChannel* end, QString method, std::optional<MethodReply>& out)
{
    out = co_await end->invoke(std::move(method));
}

// The channel, the host side on a fake window, and what reached the library.
struct Fixture {
    WindowChannel channel;
    // Held by raw pointer so that a test can delete the window while the host lives on. It and the
    // channel are declared before the host because the host's initializer uses both.
    FakeWindow* window = new FakeWindow;
    WindowChannelHost host{window, channel.hostEnd()};
    QList<QVariant> reports;

    Fixture()
    {
        channel.appEnd()->setHandler([this](const MethodCall& call) {
            // Other method names are answered with success too, but leave no entry in the list.
            if (call.method == QLatin1String("maximized")) {
                reports.append(call.argument);
            }
            return MethodReply::success();
        });
    }
    ~Fixture() { delete window; }

    MethodReply call(const QString& method)
    {
        std::optional<MethodReply> reply;
        callInto(channel.appEnd(), method, reply);
        // Runs the event loop until the reply is in. On a timeout the caller gets an error reply,
        // so its checks fail instead of reading an empty optional.
        if (!QTest::qWaitFor([&] { return reply.has_value(); })) {
            return MethodReply::error(QStringLiteral("timed out"));
        }
        return *reply;
    }
    // Lets every report that is on its way arrive.
    void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }
};

} // namespace

class WindowChannelHostTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersEachMethod()
    {
        Fixture f;
        // Before anything was shown or reported.
        QVERIFY(f.call(QStringLiteral("frame")).isTrue());
        QCOMPARE(f.call(QStringLiteral("isMaximized")).value(), QVariant(false));
        f.window->zoomed = true;
        QCOMPARE(f.call(QStringLiteral("isMaximized")).value(), QVariant(true));
        QVERIFY(f.call(QStringLiteral("frame")).isTrue());

        const MethodReply minimize = f.call(QStringLiteral("minimize"));
        QVERIFY(minimize.isSuccess());
        QVERIFY(minimize.value().isNull());
        QCOMPARE(f.window->minimizes, 1);

        // Closing only hides the window, so the object is still there for the calls that follow.
        QVERIFY(f.call(QStringLiteral("close")).isSuccess());
        QCOMPARE(f.window->hides, 1);

        // An unknown name, even one close to toggleMaximize, and a null name get the same answer.
        QCOMPARE(f.call(QStringLiteral("maximize")).status(), MethodReply::Status::notImplemented);
        QCOMPARE(f.call(QString()).status(), MethodReply::Status::notImplemented);
    }

    void dragUsesEachPressOnce()
    {
        Fixture f;
        // No press remembered: answered, nothing moves.
        const MethodReply early = f.call(QStringLiteral("drag"));
        QVERIFY(early.isSuccess());
        QVERIFY(early.value().isNull());
        QCOMPARE(f.window->moves, 0);

        f.host.notePress();
        // One press pays for one move: the first drag raises the count to 1, the second still
        // succeeds but leaves it at 1.
        QVERIFY(f.call(QStringLiteral("drag")).isSuccess());
        QVERIFY(f.call(QStringLiteral("drag")).isSuccess());
        QCOMPARE(f.window->moves, 1);

        f.host.notePress();
        // The release cancels the unused press, so the next drag is answered without a move.
        f.host.noteRelease();
        QVERIFY(f.call(QStringLiteral("drag")).isSuccess());
        QCOMPARE(f.window->moves, 1);

        // A new press after the release counts again.
        f.host.notePress();
        f.call(QStringLiteral("drag"));
        QCOMPARE(f.window->moves, 2);
    }

    void zoomIsReportedOnce()
    {
        Fixture f;
        // The first report after launch says the state even when it is false.
        f.host.reportWindowState();
        f.settle();
        QCOMPARE(f.reports, QList<QVariant>{QVariant(false)});
        // Later resizes without a zoom change send nothing.
        f.host.reportWindowState();
        f.host.reportWindowState();
        f.settle();
        QCOMPARE(f.reports.size(), 1);

        // The zoom resizes the window (a report from inside) and the call reports again.
        f.window->onZoom = [&] { f.host.reportWindowState(); };
        // The zoom goes from false to true and is reported from inside the callback. The report
        // after the call finds the same value and sends nothing, so the list grows from one entry
        // to two, not three.
        QVERIFY(f.call(QStringLiteral("toggleMaximize")).isSuccess());
        f.settle();
        QCOMPARE(f.reports, (QList<QVariant>{QVariant(false), QVariant(true)}));
        QCOMPARE(f.host.reportedZoom(), std::optional<bool>(true));

        // Without the callback, the report of the change back to false has to come from the call
        // itself.
        f.window->onZoom = nullptr;
        QVERIFY(f.call(QStringLiteral("toggleMaximize")).isSuccess());
        f.settle();
        QCOMPARE(f.reports, (QList<QVariant>{QVariant(false), QVariant(true), QVariant(false)}));
    }

    void toggleReportsEvenWithoutEarlierResize()
    {
        Fixture f;
        QVERIFY(f.call(QStringLiteral("toggleMaximize")).isSuccess());
        f.settle();
        // With nothing reported earlier, the list holds just the new state and no leading false.
        QCOMPARE(f.reports, QList<QVariant>{QVariant(true)});
    }

    void windowGoneAnswersNotImplemented()
    {
        Fixture f;
        delete f.window;
        // Cleared so that the fixture's destructor deletes null, which does nothing, instead of
        // the same window twice.
        f.window = nullptr;
        // The host gets no notice beyond the deletion itself, yet each of these calls must still
        // be answered.
        for (const char* method : {"frame", "isMaximized", "drag", "minimize", "toggleMaximize", "close"}) {
            QCOMPARE(f.call(QString::fromLatin1(method)).status(), MethodReply::Status::notImplemented);
        }
        // With no window there is no state to tell, so nothing may be sent, not even a first
        // false.
        f.host.reportWindowState();
        f.settle();
        QVERIFY(f.reports.isEmpty());
    }

    void hostGoneAnswersNotImplemented()
    {
        WindowChannel channel;
        // The window and the channel outlive the host, so only the missing host can explain the
        // answer.
        FakeWindow window;
        auto* host = new WindowChannelHost(&window, channel.hostEnd());
        std::optional<MethodReply> reply;
        callInto(channel.appEnd(), QStringLiteral("frame"), reply);
        delete host; // while the call is on its way
        // The reply must still arrive, or the waiting coroutine would never resume.
        QTRY_VERIFY(reply);
        QCOMPARE(reply->status(), MethodReply::Status::notImplemented);
    }
};

VELK_TEST_MAIN(WindowChannelHostTest)
#include "test_window_channel_host.moc"
