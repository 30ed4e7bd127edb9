/*
 * Tests the account API through the network client against a scripted fake service: the account
 * list, its failures, and the readiness check that reads four endpoints for one account. A test
 * scripts replies, calls the API, awaits either the value or an AuthFailure, and often checks
 * which requests the service received. The device clock is manual, so the tests themselves bring
 * about expiry and timeouts. The service is started once, while the clocks, client, transport and
 * API are built afresh for each test.
 */
#include "app/accounts/account_api.h"
#include "app/accounts/readiness.h"
#include "tests/app/accounts/account_replies.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthFailure;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::Readiness;
using velk::app::SessionCredential;
using velk::app::VelkAccountApi;
using velk::app::VelkClock;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::FakeService;
using velk::testing::Replies;
using velk::testing::ScriptedReply;

namespace {

QByteArray bytes(const Json& value)
{
    return velk::models::encodeJson(value);
}

// A list that passes: its owner "m1" is the member of session(), and serverTime is the given time.
// The first account is approved, the second pending.
Json summary(qint64 now)
{
    return {{"ownerId", "m1"},
            {"accounts",
             {{{"id", "acc-1"}, {"login", "5001"}, {"server", "Broker-Live"}, {"broker", "B"}, {"status", "approved"}},
              {{"id", "acc-2"}, {"login", "7"}, {"server", "X"}, {"broker", "B"}, {"status", "pending"}}}},
            {"serverTime", now}};
}

} // namespace

// Makes the type known to Qt's meta-type system, through which the rows of
// accountListFailures_data reach the test.
Q_DECLARE_METATYPE(ScriptedReply)

class AccountApiTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkAccountApi> _api;

    // The expiry counts from the manual clock, one hour ahead by default. A negative lifetime
    // gives a session that has already expired.
    AuthSession session(qint64 lifetimeMs = 3'600'000) const
    {
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                           AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(_device->nowMillis() + lifetimeMs));
    }

    void scriptReadiness(const Replies& replies)
    {
        _fake.on("GET", "/api/accounts/setup", ScriptedReply::json(200, bytes(replies.setup)));
        _fake.on("GET", "/api/mt5", ScriptedReply::json(200, bytes(replies.mt5)));
        _fake.on("GET", "/api/bots", ScriptedReply::json(200, bytes(replies.bots)));
        _fake.on("GET", "/api/tessary", ScriptedReply::json(200, bytes(replies.tessary)));
    }

    // Sends one summary request of its own, so a test that counts later requests must clear them
    // first. Each call returns a separate catalog, even when the accounts in it are equal.
    AccountCatalog catalog()
    {
        _fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, bytes(summary(_device->nowMillis()))));
        return awaitTask(_api->accounts(session()));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        // The service outlives the single test: without these two calls, replies and request
        // counts would carry over from the previous one.
        _fake.clearReplies();
        _fake.clearRequests();
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        _api = std::make_unique<VelkAccountApi>(*_transport);
    }

    void cleanup()
    {
        // The reverse of the order in init(): each object was built from ones made before it, so
        // it goes before them.
        _api.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
    }

    void accountListIsReadWithTheSessionCookie()
    {
        const AccountCatalog list = catalog();
        QCOMPARE(list.accounts().size(), 2);
        QVERIFY(list.accounts().at(0).approved());
        QCOMPARE(_fake.requestCount(), 1);
        QVERIFY(_fake.requests().at(0).header("Cookie").contains("better-auth.session_token=tok-9"));
    }

    void accountListFailures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("status");
        const QString list = QStringLiteral("Velk could not verify this account list. Refresh before continuing.");
        // Qt Test runs the data function before init(), when _device is null, so the time comes
        // from a temporary clock. This relies on a new ManualClock starting at the same time as
        // the one init() makes.
        Json foreign = summary(velk::platform::ManualClock().nowMillis());
        foreign["ownerId"] = "m2";
        QTest::newRow("another member") << ScriptedReply::json(200, bytes(foreign)) << list << 0;
        // Two minutes and 1 ms old; owner and accounts are as they should be, so age alone is the
        // cause of the refusal.
        Json stale = summary(velk::platform::ManualClock().nowMillis() - 120'001);
        QTest::newRow("stale") << ScriptedReply::json(200, bytes(stale)) << list << 0;
        // An empty body gets the list's own message, unlike the body below that is not JSON.
        QTest::newRow("empty reply") << ScriptedReply::json(200, "") << list << 0;
        // The transport's own failures pass unchanged.
        QTest::newRow("refused") << ScriptedReply::json(403, R"({"error":"x"})")
                                 << QStringLiteral("Velk could not complete this request. Please try again.") << 403;
        // The expected status is 0 although the service answered 200: the fault lies in the body,
        // not in the HTTP status.
        QTest::newRow("not JSON") << ScriptedReply::text(200, "<html>")
                                  << QStringLiteral("Velk returned an invalid authentication response.") << 0;
    }

    void accountListFailures()
    {
        QFETCH(ScriptedReply, reply);
        _fake.on("GET", "/api/accounts/summary", reply);
        const auto failure = failureOf<AuthFailure>(_api->accounts(session()));
        QVERIFY(failure);
        QTEST(failure->error(), "error");
        QTEST(failure->status(), "status");
    }

    void expiredSessionSendsNothing()
    {
        // Expired by 1 ms. The 401 below comes from the client's own check, as the request count
        // of 0 shows.
        const auto failure = failureOf<AuthFailure>(_api->accounts(session(-1)));
        QVERIFY(failure);
        QCOMPARE(failure->error(), QStringLiteral("Your session expired. Sign in again."));
        QCOMPARE(failure->status(), 401);
        QCOMPARE(_fake.requestCount(), 0);
    }

    void readinessSendsFourReadsAtOnce()
    {
        const AccountCatalog list = catalog();
        _fake.clearRequests();
        scriptReadiness(velk::testing::healthy(_device->nowMillis()));
        const Readiness readiness = awaitTask(_api->readiness(session(), list, list.accounts().at(0)));
        QVERIFY(readiness.verifiedPaused());
        QCOMPARE(_fake.requestCount(), 4);
        for (const char* path : {"/api/accounts/setup", "/api/mt5", "/api/tessary"}) {
            QCOMPARE(_fake.requestsTo(path).size(), 1);
            QCOMPARE(_fake.requestsTo(path).at(0).rawQuery, QStringLiteral("accountId=acc-1"));
        }
        // Unlike the three reads above, this one names no account; its reply lists several.
        QCOMPARE(_fake.requestsTo("/api/bots").at(0).rawQuery, QString());
    }

    void readinessReadsAreInFlightTogether()
    {
        const AccountCatalog list = catalog();
        _fake.clearRequests();
        scriptReadiness(velk::testing::healthy(_device->nowMillis()));
        ScriptedReply held;
        held.neverAnswer = true;
        // Scripted after scriptReadiness(), so that it takes the place of the healthy setup reply.
        _fake.on("GET", "/api/accounts/setup", held);
        auto task = _api->readiness(session(), list, list.accounts().at(0));
        // The first read never answers, yet all four reach the service.
        QVERIFY(_fake.waitForRequests(4));
        // Moves the manual clock by 20 s to bring on the timeout without waiting for it. It must
        // follow the wait above, or the reads could time out before they reach the service.
        _device->advance(20'000);
        const auto failure = failureOf<AuthFailure>(std::move(task));
        QVERIFY(failure);
        QCOMPARE(failure->error(),
                 QStringLiteral("Velk did not respond in time. Check your connection before trying again."));
    }

    void readinessOfAnEqualAccountFromAnOlderListSendsNothing()
    {
        const AccountCatalog older = catalog();
        // A second read of the same list gives equal accounts in a different catalog.
        const AccountCatalog current = catalog();
        _fake.clearRequests();
        // Rules out differing values as the cause: the refusal below depends on which list the
        // account came from, not on equality.
        QVERIFY(older.accounts().at(0) == current.accounts().at(0));
        const auto failure = failureOf<AuthFailure>(_api->readiness(session(), current, older.accounts().at(0)));
        QVERIFY(failure);
        QCOMPARE(failure->error(), QStringLiteral("Choose an account from your current workspace."));
        QCOMPARE(failure->status(), 0);
        QCOMPARE(_fake.requestCount(), 0);
    }

    void readinessOfAForeignReplyIsOneSentence()
    {
        const AccountCatalog list = catalog();
        Replies replies = velk::testing::healthy(_device->nowMillis());
        // Only this reply names the other account; the remaining three still match, so one
        // mismatch is enough to fail the whole check.
        replies.mt5["accountId"] = "acc-2";
        scriptReadiness(replies);
        const auto failure = failureOf<AuthFailure>(_api->readiness(session(), list, list.accounts().at(0)));
        QVERIFY(failure);
        QCOMPARE(failure->error(),
                 QStringLiteral("The account or connector details did not match. Refresh before continuing."));
        QCOMPARE(failure->status(), 0);
    }

    void sessionExpiringDuringTheReadsEndsWith401()
    {
        const AccountCatalog list = catalog();
        Replies replies = velk::testing::healthy(_device->nowMillis());
        scriptReadiness(replies);
        ScriptedReply slow = ScriptedReply::json(200, bytes(replies.bots));
        // Holds back one reply so that the check is still unfinished when the clock moves below.
        slow.headDelayMs = 150;
        _fake.on("GET", "/api/bots", slow);
        // The session has 10 ms left on a clock that only the test moves, so it is still valid
        // when the reads are sent.
        auto task = _api->readiness(session(10), list, list.accounts().at(0));
        // Five, not four: the summary request from catalog() was not cleared here, and the four
        // reads come on top of it.
        QVERIFY(_fake.waitForRequests(5));
        // 11 ms against a lifetime of 10 puts the session 1 ms past its end. The replies
        // themselves are healthy and only 11 ms old, which leaves the expiry as the reason for the
        // failure.
        _device->setNowMillis(_device->nowMillis() + 11);
        const auto failure = failureOf<AuthFailure>(std::move(task));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 401);
    }
};

VELK_TEST_GUILESS_MAIN(AccountApiTest)
#include "test_account_api.moc"
