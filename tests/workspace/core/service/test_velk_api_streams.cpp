/*
 * Drives the API client's WebSocket openers, its streamed research request and its part uploads
 * against a scripted fake service, checking both what goes out on the wire and what the caller
 * gets back. One fixture lives for the whole run and is reset and signed in before each test row,
 * so a test scripts the fake first, then starts the call, then reads what the fake recorded. A
 * call that has to be observed while still pending is held in a Started object. Time limits are
 * reached by advancing the fixture's clock, usually to one millisecond short of the limit and then
 * one more.
 */
#include "tests/workspace/core/service/service_fixture.h"
#include "tests/support/test_main.h"

#include "workspace/core/models/models.h"

#include <QWebSocket>

using velk::Json;
using velk::platform::HttpError;
using velk::testing::apiFailure;
using velk::testing::FakeSocket;
using velk::testing::json;
using velk::testing::run;
using velk::testing::ScriptedReply;
using velk::testing::SocketScript;
using velk::testing::Started;
using velk::workspace::AbortTrigger;
using velk::workspace::FormatError;
using velk::workspace::OpenSocket;
using velk::workspace::VelkApi;
using velk::workspace::VelkApiError;

namespace {

// Keeps the keys in the order they were sent and keeps repeats, so comparing the list pins the
// order and shows any extra parameter.
QStringList queryKeys(const velk::testing::RecordedRequest& request)
{
    QStringList keys;
    for (const auto& [key, value] : request.query.queryItems()) {
        keys << key;
    }
    return keys;
}

// Chunks go out as given, with no line break added, so a caller can split one line over two chunks
// or leave the last line open. Tests that need a fixed-length or cut-off body switch chunked off
// again on the returned reply.
ScriptedReply ndjson(QList<QByteArray> chunks, int status = 200)
{
    ScriptedReply reply;
    reply.status = status;
    reply.addHeader("Content-Type", "application/x-ndjson");
    reply.chunks = std::move(chunks);
    reply.chunked = true;
    return reply;
}

} // namespace

class VelkApiStreamsTest : public QObject {
    Q_OBJECT

