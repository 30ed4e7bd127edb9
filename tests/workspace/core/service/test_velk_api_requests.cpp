/*
 * Drives VelkApi through a real HTTP client against a loopback fake service and checks what is
 * refused before sending, what goes out, and how replies and failures turn into values or a
 * VelkApiError. A typical test signs in, scripts replies on the fake, makes the call, then reads
 * the outcome and the recorded requests. The fixture is shared, but init rebuilds its client,
 * clock, vault and API before every test function and data row. Session expiry and request limits
 * follow a manual clock that moves when a test advances it, while waiting for replies uses the
 * real event loop.
 */
#include "tests/workspace/core/service/service_fixture.h"
#include "tests/support/test_main.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/request_rules.h"
#include "workspace/core/service/sample_network_blocked.h"

#include <QTcpServer>

using velk::Json;
using velk::platform::AppLifecycle;
using velk::platform::HttpError;
using velk::testing::apiFailure;
using velk::testing::json;
using velk::testing::run;
using velk::testing::ScriptedReply;
using velk::testing::Started;
using velk::workspace::Query;
using velk::workspace::VelkApi;
using velk::workspace::VelkApiError;

namespace {

// Lower case on purpose: the rules refuse an upper-case id, and the letters in it make the two
// forms differ.
const QString requestId = QStringLiteral("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");

QByteArray text(const char* value)
{
    return QByteArray(value);
}

// A body text with the request id in place of every "ID".
QByteArray withId(const char* value, bool upperCase = false)
{
    // The replacement is case-sensitive, so it hits the value "ID" but leaves keys such as
    // "accountId" and "requestId" alone.
    const QString id = upperCase ? requestId.toUpper() : requestId;
    return QByteArray(value).replace("ID", id.toLatin1());
}

// A JSON object of exactly `size` bytes.
QByteArray objectOfSize(qsizetype size)
{
    // The frame takes 8 + 2 = 10 bytes and the rest is filled with 'x', so a size of 12 gives two
    // of them. The size must be at least 10.
    const QByteArray head = "{\"pad\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

} // namespace

class VelkApiRequestsTest : public QObject {
    Q_OBJECT

    velk::testing::ServiceFixture _f;

    // Sends one request and waits for it. A failure is thrown rather than returned, so this suits
    // calls that are expected to succeed; tests of failures use apiFailure or Started.
    Json send(const QString& method, const QString& path, std::optional<Json> body = std::nullopt, Query query = {})
    {
        return run(_f.api->request(method, path, std::move(body), std::move(query)));
    }

private Q_SLOTS:
    // The fake service is started once and keeps running; init clears its replies and requests
    // between tests.
    void initTestCase() { QVERIFY(_f.start()); }
    void init() { _f.reset(); }
    // Drops the API while the client, vault and clock it was built with still exist.
    void cleanupTestCase() { _f.api.reset(); }

    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("session");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<int>("status");
        // How far the write generation has moved from zero after the refused call.
        QTest::addColumn<int>("generations");
        const QString unsupported = QStringLiteral("Unsupported mobile request.");
        const QString signIn = QStringLiteral("Please sign in to Quenzar Velk.");
        // The generation moves before the request is checked, so a PATCH that is refused still
        // counts as one write.
        QTest::newRow("PATCH of the workspace") << "PATCH" << "/api/workspace" << true << unsupported << 0 << 1;
        QTest::newRow("unlisted read") << "GET" << "/api/admin" << true << unsupported << 0 << 0;
        // The allowed paths depend on the method: sign-out exists, but not as a GET.
        QTest::newRow("read of a write-only path") << "GET" << "/api/auth/sign-out" << true << unsupported << 0 << 0;
        // OPTIONS is handled as a write, so it moves the generation although the path itself can
        // be read.
        QTest::newRow("other method") << "OPTIONS" << "/api/account" << true << unsupported << 0 << 1;
        // A missing session gives status 401, which tells it apart from an unsupported request
        // with status 0.
        QTest::newRow("read without a session") << "GET" << "/api/account" << false << signIn << 401 << 0;
        QTest::newRow("write without a session") << "POST" << "/api/journal" << false << signIn << 401 << 1;
        // Chat posts are among the quiet writes that leave the generation alone, even when
        // refused.
        QTest::newRow("quiet write without a session") << "POST" << "/api/chat" << false << signIn << 401 << 0;
    }

