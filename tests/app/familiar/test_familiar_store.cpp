/*
 * Runs a FamiliarStore against a scripted service and checks what it holds, what it sends and what
 * it leaves behind. A test first sets the fixture's configuration and service replies, then awaits
 * the task that makes the store, and reads the store's state and the requests the fake recorded.
 * Replies must be scripted before the making starts, because the billing or account read is part
 * of it. The fixture is shared by the tests and reset before each of them, and a test that gets a
 * store disposes it at its end. Failure tests also look at the lent gateway, which must be closed
 * when no store comes out.
 */
#include "app/auth/auth_errors.h"
#include "app/familiar/familiar_store.h"
#include "tests/app/familiar/familiar_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/read_views/saved_read_views.h"

#include <QtTest>

using velk::Json;
using velk::app::FamiliarStore;
using velk::app::FamiliarStoreOptions;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::ScriptedReply;
using velk::workspace::SavedReadViews;
using velk::workspace::VelkApiError;

namespace {

const QString billingKey = QStringLiteral("billing");

} // namespace

class FamiliarStoreTest : public QObject {
    Q_OBJECT

    velk::testing::FamiliarFixture f;

    // Builds the path from the same folder name and _name() that SavedReadViews offers, so a test
    // can look for one account's file on disk without repeating the naming rule. The .gz ending is
    // added here by hand and has to match what the writer uses.
    QString savedViewFile(const QString& account) const
    {
        return f.folder->filePath(SavedReadViews::folderName + u'/' + SavedReadViews::_name(f.memberId, account)
                                  + QStringLiteral(".gz"));
    }

