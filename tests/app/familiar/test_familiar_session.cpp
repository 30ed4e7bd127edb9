/*
 * Exercises the request gateway that stands between the workspace's service client and the
 * service, against a local fake server and a hand-moved clock. Requests built by the fixture go
 * through the gateway, which refuses them with a typed error or forwards them marked with the
 * hosted account. The tests then compare the error or reply with what the fake server recorded.
 * The gateway reads the fixture's two flags through callbacks, so a test can change the session or
 * the open account while a request is under way. Setup builds a new clock, session, account and
 * gateway for each data row, and the server is started once and only cleared.
 */
#include "app/auth/early_reads.h"
#include "app/familiar/familiar_session.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api.h"

#include <QtTest>

using velk::Json;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::EarlyReads;
using velk::app::FamiliarSessionClient;
using velk::app::FamiliarSessionOptions;
using velk::app::SessionCredential;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::platform::HttpError;
using velk::platform::HttpReply;
using velk::platform::HttpRequest;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::FakeService;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::workspace::VelkApi;
using velk::workspace::VelkApiError;

namespace {

// Serves both as the clock's start and as the base of the service time in setup readings, so an
// offset of 0 means the two agree exactly.
constexpr qint64 startMillis = 1767225600000;
// A well-formed UUID used as a fund id and as a removal request id. It differs from the request id
// in the connect body.
const QString otherUuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

} // namespace

// Members are destroyed in reverse order of declaration, so the gateway goes before the clocks and
// session it was built from. Keep it declared after them.
class FamiliarSessionTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // Clocks from earlier rows stay alive here until the fixture itself goes. The gateway and
    // other clients hold plain pointers or references to a clock, and work left pending from a row
    // could still touch it.
    std::vector<std::unique_ptr<ManualClock>> _retiredClocks;
    std::unique_ptr<ManualClock> _clock;
    std::unique_ptr<VelkClock> _velkClock;
    std::shared_ptr<const AuthSession> _session;
    std::optional<VelkAccount> _account;
    // Read by the gateway's callback at the moment it asks, not when the gateway is built, so
    // flipping it in a test takes effect at once.
    bool _open = true;   // the hosted account is the one open
    bool _listed = true; // the session is current and the account listed
    std::shared_ptr<FamiliarSessionClient> _gateway;

    // Dereferences the parse result unchecked, so the fake service must already be running and
    // have a valid origin.
    ServiceOrigin origin() const { return *ServiceOrigin::parse(_fake.origin()); }

    // With enrolment only, the client is built without an account, as for a member who has none
    // open. A lent HTTP client is handed over entirely, and the default passes none.
    std::shared_ptr<FamiliarSessionClient> gateway(bool enrollmentOnly = false,
                                                   std::unique_ptr<velk::platform::HttpClient> lent = nullptr)
    {
        FamiliarSessionOptions options;
        // Captures the fixture, not the flag's value, so the client must not outlive the fixture.
        options.isSessionCurrent = [this] { return _listed; };
        options.enrollmentOnly = enrollmentOnly;
        options.origin = origin();
        // Plain pointers to the fixture's clocks. The Velk clock is replaced for each row without
        // being retired, so a client must be released before the next setup runs.
        options.clock = _velkClock.get();
        options.timers = _clock.get();
        return std::make_shared<FamiliarSessionClient>(enrollmentOnly ? std::nullopt : _account, std::move(lent),
                                                       [this] { return _open; }, _session, std::move(options));
    }

    // A request as the workspace's service client sends it.
    HttpRequest request(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {}) const
    {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(_fake.origin() + pathAndQuery);
        request.headers.append("Accept", "application/json");
        // Origin and cookie match the fixture's origin and session credential exactly. The refusal
        // rows start from this valid request and spoil one thing at a time.
        request.headers.append("Origin", origin().header().toUtf8());
        request.headers.append("Cookie", "better-auth.session_token=tok-1");
        // A request without a body gets no content type either, so a GET looks like a plain read.
        if (!body.isEmpty()) {
            request.headers.append("Content-Type", "application/json; charset=utf-8");
            request.body = body;
        }
        return request;
    }

    // Takes a plain pointer because it waits for the task before returning. The caller has to keep
    // that client alive only for the call.
    std::unique_ptr<HttpReply> send(HttpRequest request, FamiliarSessionClient* through = nullptr)
    {
        return awaitTask((through ? through : _gateway.get())->send(std::move(request), 5000));
    }

    // Reads what is left of the reply, up to 1,000,000 bytes, far more than the scripted bodies
    // used with it.
    QByteArray body(HttpReply& reply) { return awaitTask(reply.readAll(1000000, 5000)); }

    // The connect body that passes its rule.
    static QByteArray connectBody()
    {
        // Broker, login and server equal those of the fixture's account and of the setup reading.
        // Changing one here without the others would make the connect tests fail for a different
        // reason.
        return QByteArray("{\"action\":\"connect\",\"broker\":\"Velk Markets\",\"login\":\"51234567\",\"server\":\"Velk-Live\","
                          "\"password\":\"pw\",\"requestId\":\"7d444840-9dc0-11d1-b245-5ffdce74fad2\",\"instrument\":\"XAUUSD\","
                          "\"consent\":true}");
    }

    // The extra text goes in just before the closing brace, so it must begin with a comma, as in
    // ,"setupState":"failed". The offset moves only the service time: -29999 gives a reading
    // 29,999 ms behind the clock.
    static QByteArray setupReading(const QByteArray& extra = {}, qint64 offsetMs = 0)
    {
        return "{\"serverTime\":" + QByteArray::number(startMillis + offsetMs)
            + ",\"login\":\"51234567\",\"server\":\"Velk-Live\",\"broker\":\"Velk Markets\",\"approved\":true,"
              "\"serviceReady\":true,\"setupCanSubmit\":true,\"setupAvailability\":\"ready\""
            + extra + "}";
    }