    void refusedBeforeSending()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, session);
        QFETCH(QString, sentence);
        QFETCH(int, status);
        QFETCH(int, generations);
        if (session) {
            // Sets the session alone. Using signIn would also set an account id, which moves the
            // write generation by one and would upset the count below.
            _f.api->setSession(_f.session());
        }
        const auto failure = apiFailure(_f.api->request(method, path, json("{}")));
        QVERIFY(failure);
        QCOMPARE(failure->message(), sentence);
        QCOMPARE(failure->status(), status);
        QCOMPARE(_f.api->writeGeneration(), quint64(generations));
        // The condition never holds, so this just runs the event loop for about 20 ms. A request
        // sent by mistake gets time to arrive before the count is read.
        velk::testing::spinUntil([] { return false; }, 20);
        QCOMPARE(_f.fake.requestCount(), 0);
    }

    void expiredSessionIsNoSession()
    {
        _f.api->setSession(_f.session(QStringLiteral("old"), 1000));
        // The session expires exactly now. The expiry moment itself already counts as expired, so
        // the read fails with 401 as if nobody had signed in.
        _f.clock->advance(1000);
        const auto failure = apiFailure(_f.api->get(QStringLiteral("/api/account")));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 401);
    }

    void riskyBodies_data()
    {
        QTest::addColumn<QString>("path");
        // Each row pairs a body that must be refused with a close variant that must pass, so the
        // difference between the two marks the rule under test.
        QTest::addColumn<QByteArray>("refused");
        QTest::addColumn<QByteArray>("accepted");
        QTest::addColumn<QString>("sentence");
        // Confirmation must be the boolean true, not the text "true", and the request id must have
        // the full id form, which "x" lacks.
        QTest::newRow("account removal")
            << "/api/accounts/removal" << text(R"({"confirm":"true","accountId":"a","review":"r","requestId":"x"})")
            << withId(R"({"confirm":true,"accountId":"a","review":"r","requestId":"ID"})")
            << "Review the exact account before removing it.";
        // The two bodies differ in nothing but the letter case of the request id.
        QTest::newRow("account removal, upper-case id")
            << "/api/accounts/removal"
            << withId(R"({"confirm":true,"accountId":"a","review":"r","requestId":"ID"})", true)
            << withId(R"({"confirm":true,"accountId":"a","review":"r","requestId":"ID"})")
            << "Review the exact account before removing it.";
        // Everything is present except the password for the replacement account.
        QTest::newRow("account replacement")
            << "/api/accounts/replacement"
            << withId(R"({"confirm":true,"oldAccountId":"o","accountId":"a","serverId":"s","review":"r","requestId":"ID"})")
            << withId(R"({"confirm":true,"oldAccountId":"o","accountId":"a","serverId":"s","review":"r","password":"p","requestId":"ID"})")
            << "Review the exact old account, replacement and paid slot before confirming.";
        // Starting needs an explicit confirm, while the configure action in the next row passes
        // without one.
        QTest::newRow("tessary start without confirm")
            << "/api/tessary" << text(R"({"action":"start","login":"1","server":"s","revision":2})")
            << text(R"({"action":"start","login":"1","server":"s","revision":2,"confirm":true})")
            << QStringLiteral("Review this account\u2019s Tessary settings first.");
        // The revision must be a JSON integer. 2.0 is refused although its value is whole, and 0
        // is fine for configure.
        QTest::newRow("tessary revision not an integer")
            << "/api/tessary" << text(R"({"action":"configure","login":"1","server":"s","revision":2.0})")
            << text(R"({"action":"configure","login":"1","server":"s","revision":0})")
            << QStringLiteral("Review this account\u2019s Tessary settings first.");
        // A retry repeats what was already reviewed, so it may not bring a config, not even an
        // empty one. It also needs no confirmation: confirm set to false passes.
        QTest::newRow("tessary retry with a config")
            << "/api/tessary"
            << text(R"({"action":"retry-confirmation","login":"1","server":"s","revision":1,"config":{}})")
            << text(R"({"action":"retry-confirmation","login":"1","server":"s","revision":1,"confirm":false})")
            << QStringLiteral("Review this account\u2019s Tessary settings first.");
        // Retrying needs a revision above 0, unlike configure, which accepts 0.
        QTest::newRow("tessary retry of revision 0")
            << "/api/tessary" << text(R"({"action":"retry-confirmation","login":"1","server":"s","revision":0})")
            << text(R"({"action":"retry-confirmation","login":"1","server":"s","revision":3})")
            << QStringLiteral("Review this account\u2019s Tessary settings first.");
        // Both bodies are complete and confirmed; the action alone decides, with "delete" refused
        // and "install" accepted.
        QTest::newRow("remote bot")
            << "/api/bots/remote"
            << withId(R"({"confirm":true,"id":"ID","action":"delete","revision":1,"requestId":"ID"})")
            << withId(R"({"confirm":true,"id":"ID","action":"install","revision":1,"requestId":"ID"})")
            << "Review the account-bound bot request first.";
        QTest::newRow("bot without account")
            << "/api/bots" << text(R"({"botId":"b"})") << text(R"({"accountId":"a","botId":"b"})")
            << "Choose a bot and account first.";
        // Stopping needs the configuration but no revision. Starting, in the next row, needs both.
        QTest::newRow("bot stop without configuration")
            << "/api/bots" << text(R"({"accountId":"a","botId":"b","action":"stop","confirm":true})")
            << text(R"({"accountId":"a","botId":"b","action":"stop","confirm":true,"configuration":"c"})")
            << "Review the saved configuration and confirm the terminal action.";
        // Revision 0 is the lowest accepted value, so -1 is the nearest one that fails.
        QTest::newRow("bot start with a negative revision")
            << "/api/bots"
            << text(R"({"accountId":"a","botId":"b","action":"start","confirm":true,"configuration":"c","revision":-1})")
            << text(R"({"accountId":"a","botId":"b","action":"start","confirm":true,"configuration":"c","revision":0})")
            << "Review the saved draft revision.";
        // An empty password counts as missing for connect. Reconnect is accepted with no password
        // at all.
        QTest::newRow("mt5 connect without password")
            << "/api/mt5" << text(R"({"action":"connect","consent":true,"broker":"b","login":"1","server":"s","password":""})")
            << text(R"({"action":"reconnect","consent":true,"broker":"b","login":"1","server":"s"})")
            << "Review your approved account and authorize its secure connection.";
        // The number 1 does not pass for true, so a loosely typed confirm can't submit an order.
        QTest::newRow("trading submit")
            << "/api/trading" << withId(R"({"action":"submit","confirm":1,"id":"ID"})")
            << withId(R"({"action":"submit","confirm":true,"id":"ID"})")
            << "Review and confirm a fresh order first.";
    }

    void riskyBodies()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, refused);
        QFETCH(QByteArray, accepted);
        QFETCH(QString, sentence);
        _f.signIn();
        // Scripted before the refused call, so a body that slipped through would get a good reply
        // and show up as a missing failure.
        _f.fake.on("POST", path, ScriptedReply::json(200, R"({"ok":true})"));
        const auto failure = apiFailure(_f.api->request(QStringLiteral("POST"), path, velk::models::decodeJson(refused)));
        QVERIFY(failure);
        QCOMPARE(failure->message(), sentence);
        // Status 0 marks a refusal made on this side, with no HTTP reply behind it.
        QCOMPARE(failure->status(), 0);
        QCOMPARE(_f.fake.requestCount(), 0);

        QCOMPARE(send(QStringLiteral("POST"), path, velk::models::decodeJson(accepted)), json(R"({"ok":true})"));
        // One request in total: the accepted body was sent, and the refused one added nothing.
        QCOMPARE(_f.fake.requestCount(), 1);
        // Compared as decoded JSON, because the order of keys and the spacing may change when the
        // body is written out again.
        QCOMPARE(velk::models::decodeJson(_f.fake.requests().at(0).body), velk::models::decodeJson(accepted));
    }

    void accountActionsNeedActionsAllowed()
    {
        _f.signIn();
        // The API asks for this through a callback that reads the fixture's field, so changing it
        // takes effect without building a new API.
        _f.allowed = false;
        // A body that passes the rules for account removal, which leaves the missing permission as
        // the one reason to refuse it.
        const Json body = Json{{"confirm", true}, {"accountId", "a"}, {"review", "r"}, {"requestId", requestId.toStdString()}};
        const auto failure = apiFailure(_f.api->post(QStringLiteral("/api/accounts/removal"), body));
        QVERIFY(failure);
        // The caller sees the same sentence as for a malformed body.
        QCOMPARE(failure->message(), QStringLiteral("Review the exact account before removing it."));
        _f.allowed = std::nullopt; // no answer counts as allowed
        _f.fake.on("POST", "/api/accounts/removal", ScriptedReply::json(200, "{}"));
        QCOMPARE(run(_f.api->post(QStringLiteral("/api/accounts/removal"), body)), Json::object());
    }

    void sendsHeadersQueryAndBody()
    {
        // An id other than the fixture's default, so the header checked below must come from this
        // call.
        _f.signIn(QStringLiteral("acc-7"));
        _f.fake.on("POST", "/api/journal", ScriptedReply::json(200, "{}"));
        _f.fake.on("GET", "/api/tessary", ScriptedReply::json(200, "{}"));
        // The query value holds the characters that separate or escape query parts, so it survives
        // only if it is percent-encoded. The note is written as a JSON escape, which decoding
        // turns into the letter itself.
        send(QStringLiteral("POST"), QStringLiteral("/api/journal"), json(R"({"note":"caf\u00e9"})"),
             Query{{QStringLiteral("day"), QStringLiteral("a&b=c+d%")}});
        send(QStringLiteral("GET"), QStringLiteral("/api/tessary"));

        // Each send waits for its reply, so the recorded requests are in call order: the POST
        // first, then the GET.
        const auto post = _f.fake.requests().at(0);
        QCOMPARE(post.queryValue(QStringLiteral("day")), QStringLiteral("a&b=c+d%"));
        QCOMPARE(post.header("Accept"), QByteArray("application/json"));
        QCOMPARE(post.header("Origin"), _f.fake.origin().toLatin1());
        QCOMPARE(post.header("Cookie"), QByteArray("better-auth.session_token=token-1"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(!post.hasHeader("x-velk-account-id")); // not an account-scoped path
        QVERIFY(!post.hasHeader("x-captcha-response"));
        // The accented letter goes out as plain UTF-8, not as the escape it was written with.
        QCOMPARE(post.body, QStringLiteral(R"({"note":"café"})").toUtf8());

        const auto read = _f.fake.requests().at(1);
        // Tessary is scoped to an account, so the selected id goes along.
        QCOMPARE(read.header("x-velk-account-id"), QByteArray("acc-7"));
        // A read without a body must not announce a content type.
        QVERIFY(!read.hasHeader("Content-Type"));
        QVERIFY(read.body.isEmpty());
    }

    void signInAndSignUp()
    {
        // An old session that sign-in has to drop: it must neither travel with the request nor
        // remain afterwards.
        _f.api->setSession(_f.session(QStringLiteral("stale")));
        _f.fake.on("POST", "/api/auth/sign-in/email",
                   ScriptedReply::json(200, R"({"user":{}})",
                                       {{"Set-Cookie", "better-auth.session_token=fresh; Max-Age=600; HttpOnly"}}));
        run(_f.api->authenticate(QStringLiteral("/api/auth/sign-in/email"), json(R"({"email":"a@b.c"})"),
                                       QStringLiteral("captcha-token")));
        // The old session is removed from the vault as well as from memory.
        QCOMPARE(_f.vault->clears, 1);
        QCOMPARE(_f.api->session()->value(), QStringLiteral("fresh"));
        QVERIFY(_f.vault->writes.isEmpty()); // the store saves it once the account is checked
        const auto request = _f.fake.requests().at(0);
        // Sign-in goes out without a cookie although a session was set just before.
        QVERIFY(!request.hasHeader("Cookie"));
        QCOMPARE(request.header("x-captcha-response"), QByteArray("captcha-token"));

        // Takes away the reply that carried a cookie, so the next sign-in succeeds over HTTP but
        // brings no session.
        _f.fake.clearReplies();
        _f.fake.on("POST", "/api/auth/sign-in/email", ScriptedReply::json(200, R"({"user":{}})"));
        const auto failure = apiFailure(
            _f.api->authenticate(QStringLiteral("/api/auth/sign-in/email"), json("{}"), std::nullopt));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("Sign-in did not return a verified session. Please try again."));
        // The reply was a 200, yet the failure is reported as 401 because a sign-in without a
        // session cookie leaves the member signed out.
        QCOMPARE(failure->status(), 401);
        // The session from the first sign-in is gone too; a failed attempt does not bring it back.
        QVERIFY(!_f.api->session());
        QCOMPARE(_f.vault->clears, 2);

        // A password reset keeps the session and sends no empty challenge header.
        _f.api->setSession(_f.session());
        // A path outside sign-in and sign-up, to show that dropping the session is tied to the
        // path and not to authenticate itself.
        _f.fake.on("POST", "/api/auth/request-password-reset", ScriptedReply::json(200, "{}"));
        run(_f.api->authenticate(QStringLiteral("/api/auth/request-password-reset"), json("{}"), QString()));
        // Still the two clears from the two sign-ins above.
        QCOMPARE(_f.vault->clears, 2);
        QVERIFY(_f.api->session());
        QVERIFY(!_f.fake.requests().last().hasHeader("x-captcha-response"));
    }

    void replyMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        // The status the caller sees, which can differ from the one sent: a redirect arrives as
        // 302 and is reported as 401.
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<bool>("notAccepted");
        const QString load = QStringLiteral("Velk could not load this view. Please try again.");
        QTest::newRow("redirect") << 302 << QByteArray() << "Unexpected redirect. Please sign in again." << 401 << false;
        QTest::newRow("error text") << 500 << text(R"({"error":"x"})") << "x" << 500 << false;
        // When both texts are present, "message" wins over "error".
        QTest::newRow("message before error") << 400 << text(R"({"message":"m","error":"e"})") << "m" << 400 << false;
        // An empty error text counts as none, so the general sentence is used instead of a blank
        // message.
        QTest::newRow("no text") << 404 << text(R"({"error":""})") << "This view is temporarily unavailable." << 404
                                 << false;
        // A body that is not JSON can't supply a sentence, but the HTTP status is kept.
        QTest::newRow("HTML") << 500 << text("<html>oops</html>") << load << 500 << false;
        // The top level must be an object. A list is valid JSON and still fails, which is why an
        // error can carry status 200.
        QTest::newRow("list") << 200 << text("[]") << load << 200 << false;
        // The byte 0xFF can't occur in UTF-8, so the body is rejected instead of being repaired
        // with a replacement character.
        QTest::newRow("not UTF-8") << 200 << text("{\"a\":\"\xff\"}") << load << 200 << false;
        // The flag depends on the exact value "not_accepted". The next row has the same 409 status
        // with another value and must leave the flag off.
        QTest::newRow("set-up not accepted")
            << 409 << text(R"({"error":"Not accepted","setupSubmission":"not_accepted"})") << "Not accepted" << 409
            << true;
        QTest::newRow("other conflict") << 409 << text(R"({"error":"Busy","setupSubmission":"pending"})") << "Busy"
                                        << 409 << false;
    }

    void replyMapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        QFETCH(int, errorStatus);
        QFETCH(bool, notAccepted);
        _f.signIn();
        ScriptedReply reply = ScriptedReply::json(status, body);
        if (status == 302) {
            reply.addHeader("Location", "/elsewhere");
            // The redirect target would answer with a valid object. A client that followed it
            // would succeed and be recorded as a second request.
            _f.fake.on("GET", "/elsewhere", ScriptedReply::json(200, "{}"));
        }
        _f.fake.on("GET", "/api/account", reply);
        const auto failure = apiFailure(_f.api->get(QStringLiteral("/api/account")));
        QVERIFY(failure);
        QCOMPARE(failure->message(), sentence);
        QCOMPARE(failure->status(), errorStatus);
        QCOMPARE(failure->setupNotAccepted(), notAccepted);
        // Leaves about 20 ms for a late follow-up or repeated request to show itself before the
        // count is checked.
        velk::testing::spinUntil([] { return false; }, 20);
        QCOMPARE(_f.fake.requestCount(), 1);
    }

    void bodySizeLimit()
    {
        _f.signIn();
        // The limit is inclusive: a body of exactly maxBodyBytes is accepted, and one byte more is
        // refused.
        const QByteArray largest = objectOfSize(VelkApi::maxBodyBytes);
        _f.fake.on("GET", "/api/journal", ScriptedReply::json(200, largest));
        // Megabytes through loopback: generous real-time limits for a loaded machine.
        const Json reply = run(_f.api->get(QStringLiteral("/api/journal")), 60'000);
        // The padding is the body less the 10 bytes that objectOfSize spends on the frame, which
        // shows that nothing was cut off.
        QCOMPARE(reply["pad"].get<std::string>().size(), size_t(largest.size() - 10));

        _f.fake.clearReplies();
        _f.fake.on("GET", "/api/journal", ScriptedReply::json(200, objectOfSize(VelkApi::maxBodyBytes + 1)));
        // Kept as a Started task so it can be given a minute. The apiFailure helper would stop
        // waiting after the default five seconds and report no failure.
        Started<Json> refused(_f.api->get(QStringLiteral("/api/journal")));
        QVERIFY(refused.waitDone(60'000));
        const auto failure = refused.failure<VelkApiError>();
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("This response is too large. Open the full workspace."));
        // The size refusal is made by the client, so the 200 of the reply is not passed on.
        QCOMPARE(failure->status(), 0);
    }

    void cookieRenewal_data()
    {
        QTest::addColumn<QList<QByteArray>>("cookies");
        QTest::addColumn<bool>("failWrites");
        QTest::addColumn<QString>("value");
        // Expected time left for the session after the reply, measured from the manual clock.
        QTest::addColumn<qint64>("lifetimeMs");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("sentValue");
        // The session cookie must be found even when it isn't the first Set-Cookie line. Max-Age
        // counts seconds: 3600 becomes 3'600'000 ms.
        QTest::newRow("unrelated line, then the session")
            << QList<QByteArray>{"theme=dark; Path=/", "better-auth.session_token=renewed; Max-Age=3600; HttpOnly"}
            << false << "renewed" << qint64(3'600'000) << 1 << "renewed";
        // A cookie that expires at once does not sign the member out. The fixture's session stays
        // with its full day of 86'400'000 ms, and nothing is written to the vault.
        QTest::newRow("Max-Age 0 leaves the session")
            << QList<QByteArray>{"better-auth.session_token=gone; Max-Age=0"} << false << "token-1"
            << qint64(86'400'000) << 0 << "token-1";
        // A Max-Age that is not a number makes the client ignore the cookie as a whole, not just
        // that attribute.
        QTest::newRow("unparsable piece ignored")
            << QList<QByteArray>{"better-auth.session_token=x; Max-Age=soon"} << false << "token-1"
            << qint64(86'400'000) << 0 << "token-1";
        // The vault notes the value before it throws, so one write is counted. The renewed session
        // still applies in memory and the read succeeds.
        QTest::newRow("failing vault ignored")
            << QList<QByteArray>{"better-auth.session_token=renewed; Max-Age=60"} << true << "renewed"
            << qint64(60'000) << 1 << "renewed";
    }

    void cookieRenewal()
    {
        QFETCH(QList<QByteArray>, cookies);
        QFETCH(bool, failWrites);
        QFETCH(QString, value);
        QFETCH(qint64, lifetimeMs);
        QFETCH(int, writes);
        QFETCH(QString, sentValue);
        _f.signIn();
        _f.vault->failWrites = failWrites;
        ScriptedReply reply = ScriptedReply::json(200, R"({"ok":true})");
        // Added as separate header lines, since cookies can't be joined into one comma-separated
        // header.
        for (const QByteArray& cookie : cookies) {
            reply.addHeader("Set-Cookie", cookie);
        }
        _f.fake.on("GET", "/api/account", reply);
        QCOMPARE(run(_f.api->get(QStringLiteral("/api/account"))), json(R"({"ok":true})"));
        QCOMPARE(_f.api->session()->value(), value);
        // The manual clock has not moved since the request, so the expiry can be compared to the
        // exact millisecond.
        QCOMPARE(_f.api->session()->expires().toMSecsSinceEpoch(), _f.clock->nowMillis() + lifetimeMs);
        QCOMPARE(_f.vault->writes.size(), writes);
        if (writes > 0) {
            // The vault holds the encoded session, with more than the bare cookie value, so it is
            // compared with encode().
            QCOMPARE(_f.vault->writes.first(), _f.api->session()->encode());
        }
        // The next request carries whatever session is current now.
        _f.fake.on("GET", "/api/billing", ScriptedReply::json(200, "{}"));
        // Shows that a renewal reaches later requests, and that an ignored cookie leaves the old
        // value in use.
        send(QStringLiteral("GET"), QStringLiteral("/api/billing"));
        QCOMPARE(_f.fake.requests().last().header("Cookie"), (QStringLiteral("better-auth.session_token=") + sentValue).toLatin1());
    }

    void renewalSkippedWhenTheSessionChangedMeanwhile()
    {
        _f.signIn();
        ScriptedReply reply = ScriptedReply::json(200, "{}");
        reply.addHeader("Set-Cookie", "better-auth.session_token=late; Max-Age=60");
        // The delay keeps the reply head back long enough for the session to change while the read
        // is under way.
        reply.headDelayMs = 50;
        _f.fake.on("GET", "/api/account", reply);
        // The task starts running here, so the read belongs to the session from signIn. The new
        // session set on the next line is the one its late cookie must not overwrite.
        Started<Json> read(_f.api->get(QStringLiteral("/api/account")));
        _f.api->setSession(_f.session(QStringLiteral("other")));
        // The read itself still succeeds; just the renewal is dropped.
        QVERIFY(read.value());
        QCOMPARE(_f.api->session()->value(), QStringLiteral("other"));
        QVERIFY(_f.vault->writes.isEmpty());
    }

    void equalReadsShareOneRequest()
    {
        _f.signIn();
        ScriptedReply slow = ScriptedReply::json(200, R"({"bots":[1]})");
        // Keeps the first read open while the second one starts, since reads can share a request
        // only while it is in flight.
        slow.headDelayMs = 100;
        _f.fake.on("GET", "/api/bots", slow);
        _f.fake.on("POST", "/api/bots", ScriptedReply::json(200, "{}"));
        // The two queries hold the same pairs in a different order, so the key for sharing must
        // not depend on order.
        Started<Json> first(_f.api->get(QStringLiteral("/api/bots"), Query{{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}}));
        Started<Json> second(_f.api->get(QStringLiteral("/api/bots"), Query{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}));
        // Checked before the event loop runs again, when both callers are already waiting on the
        // same read.
        QCOMPARE(_f.api->readsInFlight(), 1);
        QCOMPARE(*first.value(), json(R"({"bots":[1]})"));
        QCOMPARE(*second.value(), json(R"({"bots":[1]})"));
        QCOMPARE(_f.fake.requestsTo("/api/bots").size(), 1);
        // A finished read is forgotten, so sharing doesn't turn into a cache.
        QCOMPARE(_f.api->readsInFlight(), 0);

        // A write between two reads makes the later read send its own request.
        Started<Json> before(_f.api->get(QStringLiteral("/api/bots"), Query{{QStringLiteral("a"), QStringLiteral("1")}}));
        // Starting the write moves the write generation at once. The read after it can't join the
        // one before it, which might return data from before the change.
        Started<Json> write(_f.api->post(QStringLiteral("/api/bots"), json(R"({"accountId":"a","botId":"b"})")));
        Started<Json> after(_f.api->get(QStringLiteral("/api/bots"), Query{{QStringLiteral("a"), QStringLiteral("1")}}));
        QVERIFY(before.value() && write.value() && after.value());
        // One shared read from the first part, then three more: the read before, the write and the
        // read after.
        QCOMPARE(_f.fake.requestsTo("/api/bots").size(), 4);
    }

    void sharedReadFailsForEveryCallerAndIsForgotten()
    {
        _f.signIn();
        ScriptedReply refused = ScriptedReply::json(503, R"({"error":"Down"})");
        refused.headDelayMs = 50;
        // The two scripted replies are used in turn: 503 first, then 200. If the second caller
        // sent its own request it would get the 200, and its failure check below would break.
        _f.fake.on("GET", "/api/bots", refused);
        _f.fake.on("GET", "/api/bots", ScriptedReply::json(200, "{}"));
        Started<Json> first(_f.api->get(QStringLiteral("/api/bots")));
        Started<Json> second(_f.api->get(QStringLiteral("/api/bots")));
        QCOMPARE(first.failure<VelkApiError>()->message(), QStringLiteral("Down"));
        QCOMPARE(second.failure<VelkApiError>()->status(), 503);
        // The failure is not kept for later callers. This read starts afresh and gets the second
        // reply.
        QCOMPARE(run(_f.api->get(QStringLiteral("/api/bots"))), Json::object());
        QCOMPARE(_f.fake.requestsTo("/api/bots").size(), 2);
    }

    void replyForAnotherAccountIsDropped()
    {
        _f.signIn(QStringLiteral("acc-1"));
        _f.fake.on("GET", "/api/trading/stream", ScriptedReply::json(200, R"({"quotes":[]})"));
        // The query names acc-2 while acc-1 is selected. The service answers with 200, but the
        // result is for an account not on display, so it is dropped with a local 409.
        const auto failure
            = apiFailure(_f.api->get(QStringLiteral("/api/trading/stream"), Query{{QStringLiteral("accountId"), QStringLiteral("acc-2")}}));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("Account changed. Reopen the selected account to view its result."));
        QCOMPARE(failure->status(), 409);
        // The header follows the account named in the query, not the selected one, so both parts
        // of the request agree.
        QCOMPARE(_f.fake.requests().at(0).header("x-velk-account-id"), QByteArray("acc-2"));

        // The same happens when the member switches while the reply is on its way.
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.headDelayMs = 50;
        _f.fake.on("GET", "/api/tessary", slow);
        // With no account in the query the read belongs to acc-1, selected when it started. By the
        // time the reply arrives acc-3 is selected, so the result no longer fits.
        Started<Json> read(_f.api->get(QStringLiteral("/api/tessary")));
        _f.api->setAccountId(QStringLiteral("acc-3"));
        QCOMPARE(read.failure<VelkApiError>()->status(), 409);
    }

    void writeGenerationAndActivityRefresh_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("generations");
        // How often the onWrite callback must run, counted separately from the generation because
        // some writes move one and not the other.
        QTest::addColumn<int>("refreshes");
        // The feed path is judged by the action in the body: the two story actions are quiet,
        // while "like" counts as a full write on the same path.
        QTest::newRow("story seen") << "POST" << "/api/quenzar-feed" << text(R"({"action":"story-seen"})") << 0 << 0;
        QTest::newRow("story like") << "POST" << "/api/quenzar-feed" << text(R"({"action":"story-like"})") << 0 << 0;
        QTest::newRow("like") << "POST" << "/api/quenzar-feed" << text(R"({"action":"like"})") << 1 << 1;
        QTest::newRow("chat") << "POST" << "/api/chat" << text("{}") << 0 << 0;
        QTest::newRow("academy") << "POST" << "/api/academy" << text("{}") << 0 << 0;
        // Activity and fund writes outdate earlier reads but do not ask for an activity refresh.
        QTest::newRow("activity") << "PATCH" << "/api/activity" << text("{}") << 1 << 0;
        QTest::newRow("fund") << "POST" << "/api/fund" << text("{}") << 1 << 0;
        QTest::newRow("workspace") << "PUT" << "/api/workspace" << text("{}") << 1 << 1;
        QTest::newRow("read") << "GET" << "/api/fund" << QByteArray() << 0 << 0;
    }

    void writeGenerationAndActivityRefresh()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, generations);
        QFETCH(int, refreshes);
        // No account is selected, because that would add one to the generation counted below.
        _f.api->setSession(_f.session());
        int refreshed = 0;
        // The callback refers to a local variable, so the write has to be over before this
        // function returns; send waits for it.
        _f.api->setOnWrite([&refreshed] { ++refreshed; });
        _f.fake.on(method.toLatin1(), path, ScriptedReply::json(200, "{}"));
        // An empty byte array in a row means the request has no body at all, which is not the same
        // as an empty JSON object.
        send(method, path, body.isEmpty() ? std::nullopt : std::optional<Json>(velk::models::decodeJson(body)));
        QCOMPARE(_f.api->writeGeneration(), quint64(generations));
        QCOMPARE(refreshed, refreshes);
    }

    void accountSwitchMovesTheWriteGeneration()
    {
        _f.api->setAccountId(QStringLiteral("a"));
        // Selecting the same account again changes nothing, so the two calls together move the
        // generation once.
        _f.api->setAccountId(QStringLiteral("a"));
        QCOMPARE(_f.api->writeGeneration(), quint64(1));
        // Clearing the account is a change too, since reads made for the old one no longer apply.
        _f.api->setAccountId(QString());
        QCOMPARE(_f.api->writeGeneration(), quint64(2));
    }

    void timeouts()
    {
        _f.signIn();
        ScriptedReply silent;
        // The service takes the request and stays silent, so the client's own limit has to end the
        // call.
        silent.neverAnswer = true;
        _f.fake.on("GET", "/api/account", silent);
        _f.fake.on("GET", "/api/mt5", silent);
        Started<Json> plain(_f.api->get(QStringLiteral("/api/account")));
        Started<Json> slow(_f.api->get(QStringLiteral("/api/mt5")));
        // Both requests must have reached the service before the clock moves, so that what is
        // timed is the wait for a reply.
        QVERIFY(_f.fake.waitForRequests(2));
        // Stops one millisecond short of the ordinary limit. The next advance lands exactly on it,
        // and that is enough to time out.
        _f.clock->advance(VelkApi::headLimitMs - 1);
        QVERIFY(!plain.done());
        _f.clock->advance(1);
        QCOMPARE(plain.failure<VelkApiError>()->message(),
                 QStringLiteral("Velk is taking longer to respond. Pull down to retry."));
        // The clock already stands at headLimitMs, so this brings it to slowHeadLimitMs - 1. The
        // slow path must still be waiting there and fail one millisecond later.
        _f.clock->advance(VelkApi::slowHeadLimitMs - VelkApi::headLimitMs - 1);
        QVERIFY(!slow.done());
        _f.clock->advance(1);
        QCOMPARE(slow.failure<VelkApiError>()->status(), 0);
    }

    void clientFailures_data()
    {
        QTest::addColumn<QString>("path");
        // The way the call is made to fail: the connection drops, the client is closed, nothing
        // listens, or the write callback throws.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("sentence");
        const QString interrupted = QStringLiteral(
            "The connection was interrupted. Refresh this view to check the latest status before repeating any action.");
        QTest::newRow("dropped") << "/api/account" << "drop" << interrupted;
        // For conversation paths the advice changes: the answer may already be saved, so the
        // member is sent to the history instead of refreshing.
        QTest::newRow("dropped conversation")
            << "/api/assistant" << "drop"
            << "The connection was interrupted. Check conversation history for a saved result before sending again.";
        QTest::newRow("closed client") << "/api/account" << "close" << interrupted;
        QTest::newRow("no service") << "/api/account" << "refuse" << "Connect to the internet to load your Velk account.";
        // The request itself succeeds here; the failure comes from handling it afterwards. The
        // sentence therefore warns against repeating the action.
        QTest::newRow("processing failure") << "/api/journal" << "throw"
                                            << "Velk could not complete this view. Refresh to check the latest status "
                                               "before repeating any action.";
        QTest::newRow("processing failure, custom velk")
            << "/api/custom-velk" << "throw"
            << "Velk could not complete this view. Check conversation history for your result before sending again.";
    }

    void clientFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, how);
        QFETCH(QString, sentence);
        _f.signIn();
        ScriptedReply reply = ScriptedReply::json(200, "{}");
        if (how == QLatin1String("drop")) {
            reply.closeAfterHead = true;
            // The head promises 10 bytes and the connection closes right after it, so the client
            // sees a cut-off body instead of an empty one.
            reply.contentLength = 10;
        }
        // Scripted for both methods, because the method is chosen further down from the kind of
        // failure.
        _f.fake.on("GET", path, reply);
        _f.fake.on("POST", path, reply);
        if (how == QLatin1String("close")) {
            _f.api->close();
        }
        if (how == QLatin1String("refuse")) {
            // Listening for a moment makes the system hand out a free port. Once the server is
            // closed, a connection to that port is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            velk::workspace::VelkApiOptions options;
            // The port must be read before close(), as a closed server reports port 0.
            options.origin = *velk::platform::ServiceOrigin::parse(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
            closed.close();
            _f.api = std::make_unique<VelkApi>(_f.client, _f.vault, *_f.clock, *_f.clock, std::move(options));
            // The new API starts without a session, and without one the read would end with 401
            // before any connection was tried.
            _f.api->setSession(_f.session());
        }
        if (how == QLatin1String("throw")) {
            // The callback runs for writes that refresh activity, so this case needs a POST to a
            // path that is not quiet.
            _f.api->setOnWrite([] { throw std::runtime_error("listener failed"); });
        }
        const QString method = how == QLatin1String("throw") ? QStringLiteral("POST") : QStringLiteral("GET");
        const auto failure = apiFailure(_f.api->request(method, path, method == QLatin1String("POST")
                                                                           ? std::optional<Json>(Json::object())
                                                                           : std::nullopt));
        QVERIFY(failure);
        QCOMPARE(failure->message(), sentence);
        QCOMPARE(failure->status(), 0);
    }

    void failureTable_data()
    {
        // The kind travels as an int, so the enum needs no meta-type declaration of its own.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        using Kind = HttpError::Kind;
        QTest::newRow("time-out") << int(Kind::timeout) << "Velk is taking longer to respond. Pull down to retry.";
        QTest::newRow("TLS") << int(Kind::tls)
                             << "A secure connection to Velk could not be established. Try again on a trusted network.";
        QTest::newRow("connect") << int(Kind::connect) << "Connect to the internet to load your Velk account.";
    }

    void failureTable()
    {
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        // Calls the mapping directly, which covers a failure such as TLS that the plain loopback
        // service can't produce. The conversation path shows that these sentences don't change
        // with the path.
        const VelkApiError error = velk::workspace::requestFailure(
            std::make_exception_ptr(HttpError(HttpError::Kind(kind), QStringLiteral("x"))), QStringLiteral("/api/assistant"));
        QCOMPARE(error.message(), sentence);
        // An error that is already a VelkApiError passes through with its sentence, status and
        // set-up flag intact instead of being wrapped in a general one.
        const VelkApiError own = velk::workspace::requestFailure(
            std::make_exception_ptr(VelkApiError(QStringLiteral("Mine."), 403, true)), QStringLiteral("/api/x"));
        QCOMPARE(own.message(), QStringLiteral("Mine."));
        QCOMPARE(own.status(), 403);
        QVERIFY(own.setupNotAccepted());
    }

    void tradingRepliesCorrectTheServiceClock()
    {
        // The offset is static and outlives the fixture, so init doesn't clear it. It is reset
        // before the test to start from a known value and again at the end for the tests that
        // follow.
        velk::models::VelkTime::resetForTests();
        _f.signIn();
        // The service claims to be 30 seconds ahead of the manual clock. That clock stands still
        // during the read, so the offset comes out as exactly 30'000.
        const qint64 serverTime = _f.clock->nowMillis() + 30'000;
        _f.fake.on("GET", "/api/trading",
                   ScriptedReply::json(200, QStringLiteral(R"({"serverTime":%1})").arg(serverTime).toLatin1()));
        run(_f.api->get(QStringLiteral("/api/trading")));
        QCOMPARE(velk::models::VelkTime::offsetMs(), qint64(30'000));
        velk::models::VelkTime::resetForTests();
    }

    void sampleClientRefusesEverything()
    {
        // A client that refuses all traffic takes the place of the HTTP client, while the API on
        // top is the real one.
        auto api = std::make_unique<VelkApi>(std::make_shared<velk::workspace::SampleNetworkBlocked>(), _f.vault,
                                             *_f.clock, *_f.clock);
        // With a session set, the request gets past the sign-in check and the refusal has to come
        // from the client.
        api->setSession(_f.session());
        const auto failure = apiFailure(api->get(QStringLiteral("/api/account")));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("Sample workspace: network access is disabled."));
        QCOMPARE(failure->status(), 0);
    }

    void workspaceReads_data()
    {
        QTest::addColumn<AppLifecycle::State>("state");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("resumed") << AppLifecycle::State::resumed << true;
        QTest::newRow("inactive") << AppLifecycle::State::inactive << true;
        QTest::newRow("hidden") << AppLifecycle::State::hidden << true;
        QTest::newRow("paused") << AppLifecycle::State::paused << true;
        // Detached is the one state that stops workspace reads; a hidden or paused app may still
        // make them.
        QTest::newRow("detached") << AppLifecycle::State::detached << false;
    }

    void workspaceReads()
    {
        QFETCH(AppLifecycle::State, state);
        QFETCH(bool, allowed);
        // A static rule of the state alone, so it needs no session, account or running service.
        QCOMPARE(VelkApi::workspaceReadsAllowed(state), allowed);
    }
};

VELK_TEST_GUILESS_MAIN(VelkApiRequestsTest)
#include "test_velk_api_requests.moc"
