/*
 * Checks calls between the two ends of a WindowChannel, where either end can set a handler and
 * call the other. Answers arrive while the event loop runs, so a test starts a call with callInto
 * and then spins the loop with a QTRY macro until the optional it passed is filled. The tests
 * cover replies in both directions, absent, throwing and delayed handlers, and a channel deleted
 * while a call is under way.
 */
#include "workspace/core/platform/window_channel.h"
#include "tests/support/test_main.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QtTest>

#include <stdexcept>

using velk::platform::MethodCall;
using velk::platform::MethodChannel;
using velk::platform::MethodReply;
using velk::platform::WindowChannel;

namespace {

// Awaits a call and stores its answer, so a test can spin the loop until it lands.
QCoro::Task<void> callInto(MethodChannel* end, QString method, QVariant argument, std::optional<MethodReply>& out)
{
    // The method and argument are held by value in the coroutine frame while it is suspended. The
    // optional is a reference, so the caller must keep it alive until the answer lands.
    out = co_await end->invoke(std::move(method), std::move(argument));
}

// Lets a test choose the moment a handler answers, by emitting the signal the handler is waiting
// for.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// Takes the call by value because it is used after the suspension, when a reference to the
// handler's argument might no longer be valid.
QCoro::Task<MethodReply> answerWhenOpened(Gate* gate, MethodCall call)
{
    // A signal emitted before this line is reached would be missed, and the answer would never
    // come.
    co_await qCoro(gate, &Gate::opened);
    co_return MethodReply::success(call.method);
}

} // namespace

class WindowChannelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripBothWays()
    {
        WindowChannel channel;
        QCOMPARE(channel.hostEnd()->name(), QStringLiteral("quenzar.velk/window"));
        QList<QPair<QString, QVariant>> hostSaw;
        QList<QPair<QString, QVariant>> appSaw;
        channel.hostEnd()->setHandler([&](const MethodCall& call) {
            hostSaw.append({call.method, call.argument});
            return call.method == QLatin1String("frame") ? MethodReply::success(true) : MethodReply::notImplemented();
        });
        channel.appEnd()->setHandler([&](const MethodCall& call) {
            appSaw.append({call.method, call.argument});
            return MethodReply::success();
        });

        std::optional<MethodReply> frame;
        std::optional<MethodReply> unknown;
        // The returned tasks are dropped: QCoro tasks start at once and carry on without their
        // Task object, so the optionals are how the results are seen.
        callInto(channel.appEnd(), QStringLiteral("frame"), {}, frame);
        callInto(channel.appEnd(), QStringLiteral("teleport"), {}, unknown);
        // Delivery is never synchronous: nothing has reached the host yet.
        QVERIFY(hostSaw.isEmpty());
        QVERIFY(!frame);
        QTRY_VERIFY(frame && unknown);
        QVERIFY(frame->isTrue());
        QCOMPARE(unknown->status(), MethodReply::Status::notImplemented);
        QCOMPARE(hostSaw.size(), 2);
        QCOMPARE(hostSaw.at(0).first, QStringLiteral("frame"));
        QCOMPARE(hostSaw.at(1).first, QStringLiteral("teleport"));

        // send() hands back no reply here, so the test watches what the app end's handler
        // recorded.
        channel.hostEnd()->send(QStringLiteral("maximized"), true);
        QTRY_COMPARE(appSaw.size(), 1);
        QCOMPARE(appSaw.at(0).first, QStringLiteral("maximized"));
        QCOMPARE(appSaw.at(0).second, QVariant(true));
    }

    void missingOrFailingHandler()
    {
        WindowChannel channel;
        std::optional<MethodReply> noHandler;
        callInto(channel.appEnd(), QStringLiteral("frame"), {}, noHandler);
        // A call to an end without a handler still completes, so the caller isn't left waiting.
        QTRY_VERIFY(noHandler);
        QCOMPARE(noHandler->status(), MethodReply::Status::notImplemented);
        QVERIFY(!noHandler->isTrue());

        // The exception does not reach the caller as an exception: it becomes an error reply that
        // carries its text.
        channel.hostEnd()->setHandler([](const MethodCall&) -> MethodReply { throw std::runtime_error("broken"); });
        std::optional<MethodReply> thrown;
        callInto(channel.appEnd(), QStringLiteral("frame"), {}, thrown);
        QTRY_VERIFY(thrown);
        QCOMPARE(thrown->status(), MethodReply::Status::error);
        QCOMPARE(thrown->errorMessage(), QStringLiteral("broken"));
    }

    void callerOutlivesBothEnds()
    {
        // Both ends, and the handler that would have answered true, are destroyed before the loop
        // has run. The caller still gets an answer, notImplemented, instead of staying suspended.
        auto* channel = new WindowChannel;
        channel->hostEnd()->setHandler([](const MethodCall&) { return MethodReply::success(true); });
        std::optional<MethodReply> reply;
        callInto(channel->appEnd(), QStringLiteral("frame"), {}, reply);
        delete channel; // the call is already on its way
        QTRY_VERIFY(reply);
        QCOMPARE(reply->status(), MethodReply::Status::notImplemented);
    }

    void handlerMayAnswerLater()
    {
        WindowChannel channel;
        Gate gate;
        channel.hostEnd()->setAsyncHandler([&gate](MethodCall call) { return answerWhenOpened(&gate, std::move(call)); });
        std::optional<MethodReply> reply;
        callInto(channel.appEnd(), QStringLiteral("frame"), {}, reply);
        // Gives the loop a chance to deliver the call, so that the handler is already waiting on
        // the gate when the signal is emitted.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(!reply);
        Q_EMIT gate.opened();
        QTRY_VERIFY(reply);
        QCOMPARE(reply->value(), QVariant(QStringLiteral("frame")));
    }

    void isTrueOnlyForBooleanTrue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("null") << QVariant() << false;
        // QVariant's own conversion would turn 1 and the text "true" into true; isTrue() looks at
        // the type as well and refuses both.
        QTest::newRow("one") << QVariant(1) << false;
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << false;
    }
    void isTrueOnlyForBooleanTrue()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        QCOMPARE(MethodReply::success(value).isTrue(), expected);
        QVERIFY(!MethodReply::error(QStringLiteral("x")).isTrue());
    }
};

VELK_TEST_GUILESS_MAIN(WindowChannelTest)
#include "test_window_channel.moc"