private Q_SLOTS:
    // The server runs once for the whole class, since each later setup needs its origin to build a
    // gateway.
    void initTestCase() { QVERIFY(_fake.start()); }

    // Qt Test calls this before each data row as well as before each plain test, so a row that
    // closes the gateway, moves the clock or flips a flag does not affect the next one.
    void init()
    {
        // Replies and recorded requests are both dropped, because the tests count requests from
        // zero and script their own answers.
        _fake.clearReplies();
        _fake.clearRequests();
        // Bots reads are answered by default. A refusal row that was wrongly let through would
        // therefore succeed instead of failing for lack of a scripted reply.
        _fake.on("GET", "/api/bots", ScriptedReply::json(200, "{\"bots\":[]}"));
        // Empty only on the first run. Later the old clock is moved aside before the new one takes
        // its place, which also keeps it valid for the old Velk clock until that is replaced.
        if (_clock) {
            _retiredClocks.push_back(std::move(_clock));
        }
        _clock = std::make_unique<ManualClock>(startMillis);
        _velkClock = std::make_unique<VelkClock>(*_clock);
        // The session expires 86,400,000 ms after the clock's start. The expiry row moves the
        // clock by 86,400,001 ms, one past that point.
        _session = std::make_shared<const AuthSession>(
            SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-1")),
            AuthIdentity{QStringLiteral("member_0001"), QStringLiteral("m@example.com"), QString()},
            QDateTime::fromMSecsSinceEpoch(_clock->nowMillis() + 86400000, QTimeZone::utc()));
        _account = VelkAccount(QStringLiteral("acc-1"), QStringLiteral("51234567"), QStringLiteral("Velk-Live"),
                               QStringLiteral("Velk Markets"), true);
        _open = true;
        _listed = true;
        // Comes last because the gateway takes the account, session and clock pointers as they are
        // at this moment.
        _gateway = gateway();
    }

    // Releases the gateway while the clocks it points to still exist, before the next setup
    // replaces them.
    void cleanup() { _gateway.reset(); }

    // Each row is a request plus one named change that the test applies before sending. An empty
    // change sends the request as built.
    void refusalsNeverReachTheService_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString reopen = velk::app::gatewayReopenAccount;
        const QString refused = velk::app::gatewayNotAdmitted;
        // A request that does not fit the hosted session or account gets 409 with the reopen
        // message. One that fits but has no admitted route, method or body gets 403 instead.
        QTest::newRow("closed") << QByteArray("GET") << "/api/bots" << QByteArray() << "close" << 409 << reopen;
        QTest::newRow("session expired") << QByteArray("GET") << "/api/bots" << QByteArray() << "expire" << 409 << reopen;
        QTest::newRow("another origin") << QByteArray("GET") << "/api/bots" << QByteArray() << "port" << 409 << reopen;
        QTest::newRow("fragment") << QByteArray("GET") << "/api/bots#x" << QByteArray() << "" << 409 << reopen;
        QTest::newRow("user information") << QByteArray("GET") << "/api/bots" << QByteArray() << "user" << 409 << reopen;
        QTest::newRow("cookie one character off") << QByteArray("GET") << "/api/bots" << QByteArray() << "cookie" << 409
                                                  << reopen;
        QTest::newRow("second cookie header") << QByteArray("GET") << "/api/bots" << QByteArray() << "cookie2" << 409
                                              << reopen;
        QTest::newRow("query naming another account") << QByteArray("GET") << "/api/bots?accountId=acc-2" << QByteArray()
                                                      << "" << 409 << reopen;
        // The first value is the hosted account, so a check that looked only at the first would
        // let this through.
        QTest::newRow("account named twice in the query")
            << QByteArray("GET") << "/api/bots?accountId=acc-1&accountId=acc-2" << QByteArray() << "" << 409 << reopen;
        QTest::newRow("second account header") << QByteArray("GET") << "/api/bots" << QByteArray() << "header2" << 409
                                               << reopen;
        // Only the write is refused here. The same state with a bots read is admitted, as the
        // first row of the admitted table shows.
        QTest::newRow("write while another account is open")
            << QByteArray("POST") << "/api/journal" << QByteArray("{}") << "switch" << 409 << reopen;
        QTest::newRow("assistant write") << QByteArray("POST") << "/api/assistant" << QByteArray("{\"q\":1}") << ""
                                         << 403 << refused;
        QTest::newRow("assistant read") << QByteArray("GET") << "/api/assistant" << QByteArray() << "" << 403 << refused;
        // The same write without the query is admitted, so the query counts as part of the route.
        QTest::newRow("scale-up write with a query")
            << QByteArray("POST") << "/api/scale-up?x=1" << QByteArray("{}") << "" << 403 << refused;
        QTest::newRow("scale-up write, enrolment only")
            << QByteArray("POST") << "/api/scale-up" << QByteArray("{}") << "enrol" << 403 << refused;
        QTest::newRow("bots read, enrolment only") << QByteArray("GET") << "/api/bots" << QByteArray() << "enrol" << 403
                                                   << refused;
        QTest::newRow("account patch, enrolment only")
            << QByteArray("PATCH") << "/api/account" << QByteArray("{}") << "enrol" << 403 << refused;
        // Journal accepts POST, so it is the method that is refused here, not the path.
        QTest::newRow("journal patch") << QByteArray("PATCH") << "/api/journal" << QByteArray("{}") << "" << 403
                                       << refused;
        QTest::newRow("activity delete") << QByteArray("DELETE") << "/api/activity" << QByteArray() << "" << 403
                                         << refused;
        QTest::newRow("head") << QByteArray("HEAD") << "/api/bots" << QByteArray() << "" << 403 << refused;
        // Both values are identical and still refused: the parameter may appear once, whatever it
        // says.
        QTest::newRow("removal read naming an account twice")
            << QByteArray("GET") << "/api/accounts/removal?accountId=primary-a&accountId=primary-a" << QByteArray() << ""
            << 403 << refused;
        // The first two parameters alone make an admitted read; adding x=1 is what turns it away.
        QTest::newRow("fund read with a third parameter")
            << QByteArray("GET") << QStringLiteral("/api/fund?view=picture&id=") + otherUuid + QStringLiteral("&x=1") << QByteArray() << "" << 403
            << refused;
        // The gold key XAU_USD is admitted on this same path, so the instrument inside the key
        // decides.
        QTest::newRow("drawings of another instrument")
            << QByteArray("PUT") << "/api/workspace?key=chart-drawings:BTC_USD" << QByteArray("{}") << "" << 403
            << refused;
        QTest::newRow("academy read with another query")
            << QByteArray("GET") << "/api/academy?pass=2" << QByteArray() << "" << 403 << refused;
        // The mismatch is inside the JSON body, so the gateway has to decode it before sending. It
        // gets the account-changed message rather than the reopen one.
        QTest::newRow("trading write for another account")
            << QByteArray("POST") << "/api/trading" << QByteArray("{\"accountId\":\"acc-2\"}") << "" << 409
            << velk::app::gatewayAccountChanged;
        QTest::newRow("trading write without account")
            << QByteArray("POST") << "/api/trading" << QByteArray("{}") << "enrol" << 403 << refused;
        // Bytes are exempt from the body's checks only as a media upload part.
        const QByteArray preview("{\"action\":\"preview\",\"accountId\":\"acc-2\"}");
        // Declaring the body as raw bytes must not skip the account check: acc-2 is still found
        // and answered with 409.
        QTest::newRow("trading write for another account, sent as bytes")
            << QByteArray("POST") << "/api/trading" << preview << "bytes" << 409 << velk::app::gatewayAccountChanged;
        QTest::newRow("journal write for another account, sent as bytes")
            << QByteArray("POST") << "/api/journal" << QByteArray("{\"accountId\":\"acc-2\"}") << "bytes" << 409
            << velk::app::gatewayAccountChanged;
        // The zero byte is built on its own because a plain string literal would end at it and
        // leave an empty body.
        QTest::newRow("bytes that are not JSON to a write path")
            << QByteArray("POST") << "/api/journal" << QByteArray(1, char(0)) + "{not json" << "bytes" << 403 << refused;
        QTest::newRow("bytes to the workspace document")
            << QByteArray("PUT") << "/api/workspace?key=preferences" << QByteArray("\x89PNG") << "bytes" << 403
            << refused;
        QTest::newRow("media part posted, not put")
            << QByteArray("POST") << "/api/chat/media?upload=u1&part=1" << QByteArray("\xff\xd8") << "bytes" << 403
            << refused;
        // Here the route is the media one but the content type is JSON, so the upload exemption
        // needs both the path and the byte type.
        QTest::newRow("media part as JSON")
            << QByteArray("PUT") << "/api/chat/media?upload=u1&part=1" << QByteArray("{}") << "" << 403 << refused;
        // A leading byte-order mark is part of the text the service reads.
        QTest::newRow("account named with a leading byte-order mark")
            << QByteArray("POST") << "/api/trading" << QByteArray("{\"accountId\":\"\\ufeffacc-1\"}") << "" << 409
            << velk::app::gatewayAccountChanged;
        QTest::newRow("account header with a leading byte-order mark")
            << QByteArray("GET") << "/api/bots" << QByteArray() << "bomHeader" << 409 << reopen;
    }
    void refusalsNeverReachTheService()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, message);
        HttpRequest sent = request(method, path, body);
        std::shared_ptr<FamiliarSessionClient> through = _gateway;
        if (change == u"close") {
            _gateway->close();
        } else if (change == u"expire") {
            // Moves the clock past the expiry while the flags stay true, so the refusal can come
            // only from the session's own end time.
            _clock->setNowMillis(_clock->nowMillis() + 86400001);
        } else if (change == u"port") {
            // The next port makes a different origin on the same host.
            sent.url.setPort(sent.url.port() + 1);
        } else if (change == u"user") {
            sent.url.setUserName(QStringLiteral("member"));
        } else if (change == u"cookie") {
            sent.headers.set("Cookie", "better-auth.session_token=tok-2");
        } else if (change == u"cookie2") {
            sent.headers.append("Cookie", "better-auth.session_token=tok-1");
        } else if (change == u"header2") {
            sent.headers.append("x-velk-account-id", "acc-1");
            sent.headers.append("x-velk-account-id", "acc-2");
        } else if (change == u"switch") {
            _open = false;
        } else if (change == u"enrol") {
            // Replaces the client used for sending; the one from setup stays unused in this row.
            through = gateway(true);
        } else if (change == u"bytes") {
            // Set replaces the JSON content type that the request got for its body, so only one
            // value is sent.
            sent.headers.set("Content-Type", "application/octet-stream");
        } else if (change == u"bomHeader") {
            // The literal is split in two because a, c and c are hex digits. Written together,
            // they would be read as part of the last \x escape.
            sent.headers.append("x-velk-account-id", "\xEF\xBB\xBF" "acc-1");
        }
        // Goes to the client directly because the refusal arrives as an exception from the task,
        // which the helper turns into an optional of the expected type.
        const std::optional<VelkApiError> error
            = velk::testing::failureOf<VelkApiError>(through->send(std::move(sent), 5000));
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->status(), status);
        // This flag belongs to connects stopped by the setup read, so an ordinary refusal must
        // leave it unset.
        QVERIFY(!error->setupNotAccepted());
        // Runs the event loop briefly so that a request sent by mistake has time to arrive.
        // Counting straight away could pass without proving anything.
        QTest::qWait(20);
        QCOMPARE(_fake.requestCount(), 0);
    }

    void admittedRequestsCarryTheHostedAccount_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("change");
        // Reads may go on for the hosted account while a different one is open.
        QTest::newRow("read while another account is open") << QByteArray("GET") << "/api/bots" << QByteArray() << "switch";
        QTest::newRow("read naming the hosted account") << QByteArray("GET") << "/api/bots?accountId=acc-1" << QByteArray()
                                                        << "header";
        // The query names another account, yet the header must still carry the hosted one, acc-1.
        QTest::newRow("removal read of another account")
            << QByteArray("GET") << QStringLiteral("/api/accounts/removal?accountId=primary-other&requestId=") + otherUuid << QByteArray()
            << "";
        QTest::newRow("scale-up write") << QByteArray("POST") << "/api/scale-up" << QByteArray("{\"plan\":1}") << "";
        QTest::newRow("affiliates write") << QByteArray("POST") << "/api/affiliates" << QByteArray("{\"a\":1}") << "";
        QTest::newRow("payout details write")
            << QByteArray("POST") << "/api/affiliates/payout-details" << QByteArray("{\"iban\":\"x\"}") << "";
        QTest::newRow("academy pass read") << QByteArray("GET") << "/api/academy?pass=1" << QByteArray() << "";
        QTest::newRow("fund picture read") << QByteArray("GET") << QStringLiteral("/api/fund?view=picture&id=") + otherUuid << QByteArray()
                                           << "";
        QTest::newRow("drawings of gold") << QByteArray("PUT") << "/api/workspace?key=chart-drawings:XAU_USD"
                                          << QByteArray("{\"revision\":0}") << "";
        // The body starts with a zero byte and is not valid JSON, so the row passes only if the
        // gateway forwards the part untouched.
        QTest::newRow("upload part, never decoded")
            << QByteArray("PUT") << "/api/quenzar-feed/media?upload=u1&part=1" << QByteArray(1, char(0)) + "{not json"
            << "upload";
        // Names an account other than the hosted one in the body and is still admitted, unlike a
        // trading or journal write that does so.
        QTest::newRow("account removal naming another account")
            << QByteArray("POST") << "/api/accounts/removal"
            << "{\"ownerId\":\"member_0001\",\"accountId\":\"primary-other\",\"requestId\":\"" + otherUuid.toUtf8()
                   + "\",\"confirm\":true,\"review\":\"r\"}"
            << "";
    }
    void admittedRequestsCarryTheHostedAccount()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, change);
        HttpRequest sent = request(method, path, body);
        if (change == u"switch") {
            _open = false;
        } else if (change == u"header") {
            sent.headers.append("x-velk-account-id", "acc-1");
        } else if (change == u"upload") {
            sent.headers.set("Content-Type", "application/octet-stream");
        }
        // Replies are scripted by path alone, so the query is cut off: /api/academy?pass=1 becomes
        // /api/academy.
        const QString plainPath = QUrl(path).path();
        _fake.on(method, plainPath, ScriptedReply::json(200, "{}"));
        const std::unique_ptr<HttpReply> reply = send(std::move(sent));
        QCOMPARE(reply->status(), 200);
        // Bodies are compared only for rows that have one. Asking for value(0) yields an empty
        // record instead of crashing if nothing was recorded.
        QCOMPARE(body.isEmpty() ? QByteArray() : _fake.requests().value(0).body, body);
        const QList<RecordedRequest> seen = _fake.requestsTo(plainPath);
        QCOMPARE(seen.size(), 1);
        // Compares the whole list, so a second copy fails too. This matters in the row whose
        // request already carries the header.
        QCOMPARE(seen.first().headerValues("x-velk-account-id"), QList<QByteArray>{"acc-1"});
    }

    // Malformed JSON in a body declared as JSON raises the decode error, not the gateway's own
    // refusal that the byte-typed rows get.
    void aBodyThatIsNotJsonIsAFormatError()
    {
        QVERIFY(velk::testing::failureOf<velk::models::JsonDecodeError>(
            _gateway->send(request("POST", QStringLiteral("/api/journal"), "{oops"), 5000)));
        QTest::qWait(20);
        QCOMPARE(_fake.requestCount(), 0);
    }

    void repliesLoseSetCookieAndRedirectsArriveAsTheyCame()
    {
        // One reply covers both rules: the Location must come through unchanged and the cookie
        // must be removed.
        _fake.on("GET", "/api/account",
                 ScriptedReply::json(302, "{}", {{"Location", "https://elsewhere.example/"},
                                                 {"Set-Cookie", "better-auth.session_token=tok-9; Path=/"}}));
        const std::unique_ptr<HttpReply> reply = send(request("GET", QStringLiteral("/api/account")));
        QCOMPARE(reply->status(), 302);
        QCOMPARE(reply->headers().value("location"), QByteArray("https://elsewhere.example/"));
        QVERIFY(!reply->headers().contains("set-cookie"));
        QCOMPARE(body(*reply), QByteArray("{}"));
        // A single request shows that the redirect was handed back and not followed.
        QCOMPARE(_fake.requestCount(), 1);
    }

    void theWorkspaceClientKeepsItsSessionAndGetsRefusalsUnchanged()
    {
        velk::workspace::VelkApiOptions options;
        options.origin = origin();
        // The gateway takes the place of the client's HTTP transport, so these calls pass through
        // the gateway's checks.
        VelkApi api(_gateway, std::make_shared<velk::workspace::MemorySessionVault>(), *_clock, *_clock,
                    std::move(options));
        const velk::workspace::VelkSession session(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-1"),
                                                   _session->expiresAt());
        api.setSession(session);
        api.setAccountId(QStringLiteral("acc-1"));
        // The reply offers two replacement cookies, tok-2 and tok-3. The client's session must
        // still be tok-1 afterwards.
        _fake.on("POST", "/api/journal",
                 ScriptedReply::json(200, "{\"ok\":true}",
                                     {{"Set-Cookie", "better-auth.session_token=tok-2; Path=/; Secure; HttpOnly"},
                                      {"Set-Cookie", "__Secure-better-auth.session_token=tok-3; Path=/; Secure"}}));
        const Json saved = awaitTask(api.post(QStringLiteral("/api/journal"), Json::object({{"note", "n"}})));
        QCOMPARE(saved.value("ok", false), true);
        QCOMPARE(api.session()->value(), QStringLiteral("tok-1"));

        const std::optional<VelkApiError> refused = velk::testing::failureOf<VelkApiError>(
            api.post(QStringLiteral("/api/assistant"), Json::object({{"prompt", "p"}})));
        QVERIFY(refused);
        // Message and status must be the gateway's own, not reworded by the client on the way up.
        QCOMPARE(refused->message(), velk::app::gatewayNotAdmitted);
        QCOMPARE(refused->status(), 403);
        QCOMPARE(_fake.requestsTo("/api/assistant").size(), 0);
    }

    void aReplyAfterTheSessionChangedIsCutOff_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("signOut");
        QTest::addColumn<int>("status"); // -1: delivered
        QTest::newRow("read after sign-out") << QByteArray("GET") << true << 409;
        // A write cut off after it was sent gets status 0, while a read gets 409, so the caller
        // can tell a write that reached the service from a refusal made beforehand.
        QTest::newRow("write after sign-out") << QByteArray("POST") << true << 0;
        QTest::newRow("write after the open account changed") << QByteArray("POST") << false << 0;
        // A read survives a change of the open account but not a sign-out. A write is cut off by
        // either.
        QTest::newRow("read after the open account changed") << QByteArray("GET") << false << -1;
    }
    void aReplyAfterTheSessionChangedIsCutOff()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, signOut);
        QFETCH(int, status);
        // The flags flip once the service has the request, which is after the gateway admitted it
        // and before the reply returns. Flipping them earlier would test a refusal instead.
        _fake.onRequest([this, signOut](const RecordedRequest&) -> std::optional<ScriptedReply> {
            _open = false;
            _listed = !signOut;
            return ScriptedReply::json(200, "{\"ok\":true}");
        });
        const QByteArray sentBody = method == "GET" ? QByteArray() : QByteArray("{}");
        const QString path = method == "GET" ? QStringLiteral("/api/bots") : QStringLiteral("/api/journal");
        QCoro::Task<std::unique_ptr<HttpReply>> sending = _gateway->send(request(method, path, sentBody), 5000);
        if (status < 0) {
            const std::unique_ptr<HttpReply> reply = awaitTask(std::move(sending));
            QCOMPARE(body(*reply), QByteArray("{\"ok\":true}"));
            return;
        }
        // The service did answer 200, so the error can come only from the check made on the reply.
        const std::optional<VelkApiError> error = velk::testing::failureOf<VelkApiError>(std::move(sending));
        QVERIFY(error);
        QCOMPARE(error->message(), velk::app::gatewaySessionChanged);
        QCOMPARE(error->status(), status);
    }

    void aSessionThatEndsBetweenChunksEndsTheStream_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::newRow("write") << QByteArray("POST") << 0;
        QTest::newRow("read") << QByteArray("GET") << 409;
    }
    void aSessionThatEndsBetweenChunksEndsTheStream()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        const QString path = QStringLiteral("/api/journal");
        ScriptedReply paused = ScriptedReply::json(200, {});
        paused.chunks = {"{\"ok\":", "true}"};
        paused.chunked = true;
        // The pause leaves time to read the first chunk and end the session before the second one
        // is sent.
        paused.chunkDelayMs = 300;
        _fake.on(method, path, paused);
        const std::unique_ptr<HttpReply> reply
            = send(request(method, path, method == "GET" ? QByteArray() : QByteArray("{}")));
        const std::optional<QByteArray> first = awaitTask(reply->readChunk(5000));
        QCOMPARE(first, std::optional<QByteArray>("{\"ok\":"));
        // The reply head and first chunk are already delivered, so the session has to be checked
        // again as the body is read.
        _open = false;
        _listed = false;
        // The workspace client passes the gateway's own error on unchanged,
        // so the reader must see that error, not a broken transfer.
        const std::optional<VelkApiError> cut = velk::testing::failureOf<VelkApiError>(reply->readChunk(5000));
        QVERIFY(cut);
        QCOMPARE(cut->message(), velk::app::gatewaySessionChanged);
        QCOMPARE(cut->status(), status);
        // Once cut, the reply stays cut: reading the rest by another method fails with the same
        // kind of error.
        QVERIFY(velk::testing::failureOf<VelkApiError>(reply->readAll(1000, 5000)));
    }

    void anMt5ConnectWaitsForTheSetupRead_data()
    {
        QTest::addColumn<QByteArray>("reading");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        QTest::newRow("ready") << setupReading() << 200 << true;
        // A cancelled setup passes only when the reading also says it can be retried; the next row
        // drops that field and is refused.
        QTest::newRow("cancelled and retryable")
            << setupReading(",\"setupState\":\"cancelled\",\"setupCanRetry\":true") << 200 << true;
        QTest::newRow("cancelled, not retryable") << setupReading(",\"setupState\":\"cancelled\"") << 200 << false;
        QTest::newRow("failed") << setupReading(",\"setupState\":\"failed\"") << 200 << false;
        QTest::newRow("a connection") << setupReading(",\"connection\":{\"id\":1}") << 200 << false;
        // The word true as a string is not the boolean, so the connect is refused.
        QTest::newRow("not approved")
            << setupReading().replace("\"approved\":true", "\"approved\":\"true\"") << 200 << false;
        // The replaced text includes the quotes, which leaves a bare number with the same digits.
        // The login has to be a string.
        QTest::newRow("login as a number") << setupReading().replace("\"51234567\"", "51234567") << 200 << false;
        // This row and the next bracket the tolerance: a gap of 29,999 ms passes and one of 30,000
        // ms does not.
        QTest::newRow("service time 29,999 ms behind") << setupReading({}, -29999) << 200 << true;
        QTest::newRow("service time 30,000 ms ahead") << setupReading({}, 30000) << 200 << false;
        // Subtracting this value from the current time would overflow 64 bits, so the gap must be
        // judged without relying on that result.
        QTest::newRow("service time at the 64-bit minimum")
            << setupReading().replace(QByteArray::number(startMillis), "-9223372036854775808") << 200 << false;
        QTest::newRow("login after a byte-order mark")
            << setupReading().replace("\"51234567\"", "\"\\ufeff51234567\"") << 200 << false;
        QTest::newRow("status 204") << setupReading() << 204 << false;
        // Valid JSON one byte over the cap, so that only the cap can refuse it.
        const qsizetype padding = 65537 - setupReading().size() - 9;
        // The 9 in the padding sum is the length of the wrapper ,"pad":"" around the filler, which
        // makes the total exactly 65,537 bytes. One filler byte fewer gives 65,536, which is
        // accepted.
        QTest::newRow("65,537 bytes") << setupReading(",\"pad\":\"" + QByteArray(padding, 'x') + "\"") << 200
                                      << false;
        QTest::newRow("65,536 bytes") << setupReading(",\"pad\":\"" + QByteArray(padding - 1, 'x') + "\"") << 200
                                      << true;
        QTest::newRow("not JSON") << QByteArray("{") << 200 << false;
    }
    void anMt5ConnectWaitsForTheSetupRead()
    {
        QFETCH(QByteArray, reading);
        QFETCH(int, status);
        QFETCH(bool, sent);
        ScriptedReply setup = ScriptedReply::json(status, status == 204 ? QByteArray() : reading);
        // The setup read and the connect share a path and differ by method, so both are scripted
        // and the fake service records them together.
        _fake.on("GET", "/api/mt5", setup);
        _fake.on("POST", "/api/mt5", ScriptedReply::json(200, "{\"accepted\":true}"));
        QCoro::Task<std::unique_ptr<HttpReply>> sending
            = _gateway->send(request("POST", QStringLiteral("/api/mt5"), connectBody()), 5000);
        if (sent) {
            const std::unique_ptr<HttpReply> reply = awaitTask(std::move(sending));
            QCOMPARE(body(*reply), QByteArray("{\"accepted\":true}"));
        } else {
            const std::optional<VelkApiError> error = velk::testing::failureOf<VelkApiError>(std::move(sending));
            QVERIFY(error);
            QCOMPARE(error->message(), velk::app::gatewaySetupNotConfirmed);
            QCOMPARE(error->status(), 409);
            // Tells the caller that the connect was not passed on, which sets this 409 apart from
            // the ordinary refusals.
            QVERIFY(error->setupNotAccepted());
        }
        const QList<RecordedRequest> reads = _fake.requestsTo("/api/mt5");
        // The setup read is always made; the connect follows only after a good reading. That gives
        // two requests or one.
        QCOMPARE(reads.size(), sent ? 2 : 1);
        QCOMPARE(reads.first().method, QByteArray("GET"));
        // The gateway makes this read itself, so it must add the hosted account and the session
        // cookie on its own.
        QCOMPARE(reads.first().header("x-velk-account-id"), QByteArray("acc-1"));
        QCOMPARE(reads.first().header("Cookie"), QByteArray("better-auth.session_token=tok-1"));
        QVERIFY(reads.first().body.isEmpty());
    }

    void aSlowSetupReadRefusesTheConnect_data()
    {
        QTest::addColumn<bool>("holdHead");
        QTest::newRow("head held") << true;
        QTest::newRow("body paused") << false;
    }
    void aSlowSetupReadRefusesTheConnect()
    {
        QFETCH(bool, holdHead);
        ScriptedReply slow = ScriptedReply::json(200, {});
        if (holdHead) {
            slow.neverAnswer = true;
        } else {
            // The two pieces together form a ready reading, so only the delay can refuse the
            // connect. The 60,000 ms pause is far longer than the test runs.
            slow.chunks = {setupReading().left(10), setupReading().mid(10)};
            slow.chunked = true;
            slow.chunkDelayMs = 60000;
        }
        _fake.on("GET", "/api/mt5", slow);
        _fake.on("POST", "/api/mt5", ScriptedReply::json(200, "{}"));
        // Runs in the background so that the clock can move while it waits.
        auto outcome = std::make_shared<velk::testing::detail::TaskOutcome<std::unique_ptr<HttpReply>>>();
        velk::testing::detail::capture(
            _gateway->send(request("POST", QStringLiteral("/api/mt5"), connectBody()), 5000), outcome);
        // Confirms that the setup read has reached the service before the clock moves, so the wait
        // being tested has begun.
        QVERIFY(_fake.waitForRequests(1));
        // Real time passes here while the manual clock stands still. The task must still be
        // pending, which shows that its time limit follows the manual clock.
        QTest::qWait(100);
        QVERIFY(!outcome->done);
        // Moves past the time limit in one step, without a real wait of eight seconds.
        _clock->advance(8001);
        // Keeps the event loop running so that the expired timer can resume the waiting task.
        QVERIFY(QTest::qWaitFor([&] { return outcome->done; }, 5000));
        QVERIFY(outcome->failure);
        // The failure is stored without its type, so it has to be thrown again to be examined. An
        // exception of another type is not caught here.
        try {
            std::rethrow_exception(outcome->failure);
        } catch (const VelkApiError& error) {
            QCOMPARE(error.message(), velk::app::gatewaySetupNotConfirmed);
            QVERIFY(error.setupNotAccepted());
        }
        // The one request is the setup read, so the connect was not sent.
        QCOMPARE(_fake.requestsTo("/api/mt5").size(), 1);
    }

    void closingALentClientLeavesTheEarlyReadsOpen()
    {
        NetworkHttpClient network(*_clock);
        NetworkHttpClient* own = nullptr;
        // The factory notes the client it creates in a plain pointer. Ownership passes on with the
        // return value, so the pointer is good only while the new owner keeps the client.
        EarlyReads reads(network, *_clock, *_clock, origin(), 12000, [&]() -> std::unique_ptr<velk::platform::HttpClient> {
            auto client = std::make_unique<NetworkHttpClient>(*_clock);
            own = client.get();
            return client;
        });
        // The lent client moves into the gateway, which then answers for closing it.
        const std::shared_ptr<FamiliarSessionClient> lent = gateway(false, reads.lend());
        const std::unique_ptr<HttpReply> reply = send(request("GET", QStringLiteral("/api/bots")), lent.get());
        QCOMPARE(body(*reply), QByteArray("{\"bots\":[]}"));
        QVERIFY(own != nullptr);
        lent->close();
        // Closing reaches the client made for this loan, while the shared early reads and the
        // network client beneath them stay open for others.
        QVERIFY(own->isClosed());
        QVERIFY(!reads.isClosed());
        QVERIFY(!network.isClosed());
        // A closed gateway refuses at once, and the request count stays at the one made before
        // closing.
        QVERIFY(velk::testing::failureOf<VelkApiError>(lent->send(request("GET", QStringLiteral("/api/bots")), 5000)));
        QCOMPARE(_fake.requestCount(), 1);
    }
};

// Supplies the main function without a GUI. The moc file is included after it because the test
// class is declared in a source file, not in a header.
VELK_TEST_GUILESS_MAIN(FamiliarSessionTest)
#include "test_familiar_session.moc"
