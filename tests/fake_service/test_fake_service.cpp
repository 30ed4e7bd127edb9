/*
 * Exercises the scriptable HTTP and WebSocket service over real local connections, using Qt's
 * network manager, a bare TCP socket and QWebSocket clients. A test scripts what the service shall
 * answer, sends its requests, then compares both ends: what the client received and what the
 * service recorded. init() starts a new service for each test function and data row, so exact
 * counts begin at zero. Most waiting spins Qt's event loop under a time limit, and QTRY_ checks
 * are used where the two ends may change state at different moments.
 */
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

using velk::testing::FakeService;
using velk::testing::FakeSocket;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::SocketScript;

namespace {

// What finish() hands back for one reply. A 404 sets both error and status; a timeout leaves
// status at 0 and body empty.
struct Finished {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
};

class TestFakeService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeService> _service;
    std::unique_ptr<QNetworkAccessManager> _network;

    // Joins the strings without a separator, so pathAndQuery must bring its leading slash.
    QUrl url(const QString& pathAndQuery) const
    {
        return QUrl(_service->origin() + pathAndQuery);
    }

    // Waits for the reply and collects everything the client saw.
    static Finished finish(QNetworkReply* reply)
    {
        Finished result;
        QByteArray body;
        // Reads take bytes out of the reply, so each piece lands in body once and the readAll()
        // after the wait adds just the remainder. Headers stay readable afterwards, which callers
        // that keep the reply depend on.
        QObject::connect(reply, &QIODevice::readyRead, reply, [&] { body += reply->readAll(); });
        // Giving up is reported as TimeoutError, which cutRepliesFailOnTheClient() tells apart
        // from an error caused by the lost connection.
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
            return {QNetworkReply::TimeoutError, 0, {}};
        body += reply->readAll();
        result.error = reply->error();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = body;
        return result;
    }

    // Sends raw bytes on a fresh connection and reads until the server closes it.
    QByteArray rawExchange(const QByteArray& bytes)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, _service->port());
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(bytes);
        QByteArray received;
        // The exchange ends when the server closes the connection, so a row of rawRequests_data()
        // has to contain "Connection: close" or something malformed. Otherwise this waits five
        // seconds, warns, and still returns what came in.
        const bool closed = QTest::qWaitFor([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 5000);
        if (!closed)
            qWarning("the service kept the connection open");
        return received + socket.readAll();
    }

