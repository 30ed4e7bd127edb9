/*
 * Checks the line protocol an installer speaks to a running copy, first on a ControlSocket inside
 * the test process and then on the real program started as a child. Both go through exchange(),
 * which opens one connection per request. The in-process cases depend on exchange() running the
 * event loop while it waits, because client and server share a thread.
 */
#include "host/control_socket.h"
#include "host/single_instance.h"
#include "tests/support/test_main.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using velk::host::ControlSocket;
using velk::host::SingleInstance;

namespace {

// The one answer line to `request`, or what came before the connection
// ended.
QByteArray exchange(const QString& path, const QByteArray& request)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    // This text equals no expected answer, so a caller that polls can treat a socket not yet
    // created as one more failed try.
    if (!socket.waitForConnected(2000))
        return "no socket";
    socket.write(request);
    socket.waitForBytesWritten(2000);
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.state() == QLocalSocket::ConnectedState) {
        // The server's event loop runs only while this side waits in turn.
        QTest::qWait(5);
        answer += socket.readAll();
    }
    // The connection may end with bytes still buffered, so a last read collects them. A dropped
    // request gives an empty result this way.
    return answer + socket.readAll();
}

} // namespace

class ControlSocketTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersTheInstallersLines_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("launched");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("quits");
        QTest::newRow("quit") << QByteArray("quit\n") << false << QByteArray("accepted\n") << 1;
        QTest::newRow("ready while starting") << QByteArray("ready?\n") << false << QByteArray("starting\n") << 0;
        QTest::newRow("ready once shown") << QByteArray("ready?\n") << true << QByteArray("ready\n") << 0;
        QTest::newRow("unknown line dropped") << QByteArray("reopen\n") << true << QByteArray() << 0;
        // 70 letters and the newline make 71 bytes, past the limit of 64.
        QTest::newRow("over 64 bytes dropped") << QByteArray(70, 'q') + "\n" << true << QByteArray() << 0;
    }
    void answersTheInstallersLines()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, launched);
        QFETCH(QByteArray, answer);
        QFETCH(int, quits);
        QTemporaryDir runtime;
        ControlSocket control(runtime.filePath(QStringLiteral("quenzar-velk.1.control")));
        QVERIFY(control.listen());
        if (launched)
            control.setLaunched();
        QSignalSpy quit(&control, &ControlSocket::quitRequested);
        QCOMPARE(exchange(control.socketPath(), request), answer);
        QCOMPARE(quit.size(), quits);
        // Masking with the two "other" bits must leave nothing: other users can neither read nor
        // write the socket.
        QCOMPARE(QFileInfo(control.socketPath()).permissions() & (QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    void theSocketIsNamedByTheProcess()
    {
        QCOMPARE(ControlSocket::defaultSocketPath().section(QLatin1Char('/'), -1),
                 QStringLiteral("quenzar-velk.%1.control").arg(QCoreApplication::applicationPid()));
    }

    // A copy the installer opens runs beside one that holds the instance
    // socket, answers on its own socket, and quits through its Quit path
    // when asked, taking its socket with it.
    void aNewInstanceRunsBesideAnotherAndQuitsWhenAsked()
    {
        QTemporaryDir runtime;
        QTemporaryDir home;
        SingleInstance other(runtime.filePath(QStringLiteral("quenzar-velk.instance")));
        QVERIFY(other.listen());
        QSignalSpy reopened(&other, &SingleInstance::reopenRequested);

        QProcess copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The copy shares the runtime folder with the held instance socket, so the two could meet,
        // while its home, config and data stay in a temporary folder.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        copy.setProcessEnvironment(environment);
        const QString program = qEnvironmentVariable("VELK_PROGRAM_PATH");
        QVERIFY(!program.isEmpty());
        copy.start(program, {QStringLiteral("--new-instance")});
        QVERIFY(copy.waitForStarted());
        // The process id is known only once the copy has started, and it is part of the socket's
        // name.
        const QString control = runtime.filePath(QStringLiteral("quenzar-velk.%1.control").arg(copy.processId()));
        // "starting" and "no socket" both fail the comparison, so this polls until the copy
        // reports its window shown.
        QTRY_VERIFY_WITH_TIMEOUT(exchange(control, "ready?\n") == "ready\n", 15000);
        QCOMPARE(copy.state(), QProcess::Running);
        QCOMPARE(exchange(control, "quit\n"), QByteArray("accepted\n"));
        QSignalSpy finished(&copy, &QProcess::finished);
        // The copy may exit while exchange() still runs the event loop, before the spy exists; the
        // state check covers that case, where waiting for the signal would time out.
        QVERIFY(copy.state() == QProcess::NotRunning || finished.wait(15000));
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(control));
        // No reopen request means the copy did not hand its launch over to the instance already
        // running.
        QCOMPARE(reopened.size(), 0);
        QVERIFY(other.isListening());
    }
};

VELK_TEST_MAIN(ControlSocketTest)
#include "test_control_socket.moc"
