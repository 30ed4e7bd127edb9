/*
 * Drives the terminal's live view against a fake service: a stream socket and a command socket for
 * one account, the grants fetched by plain GET, and the hub that carries commands and executions.
 * Each test builds a TerminalService on the fake that init() starts, calls watch() or a
 * TerminalLinks function directly, then reads back what reached the fake. Answers arrive through
 * the event loop, so counts are polled with the QTRY_ macros and the order of the waits matters.
 * The last test follows one command channel from its ready frame to the closing of the view.
 */
#include "app/terminal/command_channel.h"
#include "app/terminal/terminal_api.h"
#include "app/terminal/terminal_links.h"
#include "tests/app/terminal/terminal_service.h"
#include "tests/support/test_main.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::app::AuthSession;
using velk::app::TerminalLinks;
using velk::app::TerminalState;
using velk::testing::endOf;
using velk::testing::FakeService;
using velk::testing::FakeSocket;
using velk::testing::jsonBytes;
using velk::testing::queryOf;
using velk::testing::viewQuery;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::SocketScript;
using velk::testing::started;
using velk::testing::TerminalService;

namespace {

// Each path serves twice here: for a socket handshake, and for the GET that fetches a grant.
const QString streamPath = QStringLiteral("/api/trading/stream");
const QString commandPath = QStringLiteral("/api/trading/commands");
const QString generation = QStringLiteral("3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b");

// Frames go out as text rather than binary, so the encoded UTF-8 bytes are turned back into a
// QString.
QString text(const Json& frame)
{
    return QString::fromUtf8(jsonBytes(frame));
}

} // namespace

class TerminalViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> _fake;

    // Counts the sockets on this path that are open now. The fake's list also keeps closed ones,
    // so isOpen() is what tells a replaced view from the current one.
    int openSockets(const QString& path) const
    {
        int open = 0;
        for (FakeSocket* socket : _fake->sockets()) {
            open += socket->handshake().path == path && socket->isOpen() ? 1 : 0;
        }
        return open;
    }
    // Counts the handshakes recorded for this path, whether or not their sockets are still open,
    // so a channel that opened and closed again would still be noticed.
    int handshakes(const QString& path) const
    {
        int count = 0;
        for (const RecordedRequest& handshake : _fake->socketHandshakes()) {
            count += handshake.path == path ? 1 : 0;
        }
        return count;
    }
    // Builds the links by hand, without going through watch(). The callback holds the service by
    // reference and reads its current flag at each call, so the links must not outlive the
    // service. The view string is shared: a caller that keeps its own pointer can clear it later
    // and so close the view under a running opener.
    std::shared_ptr<const TerminalLinks> links(TerminalService& service, std::shared_ptr<QString> view) const
    {
        return std::make_shared<const TerminalLinks>(
            service.transport, service.rig.device, [&service](const AuthSession&) { return service.current; },
            service.session(), service.rig.account.id(), QStringLiteral("XAU_USD"), QStringLiteral("XAUUSDm"),
            std::move(view));
    }