private Q_SLOTS:
    // Runs before each test function and each data row. If a QVERIFY fails here, Qt Test skips the
    // function, so no test works with a service that did not start.
    void init()
    {
        _service = std::make_unique<FakeService>();
        QVERIFY(_service->start());
        QVERIFY(_service->port() != 0);
        _network = std::make_unique<QNetworkAccessManager>();
        _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    // The manager goes first: it is the parent of the replies it returned, so those a test did not
    // delete are freed while the service is still there.
    void cleanup()
    {
        _network.reset();
        _service.reset();
    }

    // Repeated names have to survive as separate header lines. Qt joins equal names when they are
    // read back, Set-Cookie with a line feed and others with a comma, so the newline in the
    // expected value shows that both cookies arrived. A second Date from the service would show up
    // joined to the scripted one.
    void repeatedHeadersReachTheClient()
    {
        ScriptedReply reply = ScriptedReply::json(200, R"({"ok":true})");
        reply.addHeader("Set-Cookie", "session=abc; Path=/; HttpOnly");
        reply.addHeader("Date", "Tue, 02 Jan 2024 10:00:00 GMT");
        reply.addHeader("Set-Cookie", "theme=dark; Path=/");
        _service->on("GET", "/account", reply);

        QNetworkReply* networkReply = _network->get(QNetworkRequest(url(QStringLiteral("/account"))));
        const Finished result = finish(networkReply);
        QCOMPARE(result.error, QNetworkReply::NoError);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, QByteArray(R"({"ok":true})"));
        QCOMPARE(networkReply->rawHeader("Set-Cookie"),
                 QByteArray("session=abc; Path=/; HttpOnly\ntheme=dark; Path=/"));
        QCOMPARE(networkReply->rawHeader("Date"), QByteArray("Tue, 02 Jan 2024 10:00:00 GMT"));
        QCOMPARE(networkReply->rawHeader("Content-Type"), QByteArray("application/json"));
        delete networkReply;

        // Unscripted paths answer 404 with an empty object.
        const Finished missing = finish(_network->get(QNetworkRequest(url(QStringLiteral("/nothing")))));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.body, QByteArray("{}"));
    }

    // Replies for the same method and path form a queue whose last entry stays in use: 503, then
    // "ready", then "ready" again although nothing more was queued. The third request also carries
    // ?x=1, so the query plays no part in finding the script.
    void queuedRepliesAreUsedInOrder()
    {
        _service->on("GET", "/poll", ScriptedReply::text(503, "busy"));
        _service->on("GET", "/poll", ScriptedReply::text(200, "ready"));
        QCOMPARE(finish(_network->get(QNetworkRequest(url(QStringLiteral("/poll"))))).status, 503);
        QCOMPARE(finish(_network->get(QNetworkRequest(url(QStringLiteral("/poll"))))).body, QByteArray("ready"));
        QCOMPARE(finish(_network->get(QNetworkRequest(url(QStringLiteral("/poll?x=1"))))).body, QByteArray("ready"));

        // The handler goes first; nullopt falls back to the scripted replies.
        _service->onRequest([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            // With x=2 the handler answers 202 itself. With x=3 it returns nullopt, and the
            // request gets the "ready" that is still the last scripted reply.
            if (request.queryValue(QStringLiteral("x")) == QLatin1String("2"))
                return ScriptedReply::text(202, "handled");
            return std::nullopt;
        });
        QCOMPARE(finish(_network->get(QNetworkRequest(url(QStringLiteral("/poll?x=2"))))).body, QByteArray("handled"));
        QCOMPARE(finish(_network->get(QNetworkRequest(url(QStringLiteral("/poll?x=3"))))).body, QByteArray("ready"));
    }

    void bodyPiecesArriveWhole_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("content-length") << false;
        QTest::newRow("chunked") << true;
    }

    void bodyPiecesArriveWhole()
    {
        QFETCH(bool, chunked);
        ScriptedReply reply = ScriptedReply::json(200, {});
        // These pieces take the place of the empty body argument. The empty third one is the edge
        // case: written as a chunk it would have size zero, which ends a chunked body, and the
        // client would see "[1,2," instead of "[1,2,3]".
        reply.chunks = {"[1,", "2,", "", "3]"};
        reply.chunked = chunked;
        // The pauses keep the pieces from reaching the client in a single read, which the check on
        // reads depends on.
        reply.headDelayMs = 20;
        reply.chunkDelayMs = 30;
        _service->on("GET", "/stream", reply);

        QNetworkReply* networkReply = _network->get(QNetworkRequest(url(QStringLiteral("/stream"))));
        int reads = 0;
        // Counts readyRead signals, not pieces. Two pieces may still merge on the way, so the
        // check asks for at least 2 and not for 3.
        connect(networkReply, &QIODevice::readyRead, this, [&] { ++reads; });
        const Finished result = finish(networkReply);
        QCOMPARE(result.error, QNetworkReply::NoError);
        QCOMPARE(result.body, QByteArray("[1,2,3]"));
        QCOMPARE(networkReply->hasRawHeader("Transfer-Encoding"), chunked);
        QVERIFY2(reads >= 2, "the pieces should arrive separately");
        delete networkReply;
    }

    void cutRepliesFailOnTheClient_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        ScriptedReply longer = ScriptedReply::text(200, "0123456789");
        // Announces 100 bytes and sends 10, leaving the client 90 short when the connection ends.
        longer.contentLength = 100;
        QTest::newRow("content-length larger than body") << longer;
        ScriptedReply afterBytes = ScriptedReply::text(200, "0123456789");
        afterBytes.closeAfterBytes = 4;
        QTest::newRow("close after bytes") << afterBytes;
        ScriptedReply chunkedCut = ScriptedReply::text(200, {});
        chunkedCut.chunks = {"abc", "def"};
        chunkedCut.chunked = true;
        // The pieces hold 6 bytes, so 9 is reached when the framing counts too: the first chunk
        // takes 8 bytes on the wire (size digit, line end, abc, line end) and the ninth is the
        // size digit of the second.
        chunkedCut.closeAfterBytes = 9;
        QTest::newRow("chunked cut mid-chunk") << chunkedCut;
        ScriptedReply afterHead = ScriptedReply::text(200, "0123456789");
        afterHead.closeAfterHead = true;
        QTest::newRow("close after head") << afterHead;
    }

    void cutRepliesFailOnTheClient()
    {
        QFETCH(ScriptedReply, reply);
        _service->on("GET", "/cut", reply);
        const Finished result = finish(_network->get(QNetworkRequest(url(QStringLiteral("/cut")))));
        // A timeout is refused as well, because finish() reports it when the reply just hangs, and
        // then the client did not notice the cut.
        QVERIFY2(result.error != QNetworkReply::NoError && result.error != QNetworkReply::TimeoutError,
                 qPrintable(QString::number(result.error)));
    }

    void neverAnsweredRequestIsRecordedAndHeld()
    {
        ScriptedReply silent;
        silent.neverAnswer = true;
        _service->on("GET", "/hang", silent);
        QNetworkReply* reply = _network->get(QNetworkRequest(url(QStringLiteral("/hang"))));
        QVERIFY(_service->waitForRequests(1));
        // The request has only just arrived, so the reply would be unfinished in any case; the
        // pause gives an unwanted answer time to show up.
        QTest::qWait(50);
        QVERIFY(!reply->isFinished());
        reply->abort();
        delete reply;
    }

    void requestIsRecorded()
    {
        QSignalSpy received(_service.get(), &FakeService::requestReceived);
        // The escapes show where decoding happens. The recorded path is decoded, rawQuery keeps
        // the text as sent, and queryValue() decodes a single value, so a%2Bb becomes "a+b" with
        // its plus sign kept.
        QNetworkRequest request(url(QStringLiteral("/v1/orders%20book?symbol=AB%20C&side=buy&note=a%2Bb")));
        request.setRawHeader("X-Trace", "t-1");
        request.setRawHeader("Content-Type", "application/json");
        const Finished result = finish(_network->post(request, R"({"qty":5})"));
        QCOMPARE(result.status, 404);

        QCOMPARE(_service->requestCount(), 1);
        QCOMPARE(received.size(), 1);
        const RecordedRequest recorded = _service->requests().first();
        QCOMPARE(recorded.method, QByteArray("POST"));
        QCOMPARE(recorded.path, QStringLiteral("/v1/orders book"));
        QCOMPARE(recorded.rawQuery, QStringLiteral("symbol=AB%20C&side=buy&note=a%2Bb"));
        QCOMPARE(recorded.queryValue(QStringLiteral("symbol")), QStringLiteral("AB C"));
        QCOMPARE(recorded.queryValue(QStringLiteral("note")), QStringLiteral("a+b"));
        // Names are looked up without regard to case: X-Trace was sent and x-trace is asked for.
        // Host is a header Qt adds by itself.
        QCOMPARE(recorded.header("x-trace"), QByteArray("t-1"));
        QVERIFY(recorded.hasHeader("HOST"));
        QCOMPARE(recorded.body, QByteArray(R"({"qty":5})"));
        QCOMPARE(_service->requestsTo(QStringLiteral("/v1/orders book")).size(), 1);
        QCOMPARE(received.first().first().value<RecordedRequest>().body, recorded.body);

        _service->clearRequests();
        QCOMPARE(_service->requestCount(), 0);
    }

    // Byte-level requests: chunked bodies, several requests on one connection
    // and malformed heads.
    void rawRequests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // One status for each answer, in order. An empty bodies list beside it means that the
        // malformed request must not be recorded at all.
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<QByteArray>>("bodies");

        // Size 4 with an extension after the semicolon, size 3, then the closing zero chunk with a
        // trailer: sizes, extension and trailer must all be gone from the recorded "abcdefg".
        QTest::newRow("chunked body")
            << QByteArray("POST /upload HTTP/1.1\r\nHost: x\r\ntransfer-encoding: chunked\r\n"
                          "Connection: close\r\n\r\n"
                          "4;ext=1\r\nabcd\r\n3\r\nefg\r\n0\r\nTrailer: y\r\n\r\n")
            << QList<int>{201} << QList<QByteArray>{"abcdefg"};
        // Both requests go out in one write, so the parser must stop after the 3 bytes of "one"
        // and take the rest as the next request. Just the second asks to close, since closing
        // earlier would lose "two".
        QTest::newRow("two requests on one connection")
            << QByteArray("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\none"
                          "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\ntwo")
            << QList<int>{201, 201} << QList<QByteArray>{"one", "two"};
        QTest::newRow("bad request line") << QByteArray("GARBAGE\r\n\r\n") << QList<int>{400}
                                          << QList<QByteArray>{};
        QTest::newRow("bad header line") << QByteArray("GET / HTTP/1.1\r\nNoColon\r\n\r\n")
                                         << QList<int>{400} << QList<QByteArray>{};
        // The value starts with a digit, so a lenient number parser could read it as 1; the whole
        // text has to be a number.
        QTest::newRow("bad content length")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\nab") << QList<int>{400}
            << QList<QByteArray>{};
        QTest::newRow("bad chunk size")
            << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n")
            << QList<int>{400} << QList<QByteArray>{};
        // The chunked body is valid on its own. The request is refused because it also states a
        // Content-Length, and the two cannot both give the length.
        QTest::newRow("both framings")
            << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n"
                          "0\r\n\r\n")
            << QList<int>{400} << QList<QByteArray>{};
    }

    void rawRequests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, statuses);
        QFETCH(QList<QByteArray>, bodies);
        _service->on("POST", "/upload", ScriptedReply::text(201, "stored"));

        const QByteArray received = rawExchange(bytes);
        QList<int> seen;
        qsizetype from = 0;
        // An answer starts with the 9 characters "HTTP/1.1 " and the next 3 are the code. Moving
        // from past the match keeps the search from finding the same one again.
        while ((from = received.indexOf("HTTP/1.1 ", from)) >= 0) {
            seen.append(received.mid(from + 9, 3).toInt());
            from += 9;
        }
        QCOMPARE(seen, statuses);
        QCOMPARE(_service->requestCount(), bodies.size());
        for (qsizetype i = 0; i < bodies.size(); ++i)
            QCOMPARE(_service->requests().at(i).body, bodies.at(i));
    }

    void webSocketOnTheSamePort()
    {
        _service->onSocket(QStringLiteral("/stream"), SocketScript{.sendOnOpen = {QStringLiteral("welcome")}});
        QSignalSpy opened(_service.get(), &FakeService::socketOpened);

        QWebSocket client;
        QStringList clientReceived;
        connect(&client, &QWebSocket::textMessageReceived, this,
                [&](const QString& text) { clientReceived.append(text); });
        QNetworkRequest request(QUrl(_service->socketOrigin() + QStringLiteral("/stream?token=t%201")));
        request.setRawHeader("Cookie", "session=abc");
        request.setRawHeader("Origin", _service->origin().toUtf8());
        client.open(request);

        // Gives the service's end of the connection. The client may not have read the handshake
        // answer yet, so its own state is awaited separately.
        FakeSocket* socket = _service->waitForSocket();
        QVERIFY(socket);
        QCOMPARE(opened.size(), 1);
        QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
        const RecordedRequest handshake = socket->handshake();
        QCOMPARE(handshake.method, QByteArray("GET"));
        QCOMPARE(handshake.path, QStringLiteral("/stream"));
        QCOMPARE(handshake.queryValue(QStringLiteral("token")), QStringLiteral("t 1"));
        QCOMPARE(handshake.header("cookie"), QByteArray("session=abc"));
        QCOMPARE(handshake.header("Origin"), _service->origin().toUtf8());
        QCOMPARE(_service->socketHandshakes().size(), 1);
        // Upgrade requests are kept apart from plain ones and do not count here.
        QCOMPARE(_service->requestCount(), 0);

        QTRY_COMPARE(clientReceived, QStringList{QStringLiteral("welcome")});
        client.sendTextMessage(QStringLiteral("subscribe"));
        client.sendBinaryMessage("\x01\x02");
        QVERIFY(socket->waitForText(1));
        QVERIFY(socket->waitForBinary(1));
        QCOMPARE(socket->textFrames(), QStringList{QStringLiteral("subscribe")});
        QCOMPARE(socket->binaryFrames().first(), QByteArray("\x01\x02"));
        socket->sendText(QStringLiteral("tick"));
        QTRY_COMPARE(clientReceived.size(), 2);

        QVERIFY(socket->isOpen());
        // The WebSocket protocol leaves codes 4000 to 4999 to applications, so this one cannot be
        // confused with a standard code.
        socket->close(4001, QStringLiteral("bye"));
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(int(client.closeCode()), 4001);
        QCOMPARE(client.closeReason(), QStringLiteral("bye"));
        QVERIFY(socket->waitForClosed());
        QVERIFY(!socket->isOpen());

        // The client's close is seen too, and a second socket is a new one.
        QWebSocket second;
        second.open(QUrl(_service->socketOrigin() + QStringLiteral("/other")));
        FakeSocket* other = _service->waitForSocket();
        QVERIFY(other && other != socket);
        QTRY_COMPARE(second.state(), QAbstractSocket::ConnectedState);
        second.close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("done"));
        QVERIFY(other->waitForClosed());
        QCOMPARE(other->closeCode(), 1001);
        // The first socket is still listed although it is closed.
        QCOMPARE(_service->sockets().size(), 2);
    }

    void abortedSocketDropsTheClient()
    {
        QWebSocket client;
        client.open(QUrl(_service->socketOrigin() + QStringLiteral("/stream")));
        FakeSocket* socket = _service->waitForSocket();
        QVERIFY(socket);
        QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
        // Created once the connection stands, so it counts what abort() causes: exactly one
        // signal.
        QSignalSpy serverClosed(socket, &FakeSocket::closed);
        socket->abort();
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(serverClosed.size(), 1);
        QVERIFY(!socket->isOpen());
    }

    void refusedUpgradeFailsTheConnection()
    {
        _service->onSocket(QStringLiteral("/private"), SocketScript{.rejectStatus = 401});
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        // In QWebSocket, error names both a signal and a getter, so the overload is chosen by its
        // argument type.
        QSignalSpy failed(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        client.open(QUrl(_service->socketOrigin() + QStringLiteral("/private?k=1")));
        QTRY_VERIFY(failed.size() > 0);
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(connected.size(), 0);
        // The refused attempt is still recorded, with its query, but no FakeSocket is made for it.
        QCOMPARE(_service->socketHandshakes().size(), 1);
        QCOMPARE(_service->socketHandshakes().first().rawQuery, QStringLiteral("k=1"));
        QVERIFY(_service->sockets().isEmpty());
    }

    void upgradeRefusalIsDecidedPerAttempt()
    {
        // A status other than 0 refuses the handshake with that status, and 0 lets it through. The
        // same path therefore fails with try=1 and connects with try=2.
        _service->refuseUpgrades([](const RecordedRequest& handshake) {
            return handshake.queryValue(QStringLiteral("try")) == QLatin1String("1") ? 503 : 0;
        });
        QWebSocket refused;
        QSignalSpy failed(&refused, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        refused.open(QUrl(_service->socketOrigin() + QStringLiteral("/stream?try=1")));
        QTRY_VERIFY(failed.size() > 0);
        QVERIFY(_service->sockets().isEmpty());

        QWebSocket accepted;
        QSignalSpy connected(&accepted, &QWebSocket::connected);
        accepted.open(QUrl(_service->socketOrigin() + QStringLiteral("/stream?try=2")));
        QVERIFY(_service->waitForSocket());
        QTRY_COMPARE(connected.size(), 1);
        QCOMPARE(_service->socketHandshakes().size(), 2);
    }

    void heldHandshakeWaitsForRelease()
    {
        _service->onSocket(QStringLiteral("/slow"), SocketScript{.holdHandshake = true});
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        client.open(QUrl(_service->socketOrigin() + QStringLiteral("/slow")));
        // The handshake is recorded while it is held, so the test can wait for it here; its socket
        // does not exist before the release.
        QTRY_COMPARE(_service->socketHandshakes().size(), 1);
        QCOMPARE(_service->heldHandshakeCount(), 1);
        QTest::qWait(50);
        QCOMPARE(connected.size(), 0);
        QVERIFY(_service->sockets().isEmpty());

        _service->releaseHandshakes();
        QVERIFY(_service->waitForSocket());
        QTRY_COMPARE(connected.size(), 1);
        QCOMPARE(_service->heldHandshakeCount(), 0);
    }
};

}  // namespace

// A Q_OBJECT class in a source file needs its .moc included at the end. The include follows the
// file's name, so renaming one means changing the other.
VELK_TEST_GUILESS_MAIN(TestFakeService)
#include "test_fake_service.moc"
