/*
 * Checks how a VelkStore turns the views it holds into saved files and snapshots, and how a store
 * takes them back. Views are put straight into resources or loaded from scripted replies;
 * _readViews picks and encodes them, saveReadViews queues a write on one chain, and SavedReadViews
 * keeps one .gz file per member and account. Restoring runs the other way, from a saved set or a
 * presentation snapshot into resources. Delays and ages are measured on the fixture's clock, which
 * the tests move by hand. Signing in comes before saving, since without a member and an account
 * nothing is written.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"

#include "workspace/core/models/models.h"
#include "workspace/core/read_views/saved_read_views.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::workspace::ReadPresentationSnapshot;
using velk::workspace::ReadViewTexts;
using velk::workspace::SavedReadView;
using velk::workspace::SavedReadViews;
using velk::workspace::SavedReadViewSet;
using velk::workspace::VelkApiError;
using velk::workspace::VelkStore;

using namespace std::chrono_literals;

namespace {

Json json(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// Runs a view read for its outcome only.
QCoro::Task<void> readViewOnly(VelkStore* store, QString key)
{
    // The key is a by-value parameter, so the coroutine frame owns a copy that outlives the
    // caller's temporary. The data is dropped, but a failure still leaves through co_await, and
    // that is what RunningTask hands back to the test.
    auto reading = store->readView(std::move(key), QStringLiteral("/api/mobile/review"), true);
    co_await std::move(reading);
}

// A key ends with its account. The month in a history key has no leading zero, and it has to match
// what loadHistoryMonth builds for January 2026, because tests look up loaded and saved views by
// these constants.
const QString accountA = QStringLiteral("A");
const QString monthKey = QStringLiteral("history:2026-1:A");
const QString allKey = QStringLiteral("history:all:A");
const QString weekKey = QStringLiteral("home:week:2026-01-07:A");

class TestStoreReadViews : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    // The folder SavedReadViews writes under. Tests may change it between two saves to make one of
    // them fail.
    QString _support;
    std::shared_ptr<SavedReadViews> _saved;

    // Stores made here share the saved views, the clock and the preferences, so a second store
    // stands for the next one in the same app. init() must have set _saved first.
    std::unique_ptr<VelkStore> makeStore()
    {
        velk::workspace::VelkStoreOptions options = f.storeOptions();
        options.savedViews = _saved;
        options.timers = f.clock.get();
        return std::make_unique<VelkStore>(f.makeApi(), f.preferences, f.research, options);
    }

    // The account replies have to be scripted before acceptSession asks for them. The account is
    // chosen after sign-in, and an empty string leaves the member signed in with no account.
    // Requests made on the way are forgotten.
    void signIn(VelkStore& store, const QString& account = accountA)
    {
        f.scriptAccount();
        awaitTask(store.acceptSession(f.session(), velk::testing::StoreFixture::memberEmail));
        store.setAccount(account);
        f.fake.clearRequests();
    }

    QDateTime ago(qint64 ms) const { return QDateTime::fromMSecsSinceEpoch(f.clock->nowMillis() - ms); }

    // resource() creates the key or moves it to the newest end, so the order of put calls is the
    // order of use that _readViews reports. The fields are written directly, without a load, so
    // tests that need a save ask for one themselves.
    void put(VelkStore& store, const QString& key, const Json& data, qint64 ageMs = 0)
    {
        const auto resource = store.resource(key);
        resource->data = data;
        resource->fetchedAt = ago(ageMs);
    }

    QStringList keysOf(const ReadViewTexts& views) const
    {
        QStringList keys;
        for (const auto& view : views) {
            keys.append(view.key);
        }
        return keys;
    }

    // Reads through _saved and not through a store, so the result shows what was written and not
    // what a store still holds in memory.
    SavedReadViewSet readBack(const QString& account = accountA)
    {
        return awaitTask(_saved->read(velk::testing::StoreFixture::memberId, account));
    }

    // Builds the path from the current _support, so it follows a test that changes the folder.
    // Member and account together give the file name, which is why accounts A and B can be checked
    // apart.
    bool fileExists(const QString& account = accountA) const
    {
        return QFile::exists(_support + QStringLiteral("/velk-read-views-v1/")
                             + SavedReadViews::_name(velk::testing::StoreFixture::memberId, account)
                             + QStringLiteral(".gz"));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        // reset() comes first because the folder and the clock used below belong to the fixture.
        // The lambda reads _support at the time of the call, so a later change of the member
        // redirects _saved without making a new one.
        f.reset();
        _support = f.folder->filePath(QStringLiteral("support"));
        _saved = std::make_shared<SavedReadViews>([this] { return _support; }, *f.clock);
        f.store = makeStore();
    }

    void readViewsTakeRecentUsableViewsMostRecentFirst()
    {
        signIn(*f.store);
        // This view is fresh and has data, yet it is missing from the expected list: it was used
        // longest ago, and three more recently used views come before it.
        put(*f.store, QStringLiteral("history:2025-12:A"), json("{\"net\":1}"));
        put(*f.store, monthKey, json("{\"other\":1,\"net\":2,\"month\":\"2026-01\"}"));
        put(*f.store, QStringLiteral("live:A"), json("{\"net\":3}"));
        // One millisecond past 72 hours, so age alone rules this view out.
        put(*f.store, QStringLiteral("history:2025-11:A"), json("{\"net\":4}"), 72 * 3'600'000 + 1);
        put(*f.store, QStringLiteral("history:2025-10:A"), json("{\"net\":5}"));
        // A 402 makes a view unusable although its data is present. The 500 on allKey below does
        // not, so that view stays in the list.
        f.store->resource(QStringLiteral("history:2025-10:A"))->error = VelkApiError(QStringLiteral("Payment needed."), 402);
        put(*f.store, allKey, json("{\"net\":6}"));
        f.store->resource(allKey)->error = VelkApiError(QStringLiteral("Busy."), 500);
        // Asking for a resource creates it without data, which gives the list an empty entry to
        // skip.
        f.store->resource(QStringLiteral("history:2025-9:A"));
        put(*f.store, weekKey, json("{\"net\":7}"));
        const QStringList order = f.store->resourceKeys();

        const ReadViewTexts views = f.store->_readViews(72h);
        QCOMPARE(keysOf(views), (QStringList{weekKey, allKey, monthKey}));
        // Encoding keeps only some fields: "other" is gone, and "month" now precedes "net"
        // although the input had them the other way round.
        QCOMPARE(views[2].text, QStringLiteral("{\"month\":\"2026-01\",\"net\":2}"));
        QCOMPARE(views[0].at, ago(0));
        // Listing must not count as use. If it moved keys to the newest end, each save would
        // change which resource is evicted next.
        QCOMPARE(f.store->resourceKeys(), order);
        QCOMPARE(keysOf(f.store->_readViews(1h)), (QStringList{weekKey, allKey, monthKey}));
    }

    void theRowEstimateSkipsHugeViewsBeforeEncoding()
    {
        signIn(*f.store);
        put(*f.store, monthKey, json("{\"net\":1}"));
        Json huge = Json::object();
        // The rows of both arrays are added up: 66'667 + 66'667 = 133'334 is too many, and one
        // fewer is accepted. Each row is a bare 0 plus a comma, so the text would be only about
        // 266'700 characters, shorter than the 300'001 the large-save test gets through. The row
        // count therefore decides, not the length of the text.
        huge["trades"] = Json::array();
        huge["transactions"] = Json::array();
        for (int i = 0; i < 66'667; ++i) {
            huge["trades"].push_back(0);
            huge["transactions"].push_back(0);
        }
        put(*f.store, allKey, huge);
        QCOMPARE(keysOf(f.store->_readViews(72h)), QStringList{monthKey});
        huge["transactions"].erase(0);
        put(*f.store, allKey, huge);
        // Now at 133'333 rows the view is accepted, and it leads the list because the second put
        // made it the most recently used.
        QCOMPARE(keysOf(f.store->_readViews(72h)), (QStringList{allKey, monthKey}));
    }

    void aChangedReadSavesTwoSecondsAfterTheLastChange()
    {
        signIn(*f.store);
        f.fake.on("GET", "/api/mobile/review",
                  ScriptedReply::json(200, "{\"month\":\"2026-01\",\"trades\":[{\"ticket\":1}],\"complete\":true}"));
        awaitTask(f.store->loadHistoryMonth(QDate(2026, 1, 1), true));
        QVERIFY(f.store->saveScheduled());
        f.clock->advance(1000);
        // A second change one second later restarts the two seconds. The save is then due 3000 ms
        // after the first change, and at 2999 ms nothing may have been written yet.
        f.fake.on("GET", "/api/account-insights", ScriptedReply::json(200, "{\"net\":12.5,\"days\":[]}"));
        awaitTask(f.store->loadReviewPeriod(velk::workspace::ReviewPeriod::week, true));
        f.clock->advance(1999);
        QVERIFY(f.store->saveScheduled());
        QVERIFY(!fileExists());
        f.clock->advance(1);
        QVERIFY(!f.store->saveScheduled());
        // The timer only starts the save. The file is there once the chain has finished, so the
        // chain is awaited before reading back.
        awaitTask(velk::workspace::AsyncStep::wait(f.store->saveChain()));
        const SavedReadViewSet set = readBack();
        QCOMPARE(set.views.size(), 2);
        // The week was loaded last and so comes first in the file. Only the start of its key is
        // compared, as the rest depends on the broker day.
        QVERIFY(set.views[0].key.startsWith(QLatin1String("home:week:")));
        QCOMPARE(set.views[1].key, monthKey);
        QCOMPARE(set.views[1].data, json("{\"month\":\"2026-01\",\"trades\":[{\"ticket\":1}],\"complete\":true}"));

        // The same reply again changes nothing and schedules nothing.
        awaitTask(f.store->loadHistoryMonth(QDate(2026, 1, 1), true));
        QVERIFY(!f.store->saveScheduled());
    }

    void aLargeSaveHoldsTheNextOneBack()
    {
        signIn(*f.store);
        Json big = Json::object();
        // The wrapping {"warning":""} takes 14 characters, so 299'987 letters bring the text to
        // exactly 300'001.
        big["warning"] = std::string(300'001 - 14, 'x');
        put(*f.store, monthKey, big);
        QCOMPARE(f.store->_readViews(72h).value(0).text.size(), 300'001);
        awaitTask(velk::workspace::AsyncStep::wait(f.store->saveReadViews()));
        QCOMPARE(f.store->largeSaveAt(), std::optional<qint64>(f.clock->nowMillis()));
        QVERIFY(fileExists());

        // After a large save the next one waits until 120 s have passed: 30 s are already gone, so
        // 90 s remain, and the timer fires at 90'000 ms but not at 89'999.
        f.clock->setNowMillis(f.clock->nowMillis() + 30'000);
        f.store->_saveReadViewsSoon();
        f.clock->advance(89'999);
        QVERIFY(f.store->saveScheduled());
        f.clock->advance(1);
        QVERIFY(!f.store->saveScheduled());
        awaitTask(velk::workspace::AsyncStep::wait(f.store->saveChain()));

        // That save was large too; 119 s later the spacing leaves the plain delay.
        f.clock->setNowMillis(f.clock->nowMillis() + 119'000);
        f.store->_saveReadViewsSoon();
        f.clock->advance(1999);
        QVERIFY(f.store->saveScheduled());
        f.clock->advance(1);
        QVERIFY(!f.store->saveScheduled());
        awaitTask(velk::workspace::AsyncStep::wait(f.store->saveChain()));

        // A small save clears the mark, so the save after it is no longer held back by the
        // spacing.
        put(*f.store, monthKey, json("{\"net\":1}"));
        awaitTask(velk::workspace::AsyncStep::wait(f.store->saveReadViews()));
        QVERIFY(!f.store->largeSaveAt());
    }

    void savesNeedASignedInMemberAndAccount()
    {
        // saveReadViews returns the end of the chain. Getting the same chain again means no step
        // was added, which is checked while signed out, with a member but no account, and after
        // dispose. The support folder must not even be created.
        const auto chain = f.store->saveReadViews();
        QCOMPARE(f.store->saveReadViews(), chain);
        signIn(*f.store, QString());
        put(*f.store, monthKey, json("{\"net\":1}"));
        QCOMPARE(f.store->saveReadViews(), chain);
        f.store->dispose();
        QCOMPARE(f.store->saveReadViews(), chain);
        QVERIFY(!QFileInfo::exists(_support));
    }

    void failedWritesAreDroppedAndTheChainGoesOn()
    {
        signIn(*f.store);
        put(*f.store, monthKey, json("{\"net\":1}"));
        const QString real = _support;
        // A file where the folder should be: the write fails.
        QDir().mkpath(f.folder->path());
        QFile blocker(f.folder->filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        _support = blocker.fileName();
        // Both saves are queued before either is awaited, so the second stands behind the first on
        // the chain. A failure that stopped the chain would leave no file for readBack to find.
        const auto failing = f.store->saveReadViews();
        _support = real;
        const auto next = f.store->saveReadViews();
        awaitTask(velk::workspace::AsyncStep::wait(failing));
        awaitTask(velk::workspace::AsyncStep::wait(next));
        QCOMPARE(readBack().views.size(), 1);
    }

    void disposingDropsAScheduledSave()
    {
        signIn(*f.store);
        put(*f.store, monthKey, json("{\"net\":1}"));
        f.store->_saveReadViewsSoon();
        QVERIFY(f.store->saveScheduled());
        f.store->dispose();
        QVERIFY(!f.store->saveScheduled());
        // 5 s is well past the two-second delay, so a timer that survived dispose would have
        // written the file by now.
        f.clock->advance(5000);
        QVERIFY(!fileExists());
    }

    void storesMadeBeforeAClearWriteNothing()
    {
        signIn(*f.store);
        // Clearing raises the epoch that a store takes when it is made. f.store keeps the old one
        // and its save is dropped, while the store made afterwards writes. This keeps a store that
        // outlives the clear from bringing the removed views back.
        awaitTask(_saved->clear());
        auto later = makeStore();
        // A different account gives the second store its own file, so the two outcomes can be told
        // apart.
        signIn(*later, QStringLiteral("B"));
        put(*f.store, monthKey, json("{\"net\":1}"));
        put(*later, QStringLiteral("history:all:B"), json("{\"net\":2}"));
        awaitTask(velk::workspace::AsyncStep::wait(f.store->saveReadViews()));
        awaitTask(velk::workspace::AsyncStep::wait(later->saveReadViews()));
        QVERIFY(!fileExists(accountA));
        QVERIFY(fileExists(QStringLiteral("B")));
        QCOMPARE(later->savedViewsEpoch(), f.store->savedViewsEpoch() + 1);
    }

    void restoreFillsOnlyEmptyResourcesMarkedStale()
    {
        signIn(*f.store);
        // Three states meet the set: allKey has data, weekKey has only an error, and monthKey is
        // not held at all. Only the last is filled, so a restore neither overwrites newer data nor
        // hides a failure.
        put(*f.store, allKey, json("{\"net\":9}"));
        f.store->resource(weekKey)->error = VelkApiError(QStringLiteral("Busy."), 500);
        SavedReadViewSet set{velk::testing::StoreFixture::memberId, accountA, {}};
        set.views.append(SavedReadView{monthKey, ago(60'000), json("{\"net\":1,\"extra\":2}")});
        set.views.append(SavedReadView{allKey, ago(60'000), json("{\"net\":2}")});
        set.views.append(SavedReadView{weekKey, ago(60'000), json("{\"net\":3}")});
        set.views.append(SavedReadView{QStringLiteral("live:A"), ago(60'000), json("{\"net\":4}")});
        QSignalSpy changed(f.store.get(), &VelkStore::changed);

        f.store->restoreSavedReadViews(set);
        // The whole set causes one signal, however many views it fills.
        QCOMPARE(changed.size(), 1);
        const auto month = f.store->resource(monthKey);
        // Restored data is trimmed like saved data, so "extra" goes, and it is marked stale both
        // in the JSON and on the resource. fetchedAt keeps the original time, so the age is not
        // reset by the restore.
        QCOMPARE(*month->data, json("{\"net\":1,\"stale\":true}"));
        QVERIFY(month->stale);
        QCOMPARE(*month->fetchedAt, ago(60'000));
        QCOMPARE(*f.store->resource(allKey)->data, json("{\"net\":9}"));
        QVERIFY(!f.store->resource(weekKey)->data);
        // holdsResource is used because resource() would create the missing key and spoil the
        // check.
        QVERIFY(!f.store->holdsResource(QStringLiteral("live:A")));

        // Another member's or account's set changes nothing.
        set.account = QStringLiteral("B");
        set.views = {SavedReadView{QStringLiteral("history:all:B"), ago(0), json("{}")}};
        f.store->restoreSavedReadViews(set);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!f.store->holdsResource(QStringLiteral("history:all:B")));
    }

    void presentationCarriesRecentViewsToTheNextStore()
    {
        signIn(*f.store);
        // Ages are chosen around the snapshot's cut: 200 s and 10 s are taken, 301 s is not.
        put(*f.store, monthKey, json("{\"net\":1,\"trades\":[]}"), 200'000);
        put(*f.store, allKey, json("{\"net\":2}"), 301'000);
        put(*f.store, weekKey, json("{\"net\":3}"), 10'000);
        f.store->terminalViews().remember(velk::testing::StoreFixture::memberId, accountA, QStringLiteral("XAUUSD|M5"),
                                          json("{\"candles\":[{\"time\":60}],\"quote\":{}}"));
        const std::optional<ReadPresentationSnapshot> snapshot = f.store->captureReadPresentation();
        QVERIFY(snapshot);
        QCOMPARE(keysOf(snapshot->views), (QStringList{weekKey, monthKey}));

        // Age is checked again on restore. The week view is now 10 + 120 = 130 s old and still
        // goes in.
        f.clock->setNowMillis(f.clock->nowMillis() + 120'000);
        auto next = makeStore();
        signIn(*next);
        QSignalSpy changed(next.get(), &VelkStore::changed);
        next->restoreReadPresentation(*snapshot);
        // Unlike restoreSavedReadViews, this restore emits nothing, although it does fill a
        // resource.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(*next->resource(weekKey)->data, json("{\"net\":3,\"stale\":true}"));
        QVERIFY(next->resource(weekKey)->stale);
        // 200 s old when taken, 320 s when restored.
        QVERIFY(!next->holdsResource(monthKey));
        // The terminal view travels with the snapshot. Its candles arrive, but the quote given to
        // remember() does not.
        QCOMPARE(next->terminalViews().read(velk::testing::StoreFixture::memberId, accountA, QStringLiteral("XAUUSD|M5")),
                 std::optional<Json>(json("{\"candles\":[{\"time\":60}]}")));

        auto other = makeStore();
        // The snapshot belongs to account A, so a store on account B must take nothing from it.
        signIn(*other, QStringLiteral("B"));
        other->restoreReadPresentation(*snapshot);
        QVERIFY(!other->holdsResource(weekKey));
    }

    void noPresentationWithoutMemberOrAccount()
    {
        QVERIFY(!f.store->captureReadPresentation());
        // A member alone is not enough; with an empty account there is still no snapshot.
        signIn(*f.store, QString());
        QVERIFY(!f.store->captureReadPresentation());
    }

    void attachingASessionTakesTheDevicesChoices_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("glass");
        QTest::addColumn<bool>("sounds");
        QTest::addColumn<QString>("bot");
        QTest::newRow("stored choices")
            << QStringLiteral("{\"dark\":true,\"glassLevel\":7.9,\"sounds\":false,\"members\":{\"member-1\":"
                              "{\"accountId\":\"X\",\"selectedBot\":\"tessary\"}}}")
            << true << 2 << false << QStringLiteral("tessary");
        QTest::newRow("glass level below the range") << QStringLiteral("{\"glassLevel\":-3}") << false << 0 << true
                                                     << VelkStore::defaultBot();
        // Values of the wrong type are not converted: the text "2" gives the default level 1, and
        // "yes" leaves dark off. Unreadable text gives the same defaults for everything.
        QTest::newRow("glass level as text") << QStringLiteral("{\"glassLevel\":\"2\",\"dark\":\"yes\"}") << false << 1
                                             << true << VelkStore::defaultBot();
        QTest::newRow("unreadable preferences") << QStringLiteral("not json") << false << 1 << true
                                                << VelkStore::defaultBot();
    }

    void attachingASessionTakesTheDevicesChoices()
    {
        QFETCH(QString, stored);
        QFETCH(bool, dark);
        QFETCH(int, glass);
        QFETCH(bool, sounds);
        QFETCH(QString, bot);
        // The choices have to be in the device's store before the attach, which reads them.
        f.secureStore->setValue(velk::workspace::SecureDevicePreferences::entryKey(), stored);
        // Gives the store something to lose, so the empty key list below proves that attaching
        // drops earlier resources.
        f.store->resource(monthKey)->data = json("{}");
        const quint64 session = f.store->sessionGeneration();
        const quint64 account = f.store->accountGeneration();
        QSignalSpy changed(f.store.get(), &VelkStore::changed);

        awaitTask(f.store->attachPresentationSession(json("{\"tessaryDefaultPreset\":{}}"),
                                                     json("{\"id\":\"member-1\",\"email\":\"t@example.com\"}"),
                                                     accountA, f.session()));
        // Attaching replaces session, account and resources without a signal, yet both generations
        // go up by one.
        QCOMPARE(changed.size(), 0);
        QVERIFY(f.store->signedIn());
        QVERIFY(!f.store->preview());
        QCOMPARE(f.store->owner(), velk::testing::StoreFixture::memberId);
        QCOMPARE(f.store->sessionGeneration(), session + 1);
        QCOMPARE(f.store->accountGeneration(), account + 1);
        QVERIFY(f.store->resourceKeys().isEmpty());
        QCOMPARE(f.store->accountId(), accountA);
        QCOMPARE(f.store->api().accountId(), accountA);
        QVERIFY(f.store->api().session().has_value());
        QCOMPARE(f.store->config(), json("{\"tessaryDefaultPreset\":{}}"));
        QCOMPARE(f.store->dark(), dark);
        QCOMPARE(f.store->glassLevel(), glass);
        QCOMPARE(f.store->sounds(), sounds);
        QCOMPARE(f.store->selectedBot(), bot);
    }

    void readViewGivesTheDataOrASentence()
    {
        signIn(*f.store);
        f.fake.on("GET", "/api/mobile/review", ScriptedReply::json(200, "{\"net\":4}"));
        QCOMPARE(awaitTask(f.store->readView(monthKey, QStringLiteral("/api/mobile/review"), true)), json("{\"net\":4}"));

        f.fake.on("GET", "/api/account-insights", ScriptedReply::json(402, "{\"error\":\"Renew your membership.\"}"));
        const auto refused = velk::testing::failureOf<VelkApiError>(
            f.store->readView(weekKey, QStringLiteral("/api/account-insights"), true));
        QVERIFY(refused);
        QCOMPARE(refused->status(), 402);

        ScriptedReply slow = ScriptedReply::json(200, "{\"net\":5}");
        // The 100 ms delay keeps the read in flight while the account is switched, so its reply
        // arrives for an account that is no longer selected. readView reports that as a 409 with
        // its own sentence and returns no data.
        slow.headDelayMs = 100;
        f.fake.on("GET", "/api/mobile/review", slow);
        RunningTask switched(readViewOnly(f.store.get(), QStringLiteral("history:2026-2:A")));
        f.store->setAccount(QStringLiteral("B"));
        QVERIFY(switched.wait());
        try {
            std::rethrow_exception(switched.failure());
        } catch (const VelkApiError& error) {
            QCOMPARE(error.message(), QStringLiteral("Your selected account changed. Reopen this view."));
            QCOMPARE(error.status(), 409);
        } catch (...) {
            QFAIL("not the account sentence");
        }

        // A disposed store loads nothing, so there is neither data nor a server error to pass on.
        // readView then throws its general sentence with status 0.
        f.store->dispose();
        const auto unloaded = velk::testing::failureOf<VelkApiError>(
            f.store->readView(QStringLiteral("history:2026-3:B"), QStringLiteral("/api/mobile/review"), false));
        QVERIFY(unloaded);
        QCOMPARE(unloaded->message(), QStringLiteral("This view could not be loaded. Please retry."));
        QCOMPARE(unloaded->status(), 0);
    }
};

} // namespace

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it
// for the test to link.
VELK_TEST_GUILESS_MAIN(TestStoreReadViews)
#include "test_store_read_views.moc"