    // Whether nothing more reaches the service once the events settled.
    bool silentFrom(int requests)
    {
        // qWait keeps the event loop running, so a request already queued gets its chance to
        // arrive within 50 ms. One that comes later than that goes unnoticed.
        QTest::qWait(50);
        return f.fake.requestCount() == requests;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test calls init() before each test function and again before each of its data rows, so
    // replies and request counts of one row do not leak into the next.
    void init() { f.reset(); }

    // Writes three saved views to disk first, then makes a store whose billing lists two of those
    // accounts. The shown account's view must come back as stale data, and the file of the
    // unlisted account must go.
    void fullModeRestoresSavedViewsAndKeepsOnlyBilledAccounts()
    {
        // Saved views of the shown account, of an account billed by a
        // numeric id and of one the service no longer lists.
        SavedReadViews views([path = f.folder->path()] { return path; }, *f.clock);
        // One minute before the fixture's clock, so the saved views are in the past when the store
        // restores them.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(f.clock->nowMillis() - 60000);
        for (const QString account : {QStringLiteral("acc-1"), QStringLiteral("7"), QStringLiteral("acc-gone")}) {
            // The key ends in the account, so acc-1 gets "history:2026-1:acc-1", the same key the
            // restored resource is looked up by further down.
            const velk::workspace::ReadViewTexts texts{
                {QStringLiteral("history:2026-1:") + account, at, QStringLiteral("{\"net\":12}")}};
            awaitTask(views.write(f.memberId, account, texts, SavedReadViews::clearGeneration()));
        }
        f.configText = "{\"quenzar\":{\"length\":3}}";
        // Leaves out acc-gone on purpose: its saved file exists by now, and billing is what tells
        // the store that the account has gone.
        f.scriptBilling({QStringLiteral("acc-1"), QStringLiteral("7")});

        const std::shared_ptr<FamiliarStore> store = awaitTask(f.make(f.account(), f.session()));
        QVERIFY(store->signedIn());
        QCOMPARE(store->owner(), f.memberId);
        QCOMPARE(store->accountId(), QStringLiteral("acc-1"));
        QCOMPARE(store->config(), velk::models::decodeJson(f.configText));
        const std::shared_ptr<velk::workspace::Resource> restored = store->resource(QStringLiteral("history:2026-1:acc-1"));
        QVERIFY(restored->stale);
        QCOMPARE(restored->data->value("net", 0), 12);
        // The text written above held nothing but "net", so the "stale" entry was put into the
        // data during restoring, beside the resource's own stale flag.
        QCOMPARE(restored->data->value("stale", false), true);

        // The first read went through the gateway with the session's cookie
        // and the hosted account.
        const QList<velk::testing::RecordedRequest> billing = f.fake.requestsTo("/api/billing");
        // Has to stand before first(): a failed QCOMPARE leaves the test, so an empty list is not
        // read.
        QCOMPARE(billing.size(), 1);
        QCOMPARE(billing.first().header("Cookie"), QByteArray("better-auth.session_token=tok-1"));
        QCOMPARE(billing.first().header("x-velk-account-id"), QByteArray("acc-1"));

        // Polls, because the file may be removed after the making has finished. The two files that
        // must stay are checked after this, when the clean-up is known to have run for acc-gone.
        QTRY_VERIFY(!QFile::exists(savedViewFile(QStringLiteral("acc-gone"))));
        QVERIFY(QFile::exists(savedViewFile(QStringLiteral("acc-1"))));
        QVERIFY(QFile::exists(savedViewFile(QStringLiteral("7"))));
        store->dispose();
    }

    void theConfigurationIsTakenAsAMap_data()
    {
        // An empty text selects the shipped configuration, and an empty config column means that
        // the store is compared with that same shipped file.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("config");
        // The one shipped file, the sample's too: the bots' defaults.
        QTest::newRow("shipped") << QByteArray() << QByteArray();
        QTest::newRow("object") << QByteArray("{\"semi\":{\"a\":1}}") << QByteArray("{\"semi\":{\"a\":1}}");
        // A list is valid JSON but no map: the store is still made, with an empty configuration.
        QTest::newRow("list") << QByteArray("[1,2]") << QByteArray("{}");
    }
    void theConfigurationIsTakenAsAMap()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, config);
        if (text.isEmpty()) {
            f.configLoader = velk::app::shippedMobileConfig;
        } else {
            f.configText = text;
        }
        f.scriptBilling({QStringLiteral("acc-1")});
        const std::shared_ptr<FamiliarStore> store = awaitTask(f.make(f.account(), f.session()));
        // The "list" row does not come in here: its expected "{}" is two characters long, so it
        // takes the other branch and is compared with an empty map.
        if (config.isEmpty()) {
            QVERIFY(store->config().contains("orvane"));
            QVERIFY(store->config().contains("semi"));
            QCOMPARE(store->config(), velk::models::decodeJson(velk::app::shippedMobileConfig()));
        } else {
            QCOMPARE(store->config(), velk::models::decodeJson(config));
        }
        store->dispose();
    }

    // The message and status columns matter for failures that arrive as a VelkApiError. The first
    // two rows carry -1, so such an error in their place would fail the comparison.
    void aFailureAfterTheStoreIsMadeLeavesNothingAlive_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::newRow("missing asset") << "missing" << QString() << -1;
        QTest::newRow("asset not JSON") << "not JSON" << QString() << -1;
        QTest::newRow("billing refused") << "billing" << "Billing is down." << 503;
        // Billing itself is answered here, but it lists acc-2 alone, so the 409 comes from the
        // account missing in the list and not from a refused read.
        QTest::newRow("account not billed") << "unlisted" << velk::app::familiarRefreshAccess << 409;
    }
    void aFailureAfterTheStoreIsMadeLeavesNothingAlive()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        QFETCH(int, status);
        if (cause == u"missing") {
            // The loader throws when it is called, so the failure falls inside the making of the
            // store and not in this set-up.
            f.configLoader = []() -> QByteArray { throw velk::app::FileError(QStringLiteral("missing")); };
        } else if (cause == u"not JSON") {
            f.configText = "{oops";
        } else if (cause == u"billing") {
            f.fake.on("GET", "/api/billing", ScriptedReply::json(503, "{\"error\":\"Billing is down.\"}"));
        } else {
            f.scriptBilling({QStringLiteral("acc-2")});
        }
        // A QCoro task keeps what its coroutine threw until it is awaited, so the failure is
        // expected from awaitTask inside the try block.
        QCoro::Task<std::shared_ptr<FamiliarStore>> making = f.make(f.account(), f.session());
        std::exception_ptr failure;
        try {
            awaitTask(std::move(making));
        } catch (...) {
            // Kept and thrown again below, so that the test first proves there was a failure at
            // all and then sorts it by type. Without this step a making that succeeded would pass
            // through unnoticed.
            failure = std::current_exception();
        }
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const VelkApiError& error) {
            QCOMPARE(error.message(), message);
            QCOMPARE(error.status(), status);
        } catch (const velk::app::FileError&) {
            // The cause is compared because the type alone is not enough: a FileError in the
            // "billing" row would be the wrong failure.
            QCOMPARE(cause, QStringLiteral("missing"));
        } catch (const velk::models::JsonDecodeError&) {
            QCOMPARE(cause, QStringLiteral("not JSON"));
        }
        // The gateway and its client are closed: nothing the store started
        // reaches the service afterwards.
        QCOMPARE(f.lent.size(), std::size_t(1));
        QVERIFY(f.lent.front()->closed);
        // The count is taken before the wait begins, so requests sent during the failed making are
        // allowed and later ones are not.
        QVERIFY(silentFrom(f.fake.requestCount()));
    }

    // With enrollmentOnly the account reply decides: a reply without a member id passes, and one
    // naming another member is refused. An empty message column marks the rows that must succeed.
    void enrollmentOnlyChecksTheMember_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sessionMember");
        QTest::addColumn<QString>("message"); // empty: succeeds
        QTest::addColumn<int>("failure");
        const QString reopen = velk::app::familiarReopenAccount;
        QTest::newRow("member missing") << 200 << QByteArray("{\"profile\":{\"email\":\"e\"}}") << "member_0001" << QString() << 0;
        QTest::newRow("member empty") << 200 << QByteArray("{\"member\":{}}") << "member_0001" << QString() << 0;
        QTest::newRow("the session's member") << 200 << QByteArray("{\"member\":{\"id\":\"member_0001\"}}") << "member_0001"
                                              << QString() << 0;
        // The session's member is the text "7" and the reply holds the number 7. Converting both
        // to text would make them equal, so the row holds the comparison to the type as well.
        QTest::newRow("a number that only looks equal") << 200 << QByteArray("{\"member\":{\"id\":7}}") << "7" << reopen << 409;
        QTest::newRow("another member") << 200 << QByteArray("{\"member\":{\"id\":\"member_0002\"}}") << "member_0001"
                                        << reopen << 409;
        // A 401 turns into the request to reopen the account with status 409, whereas the 500 in
        // the next row keeps the service's own text and status.
        QTest::newRow("no data") << 401 << QByteArray("{}") << "member_0001" << reopen << 409;
        QTest::newRow("read error") << 500 << QByteArray("{\"error\":\"Account read failed.\"}") << "member_0001"
                                    << "Account read failed." << 500;
    }
    void enrollmentOnlyChecksTheMember()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, sessionMember);
        QFETCH(QString, message);
        QFETCH(int, failure);
        f.fake.on("GET", "/api/account", ScriptedReply::json(status, reply));
        FamiliarStoreOptions options;
        options.enrollmentOnly = true;
        // No account is given, as enrollment has none yet. The session's member is the value that
        // the reply is held against.
        QCoro::Task<std::shared_ptr<FamiliarStore>> making
            = f.make(std::nullopt, f.session(QStringLiteral("Trader"), QStringLiteral("tok-1"), sessionMember), options);
        if (message.isEmpty()) {
            const std::shared_ptr<FamiliarStore> store = awaitTask(std::move(making));
            // The whole reply is kept under "account", even when it names no member.
            QCOMPARE(*store->resource(QStringLiteral("account"))->data, velk::models::decodeJson(reply));
            QVERIFY(store->accountId().isEmpty());
            QVERIFY(!store->savedViews());
            store->dispose();
            return;
        }
        const std::optional<VelkApiError> error = failureOf<VelkApiError>(std::move(making));
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->status(), failure);
        QVERIFY(f.lent.front()->closed);
    }

    void setAccountAsksTheHost()
    {
        f.scriptBilling({QStringLiteral("acc-1")});
        QStringList asked;
        // Calls createFamiliarStore directly and not through the fixture's make(), because the
        // callback for a wanted account is what is tested.
        const std::shared_ptr<FamiliarStore> store
            = awaitTask(velk::app::createFamiliarStore(f.account(), [] { return true; },
                                                       [&asked](const QString& id) { asked.append(id); }, f.session(),
                                                       {}, f.services()));
        // Choosing the account already shown must not bother the host.
        store->setAccount(QStringLiteral("acc-1"));
        QVERIFY(asked.isEmpty());
        store->setAccount(QStringLiteral("acc-2"));
        QCOMPARE(asked, QStringList{QStringLiteral("acc-2")});
        // The store passes the wish on and stays on acc-1. Whoever provided the callback has to
        // act on it.
        QCOMPARE(store->accountId(), QStringLiteral("acc-1"));
        store->dispose();
    }

    // The second column is the flag the host's callback must receive: false after a sign-out, true
    // after a read answered with 401.
    void theHostEndsTheSession_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::addColumn<bool>("expired");
        QTest::newRow("sign-out") << true << false;
        QTest::newRow("a read answered 401") << false << true;
    }
    void theHostEndsTheSession()
    {
        QFETCH(bool, signOut);
        QFETCH(bool, expired);
        f.scriptBilling({QStringLiteral("acc-1")});
        QList<bool> ended;
        FamiliarStoreOptions options;
        // Records the flag and completes without suspending. The list is captured by reference and
        // declared before the store, so it outlives it.
        options.onEndSession = [&ended](bool flag) -> QCoro::Task<void> {
            ended.append(flag);
            co_return;
        };
        const std::shared_ptr<FamiliarStore> store = awaitTask(f.make(f.account(), f.session(), options));
        if (signOut) {
            awaitTask(store->signOut());
        } else {
            f.fake.on("GET", "/api/bots", ScriptedReply::json(401, "{\"error\":\"Signed out.\"}"));
            // The task is expected to end normally: the 401 reaches the host through onEndSession,
            // not as an exception from load().
            awaitTask(store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        }
        // Comparing the whole list also proves that the host was told exactly once.
        QCOMPARE(ended, QList<bool>{expired});
        // The account app ends the session; the store sends no sign-out of its own.
        QCOMPARE(f.fake.requestsTo("/api/auth/sign-out").size(), 0);
        store->dispose();
    }

    void withoutTheHostSignOutIsThePlainStore()
    {
        f.scriptBilling({QStringLiteral("acc-1")});
        const std::shared_ptr<FamiliarStore> store = awaitTask(f.make(f.account(), f.session()));
        // The gateway refuses the service sign-out, so revocation stays unconfirmed.
        const std::optional<VelkApiError> error = failureOf<VelkApiError>(store->signOut());
        QVERIFY(error);
        // The error concerns the service alone: locally the session and the account are gone all
        // the same.
        QVERIFY(!store->signedIn());
        QVERIFY(store->accountId().isEmpty());
        store->dispose();
    }

    void disposeForgetsJournalPhotosBeforeTheGatewayCloses()
    {
        f.scriptBilling({QStringLiteral("acc-1")});
        const std::shared_ptr<FamiliarStore> store = awaitTask(f.make(f.account(), f.session()));
        QVERIFY(store->journalPhotos().add(velk::workspace::journalPhoto(QByteArray::fromHex("ffd8ffe000")),
                                           store->journalPhotos().generation()));
        // Stays empty until the gateway closes, so a close that did not happen fails the
        // comparison just as a leftover photo would.
        std::optional<qsizetype> photosAtClose;
        // Reads the pending photos at the moment of closing. Looking after dispose() would not
        // show which of the two steps came first.
        f.lent.front()->onClose = [&] { photosAtClose = store->journalPhotos().pending().size(); };
        const int requests = f.fake.requestCount();
        store->dispose();
        QCOMPARE(photosAtClose, std::optional<qsizetype>(0));
        // Even a forced load on the disposed store has to complete, and without a request: the
        // count from before dispose() must still hold.
        awaitTask(store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true}));
        QVERIFY(silentFrom(requests));
    }

    void pushCleanUpsSendNothingOnTheDesktop()
    {
        QCoro::Task<void> ending = velk::app::endPhoneNotifications(f.session());
        QCoro::Task<void> finishing = velk::app::finishPhoneSignOut();
        // Both tasks must be finished as soon as they are returned, with no event loop turn in
        // between.
        QVERIFY(ending.isReady());
        QVERIFY(finishing.isReady());
        QVERIFY(silentFrom(0));
    }
};

VELK_TEST_GUILESS_MAIN(FamiliarStoreTest)
#include "test_familiar_store.moc"
