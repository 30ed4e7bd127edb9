/*
 * Checks how VelkStore::load turns replies into cached resources: when a request is sent or
 * shared, which reply may replace held data, what a failure leaves behind, and when changed() is
 * emitted. Each test scripts replies on the fixture's fake server, signs in, runs loads, and then
 * looks at the requests received and the resource stored under the key. Later tests follow replies
 * that reach beyond their own resource, such as the member, the selected account and the stored
 * preferences. Replies for one route are used in the order they were added, and the final one
 * keeps answering.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"

#include "workspace/core/models/models.h"

#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::workspace::LoadOptions;
using velk::workspace::Query;
using velk::workspace::ReviewPeriod;
using velk::workspace::VelkApiError;
using velk::workspace::VelkStore;

using namespace std::chrono_literals;

namespace {

// The delay holds back the start of the reply. Tests use it to act while a read is still in
// flight, or to make an older read finish last.
ScriptedReply reply(const QByteArray& body, int delayMs = 0, int status = 200)
{
    ScriptedReply scripted = ScriptedReply::json(status, body);
    scripted.headDelayMs = delayMs;
    return scripted;
}

Json json(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// Throws from setAccount: a failure that is not the client's.
class ThrowingStore : public VelkStore {
public:
    using VelkStore::VelkStore;
    void setAccount(const QString& id) override
    {
        // Other ids pass through to the real method, so signing in on "acc-1" works and only the
        // switch to "boom" fails.
        if (id == QLatin1String("boom")) {
            throw std::logic_error("account switch broke");
        }
        VelkStore::setAccount(id);
    }
};

class TestVelkStoreReads : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void readsNothingUntilSignedInOrAfterDispose()
    {
        // A reply is ready, so a request count of zero means the store chose not to ask. Even a
        // forced read is refused, and no empty resource is left behind.
        f.fake.on("GET", "/api/bots", reply(R"({"bots":[]})"));
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true}));
        QCOMPARE(f.fake.requestCount(), 0);
        QVERIFY(!f.store->holdsResource(QStringLiteral("bots")));

        f.signIn();
        // Dispose comes after a sign-in to show that it stops reads by itself, with a member still
        // present.
        f.store->dispose();
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true}));
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void equalReadsShareOneRequestAndFreshnessDecidesTheNext()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/bots", reply(R"({"bots":[1]})", 100));
        // The task runs up to its first wait as soon as RunningTask is built, so the first read is
        // already in flight when the second starts. The second joins it in spite of force, which
        // leaves one request and a loadTicket of 1.
        RunningTask first(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        RunningTask second(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true}));
        QCOMPARE(f.store->loadsInFlight(), 1);
        QVERIFY(first.wait() && second.wait());
        QCOMPARE(f.fake.requestsTo("/api/bots").size(), 1);
        QCOMPARE(f.store->resource(QStringLiteral("bots"))->loadTicket, 1);
        QCOMPARE(f.store->loadsInFlight(), 0);

        // Cached data serves a plain load; maxAge and force read again.
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        // At age 0 the data is within the 60 s. After the clock moves by exactly 60'000 ms it is
        // not, so data as old as maxAge already counts as expired.
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.maxAge = 60s}));
        QCOMPARE(f.fake.requestsTo("/api/bots").size(), 1);
        f.clock->advance(60'000);
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.maxAge = 60s}));
        QCOMPARE(f.fake.requestsTo("/api/bots").size(), 2);
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true}));
        QCOMPARE(f.fake.requestsTo("/api/bots").size(), 3);
    }

    void twoQueriesOfOneKeyRunTwiceAndTheLastReplyWins()
    {
        f.signIn();
        // One handler answers both queries by their month. The older read takes 250 ms and the
        // newer one 20 ms, so they finish in reverse order.
        f.fake.onRequest([](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.queryValue(QStringLiteral("month")) == QLatin1String("slow")) {
                return reply(R"({"v":"slow"})", 250);
            }
            return reply(R"({"v":"quick"})", 20);
        });
        const QString key = QStringLiteral("history:x");
        const QString path = QStringLiteral("/api/journal");
        RunningTask slow(f.store->load(key, path, {.query = Query{{QStringLiteral("month"), QStringLiteral("slow")}}}));
        // Same key and path but another query, so this read cannot join the first one. It needs
        // force to be sent at all while the other is running.
        RunningTask quick(f.store->load(key, path, {.query = Query{{QStringLiteral("month"), QStringLiteral("quick")}},
                                                    .force = true}));
        QVERIFY(quick.wait());
        // The newest read ended the loading state; the older one still lands.
        QVERIFY(!f.store->resource(key)->loading);
        QCOMPARE(f.store->resource(key)->data->at("v"), "quick");
        QVERIFY(slow.wait());
        QCOMPARE(f.fake.requestsTo("/api/journal").size(), 2);
        // Arrival order decides, not sending order: the older read lands last and replaces
        // "quick". A caller that changes the query under one key has to expect this.
        QCOMPARE(f.store->resource(key)->data->at("v"), "slow");
    }

    void leastRecentlyUsedIdleResourceGoesFirst()
    {
        f.signIn();
        // k0 is on screen and k1 is loading, which protects both from eviction although they are
        // the two oldest keys.
        f.store->resource(QStringLiteral("k0"))->retainView();
        f.store->resource(QStringLiteral("k1"))->loading = true;
        // Adds 32 keys to the two busy ones, 34 in all.
        for (int i = 2; i <= 33; ++i) {
            f.store->resource(QStringLiteral("k%1").arg(i));
        }
        // Two extra keys over 32: the two oldest idle ones (k2, k3) went.
        QCOMPARE(f.store->resourceKeys().size(), VelkStore::maxResources);
        // Checked with holdsResource, because resource() would recreate an evicted key and count
        // as a use.
        QVERIFY(f.store->holdsResource(QStringLiteral("k0")));
        QVERIFY(f.store->holdsResource(QStringLiteral("k1")));
        QVERIFY(!f.store->holdsResource(QStringLiteral("k2")));
        QVERIFY(!f.store->holdsResource(QStringLiteral("k3")));
        QVERIFY(f.store->holdsResource(QStringLiteral("k4")));

        // A use moves a key to the newest end.
        f.store->resource(QStringLiteral("k4"));
        // This makes 33 keys, so one has to go. k0 and k1 are busy and k4 was just used, which
        // leaves k5 as the oldest idle key.
        f.store->resource(QStringLiteral("k34"));
        QVERIFY(f.store->holdsResource(QStringLiteral("k4")));
        QVERIFY(!f.store->holdsResource(QStringLiteral("k5")));
    }

    void backgroundReadOfUnchangedDataIsSilent()
    {
        f.signIn();
        f.fake.on("GET", "/api/bots", reply(R"({"bots":[1]})"));
        QSignalSpy spy(f.store.get(), &VelkStore::changed);
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        QCOMPARE(spy.count(), 2); // loading, then done
        spy.clear();
        // A background read skips the loading signal, and equal data then gives no reason for a
        // second one. The same read in the foreground below emits both, even though the data is
        // again unchanged.
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true, .background = true}));
        QCOMPARE(spy.count(), 0);
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true}));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(f.fake.requestsTo("/api/bots").size(), 3);

        // updateResource with equal data tells nobody; other data does.
        spy.clear();
        // The comparison is by value, so 1.0 equals the stored 1 and nothing is announced.
        f.store->updateResource(QStringLiteral("bots"), json(R"({"bots":[1.0]})"));
        QCOMPARE(spy.count(), 0);
        f.store->updateResource(QStringLiteral("bots"), json(R"({"bots":[2]})"));
        QCOMPARE(spy.count(), 1);
    }

    void accountChangeDropsOnlyAccountScopedReads()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/mobile/review", reply(R"({"complete":true,"trades":[]})", 150));
        f.fake.on("GET", "/api/bots", reply(R"({"bots":[1]})", 150));
        f.fake.on("GET", "/api/account-insights", reply(R"({"info":{}})"));
        f.fake.on("GET", "/api/tessary", reply(R"({"login":"1"})"));
        // The live and tessary reads finish before the switch, so they are cached under acc-1 and
        // can be seen to go.
        awaitTask(f.store->loadLive());
        awaitTask(f.store->load(QStringLiteral("tessary:acc-1"), QStringLiteral("/api/tessary")));
        // Taken now because historyKey() contains the selected account and would name another
        // resource after the switch.
        const QString historyKey = f.store->historyKey();
        const QString generation = f.store->chartSessionGeneration();

        RunningTask history(f.store->loadHistory(true));
        RunningTask bots(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        // Two finished reads and two delayed ones make four. Waiting for them ensures that the
        // history and bots requests have left before the account changes, and the 150 ms delay
        // keeps their replies outstanding.
        QVERIFY(f.fake.waitForRequests(4));
        // Created after both loads have begun, so their loading signals are not counted.
        QSignalSpy spy(f.store.get(), &VelkStore::changed);
        f.store->setAccount(QStringLiteral("acc-2"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!f.store->holdsResource(QStringLiteral("live:acc-1")));
        QVERIFY(!f.store->holdsResource(QStringLiteral("tessary:acc-1")));
        QVERIFY(f.store->chartSessionGeneration() != generation);

        QVERIFY(history.wait() && bots.wait());
        // The late history reply belongs to acc-1 and is thrown away without a trace: no data, no
        // error, no endless loading state. The bots reply does not depend on an account and is
        // stored as usual.
        QVERIFY(!f.store->resource(historyKey)->data);
        QVERIFY(!f.store->resource(historyKey)->error);
        QVERIFY(!f.store->resource(historyKey)->loading);
        QVERIFY(f.store->resource(QStringLiteral("bots"))->data);
        QCOMPARE(spy.count(), 2); // the account change and the stored bots read

        // The same id again changes nothing.
        f.store->setAccount(QStringLiteral("acc-2"));
        QCOMPARE(spy.count(), 2);
    }

    void failureStatusesDropOrKeepTheData_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("keepsData");
        // After 402, 403 or 409 the held data may no longer be shown and is dropped. After 500 or
        // 404 the earlier data stays beside the error.
        QTest::newRow("402") << 402 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("409") << 409 << false;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("404") << 404 << true;
    }

    void failureStatusesDropOrKeepTheData()
    {
        QFETCH(int, status);
        QFETCH(bool, keepsData);
        f.signIn();
        // The first load fills the cache, and the forced one meets the failure, so there is data
        // to keep or drop.
        f.fake.on("GET", "/api/bots", reply(R"({"bots":[1]})"));
        f.fake.on("GET", "/api/bots", reply(R"({"error":"Not now."})", 0, status));
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true}));
        const auto bots = f.store->resource(QStringLiteral("bots"));
        QCOMPARE(bots->data.has_value(), keepsData);
        // fetchedAt goes together with the data. If it stayed behind, a later maxAge check would
        // work with the time of data that is gone.
        QCOMPARE(bots->fetchedAt.has_value(), keepsData);
        QVERIFY(bots->error);
        QCOMPARE(bots->error->status(), status);
        QVERIFY(!bots->loading);
        // None of these statuses ends the session.
        QVERIFY(f.store->signedIn());
    }

    void incompleteHistoryKeepsTheCompleteOne()
    {
        f.signIn(QStringLiteral("acc-1"));
        // The complete answer comes first. The second is a successful reply with "complete" false
        // and no trades, and storing it would empty the screen.
        f.fake.on("GET", "/api/mobile/review", reply(R"({"complete":true,"trades":[{"ticket":"t1"}]})"));
        f.fake.on("GET", "/api/mobile/review", reply(R"({"complete":false,"trades":[]})"));
        awaitTask(f.store->loadHistory(false));
        awaitTask(f.store->loadHistory(true));
        const auto history = f.store->resource(f.store->historyKey());
        // The trade t1 remains and is marked stale. Status 0 sets this notice apart from an error
        // the server answered with.
        QCOMPARE(history->data->at("trades").size(), 1u);
        QCOMPARE(history->data->at("stale"), true);
        QVERIFY(history->error);
        QCOMPARE(history->error->status(), 0);
        QCOMPARE(history->error->message(),
                 QStringLiteral("Updating broker history. Last complete results remain visible."));
        const auto request = f.fake.requestsTo("/api/mobile/review").constLast();
        // The request pads the month to "2026-01" while the key checked below uses "2026-1". The
        // two forms are not interchangeable.
        QCOMPARE(request.queryValue(QStringLiteral("month")), QStringLiteral("2026-01"));
        QCOMPARE(request.queryValue(QStringLiteral("mode")), QStringLiteral("history"));
        QCOMPARE(request.queryValue(QStringLiteral("accountId")), QStringLiteral("acc-1"));
        QCOMPARE(f.store->historyKey(), QStringLiteral("history:2026-1:acc-1"));
    }

    void staleReplyBecomesDataWithASoftError_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // A readError in the reply is shown as it is; without one the store supplies its own
        // sentence.
        QTest::newRow("own sentence") << QByteArray(R"({"stale":true,"readError":"Broker is slow."})")
                                      << QStringLiteral("Broker is slow.");
        QTest::newRow("default sentence") << QByteArray(R"({"stale":true})")
                                          << QStringLiteral("Showing the last verified broker snapshot.");
    }

    void staleReplyBecomesDataWithASoftError()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/account-insights", reply(body));
        awaitTask(f.store->loadLive());
        const auto live = f.store->resource(f.store->liveKey());
        // A stale reply is still stored as data with a fetch time. Only the error beside it tells
        // the reader that the numbers are old.
        QVERIFY(live->data && live->fetchedAt);
        QCOMPARE(live->error->message(), message);
        QCOMPARE(live->error->status(), 0);
    }

    void documentReplyOlderThanTheCacheIsIgnored()
    {
        f.signIn();
        f.fake.on("GET", "/api/workspace", reply(R"({"revision":5,"value":{"a":1}})"));
        // The server's second answer carries revision 4, below the cached 5. Taking it would put
        // an older document over a newer one, so it is dropped even though the read was forced.
        f.fake.on("GET", "/api/workspace", reply(R"({"revision":4,"value":{"a":0}})"));
        const Query query{{QStringLiteral("key"), QStringLiteral("workspace")}};
        awaitTask(f.store->load(QStringLiteral("doc:workspace"), QStringLiteral("/api/workspace"), {.query = query}));
        awaitTask(f.store->load(QStringLiteral("doc:workspace"), QStringLiteral("/api/workspace"),
                                {.query = query, .force = true}));
        QCOMPARE(f.store->resource(QStringLiteral("doc:workspace"))->data->at("revision"), 5);
    }

    void tessaryReadsKeepTestProgress()
    {
        f.signIn(QStringLiteral("acc-1"));
        // Both replies have the same login, server, revision and test id, so they describe the
        // same test. "filled" is further along than "submitted", and a reply that lags behind must
        // not move it back.
        f.fake.on("GET", "/api/tessary",
                  reply(R"({"login":"1","server":"S","revision":3,"test":{"id":"t","state":"filled"}})"));
        f.fake.on("GET", "/api/tessary",
                  reply(R"({"login":"1","server":"S","revision":3,"test":{"id":"t","state":"submitted"}})"));
        awaitTask(f.store->load(QStringLiteral("tessary:acc-1"), QStringLiteral("/api/tessary")));
        awaitTask(f.store->load(QStringLiteral("tessary:acc-1"), QStringLiteral("/api/tessary"), {.force = true}));
        QCOMPARE(f.store->resource(QStringLiteral("tessary:acc-1"))->data->at("test").at("state"), "filled");
    }

    void accountReadRefreshesTheMember()
    {
        f.signIn();
        // Signing in has scripted its own account reply. It is removed so that the two below
        // answer in order.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/account", reply(R"({"member":{"id":"member-1","name":"New name"}})"));
        f.fake.on("GET", "/api/account", reply(R"({"member":{}})"));
        awaitTask(f.store->load(QStringLiteral("account"), QStringLiteral("/api/account")));
        QCOMPARE(f.store->member()->at("name"), "New name");
        awaitTask(f.store->load(QStringLiteral("account"), QStringLiteral("/api/account"), {.force = true}));
        // An empty member keeps who the member is.
        QCOMPARE(*f.store->member(), json(R"({"id":"member-1","name":"New name"})"));
        QCOMPARE(f.store->owner(), QStringLiteral("member-1"));
    }

    void billingSelectsTheApprovedAccountOnlyWhenNoneIsSelected()
    {
        // Signs in without an account, the only state in which a billing read may choose one.
        f.signIn();
        f.fake.on("GET", "/api/billing",
                  reply(R"({"selected":{"login":"501","server":"Demo"},"accounts":[
                      {"id":"a-0","status":"pending","login":"501","server":"Demo"},
                      {"id":"a-1","status":"approved","login":501,"server":"Demo"},
                      {"id":"a-2","status":"approved","login":"501","server":"Demo"}]})"));
        awaitTask(f.store->load(QStringLiteral("billing"), QStringLiteral("/api/billing")));
        QCOMPARE(f.store->accountId(), QStringLiteral("a-1"));
        QCOMPARE(f.store->api().accountId(), QStringLiteral("a-1"));
        // The choice is written to the preferences on a chain of its own, which may still be
        // running when load returns. Reading the stored value before it settles could find the old
        // one.
        awaitTask(velk::workspace::AsyncStep::settle(f.store->preferencesChain()));
        QCOMPARE(f.storedPreferences()["members"]["member-1"]["accountId"], "a-1");

        // With an account selected, the same reply changes nothing, so a member's own choice is
        // not undone by the next refresh.
        f.store->setAccount(QStringLiteral("a-9"));
        awaitTask(f.store->load(QStringLiteral("billing"), QStringLiteral("/api/billing"), {.force = true}));
        QCOMPARE(f.store->accountId(), QStringLiteral("a-9"));
    }

    void summaryReplacementSwitchesTheAccount()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/accounts/summary",
                  reply(R"({"selectionReplacements":[{"previousId":"acc-0","accountId":"x"},
                                                     {"previousId":"acc-1","accountId":"acc-7"}]})"));
        const quint64 generation = f.store->accountGeneration();
        awaitTask(f.store->load(QStringLiteral("account-slots"), QStringLiteral("/api/accounts/summary")));
        QCOMPARE(f.store->accountId(), QStringLiteral("acc-7"));
        QCOMPARE(f.store->accountGeneration(), generation + 1);
    }

    void otherFailuresReachTheCaller()
    {
        // The store has to be replaced before signing in, since the sign-in belongs to one store
        // object.
        f.store = std::make_unique<ThrowingStore>(f.makeApi(), f.preferences, f.research, f.storeOptions());
        f.signIn(QStringLiteral("acc-1"));
        // The replacement makes load call setAccount("boom"), which throws a std::logic_error in
        // the middle of handling the reply.
        f.fake.on("GET", "/api/accounts/summary",
                  reply(R"({"selectionReplacements":[{"previousId":"acc-1","accountId":"boom"}]})"));
        RunningTask reading(f.store->load(QStringLiteral("account-slots"), QStringLiteral("/api/accounts/summary")));
        QVERIFY(reading.wait());
        // A VelkApiError would end up in the resource, but any other exception goes on to the
        // caller. The loading flag and the in-flight count are still cleared, or the key would
        // look busy for good and could not be evicted.
        QVERIFY(reading.failure());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, std::rethrow_exception(reading.failure()));
        QVERIFY(!f.store->resource(QStringLiteral("account-slots"))->loading);
        QCOMPARE(f.store->loadsInFlight(), 0);
    }

    void refreshForcesTheCoreReads()
    {
        f.signIn(QStringLiteral("acc-1"));
        // Every route refresh needs gets a plain answer, so that no failure changes what is read.
        for (const char* path : {"/api/billing", "/api/accounts/summary", "/api/account-insights",
                                 "/api/mobile/review", "/api/bots", "/api/journal"}) {
            f.fake.on("GET", path, reply(R"({"ok":true})"));
        }
        awaitTask(f.store->refresh());
        // Sent together, so they may arrive in any order; the month's home
        // read is the month's history read and shares its request.
        QStringList reads;
        for (const auto& request : f.fake.requests()) {
            reads.append(request.path + QLatin1Char('?') + request.queryValue(QStringLiteral("mode")));
        }
        // Sorting takes the order of arrival out of the comparison. The part after the question
        // mark is only the mode, empty for routes that send none.
        reads.sort();
        QCOMPARE(reads, QStringList({QStringLiteral("/api/account-insights?live"), QStringLiteral("/api/accounts/summary?"),
                                     QStringLiteral("/api/billing?"), QStringLiteral("/api/bots?"),
                                     QStringLiteral("/api/journal?"), QStringLiteral("/api/mobile/review?history")}));

        f.fake.clearRequests();
        // With all history on and the week on the home page, the two no longer share a request:
        // the week goes to account-insights, and the review route is asked twice, once for the
        // whole history.
        f.store->setAnalyticsAllHistory(true);
        f.store->setHomePeriod(ReviewPeriod::week);
        awaitTask(f.store->refresh());
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").size(), 2);
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").constLast().queryValue(QStringLiteral("period")),
                 QStringLiteral("all"));
        const auto home = f.fake.requestsTo("/api/account-insights").constLast();
        QCOMPARE(home.queryValue(QStringLiteral("period")), QStringLiteral("week"));
        QCOMPARE(home.queryValue(QStringLiteral("selectedBot")), QStringLiteral("orvane-quick-scalp"));
        QVERIFY(f.store->holdsResource(QStringLiteral("history:all:acc-1")));
    }

    // A tools page's own read on screen (Trading Accounts' approved accounts)
    // is read again with the rest; one nothing shows is left alone.
    void refreshReadsTheToolsReadsOnScreen()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/billing", reply(R"({"accounts":[{"id":"acc-1","status":"approved"}]})"));
        f.fake.on("GET", "/api/mt5", reply(R"({"ok":true})"));
        // Uses the same path as the store's own "billing" read but another key, so the two are
        // separate resources. That is why this one needs its own rule in refresh().
        awaitTask(f.store->load(QStringLiteral("tools:/api/billing"), QStringLiteral("/api/billing")));
        awaitTask(f.store->load(QStringLiteral("tools:/api/mt5"), QStringLiteral("/api/mt5")));
        // Marks the billing read as shown on screen. The mt5 read is cached but has no view, so
        // refresh() must not ask for it.
        f.store->resource(QStringLiteral("tools:/api/billing"))->retainView();
        // The old reply is removed so that the refresh gets two accounts. Finding both under the
        // tools key proves that this resource was read again, not just the store's own billing
        // read.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/billing",
                  reply(R"({"accounts":[{"id":"acc-1","status":"approved"},{"id":"acc-2","status":"approved"}]})"));
        f.fake.clearRequests();
        awaitTask(f.store->refresh());
        QCOMPARE(f.fake.requestsTo("/api/mt5").size(), 0);
        QVERIFY(!f.fake.requestsTo("/api/billing").isEmpty());
        // This refers to the data inside the resource, so it is valid only while the store holds
        // that resource. The retained view keeps it from being evicted.
        const std::optional<Json>& shown = f.store->resource(QStringLiteral("tools:/api/billing"))->data;
        QVERIFY(shown);
        QCOMPARE(velk::models::objects(*shown, "accounts").size(), size_t(2));
        f.store->resource(QStringLiteral("tools:/api/billing"))->releaseView();
    }

    void reviewPeriodKeys()
    {
        f.signIn(QStringLiteral("acc-1"));
        // Wednesday 4 March 2026, 12:00 in the broker day.
        const QDateTime wednesday(QDate(2026, 3, 4), QTime(5, 0), QTimeZone::utc());
        QCOMPARE(f.store->reviewPeriodKey(ReviewPeriod::week, wednesday), QStringLiteral("home:week:2026-03-04:acc-1"));
        QCOMPARE(f.store->reviewPeriodKey(ReviewPeriod::today, wednesday),
                 QStringLiteral("home:today:2026-03-04:acc-1"));
        // A month period uses the history key itself, which is why a month on the home page and
        // the history page share one resource.
        QCOMPARE(f.store->reviewPeriodKey(ReviewPeriod::month, wednesday), QStringLiteral("history:2026-3:acc-1"));
        // Late on 31 March UTC is already April in the broker day.
        const QDateTime lateMarch(QDate(2026, 3, 31), QTime(20, 0), QTimeZone::utc());
        QCOMPARE(f.store->reviewPeriodKey(ReviewPeriod::month, lateMarch), QStringLiteral("history:2026-4:acc-1"));
        // Only the year and month of the date count; the 5th leaves no trace in the key.
        QCOMPARE(f.store->monthHistoryKey(QDate(2026, 11, 5)), QStringLiteral("history:2026-11:acc-1"));
    }

    void sampleWorkspaceReadsCannedData()
    {
        f.store->startPreview();
        QCOMPARE(f.store->owner(), QStringLiteral("preview"));
        awaitTask(f.store->loadLive());
        QCOMPARE(f.store->resource(f.store->liveKey())->data->at("info").at("leverage"), 500);
        awaitTask(f.store->loadHistoryMonth(QDate(2026, 2, 1), false));
        // The sample workspace has no account, so the key ends right after the last colon.
        const Json history = *f.store->resource(QStringLiteral("history:2026-2:"))->data;
        QCOMPARE(history["trades"][0]["day"], "2026-02-01");

        // Wednesday 7 January 2026 in the broker day: the week holds 5..7 January.
        f.clock->setNowMillis(QDateTime(QDate(2026, 1, 7), QTime(5, 0), QTimeZone::utc()).toMSecsSinceEpoch());
        // The canned read shows no loading state first, so there is one signal here where a read
        // from the server gives two.
        QSignalSpy spy(f.store.get(), &VelkStore::changed);
        awaitTask(f.store->loadReviewPeriod(ReviewPeriod::week, false));
        QCOMPARE(spy.count(), 1);
        const Json week = *f.store->resource(f.store->reviewPeriodKey(ReviewPeriod::week))->data;
        // The week starts on Monday the 5th and ends with the current broker day, not with the
        // coming Sunday.
        QCOMPARE(week["fromDay"], "2026-01-05");
        QCOMPARE(week["throughDay"], "2026-01-07");
        QCOMPARE(week["trades"].size(), 4u); // two on each of 5 and 6 January
        // Nothing in the sample workspace may reach the server, so the count covers all the reads
        // above.
        QCOMPARE(f.fake.requestCount(), 0);
    }
};

} // namespace

// As the tested class carries Q_OBJECT and lives in this .cpp, its moc output is included below,
// after the class is complete.
VELK_TEST_GUILESS_MAIN(TestVelkStoreReads)
#include "test_velk_store_reads.moc"
