/*
 * Runs the native command connection over a real local socket to a fake service, first alone and
 * then beneath the trading command hub. Opening is a coroutine that yields a connection or throws
 * a channel error, so small helper coroutines store the outcome where the test can poll for it.
 * Socket traffic needs the event loop and real waiting, while timeouts and backoff follow a manual
 * clock that the test advances. A connection holds back received frames until startReading, so its
 * listeners must be attached before that call.
 */
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/trading_commands/command_errors.h"
#include "workspace/core/trading_commands/native_command_connection.h"
#include "workspace/core/trading_commands/trading_command_hub.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::platform::ServiceOrigin;
using velk::platform::TimerFactory;
using velk::testing::FakeService;
using velk::testing::FakeSocket;
using velk::testing::SocketScript;
using velk::trading::CommandChannelError;
using velk::trading::CommandConnection;
using velk::trading::NativeCommandConnection;
using velk::trading::TradingCommandHub;

namespace {

const QString commandsPath = QStringLiteral("/api/trading/commands");
const QString cookie = QStringLiteral("velk.session=s3cr3t-value");
// Time base for the frames. The lifetime is the difference between expiresAt and serverTime, here
// 300,000 ms.
constexpr qint64 serviceNow = 1'767'225'600'000;

// Held through a shared pointer by both the test and the coroutine, so a late outcome still has
// somewhere to go if the test has already returned.
struct Opening {
    bool done = false;
    std::unique_ptr<NativeCommandConnection> connection;
    QString error;
};

// The values are taken by copy because the coroutine goes on after the caller's expression has
// ended. The timers are a reference, so the clock must outlive the opening.
QCoro::Task<void> openInto(ServiceOrigin origin, QString accountId, QString cookieHeader, TimerFactory& timers,
                           std::shared_ptr<Opening> out)
{
    try {
        out->connection = co_await NativeCommandConnection::open(origin, accountId, cookieHeader, timers);
    } catch (const CommandChannelError& error) {
        // Only channel errors are turned into a sentence. Another exception type would leave done
        // false, and the waiting test would time out.
        out->error = error.sentence();
    }
    out->done = true;
}

QCoro::Task<std::unique_ptr<CommandConnection>> openForHub(ServiceOrigin origin, QString accountId,
                                                           TimerFactory& timers)
{
    co_return co_await NativeCommandConnection::open(origin, accountId, cookie, timers);
}

// The co_return after the throw is unreachable, but it makes this a coroutine, so the exception
// appears when the task is awaited and not at the call.
QCoro::Task<QString> noGrant(QString)
{
    throw std::runtime_error("not used");
    co_return QString();
}

// A failure is stored as a value too, so the wait for a result ends and the comparison after it
// reports the mismatch.
QCoro::Task<void> resultInto(QCoro::Task<Json> task, std::shared_ptr<std::optional<Json>> out)
{
    try {
        *out = co_await std::move(task);
    } catch (...) {
        *out = Json("failed");
    }
}

QString text(const Json& frame)
{
    return QString::fromUtf8(encodeJson(frame));
}

Json readyFrame()
{
    return Json{{"type", "command-ready"}, {"login", "5001"},   {"server", "Demo-MT5"},
                {"generation", "g-7"},     {"expiresAt", serviceNow + 300'000}, {"serverTime", serviceNow}};
}

} // namespace

class NativeCommandConnectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWithCookieAndOriginAndCarriesFrames()
    {
        FakeService fake;
        QVERIFY(fake.start());
        // The script holds the status for refusing the upgrade (0 accepts it), whether the
        // handshake is held unanswered, and the frames sent once the socket is open.
        fake.onSocket(commandsPath, SocketScript{0, false, {QStringLiteral("early frame")}});
        const auto origin = ServiceOrigin::parse(fake.origin());
        QVERIFY(origin);
        ManualClock clock;
        auto opening = std::make_shared<Opening>();
        (void)openInto(*origin, QStringLiteral("acc-1"), cookie, clock, opening);
        QTRY_VERIFY(opening->done);
        QVERIFY2(opening->connection, qPrintable(opening->error));

        FakeSocket* socket = fake.waitForSocket();
        QVERIFY(socket);
        const auto handshake = socket->handshake();
        QCOMPARE(handshake.path, commandsPath);
        QCOMPARE(handshake.queryValue(QStringLiteral("accountId")), QStringLiteral("acc-1"));
        // Comparing the whole list of values also shows that the header was sent exactly once.
        QCOMPARE(handshake.headerValues("Cookie"), QList<QByteArray>{cookie.toUtf8()});
        QCOMPARE(handshake.headerValues("Origin"), QList<QByteArray>{origin->header().toUtf8()});

        NativeCommandConnection& connection = *opening->connection;
        QSignalSpy texts(&connection, &CommandConnection::textReceived);
        QSignalSpy binaries(&connection, &CommandConnection::binaryReceived);
        QSignalSpy ended(&connection, &CommandConnection::ended);
        // What the service said before anyone listened is kept until then.
        QTRY_VERIFY(socket->isOpen());
        // Gives the early frame real time to arrive, so a count of zero means it was held back and
        // not merely still on its way.
        QTest::qWait(20);
        QCOMPARE(texts.size(), 0);
        connection.startReading();
        QTRY_COMPARE(texts.size(), 1);
        QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("early frame"));

        QVERIFY(connection.sendText(QStringLiteral(R"({"type":"ping"})")));
        QVERIFY(socket->waitForText(1));
        QCOMPARE(socket->textFrames(), QStringList{QStringLiteral(R"({"type":"ping"})")});
        socket->sendText(QStringLiteral("later frame"));
        socket->sendBinary(QByteArray("\x01\x02", 2));
        // The early frame and the later one make two texts. The binary frame arrives through its
        // own signal and does not add to them.
        QTRY_COMPARE(texts.size(), 2);
        QTRY_COMPARE(binaries.size(), 1);

        socket->close();
        QTRY_COMPARE(ended.size(), 1);
        // After the end a send reports false to the caller instead of throwing.
        QVERIFY(!connection.sendText(QStringLiteral(R"({"type":"ping"})")));
    }

