/*
 * Checks the set-up client of a trading account against a local fake service: how it reads
 * progress replies and replay reports, what it sends, and what it refuses before sending. Format
 * tests take a valid reply from NativeSetupService, change one detail with a JSON patch and pass
 * it straight to a parser, so no network is involved. The other tests go through the API object,
 * the transport and the HTTP client to the fake, then inspect the recorded requests. Device time
 * comes from a manual clock, which makes limits testable to the millisecond. The fixture is
 * rebuilt before each data row, so rows do not affect each other.
 */
#include "app/setup/setup_api.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/native_setup_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"

#include <QtTest>

#include <functional>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthFailure;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::NativeSetupProgress;
using velk::app::SessionCredential;
using velk::app::TessaryReplayReport;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::app::VelkNativeSetupApi;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::FakeService;
using velk::testing::NativeSetupService;

// Qt Test keeps row values by meta type, and the "patch" and "operations" columns hold Json.
Q_DECLARE_METATYPE(Json)

namespace {

// ManualClock's default start, so that data rows can name service times.
constexpr qint64 setupApiStart = 1'767'225'600'000;

// Stands for "no failure" in the same QString that otherwise carries an error text, so one
// QCOMPARE covers both cases and prints the actual error when a row goes the other way.
const QString setupApiPassed = QStringLiteral("<passed>");

// Turns an action into a comparable text: the error of the AuthFailure it throws, or the passed
// mark. Only AuthFailure is caught; another exception type goes on to the caller and is not
// mistaken for a refusal.
template <typename Action>
QString setupApiOutcome(Action action)
{
    try {
        action();
    } catch (const AuthFailure& failure) {
        return failure.error();
    }
    return setupApiPassed;
}

// Builds a module list in the shape of the reply, with every module marked as not installed. As a
// merge patch replaces arrays whole, such a list takes the place of the base reply's list and is
// not mixed with it.
Json setupApiModules(std::initializer_list<const char*> ids)
{
    Json modules = Json::array();
    for (const char* id : ids) {
        modules.push_back({{"id", id}, {"installed", false}});
    }
    return modules;
}

} // namespace