    velk::testing::ServiceFixture _f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_f.start()); }
    // Qt Test runs this before every data row. Later checks such as requests().at(0) and
    // requestCount() == 0 count from this reset, and the sign-in has to follow it so that the
    // expected session cookie is there.
    void init()
    {
        _f.reset();
        _f.signIn(QStringLiteral("acc-1"));
    }
    // Releases the client here, ahead of the fixture's own destruction along with the test object.
    void cleanupTestCase() { _f.api.reset(); }

    // --- Sockets -------------------------------------------------------------

    void openersSendTheirQueryCookieAndOrigin_data()
    {
        // The opener column is a key local to this test, mapped to a client call in the test body.
        // The query column is compared in its raw, still encoded form, so both parameter order and
        // escaping count.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::newRow("quotes") << "quote" << "acc-1" << "/api/trading/stream"
                                << "instrument=XAU_USD&symbol=XAUUSD.m&events=1&accountId=acc-1";
        // An empty account drops accountId from the query altogether instead of sending it empty,
        // while asking for executions appends channel=execution.
        QTest::newRow("executions without account")
            << "execution" << "" << "/api/trading/stream" << "instrument=XAU_USD&symbol=XAUUSD.m&events=1&channel=execution";
        // The chart stream carries no accountId even though an account is set for this row.
        QTest::newRow("chart prices") << "chart" << "acc-1" << "/api/market/stream" << "instrument=EUR_USD";
        // The room is "r 1" once decoded. The query must arrive as r%201: decoding it on the way
        // would put a bare space there, and encoding it again would give r%25201.
        QTest::newRow("chat") << "chat" << "acc-1" << "/api/chat/socket" << "room=r%201&since=5";
        QTest::newRow("chat channel") << "channel" << "acc-1" << "/api/chat/channel" << "";
        QTest::newRow("order flow") << "flow" << "acc-1" << "/api/order-flow/stream"
                                    << QStringLiteral("instrument=") + velk::workspace::defaultOrderFlowInstrument;
    }

    void openersSendTheirQueryCookieAndOrigin()
    {
        QFETCH(QString, opener);
        QFETCH(QString, account);
        QFETCH(QString, path);
        QFETCH(QString, query);
        _f.api->setAccountId(account);
        // In a SocketScript the first value is the HTTP status to refuse with, 0 meaning accept;
        // the second holds the handshake back until it is released; the list holds the frames to
        // send after accepting.
        _f.fake.onSocket(path, SocketScript{0, false, {QStringLiteral("hello")}});
        // Taken before the opener runs, so that index `before` is the handshake this row causes.
        const qsizetype before = _f.fake.socketHandshakes().size();
        VelkApi& api = *_f.api;
        // The last branch takes whatever name was not matched above, which is how the "flow" row
        // reaches the order flow opener.
        QCoro::Task<OpenSocket> task = opener == QLatin1String("quote") ? api.openQuoteStream(QStringLiteral("XAU_USD"), QStringLiteral("XAUUSD.m"))
            : opener == QLatin1String("execution") ? api.openQuoteStream(QStringLiteral("XAU_USD"), QStringLiteral("XAUUSD.m"), true)
            : opener == QLatin1String("chart")     ? api.openChartPriceStream(QStringLiteral("EUR_USD"))
            : opener == QLatin1String("chat")      ? api.openChatStream(QStringLiteral("/api/chat/socket?room=r%201&since=5"))
            : opener == QLatin1String("channel")   ? api.openChatStream(QStringLiteral("/api/chat/channel"))
                                                   : api.openOrderFlowStream();
        OpenSocket open = run(std::move(task));
        QVERIFY(open.socket);
        QCOMPARE(open.socket->state(), QAbstractSocket::ConnectedState);
        QVERIFY(open.socket->requestUrl().scheme() == QLatin1String("ws"));

        QCOMPARE(_f.fake.socketHandshakes().size(), before + 1);
        const auto handshake = _f.fake.socketHandshakes().at(before);
        QCOMPARE(handshake.path, path);
        QCOMPARE(handshake.rawQuery, query);
        QCOMPARE(handshake.header("Cookie"), QByteArray("better-auth.session_token=token-1"));
        QCOMPARE(handshake.header("Origin"), _f.fake.origin().toLatin1());

        // A frame the service sends with the handshake is not lost.
        QStringList frames;
        // The greeting may arrive before the caller has connected to the socket's signal, in which
        // case the opener hands it over in `early`. Reading that list and then connecting, with no
        // event loop turn in between, leaves no gap for a frame to slip through. std::get throws
        // if the frame is not text.
        for (const auto& frame : open.early) {
            frames << std::get<QString>(frame);
        }
        connect(open.socket.get(), &QWebSocket::textMessageReceived, this, [&frames](const QString& text) { frames << text; });
        // Returns at once if the greeting was already in `early`. The comparison after it wants
        // exactly one entry, so a frame delivered by both routes would fail.
        QVERIFY(velk::testing::spinUntil([&] { return !frames.isEmpty(); }, 2000));
        QCOMPARE(frames, QStringList{QStringLiteral("hello")});
    }

    void refusedOpenersConnectNowhere_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("sentence");
        // Doubles as a switch: 401 makes the test sign out first, while 0 marks a refusal that has
        // no HTTP status because the argument itself was turned down.
        QTest::addColumn<int>("status");
        const QString symbol = QStringLiteral("Select an exact broker symbol.");
        const QString unsupported = QStringLiteral("Unsupported mobile request.");
        QTest::newRow("one-character symbol") << "quote" << "X" << symbol << 0;
        QTest::newRow("symbol with a slash") << "quote" << "XAU/USD" << symbol << 0;
        // One character too long, as the first row is one too short; the rows between and after
        // them cover a forbidden character and the wrong letter case.
        QTest::newRow("41-character symbol") << "quote" << QString(41, QLatin1Char('A')) << symbol << 0;
        QTest::newRow("lower-case instrument") << "quoteInstrument" << "xau_usd" << symbol << 0;
        QTest::newRow("chart instrument") << "chart" << "XAUUSD" << "Choose a supported market." << 0;
        QTest::newRow("other chat path") << "chat" << "/api/chat/rooms" << unsupported << 0;
        QTest::newRow("chat path below the socket") << "chat" << "/api/chat/socket/x" << unsupported << 0;
        QTest::newRow("chat on another host") << "chat" << "@evil.example/api/chat/socket" << unsupported << 0;
        QTest::newRow("chat on another port") << "chat" << ":1/api/chat/socket" << unsupported << 0;
        QTest::newRow("no session") << "flow" << "" << "Please sign in to Quenzar Velk." << 401;
    }

    void refusedOpenersConnectNowhere()
    {
        QFETCH(QString, opener);
        QFETCH(QString, argument);
        QFETCH(QString, sentence);
        QFETCH(int, status);
        VelkApi& api = *_f.api;
        const qsizetype before = _f.fake.socketHandshakes().size();
        if (status == 401) {
            api.setSession(std::nullopt);
        }
        QCoro::Task<OpenSocket> task = opener == QLatin1String("quote") ? api.openQuoteStream(QStringLiteral("XAU_USD"), argument)
            : opener == QLatin1String("quoteInstrument") ? api.openQuoteStream(argument, QStringLiteral("XAUUSD"))
            : opener == QLatin1String("chart")           ? api.openChartPriceStream(argument)
            : opener == QLatin1String("chat")            ? api.openChatStream(argument)
                                                         : api.openOrderFlowStream();
        const auto failure = apiFailure(std::move(task));
        QVERIFY(failure);
        QCOMPARE(failure->message(), sentence);
        QCOMPARE(failure->status(), status);
        // The condition is never true, so this turns the event loop for the full 20 ms and its
        // result is ignored. A stray connection gets time to reach the fake; without the pause the
        // unchanged count below would prove little.
        velk::testing::spinUntil([] { return false; }, 20);
        QCOMPARE(_f.fake.socketHandshakes().size(), before);
    }

    void lateOrderFlowSocketIsClosed()
    {
        _f.fake.onSocket("/api/order-flow/stream", SocketScript{0, true, {}});
        Started<OpenSocket> open(_f.api->openOrderFlowStream());
        // The clock may move only once the handshake has reached the fake, so that the time limit
        // is tested on an opener that is really in flight.
        QVERIFY(velk::testing::spinUntil([&] { return _f.fake.heldHandshakeCount() == 1; }));
        _f.clock->advance(VelkApi::lateSocketLimitMs - 1);
        // One millisecond short of the limit the call is still pending; the next millisecond ends
        // it, which fixes the limit exactly.
        QVERIFY(!open.done());
        _f.clock->advance(1);
        const auto failure = open.failure<HttpError>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpError::Kind::timeout);

        // Letting the upgrade through after the caller has had its timeout produces a connected
        // socket that nobody owns. The client has to close it itself, or it would stay open on the
        // service.
        _f.fake.releaseHandshakes();
        FakeSocket* late = _f.fake.waitForSocket();
        QVERIFY(late);
        QVERIFY(late->waitForClosed());
    }

    void refusedUpgradeReachesTheCaller()
    {
        _f.fake.onSocket("/api/market/stream", SocketScript{403, false, {}});
        const auto failure = Started<OpenSocket>(_f.api->openChartPriceStream(QStringLiteral("XAU_USD"))).failure<HttpError>();
        QVERIFY(failure);
        // The clock is not moved here, and the kind is checked so that a refusal cannot be
        // mistaken for the time limit. For this stream even a 403 arrives as an HttpError, unlike
        // the order flow stream below.
        QVERIFY(failure->kind() != HttpError::Kind::timeout);
    }

    void refusedOrderFlowUpgradeCarriesItsStatus_data()
    {
        // The refusal is what the service answers, the status is what the caller sees. A status of
        // 0 means the failure stays a plain HttpError: 401 and 403 are turned into a VelkApiError
        // with that status, 503 is not.
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("status");
        QTest::newRow("unauthorised") << 401 << 401;
        QTest::newRow("forbidden") << 403 << 403;
        QTest::newRow("unavailable") << 503 << 0;
    }
    void refusedOrderFlowUpgradeCarriesItsStatus()
    {
        QFETCH(int, refusal);
        QFETCH(int, status);
        _f.fake.onSocket("/api/order-flow/stream", SocketScript{refusal, false, {}});
        Started<OpenSocket> open(_f.api->openOrderFlowStream());
        if (status != 0) {
            const auto failure = open.failure<VelkApiError>();
            QVERIFY(failure);
            QCOMPARE(failure->status(), status);
        } else {
            QVERIFY(open.failure<HttpError>());
        }
    }

    // --- Research ------------------------------------------------------------

    void research_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome"); // the report as JSON, or the failure's sentence
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<int>("progress");
        const QByteArray result = R"({"type":"result","result":{"score":1}})";
        const QString ended = QStringLiteral("Research ended before the complete result arrived. Please try again.");
        // Both events reach the callback, yet a stream that ends without a result line is a
        // failure even under status 200.
        QTest::newRow("progress only")
            << QList<QByteArray>{"{\"type\":\"progress\",\"step\":1}\n", "{\"type\":\"progress\",\"step\":2}\n"} << 200
            << ended << 0 << 2;
        // A result is not final when it arrives: an error line after it still fails the whole
        // request. The separate "\n" literal is needed because a raw string would keep the
        // backslash and the n as two characters.
        QTest::newRow("result then error")
            << QList<QByteArray>{result + "\n", R"({"type":"error","message":"Data feed failed."})" "\n"} << 200
            << "Data feed failed." << 0 << 0;
        QTest::newRow("error without message")
            << QList<QByteArray>{R"({"type":"error"})" "\n"} << 200 << "Research did not complete." << 0 << 0;
        // The first chunk ends in \r and the second starts with \n, so one line end straddles the
        // two. The second chunk also stops after ten bytes of the result, {"type":"r, and the
        // third brings the rest. Blank lines must be skipped and the partial line kept, giving one
        // progress event and one report.
        QTest::newRow("empty lines and line ends of every kind")
            << QList<QByteArray>{"\n\r\n{\"type\":\"progress\"}\r", "\n\n" + result.left(10), result.mid(10) + "\r\n\n"}
            << 200 << R"({"score":1})" << 0 << 1;
        // What is left in the buffer when the stream ends is still read as a line.
        QTest::newRow("last line without a line break") << QList<QByteArray>{result} << 200 << R"({"score":1})" << 0 << 0;
        QTest::newRow("later result replaces")
            << QList<QByteArray>{result + "\n" + R"({"type":"result","result":{"score":2}})"} << 200 << R"({"score":2})"
            << 0 << 0;
        // An unknown type fails the request; it is not skipped.
        QTest::newRow("unknown type")
            << QList<QByteArray>{R"({"type":"done"})" "\n"} << 200 << "Invalid research response. Please try again." << 0
            << 0;
        QTest::newRow("result without report")
            << QList<QByteArray>{R"({"type":"result","result":[]})" "\n"} << 200
            << "Invalid research response. Please try again." << 0 << 0;
        // From here on the HTTP status itself is a failure. The body is then read as one JSON
        // object whose error text becomes the message, and the status is passed on to the caller.
        QTest::newRow("refused") << QList<QByteArray>{R"({"error":"Research quota used."})"} << 429
                                 << "Research quota used." << 429 << 0;
        QTest::newRow("refused without text") << QList<QByteArray>{"{}"} << 503 << "Research is unavailable." << 503 << 0;
        QTest::newRow("refused with a page of text")
            << QList<QByteArray>{"<html>Bad gateway</html>"} << 502 << "Research is unavailable." << 502 << 0;
        // The byte 0xff cannot occur in UTF-8, so the error text is not used and the general
        // sentence appears, as it does for an empty object or an HTML page.
        QTest::newRow("refused with bytes that are not UTF-8")
            << QList<QByteArray>{"{\"error\":\"\xff\"}"} << 500 << "Research is unavailable." << 500 << 0;
    }

    void research()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        QFETCH(int, errorStatus);
        QFETCH(int, progress);
        ScriptedReply reply = ndjson(chunks, status);
        // The small gap keeps the chunks apart on the wire; sent back to back they could arrive as
        // one read and the split-line row would test nothing.
        reply.chunkDelayMs = 5;
        _f.fake.on("POST", "/api/mobile/research", reply);
        int progressed = 0;
        Started<Json> research(_f.api->research(json(R"({"symbol":"XAUUSD"})"), [&](const Json& event) {
            // Only progress events may reach the callback. A mismatch leaves the lambda before the
            // count goes up, so the total at the end is wrong as well.
            QCOMPARE(event["type"], Json("progress"));
            ++progressed;
        }));
        QVERIFY(research.waitDone());
        // A leading brace tells an expected report from an expected sentence.
        if (outcome.startsWith(QLatin1Char('{'))) {
            QVERIFY(research.value());
            QCOMPARE(*research.value(), velk::models::decodeJson(outcome.toUtf8()));
        } else {
            const auto failure = research.failure<VelkApiError>();
            QVERIFY(failure);
            QCOMPARE(failure->message(), outcome);
            QCOMPARE(failure->status(), errorStatus);
        }
        // Compared for failing rows too, since events delivered before a failure still count.
        QCOMPARE(progressed, progress);

        const auto request = _f.fake.requests().at(0);
        QCOMPARE(request.header("Accept"), QByteArray("application/x-ndjson"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Cookie"), QByteArray("better-auth.session_token=token-1"));
        QCOMPARE(request.header("Origin"), _f.fake.origin().toLatin1());
        // Research is sent without an account header although the fixture is signed in with an
        // account.
        QVERIFY(!request.hasHeader("x-velk-account-id"));
        QCOMPARE(request.body, QByteArray(R"({"symbol":"XAUUSD"})"));
    }

    void researchLineThatIsNotAnObject()
    {
        // Valid JSON, but an array. That gives a FormatError, whereas an object of unknown type
        // gives a VelkApiError.
        _f.fake.on("POST", "/api/mobile/research", ndjson({"[1,2]\n"}));
        const auto failure = Started<Json>(_f.api->research(Json::object(), {})).failure<FormatError>();
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("Invalid research event."));
    }

    void researchLongerThanTheCap()
    {
        // One line that never ends: refused as soon as it passes the cap, not held whole.
        ScriptedReply reply = ndjson({QByteArray(int(VelkApi::maxResearchChars) + 1, 'x')});
        reply.chunked = false;
        _f.fake.on("POST", "/api/mobile/research", reply);
        Started<Json> research(_f.api->research(Json::object(), {}));
        QVERIFY(research.waitDone(60'000)); // megabytes through loopback on a possibly loaded machine
        const auto failure = research.failure<VelkApiError>();
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("This research report is too large. Choose a shorter period."));
        QCOMPARE(failure->status(), 0);
    }

    void researchThatFallsSilent()
    {
        // The second chunk is due after a minute of real time, far longer than the test runs, so
        // the stream stays open and silent after its first event.
        ScriptedReply reply = ndjson({"{\"type\":\"progress\"}\n", "{}\n"});
        reply.chunkDelayMs = 60'000;
        _f.fake.on("POST", "/api/mobile/research", reply);
        int progressed = 0;
        Started<Json> research(_f.api->research(Json::object(), [&](const Json&) { ++progressed; }));
        // Waiting for the first event puts the head and that line behind us, so the clock steps
        // below measure silence in the stream and not the wait for an answer.
        QVERIFY(velk::testing::spinUntil([&] { return progressed == 1; }));
        _f.clock->advance(VelkApi::researchIdleLimitMs - 1);
        QVERIFY(!research.done());
        _f.clock->advance(1);
        const auto failure = research.failure<VelkApiError>();
        QVERIFY(failure);
        QCOMPARE(failure->message(),
                 QStringLiteral("Research stopped receiving data. Please retry when the connection recovers."));
    }

    void researchThatCannotReachTheService_data()
    {
        QTest::addColumn<bool>("head");
        QTest::newRow("no head within 25 s") << false;
        QTest::newRow("connection dropped while streaming") << true;
    }

    void researchThatCannotReachTheService()
    {
        QFETCH(bool, head);
        ScriptedReply reply = ndjson({"{\"type\":\"progress\"}\n"});
        reply.neverAnswer = !head;
        reply.chunked = false;
        // The progress line is 20 bytes long, so 980 of the promised 1000 never come. In the other
        // row neverAnswer keeps the head back and the client's own limit has to end the call.
        reply.contentLength = 1000; // more than is sent: the connection closes mid-body
        _f.fake.on("POST", "/api/mobile/research", reply);
        Started<Json> research(_f.api->research(Json::object(), {}));
        if (!head) {
            QVERIFY(_f.fake.waitForRequests(1));
            _f.clock->advance(VelkApi::headLimitMs - 1);
            // Spins for up to 50 ms of real time and expects the call to be still pending at the
            // end, one millisecond before the limit.
            QVERIFY(!velk::testing::spinUntil([&] { return research.done(); }, 50));
            _f.clock->advance(1);
        }
        const auto failure = research.failure<VelkApiError>();
        QVERIFY(failure);
        // Both ways of losing the service give the same sentence and no status, even when a 200
        // head had already arrived.
        QCOMPARE(failure->message(), VelkApi::researchUnreachableMessage());
        QCOMPARE(failure->status(), 0);
    }

    void researchAborted_data()
    {
        QTest::addColumn<bool>("afterHead");
        QTest::newRow("before the head") << false;
        QTest::newRow("while streaming") << true;
    }

    void researchAborted()
    {
        QFETCH(bool, afterHead);
        ScriptedReply reply = ndjson({"{\"type\":\"progress\"}\n", "{}\n"});
        reply.chunkDelayMs = 60'000;
        if (!afterHead) {
            reply.neverAnswer = true;
        }
        _f.fake.on("POST", "/api/mobile/research", reply);
        // Declared before the request that keeps a pointer to it, so it is destroyed after that
        // request.
        AbortTrigger trigger;
        int progressed = 0;
        Started<Json> research(_f.api->research(Json::object(), [&](const Json&) { ++progressed; }, &trigger));
        // Aborting is timed by what has been observed: one event received for the streaming row,
        // the request seen by the fake for the other.
        QVERIFY(afterHead ? velk::testing::spinUntil([&] { return progressed == 1; }) : _f.fake.waitForRequests(1));
        trigger.abort();
        const auto failure = research.failure<HttpError>();
        QVERIFY(failure);
        // A cancel by the caller comes back as an interrupted HttpError, not as the sentence for
        // an unreachable service, so the two can be told apart.
        QCOMPARE(failure->kind(), HttpError::Kind::interrupted);
    }

    void researchNeedsASession()
    {
        // Without a session the call fails with 401 on the client's side; the request count shows
        // that nothing was sent.
        _f.api->setSession(std::nullopt);
        const auto failure = apiFailure(_f.api->research(Json::object(), {}));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 401);
        QCOMPARE(_f.fake.requestCount(), 0);
    }

    // --- Uploads -------------------------------------------------------------

    void uploads_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // the reply as JSON, or the failure's sentence
        QTest::newRow("feed part") << "feed" << 200 << QByteArray(R"({"etag":"e1"})") << R"({"etag":"e1"})";
        // A successful upload whose reply is not JSON still succeeds and yields an empty object.
        QTest::newRow("chat part, body not JSON") << "chat" << 200 << QByteArray("OK") << "{}";
        QTest::newRow("too large") << "feed" << 413 << QByteArray(R"({"error":"Part too large."})")
                                   << "Part too large.";
        // With no usable error text in the body, the message falls back to a fixed sentence while
        // the status is kept.
        QTest::newRow("HTML failure") << "chat" << 500 << QByteArray("<html></html>")
                                      << "This attachment could not be sent.";
    }

    void uploads()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        const QString path = target == QLatin1String("feed") ? QStringLiteral("/api/quenzar-feed/media")
                                                             : QStringLiteral("/api/chat/media");
        _f.fake.on("PUT", path, ScriptedReply::json(status, body));
        // The length is given because the first byte is zero: without it the text would end there
        // and the array would be empty. The six bytes are 0, 1 and the letters of "part".
        const QByteArray bytes("\x00\x01part", 6);
        // Made of characters that mean something in a query. Left unescaped, the & would end the
        // value at "u" and start a second key named 1, and the + could be read as a space.
        const QString upload = QStringLiteral("u&1=+%");
        Started<Json> sent(target == QLatin1String("feed") ? _f.api->uploadFeedPart(upload, QStringLiteral("thumb"), bytes)
                                                           : _f.api->uploadChatPart(upload, QStringLiteral("thumb"), bytes));
        if (outcome.startsWith(QLatin1Char('{'))) {
            QVERIFY(sent.value());
            QCOMPARE(*sent.value(), velk::models::decodeJson(outcome.toUtf8()));
        } else {
            const auto failure = sent.failure<VelkApiError>();
            QVERIFY(failure);
            QCOMPARE(failure->message(), outcome);
            QCOMPARE(failure->status(), status);
        }
        const auto request = _f.fake.requests().at(0);
        QCOMPARE(request.method, QByteArray("PUT"));
        // Exactly these two keys in this order; a badly escaped upload id would show up here as an
        // extra key.
        QCOMPARE(queryKeys(request), (QStringList{QStringLiteral("upload"), QStringLiteral("part")}));
        QCOMPARE(request.queryValue(QStringLiteral("upload")), upload);
        QCOMPARE(request.queryValue(QStringLiteral("part")), QStringLiteral("thumb"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(request.header("Cookie"), QByteArray("better-auth.session_token=token-1"));
        QCOMPARE(request.body, bytes);
    }

    void uploadFailures()
    {
        ScriptedReply silent;
        silent.neverAnswer = true;
        _f.fake.on("PUT", "/api/chat/media", silent);
        Started<Json> slow(_f.api->uploadChatPart(QStringLiteral("u"), QStringLiteral("1"), QByteArray("x")));
        QVERIFY(_f.fake.waitForRequests(1));
        // Uploads wait for the head under their own limit, tested at its edge like the others.
        _f.clock->advance(VelkApi::uploadHeadLimitMs - 1);
        QVERIFY(!slow.done());
        _f.clock->advance(1);
        QCOMPARE(slow.failure<VelkApiError>()->message(),
                 QStringLiteral("The upload is taking too long. Check your connection."));

        ScriptedReply dropped = ScriptedReply::json(200, "{}");
        dropped.closeAfterHead = true;
        // The body is two bytes but fifty are promised, and the connection closes early. The 200
        // already received must not count as success, and the failure reports status 0, not 200.
        dropped.contentLength = 50;
        _f.fake.on("PUT", "/api/quenzar-feed/media", dropped);
        const auto interrupted = apiFailure(_f.api->uploadFeedPart(QStringLiteral("u"), QStringLiteral("2"), QByteArray("x")));
        QVERIFY(interrupted);
        QCOMPARE(interrupted->message(), QStringLiteral("The upload was interrupted. Check your connection."));
        QCOMPARE(interrupted->status(), 0);

        // uploadPart takes the path from its caller, so it has to turn down paths that do not
        // accept uploads. The last check shows the refusal comes before any request is made.
        const auto elsewhere = apiFailure(_f.api->uploadPart(QStringLiteral("/api/account"), QStringLiteral("u"),
                                                             QStringLiteral("1"), QByteArray("x")));
        QVERIFY(elsewhere);
        QCOMPARE(elsewhere->message(), QStringLiteral("Unsupported mobile request."));
        QCOMPARE(_f.fake.requestsTo("/api/account").size(), 0);
    }
};

// Runs the slots without a GUI. The class has Q_OBJECT and is defined in a source file, so its moc
// output must be included after it, as the next line does.
VELK_TEST_GUILESS_MAIN(VelkApiStreamsTest)
#include "test_velk_api_streams.moc"
