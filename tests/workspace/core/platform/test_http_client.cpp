/*
 * Runs NetworkHttpClient against a scripted local server and checks what goes over the wire, how
 * bodies are read and which HttpError kind a failure gives. A test scripts a reply in FakeService,
 * sends a request, and then reads the body from the HttpReply whole or in pieces. Timeouts run on
 * a ManualClock, while the traffic itself passes through the real event loop, so a limit expires
 * only when a test advances the clock. The server is shared by all tests and emptied before each
 * one; clock and client are made anew.
 */
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTcpServer>
#include <QtTest>

using velk::platform::HttpClient;
using velk::platform::HttpError;
using velk::platform::HttpReply;
using velk::platform::HttpRequest;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;

namespace {

using velk::testing::awaitTask;

// A template, because the tasks passed in have different results: a reply from send, bytes from
// readAll, an optional piece from readChunk. The task is moved in and cannot be used by the caller
// afterwards.
std::optional<HttpError> failureOf(auto task)
{
    return velk::testing::failureOf<HttpError>(std::move(task));
}

// A reply whose first body piece comes at once and the next a minute later.
ScriptedReply slowBody(QList<QByteArray> chunks)
{
    ScriptedReply slow{200};
    slow.chunks = std::move(chunks);
    slow.chunked = true;
    slow.chunkDelayMs = 60'000;
    return slow;
}

// Closes the client from inside the signal that hands the network reply its
// head: the head is there, but the send waiting for it has not resumed yet.
class CloseAtTheHead final : public QObject {
public:
    explicit CloseAtTheHead(HttpClient& client)
        : _client(client)
    {
    }
    // Lets the test confirm that the close really happened at the intended moment.
    bool closed = false;

protected:
    // Installed on the application object, so it sees events for objects all over the main thread
    // and picks out the network reply by its type.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The first event of the reply comes before the one that carries its head.
        auto* reply = qobject_cast<QNetworkReply*>(watched);
        if (reply && !_hooked) {
            // Hooks the first reply event only; otherwise later events would add further
            // connections.
            _hooked = true;
            connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
                if (!closed && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                    // Set before close(), so that another metaDataChanged raised while closing
                    // does not close the client a second time.
                    closed = true;
                    _client.close();
                }
            });
        }
        // The base class returns false, so the event still reaches the reply and the transfer goes
        // on normally.
        return QObject::eventFilter(watched, event);
    }

private:
    HttpClient& _client;
    bool _hooked = false;
};

} // namespace

Q_DECLARE_METATYPE(HttpError::Kind)

class HttpClientTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // Declared before the client, which is built on it.
    std::unique_ptr<ManualClock> _clock;
    std::unique_ptr<NetworkHttpClient> _client;

    HttpRequest get(const QString& path) const
    {
        HttpRequest request;
        request.url = QUrl(_fake.origin() + path);
        return request;
    }

    // Waits until the head has arrived; the body is read separately from the reply. The default
    // limit counts on the manual clock and cannot run out unless a test advances it.
    std::unique_ptr<HttpReply> send(HttpRequest request, qint64 headTimeoutMs = 5'000)
    {
        return awaitTask(_client->send(std::move(request), headTimeoutMs));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _clock = std::make_unique<ManualClock>();
        _client = std::make_unique<NetworkHttpClient>(*_clock);
    }

    void cleanup()
    {
        // The client goes first because it was given a reference to the clock.
        _client.reset();
        _clock.reset();
    }

    // Cookies are offered to the jar in two ways, directly and as if from a reply, and both have
    // to be turned down. The domain matches the server, so a missing domain cannot be the reason
    // for the refusal.
    void managerFromTheFactoryNeitherRedirectsNorKeepsCookiesNorCaches()
    {
        const auto manager = velk::platform::createNetworkAccessManager();
        QCOMPARE(manager->redirectPolicy(), QNetworkRequest::ManualRedirectPolicy);
        QVERIFY(manager->cache() == nullptr);
        QNetworkCookieJar* jar = manager->cookieJar();
        QNetworkCookie cookie("a", "b");
        cookie.setDomain(QStringLiteral("127.0.0.1"));
        QVERIFY(!jar->insertCookie(cookie));
        QVERIFY(!jar->setCookiesFromUrl({cookie}, QUrl(_fake.origin())));
        QVERIFY(jar->cookiesForUrl(QUrl(_fake.origin())).isEmpty());
    }

    void sendsMethodHeadersInOrderAndBody()
    {
        // Scripted by path alone; the query of the request does not take part in the match and is
        // checked separately below.
        _fake.on("PUT", QStringLiteral("/api/thing"), ScriptedReply::json(201, R"({"ok":true})", {{"X-One", "1"}}));
        HttpRequest request = get(QStringLiteral("/api/thing?key=a%20b"));
        request.method = "PUT";
        request.headers = {{"Accept", "application/json"}, {"Origin", "http://x"}, {"Cookie", "s=1"}};
        request.body = QByteArray(R"({"a":1})");
        const auto reply = send(request);
        QCOMPARE(reply->status(), 201);
        QCOMPARE(reply->reasonPhrase(), QByteArray("Created"));
        // The server sent "X-One", so this also shows that header lookup ignores case.
        QCOMPARE(reply->headers().value("x-one"), QByteArray("1"));
        QCOMPARE(awaitTask(reply->readAll(1024, 5'000)), QByteArray(R"({"ok":true})"));

        const auto seen = _fake.requests().at(0);
        QCOMPARE(seen.method, QByteArray("PUT"));
        QCOMPARE(seen.rawQuery, QStringLiteral("key=a%20b"));
        QCOMPARE(seen.body, QByteArray(R"({"a":1})"));
        QStringList order;
        // The network stack adds headers of its own, so only the names set by the request are
        // collected before the order is compared.
        for (const auto& [name, value] : seen.headers) {
            if (request.headers.contains(name)) {
                order << QString::fromLatin1(name);
            }
        }
        QCOMPARE(order, (QStringList{QStringLiteral("Accept"), QStringLiteral("Origin"), QStringLiteral("Cookie")}));
    }

    // Characters with a meaning inside a query have to be escaped, or the value would be cut or
    // changed on the way: "&" becomes %26, "+" becomes %2B, and "é" becomes its two UTF-8 bytes,
    // %C3%A9. A space is written as %20 and not as "+". The server's decoded value must equal the
    // original.
    void queryValuesAreFullyEncoded()
    {
        _fake.on("GET", QStringLiteral("/q"), ScriptedReply::json(200, "{}"));
        HttpRequest request = get(QStringLiteral("/q"));
        request.url.setQuery(velk::platform::encodedQuery({{QStringLiteral("a b"), QStringLiteral("A+B&C=D#E%F;é")}}));
        send(request);
        const auto seen = _fake.requests().at(0);
        QCOMPARE(seen.rawQuery, QStringLiteral("a%20b=A%2BB%26C%3DD%23E%25F%3B%C3%A9"));
        QCOMPARE(seen.queryValue(QStringLiteral("a b")), QStringLiteral("A+B&C=D#E%F;é"));
    }

    // The caller gets the 302 itself with its empty body. Exactly two requests may reach the
    // server, both sent by this test; a followed redirect would add a third.
    void redirectIsHandedBackAndNeverFollowed()
    {
        _fake.on("GET", QStringLiteral("/from"),
                 ScriptedReply{302, {}, {{"Location", "/to"}, {"Set-Cookie", "a=1; Path=/"}}});
        _fake.on("GET", QStringLiteral("/to"), ScriptedReply::json(200, "{}"));
        const auto reply = send(get(QStringLiteral("/from")));
        QCOMPARE(reply->status(), 302);
        QCOMPARE(awaitTask(reply->readAll(1024, 5'000)), QByteArray());
        // A second request must not carry the cookie the first reply set.
        send(get(QStringLiteral("/to")));
        QCOMPARE(_fake.requestCount(), 2);
        QVERIFY(!_fake.requests().at(1).hasHeader("cookie"));
        QCOMPARE(_fake.requestsTo(QStringLiteral("/to")).size(), 1);
    }

    // A cookie's Expires date contains a comma, so joining the lines with commas would blur where
    // one cookie ends. values() keeps them as separate entries, and toLowerCaseMap() joins them
    // with a newline.
    void repeatedSetCookieLinesStayApart()
    {
        _fake.on("GET", QStringLiteral("/c"),
                 ScriptedReply::json(200, "{}",
                                     {{"Set-Cookie", "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT"},
                                      {"Set-Cookie", "b=2; Path=/"}}));
        const auto reply = send(get(QStringLiteral("/c")));
        QCOMPARE(reply->headers().values("set-cookie"),
                 (QList<QByteArray>{"a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", "b=2; Path=/"}));
        QCOMPARE(reply->headers().toLowerCaseMap().value(QStringLiteral("set-cookie")),
                 QStringLiteral("a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT\nb=2; Path=/"));
    }

    // The body is nine bytes in three pieces, so a cap of 9 is the last that fits and 8 is one too
    // few. Both run with and without chunked coding, where the total size is not announced in
    // advance and has to be counted as pieces arrive.
    void bodyArrivesInChunksWithARunningCap_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("fits");
        QTest::newRow("exactly the cap") << false << qint64(9) << true;
        QTest::newRow("one byte over") << false << qint64(8) << false;
        QTest::newRow("chunked, exactly the cap") << true << qint64(9) << true;
        QTest::newRow("chunked, one byte over") << true << qint64(8) << false;
    }

    void bodyArrivesInChunksWithARunningCap()
    {
        QFETCH(bool, chunked);
        QFETCH(qint64, cap);
        QFETCH(bool, fits);
        ScriptedReply reply{200};
        reply.chunks = {"abc", "def", "ghi"};
        reply.chunked = chunked;
        reply.chunkDelayMs = 20;
        _fake.on("GET", QStringLiteral("/big"), reply);
        const auto received = send(get(QStringLiteral("/big")));
        QByteArray body;
        std::optional<HttpError> failure;
        // Caught here and not through failureOf, because the rows that fit need the body as well.
        try {
            body = awaitTask(received->readAll(cap, 5'000));
        } catch (const HttpError& error) {
            failure = error;
        }
        QCOMPARE(!failure, fits);
        if (failure) {
            QCOMPARE(failure->kind(), HttpError::Kind::tooLarge);
        } else {
            QCOMPARE(body, QByteArray("abcdefghi"));
        }
    }

    void readChunkStreamsPiecesUntilTheEnd()
    {
        ScriptedReply reply{200};
        reply.chunks = {"one", "two"};
        reply.chunked = true;
        reply.chunkDelayMs = 50;
        _fake.on("GET", QStringLiteral("/stream"), reply);
        const auto received = send(get(QStringLiteral("/stream")));
        QByteArray all;
        int pieces = 0;
        // An empty optional marks the end of the body, which ends the loop.
        while (auto chunk = awaitTask(received->readChunk(5'000))) {
            all += *chunk;
            ++pieces;
        }
        QCOMPARE(all, QByteArray("onetwo"));
        // At least two and not exactly two, since the network may split the pieces further. The
        // delay between them keeps them from arriving as one.
        QVERIFY(pieces >= 2);
        QVERIFY(received->bodyComplete());
    }

    void headTimeoutRunsOnTheInjectedTimers()
    {
        ScriptedReply silent;
        silent.neverAnswer = true;
        _fake.on("GET", QStringLiteral("/silent"), silent);
        auto task = _client->send(get(QStringLiteral("/silent")), 20'000);
        // The request has to be at the server before time moves, so that the missing answer is the
        // only thing the limit can hit.
        QVERIFY(_fake.waitForRequests(1));
        _clock->advance(19'999);
        QVERIFY(!task.isReady());
        _clock->advance(1);
        // The task is finished as soon as advance() returns: 19'999 + 1 reaches the limit of
        // 20'000, with no event loop run in between.
        QVERIFY(task.isReady());
        const auto failure = failureOf(std::move(task));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpError::Kind::timeout);
    }

    void bodyTimeoutAbortsTheTransfer()
    {
        _fake.on("GET", QStringLiteral("/slow"), slowBody({"first", "never in time"}));
        const auto reply = send(get(QStringLiteral("/slow")));
        // Takes the piece that is sent at once, so the next read has nothing to return and has to
        // wait.
        QCOMPARE(awaitTask(reply->readChunk(1'000)), std::optional<QByteArray>("first"));
        auto next = reply->readChunk(1'000);
        _clock->advance(1'000);
        const auto failure = failureOf(std::move(next));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpError::Kind::timeout);
        // The timeout ended the transfer, not just that one read. A further read fails at once
        // with another kind, interrupted.
        auto after = reply->readChunk(1'000);
        QCOMPARE(failureOf(std::move(after))->kind(), HttpError::Kind::interrupted);
    }

    void brokenConnectionsAreReported_data()
    {
        QTest::addColumn<bool>("afterHead");
        QTest::addColumn<int>("closeAfterBytes");
        QTest::newRow("closed right after the head") << true << -1;
        // Cuts the connection after 3 of the 10 body bytes.
        QTest::newRow("closed inside the body") << false << 3;
    }

    void brokenConnectionsAreReported()
    {
        QFETCH(bool, afterHead);
        QFETCH(int, closeAfterBytes);
        ScriptedReply cut{200};
        cut.chunks = {"0123456789"};
        cut.closeAfterHead = afterHead;
        cut.closeAfterBytes = closeAfterBytes;
        _fake.on("GET", QStringLiteral("/cut"), cut);
        // The head arrives whole in both rows, so the send succeeds and the break shows only when
        // the body is read.
        const auto reply = send(get(QStringLiteral("/cut")));
        auto body = reply->readAll(1'000, 5'000);
        const auto failure = failureOf(std::move(body));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpError::Kind::interrupted);
    }

    void refusedConnectionIsAConnectFailure()
    {
        // Listening without a port lets the system choose a free one. Closing the probe then
        // leaves a port number where nobody accepts connections.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
        auto task = _client->send(request, 5'000);
        const auto failure = failureOf(std::move(task));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpError::Kind::connect);
    }

    void closeAbortsTransfersAndRefusesNewOnes()
    {
        ScriptedReply silent;
        silent.neverAnswer = true;
        _fake.on("GET", QStringLiteral("/silent"), silent);
        // The server stays silent and the clock is not moved, so only close() can end this send.
        auto pending = _client->send(get(QStringLiteral("/silent")), -1);
        QVERIFY(_fake.waitForRequests(1));
        _client->close();
        const auto aborted = failureOf(std::move(pending));
        QVERIFY(aborted);
        QCOMPARE(aborted->kind(), HttpError::Kind::closed);

        auto later = _client->send(get(QStringLiteral("/silent")), -1);
        const auto refused = failureOf(std::move(later));
        QVERIFY(refused);
        QCOMPARE(refused->kind(), HttpError::Kind::closed);
        QCOMPARE(QString::fromUtf8(refused->what()), QStringLiteral("Client is closed."));
        // Still one request: the later send was refused before anything reached the server.
        QCOMPARE(_fake.requestCount(), 1);
    }

    // Covers the narrow gap in which the head has arrived but the waiting send has not resumed.
    // The send must then fail as closed and not hand out a reply of a closed client.
    void closingAsTheHeadArrivesFailsTheSend()
    {
        _fake.on("GET", QStringLiteral("/slow"), slowBody({"a", "b"}));
        CloseAtTheHead closer(*_client);
        QCoreApplication::instance()->installEventFilter(&closer);
        const auto failure = failureOf(_client->send(get(QStringLiteral("/slow")), -1));
        // Removed before the checks, because a failing QVERIFY returns from the test straight
        // away.
        QCoreApplication::instance()->removeEventFilter(&closer);
        QVERIFY(closer.closed);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpError::Kind::closed);
    }

    void abortFailsTheWaitingRead()
    {
        _fake.on("GET", QStringLiteral("/slow"), slowBody({"a", "b"}));
        const auto reply = send(get(QStringLiteral("/slow")));
        // Uses up the first piece. The second is a minute away, so the next read is still waiting
        // when abort() is called.
        awaitTask(reply->readChunk(-1));
        auto waiting = reply->readChunk(-1);
        reply->abort();
        // Aborting a single reply gives interrupted; the kind closed is what closing the whole
        // client gives.
        QCOMPARE(failureOf(std::move(waiting))->kind(), HttpError::Kind::interrupted);
    }

    void bufferedReplyServesItsBodyOnce()
    {
        // Built directly from a status, headers and bytes, with no transfer behind it. The content
        // length comes from the body, 4 bytes for "body", as no such header is given.
        HttpReply reply(get(QStringLiteral("/x")), 401, "Unauthorized", {{"X", "1"}}, "body", *_clock);
        QCOMPARE(reply.status(), 401);
        QCOMPARE(reply.contentLength(), std::optional<qint64>(4));
        // A limit of 0 does not fail the read, because the bytes are already there. The second
        // read returns the empty optional that marks the end.
        QCOMPARE(awaitTask(reply.readChunk(0)), std::optional<QByteArray>("body"));
        QCOMPARE(awaitTask(reply.readChunk(0)), std::optional<QByteArray>());
    }
};

VELK_TEST_GUILESS_MAIN(HttpClientTest)
#include "test_http_client.moc"
