/*
 * Checks that MemberActivity, fed by a StoreActivitySource over a VelkStore, follows the signed-in
 * member, plays sounds for updated items, saves the push setting and empties on sign-out. Each
 * test starts from init(), which builds sounds, store, source and activity in that order because
 * each is handed the one before it. The tests sign in, script the fake server's replies, move the
 * fixture's clock through poll() where a feed is needed, and then read _activity and _plays.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"

#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/store_activity_source.h"
#include "workspace/core/sounds/velk_sound_player.h"
#include "workspace/core/sounds/velk_sounds.h"

#include <QtTest>

using namespace velk;
using namespace velk::workspace;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;

namespace {

class RecordingPlayer final : public VelkSoundPlayer {
public:
    explicit RecordingPlayer(QList<VelkSound>& plays) : _plays(plays) {}
    QFuture<void> play(VelkSound sound) override
    {
        _plays.append(sound);
        return QtFuture::makeReadyFuture();
    }

private:
    QList<VelkSound>& _plays;
};

ScriptedReply feed(const char* items)
{
    return ScriptedReply::json(200, QByteArray("{\"items\":") + items + "}");
}

class TestStoreActivitySource : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    QList<VelkSound> _plays;
    std::unique_ptr<VelkSounds> _sounds;
    std::unique_ptr<platform::AppLifecycle> _lifecycle;
    std::unique_ptr<StoreActivitySource> _source;
    std::unique_ptr<MemberActivity> _activity;

    // Runs one feed request to its end. Before the baseline the clock moves by soonMs, afterwards
    // by pollSeconds() turned into milliseconds, so 30 would advance it 30000 ms. The request
    // count is taken before the clock moves, or a request sent at once would be missed and the
    // wait would time out.
    void poll()
    {
        const int before = f.fake.requestsTo("/api/activity").size();
        f.clock->advance(_activity->baselineReady() ? qint64(_activity->pollSeconds()) * 1000 : MemberActivity::soonMs);
        QVERIFY(QTest::qWaitFor([&] {
            return f.fake.requestsTo("/api/activity").size() > before && !_activity->loading();
        }));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        // Activity refers to the source and the source to the store, so both go before the fixture
        // is reset and f.store is replaced.
        _activity.reset();
        _source.reset();
        f.reset();
        _plays.clear();
        _sounds = std::make_unique<VelkSounds>(*f.clock, *f.clock, std::make_unique<RecordingPlayer>(_plays));
        VelkStoreOptions options = f.storeOptions();
        options.sounds = _sounds.get();
        f.store = std::make_unique<VelkStore>(f.makeApi(), f.preferences, f.research, options);
        _lifecycle = std::make_unique<platform::AppLifecycle>();
        _source = std::make_unique<StoreActivitySource>(*f.store);
        _activity = std::make_unique<MemberActivity>(*_source, *_lifecycle, *f.clock, *f.clock);
    }

    void cleanup()
    {
        // Activity goes first so that it starts no further reads; the wait then keeps one test's
        // unfinished reads out of the next.
        _activity.reset();
        QVERIFY(QTest::qWaitFor([&] { return f.store->api().readsInFlight() == 0; }));
    }

    void followsTheStoresMemberAndSoundsThroughTheStore()
    {
        QCOMPARE(_activity->member(), QString());
        f.secureStore->setValue(SecureDevicePreferences::entryKey(), QStringLiteral("{\"notificationDeviceId\":\"dev-9\"}"));
        // One reply for each poll() below. The first sets the revisions to compare with, the
        // second raises only the chart alert from 1 to 2, and the third raises only item a from 1
        // to 2, so a sound can be traced to one item.
        f.fake.on("GET", "/api/activity", feed("[{\"id\":\"a\",\"revision\":1,\"state\":\"success\"},"
                                               "{\"id\":\"p:chart-alert:r7:99\",\"revision\":1,\"state\":\"success\"}]"));
        f.fake.on("GET", "/api/activity", feed("[{\"id\":\"a\",\"revision\":1,\"state\":\"success\"},"
                                               "{\"id\":\"p:chart-alert:r7:99\",\"revision\":2,\"state\":\"success\"}]"));
        f.fake.on("GET", "/api/activity", feed("[{\"id\":\"a\",\"revision\":2,\"state\":\"success\"},"
                                               "{\"id\":\"p:chart-alert:r7:99\",\"revision\":2,\"state\":\"success\"}]"));
        f.signIn(QStringLiteral("acc-1"));
        QCOMPARE(_activity->member(), velk::testing::StoreFixture::memberId);
        QVERIFY(QTest::qWaitFor([&] { return f.store->api().pushDeviceId().has_value(); }));
        QCOMPARE(*f.store->api().pushDeviceId(), QStringLiteral("dev-9"));

        poll();
        QCOMPARE(_activity->items().size(), std::size_t(2));
        // This device announced the alert itself: its update stays silent.
        f.store->noteChartAlert(QStringLiteral("r7"));
        poll();
        QVERIFY(_plays.isEmpty());
        poll();
        QCOMPARE(_plays, QList<VelkSound>{VelkSound::notification});
    }

    void switchingBackgroundAlertsOffIsSavedOnTheDevice()
    {
        f.signIn(QStringLiteral("acc-1"));
        awaitTask(_activity->disablePush());
        QCOMPARE(_activity->pushMessage(), QStringLiteral("Background alerts disabled on this phone."));
        // The fallback is true, so a key that was not written fails here.
        QCOMPARE(f.storedPreferences().value("notificationsEnabled", true), false);
        QCOMPARE(f.fake.requestsTo("/api/activity/push").size(), 0);
    }

    void signingOutClearsTheMember()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("POST", "/api/auth/sign-out", ScriptedReply::json(200, "{}"));
        awaitTask(f.store->signOut());
        QCOMPARE(_activity->member(), QString());
        QVERIFY(_activity->items().empty());
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestStoreActivitySource)
#include "test_store_activity_source.moc"