    void openingFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("upgrade refused") << QStringLiteral("refused")
                                         << QStringLiteral("The trading command channel could not be opened.");
        QTest::newRow("no answer within 10 s") << QStringLiteral("held")
                                               << QStringLiteral("The trading command channel did not open in time.");
        QTest::newRow("cookie with a line break")
            << QStringLiteral("bad cookie")
            << QStringLiteral("The session cookie cannot be sent. Please sign in again.");
    }

    // Each kind stops the opening at a different stage: before anything is sent, at the refused
    // upgrade, or while waiting for an answer that does not come.
    void openingFails()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sentence);
        FakeService fake;
        QVERIFY(fake.start());
        fake.onSocket(commandsPath, SocketScript{kind == QLatin1String("refused") ? 401 : 0,
                                                 kind == QLatin1String("held"), {}});
        ManualClock clock;
        auto opening = std::make_shared<Opening>();
        // A line break inside the value would end the Cookie header and begin another one, so this
        // cookie must be refused before a handshake is made.
        const QString cookieHeader =
            kind == QLatin1String("bad cookie") ? cookie + QStringLiteral("\r\nX-Injected: 1") : cookie;
        (void)openInto(*ServiceOrigin::parse(fake.origin()), QStringLiteral("acc-1"), cookieHeader, clock, opening);
        if (kind == QLatin1String("held")) {
            // The handshake must have reached the service first, so that the missing answer is
            // what the timeout measures.
            QTRY_COMPARE(fake.heldHandshakeCount(), 1);
            // The limit is exact: 9,999 ms leaves the opening pending, and 1 ms more makes the
            // 10,000 that ends it.
            clock.advance(9'999);
            QTest::qWait(20);
            QVERIFY(!opening->done);
            clock.advance(1);
        }
        QTRY_VERIFY(opening->done);
        QVERIFY(!opening->connection);
        QCOMPARE(opening->error, sentence);
        if (kind == QLatin1String("bad cookie")) {
            // Allows a handshake sent by mistake to arrive before the list is checked for being
            // empty.
            QTest::qWait(20);
            QVERIFY(fake.socketHandshakes().isEmpty());
        }
    }

    void hubRunsOverTheRealSocket()
    {
        FakeService fake;
        QVERIFY(fake.start());
        fake.onSocket(commandsPath, SocketScript{0, false, {text(readyFrame())}});
        const ServiceOrigin origin = *ServiceOrigin::parse(fake.origin());
        ManualClock clock;
        AppLifecycle lifecycle;
        // The same manual clock serves as the hub's time source and its timers, and jitter is
        // fixed at 0, so the reconnect time below can be given to the millisecond.
        TradingCommandHub hub([&](QString accountId) { return openForHub(origin, std::move(accountId), clock); },
                              [] { return QStringLiteral("acc-1"); }, noGrant, lifecycle, clock, clock,
                              velk::trading::CommandHubBuild::workspace(), [](int) { return 0; });
        QList<Json> published;
        connect(&hub, &TradingCommandHub::execution, this, [&](const Json& frame) { published.append(frame); });

        hub.warm(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"));
        FakeSocket* socket = fake.waitForSocket();
        QVERIFY(socket);
        QCOMPARE(socket->handshake().header("Cookie"), cookie.toUtf8());
        // The scripted ready frame matches the warmed login and server, which is what makes the
        // hub ready.
        QTRY_VERIFY(hub.isReady());
        QCOMPARE(hub.generation(), QStringLiteral("g-7"));

        auto result = std::make_shared<std::optional<Json>>();
        std::optional<QCoro::Task<Json>> task = hub.send(Json{{"action", "preview"}, {"symbol", "XAUUSD"}});
        QVERIFY(task);
        (void)resultInto(std::move(*task), result);
        QVERIFY(socket->waitForText(1));
        const Json command = decodeJson(socket->textFrames().at(0).toUtf8());
        QCOMPARE(command["type"], Json("command"));
        // The request was sent without a login, so this value was filled in from the binding.
        QCOMPARE(command["request"]["login"], Json("5001"));
        socket->sendText(text(Json{{"type", "command-result"},
                                   {"requestId", command["requestId"]},
                                   {"ok", true},
                                   {"value", {{"ticket", 9}}},
                                   {"_timing", nullptr}}));
        QTRY_VERIFY(result->has_value());
        // The hub renames the frame's value to order and carries _timing along even when it is
        // null.
        QCOMPARE(**result, (Json{{"order", {{"ticket", 9}}}, {"_timing", nullptr}}));

        socket->sendText(text(Json{{"type", "execution"},
                                   {"sequence", 1},
                                   {"login", "5001"},
                                   {"server", "Demo-MT5"},
                                   {"generation", "g-7"},
                                   {"execution", {{"history", Json::array()}}}}));
        QVERIFY(socket->waitForText(2));
        QCOMPARE(socket->textFrames().at(1), QStringLiteral(R"({"type":"ack","sequence":1})"));
        // The acknowledgement goes out before publication, so this count also shows that
        // publication had followed by the time the service saw the frame.
        QCOMPARE(published.size(), 1);

        // The service goes away: the hub reconnects after the first backoff step.
        socket->abort();
        QTRY_VERIFY(!hub.isReady());
        clock.advance(999);
        QTest::qWait(20);
        // Still only the first handshake at 999 ms; the backoff without jitter is 1,000 ms.
        QCOMPARE(fake.socketHandshakes().size(), 1);
        clock.advance(1);
        QVERIFY(fake.waitForSocket());
        QTRY_VERIFY(hub.isReady());
        // Locals are destroyed in reverse order, so the published list goes before the hub that
        // signals into it. Disposing first stops the hub while the list still exists.
        hub.dispose();
    }
};

VELK_TEST_GUILESS_MAIN(NativeCommandConnectionTest)
#include "test_native_command_connection.moc"
