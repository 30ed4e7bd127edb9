/*
 * Checks how a FamiliarStoreLease shares, replaces and drops the stores of several accounts. Most
 * tests give it factories whose stores arrive when open() says so, which makes the pending time of
 * a store something a test can hold still. The tests about a renewed session use real hosted
 * stores from the fixture instead. The order is to acquire first, which runs the factory and
 * records its delivery, then to open, then to look at the lease's keys and at the stores. A fresh
 * lease and session are made before each test.
 */
#include "app/familiar/familiar_store_lease.h"
#include "tests/app/familiar/familiar_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/service/service_io.h"
#include "workspace/core/service/velk_api.h"

#include <QtTest>

using velk::Json;
using velk::app::FamiliarStore;
using velk::app::FamiliarStoreFuture;
using velk::app::FamiliarStoreLease;
using velk::testing::awaitTask;
using velk::workspace::Completion;
using velk::workspace::VelkApiError;

namespace {

using Key = FamiliarStoreLease::Key;

// Gives the login and server as one text, such as "51234567|Velk-Live", the form in which the
// lease takes them as part of a key.
QString loginServer(const QString& server = QStringLiteral("Velk-Live"))
{
    return QStringLiteral("51234567|") + server;
}

Key keyOf(const QString& account)
{
    return Key{account, loginServer()};
}

// One store the test hands out when it chooses, or fails.
struct Delivery {
    std::shared_ptr<Completion> open = std::make_shared<Completion>();
    std::shared_ptr<FamiliarStore> store;
    bool fail = false;
};

// The delivery is taken by value, so the coroutine holds it alive while it waits, even if the
// test's table has since moved on to a newer delivery for the account.
QCoro::Task<std::shared_ptr<FamiliarStore>> deliver(std::shared_ptr<Delivery> delivery)
{
    QCoro::Task<void> waiting = velk::workspace::awaitCompletion(delivery->open);
    co_await std::move(waiting);
    // Looked at after the wait, so open() can still decide on failure right before it finishes the
    // completion.
    if (delivery->fail) {
        throw VelkApiError(QStringLiteral("The store could not be made."), 503);
    }
    std::shared_ptr<FamiliarStore> store = delivery->store;
    co_return store;
}

} // namespace

class FamiliarStoreLeaseTest : public QObject {
    Q_OBJECT

    velk::testing::FamiliarFixture f;
    // Held by pointer so that init() can build a new lease for each test and cleanup() can destroy
    // it before the fixture is reset.
    std::unique_ptr<FamiliarStoreLease> _lease;
    // The session that acquire() passes along. Tests of a renewed session make a second one and
    // leave this as the old.
    std::shared_ptr<const velk::app::AuthSession> _session;
    // The last delivery made for each account, and the factory calls.
    QHash<QString, std::shared_ptr<Delivery>> _deliveries;
    // Counts factory runs, which tells a shared future from one that was made again.
    QHash<QString, int> _calls;
    QHash<QString, std::shared_ptr<FamiliarStoreFuture>> _futures;

    // A store of the account, signed in, over a client of the fake service.
    std::shared_ptr<FamiliarStore> plainStore(const QString& account)
    {
        velk::workspace::VelkApiOptions options;
        // The parse result is dereferenced unchecked, so the fake must have been started and have
        // a valid origin by now.
        options.origin = *velk::platform::ServiceOrigin::parse(f.fake.origin());
        auto api = std::make_unique<velk::workspace::VelkApi>(
            std::make_shared<velk::platform::NetworkHttpClient>(*f.clock), std::make_shared<velk::app::SessionLease>(),
            *f.clock, *f.clock, std::move(options));
        api->setSession(velk::workspace::VelkSession(velk::workspace::sessionCookieName, QStringLiteral("tok-1"),
                                                     _session->expiresAt()));
        api->setAccountId(account);
        auto preferences = std::make_shared<velk::workspace::SecureDevicePreferences>(f.secureStore);
        // The deleter hands the store to the event loop with deleteLater(), so dropping the last
        // pointer inside one of the store's own calls does not destroy it under that call.
        return std::shared_ptr<FamiliarStore>(
            new FamiliarStore(std::move(api), preferences, {}, {}, f.research, {.clock = f.clock.get()}),
            [](FamiliarStore* store) { store->deleteLater(); });
    }

