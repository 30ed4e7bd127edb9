/*
 * Drives a VelkStore through sign-in, restore, account switching, preview, sign-out and disposal
 * against a scripted HTTP service and an in-memory secure store. Replies are queued with f.fake.on
 * before the store call that consumes them, and awaitTask or failureOf then runs that call to its
 * end. RunningTask instead leaves a read in flight, so that the session can change beneath it. The
 * results are read back from the store's own state, the vault entry, the stored preferences, the
 * recorded requests and the number of changed signals.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_live_price.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::platform::MemorySecureStore;
using velk::platform::SecureStoreError;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::testing::SecureStoreSessionVault;
using velk::workspace::AsyncStep;
using velk::workspace::VelkApiError;
using velk::workspace::VelkSession;
using velk::workspace::VelkStore;

namespace {

// The delay comes before the status, so a reply with an error status has to spell out the delay
// too, as in reply(body, 0, 401).
ScriptedReply reply(const QByteArray& body, int delayMs = 0, int status = 200)
{
    ScriptedReply scripted = ScriptedReply::json(status, body);
    scripted.headDelayMs = delayMs;
    return scripted;
}

// Compared word for word with the failure message of signOut, so the two texts must change
// together.
const QString revocationSentence = QStringLiteral(
    "Signed out on this device. Server revocation could not be confirmed; revoke other sessions in your account if "
    "needed.");

// Qt Test calls init before each test function and each data row, so the one fixture member is
// reset between them. The helpers stay above the Q_SLOTS section because private slots are run as
// tests.
class TestVelkStoreSession : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    // The preference setters return without a task to await, so a test waits for the chain of
    // writes here before it reads storedPreferences or counts writes.
    void settlePreferences() { awaitTask(AsyncStep::settle(f.store->preferencesChain())); }

    // Checks the memory side and the vault entry together. A failing QVERIFY returns only from
    // this helper: the test is marked as failed, but the caller goes on with its next line.
    void verifySignedOut()
    {
        QVERIFY(!f.store->signedIn());
        QVERIFY(!f.store->preview());
        QCOMPARE(f.store->owner(), QString());
        QVERIFY(!f.store->member());
        QCOMPARE(f.store->accountId(), QString());
        QVERIFY(f.store->resourceKeys().isEmpty());
        QCOMPARE(f.store->loadsInFlight(), 0);
        QVERIFY(!f.store->api().session());
        QVERIFY(!f.secureStore->value(SecureStoreSessionVault::entryKey()));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void acceptSessionInstallsTheMemberAndTheirLastAccount()
    {
        // The member's last account and choices, left by an earlier store.
        f.signIn(QStringLiteral("acc-3"));
        f.store->setHomePeriod(velk::workspace::ReviewPeriod::year);
        f.store->setMonth(QDate(2025, 11, 20));
        settlePreferences();
        // Taken before the store is replaced, so the checks on it at the end describe what the
        // first store wrote, not anything the second one did.
        const Json stored = f.storedPreferences();

        // The old store is destroyed first; a bare assignment would build the new one while the
        // old one still used the same preferences and research objects.
        f.store.reset();
        f.store = std::make_unique<VelkStore>(f.makeApi(), f.preferences, f.research, f.storeOptions());
        // A store signed in through acceptSession starts from its empty map.
        QCOMPARE(f.store->accountId(), QString());
        f.scriptAccount(QStringLiteral("member-1"), QStringLiteral("Trader@Example.com"));
        QSignalSpy spy(f.store.get(), &VelkStore::changed);
        awaitTask(f.store->acceptSession(f.session(), QStringLiteral("  TRADER@example.com ")));
        QCOMPARE(spy.count(), 1);
        QVERIFY(f.store->signedIn());
        QCOMPARE(f.store->owner(), QStringLiteral("member-1"));
        QVERIFY(f.secureStore->value(SecureStoreSessionVault::entryKey()));
        QCOMPARE(f.store->accountId(), QString());
        QVERIFY(stored["members"]["member-1"]["accountId"] == "acc-3");
        // The month was set as 20 November and is stored as the first of that month.
        QCOMPARE(stored["members"]["member-1"]["month"], "2025-11-01T00:00:00.000");
        QCOMPARE(stored["members"]["member-1"]["period"], "year");
    }

    void restoreAppearanceTakesTheMemberChoices()
    {
        f.signIn();
        // What an attached session finds in the map read from the device.
        Json& members = const_cast<Json&>(f.store->preferences());
        // Two bots compete here: selectedBot says tessary, while accountBots holds
        // orvane-semi-auto for acc-5. The entry for the restored account wins.
        members["members"]["member-1"] = velk::models::decodeJson(
            R"({"accountId":"acc-5","assistantLanguage":"km","period":"week","selectedBot":"tessary",
                "accountBots":{"acc-5":"orvane-semi-auto"},"month":"2025-07-01T00:00:00.000"})");
        const quint64 generation = f.store->accountGeneration();
        f.store->_restoreAppearance();
        QCOMPARE(f.store->accountId(), QStringLiteral("acc-5"));
        QCOMPARE(f.store->api().accountId(), QStringLiteral("acc-5"));
        QCOMPARE(f.store->assistantLanguage(), QStringLiteral("km"));
        QCOMPARE(f.store->selectedBot(), QStringLiteral("orvane-semi-auto"));
        QCOMPARE(f.store->homePeriod(), velk::workspace::ReviewPeriod::week);
        QCOMPARE(f.store->month().date(), QDate(2025, 7, 1));
        // Restoring sets the account id without counting as an account change, so the generation
        // stays the same.
        QCOMPARE(f.store->accountGeneration(), generation);

        // Unknown or missing values fall back one by one: no account gives an empty id, no
        // language gives en, and the period "decade" gives month. The unreadable month "soon" has
        // no default and leaves July 2025 from the first round in place.
        members["members"]["member-1"] = velk::models::decodeJson(R"({"period":"decade","month":"soon"})");
        f.store->_restoreAppearance();
        QCOMPARE(f.store->accountId(), QString());
        QCOMPARE(f.store->assistantLanguage(), QStringLiteral("en"));
        QCOMPARE(f.store->selectedBot(), VelkStore::defaultBot());
        QCOMPARE(f.store->homePeriod(), velk::workspace::ReviewPeriod::month);
        QCOMPARE(f.store->month().date(), QDate(2025, 7, 1));
    }

    // accountStatus is what the service answers and status is what the failure must carry. In the
    // mismatch rows the service answers 200, yet the store itself fails with 401. The profile
    // address is required even if the member address matches, and a differing member address fails
    // as well. An empty message means that the text is not compared.
    void acceptSessionFailures_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<int>("accountStatus");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString mismatch =
            QStringLiteral("The signed-in account does not match your email. Please sign in again.");
        QTest::newRow("other profile e-mail")
            << QByteArray(R"({"profile":{"email":"other@example.com"},"member":{"id":"m"}})") << 200 << 401 << mismatch;
        QTest::newRow("no profile e-mail") << QByteArray(R"({"member":{"id":"m","email":"trader@example.com"}})")
                                           << 200 << 401 << mismatch;
        QTest::newRow("member e-mail differs")
            << QByteArray(R"({"profile":{"email":"trader@example.com"},"member":{"email":"x@example.com"}})") << 200
            << 401 << mismatch;
        QTest::newRow("account read fails") << QByteArray(R"({"error":"Service down."})") << 503 << 503
                                            << QString();
    }

    void acceptSessionFailures()
    {
        QFETCH(QByteArray, account);
        QFETCH(int, accountStatus);
        QFETCH(int, status);
        QFETCH(QString, message);
        f.fake.on("GET", "/api/account", reply(account, 0, accountStatus));
        const auto failure = failureOf<VelkApiError>(f.store->acceptSession(f.session(), f.memberEmail));
        QVERIFY(failure);
        QCOMPARE(failure->status(), status);
        if (!message.isEmpty()) {
            QCOMPARE(failure->message(), message);
        }
        verifySignedOut();
        // A failed sign-in must also take its entry out of the vault, with a single remove call.
        QCOMPARE(f.secureStore->calls(MemorySecureStore::Operation::remove), 1);
    }

    void invalidSessionChangesNothing()
    {
        f.signIn(QStringLiteral("acc-1"));
        const quint64 generation = f.store->sessionGeneration();
        // Expired by one millisecond on the fixture's clock. The session is refused before any
        // request is sent, hence status 0, and the member already signed in stays.
        const VelkSession expired(velk::workspace::sessionCookieName, QStringLiteral("t"),
                                  QDateTime::fromMSecsSinceEpoch(f.clock->nowMillis() - 1, QTimeZone::utc()));
        const auto failure = failureOf<VelkApiError>(f.store->acceptSession(expired, f.memberEmail));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("The sign-in session could not be verified."));
        QCOMPARE(failure->status(), 0);
        QCOMPARE(f.store->sessionGeneration(), generation);
        QVERIFY(f.store->signedIn());
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void unauthorisedReadEmptiesTheStore()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/bots", reply(R"({"bots":[]})"));
        // Replies for the same route are used in order: the first load gets the 200 and the forced
        // one gets this 401.
        f.fake.on("GET", "/api/bots", reply(R"({"error":"Sign in again."})", 0, 401));
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        settlePreferences();
        QVERIFY(f.storedPreferences().contains("members"));
        // A research report of the member, to be cleared with the session.
        awaitTask(f.research->write(QStringLiteral("member-1"), QStringLiteral("XAU"), QStringLiteral("M5"),
                                    Json::object(), Json{{"report", Json::object()}, {"count", 1}}));
        QVERIFY(QDir(f.research->folder()).exists());

        QSignalSpy spy(f.store.get(), &VelkStore::changed);
        // The bots are already held from the first load, so force is what makes the store ask the
        // service again.
        awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true}));
        verifySignedOut();
        QCOMPARE(spy.count(), 2); // the loading notice, then the cleared session once
        const Json stored = f.storedPreferences();
        QVERIFY(!stored.contains("members"));
        // Only the members part goes at sign-out; a choice of the device, such as dark, survives.
        QVERIFY(stored.contains("dark"));
        QVERIFY(!QDir(f.research->folder()).exists());
    }

    void clearSessionPassesOnAVaultFailure()
    {
        f.signIn(QStringLiteral("acc-1"));
        // Writes started by the sign-in must finish first, or they could land after the count
        // below is taken.
        settlePreferences();
        f.secureStore->failNext(MemorySecureStore::Operation::remove, QStringLiteral("keychain locked"));
        const int writes = f.secureStore->calls(MemorySecureStore::Operation::write);
        QSignalSpy spy(f.store.get(), &VelkStore::changed);
        const auto failure = failureOf<SecureStoreError>(f.store->clearSession());
        QVERIFY(failure);
        // The member is gone from memory although the vault refused the removal, and the caller
        // learns of it through the exception, not through a changed signal.
        QVERIFY(!f.store->signedIn());
        QCOMPARE(spy.count(), 0);
        // The remaining steps did not run: the preferences were not written again.
        QCOMPARE(f.secureStore->calls(MemorySecureStore::Operation::write), writes);
    }

    void clearSessionWritesAfterEarlierWrites()
    {
        f.signIn(QStringLiteral("acc-1"));
        // A write queued before the sign-out must not land after the clearing.
        f.store->setHomePeriod(velk::workspace::ReviewPeriod::week);
        // No settlePreferences follows, so the task itself must not finish before the cleared
        // preferences are written.
        awaitTask(f.store->clearSession());
        QVERIFY(!f.storedPreferences().contains("members"));
    }

    // A 401 counts as success, since the session has already ended on the service. Other refusals,
    // 403 included, leave the revocation unconfirmed and must be reported.
    void signOutOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fails");
        QTest::newRow("confirmed") << 200 << false;
        QTest::newRow("already ended") << 401 << false;
        QTest::newRow("service failed") << 500 << true;
        QTest::newRow("refused") << 403 << true;
    }

    void signOutOutcomes()
    {
        QFETCH(int, status);
        QFETCH(bool, fails);
        f.signIn(QStringLiteral("acc-1"));
        f.store->api().setPushDeviceId(QStringLiteral("device-9"));
        // Removing the push device fails in every row, even those where signOut succeeds, so that
        // failure must not decide the outcome. It is also not retried, as the single recorded
        // request shows.
        f.fake.on("DELETE", "/api/activity/push", reply(R"({"error":"gone"})", 0, 500));
        f.fake.on("POST", "/api/auth/sign-out", reply(R"({"ok":true})", 0, status));
        const auto failure = failureOf<VelkApiError>(f.store->signOut());
        QCOMPARE(failure.has_value(), fails);
        if (fails) {
            QCOMPARE(failure->message(), revocationSentence);
            // The failure carries 0, not the 500 or 403 of the service.
            QCOMPARE(failure->status(), 0);
        }
        // The device is signed out whether or not the service confirmed it.
        verifySignedOut();
        const auto pushes = f.fake.requestsTo("/api/activity/push");
        QCOMPARE(pushes.size(), 1);
        QCOMPARE(velk::models::decodeJson(pushes.first().body), Json({{"id", "device-9"}}));
        QCOMPARE(velk::models::decodeJson(f.fake.requestsTo("/api/auth/sign-out").first().body), Json::object());
    }

    // A preview has no session on the service to revoke, so signing out of it sends nothing.
    void signOutWhenNotSignedInOnlyClears()
    {
        f.store->startPreview();
        awaitTask(f.store->signOut());
        QCOMPARE(f.fake.requestCount(), 0);
        verifySignedOut();
    }

    // Preview replaces a signed-in member at once: signedIn turns false, the owner becomes
    // "preview", and the account and loaded resources are dropped with a single changed signal.
    void startPreviewShowsTheSampleMember()
    {
        f.signIn(QStringLiteral("acc-1"));
        QSignalSpy spy(f.store.get(), &VelkStore::changed);
        f.store->startPreview();
        QCOMPARE(spy.count(), 1);
        QVERIFY(f.store->preview());
        QVERIFY(!f.store->signedIn());
        QCOMPARE(f.store->owner(), QStringLiteral("preview"));
        QCOMPARE(f.store->member()->at("name"), "Trader");
        QCOMPARE(f.store->accountId(), QString());
        QVERIFY(f.store->resourceKeys().isEmpty());
        awaitTask(f.store->clearSession());
        QVERIFY(!f.store->preview());
        QCOMPARE(f.store->owner(), QString());
    }

    void setAccountRemembersTheBotOfEachAccount()
    {
        f.signIn(QStringLiteral("acc-1"));
        Json& preferences = const_cast<Json&>(f.store->preferences());
        // Only acc-2 has a remembered bot, so moving to acc-2 selects tessary and moving on to
        // acc-3 falls back to the default. The entry for acc-2 must still be there after the
        // second move.
        preferences["members"]["member-1"]["accountBots"] = Json{{"acc-2", "tessary"}};
        const quint64 session = f.store->sessionGeneration();
        f.store->setAccount(QStringLiteral("acc-2"));
        QCOMPARE(f.store->selectedBot(), QStringLiteral("tessary"));
        QCOMPARE(f.store->api().accountId(), QStringLiteral("acc-2"));
        // Switching accounts stays within the same session, so its generation must not move.
        QCOMPARE(f.store->sessionGeneration(), session);
        f.store->setAccount(QStringLiteral("acc-3"));
        QCOMPARE(f.store->selectedBot(), VelkStore::defaultBot());
        settlePreferences();
        QCOMPARE(f.storedPreferences()["members"]["member-1"]["accountId"], "acc-3");
        QCOMPARE(f.storedPreferences()["members"]["member-1"]["accountBots"]["acc-2"], "tessary");
    }

    void disposeCutsOffRunningReadsAndClosesTheClient()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/bots", reply(R"({"bots":[1]})", 150));
        RunningTask reading(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        // The reply is held back for 150 ms; waiting for the request to arrive makes sure that
        // dispose meets a read that is truly running.
        QVERIFY(f.fake.waitForRequests(1));
        // Fetched before dispose and used after it, so the hub must outlive the call and merely be
        // marked as disposed.
        velk::workspace::ChartPriceHub* hub = &velk::workspace::chartPrices(f.store->api());
        const QString generation = f.store->chartSessionGeneration();
        QSignalSpy spy(f.store.get(), &VelkStore::changed);
        f.store->dispose();
        QVERIFY(f.store->disposed());
        QVERIFY(hub->isDisposed());
        QVERIFY(f.client->isClosed());
        QVERIFY(f.store->chartSessionGeneration() != generation);
        QVERIFY(reading.wait());
        // The late reply is discarded: the entry for bots still exists but holds no data, and no
        // signal is sent.
        QVERIFY(!f.store->resource(QStringLiteral("bots"))->data);
        QCOMPARE(spy.count(), 0);
    }

    void sessionChangeDropsARunningRead()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/bots", reply(R"({"bots":[1]})", 150));
        RunningTask reading(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        QVERIFY(f.fake.waitForRequests(1));
        f.store->startPreview();
        // Created after startPreview so that its own signal is not counted; from here on the late
        // reply must cause none.
        QSignalSpy spy(f.store.get(), &VelkStore::changed);
        QVERIFY(reading.wait());
        QCOMPARE(spy.count(), 0);
        // Unlike after dispose, the entry itself is gone, and the reply of the former session must
        // not bring it back.
        QVERIFY(!f.store->holdsResource(QStringLiteral("bots")));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestVelkStoreSession)
#include "test_velk_store_session.moc"
