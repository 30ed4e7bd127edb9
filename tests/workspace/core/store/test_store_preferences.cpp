/*
 * Checks the settings and member data that a VelkStore keeps in its device preferences, along with
 * chart alerts, journal reflections, research reports and sounds. Setters change the in-memory map
 * at once and queue the write, so tests wait for the preferences chain to settle before they look
 * at what was stored. Before each test the store is built anew with a recording sound player and a
 * research cache whose writes can be held up. Values under "members" belong to the signed-in
 * member and go when the session is cleared, while settings such as the theme stay on the device.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"

#include "workspace/core/models/models.h"
#include "workspace/core/sounds/velk_sounds.h"

#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::platform::MemorySecureStore;
using velk::platform::SecureStoreError;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::workspace::AsyncStep;
using velk::workspace::StoreStateError;
using velk::workspace::VelkApiError;
using velk::workspace::VelkSound;
using velk::workspace::VelkSoundPlayer;
using velk::workspace::VelkSounds;
using velk::workspace::VelkStore;

using namespace Qt::StringLiterals;

namespace {

// JSON written with single quotes, to keep the cases readable.
Json parsed(const char* text)
{
    return velk::models::decodeJson(QByteArray(text).replace('\'', '"'));
}

ScriptedReply reply(const char* body, int status = 200)
{
    return ScriptedReply::json(status, QByteArray(body).replace('\'', '"'));
}

// What the store asks the sound player to play.
class RecordingPlayer final : public VelkSoundPlayer {
public:
    // The vector is borrowed and has to outlive the player. Here it belongs to the test class,
    // which reads it after each step.
    explicit RecordingPlayer(std::vector<VelkSound>* played) : _played(played) {}
    QFuture<void> play(VelkSound sound) override
    {
        _played->push_back(sound);
        // The future is already finished, so a sound counts as played at once and no test waits
        // for audio.
        return QtFuture::makeReadyFuture();
    }

private:
    std::vector<VelkSound>* _played;
};

// The research cache, noting each write and holding it for a while when asked.
class HeldResearch final : public velk::workspace::ResearchCache {
public:
    // The folder is copied into the callable, which therefore stays valid after the constructor
    // returns. The timers are kept by reference and have to outlive this cache.
    HeldResearch(QString folder, velk::platform::TimerFactory& timers)
        : ResearchCache([folder] { return folder; }), _timers(timers)
    {
    }
    QStringList written;
    qint64 holdMs = 0;

    // The arguments are taken by value because the coroutine can be suspended during the hold;
    // references could point to objects that are gone by the time it goes on.
    QCoro::Task<void> write(QString owner, QString market, QString frame, Json inputs, Json result) override
    {
        // Noted before the hold, so the list shows which writes have begun, in order, even while
        // one of them is still waiting.
        written.append(owner + u' ' + market + u' ' + frame);
        if (holdMs > 0) {
            QCoro::Task<void> holding = velk::platform::delay(_timers, holdMs);
            co_await std::move(holding);
        }
        // The base class still does the real write, so a test can read the report back afterwards.
        QCoro::Task<void> writing = ResearchCache::write(owner, market, frame, inputs, result);
        co_await std::move(writing);
    }

private:
    velk::platform::TimerFactory& _timers;
};

// Product and name together tell presets apart. The risk is not part of that, so a changed risk
// shows whether a save replaced the old preset.
Json preset(const char* product, const QString& name, int risk = 1)
{
    return Json{{"product", product}, {"name", name.toStdString()}, {"risk", risk}};
}

} // namespace

class TestStorePreferences : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    // The order of these members matters: they are destroyed from last to first, so sounds, whose
    // player points at played, goes before it.
    std::vector<VelkSound> played;
    std::unique_ptr<VelkSounds> sounds;
    std::shared_ptr<HeldResearch> research;

    // The in-memory map, as an attached session would have read it from the device.
    Json& preferences() { return const_cast<Json&>(f.store->preferences()); }
    void settle() { awaitTask(AsyncStep::settle(f.store->preferencesChain())); }
    // Most setters return before their write is done. Reading without settling first could show
    // the entry as it was before the change.
    Json stored()
    {
        settle();
        return f.storedPreferences();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        // The store from the fixture is dropped before its replacement is made, so two stores do
        // not work on the same f.preferences at once.
        f.store.reset();
        played.clear();
        sounds = std::make_unique<VelkSounds>(*f.clock, *f.clock, std::make_unique<RecordingPlayer>(&played));
        auto options = f.storeOptions();
        // The options take a plain pointer, so sounds stays owned by this class and has to live as
        // long as the store.
        options.sounds = sounds.get();
        research = std::make_shared<HeldResearch>(f.folder->path(), *f.clock);
        f.store = std::make_unique<VelkStore>(f.makeApi(), f.preferences, research, options);
    }
    // The store goes first here because the next init() replaces sounds, and the store would be
    // left pointing at a deleted object.
    void cleanup() { f.store.reset(); }

    void glassLevelIsClamped_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("kept");
        // The level is held between 0 and 2, so 7 is kept as 2 and -1 as 0. A value that had to be
        // corrected still sends one signal.
        QTest::newRow("above") << 7 << 2;
        QTest::newRow("below") << -1 << 0;
        QTest::newRow("inside") << 1 << 1;
    }

    void glassLevelIsClamped()
    {
        QFETCH(int, level);
        QFETCH(int, kept);
        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        f.store->setGlassLevel(level);
        QCOMPARE(f.store->glassLevel(), kept);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(stored()["glassLevel"], kept);
    }

    void themeToggles()
    {
        // A new store is light, so the first toggle gives dark. Toggling back stores false and
        // does not remove the key.
        f.store->toggleTheme();
        QVERIFY(f.store->dark());
        QCOMPARE(stored()["dark"], true);
        f.store->toggleTheme();
        QCOMPARE(stored()["dark"], false);
    }

    void studioShare_data()
    {
        QTest::addColumn<Json>("layout");
        QTest::addColumn<double>("share");
        QTest::addColumn<bool>("visible");
        // The share is held between 0.25 and 0.65 and falls back to 0.42 when it is missing or not
        // a number. Text is not converted: '0.5' gives 0.42, and 'true' leaves the studio hidden,
        // as only a real boolean counts.
        QTest::newRow("nothing stored") << Json::object() << 0.42 << false;
        QTest::newRow("too wide") << parsed("{'terminalStudioShare': 0.9, 'terminalStudio': true}") << 0.65 << true;
        QTest::newRow("too narrow") << parsed("{'terminalStudioShare': 0.1}") << 0.25 << false;
        QTest::newRow("text") << parsed("{'terminalStudioShare': '0.5', 'terminalStudio': 'true'}") << 0.42 << false;
        QTest::newRow("inside") << parsed("{'terminalStudioShare': 0.5}") << 0.5 << false;
    }

    void studioShare()
    {
        QFETCH(Json, layout);
        QFETCH(double, share);
        QFETCH(bool, visible);
        // The layout goes straight into the map because the setter would already correct it: it
        // turns 0.9 into 0.65. Stored values can come from elsewhere, so the getters have to check
        // them too.
        preferences()["desktopLayout"] = layout;
        QCOMPARE(f.store->desktopTerminalStudioShare(), share);
        QCOMPARE(f.store->desktopTerminalStudioVisible(), visible);
    }

    void desktopLayoutSetters()
    {
        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        f.store->setDesktopTerminalStudio(0.9);
        QCOMPARE(f.store->desktopTerminalStudioShare(), 0.65);
        QVERIFY(!f.store->desktopTerminalStudioVisible());
        // nullopt leaves the share as it was, and the call above left the visible flag alone, so
        // either half can be set without the other.
        f.store->setDesktopTerminalStudio(std::nullopt, true);
        QCOMPARE(f.store->desktopTerminalStudioShare(), 0.65);
        QVERIFY(f.store->desktopTerminalStudioVisible());

        // The rail follows the page's own default until it is set.
        QVERIFY(f.store->desktopSidebarCollapsed(true));
        QVERIFY(!f.store->desktopSidebarCollapsed(false));
        // The second argument picks the entry: true writes terminalRail and false writes rail.
        // Each is set to the opposite of its default, so the next two checks cannot pass on the
        // defaults.
        f.store->setDesktopSidebarCollapsed(false, true);
        f.store->setDesktopSidebarCollapsed(true, false);
        QVERIFY(!f.store->desktopSidebarCollapsed(true));
        QVERIFY(f.store->desktopSidebarCollapsed(false));
        QCOMPARE(changed.count(), 4);

        QVERIFY(f.store->desktopOrderDockVisible());
        // The dock setter stores its value without a changed signal, so the count stays at the 4
        // from two studio calls and two rail calls.
        f.store->setDesktopOrderDockVisible(false);
        QVERIFY(!f.store->desktopOrderDockVisible());
        QCOMPARE(changed.count(), 4);

        QVERIFY(velk::models::sameJson(
            stored()["desktopLayout"],
            parsed("{'terminalStudioShare': 0.65, 'terminalStudio': true, 'terminalRail': false, 'rail': true, "
                   "'orderDock': false}")));
    }

    void chartTradePanelKeepsOnlyValidPlaces()
    {
        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        // A place outside 0 to 1 is dropped and not moved to the edge, so x = 1.2 disappears while
        // y = 0.5 stays. The unknown width goes too, and a missing collapsed is filled in as
        // false. None of this sends a changed signal.
        f.store->setChartTradePanelLayout(parsed("{'x': 1.2, 'y': 0.5, 'width': 300}"));
        QCOMPARE(changed.count(), 0);
        const Json expected = parsed("{'collapsed': false, 'y': 0.5}");
        QVERIFY(velk::models::sameJson(f.store->chartTradePanelLayout(), expected));
        QVERIFY(velk::models::sameJson(stored()["chartTradePanel"], expected));

        // Both ends of the range are valid places, so 0 and 1 are kept.
        f.store->setChartTradePanelLayout(parsed("{'collapsed': true, 'x': 0, 'y': 1}"));
        QVERIFY(velk::models::sameJson(f.store->chartTradePanelLayout(),
                                       parsed("{'collapsed': true, 'x': 0.0, 'y': 1.0}")));
        // The text 'yes' is no boolean, '0.5' is no number and -0.1 is out of range. Each call
        // replaces the whole layout, so x and y from the call before do not linger.
        f.store->setChartTradePanelLayout(parsed("{'collapsed': 'yes', 'x': '0.5', 'y': -0.1}"));
        QVERIFY(velk::models::sameJson(f.store->chartTradePanelLayout(), parsed("{'collapsed': false}")));
    }

    void botsPageCatalogue()
    {
        f.signIn(u"acc-1"_s);
        // A new store starts in catalogue mode; without a bot in use it stays there.
        QVERIFY(f.store->showsBotCatalog());
        QVERIFY(!f.store->botInUse());
        f.store->openBots();
        QVERIFY(f.store->showsBotCatalog());
        QCOMPARE(f.store->shownBot(), VelkStore::defaultBot());

        // The suite is found by account and not by position: acc-2 comes first with "tessary", yet
        // the answer is the bot of acc-1, the account signed in above.
        f.store->updateResource(u"bots"_s, parsed("{'suites': [{'accountId': 'acc-2', 'selected': 'tessary'}, "
                                                  "{'accountId': 'acc-1', 'selected': 'orvane-semi-auto'}]}"));
        QCOMPARE(f.store->botInUse(), std::optional<QString>(u"orvane-semi-auto"_s));
        // Catalogue mode that was not asked for shows the bot in use.
        QVERIFY(!f.store->showsBotCatalog());
        QCOMPARE(f.store->shownBot(), u"orvane-semi-auto"_s);

        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        // With a bot in use, openBots selects that bot and leaves catalogue mode. Earlier in this
        // test, without one, the same call stayed in the catalogue.
        f.store->openBots();
        QCOMPARE(f.store->selectedBot(), u"orvane-semi-auto"_s);
        QVERIFY(!f.store->botCatalogOpen());
        // Asking for the catalogue wins over the bot in use until a bot is selected.
        f.store->showBotCatalog();
        QVERIFY(f.store->showsBotCatalog());
        f.store->selectBot(u"tessary"_s);
        QVERIFY(!f.store->showsBotCatalog());
        QCOMPARE(f.store->shownBot(), u"tessary"_s);
        // openBots, showBotCatalog and selectBot send one signal each.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(stored()["members"]["member-1"]["selectedBot"], "tessary");

        // The account matches, but "grid-bot" is not accepted as a bot in use, so the selected
        // name is checked and not just passed on.
        f.store->updateResource(u"bots"_s, parsed("{'suites': [{'accountId': 'acc-1', 'selected': 'grid-bot'}]}"));
        QVERIFY(!f.store->botInUse());
    }

    void presetsAreLimitedAndReplaced()
    {
        QCOMPARE(failureOf<StoreStateError>(f.store->saveBotPreset(preset("tessary", u"p"_s)))->message(),
                 u"Sign in before saving a preset."_s);

        f.signIn();
        for (int i = 0; i < 30; ++i) {
            awaitTask(f.store->saveBotPreset(preset("tessary", u"preset %1"_s.arg(i))));
        }
        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        const auto full = failureOf<StoreStateError>(f.store->saveBotPreset(preset("tessary", u"one more"_s)));
        QVERIFY(full);
        QCOMPARE(full->message(), u"Keep up to 30 personal presets. Remove an older preset first."_s);
        QCOMPARE(changed.count(), 0);

        // Same product and name: a replacement, allowed at 30.
        awaitTask(f.store->saveBotPreset(preset("tessary", u"preset 3"_s, 9)));
        QCOMPARE(changed.count(), 1);
        const auto presets = f.store->botPresets();
        QCOMPARE(presets.size(), 30u);
        // A replacement goes to the end of the list and does not keep its old place, so the newest
        // save is last.
        QCOMPARE(presets.back()["risk"], 9);
        QCOMPARE(stored()["members"]["member-1"]["botPresets"].size(), 30u);
        // Another product with the same name is another preset.
        QVERIFY(failureOf<StoreStateError>(f.store->saveBotPreset(preset("orvane-semi-auto", u"preset 3"_s))));

        // Removal goes by product and name as well. "preset 0" was the oldest and stood in front,
        // so "preset 1" moves up.
        awaitTask(f.store->removeBotPreset(preset("tessary", u"preset 0"_s)));
        QCOMPARE(f.store->botPresets().size(), 29u);
        QCOMPARE(f.store->botPresets().front()["name"], "preset 1");
    }

    void presetWriteFailureReachesTheCaller()
    {
        f.signIn();
        f.secureStore->failNext(MemorySecureStore::Operation::write, u"Keychain locked."_s);
        // Saving a preset is awaited up to its write, which is how the store error gets back to
        // the caller.
        const auto failure = failureOf<SecureStoreError>(f.store->saveBotPreset(preset("tessary", u"a"_s)));
        QVERIFY(failure);
        // Other preference writes swallow their failures and later ones still land.
        f.secureStore->failNext(MemorySecureStore::Operation::write, u"Keychain locked."_s);
        f.store->toggleTheme();
        f.store->setGlassLevel(0);
        // The theme's own write is the one that fails. Both values are stored in the end because
        // the later write carries the whole map, including the dark flag still held in memory.
        QCOMPARE(stored()["glassLevel"], 0);
        QCOMPARE(stored()["dark"], true);
    }

    void clearSessionForgetsMemberData()
    {
        f.signIn();
        awaitTask(f.store->saveBotPreset(preset("tessary", u"a"_s)));
        f.store->saveResearchView(parsed("{'market': 'XAU_USD'}"));
        f.store->noteFundState(u"active"_s);
        f.store->toggleTheme();
        f.store->setDesktopTerminalStudio(0.5, true);
        QCOMPARE(f.store->fundState(), u"active"_s);
        QVERIFY(!f.store->fundLocked());
        QVERIFY(velk::models::sameJson(f.store->researchView(), parsed("{'market': 'XAU_USD'}")));

        awaitTask(f.store->clearSession());
        QVERIFY(f.store->botPresets().empty());
        QVERIFY(velk::models::sameJson(f.store->researchView(), Json::object()));
        QCOMPARE(f.store->fundState(), QString());
        // Without a known state the fund counts as locked. Of the states used in these tests,
        // "active" unlocks it and "applied" does not.
        QVERIFY(f.store->fundLocked());
        QVERIFY(f.store->dark());
        QCOMPARE(f.store->desktopTerminalStudioShare(), 0.5);
        const Json written = stored();
        // The key itself is gone, so no empty object is left behind to show that a member was
        // signed in.
        QVERIFY(!written.contains("members"));
        QCOMPARE(written["dark"], true);
    }

    void memberValuesNeedAnOwner()
    {
        // With nobody signed in there is no member to file the values under. Both calls are
        // dropped without an error, and no "members" key is made.
        f.store->saveResearchView(parsed("{'market': 'XAU_USD'}"));
        f.store->noteFundState(u"active"_s);
        QVERIFY(velk::models::sameJson(f.store->researchView(), Json::object()));
        QCOMPARE(f.store->fundState(), QString());
        QVERIFY(!f.store->preferences().contains("members"));
    }

    void fundStateNotesOnlyChanges()
    {
        f.signIn();
        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        f.store->noteFundState(u"applied"_s);
        QCOMPARE(changed.count(), 1);
        // The first write has to be finished before the calls are counted; landing later, it would
        // look like a write caused by the second note.
        settle();
        const int writes = f.secureStore->calls(MemorySecureStore::Operation::write);
        f.store->noteFundState(u"applied"_s);
        settle();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.secureStore->calls(MemorySecureStore::Operation::write), writes);
        QCOMPARE(stored()["members"]["member-1"]["fundState"], "applied");
        QVERIFY(f.store->fundLocked());

        // The sample workspace has no fund state to keep.
        f.store->startPreview();
        f.store->noteFundState(u"active"_s);
        QCOMPARE(f.store->fundState(), QString());
    }

    void chartAlertsShownHere_data()
    {
        QTest::addColumn<QString>("noted");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("activity");
        QTest::addColumn<bool>("shown");
        // An activity id is made of its own id, the marker "chart-alert", the rule id and, as a
        // rule, a time stamp. The rule id is what gets compared with the noted one.
        const QString activity = u"act-1:chart-alert:r7:1767225600000"_s;
        QTest::newRow("just noted") << u"r7"_s << qint64(0) << activity << true;
        QTest::newRow("within 300 s") << u"r7"_s << qint64(299'999) << activity << true;
        // A note holds for less than 300 s: after 299'999 ms it still matches, after 300'000 ms it
        // does not.
        QTest::newRow("after 300 s") << u"r7"_s << qint64(300'000) << activity << false;
        QTest::newRow("another rule") << u"r8"_s << qint64(0) << activity << false;
        QTest::newRow("no time stamp") << u"r7"_s << qint64(0) << u"act-1:chart-alert:r7"_s << true;
        // What follows the marker cannot be cut at its first colon: from "r:7:1" the rule id is
        // "r:7", and just the last part is the time stamp.
        QTest::newRow("rule id with a colon") << u"r:7"_s << qint64(0) << u"a:chart-alert:r:7:1"_s << true;
        QTest::newRow("no marker") << u"r7"_s << qint64(0) << u"act-1:r7:1"_s << false;
    }

    void chartAlertsShownHere()
    {
        QFETCH(QString, noted);
        QFETCH(qint64, after);
        QFETCH(QString, activity);
        QFETCH(bool, shown);
        f.store->noteChartAlert(noted);
        // Moving the fixture's clock lets the five minutes pass without any real waiting.
        f.clock->advance(after);
        QCOMPARE(f.store->chartAlertShownHere(activity), shown);
    }

    void chatPushTopicsBelongToOneOwner()
    {
        awaitTask(f.store->saveChatPushTopics({u"room-b"_s, u"room-a"_s, u"dm-1"_s}, u"member-1"_s));
        // A QSet has no fixed order, so the topics are stored sorted. The same set then gives the
        // same text, whatever order it was filled in.
        QCOMPARE(stored()["chatPushTopics"], parsed("['dm-1', 'room-a', 'room-b']"));
        QCOMPARE(stored()["chatPushTopicsOf"], "member-1");
        QCOMPARE(f.store->chatPushTopics(u"member-1"_s), (QSet<QString>{u"room-a"_s, u"room-b"_s, u"dm-1"_s}));
        // The topics are handed out only for the owner stored with them; another member gets an
        // empty set.
        QVERIFY(f.store->chatPushTopics(u"member-2"_s).isEmpty());

        // An empty owner takes the topics away from everyone: the owner key is removed and not
        // stored as an empty text.
        awaitTask(f.store->saveChatPushTopics({}, QString()));
        QVERIFY(!stored().contains("chatPushTopicsOf"));
        QVERIFY(f.store->chatPushTopics(u"member-1"_s).isEmpty());
    }

    void notificationSettings()
    {
        QVERIFY(!f.store->notificationAsked());
        awaitTask(f.store->saveNotificationAsked());
        QVERIFY(f.store->notificationAsked());
        // Read without settling first, as awaiting the save already includes its write.
        QCOMPARE(f.storedPreferences()["notificationsAsked"], true);

        // The flag is put in by hand to see when it goes: turning notifications off keeps it,
        // turning them on removes it.
        preferences()["pushForgetPending"] = true;
        awaitTask(f.store->saveNotificationEnabled(false));
        QCOMPARE(f.storedPreferences()["pushForgetPending"], true);
        awaitTask(f.store->saveNotificationEnabled(true));
        QCOMPARE(f.storedPreferences()["notificationsEnabled"], true);
        QVERIFY(!f.storedPreferences().contains("pushForgetPending"));

        awaitTask(f.store->saveNotificationDevice(u"device-9"_s));
        QCOMPARE(f.storedPreferences()["notificationDeviceId"], "device-9");

        awaitTask(f.store->savePushConfig(parsed("{'topic': 'all', 'quiet': [1, 2]}")));
        const int writes = f.secureStore->calls(MemorySecureStore::Operation::write);
        // Key order and 1 against 1.0 make no difference to the comparison, so this config equals
        // the stored one and causes no second write.
        awaitTask(f.store->savePushConfig(parsed("{'quiet': [1.0, 2], 'topic': 'all'}")));
        QCOMPARE(f.secureStore->calls(MemorySecureStore::Operation::write), writes);
        awaitTask(f.store->savePushConfig(parsed("{'topic': 'none'}")));
        QCOMPARE(f.storedPreferences()["pushConfig"], parsed("{'topic': 'none'}"));
    }

    void reflectionsPostAndReload()
    {
        f.signIn();
        f.fake.on("POST", "/api/journal", reply("{'ok': true}"));
        // The save is followed by a fresh load of the journal. The cached revision 1 therefore
        // comes from this reply, as the reflection itself was sent with revision 0.
        f.fake.on("GET", "/api/journal", reply("{'entries': [{'id': 'e1', 'revision': 1}]}"));
        awaitTask(f.store->saveReflection(parsed("{'id': 'e1', 'note': 'Waited for the close.', 'revision': 0}")));
        const auto requests = f.fake.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, "POST");
        QCOMPARE(velk::models::decodeJson(requests[0].body)["note"], "Waited for the close.");
        QCOMPARE(requests[1].method, "GET");
        QCOMPARE(f.store->resource(u"journal"_s)->data->at("entries")[0]["revision"], 1);

        // The earlier replies have to go first, or the successful POST script could still answer
        // in place of the 401.
        f.fake.clearReplies();
        f.fake.on("POST", "/api/journal", reply("{'error': 'Sign in again.'}", 401));
        const auto failure = failureOf<VelkApiError>(f.store->saveReflection(parsed("{'id': 'e2'}")));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 401);
        QVERIFY(!f.store->signedIn());
    }

    void sampleReflectionsStayLocal()
    {
        f.store->startPreview();
        f.fake.clearRequests();
        awaitTask(f.store->saveReflection(parsed("{'id': 'mine', 'note': 'First', 'revision': 0}")));
        // The id is the same, so the entry is replaced and not added, and its revision goes from 1
        // to 2.
        awaitTask(f.store->saveReflection(parsed("{'id': 'mine', 'note': 'Second', 'revision': 1}")));
        QCOMPARE(f.fake.requestCount(), 0);
        const Json data = *f.store->resource(u"journal"_s)->data;
        QCOMPARE(data.size(), 1u);
        const Json entries = data["entries"];
        // The sample journal can have entries of its own, so those with this id are counted and
        // not the whole list.
        QCOMPARE(std::count_if(entries.begin(), entries.end(), [](const Json& e) { return e["id"] == "mine"; }), 1);
        QCOMPARE(entries[0]["id"], "mine");
        QCOMPARE(entries[0]["note"], "Second");
        QCOMPARE(entries[0]["revision"], 2);
        // The clock moves only when a test advances it, so the time of the save can be compared
        // exactly.
        QCOMPARE(entries[0]["updatedAt"], f.clock->nowMillis());
    }

    void researchReportsFollowTheSession()
    {
        const Json result = parsed("{'report': {'edge': 1}, 'count': 3}");
        f.signIn();
        awaitTask(f.store->saveResearch(u"XAU_USD"_s, u"M5"_s, parsed("{'depth': 2}"), result));
        QCOMPARE(research->written, QStringList{u"member-1 XAU_USD M5"_s});
        auto kept = awaitTask(research->read(u"member-1"_s, u"XAU_USD"_s, u"M5"_s));
        QVERIFY(kept);
        QCOMPARE((*kept)["result"], result);

        // A write queued behind a slow one when the session ends is skipped.
        research->holdMs = 1'000;
        RunningTask slow(f.store->saveResearch(u"XAU_USD"_s, u"H1"_s, Json::object(), result));
        RunningTask queued(f.store->saveResearch(u"XAU_USD"_s, u"H4"_s, Json::object(), result));
        // All three tasks are started before the clock moves: H1 is in its 1'000 ms hold, H4 waits
        // behind it, and then the session is cleared. When H4 gets its turn, its session is over.
        RunningTask clearing(f.store->clearSession());
        f.clock->advance(1'000);
        QVERIFY(slow.wait() && queued.wait() && clearing.wait());
        // The skipped H4 write ends without an error, so a caller cannot tell from the task alone
        // that nothing was written.
        QVERIFY(!slow.failure() && !queued.failure() && !clearing.failure());
        QCOMPARE(research->written, (QStringList{u"member-1 XAU_USD M5"_s, u"member-1 XAU_USD H1"_s}));

        // Without a member nothing is written.
        awaitTask(f.store->saveResearch(u"XAU_USD"_s, u"M5"_s, Json::object(), result));
        QCOMPARE(research->written.size(), 2);
    }

    void restoreSounds_data()
    {
        QTest::addColumn<Json>("stored");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("voice");
        // Sound is off only for a stored false; a missing value or 0 counts as on. The voice "en"
        // needs soundVoiceChosen beside it, and the other cases give "km", even an unknown voice
        // marked as chosen.
        QTest::newRow("nothing stored") << Json::object() << true << u"km"_s;
        QTest::newRow("off") << parsed("{'sounds': false, 'soundVoice': 'km'}") << false << u"km"_s;
        QTest::newRow("not a boolean is on") << parsed("{'sounds': 0}") << true << u"km"_s;
        QTest::newRow("English never chosen") << parsed("{'soundVoice': 'en'}") << true << u"km"_s;
        QTest::newRow("English chosen") << parsed("{'soundVoice': 'en', 'soundVoiceChosen': true}") << true << u"en"_s;
        QTest::newRow("unknown voice") << parsed("{'soundVoice': 'fr', 'soundVoiceChosen': true}") << true << u"km"_s;
    }

    void restoreSounds()
    {
        QFETCH(Json, stored);
        QFETCH(bool, on);
        QFETCH(QString, voice);
        // The switch starts out opposite to the expected state, so the check passes only if
        // _restoreSounds() really sets it. Starting with "en" does the same for the rows that
        // expect "km".
        sounds->setVelkSoundsOn(!on);
        sounds->setVelkSoundVoice(u"en"_s);
        preferences() = stored;
        f.store->_restoreSounds();
        QCOMPARE(f.store->sounds(), on);
        QCOMPARE(sounds->velkSoundsOn(), on);
        QCOMPARE(f.store->soundVoice(), voice);
        QCOMPARE(sounds->velkSoundVoice(), voice);
        // Restoring has to be silent, unlike setSounds(true), which plays a sample; otherwise a
        // sound would be heard whenever stored settings are read back.
        QVERIFY(played.empty());
    }

    void soundSettings()
    {
        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        f.store->setSounds(false);
        QVERIFY(!sounds->velkSoundsOn());
        QVERIFY(played.empty());
        QCOMPARE(stored()["sounds"], false);
        // Turning sounds on plays the notification as a sample, while turning them off played
        // nothing.
        f.store->setSounds(true);
        QCOMPARE(played, std::vector<VelkSound>{VelkSound::notification});
        QCOMPARE(changed.count(), 2);

        // The sample in the new voice is not held back by the sample just played.
        f.store->setSoundVoice(u"en"_s);
        QCOMPARE(sounds->velkSoundVoice(), u"en"_s);
        QCOMPARE(played.size(), 2u);
        QCOMPARE(changed.count(), 3);
        const Json written = stored();
        QCOMPARE(written["soundVoice"], "en");
        QCOMPARE(written["soundVoiceChosen"], true);

        // Choosing the current voice again and choosing an unknown one are both ignored: no
        // signal, no sample, and "en" stays.
        f.store->setSoundVoice(u"en"_s);
        f.store->setSoundVoice(u"fr"_s);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(played.size(), 2u);
        QCOMPARE(f.store->soundVoice(), u"en"_s);
    }

    void liveReadsAreHeard()
    {
        f.signIn(u"acc-1"_s);
        // The two replies are used in order, one for each loadLive call.
        f.fake.on("GET", "/api/account-insights", reply("{'positions': [{'ticket': 1, 'profit': 4}]}"));
        f.fake.on("GET", "/api/account-insights", reply("{'positions': [{'ticket': 2, 'profit': 0}]}"));
        awaitTask(f.store->loadLive(true));
        // The first read has nothing to be compared with, so positions that were already open make
        // no sound.
        QVERIFY(played.empty());
        awaitTask(f.store->loadLive(true));
        // Ticket 1 was last seen with a profit of 4 and is now missing, so it counts as a won
        // trade. Ticket 2 is new and counts as a filled order. The closed trade is heard first.
        QCOMPARE(played, (std::vector<VelkSound>{VelkSound::tradeWon, VelkSound::orderFilled}));
    }
};

VELK_TEST_GUILESS_MAIN(TestStorePreferences)
#include "test_store_preferences.moc"