    // A factory whose store the test delivers with open().
    FamiliarStoreLease::Factory factory(const QString& account)
    {
        // The counter and the delivery are set when the lease runs the factory, not when the
        // factory is made. An acquire() answered from an existing future leaves both as they were.
        return [this, account]() {
            ++_calls[account];
            auto delivery = std::make_shared<Delivery>();
            // The store exists from here on although the lease gets it later, so tests can ask a
            // pending store whether it has been disposed.
            delivery->store = plainStore(account);
            _deliveries.insert(account, delivery);
            return deliver(delivery);
        };
    }

    std::shared_ptr<FamiliarStoreFuture> acquire(const QString& account)
    {
        // A factory is passed each time, but the lease may ignore it and return the future it
        // already has.
        std::shared_ptr<FamiliarStoreFuture> future = _lease->acquire(account, loginServer(), factory(account), _session);
        _futures.insert(account, future);
        return future;
    }

    // Delivers the account's store (or its failure) and lets the lease see it.
    void open(const QString& account, bool fail = false)
    {
        // Set before finish(), since the waiting coroutine reads it once it goes on. The account
        // must have been acquired, or there is no delivery to open.
        _deliveries.value(account)->fail = fail;
        _deliveries.value(account)->open->finish();
        const std::shared_ptr<FamiliarStoreFuture> future = _futures.value(account);
        QVERIFY(future);
        // Runs the event loop for up to five seconds until the future is done, so callers can
        // check the lease's state straight afterwards.
        QVERIFY(QTest::qWaitFor([future] { return future->isDone(); }, 5000));
    }

    std::shared_ptr<FamiliarStore> storeOf(const QString& account) const { return _deliveries.value(account)->store; }

    // Gives the store's client a trading command hub, as a trading read does.
    void openCommandHub(FamiliarStore& store)
    {
        // Feeds the client a trading answer with an enabled command channel, for the same login
        // and server as in loginServer().
        store.api().observeTradingExecution(Json{{"serverTime", f.clock->nowMillis()},
                                                 {"manual", {{"commandChannel", true}, {"enabled", true}}},
                                                 {"login", "51234567"},
                                                 {"server", "Velk-Live"}});
        QVERIFY(store.api().commandHub());
    }

    // A real hosted store of the account for `session`, with a recent review view.
    FamiliarStoreLease::Factory realFactory(const QString& account, std::shared_ptr<const velk::app::AuthSession> session)
    {
        // The session is captured by value, so a factory keeps the session it was made for,
        // whatever _session holds later.
        return [this, account, session]() { return f.make(f.account(account), session); };
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        _deliveries.clear();
        _calls.clear();
        _futures.clear();
        _session = f.session();
        // Comes after the reset, as the lease works on the fixture's clock.
        _lease = std::make_unique<FamiliarStoreLease>(*f.velkClock);
        // The real stores read billing while they are made, so the accounts they use must be
        // listed. A, B, C and D come from plainStore() and do not need it.
        f.scriptBilling({QStringLiteral("acc-1"), QStringLiteral("acc-2"), QStringLiteral("acc-3"),
                         QStringLiteral("acc-4")});
    }

    void cleanup() { _lease.reset(); }

