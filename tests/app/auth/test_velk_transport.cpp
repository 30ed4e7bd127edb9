/*
 * Drives the transport against a fake HTTP service on this machine and checks what it refuses to
 * send, what it puts on the wire and how it turns replies into data or into a failure with a
 * sentence, a code and a status. A request is judged locally first, then sent; the reply's date
 * moves the service clock before the body is read. Time limits run on a manual clock that the
 * tests advance, while delays of the fake service pass in real time. The service is shared by the
 * whole class, so its replies and recorded requests are cleared before each test.
 */
#include "app/auth/velk_transport.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QTcpServer>
#include <QtTest>

using velk::Json;
using velk::app::AuthFailure;
using velk::app::ConnectionFailure;
using velk::app::SessionCredential;
using velk::app::TransportRequest;
using velk::app::VelkClock;
using velk::app::VelkResponse;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;

namespace {

const char* const uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The sentences below are compared word for word with error(), so a change of wording in the
// transport has to be made here too.
const QString unsupported = QStringLiteral("This Velk request is not supported.");
const QString timedOut = QStringLiteral("Velk did not respond in time. Check your connection before trying again.");
// Used for a body that cannot be read as a JSON object; the next sentence is for one that exceeds
// the size limit.
const QString malformed = QStringLiteral("Velk returned an invalid authentication response.");
const QString oversized = QStringLiteral("Authentication returned an invalid response.");

SessionCredential credential()
{
    return SessionCredential(QStringLiteral("__Secure-better-auth.session_token"), QStringLiteral("tok123"));
}

// Leaves the method at its default, which the GET replies scripted in the tests rely on, and
// attaches a credential for any path.
TransportRequest get(const QString& path, QMap<QString, QString> query = {})
{
    TransportRequest request;
    request.path = path;
    request.query = std::move(query);
    request.credential = credential();
    return request;
}

// Sign-in and sign-up pass false, since there is no session to send yet.
TransportRequest post(const QString& path, Json body, bool withCredential = true)
{
    TransportRequest request;
    request.path = path;
    request.method = QStringLiteral("POST");
    request.body = std::move(body);
    if (withCredential) {
        request.credential = credential();
    }
    return request;
}

// The rest of the action stays the same, so rows that use it differ in their settings alone.
Json botConfiguration(Json settings)
{
    return {{"action", "configure"}, {"accountId", "acc-1"}, {"botId", "orvane-semi-auto"}, {"symbol", "XAUUSD"},
            {"timeframe", "H1"},     {"revision", 1},        {"settings", std::move(settings)}};
}

// Makes the keys s0, s1 and so on up to count - 1, all with the same value.
Json settingsOf(int count, const Json& value)
{
    Json map = Json::object();
    for (int i = 0; i < count; ++i) {
        map["s" + std::to_string(i)] = value;
    }
    return map;
}

// This body and the next two get past the local checks once their query is added, so that
// failedReplies can test the service's answer to them.
Json tessaryStart()
{
    return {{"action", "start"}, {"login", "12345"}, {"server", "S"}, {"revision", 3}, {"confirm", true}};
}

Json nativeSetup()
{
    return {{"action", "setup"}, {"confirm", true}, {"login", "12345"}, {"server", "S"}, {"requestId", uuid}};
}

Json tradePreview()
{
    return {{"action", "preview"}, {"id", uuid}, {"login", "12345"}, {"server", "S"}, {"input", {{"lots", 0.1}}}};
}

// A JSON object of exactly `size` bytes.
QByteArray jsonOfSize(qsizetype size)
{
    // The text around the padding takes 8 + 2 bytes, hence size - 10: for 65,536 there are 65,526
    // letters. The size must be at least 10.
    return QByteArray("{\"pad\":\"") + QByteArray(size - 10, 'x') + QByteArray("\"}");
}

} // namespace

// Lets a QVariant hold the type, which is how a test table stores its cells. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(TransportRequest)

class VelkTransportTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // Held by pointer so that init() can rebuild them and a test can destroy them early. The
    // client and the service clock are built on the device clock, the transport on both of them.
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;

    VelkResponse send(TransportRequest request) { return awaitTask(_transport->request(std::move(request))); }

    // For requests expected to fail; the caller checks that a failure came back before reading it.
    std::optional<AuthFailure> failure(TransportRequest request)
    {
        return velk::testing::failureOf<AuthFailure>(_transport->request(std::move(request)));
    }

    // Nothing reached the service before this sentinel request.
    void verifyNothingSent()
    {
        // This path may be asked without a credential, so the sentinel itself is not refused. Had
        // the earlier request been sent, the count would be 2 and its path would stand first.
        _fake.on("GET", QStringLiteral("/api/mobile/auth-settings"), ScriptedReply::json(200, "{}"));
        TransportRequest sentinel;
        sentinel.path = QStringLiteral("/api/mobile/auth-settings");
        send(sentinel);
        QCOMPARE(_fake.requestCount(), 1);
        QCOMPARE(_fake.requests().at(0).path, QStringLiteral("/api/mobile/auth-settings"));
    }

private Q_SLOTS:
    // Runs once, before the first init(), which needs the running service's origin.
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        // New clocks for each test, so that neither an advanced time nor an observed offset
        // carries over.
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
    }

    void cleanup()
    {
        // The reverse of the order in init(): the transport goes before the client and the clocks
        // it was built on. reset() on an empty pointer does nothing, which matters after the test
        // that tears them down itself.
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
    }

    void refusedRequestsSendNothing_data()
    {
        QTest::addColumn<TransportRequest>("request");
        QTest::addColumn<QString>("sentence");
        TransportRequest summary = get(QStringLiteral("/api/accounts/summary"));
        summary.credential.reset();
        QTest::newRow("summary without credential") << summary << unsupported;
        // The path itself is known; it is the query that it does not take.
        QTest::newRow("query on bots") << get(QStringLiteral("/api/bots"), {{QStringLiteral("a"), QStringLiteral("1")}})
                                       << unsupported;
        QTest::newRow("commands without renew=1")
            << get(QStringLiteral("/api/trading/commands"), {{QStringLiteral("accountId"), QStringLiteral("acc-1")}})
            << unsupported;
        // The name of the setting decides, not its value: Token inside a longer key is enough.
        QTest::newRow("settings key holding Token")
            << post(QStringLiteral("/api/bots"), botConfiguration({{"maxToken", 1}})) << unsupported;
        QTest::newRow("71 settings") << post(QStringLiteral("/api/bots"), botConfiguration(settingsOf(71, 1)))
                                     << unsupported;
        QTest::newRow("81-character setting")
            << post(QStringLiteral("/api/bots"), botConfiguration(settingsOf(1, std::string(81, 'x')))) << unsupported;
        // A captcha of 2049 characters is too long to be sent.
        TransportRequest longCaptcha = post(QStringLiteral("/api/auth/sign-in/email"), Json::object(), false);
        longCaptcha.captcha = QString(2049, u'c');
        QTest::newRow("captcha of 2049 characters") << longCaptcha << unsupported;
        TransportRequest brokenCaptcha = longCaptcha;
        // The captcha travels as a header value, where a line break could begin another header.
        brokenCaptcha.captcha = QStringLiteral("abc\ndef");
        QTest::newRow("captcha with a line break") << brokenCaptcha << unsupported;
        QTest::newRow("trade submit without confirm")
            << post(QStringLiteral("/api/trading"),
                    {{"action", "submit"}, {"id", uuid}, {"login", "12345"}, {"server", "S"}})
            << unsupported;
        QTest::newRow("unknown path") << get(QStringLiteral("/api/account")) << unsupported;
        TransportRequest badCookie = get(QStringLiteral("/api/billing"));
        // A semicolon ends a cookie's value, so the credential is invalid and must not reach the
        // Cookie header.
        badCookie.credential = SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("a;b"));
        QTest::newRow("invalid credential") << badCookie << unsupported;
        TransportRequest big = post(QStringLiteral("/api/bots"), botConfiguration(settingsOf(70, std::string(80, 'x'))));
        big.body->at("settings")["s0"] = std::string(80, 'y');
        Json huge = Json::object();
        huge["revision"] = 0;
        // The JSON around the text takes 34 bytes, and 11,967 + 34 = 12,001, one more than
        // sizeOfBodiesSent gets through.
        huge["value"] = {{"text", std::string(11'967, 'x')}};
        TransportRequest preferences;
        preferences.path = QStringLiteral("/api/workspace");
        preferences.method = QStringLiteral("PUT");
        preferences.query = {{QStringLiteral("key"), QStringLiteral("preferences")}};
        preferences.credential = credential();
        preferences.body = huge; // 12,001 bytes encoded
        // Size has its own sentence, since the request is otherwise of a supported kind and the
        // user can act on it.
        QTest::newRow("action body of 12,001 bytes")
            << preferences << QStringLiteral("These settings are too large to save.");
    }

    void refusedRequestsSendNothing()
    {
        QFETCH(TransportRequest, request);
        QFETCH(QString, sentence);
        const auto refused = failure(request);
        QVERIFY(refused);
        QCOMPARE(refused->error(), sentence);
        QCOMPARE(refused->code(), QString());
        // Status 0 with an empty code means that no reply stands behind the failure.
        QCOMPARE(refused->status(), 0);
        verifyNothingSent();
    }

    void requestCarriesTheFixedHeaders()
    {
        // Two Set-Cookie headers must both survive. They come out as one value joined by a line
        // feed, the form SessionCredential::fromHeaders takes.
        _fake.on("POST", QStringLiteral("/api/auth/sign-in/email"),
                 ScriptedReply::json(200, R"({"ok":true,"user":{"id":"u"}})",
                                     {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2; Path=/"}}));
        // The quotation marks in the password make the comparison below cover JSON escaping as
        // well.
        TransportRequest signIn = post(QStringLiteral("/api/auth/sign-in/email"),
                                       {{"email", "ann@example.com"}, {"password", "pw \"x\""}, {"rememberMe", true}},
                                       false);
        signIn.captcha = QStringLiteral("captcha-token");
        const VelkResponse response = send(signIn);
        QCOMPARE(response.data, (Json{{"ok", true}, {"user", {{"id", "u"}}}}));
        QCOMPARE(response.headers.value(QStringLiteral("set-cookie")), QStringLiteral("a=1; Path=/\nb=2; Path=/"));
        QCOMPARE(response.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));

        const auto seen = _fake.requests().at(0);
        QCOMPARE(seen.header("accept"), QByteArray("application/json"));
        // The origin sent is that of the service itself, as the transport was given it.
        QCOMPARE(seen.header("origin"), _fake.origin().toUtf8());
        QCOMPARE(seen.header("x-captcha-response"), QByteArray("captcha-token"));
        QCOMPARE(seen.header("content-type"), QByteArray("application/json; charset=utf-8"));
        // The request had no credential, so there must be no Cookie header at all, not an empty
        // one.
        QVERIFY(!seen.hasHeader("cookie"));
        QCOMPARE(seen.body, QByteArray("{\"email\":\"ann@example.com\",\"password\":\"pw \\\"x\\\"\",\"rememberMe\":true}"));

        _fake.on("GET", QStringLiteral("/api/trading"), ScriptedReply::json(200, "{}"));
        // An unescaped # would start the URL's fragment and cut the symbol to XAU, so it has to be
        // percent-encoded; the service must read it back whole.
        send(get(QStringLiteral("/api/trading"), {{QStringLiteral("accountId"), QStringLiteral("acc-1")},
                                                  {QStringLiteral("instrument"), QStringLiteral("XAU_USD")},
                                                  {QStringLiteral("symbol"), QStringLiteral("XAU#USD")}}));
        const auto read = _fake.requests().at(1);
        QCOMPARE(read.header("cookie"), QByteArray("__Secure-better-auth.session_token=tok123"));
        QCOMPARE(read.queryValue(QStringLiteral("symbol")), QStringLiteral("XAU#USD"));
        // A request without a body announces no content type, and the captcha of the earlier
        // request must not stick to this one.
        QVERIFY(!read.hasHeader("content-type"));
        QVERIFY(!read.hasHeader("x-captcha-response"));
        QCOMPARE(read.body, QByteArray());
    }

    void sizeOfBodiesSent()
    {
        _fake.on("PUT", QStringLiteral("/api/workspace"), ScriptedReply::json(200, "{}"));
        Json preferences = Json::object();
        preferences["revision"] = 0;
        // 11,966 letters and 34 bytes around them make exactly 12,000, the largest size that
        // passes.
        preferences["value"] = {{"text", std::string(11'966, 'x')}};
        QCOMPARE(velk::models::encodeJson(preferences).size(), 12'000);
        // get() supplies the query and the credential; the method and the body are then changed to
        // make it a PUT.
        TransportRequest put = get(QStringLiteral("/api/workspace"), {{QStringLiteral("key"), QStringLiteral("preferences")}});
        put.method = QStringLiteral("PUT");
        put.body = preferences;
        send(put);
        QCOMPARE(_fake.requests().at(0).body.size(), 12'000);

        _fake.on("POST", QStringLiteral("/api/auth/sign-up/email"), ScriptedReply::json(200, "{}"));
        // The encoded body has 50,011 bytes, far above 12,000: the limit on saved settings does
        // not apply to signing up.
        send(post(QStringLiteral("/api/auth/sign-up/email"), {{"name", std::string(50'000, 'n')}}, false));
        QVERIFY(_fake.requests().at(1).body.size() > 50'000);
    }

    void redirectIsRefusedAndStillMovesTheClock()
    {
        _fake.on("GET", QStringLiteral("/api/billing"),
                 ScriptedReply{302, {}, {{"Location", "/api/accounts/summary"}, {"Date", "Thu, 01 Jan 2026 00:01:00 GMT"}}});
        // The target has a good reply ready, so a client that followed the redirect would succeed
        // and be noticed.
        _fake.on("GET", QStringLiteral("/api/accounts/summary"), ScriptedReply::json(200, "{}"));
        const auto refused = failure(get(QStringLiteral("/api/billing")));
        QVERIFY(refused);
        QCOMPARE(refused->error(), QStringLiteral("Authentication redirected unexpectedly. Please retry from Velk."));
        // The 302 is not passed on as the status, so callers cannot take it for an answer to their
        // request.
        QCOMPARE(refused->status(), 0);
        QCOMPARE(_clock->offsetMillis(), 61'000); // the date, plus a second, minus the device's 00:00:00
        // Leaves real time for a wrongly followed redirect to arrive before the requests are
        // counted.
        QTest::qWait(50);
        QCOMPARE(_fake.requestCount(), 1);
    }

    void successfulReplies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Json>("data");
        // A reply without a body counts as an empty object, so callers need no special case.
        QTest::newRow("empty body") << QStringLiteral("/api/auth/sign-out") << QByteArray() << Json::object();
        // The size limit depends on the path: authentication replies may have 65,536 bytes,
        // account replies 524,288. Both rows sit exactly on the limit; failedReplies has the same
        // sizes plus one.
        QTest::newRow("64 KiB authentication reply")
            << QStringLiteral("/api/auth/sign-out") << jsonOfSize(65'536) << Json{{"pad", std::string(65'526, 'x')}};
        QTest::newRow("512 KiB account reply")
            << QStringLiteral("/api/billing") << jsonOfSize(524'288) << Json{{"pad", std::string(524'278, 'x')}};
    }

    void successfulReplies()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(Json, data);
        ScriptedReply reply{200};
        // Cutting after 1,000 bytes makes the transport join the body from pieces. The empty body
        // simply gives two empty ones.
        reply.chunks = {body.left(1000), body.mid(1000)};
        reply.chunked = true;
        _fake.on("GET", path, reply);
        QCOMPARE(send(get(path)).data, data);
    }

    void failedReplies_data()
    {
        QTest::addColumn<TransportRequest>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("failureStatus");
        const QMap<QString, QString> account{{QStringLiteral("accountId"), QStringLiteral("acc-1")}};
        TransportRequest start = post(QStringLiteral("/api/tessary"), tessaryStart());
        start.query = account;
        TransportRequest setup = post(QStringLiteral("/api/accounts/native-setup"), nativeSetup());
        setup.query = account;
        TransportRequest preview = post(QStringLiteral("/api/trading"), tradePreview());
        // A trade preview names the instrument and the symbol besides the account.
        preview.query = {{QStringLiteral("accountId"), QStringLiteral("acc-1")},
                         {QStringLiteral("instrument"), QStringLiteral("XAU_USD")},
                         {QStringLiteral("symbol"), QStringLiteral("XAUUSD")}};
        const TransportRequest signIn = post(QStringLiteral("/api/auth/sign-in/email"), Json::object(), false);
        const QByteArray fortyCharacters = QByteArray("Margin is too low for this order size..!");
        QCOMPARE(fortyCharacters.size(), 40);
        const QString changed = QStringLiteral(
            "The account, saved rules or broker state changed. Refresh and review before continuing.");
        // The last resort, when neither the code, the status nor a usable text from the service
        // gives a better sentence.
        const QString fallback = QStringLiteral("Velk could not complete this request. Please try again.");

        // A conflict on a start gets a fixed sentence, and the service's "Conflict" is dropped;
        // the native set-up below shows the service's own text instead.
        QTest::newRow("409 to a Tessary start") << start << 409 << QByteArray(R"({"error":"Conflict"})") << changed << "" << 409;
        // Without a text to show, this conflict falls back to the general sentence rather than to
        // the one for a start.
        QTest::newRow("409 to a native set-up") << setup << 409 << QByteArray("{}") << fallback << "" << 409;
        QTest::newRow("409 to a native set-up with its text")
            << setup << 409 << QByteArray(R"({"error":"That login is already connected."})")
            << QStringLiteral("That login is already connected.") << "" << 409;
        // At 400 a trade preview passes on the service's reason, since it tells the user what to
        // change in the order.
        QTest::newRow("400 to a trade preview with its text")
            << preview << 400 << QByteArray(R"({"error":")" + fortyCharacters + R"("})")
            << QString::fromUtf8(fortyCharacters) << "" << 400;
        // At 401 characters the text is too long to show, and the sentence for status 400 takes
        // its place.
        QTest::newRow("400 to a trade preview with a 401-character text")
            << preview << 400 << QByteArray(R"({"error":")" + QByteArray(401, 'e') + R"("})")
            << QStringLiteral("Velk did not accept these settings. Review the rules and account limits.") << "" << 400;
        // The same short text as in the preview row, yet it is not shown: the kind of request
        // decides whether service text is passed on.
        QTest::newRow("400 to a Tessary start with a text")
            << start << 400 << QByteArray(R"({"error":")" + fortyCharacters + R"("})")
            << QStringLiteral("Velk did not accept these settings. Review the rules and account limits.") << "" << 400;
        QTest::newRow("429") << signIn << 429 << QByteArray("{}")
                             << QStringLiteral("Too many attempts. Wait a minute before trying again.") << "" << 429;
        QTest::newRow("401") << get(QStringLiteral("/api/billing")) << 401 << QByteArray(R"({"error":"x"})")
                             << QStringLiteral("Your session is no longer valid. Sign in again.") << "" << 401;
        // By status alone this would say that the session is no longer valid, which is wrong for a
        // failed sign-in, so the code is looked at first.
        QTest::newRow("code before status")
            << signIn << 401 << QByteArray(R"({"code":"INVALID_EMAIL_OR_PASSWORD","message":"bad"})")
            << QStringLiteral("The email or password was not accepted.") << "INVALID_EMAIL_OR_PASSWORD" << 401;
        // A native set-up may show service text, as the 409 row proves, but a known code comes
        // before it.
        QTest::newRow("code before service text")
            << setup << 403 << QByteArray(R"({"code":"CAPTCHA_FAILED","error":"captcha"})")
            << QStringLiteral("Complete a fresh security verification and try again.") << "CAPTCHA_FAILED" << 403;
        // The unknown code has no sentence of its own but is still handed on in code().
        QTest::newRow("unknown code") << signIn << 500 << QByteArray(R"({"code":"BOOM"})") << fallback << "BOOM" << 500;
        // The body cannot be read, so the failure reports status 0 and not the 502.
        QTest::newRow("HTML error page") << signIn << 502 << QByteArray("<html><body>Bad gateway</body></html>")
                                         << malformed << "" << 0;
        QTest::newRow("list instead of object") << signIn << 200 << QByteArray("[]") << malformed << "" << 0;
        // The byte 0xFF never occurs in UTF-8, so the text is refused although its JSON structure
        // is sound.
        QTest::newRow("invalid UTF-8") << signIn << 200 << QByteArray("{\"a\":\"\xff\"}") << malformed << "" << 0;
        // null is how the service says that there is no session. It comes with status 200, and the
        // transport turns it into a 401 so that callers handle it like any other lost session.
        QTest::newRow("session check answering null")
            << get(QStringLiteral("/api/auth/get-session")) << 200 << QByteArray("null")
            << QStringLiteral("Your session expired. Sign in again.") << "" << 401;
        QTest::newRow("65,537-byte authentication reply") << signIn << 200 << jsonOfSize(65'537) << oversized << "" << 0;
        QTest::newRow("512 KiB + 1 account reply")
            << get(QStringLiteral("/api/billing")) << 200 << jsonOfSize(524'289) << oversized << "" << 0;
    }

    void failedReplies()
    {
        QFETCH(TransportRequest, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        QFETCH(QString, code);
        QFETCH(int, failureStatus);
        // Even the HTML page is labelled as JSON, so it is the body that gets it refused, not its
        // content type.
        _fake.on(request.method.toLatin1(), request.path, ScriptedReply::text(status, body, "application/json"));
        const auto failed = failure(request);
        QVERIFY(failed);
        QCOMPARE(failed->error(), sentence);
        QCOMPARE(failed->code(), code);
        QCOMPARE(failed->status(), failureStatus);
    }

    void noHeadWithinTwentySeconds()
    {
        ScriptedReply silent;
        silent.neverAnswer = true;
        _fake.on("GET", QStringLiteral("/api/billing"), silent);
        // The task is kept without being awaited, so that the test can move the clock while it is
        // pending.
        auto pending = _transport->request(get(QStringLiteral("/api/billing")));
        // The clock must not move before the service has the request, or the limit would not be
        // measured from a request under way.
        QVERIFY(_fake.waitForRequests(1));
        // One millisecond short of 20,000 the request still waits; the next one ends it.
        _device->advance(19'999);
        QVERIFY(!pending.isReady());
        _device->advance(1);
        const auto failed = velk::testing::failureOf<AuthFailure>(std::move(pending));
        QVERIFY(failed);
        QCOMPARE(failed->error(), timedOut);
        QCOMPARE(failed->status(), 0);
    }

    void bodyMustArriveWithinItsOwnTwentySeconds()
    {
        ScriptedReply slow{200};
        slow.chunks = {"{\"a\":", "1}"};
        slow.chunked = true;
        // The second piece is a minute of real time away, so the body stays unfinished while the
        // manual clock runs through its 20,000 ms.
        slow.chunkDelayMs = 60'000;
        _fake.on("GET", QStringLiteral("/api/billing"), slow);
        auto pending = _transport->request(get(QStringLiteral("/api/billing")));
        QVERIFY(_fake.waitForRequests(1));
        QTest::qWait(100); // the head and the first piece arrive
        _device->advance(19'999);
        QVERIFY(!pending.isReady());
        _device->advance(1);
        QCOMPARE(velk::testing::failureOf<AuthFailure>(std::move(pending))->error(), timedOut);
    }

    // The transport goes, with its clock as the program tears them down, while
    // a request waits on the service, which answers afterwards: the late answer
    // reaches neither, and the caller sees a broken connection, never a success.
    void aRequestOutlivingItsTransportFails_data()
    {
        // The two flags give four cases: where the request is waiting, and whether the HTTP client
        // is destroyed as well.
        QTest::addColumn<bool>("headArrived");
        QTest::addColumn<bool>("clientGoesToo");
        QTest::newRow("waiting for the head") << false << false;
        QTest::newRow("waiting for the body") << true << false;
        QTest::newRow("waiting for the head, client closed") << false << true;
        QTest::newRow("waiting for the body, client closed") << true << true;
    }

    void aRequestOutlivingItsTransportFails()
    {
        QFETCH(bool, headArrived);
        QFETCH(bool, clientGoesToo);
        // The date would move the clock if the late head were still processed. The two-second
        // delay set below falls before the head or between the two body pieces, which leaves time
        // for the teardown.
        ScriptedReply late = ScriptedReply::json(200, {}, {{"Date", "Thu, 01 Jan 2026 00:01:00 GMT"}});
        late.chunks = {"{\"a\":", "1}"};
        late.chunked = true;
        (headArrived ? late.chunkDelayMs : late.headDelayMs) = 2'000;
        _fake.on("GET", QStringLiteral("/api/billing"), late);
        // Nothing awaits this task; its end is recorded in outcome, which can be polled after the
        // transport is gone.
        const auto outcome = velk::testing::started(_transport->request(get(QStringLiteral("/api/billing"))));
        QVERIFY(_fake.waitForRequests(1));
        if (headArrived) {
            // The request has taken the head's date and now reads the body.
            QTRY_COMPARE_WITH_TIMEOUT(_clock->offsetMillis(), 61'000, 5'000);
        }
        // If the request had already ended, the teardown below would prove nothing.
        QVERIFY(!outcome->done);
        // The device clock stays, because the client built on it may still be running.
        _transport.reset();
        _clock.reset();
        if (clientGoesToo) {
            _http.reset();
        }
        // Ten seconds leave ample room for the reply that is two seconds late.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10'000);
        QVERIFY(outcome->failure);
        try {
            // Rethrowing gives the stored exception its type back: it has to be a
            // ConnectionFailure, and anything else lands in the second handler.
            std::rethrow_exception(outcome->failure);
        } catch (const ConnectionFailure& failure) {
            QCOMPARE(failure.error(), QStringLiteral("Could not reach Velk securely. Check your internet connection."));
        } catch (...) {
            QFAIL("the request did not end as a broken connection");
        }
    }

    void unreachableService()
    {
        // Listening without a port number makes the system pick a free one. Once the probe is
        // closed, nothing should answer there, so the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        // A transport of its own, since the one from init() points at the fake service; the client
        // and the clock are shared with it.
        VelkTransport transport(*_http, *_clock,
                                *ServiceOrigin::parse(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        const auto failed = velk::testing::failureOf<AuthFailure>(transport.request(get(QStringLiteral("/api/billing"))));
        QVERIFY(failed);
        QCOMPARE(failed->error(), QStringLiteral("Could not reach Velk securely. Check your internet connection."));
        QCOMPARE(failed->status(), 0);
    }
};

VELK_TEST_GUILESS_MAIN(VelkTransportTest)
#include "test_velk_transport.moc"
