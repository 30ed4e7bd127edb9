/*
 * Drives the auth API over HTTP against a scripted local service and checks both the requests it
 * sends and the sessions or failures it returns. A test scripts its replies first, then awaits an
 * API call, then reads the requests the fake recorded. The fake service runs for the whole suite,
 * while the clock, HTTP client, transport and API are rebuilt around every test or data row. Time
 * comes from a manual clock, so expiry limits can be tested to the millisecond. Sign-in and
 * sign-up take a cookie from the first reply and confirm it with a get-session request, the same
 * endpoint that verifying a saved session uses.
 */
#include "app/auth/auth_api.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

using velk::Json;
using velk::app::AuthFailure;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::AuthSettings;
using velk::app::FormatError;
using velk::app::SessionCredential;
using velk::app::VelkAuthApi;
using velk::app::VelkClock;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;

namespace {

// Must stay equal to the cookie name spelled out in sessionCookie and in the cookie header checks,
// because credentials built here are compared with ones read from Set-Cookie.
const QString secureName = QStringLiteral("__Secure-better-auth.session_token");
// Expected when a required part of the session reply is absent or has the wrong JSON type, as well
// as when the e-mail flag is false.
const QString unverified = QStringLiteral("Sign in again with a verified email address.");
// Expected when the reply has the right shape but its values fail: expiry out of range, ids that
// disagree, or an identity other than the saved one.
const QString mismatch = QStringLiteral("The session identity could not be verified. Sign in again.");
const QString noSession = QStringLiteral("No secure session was returned. Verify your email, then sign in again.");

// Carries the attributes of an acceptable session cookie; verifyRefusesAnUnacceptableCookie sends
// one with Path alone and expects a refusal.
QByteArray sessionCookie(const QByteArray& value)
{
    return "__Secure-better-auth.session_token=" + value + "; Path=/; Secure; HttpOnly; SameSite=Lax";
}

// A get-session reply for user-1, ann@example.com, expiring 2026-01-08 (seven
// days after the manual clock's start), with `change` applied.
QByteArray sessionReply(const std::function<void(Json&)>& change = {})
{
    Json reply = {{"user", {{"id", "user-1"}, {"email", "Ann@Example.com"}, {"emailVerified", true}, {"name", "Ann"}}},
                  {"session", {{"userId", "user-1"}, {"expiresAt", "2026-01-08T00:00:00.000Z"}}}};
    // Calling an empty std::function throws std::bad_function_call, so the default argument has to
    // be skipped here.
    if (change) {
        change(reply);
    }
    return QByteArray::fromStdString(reply.dump());
}

// A stored session that agrees with sessionReply on id, e-mail and name. The cookie value "old"
// and the expiry of 5 January differ from what the service sends, so a test can tell kept values
// from renewed ones.
AuthSession savedSession(const QString& id = QStringLiteral("user-1"))
{
    return AuthSession(SessionCredential(secureName, QStringLiteral("old")),
                       AuthIdentity{id, QStringLiteral("Ann@Example.com"), QStringLiteral("Ann")},
                       QDateTime::fromString(QStringLiteral("2026-01-05T00:00:00Z"), Qt::ISODate));
}

} // namespace

class AuthApiTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // Declared in dependency order: the clock and HTTP client are built from the device, the
    // transport from both of them, and the API from the transport.
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkAuthApi> _api;

    // Scripts a 200 reply for get-session. Without a cookie argument no Set-Cookie header is sent,
    // which is the case where verify keeps the saved credential.
    void onSession(const QByteArray& reply, const QByteArray& setCookie = {})
    {
        ScriptedReply scripted = ScriptedReply::json(200, reply);
        if (!setCookie.isEmpty()) {
            scripted.addHeader("Set-Cookie", setCookie);
        }
        _fake.on("GET", "/api/auth/get-session", scripted);
    }