    // Three stores fit. A, B and C are acquired, A is asked for again and becomes the newest, so
    // the order is B, C, A. D then pushes out B, which is still pending.
    void theLeastRecentlyUsedStoreGoesOnceItArrives()
    {
        const std::shared_ptr<FamiliarStoreFuture> a = acquire(QStringLiteral("A"));
        acquire(QStringLiteral("B"));
        acquire(QStringLiteral("C"));
        open(QStringLiteral("A"));
        open(QStringLiteral("C"));
        // The same future and a count of one show that A was shared, not made again.
        QCOMPARE(acquire(QStringLiteral("A")), a);
        QCOMPARE(_calls.value(QStringLiteral("A")), 1);

        acquire(QStringLiteral("D"));
        QCOMPARE(_lease->futureKeys(), (QList<Key>{keyOf(QStringLiteral("C")), keyOf(QStringLiteral("A")),
                                                  keyOf(QStringLiteral("D"))}));
        // B is disposed once its pending future completes.
        QVERIFY(!storeOf(QStringLiteral("B"))->disposed());
        // B's factory cannot be called back, so the store still arrives. It has to be disposed
        // then, or nobody would do it.
        open(QStringLiteral("B"));
        QVERIFY(storeOf(QStringLiteral("B"))->disposed());
        QVERIFY(!storeOf(QStringLiteral("A"))->disposed());
        QVERIFY(!storeOf(QStringLiteral("C"))->disposed());

        // D is not ready before its factory delivers.
        QVERIFY(!_lease->cached(QStringLiteral("D"), loginServer(), _session));
        open(QStringLiteral("D"));
        QCOMPARE(_lease->cached(QStringLiteral("D"), loginServer(), _session), storeOf(QStringLiteral("D")));
        // A second session made with the same defaults does not find D: being alike is not enough
        // for cached().
        QVERIFY(!_lease->cached(QStringLiteral("D"), loginServer(), f.session()));
        QVERIFY(!storeOf(QStringLiteral("D"))->disposed());
    }

    void aFailedFactoryIsTriedAgain()
    {
        const std::shared_ptr<FamiliarStoreFuture> first = acquire(QStringLiteral("A"));
        open(QStringLiteral("A"), true);
        // The future is done already, so waiting on it gives out the factory's failure.
        const std::optional<VelkApiError> error = velk::testing::failureOf<VelkApiError>(FamiliarStoreFuture::wait(first));
        QVERIFY(error);
        QCOMPARE(error->status(), 503);
        // The failed future must leave the lease, otherwise the next acquire() would get the old
        // error back.
        QVERIFY(_lease->futureKeys().isEmpty());
        QVERIFY(acquire(QStringLiteral("A")) != first);
        QCOMPARE(_calls.value(QStringLiteral("A")), 2);
    }

    void retainingAccountsDropsTheOthers()
    {
        acquire(QStringLiteral("A"));
        acquire(QStringLiteral("B"));
        // Acquired without an account or a server, which the acquire() helper cannot do, so the
        // future is entered by hand for open() to find.
        _futures.insert(QStringLiteral("none"),
                        _lease->acquire(std::nullopt, std::nullopt, factory(QStringLiteral("none")), _session));
        open(QStringLiteral("A"));
        open(QStringLiteral("B"));
        open(QStringLiteral("none"));
        // B's server changed: the key no longer names the member's account.
        const QList<velk::app::VelkAccount> accounts{
            velk::app::VelkAccount(QStringLiteral("A"), QStringLiteral("51234567"), QStringLiteral("Velk-Live"),
                                   QString(), true),
            velk::app::VelkAccount(QStringLiteral("B"), QStringLiteral("51234567"), QStringLiteral("Velk-Demo"),
                                   QString(), true)};
        _lease->retainAccounts(accounts);
        // B was acquired as "51234567|Velk-Live" and is now listed under Velk-Demo, so its key
        // matches no account and goes. The empty key stays although the list has no entry for it.
        QCOMPARE(_lease->futureKeys(), (QList<Key>{keyOf(QStringLiteral("A")), Key{}}));
        QVERIFY(storeOf(QStringLiteral("B"))->disposed());
        QVERIFY(!storeOf(QStringLiteral("A"))->disposed());
    }

    void onlyTheShownAccountKeepsItsCommandChannel()
    {
        acquire(QStringLiteral("A"));
        acquire(QStringLiteral("B"));
        acquire(QStringLiteral("C"));
        open(QStringLiteral("A"));
        open(QStringLiteral("B"));
        // C gets a hub too, though its future is still pending. Without one, the check that C was
        // left alone would prove nothing.
        for (const QString account : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
            openCommandHub(*storeOf(account));
        }
        _lease->deactivateOtherAccounts(QStringLiteral("B"));
        QVERIFY(!storeOf(QStringLiteral("A"))->api().commandHub());
        QVERIFY(storeOf(QStringLiteral("B"))->api().commandHub());
        // Still pending: not touched.
        QVERIFY(storeOf(QStringLiteral("C"))->api().commandHub());
        // Closing the channel is all that happens to A: its store stays usable.
        QVERIFY(!storeOf(QStringLiteral("A"))->disposed());
    }

