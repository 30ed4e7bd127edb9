/*
 * Checks that a second launch hands over to the instance already listening on a local socket, and
 * that the listener ignores input it doesn't know. Each test builds its own temporary folder and
 * listener, so no socket is shared between tests. One test starts the real program as a second
 * process and follows its request through the reopen signal to the window; another writes raw
 * bytes to the socket.
 */
#include "host/host_window.h"
#include "host/single_instance.h"
#include "tests/support/test_main.h"

#include <QFile>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using velk::host::HostWindow;
using velk::host::SingleInstance;

namespace {

// A private runtime folder, as the desktop gives each user.
struct RuntimeDir {
    QTemporaryDir dir;
    // Ends in the same name as defaultSocketPath(), so a program whose XDG_RUNTIME_DIR is this
    // folder finds the listener here.
    QString socket() const { return dir.filePath(QStringLiteral("quenzar-velk.instance")); }
};

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nobodyToAsk()
    {
        RuntimeDir runtime;
        SingleInstance instance(runtime.socket());
        // Asked before listen(), while nothing serves the path, so the answer has to be false.
        QVERIFY(!instance.askRunningInstance());
        QVERIFY(instance.listen());
        QVERIFY(instance.isListening());
        QCOMPARE(SingleInstance::defaultSocketPath().section(QLatin1Char('/'), -1),
                 QStringLiteral("quenzar-velk.instance"));
    }

    void leftoverSocketFileIsReplaced()
    {
        RuntimeDir runtime;
        {
            // Opening for writing creates an empty plain file. The inner scope closes it, but it
            // stays on disk and occupies the path when listen() runs.
            QFile leftover(runtime.socket());
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        SingleInstance instance(runtime.socket());
        QVERIFY(instance.listen());
    }

    void aSecondLaunchBringsTheWindowBack_data()
    {
        QTest::addColumn<bool>("minimized");
        QTest::newRow("hidden") << false;
        QTest::newRow("minimized") << true;
    }
    void aSecondLaunchBringsTheWindowBack()
    {
        QFETCH(bool, minimized);
        RuntimeDir runtime;
        SingleInstance instance(runtime.socket());
        QVERIFY(instance.listen());

        HostWindow window(nullptr, nullptr);
        auto* field = new QLineEdit(QStringLiteral("typed before hiding"));
        window.setContent(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (minimized) {
            window.showMinimized();
            QTRY_VERIFY(window.isMinimized());
        } else {
            window.hide();
        }
        // Connected before the second process starts, so its request can't arrive unheard.
        connect(&instance, &SingleInstance::reopenRequested, &window, &HostWindow::reopen);
        QSignalSpy asked(&instance, &SingleInstance::reopenRequested);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.dir.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        // CTest names the built program in the test's environment.
        const QString program = qEnvironmentVariable("VELK_PROGRAM_PATH");
        QVERIFY(!program.isEmpty());
        second.start(program, {});
        QVERIFY(second.waitForStarted());
        QSignalSpy finished(&second, &QProcess::finished);
        // Waiting on the spy runs this process's event loop, which the listener needs to answer
        // the second launch. A blocking wait on the process would leave it unanswered.
        QVERIFY(finished.wait(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QCOMPARE(asked.size(), 1);
        QTRY_VERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        // The same widget with the same text shows that the window came back rather than being
        // rebuilt.
        QCOMPARE(window.content(), field);
        QCOMPARE(field->text(), QStringLiteral("typed before hiding"));
    }

    void foreignRequestsAreDropped()
    {
        RuntimeDir runtime;
        SingleInstance instance(runtime.socket());
        QVERIFY(instance.listen());
        QSignalSpy asked(&instance, &SingleInstance::reopenRequested);

        QLocalSocket stranger;
        stranger.connectToServer(runtime.socket());
        QTRY_COMPARE(stranger.state(), QLocalSocket::ConnectedState);
        stranger.write("open everything\n");
        // The test never disconnects, so this state can only come from the listener hanging up.
        QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(stranger.readAll(), QByteArray());

        QLocalSocket flood;
        flood.connectToServer(runtime.socket());
        QTRY_COMPARE(flood.state(), QLocalSocket::ConnectedState);
        // These 4096 bytes hold no newline, so the listener must hang up without ever seeing a
        // line end.
        flood.write(QByteArray(4096, 'x'));
        QTRY_COMPARE(flood.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(asked.size(), 0);
    }
};

VELK_TEST_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