private Q_SLOTS:
    // Runs once before the first init(), which needs the started service's origin to build the
    // transport.
    void initTestCase() { QVERIFY(_fake.start()); }

    // Runs before every data row too, so replies scripted for one row cannot answer the next and
    // request counts start at zero.
    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        _api = std::make_unique<VelkAuthApi>(*_transport);
    }

    // Releases in the reverse of the order in init(), so nothing outlives an object it was built
    // from. Leaving it to the assignments in the next init() would replace the device while the
    // old clock and client still existed.
    void cleanup()
    {
        _api.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
    }

    void settingsNeedAllFourFlags_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("valid");
        QTest::newRow("all four") << QByteArray(R"({"verificationRequired":true,"emailVerificationRequired":false,)"
                                                R"("recoveryAvailable":false,"verificationMailAvailable":true})")
                                  << true;
        // Leaves out emailVerificationRequired, whose value does not reach AuthSettings; the reply
        // is still refused as a whole.
        QTest::newRow("unused flag missing") << QByteArray(R"({"verificationRequired":true,"recoveryAvailable":false,)"
                                                           R"("verificationMailAvailable":true})")
                                             << false;
        QTest::newRow("flag as text") << QByteArray(R"({"verificationRequired":"true","emailVerificationRequired":false,)"
                                                    R"("recoveryAvailable":false,"verificationMailAvailable":true})")
                                      << false;
        // 0 is not accepted as false: flags must be JSON booleans, just as the text "true" is
        // refused in the row above.
        QTest::newRow("flag as number") << QByteArray(R"({"verificationRequired":true,"emailVerificationRequired":0,)"
                                                      R"("recoveryAvailable":false,"verificationMailAvailable":true})")
                                        << false;
    }

    void settingsNeedAllFourFlags()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, valid);
        _fake.on("GET", "/api/mobile/auth-settings", ScriptedReply::json(200, reply));
        if (valid) {
            const AuthSettings settings = awaitTask(_api->settings());
            // The extra parentheses keep the commas inside the braces from being read as further
            // macro arguments.
            QCOMPARE(settings, (AuthSettings{true, false, true}));
            const auto request = _fake.requestsTo("/api/mobile/auth-settings").value(0);
            QVERIFY(!request.hasHeader("cookie"));
        } else {
            const auto failure = failureOf<FormatError>(_api->settings());
            QVERIFY(failure);
            QCOMPARE(QString::fromUtf8(failure->what()), QStringLiteral("Invalid authentication settings"));
        }
    }

    void signInPostsTheBodyAndVerifiesTheCookie()
    {
        // The cookie arrives with the sign-in reply, but the identity and expiry come from the
        // get-session reply scripted next.
        _fake.on("POST", "/api/auth/sign-in/email", ScriptedReply::json(200, "{}").addHeader("Set-Cookie", sessionCookie("fresh")));
        onSession(sessionReply());

        // Passing std::nullopt as the name selects sign-in; signUp() passes a name and reaches the
        // sign-up endpoint instead.
        const auto session =
            awaitTask(_api->authenticate(QStringLiteral("token-1"), QStringLiteral("  ann@example.COM "), std::nullopt,
                                         QStringLiteral(" pass word ")));
        QVERIFY(session);
        QCOMPARE(session->credential(), SessionCredential(secureName, QStringLiteral("fresh")));
        // The service's spelling of the address is kept.
        QCOMPARE(session->identity(), (AuthIdentity{QStringLiteral("user-1"), QStringLiteral("Ann@Example.com"),
                                                    QStringLiteral("Ann")}));
        // The reply expires on 8 January and the clock stands at 1 January, so the difference is 7
        // × 86,400,000 = 604,800,000 ms.
        QCOMPARE(session->expiresAt().toMSecsSinceEpoch(), _device->nowMillis() + 7 * 86'400'000LL);

        const auto requests = _fake.requests();
        // QCOMPARE leaves the test on failure, so this check also keeps the indexes below in
        // range.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QStringLiteral("/api/auth/sign-in/email"));
        // Compared byte for byte, so key order counts. The e-mail loses its outer spaces but keeps
        // its letter case, and the password is sent with its spaces untouched.
        QCOMPARE(requests[0].body, QByteArray(R"({"email":"ann@example.COM","password":" pass word ","rememberMe":true})"));
        QCOMPARE(requests[0].header("x-captcha-response"), QByteArray("token-1"));
        QVERIFY(!requests[0].hasHeader("cookie"));
        QCOMPARE(requests[1].path, QStringLiteral("/api/auth/get-session"));
        // The fresh cookie goes back as name and value only, without its attributes.
        QCOMPARE(requests[1].header("cookie"), QByteArray("__Secure-better-auth.session_token=fresh"));
    }

    void signUp_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("opened"); // a session came back
        QTest::newRow("session opened") << QByteArray("{}") << true;
        // The reply sets a cookie in this row as well, yet the flag wins: no session is returned
        // and get-session is not asked.
        QTest::newRow("verification required despite a cookie") << QByteArray(R"({"verificationRequired":true})") << false;
        QTest::newRow("verification not required") << QByteArray(R"({"verificationRequired":false})") << true;
    }

    void signUp()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, opened);
        _fake.on("POST", "/api/auth/sign-up/email", ScriptedReply::json(200, reply).addHeader("Set-Cookie", sessionCookie("new")));
        onSession(sessionReply());

        const auto session = awaitTask(_api->authenticate(QStringLiteral("t"), QStringLiteral("ann@example.com"),
                                                          QStringLiteral("  Ann Lee "), QStringLiteral("twelve chars")));
        QCOMPARE(session.has_value(), opened);
        // The name is trimmed from "  Ann Lee " to "Ann Lee" and follows the fields shared with
        // sign-in. value(0) gives an empty request if none was recorded, so that case fails the
        // comparison instead of indexing out of range.
        QCOMPARE(_fake.requestsTo("/api/auth/sign-up/email").value(0).body,
                 QByteArray(R"({"email":"ann@example.com","password":"twelve chars","rememberMe":true,"name":"Ann Lee"})"));
        QCOMPARE(_fake.requestsTo("/api/auth/get-session").size(), opened ? 1 : 0);
    }

    void signInWithoutCookieFails()
    {
        _fake.on("POST", "/api/auth/sign-in/email", ScriptedReply::json(200, "{}"));
        const auto failure = failureOf<AuthFailure>(_api->authenticate(
            QStringLiteral("t"), QStringLiteral("ann@example.com"), std::nullopt, QStringLiteral("password")));
        QVERIFY(failure);
        QCOMPARE(failure->error(), noSession);
        // The service answered 200, so this failure is raised on the client side and carries 0
        // instead of an HTTP status.
        QCOMPARE(failure->status(), 0);
        QCOMPARE(_fake.requestsTo("/api/auth/get-session").size(), 0);
    }

    void verifyChecksTheServiceView_data()
    {
        using Change = std::function<void(Json&)>;
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure"); // "" when accepted
        QTest::addColumn<QString>("name");    // display name when accepted
        // Builds the reply while the table is being filled, so the column holds finished bytes and
        // the change function is not needed when the row runs.
        const auto row = [](const char* title, const Change& change, const QString& failure, const QString& name = {}) {
            QTest::newRow(title) << sessionReply(change) << failure << name;
        };
        row("as saved", {}, QString(), QStringLiteral("Ann"));
        // Same instant as the default reply but without milliseconds; both spellings of the time
        // are accepted.
        row("expiry 7 days ahead", [](Json& r) { r["session"]["expiresAt"] = "2026-01-08T00:00:00Z"; }, QString(),
            QStringLiteral("Ann"));
        // The upper limit is inclusive: 1 January plus 8 days is 9 January 00:00:00.000, which
        // passes, while one millisecond more in the next row is refused.
        row("expiry exactly 8 days ahead", [](Json& r) { r["session"]["expiresAt"] = "2026-01-09T00:00:00.000Z"; },
            QString(), QStringLiteral("Ann"));
        row("expiry 8 days and a millisecond ahead",
            [](Json& r) { r["session"]["expiresAt"] = "2026-01-09T00:00:00.001Z"; }, mismatch);
        row("expiry 9 days ahead", [](Json& r) { r["session"]["expiresAt"] = "2026-01-10T00:00:00.000Z"; }, mismatch);
        // The lower limit is exclusive: an expiry equal to the clock's present time already counts
        // as refused.
        row("expiry now", [](Json& r) { r["session"]["expiresAt"] = "2026-01-01T00:00:00.000Z"; }, mismatch);
        // Still a string, so it passes the type check and fails as a value, which gives the
        // mismatch text; the number in the next row fails on type.
        row("expiry not a date", [](Json& r) { r["session"]["expiresAt"] = "soon"; }, mismatch);
        // This is 8 January 00:00 UTC in milliseconds, the same moment as the accepted default, so
        // only the JSON type causes the refusal.
        row("expiry a number", [](Json& r) { r["session"]["expiresAt"] = 1767830400000; }, unverified);
        row("e-mail not verified", [](Json& r) { r["user"]["emailVerified"] = false; }, unverified);
        row("e-mail verified as text", [](Json& r) { r["user"]["emailVerified"] = "true"; }, unverified);
        row("user not a map", [](Json& r) { r["user"] = Json::array(); }, unverified);
        row("session missing", [](Json& r) { r.erase("session"); }, unverified);
        row("id a number", [](Json& r) { r["user"]["id"] = 7; }, unverified);
        row("empty id", [](Json& r) { r["user"]["id"] = ""; r["session"]["userId"] = ""; }, mismatch);
        row("id of 129 characters",
            [](Json& r) { r["user"]["id"] = std::string(129, 'u'); r["session"]["userId"] = std::string(129, 'u'); },
            mismatch);
        // The user id still equals the saved one; the refusal comes from the session naming a
        // different user than the reply's own user part.
        row("session of another user", [](Json& r) { r["session"]["userId"] = "user-2"; }, mismatch);
        // Both ids change together, so the reply agrees with itself and only the comparison with
        // the saved session can refuse it.
        row("another user id than saved",
            [](Json& r) { r["user"]["id"] = "user-2"; r["session"]["userId"] = "user-2"; }, mismatch);
        row("another e-mail", [](Json& r) { r["user"]["email"] = "bob@example.com"; }, mismatch);
        row("malformed e-mail", [](Json& r) { r["user"]["email"] = "Ann@Example"; }, mismatch);
        // An overlong name is cut to its first 100 characters instead of failing the session.
        row("name of 140 characters", [](Json& r) { r["user"]["name"] = std::string(140, 'n'); }, QString(),
            QString(100, u'n'));
        // The name is optional for display: a wrong type or a missing key gives an empty name,
        // while the same faults in the id or session refuse the reply.
        row("numeric name", [](Json& r) { r["user"]["name"] = 42; }, QString(), QString());
        row("no name", [](Json& r) { r["user"].erase("name"); }, QString(), QString());
    }

    void verifyChecksTheServiceView()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        QFETCH(QString, name);
        onSession(reply);
        if (failure.isEmpty()) {
            const AuthSession session = awaitTask(_api->verify(savedSession()));
            QCOMPARE(session.identity().name, name);
            // The reply sets no cookie, so the saved credential must survive verification.
            QCOMPARE(session.credential().value(), QStringLiteral("old"));
        } else {
            const auto refused = failureOf<AuthFailure>(_api->verify(savedSession()));
            QVERIFY(refused);
            QCOMPARE(refused->error(), failure);
            // The HTTP reply was 200; the 401 is assigned by the client when it rejects the
            // content.
            QCOMPARE(refused->status(), 401);
        }
        // Checked for accepted and refused rows alike: the saved cookie is what the service was
        // asked about.
        QCOMPARE(_fake.requestsTo("/api/auth/get-session").value(0).header("cookie"),
                 QByteArray("__Secure-better-auth.session_token=old"));
    }

    // A valid cookie on the get-session reply replaces the saved value "old", so the caller has to
    // store the returned session and not keep its own.
    void verifyTakesARenewedCookie()
    {
        onSession(sessionReply(), sessionCookie("renewed"));
        const AuthSession session = awaitTask(_api->verify(savedSession()));
        QCOMPARE(session.credential().value(), QStringLiteral("renewed"));
    }

    void verifyRefusesAnUnacceptableCookie()
    {
        // Lacks Secure, HttpOnly and SameSite=Lax. The session body is valid, so the cookie alone
        // causes the failure, and it surfaces as a FormatError, not as an AuthFailure or a silent
        // fallback to the old cookie.
        onSession(sessionReply(), "__Secure-better-auth.session_token=renewed; Path=/");
        const auto failure = failureOf<FormatError>(_api->verify(savedSession()));
        QVERIFY(failure);
        QCOMPARE(QString::fromUtf8(failure->what()), QStringLiteral("Invalid session cookie"));
    }

    void nullSessionReplyHasExpired()
    {
        // A 200 reply whose body is the JSON literal null means there is no session. It gets its
        // own expiry message, apart from the one for replies with missing parts.
        onSession("null");
        const auto failure = failureOf<AuthFailure>(_api->verify(savedSession()));
        QVERIFY(failure);
        QCOMPARE(failure->error(), QStringLiteral("Your session expired. Sign in again."));
        QCOMPARE(failure->status(), 401);
    }

    void revokeAndEmailActions()
    {
        _fake.on("POST", "/api/auth/sign-out", ScriptedReply::json(200, R"({"success":true})"));
        _fake.on("POST", "/api/auth/send-verification-email", ScriptedReply::json(200, "{}"));
        _fake.on("POST", "/api/auth/request-password-reset", ScriptedReply::json(200, "{}"));
        // Each call is awaited before the next starts, which fixes the order of the recorded
        // requests checked below.
        awaitTask(_api->revoke(savedSession()));
        awaitTask(_api->sendVerification(QStringLiteral("ann@example.com"), QStringLiteral("c1")));
        awaitTask(_api->recover(QStringLiteral("ann@example.com"), QStringLiteral("c2")));

        const auto requests = _fake.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].path, QStringLiteral("/api/auth/sign-out"));
        QCOMPARE(requests[0].body, QByteArray("{}"));
        // Signing out has to present the saved cookie to identify the session, whereas the
        // verification mail request carries a captcha token and no cookie.
        QCOMPARE(requests[0].header("cookie"), QByteArray("__Secure-better-auth.session_token=old"));
        QCOMPARE(requests[1].path, QStringLiteral("/api/auth/send-verification-email"));
        QCOMPARE(requests[1].body, QByteArray(R"({"email":"ann@example.com"})"));
        QCOMPARE(requests[1].header("x-captcha-response"), QByteArray("c1"));
        QVERIFY(!requests[1].hasHeader("cookie"));
        QCOMPARE(requests[2].path, QStringLiteral("/api/auth/request-password-reset"));
        QCOMPARE(requests[2].header("x-captcha-response"), QByteArray("c2"));
    }

    void serviceRefusalPassesUnchanged()
    {
        _fake.on("POST", "/api/auth/sign-in/email",
                 ScriptedReply::json(403, R"({"code":"EMAIL_NOT_VERIFIED","message":"Email not verified"})"));
        const auto failure = failureOf<AuthFailure>(_api->authenticate(
            QStringLiteral("t"), QStringLiteral("ann@example.com"), std::nullopt, QStringLiteral("password")));
        QVERIFY(failure);
        // The code and the 403 come straight from the service's reply, so callers can tell an
        // unverified address from other refusals without reading the message text.
        QCOMPARE(failure->code(), QStringLiteral("EMAIL_NOT_VERIFIED"));
        QCOMPARE(failure->status(), 403);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class definition, for its meta-object code to build.
VELK_TEST_GUILESS_MAIN(AuthApiTest)
#include "test_auth_api.moc"