    void aNewSessionCarriesRecentViewsOnlyWhenEquivalent_data()
    {
        // Name and cookie are varied one at a time, so each of the two refusals has a single
        // cause.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("carried");
        QTest::newRow("equivalent") << "Trader" << "tok-1" << true;
        QTest::newRow("another name") << "Other Trader" << "tok-1" << false;
        QTest::newRow("another cookie") << "Trader" << "tok-2" << false;
    }
    void aNewSessionCarriesRecentViewsOnlyWhenEquivalent()
    {
        QFETCH(QString, name);
        QFETCH(QString, token);
        QFETCH(bool, carried);
        const QString account = QStringLiteral("acc-1");
        const std::shared_ptr<FamiliarStore> old
            = awaitTask(FamiliarStoreFuture::wait(_lease->acquire(account, loginServer(), realFactory(account, _session),
                                                                  _session)));
        const QString view = old->historyKey();
        // Puts a recent view into the old store. The net of 5 is the value to look for in its
        // successor.
        old->updateResource(view, Json{{"net", 5}});

        const std::shared_ptr<const velk::app::AuthSession> renewed = f.session(name, token);
        const std::shared_ptr<FamiliarStoreFuture> next
            = _lease->acquire(account, loginServer(), realFactory(account, renewed), renewed);
        // Checked before the new store is awaited: acquiring with another session ends the old
        // store at once.
        QVERIFY(old->disposed());
        const std::shared_ptr<FamiliarStore> store = awaitTask(FamiliarStoreFuture::wait(next));
        QVERIFY(store != old);
        // Shown at once, before any read of it returns.
        QCOMPARE(store->holdsResource(view), carried);
        if (carried) {
            // A carried view counts as stale, since it was read under the earlier session, but its
            // value is unchanged.
            QVERIFY(store->resource(view)->stale);
            QCOMPARE(store->resource(view)->data->value("net", 0), 5);
        }
    }

    // Three stores of the old session each leave a snapshot. Acquiring acc-4 under a new session
    // needs room, so acc-1, the oldest, is dropped and acc-2 and acc-3 remain.
    void withThreeSnapshotsANewAccountDropsTheOldestFirst()
    {
        QList<std::shared_ptr<FamiliarStore>> old;
        for (const QString account : {QStringLiteral("acc-1"), QStringLiteral("acc-2"), QStringLiteral("acc-3")}) {
            const std::shared_ptr<FamiliarStore> store = awaitTask(
                FamiliarStoreFuture::wait(_lease->acquire(account, loginServer(), realFactory(account, _session), _session)));
            // Each store gets a recent view, so that there is something to take a snapshot of.
            store->updateResource(store->historyKey(), Json{{"net", 1}});
            old.append(store);
        }
        const std::shared_ptr<const velk::app::AuthSession> renewed = f.session();
        const QString added = QStringLiteral("acc-4");
        _lease->acquire(added, loginServer(), realFactory(added, renewed), renewed);
        // The new session ends all three old stores, not just the one whose snapshot is dropped.
        for (const std::shared_ptr<FamiliarStore>& store : old) {
            QVERIFY(store->disposed());
        }
        QCOMPARE(_lease->snapshotKeys(), (QList<Key>{keyOf(QStringLiteral("acc-2")), keyOf(QStringLiteral("acc-3"))}));
        // Of the futures only the new account's is left: the snapshots keep views, not stores.
        QCOMPARE(_lease->futureKeys(), QList<Key>{keyOf(added)});
    }
};

VELK_TEST_GUILESS_MAIN(FamiliarStoreLeaseTest)
#include "test_familiar_store_lease.moc"