// Members are declared in the order they depend on each other. Qt Test calls init() and cleanup()
// around each test function and around each data row, while initTestCase() runs once, so only the
// fake service outlives a row.
class SetupApiTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // The time source that the clock, the HTTP client and the fake set-up service are all built
    // on. Tests move it by hand with advance() or setNowMillis().
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkNativeSetupApi> _api;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<NativeSetupService> _service;
    // The answer to the API's question whether a session is still the current one. Setting it to
    // false plays a sign-out, even while a request is under way.
    bool _current = true;

    qint64 now() const { return _device->nowMillis(); }

    // The default member matches the catalog's owner, "m1", and the default expiry is an hour
    // ahead. A negative expiresIn gives an expired session: -1 ends it one millisecond before now.
    AuthSession session(const QString& member = QStringLiteral("m1"), qint64 expiresIn = 3'600'000) const
    {
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                           AuthIdentity{member, QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(now() + expiresIn));
    }

    // Returns the catalog's own record by reference, not a fresh equal one, because the API
    // refuses an account that merely has the same field values (see ownerChecks). The reference
    // lasts until the next init() replaces the catalog.
    const VelkAccount& account() const { return _catalog->accounts().at(0); }

    // Parses for acc-1 without sending anything, so the reply's login and account id are compared
    // with that account.
    QString parseOutcome(const Json& reply) const
    {
        return setupApiOutcome([&] { _api->parse(account(), reply); });
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    // Builds the chain from the clock upwards, since each object is constructed from earlier ones.
    // Requests are cleared too, because tests count them from zero and read the first at index 0.
    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        // An earlier row may have left this false, which would make the following tests fail at
        // the session check.
        _current = true;
        _device = std::make_unique<ManualClock>(setupApiStart);
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        // The callback reads the member on each call and ignores which session it is asked about,
        // so a test can change the answer between sending and receiving.
        _api = std::make_unique<VelkNativeSetupApi>(*_transport, [this](const AuthSession&) { return _current; });
        // The catalog belongs to member m1. The last argument of an account tells whether it is
        // approved: acc-1 is, acc-2 is not, and ownerChecks relies on that difference.
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true),
                               VelkAccount(QStringLiteral("acc-2"), QStringLiteral("5002"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), false)});
        _service = std::make_unique<NativeSetupService>(_fake, *_device);
        _service->install();
    }

    // Takes the objects down in the reverse of their building order, so that none outlives what it
    // was built from. The fake's replies go first, before the service that installed them.
    void cleanup()
    {
        _fake.clearReplies();
        _service.reset();
        _api.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
    }

    // Each row starts from an idle ("idle"), verified paused ("ready") or
    // followed ("following") reply and applies a merge patch (null removes).
    void progressFormat_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<Json>("patch");
        QTest::addColumn<bool>("passes");
        // The lists separate the rules for modules. This one is short by one id and modules5 has
        // one too many; "repeated" has four entries but only three different ids, and "unknown"
        // has four different ids of which one is not accepted. A check of the count alone would
        // let the last two through.
        const Json modules3 = setupApiModules({"velk-trade-engine", "orvane-quick-scalp", "tessary"});
        const Json modules5 =
            setupApiModules({"velk-trade-engine", "orvane-quick-scalp", "orvane-semi-auto", "tessary", "extra"});
        const Json repeated = setupApiModules({"velk-trade-engine", "tessary", "orvane-semi-auto", "tessary"});
        const Json unknown = setupApiModules({"velk-trade-engine", "orvane-quick-scalp", "orvane-semi-auto", "other"});
        // Availability and the ready flag are set separately so that rows can make them disagree:
        // "ready" goes with true, "full" with false, and the crossed pairs are refused.
        const auto admission = [](const char* availability, bool ready) {
            return Json{{"admission", {{"availability", availability}, {"ready", ready}, {"message", "Host busy."}}}};
        };

        QTest::newRow("idle") << "idle" << Json::object() << true;
        QTest::newRow("following") << "following" << Json::object() << true;
        QTest::newRow("ready and paused") << "ready" << Json::object() << true;
        // The two flags are not treated alike: a missing "active" counts as false, while a missing
        // "paused" makes the whole reply unverified.
        QTest::newRow("missing active reads as not active") << "ready" << Json{{"active", nullptr}} << true;
        QTest::newRow("missing paused") << "idle" << Json{{"paused", nullptr}} << false;
        // Merge patches go into nested objects, so only the code changes here and the rest of the
        // operation stays valid.
        QTest::newRow("operation code empty") << "following" << Json{{"operation", {{"code", ""}}}} << false;
        QTest::newRow("operation code of 81 letters")
            << "following" << Json{{"operation", {{"code", std::string(81, 'A')}}}} << false;
        QTest::newRow("upper-case operation id")
            << "following" << Json{{"operation", {{"id", "0B5C2A9E-3F41-4D6A-9B1E-2C7D8E9F0A1B"}}}} << false;
        QTest::newRow("unknown phase") << "following" << Json{{"operation", {{"phase", "waiting"}}}} << false;
        QTest::newRow("completed generation not a uuid")
            << "following" << Json{{"operation", {{"completedGeneration", "done"}}}} << false;
        QTest::newRow("provision id upper case")
            << "following" << Json{{"operation", {{"provisionId", "7E0D4C1B-8A2F-4B3C-9D5E-6F7A8B9C0D1E"}}}}
            << false;
        // A ready reply has to report exactly one of paused and active. The base is paused, so
        // adding active gives both, and the next row's paused false leaves neither.
        QTest::newRow("ready reports paused and active") << "ready" << Json{{"active", true}} << false;
        QTest::newRow("ready reports neither") << "ready" << Json{{"paused", false}} << false;
        // Exactly one flag is set here, yet the reply is refused: a running account also needs the
        // completed generation. readyProgress(now, true) supplies a running reply that passes, as
        // progressFields shows.
        QTest::newRow("ready and active without the completed generation")
            << "ready" << Json{{"paused", false}, {"active", true}} << false;
        QTest::newRow("ready without a generation")
            << "ready" << Json{{"operation", {{"generation", nullptr}}}} << false;
        // The four ids are the accepted ones, so the refusal rests on installed being false.
        QTest::newRow("ready with a module not installed")
            << "ready" << Json{{"modules", setupApiModules({"velk-trade-engine", "orvane-quick-scalp",
                                                            "orvane-semi-auto", "tessary"})}}
            << false;
        // Paused is cleared as well, because a reply that is not ready may not report paused.
        // Otherwise the row would fail for that reason and say nothing about the phase.
        QTest::newRow("phase ready while not ready") << "ready" << Json{{"ready", false}, {"paused", false}} << false;
        QTest::newRow("not ready reporting paused") << "idle" << Json{{"paused", true}} << false;
        QTest::newRow("not ready reporting active") << "idle" << Json{{"active", true}} << false;
        QTest::newRow("admission ready") << "idle" << admission("ready", true) << true;
        QTest::newRow("admission full") << "idle" << admission("full", false) << true;
        QTest::newRow("admission full with ready true") << "idle" << admission("full", true) << false;
        QTest::newRow("admission ready with ready false") << "idle" << admission("ready", false) << false;
        // Offline with ready false is a matching pair, which leaves the password request as the
        // detail under test: a host that does not admit the account may not ask for its password.
        Json askingHost = admission("offline", false);
        askingHost["needsPassword"] = true;
        QTest::newRow("unadmitted host asking for the password") << "idle" << askingHost << false;
        QTest::newRow("three modules") << "idle" << Json{{"modules", modules3}} << false;
        QTest::newRow("five modules") << "idle" << Json{{"modules", modules5}} << false;
        QTest::newRow("repeated module id") << "idle" << Json{{"modules", repeated}} << false;
        QTest::newRow("unknown module id") << "idle" << Json{{"modules", unknown}} << false;
        QTest::newRow("protocol 2") << "idle" << Json{{"protocol", 2}} << false;
        QTest::newRow("another login") << "idle" << Json{{"login", "5002"}} << false;
        QTest::newRow("another account id") << "idle" << Json{{"accountId", "acc-2"}} << false;
        // The account id may be absent, but if present it has to match, as the row above shows
        // with acc-2.
        QTest::newRow("without account id") << "idle" << Json{{"accountId", nullptr}} << true;
        QTest::newRow("needsPassword missing") << "idle" << Json{{"needsPassword", nullptr}} << false;
    }

    void progressFormat()
    {
        QFETCH(QString, base);
        QFETCH(Json, patch);
        QFETCH(bool, passes);
        // Any base other than "ready" or "following" gives the idle reply, so a misspelt name in a
        // row would quietly test idle.
        Json reply = base == u"ready"       ? NativeSetupService::readyProgress(now())
                     : base == u"following" ? NativeSetupService::withOperation(NativeSetupService::progress(now()),
                                                                                "terminal", now())
                                            : NativeSetupService::progress(now());
        // An empty patch leaves the reply as it is. {"operation": {"code": ""}} changes one nested
        // value, and {"paused": null} drops the key.
        reply.merge_patch(patch);
        // All format refusals share one error text, so a row proves that the reply was refused but
        // not by which rule. Rows therefore have to break one rule at a time.
        QCOMPARE(parseOutcome(reply), passes ? setupApiPassed : velk::app::setupResultUnverified);
    }

    void progressFields()
    {
        const NativeSetupProgress idle = _api->parse(account(), NativeSetupService::progress(now()));
        QCOMPARE(idle.phase(), QStringLiteral("idle"));
        QVERIFY(!idle.operationId());
        QVERIFY(!idle.following());
        QVERIFY(idle.admitted());
        QVERIFY(!idle.active());
        // The modules keep the order of the reply, with tessary as the last of the four.
        QCOMPARE(idle.installed().size(), 4);
        QCOMPARE(idle.installed().at(3).first, QStringLiteral("tessary"));

        const NativeSetupProgress following = _api->parse(
            account(), NativeSetupService::withOperation(NativeSetupService::progress(now()), "bots", now()));
        QCOMPARE(following.operationId().value_or(QString()), QString::fromLatin1(NativeSetupService::operationId));
        QVERIFY(following.following());
        // In these phases there is nothing left to follow, although the reply still carries an
        // operation.
        for (const char* phase : {"ready", "attention", "credentials"}) {
            Json reply = NativeSetupService::withOperation(NativeSetupService::progress(now()), phase, now());
            // The phase "ready" on a reply that is not ready would be refused by parse() and
            // throw, so this phase needs a complete ready reply. The true asks for a running
            // account, not a paused one.
            if (qstrcmp(phase, "ready") == 0) {
                reply = NativeSetupService::readyProgress(now(), true);
            }
            QVERIFY2(!_api->parse(account(), reply).following(), phase);
        }
        const NativeSetupProgress running = _api->parse(account(), NativeSetupService::readyProgress(now(), true));
        QVERIFY(running.ready() && running.active() && !running.paused());
    }

    // Offsets from the corrected clock, in ms, of the reply's serverTime and
    // of a ready reply's validUntil and verifiedAt.
    void serviceTimes_data()
    {
        // The limits differ at their edges. serverTime may be off by 30,000 ms inclusive in both
        // directions; validUntil has to lie after now and at most 30,000 ms ahead; verifiedAt has
        // to be less than 30,000 ms old and not in the future, not even by 1 ms.
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("passes");
        QTest::newRow("serverTime 30,000 ms ahead") << "serverTime" << qint64(30'000) << true;
        QTest::newRow("serverTime 30,000 ms behind") << "serverTime" << qint64(-30'000) << true;
        QTest::newRow("serverTime 30,001 ms ahead") << "serverTime" << qint64(30'001) << false;
        QTest::newRow("serverTime 30,001 ms behind") << "serverTime" << qint64(-30'001) << false;
        QTest::newRow("validUntil 30,000 ms ahead") << "validUntil" << qint64(30'000) << true;
        QTest::newRow("validUntil 30,001 ms ahead") << "validUntil" << qint64(30'001) << false;
        QTest::newRow("validUntil now") << "validUntil" << qint64(0) << false;
        QTest::newRow("verifiedAt 29,999 ms old") << "verifiedAt" << qint64(-29'999) << true;
        QTest::newRow("verifiedAt 30,000 ms old") << "verifiedAt" << qint64(-30'000) << false;
        QTest::newRow("verifiedAt in the future") << "verifiedAt" << qint64(1) << false;
    }

    void serviceTimes()
    {
        QFETCH(QString, field);
        QFETCH(qint64, offset);
        QFETCH(bool, passes);
        Json reply = NativeSetupService::readyProgress(now());
        // serverTime sits at the top of the reply, the two other fields inside "operation". A
        // field written at the wrong level would leave the checked value unchanged.
        if (field == u"serverTime") {
            reply["serverTime"] = now() + offset;
        } else {
            reply["operation"][field.toStdString()] = now() + offset;
        }
        QCOMPARE(parseOutcome(reply), passes ? setupApiPassed : velk::app::setupResultUnverified);
    }

    void freshnessRunsOnTheMonotonicClock()
    {
        const NativeSetupProgress waiting = _api->parse(account(), NativeSetupService::progress(now()));
        // A progress without a validUntil of its own counts as fresh for less than 25,000 ms after
        // it was parsed: 24,900 still passes, and the next 100 reach the limit.
        _device->advance(24'900);
        QVERIFY(waiting.fresh(*_clock));
        _device->advance(100);
        QVERIFY(!waiting.fresh(*_clock));

        // Setting the wall clock back does not make an old progress young.
        const NativeSetupProgress again = _api->parse(account(), NativeSetupService::progress(now()));
        // After this step and the advance below, the wall clock still reads earlier than at the
        // parse, so an age taken from it would be negative and the progress would look fresh. The
        // 25,000 ms elapsed on the monotonic clock end it all the same.
        _device->setNowMillis(now() - 60'000);
        _device->advance(25'000);
        QVERIFY(!again.fresh(*_clock));

        // A ready progress ends with its validUntil on the service's clock.
        const NativeSetupProgress ready = _api->parse(account(), NativeSetupService::readyProgress(now(), false, 8'000));
        QVERIFY(ready.fresh(*_clock));
        _device->advance(7'999);
        QVERIFY(ready.fresh(*_clock));
        // 7,999 + 1 reaches the 8,000 ms given as validUntil, and the end itself no longer counts
        // as fresh. This comes long before the 25,000 ms limit, so the earlier of the two ends
        // decides.
        _device->advance(1);
        QVERIFY(!ready.fresh(*_clock));
    }

    void statusReadsTheAccountsProgress()
    {
        // The handler gets the time of the request and builds the reply from it, so that the
        // reply's times fit the clock when it is parsed.
        _service->status = [](qint64 at) {
            return NativeSetupService::withOperation(NativeSetupService::progress(at), "verifying", at);
        };
        const NativeSetupProgress progress = awaitTask(_api->status(session(), *_catalog, account()));
        QCOMPARE(progress.phase(), QStringLiteral("verifying"));
        QCOMPARE(_fake.requestCount(), 1);
        const auto request = _fake.requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/api/accounts/native-setup"));
        QCOMPARE(request.rawQuery, QStringLiteral("accountId=acc-1"));
        // The session's credential travels as a cookie, its name and token joined by an equals
        // sign.
        QCOMPARE(request.header("Cookie"), QByteArray("better-auth.session_token=tok-9"));
    }

    void ownerChecks_data()
    {
        // "row" selects the case in the switch of ownerChecks. "status" is 401 where the session
        // is at fault and 0 where the account or catalog is, as no service reply is involved.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("status");
        QTest::newRow("session no longer current") << 0 << 401;
        QTest::newRow("session expired") << 1 << 401;
        QTest::newRow("catalog of another member") << 2 << 0;
        QTest::newRow("an equal account that is not the catalog's record") << 3 << 0;
        QTest::newRow("account not approved") << 4 << 0;
    }

    void ownerChecks()
    {
        QFETCH(int, row);
        QFETCH(int, status);
        AuthSession who = session();
        VelkAccount target = account();
        switch (row) {
        case 0: _current = false; break;
        case 1: who = session(QStringLiteral("m1"), -1); break;
        case 2: who = session(QStringLiteral("m2")); break;
        // Builds a separate account with the same id, login, server and broker, and approved as
        // well. Equal values are not enough to be accepted.
        case 3: target = VelkAccount(account().id(), account().login(), account().server(), account().broker(), true); break;
        case 4: target = _catalog->accounts().at(1); break;
        default: break;
        }
        const QString expected = status == 401 ? velk::app::setupSignInAgain : velk::app::setupChooseAccount;
        // Status, set-up and replay have to make the same checks, so each case runs through all
        // three. QFAIL is reached only if an operation returns without throwing.
        for (int operation = 0; operation < 3; ++operation) {
            try {
                if (operation == 0) {
                    awaitTask(_api->status(who, *_catalog, target));
                } else if (operation == 1) {
                    awaitTask(_api->setup(who, *_catalog, target, QString::fromLatin1(NativeSetupService::operationId),
                                          true, std::nullopt));
                } else {
                    awaitTask(_api->replay(who, *_catalog, target));
                }
                QFAIL("the check passed");
            } catch (const AuthFailure& failure) {
                QCOMPARE(failure.error(), expected);
                QCOMPARE(failure.status(), status);
            }
        }
        // Three refused operations and still no request: the checks come before anything is sent.
        QCOMPARE(_fake.requestCount(), 0);
    }

    void aSessionEndingDuringTheReadFailsEvenOnAGoodReply()
    {
        // The delay keeps the reply back long enough for the session to end while the read is
        // waiting.
        _service->statusDelayMs = 150;
        auto task = _api->status(session(), *_catalog, account());
        // The request has to arrive before the session ends. Without this wait, the check before
        // sending could refuse the call, and the second check after the reply would go untested.
        QVERIFY(_fake.waitForRequests(1));
        _current = false;
        try {
            awaitTask(std::move(task));
            QFAIL("the read passed");
        } catch (const AuthFailure& failure) {
            QCOMPARE(failure.error(), velk::app::setupSignInAgain);
            QCOMPARE(failure.status(), 401);
        }
    }

    void setupBodies()
    {
        const QString requestId = QString::fromLatin1(NativeSetupService::operationId);
        awaitTask(_api->setup(session(), *_catalog, account(), requestId, true, std::nullopt));
        // 128 characters is the longest password accepted; refusedSetupsSendNothing has the row
        // with 129.
        awaitTask(_api->setup(session(), *_catalog, account(), requestId, true, QString(128, u'p')));
        const QList<QByteArray> bodies = _service->setupBodies();
        QCOMPARE(bodies.size(), 2);
        // Bodies are compared byte for byte, so the order of the keys counts. Without a password
        // the key is left out altogether, not sent as null or empty; with one it comes last.
        QCOMPARE(bodies.at(0), QByteArray(R"({"action":"setup","confirm":true,"login":"5001","server":"Broker-Live",)"
                                          R"("requestId":"0b5c2a9e-3f41-4d6a-9b1e-2c7d8e9f0a1b"})"));
        QCOMPARE(bodies.at(1), QByteArray(R"({"action":"setup","confirm":true,"login":"5001","server":"Broker-Live",)"
                                          R"("requestId":"0b5c2a9e-3f41-4d6a-9b1e-2c7d8e9f0a1b","password":")")
                                   + QByteArray(128, 'p') + QByteArray(R"("})"));
        QCOMPARE(_fake.requests().at(0).rawQuery, QStringLiteral("accountId=acc-1"));
    }

    void refusedSetupsSendNothing_data()
    {
        QTest::addColumn<QString>("requestId");
        QTest::addColumn<QString>("password");
        // Tells an empty password from none at all. An empty QString with true becomes an optional
        // holding "", which is refused; with false it becomes nullopt, which is allowed.
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<bool>("confirm");
        const QString id = QString::fromLatin1(NativeSetupService::operationId);
        QTest::newRow("password with a line feed") << id << QStringLiteral("abc\ndef") << true << true;
        QTest::newRow("password with a carriage return") << id << QStringLiteral("abc\rdef") << true << true;
        QTest::newRow("password with NUL") << id << (QStringLiteral("abc") + QChar(0)) << true << true;
        QTest::newRow("empty password") << id << QString() << true << true;
        QTest::newRow("129-character password") << id << QString(129, u'p') << true << true;
        QTest::newRow("upper-case request id") << id.toUpper() << QString() << false << true;
        // A pattern ending in "$" can match before a final line feed, so an id that is valid up to
        // its last character needs a row of its own.
        QTest::newRow("request id with a newline") << (id + u'\n') << QString() << false << true;
        QTest::newRow("without consent") << id << QString() << false << false;
    }

    void refusedSetupsSendNothing()
    {
        QFETCH(QString, requestId);
        QFETCH(QString, password);
        QFETCH(bool, withPassword);
        QFETCH(bool, confirm);
        const std::optional<QString> given = withPassword ? std::optional<QString>(password) : std::nullopt;
        try {
            awaitTask(_api->setup(session(), *_catalog, account(), requestId, confirm, given));
            QFAIL("the set-up was sent");
        } catch (const AuthFailure& failure) {
            QCOMPARE(failure.error(), velk::app::setupRequestRefused);
            // Status 0 marks a refusal made on the device, without an HTTP reply behind it.
            QCOMPARE(failure.status(), 0);
        }
        QCOMPARE(_fake.requestCount(), 0);
    }

    void transportFailuresPassUnchanged()
    {
        _service->setupStatus = 503;
        try {
            awaitTask(_api->setup(session(), *_catalog, account(), QString::fromLatin1(NativeSetupService::operationId),
                                  true, std::nullopt));
            QFAIL("the set-up passed");
        } catch (const AuthFailure& failure) {
            QCOMPARE(failure.status(), 503);
            // An HTTP failure keeps its own status and error and is not reported as an unverified
            // result, which is the error for replies that arrive but do not hold up.
            QVERIFY(failure.error() != velk::app::setupResultUnverified);
        }
        // The failed set-up reached the service once and was not repeated.
        QCOMPARE(_service->setups(), 1);
    }

    // Each row applies JSON patch operations to a valid report of 13 signals.
    void replayFormat_data()
    {
        QTest::addColumn<Json>("operations");
        QTest::addColumn<bool>("passes");
        const qint64 nowSeconds = setupApiStart / 1'000;
        // Repeats the time replayReport gives its first signal. The window ends 60 s before now
        // and spans 200 hours, and the signal comes one hour after its start: 1,767,225,600 - 60 -
        // 720,000 + 3,600 = 1,766,509,140. If the helper's times change, this has to follow, or
        // the rows using it test something else.
        const qint64 firstTime = nowSeconds - 60 - 200 * 3'600 + 3'600;
        // Makes a patch of one operation. "replace" needs an existing path: for a missing one the
        // JSON library throws its own exception, which replayFormat does not count as a refusal.
        const auto replace = [](const char* path, const Json& value) {
            return Json::array({{{"op", "replace"}, {"path", path}, {"value", value}}});
        };
        QTest::newRow("valid") << Json::array() << true;
        // 499 warm-up bars and 64 replayed closes make 563, not the 564 bars reported.
        QTest::newRow("warm-up plus closes unlike bars") << replace("/warmupBars", 499) << false;
        // Both values change so that the sum still holds, 35 + 64 = 99, and only the lower limit
        // on bars is broken. The next row does the same above the upper limit: 4,937 + 64 = 5,001.
        QTest::newRow("bars 99") << Json::array({{{"op", "replace"}, {"path", "/barCount"}, {"value", 99}},
                                                 {{"op", "replace"}, {"path", "/warmupBars"}, {"value", 35}}})
                                 << false;
        QTest::newRow("bars 5,001") << Json::array({{{"op", "replace"}, {"path", "/barCount"}, {"value", 5001}},
                                                    {{"op", "replace"}, {"path", "/warmupBars"}, {"value", 4937}}})
                                    << false;
        // Warm-up takes up the difference here too: 564 + 0 and, in the next row, 499 + 65 both
        // give 564, leaving the number of closes as the only fault.
        QTest::newRow("closes 0") << Json::array({{{"op", "replace"}, {"path", "/replayedCloses"}, {"value", 0}},
                                                  {{"op", "replace"}, {"path", "/warmupBars"}, {"value", 564}}})
                                  << false;
        QTest::newRow("closes 65") << Json::array({{{"op", "replace"}, {"path", "/replayedCloses"}, {"value", 65}},
                                                   {{"op", "replace"}, {"path", "/warmupBars"}, {"value", 499}}})
                                   << false;
        QTest::newRow("revision 0") << replace("/revision", 0) << false;
        QTest::newRow("sell target above entry") << replace("/signals/1/target", 2400) << false;
        // The stop of a buy has to lie below its entry; being equal to it is already refused.
        QTest::newRow("buy stop equal to entry") << replace("/signals/0/stop", 2350.5) << false;
        QTest::newRow("price as text") << replace("/signals/0/entry", "2350.5") << false;
        QTest::newRow("side neither buy nor sell") << replace("/signals/0/side", "long") << false;
        // The report lists 13 signals, so a count of 12 contradicts its own list.
        QTest::newRow("qualifying unlike the list") << replace("/qualifyingSignals", 12) << false;
        QTest::newRow("two signals at one time") << replace("/signals/1/time", firstTime) << false;
        QTest::newRow("closed at its own time") << replace("/signals/0/closedAt", firstTime) << false;
        // Closing exactly at the end of the window is allowed, whereas closing at the signal's own
        // time is not.
        QTest::newRow("closed at the window's end")
            << replace("/signals/12/closedAt", nowSeconds - 60) << true;
        QTest::newRow("to 5 s ahead") << replace("/to", nowSeconds + 5) << true;
        QTest::newRow("to 6 s ahead") << replace("/to", nowSeconds + 6) << false;
        // Sets the start to the end of the window, now - 60, so the window is empty.
        QTest::newRow("from not before to") << replace("/from", nowSeconds - 60) << false;
        QTest::newRow("instrument of 41 characters") << replace("/instrument", std::string(41, 'X')) << false;
        QTest::newRow("timeframe of 11 characters") << replace("/timeframe", std::string(11, 'M')) << false;
        QTest::newRow("another login") << replace("/login", "5002") << false;
        QTest::newRow("another server") << replace("/server", "Broker-Demo") << false;
        QTest::newRow("live orders") << replace("/liveOrders", true) << false;
        QTest::newRow("another engine") << replace("/calculation", "client-engine") << false;
        QTest::newRow("serverTime 30,001 ms behind") << replace("/serverTime", setupApiStart - 30'001) << false;
    }

    void replayFormat()
    {
        QFETCH(Json, operations);
        QFETCH(bool, passes);
        // patch() returns a changed copy, and an empty list of operations gives the valid report
        // itself.
        const Json reply = NativeSetupService::replayReport(now(), 13).patch(operations);
        // The report's parser throws FormatError, not the AuthFailure that setupApiOutcome
        // catches, so the outcome is worked out here.
        const QString outcome = [&] {
            try {
                TessaryReplayReport::parse(account(), reply, *_clock);
            } catch (const velk::app::FormatError&) {
                return QStringLiteral("refused");
            }
            return setupApiPassed;
        }();
        QCOMPARE(outcome, passes ? setupApiPassed : QStringLiteral("refused"));
    }

    void replayOver64SignalsIsRefused()
    {
        const Json reply = NativeSetupService::replayReport(now(), 65);
        QVERIFY_THROWS_EXCEPTION(velk::app::FormatError, TessaryReplayReport::parse(account(), reply, *_clock));
        // The same helper with 64 signals passes, which shows that the 65 above were refused for
        // their number and not for their content.
        QVERIFY(TessaryReplayReport::parse(account(), NativeSetupService::replayReport(now(), 64), *_clock)
                    .signalList()
                    .size()
                == 64);
    }

    void replayReadsAndKeepsTheSignalsWhole()
    {
        _service->replay = [](qint64 at) { return NativeSetupService::replayReport(at, 13); };
        const TessaryReplayReport report = awaitTask(_api->replay(session(), *_catalog, account()));
        QCOMPARE(report.instrument(), QStringLiteral("XAUUSD"));
        QCOMPARE(report.timeframe(), QStringLiteral("M5"));
        QCOMPARE(report.revision(), 7);
        QCOMPARE(report.closes(), 64);
        QCOMPARE(report.warmup(), 500);
        QCOMPARE(report.bars(), 564);
        QCOMPARE(report.signalList().size(), std::size_t(13));
        // Signals are kept as the JSON that came in, so a field such as "score" can still be read
        // from them.
        QCOMPARE(report.signalList().at(4).at("score"), Json(4));
        const auto request = _fake.requests().at(0);
        QCOMPARE(request.path, QStringLiteral("/api/tessary/replay"));
        QCOMPARE(request.rawQuery, QStringLiteral("accountId=acc-1"));

        _service->replay = [](qint64 at) {
            Json reply = NativeSetupService::replayReport(at, 13);
            // The count no longer fits the 13 signals in the list. Called directly, the parser
            // would throw FormatError; through replay() the caller gets an AuthFailure with the
            // replay's own error text.
            reply["qualifyingSignals"] = 12;
            return reply;
        };
        QCOMPARE(setupApiOutcome([&] { awaitTask(_api->replay(session(), *_catalog, account())); }),
                 velk::app::replayReportUnverified);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included by hand after
// it; without that include the Q_OBJECT members would have no definitions.
VELK_TEST_MAIN(SetupApiTest)
#include "test_setup_api.moc"