private Q_SLOTS:
    // Qt runs this before every test function and every data row, so sockets and request counts
    // start from nothing each time. If start() fails, the test itself is not run.
    void init()
    {
        _fake = std::make_unique<FakeService>();
        QVERIFY(_fake->start());
    }

    void cleanup() { _fake.reset(); }

    void aSecondWatchLeavesOneStreamAndOneCommandChannel()
    {
        // Declared after the fake is running and destroyed before cleanup() resets it, as the
        // service keeps working with that fake.
        TerminalService service(*_fake);
        const TerminalState state = service.state();
        auto first = service.api.watch(service.session(), state).listen();
        QTRY_COMPARE(openSockets(streamPath), 1);
        QTRY_COMPARE(openSockets(commandPath), 1);
        // Both sockets must carry the session cookie, the service's origin and the account. The
        // stream is also held to the exact view query, so one extra or missing parameter fails.
        for (FakeSocket* socket : _fake->sockets()) {
            const RecordedRequest handshake = socket->handshake();
            QCOMPARE(handshake.header("Cookie"), QByteArray("better-auth.session_token=tok-9"));
            QCOMPARE(handshake.header("Origin"), _fake->origin().toUtf8());
            QCOMPARE(handshake.queryValue(QStringLiteral("accountId")), service.rig.account.id());
            if (handshake.path == streamPath) {
                QCOMPARE(queryOf(handshake), viewQuery());
            }
        }

        auto second = service.api.watch(service.session(), state).listen();
        // Two watches with two sockets each make 4. This wait has to come first: the counts of one
        // open socket per path are already true of the first view, and would pass before the
        // second had connected.
        QTRY_COMPARE(int(_fake->sockets().size()), 4);
        QTRY_COMPARE(openSockets(streamPath), 1);
        QTRY_COMPARE(openSockets(commandPath), 1);
        // The second watch ends the first listener, not just its sockets.
        QVERIFY(!first->isActive());
        QCOMPARE(service.api.viewAccount(), service.rig.account.id());

        service.api.closeView();
        QTRY_COMPARE(openSockets(streamPath) + openSockets(commandPath), 0);
        QVERIFY(service.api.viewAccount().isEmpty());
        QVERIFY(!service.api.quoteHub() && !service.api.commandHub());
    }

    void theCommandChannelOpensOnlyWhenTheStateSaysExactlyTrue_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("channels");
        // An empty change leaves the fixture as it is, which is the state that opens the channel.
        // The text "true" and a change without a value must both count as no.
        QTest::newRow("true") << QString() << 1;
        QTest::newRow("the text true") << QStringLiteral(R"([["trading", "/manual/commandChannel", "true"]])") << 0;
        QTest::newRow("missing") << QStringLiteral(R"([["trading", "/manual/commandChannel"]])") << 0;
    }

    void theCommandChannelOpensOnlyWhenTheStateSaysExactlyTrue()
    {
        QFETCH(QString, change);
        QFETCH(int, channels);
        TerminalService service(*_fake);
        if (!change.isEmpty()) {
            service.rig.apply(change);
        }
        const TerminalState state = service.state();
        auto listening = service.api.watch(service.session(), state).listen();
        // With 0 channels expected, the next comparison passes on its first look. Waiting for the
        // stream first gives the watch time to open its sockets, so that the 0 means something.
        QTRY_COMPARE(openSockets(streamPath), 1);
        QTRY_COMPARE(handshakes(commandPath), channels);
        QCOMPARE(service.api.commandHub() != nullptr, channels == 1);
    }

    void closingTheViewDuringTheCommandHandshakeClosesThatSocket()
    {
        TerminalService service(*_fake);
        const TerminalState state = service.state();
        SocketScript held;
        // The fake leaves the handshake on this path unanswered until releaseHandshakes(), which
        // makes room to close the view in the middle of it. The script stays in force for both
        // halves of the test.
        held.holdHandshake = true;
        _fake->onSocket(commandPath, held);

        // Through the terminal interface: the disposed hub's socket is closed.
        service.api.watch(service.session(), state);
        // The handshake must have reached the fake before closeView(), otherwise the view would
        // close before there was a socket to dispose of.
        QTRY_COMPARE(_fake->heldHandshakeCount(), 1);
        service.api.closeView();
        _fake->releaseHandshakes();
        FakeSocket* socket = _fake->waitForSocket();
        QVERIFY(socket);
        QVERIFY(socket->waitForClosed());

        // And the opener's own verdict.
        auto view = std::make_shared<QString>(service.rig.account.id());
        auto opening = started(TerminalLinks::openCommands(links(service, view), service.rig.account.id()));
        QTRY_COMPARE(_fake->heldHandshakeCount(), 1);
        // Clearing the shared string is what closing the view looks like to the opener. It started
        // with a matching account, so only a second look after the handshake can find the change.
        view->clear();
        _fake->releaseHandshakes();
        QTRY_VERIFY(opening->done);
        QCOMPARE(endOf(*opening), velk::app::accountChanged);
        // The socket did connect once released, so ending with an error is not enough: the opener
        // must close it too.
        socket = _fake->waitForSocket();
        QVERIFY(socket);
        QVERIFY(socket->waitForClosed());
    }

    void openersAndGrantsRefuseWithoutSending_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("current");
        QTest::addColumn<QString>("error");
        QTest::newRow("stream opener, signed out") << QStringLiteral("stream") << false << QStringLiteral("Sign in again.");
        QTest::newRow("stream grant, signed out") << QStringLiteral("stream grant") << false
                                                  << QStringLiteral("Sign in again.");
        QTest::newRow("command opener, signed out") << QStringLiteral("commands") << false
                                                    << QStringLiteral("Account changed.");
        // The session is current in this row. The refusal comes from asking for "acc-other" while
        // the view shows the rig's account.
        QTest::newRow("command opener, another account") << QStringLiteral("other commands") << true
                                                         << QStringLiteral("Account changed.");
    }

    void openersAndGrantsRefuseWithoutSending()
    {
        QFETCH(QString, call);
        QFETCH(bool, current);
        QFETCH(QString, error);
        TerminalService service(*_fake);
        service.current = current;
        auto linked = links(service, std::make_shared<QString>(service.rig.account.id()));
        QString ended;
        if (call == u"stream") {
            ended = endOf(TerminalLinks::openStream(linked));
        } else if (call == u"stream grant") {
            ended = endOf(TerminalLinks::streamGrant(linked));
        } else {
            ended = endOf(TerminalLinks::openCommands(
                linked, call == u"commands" ? service.rig.account.id() : QStringLiteral("acc-other")));
        }
        QCOMPARE(ended, error);
        // No grant request and no handshake may have gone out, so the refusal has to come before
        // any network work.
        QCOMPARE(_fake->requestCount(), 0);
        QVERIFY(_fake->socketHandshakes().isEmpty());
    }

    void grantsAreShortText_data()
    {
        QTest::addColumn<bool>("stream");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        // The limit counts the characters of the grant itself, not the JSON around it: 2,400 pass
        // and 2,401 fail.
        const QByteArray longest = "{\"grant\":\"" + QByteArray(2400, 'g') + "\"}";
        const QByteArray tooLong = "{\"grant\":\"" + QByteArray(2401, 'g') + "\"}";
        QTest::newRow("stream, 2,400 characters") << true << longest << QString();
        QTest::newRow("stream, 2,401 characters") << true << tooLong << QStringLiteral("format:");
        QTest::newRow("commands, 2,400 characters") << false << longest << QString();
        QTest::newRow("commands, 2,401 characters") << false << tooLong << QStringLiteral("format:");
        QTest::newRow("commands, a NUL") << false << QByteArray(R"({"grant":"a\u0000b"})") << QStringLiteral("format:");
        QTest::newRow("commands, a number") << false << QByteArray(R"({"grant":7})") << QStringLiteral("format:");
    }

    void grantsAreShortText()
    {
        QFETCH(bool, stream);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        TerminalService service(*_fake);
        _fake->on("GET", stream ? streamPath : commandPath, ScriptedReply::json(200, reply));
        auto linked = links(service, std::make_shared<QString>(service.rig.account.id()));
        auto fetching = stream ? started(TerminalLinks::streamGrant(linked))
                               : started(TerminalLinks::commandGrant(linked, service.rig.account.id()));
        QTRY_VERIFY(fetching->done);
        QCOMPARE(endOf(*fetching), error);
        if (error.isEmpty()) {
            QCOMPARE(fetching->value->size(), 2400);
        }
        // One request in the refused rows as well: a bad grant is not asked for again.
        QCOMPARE(_fake->requestCount(), 1);
        const RecordedRequest request = _fake->requests().first();
        QMap<QString, QString> expected{{QStringLiteral("accountId"), QStringLiteral("acc-7f3a2c")}};
        if (stream) {
            expected = viewQuery();
        }
        // Both grant requests add renew=1 to their usual query. The stream handshake in the first
        // test is compared with the same view query without it.
        expected.insert(QStringLiteral("renew"), QStringLiteral("1"));
        QCOMPARE(queryOf(request), expected);
    }

    void theTerminalsCommandHubIsTheAccountAppBuild()
    {
        TerminalService service(*_fake);
        const TerminalState state = service.state();
        service.api.watch(service.session(), state);
        // This watch is not listened to, and the socket taken here is used as the command channel.
        FakeSocket* socket = _fake->waitForSocket();
        QVERIFY(socket);
        const qint64 now = service.rig.device.nowMillis();
        const Json identity{{"login", "51234567"}, {"server", "Exness-MT5Real8"}, {"generation", generation.toStdString()}};
        // The ready frame runs out 300,000 ms after the device's time, so it cannot expire during
        // the test. It carries the same login, server and generation as the execution frame
        // further down.
        Json ready{{"type", "command-ready"}, {"expiresAt", now + 300000}, {"serverTime", now}};
        ready.update(identity);
        socket->sendText(text(ready));
        velk::trading::TradingCommandHub* hub = service.api.commandHub();
        // Wait for the hub to take in the ready frame before sending a command through it.
        QTRY_VERIFY(hub->isReady());

        std::optional<QCoro::Task<Json>> sending = hub->send(Json{{"action", "submit"}, {"confirm", true}});
        // send() returns an optional task; it must hold one before it is moved out and started.
        QVERIFY(sending);
        auto refused = started(std::move(*sending));
        // The number counts all text frames so far: 1 is this command, 2 the acknowledgement, 3
        // the command left open.
        QVERIFY(socket->waitForText(1));
        const Json command = velk::models::decodeJson(socket->textFrames().first().toUtf8());
        QCOMPARE(command["type"], Json("command"));
        // The hub makes the id, so it is read from the frame and quoted in the reply.
        const QString requestId = QString::fromStdString(command["requestId"].get<std::string>());
        // Lower case only, version digit 4, and a variant digit of 8, 9, a or b. The pattern is
        // anchored, so nothing may precede or follow the id.
        static const QRegularExpression uuid4(QRegularExpression::anchoredPattern(
            QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        QVERIFY2(uuid4.match(requestId).hasMatch(), qPrintable(requestId));
        socket->sendText(text(Json{{"type", "command-result"},
                                   {"requestId", requestId.toStdString()},
                                   {"ok", false},
                                   {"error", "Market closed."},
                                   {"status", 409}}));
        QTRY_VERIFY(refused->done);
        try {
            std::rethrow_exception(refused->failure);
        } catch (const velk::app::CommandFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Market closed."));
            QCOMPARE(failure.status(), 409);
        } catch (...) {
            QFAIL("the refusal is not the account app's CommandFailure");
        }

        // Executions are acknowledged and published, but not kept.
        QSignalSpy executions(hub, &velk::trading::TradingCommandHub::execution);
        Json execution{{"type", "execution"}, {"sequence", 1}, {"execution", {{"history", Json::array()}}}, {"serverTime", now}};
        execution.update(identity);
        socket->sendText(text(execution));
        // The acknowledgement is the sign that the hub has handled the frame; the spy is read only
        // after it.
        QVERIFY(socket->waitForText(2));
        QCOMPARE(velk::models::decodeJson(socket->textFrames().at(1).toUtf8()), (Json{{"type", "ack"}, {"sequence", 1}}));
        QCOMPARE(executions.size(), 1);
        QVERIFY(!hub->lastExecution());

        // A command still open when the view closes has an unknown outcome.
        std::optional<QCoro::Task<Json>> still = hub->send(Json{{"action", "submit"}, {"confirm", true}});
        QVERIFY(still);
        auto open = started(std::move(*still));
        QVERIFY(socket->waitForText(3));
        // The hub pointer is not used past this point, because closing the view takes the hub
        // away.
        service.api.closeView();
        QTRY_VERIFY(open->done);
        // A refusal is a known answer, while here the service may or may not have acted. The two
        // must stay different types, so a CommandFailure would fail the test.
        try {
            std::rethrow_exception(open->failure);
        } catch (const velk::app::CommandUncertain&) {
        } catch (...) {
            QFAIL("the open command is not the account app's CommandUncertain");
        }
    }
};

// The class with Q_OBJECT lives in this source file, so its moc output has to be included after
// it.
VELK_TEST_GUILESS_MAIN(TerminalViewTest)
#include "test_terminal_view.moc"
