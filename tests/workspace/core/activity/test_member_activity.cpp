/*
 * Drives MemberActivity with a scripted HTTP server, a fake store and a manual clock whose timers
 * record their delays. init() rebuilds these parts for each test, start() creates the activity on
 * top of them, and poll() moves the clock so that an armed refresh fires and its reply is handled.
 * Tests then read the outcome from the activity's state, from the requests the server recorded and
 * from the delay chosen for the next poll. The activity keeps references to its helpers, so it has
 * to be destroyed before they are replaced.
 */
#include "tests/workspace/core/service/service_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/activity/activity_store.h"
#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/activity/phone_notifications.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace velk;
using namespace velk::testing;
using namespace velk::workspace;
using State = platform::AppLifecycle::State;

namespace {

// Timers of a manual clock that remember every delay they were started with.
class RecordingTimers final : public platform::TimerFactory {
public:
    struct Start {
        int timer;
        qint64 ms;
    };

    explicit RecordingTimers(platform::ManualClock& clock) : _clock(clock) {}

    // Timers are numbered in the order they are created, and tests find them by that number. The
    // inner timer gets no parent because the wrapper owns it through a unique_ptr; only the
    // wrapper takes the caller's parent.
    std::unique_ptr<platform::Timer> createTimer(QObject* parent = nullptr) override
    {
        return std::make_unique<Recording>(*this, created++, _clock.createTimer(), parent);
    }

    // The delays timer `index` (in creation order) was started with, oldest first.
    QList<qint64> delaysOf(int index) const
    {
        QList<qint64> delays;
        for (const Start& start : starts) {
            if (start.timer == index) {
                delays.append(start.ms);
            }
        }
        return delays;
    }

    // Starts of all timers share one list in call order, so delaysOf() has to filter by timer.
    QList<Start> starts;
    int created = 0;

private:
    // Wraps a timer of the manual clock: it notes each start and leaves the timekeeping to the
    // inner timer.
    class Recording final : public platform::Timer {
    public:
        Recording(RecordingTimers& owner, int index, std::unique_ptr<platform::Timer> inner, QObject* parent)
            : platform::Timer(parent), _owner(owner), _index(index), _inner(std::move(inner))
        {
            // Receivers connect to the wrapper, so the inner timeout has to be passed on or
            // nothing would ever fire for them.
            connect(_inner.get(), &platform::Timer::timeout, this, &platform::Timer::timeout);
        }
        void start(qint64 intervalMs) override
        {
            _owner.starts.append({_index, intervalMs});
            // The single-shot choice is made on the wrapper. Unless it is copied before the start,
            // the inner timer keeps its own setting and could fire more or less often than asked.
            _inner->setSingleShot(isSingleShot());
            _inner->start(intervalMs);
        }
        void stop() override { _inner->stop(); }
        bool isActive() const override { return _inner->isActive(); }

    private:
        // Held by reference, so the factory must outlive the timers it handed out.
        RecordingTimers& _owner;
        int _index;
        std::unique_ptr<platform::Timer> _inner;
    };

    platform::ManualClock& _clock;
};

// The store as far as the activity sees it.
class FakeActivityStore final : public QObject, public velk::workspace::ActivityStore {
    Q_OBJECT
public:
    explicit FakeActivityStore(velk::workspace::VelkApi& api) : _api(api) {}

    QString activityMember() const override { return member; }
    velk::workspace::VelkApi& activityApi() override { return _api; }
    // The receiver is the context of the connection, so Qt removes the callback when the receiver
    // is destroyed.
    QMetaObject::Connection listen(QObject* receiver, std::function<void()> onChange) override
    {
        return connect(this, &FakeActivityStore::changed, receiver, std::move(onChange));
    }
    bool chartAlertShownHere(const QString& activityId) const override { return chartAlerts.contains(activityId); }
    void playNotificationSound() override { ++sounds; }
    QCoro::Task<void> saveNotificationEnabled(bool enabled) override
    {
        // Noted before the possible failure, so savedEnabled lists attempts and not only
        // successful writes.
        savedEnabled.append(enabled);
        if (failSave) {
            throw std::runtime_error("The device preferences could not be saved.");
        }
        co_return;
    }
    QCoro::Task<Json> readDevicePreferences() override
    {
        // Nothing in this coroutine waits, so it has finished by the time the call returns. Tests
        // rely on that when they check the restored push sentence directly after start().
        ++preferenceReads;
        if (failRead) {
            throw std::runtime_error("keychain locked");
        }
        Json copy = devicePreferences;
        co_return copy;
    }

    void signIn(const QString& id)
    {
        // The member is set before the signal, because listeners ask for it while they handle the
        // change.
        member = id;
        Q_EMIT changed();
    }

    QString member;
    QSet<QString> chartAlerts;
    int sounds = 0;
    QList<bool> savedEnabled;
    bool failSave = false;
    Json devicePreferences = Json::object();
    bool failRead = false;
    int preferenceReads = 0;

Q_SIGNALS:
    void changed();

private:
    velk::workspace::VelkApi& _api;
};

inline ScriptedReply jsonReply(const Json& value, int status = 200)
{
    return ScriptedReply::json(status, models::encodeJson(value));
}

// An updatedAt of 0 lies far in the past, so an item in state "working" made without a time does
// not count as recent work.
inline Json item(const char* id, const char* category, double revision, const char* state, qint64 updatedAt = 0)
{
    return Json{{"id", id}, {"category", category}, {"revision", revision}, {"state", state}, {"updated_at", updatedAt}};
}

// Keys in extra replace the defaults. The unread count is a fixed 2 and does not depend on the
// items passed in.
inline Json feed(Json items, Json extra = Json::object())
{
    Json reply = Json{{"items", std::move(items)}, {"unread", 2}, {"enabled", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        reply[it.key()] = it.value();
    }
    return reply;
}


// These numbers follow the order in which MemberActivity creates its timers. If that order
// changes, they must change too, or the tests read the delays of the wrong timer.
constexpr int refreshTimer = 0;
constexpr int toastTimer = 1;

class TestMemberActivity : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the activity goes first and the service, whose
    // clock and API the others refer to, goes last.
    ServiceFixture _service;
    std::unique_ptr<RecordingTimers> _timers;
    std::unique_ptr<platform::AppLifecycle> _lifecycle;
    std::unique_ptr<FakeActivityStore> _store;
    std::unique_ptr<MemberActivity> _activity;
    int _notifications = 0;

    void start(const QString& member = QStringLiteral("m1"))
    {
        // Set directly and without a signal, because the activity reads the member while it is
        // constructed.
        _store->member = member;
        _activity = std::make_unique<MemberActivity>(*_store, *_lifecycle, *_service.clock, *_timers);
        // Connected after construction, so changes announced by the constructor are not counted.
        connect(_activity.get(), &MemberActivity::changed, this, [this] { ++_notifications; });
    }

    // Gives the delay of the latest refresh start. If there was none, the index is -1, which
    // value() treats as out of range and answers with the fallback of -1.
    qint64 armedRefresh() const { return _timers->delaysOf(refreshTimer).value(_timers->delaysOf(refreshTimer).size() - 1, -1); }
    int refreshStarts() const { return int(_timers->delaysOf(refreshTimer).size()); }

    // Lets the armed poll run and waits until its reply was handled.
    void poll(qint64 afterMs)
    {
        // Counted before the clock moves, so the wait below ends only with a new request.
        // loading() must be false as well, since a recorded request does not mean that its reply
        // has been handled.
        const int before = _service.fake.requestsTo("/api/activity").size();
        _service.clock->advance(afterMs);
        QVERIFY(spinUntil([&] {
            return _service.fake.requestsTo("/api/activity").size() > before && !_activity->loading();
        }));
    }
    // The first poll after the member appeared.
    void firstPoll() { poll(MemberActivity::soonMs); }

    QStringList itemIds() const
    {
        QStringList ids;
        for (const Json& entry : _activity->items()) {
            ids.append(models::textValue(entry, "id"));
        }
        return ids;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_service.start()); }

    void init()
    {
        // The old activity refers to the store, the lifecycle, the timers and the clock, so it
        // goes before any of them is reset or replaced.
        _activity.reset();
        _service.reset();
        _service.signIn();
        _timers = std::make_unique<RecordingTimers>(*_service.clock);
        _lifecycle = std::make_unique<platform::AppLifecycle>();
        _store = std::make_unique<FakeActivityStore>(*_service.api);
        _notifications = 0;
    }

    void cleanup()
    {
        _activity.reset();
        // A read still running would outlive the clock that the next test replaces.
        QVERIFY(spinUntil([&] { return _service.api->readsInFlight() == 0; }));
    }

    void noMemberNoPolling()
    {
        start(QString());
        QCOMPARE(refreshStarts(), 0);
        // Even an explicit refresh sends nothing while no member is signed in.
        awaitTask(_activity->refresh());
        QCOMPARE(_service.fake.requestCount(), 0);
        // These are the defaults before any reply: trade results start switched off and bots
        // switched on.
        QCOMPARE(_activity->preferences().value(QStringLiteral("trading")), false);
        QCOMPARE(_activity->preferences().value(QStringLiteral("bots")), true);
        // Nothing said the inbox is on: the page reads "Notifications are getting ready".
        QVERIFY(!_activity->enabled());
    }

    void firstPollRecordsSilentlyLaterPollsSoundOnce()
    {
        // The replies are used up in order, one for each poll. Between the first two, a and b go
        // from revision 3 to 4 and c is new; in the third, b changes its state but not its
        // revision, and a chart alert is new.
        _service.fake.on("GET", "/api/activity",
                         jsonReply(feed(Json::array({item("a", "bots", 3, "error"), item("b", "risk", 3, "warning")}))));
        _service.fake.on("GET", "/api/activity",
                         jsonReply(feed(Json::array({item("a", "bots", 4, "warning"), item("b", "risk", 4, "warning"),
                                                     item("c", "setup", 9, "working")}))));
        _service.fake.on("GET", "/api/activity",
                         jsonReply(feed(Json::array({item("a", "bots", 4, "warning"), item("b", "risk", 4, "success"),
                                                     item("x:chart-alert:r7:171", "account", 1, "success")}))));
        start();
        QCOMPARE(armedRefresh(), MemberActivity::soonMs);
        firstPoll();
        // The first poll only sets the baseline. An error among its items is recorded with its
        // revision and makes no sound, so opening the app does not announce old news.
        QCOMPARE(_store->sounds, 0);
        QVERIFY(_activity->baselineReady());
        QCOMPARE(_activity->seenRevisions().value(QStringLiteral("a")), 3);
        QCOMPARE(_activity->unread(), 2);

        poll(armedRefresh());
        // Several items changed in this poll, yet it plays one sound and starts one toast.
        QCOMPARE(_store->sounds, 1);
        QCOMPARE(_timers->delaysOf(toastTimer), QList<qint64>{MemberActivity::updateToastMs});
        QVERIFY(_activity->toastShowing());

        // Nothing went up, and the new chart alert was already announced on this device.
        _store->chartAlerts.insert(QStringLiteral("x:chart-alert:r7:171"));
        poll(armedRefresh());
        QCOMPARE(_store->sounds, 1);
        QCOMPARE(itemIds(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x:chart-alert:r7:171")}));
    }

    void itemsOfCategoriesTurnedOffAreNeitherShownNorRecorded()
    {
        _service.fake.on("GET", "/api/activity",
                         jsonReply(feed(Json::array({item("t1", "trading", 2, "success"), item("n1", "elsewhere", 1, "success"),
                                                     item("b1", "bots", 1, "success")}))));
        start();
        firstPoll();
        // Trading is off by default, so t1 is left out. A category the app does not know is not
        // treated as switched off, so n1 is shown and its revision recorded.
        QCOMPARE(itemIds(), (QStringList{QStringLiteral("n1"), QStringLiteral("b1")}));
        QVERIFY(!_activity->seenRevisions().contains(QStringLiteral("t1")));
        QVERIFY(_activity->seenRevisions().contains(QStringLiteral("n1")));
    }

    void choicesFromTheReply()
    {
        start();
        QStringList offered;
        for (const ActivityCategory& category : _activity->offeredChoices()) {
            offered.append(category.key);
        }
        // Without a reply that names them, the two social choices are not offered and nine remain.
        QVERIFY(!offered.contains(QStringLiteral("social")) && !offered.contains(QStringLiteral("feed_posts")));
        QCOMPARE(offered.size(), 9);

        // Naming a key is enough to offer its choice, even with the value false, so eleven are
        // offered afterwards. The text "yes" is no boolean and leaves trading at its default of
        // off.
        _service.fake.on("GET", "/api/activity",
                         jsonReply(feed(Json::array({item("s1", "social", 1, "success"), item("t1", "trading", 1, "success")}),
                                        Json{{"preferences", Json{{"social", false}, {"feed_posts", true}, {"trading", "yes"}}},
                                             {"nextBefore", "cursor-1"}, {"enabled", false}})));
        firstPoll();
        offered.clear();
        for (const ActivityCategory& category : _activity->offeredChoices()) {
            offered.append(category.key);
        }
        QCOMPARE(offered.size(), 11);
        QCOMPARE(offered.last(), QStringLiteral("feed_posts"));
        QCOMPARE(_activity->preferences().value(QStringLiteral("trading")), false);
        QCOMPARE(_activity->preferences().value(QStringLiteral("social")), false);
        // Both items belong to categories that are off, social by the reply and trading by
        // default.
        QVERIFY(_activity->items().empty());
        QCOMPARE(_activity->nextBefore(), std::optional<QString>(QStringLiteral("cursor-1")));
        QVERIFY(!_activity->enabled());
        QCOMPARE(activityCategories().first().title, QStringLiteral("Trade results"));
    }

    void olderUpdatesAskBeforeTheCursorAndAppend()
    {
        _service.fake.on("GET", "/api/activity",
                         jsonReply(feed(Json::array({item("a", "bots", 1, "success")}), Json{{"nextBefore", "c-1"}})));
        // This reply carries no cursor, which marks the end of the older updates and must clear
        // the cursor c-1 of the first reply.
        _service.fake.on("GET", "/api/activity",
                         jsonReply(feed(Json::array({item("old", "bots", 5, "error")}))));
        start();
        firstPoll();
        awaitTask(_activity->refresh(true));
        const QList<RecordedRequest> requests = _service.fake.requestsTo("/api/activity");
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests[0].query.hasQueryItem(QStringLiteral("before")));
        QCOMPARE(requests[1].queryValue(QStringLiteral("before")), QStringLiteral("c-1"));
        QCOMPARE(itemIds(), (QStringList{QStringLiteral("a"), QStringLiteral("old")}));
        // The older item is new to the activity and in state "error", but it was fetched on
        // request as history, so it stays silent.
        QCOMPARE(_store->sounds, 0);
        QVERIFY(!_activity->nextBefore());
    }

    void seenRevisionsAreCappedAt500()
    {
        Json first = Json::array();
        Json second = Json::array();
        for (int i = 0; i < 300; ++i) {
            // The pointer refers to a temporary byte array that lives until the end of this
            // statement. That is long enough, because item() copies the text into the JSON value.
            first.push_back(item(QByteArray::number(i).constData(), "bots", 1, "success"));
            second.push_back(item(QByteArray::number(i + 300).constData(), "bots", 1, "success"));
        }
        _service.fake.on("GET", "/api/activity", jsonReply(feed(first)));
        _service.fake.on("GET", "/api/activity", jsonReply(feed(second)));
        start();
        firstPoll();
        QCOMPARE(_activity->seenRevisions().size(), 300);
        poll(armedRefresh());
        // Both replies together hold 600 ids, more than the 500 allowed. The outcome is 300 and
        // not 500: the ids of the first reply are gone and those of the latest one remain.
        QCOMPARE(_activity->seenRevisions().size(), 300);
        QVERIFY(_activity->seenRevisions().contains(QStringLiteral("599")));
        QVERIFY(!_activity->seenRevisions().contains(QStringLiteral("0")));
    }

    void workInProgressPollsEveryThreeSeconds_data()
    {
        QTest::addColumn<qint64>("updatedAgoMs");
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("nextPollMs");
        // Recent work means an update within about five minutes. At 299 s the quick pace of 3 s
        // holds, at 301 s the normal 15 s return, and a finished item gets no quick pace however
        // new it is.
        QTest::newRow("working, 299 s ago") << qint64(299'000) << QStringLiteral("working") << qint64(3000);
        QTest::newRow("working, 301 s ago") << qint64(301'000) << QStringLiteral("working") << qint64(15'000);
        QTest::newRow("finished, just now") << qint64(0) << QStringLiteral("success") << qint64(15'000);
    }

    void workInProgressPollsEveryThreeSeconds()
    {
        QFETCH(qint64, updatedAgoMs);
        QFETCH(QString, state);
        QFETCH(qint64, nextPollMs);
        start();
        // The poll runs 500 ms from now.
        const qint64 updatedAt = _service.clock->nowMillis() + MemberActivity::soonMs - updatedAgoMs;
        _service.fake.on("GET", "/api/activity",
                         jsonReply(feed(Json::array({item("w", "setup", 1, state.toUtf8().constData(), updatedAt)}))));
        firstPoll();
        QCOMPARE(armedRefresh(), nextPollMs);
    }

    void failedPollsBackOffAndKeepTheItems()
    {
        const qint64 now = _service.clock->nowMillis();
        // The queue holds one success with recent work, four failures and one empty success, which
        // is the order the polls below run through.
        _service.fake.on("GET", "/api/activity", jsonReply(feed(Json::array({item("w", "setup", 1, "working", now)}))));
        for (int i = 0; i < 4; ++i) {
            _service.fake.on("GET", "/api/activity", jsonReply(Json{{"error", "down"}}, 503));
        }
        _service.fake.on("GET", "/api/activity", jsonReply(feed(Json::array())));
        start();
        firstPoll();
        QCOMPARE(armedRefresh(), 3000);
        QList<qint64> waits;
        for (int i = 0; i < 4; ++i) {
            poll(armedRefresh());
            waits.append(armedRefresh());
            QVERIFY(_activity->error());
            QVERIFY(!_activity->error()->isEmpty());
            // A failed poll reports its error but leaves the last known items in place.
            QCOMPARE(itemIds(), QStringList{QStringLiteral("w")});
        }
        // The first failure leaves the quick pace of 3 s for the normal 15 s, and each further one
        // doubles the wait: 30, 60, then 120 s.
        QCOMPARE(waits, (QList<qint64>{15'000, 30'000, 60'000, 120'000}));
        poll(armedRefresh());
        QVERIFY(!_activity->error());
        // One success clears the error and ends the waiting. The pace is 15 s and not 3 s because
        // the empty reply holds no work in progress.
        QCOMPARE(armedRefresh(), 15'000);
    }

    void threeFailuresFromTheNormalPace()
    {
        _service.fake.on("GET", "/api/activity", jsonReply(Json{{"error", "down"}}, 500));
        start();
        QList<qint64> waits;
        for (int i = 0; i < 4; ++i) {
            poll(armedRefresh());
            waits.append(armedRefresh());
        }
        // Starting from the normal pace, the first failure already doubles 15 s to 30 s. The
        // fourth would give 240 s but stays at the ceiling of 120 s.
        QCOMPARE(waits, (QList<qint64>{30'000, 60'000, 120'000, 120'000}));
    }

    void aReplyAfterAMemberChangeIsDropped()
    {
        ScriptedReply slow = jsonReply(feed(Json::array({item("a", "bots", 1, "success")})));
        // Holds the reply back in real time, so the member can change while the read is under way.
        slow.headDelayMs = 150;
        _service.fake.on("GET", "/api/activity", slow);
        start();
        _service.clock->advance(MemberActivity::soonMs);
        QVERIFY(_activity->loading());
        _store->signIn(QStringLiteral("m2"));
        QCOMPARE(_activity->member(), QStringLiteral("m2"));
        // The read of the former member is still running, but it no longer counts as loading for
        // the new one.
        QVERIFY(!_activity->loading());
        QCOMPARE(armedRefresh(), MemberActivity::soonMs);
        const int starts = refreshStarts();
        QVERIFY(spinUntil([&] { return _service.fake.requestsTo("/api/activity").size() == 1; }));
        // Longer than the delay of 150 ms, so the reply has had time to arrive. The manual clock
        // stands still meanwhile, so the poll armed for m2 cannot run and blur the result.
        QTest::qWait(250);
        QVERIFY(_activity->items().empty());
        QVERIFY(!_activity->baselineReady());
        // The dropped reply arms nothing, since the member change has already armed a poll and a
        // second start would push it back.
        QCOMPARE(refreshStarts(), starts);
    }

    void aReplyAfterAChoiceWasSavedIsDroppedAndPollsSoon()
    {
        ScriptedReply slow = jsonReply(feed(Json::array({item("a", "bots", 1, "success")})));
        slow.headDelayMs = 150;
        _service.fake.on("GET", "/api/activity", slow);
        _service.fake.on("PATCH", "/api/activity/preferences", jsonReply(Json{{"preferences", Json{{"risk", false}}}}));
        start();
        _service.clock->advance(MemberActivity::soonMs);
        QVERIFY(_activity->loading());
        // The save finishes while the read is still waiting for its reply. That reply may have
        // been built with the old choices, so its items must not be shown.
        awaitTask(_activity->setNotificationPreference(QStringLiteral("risk"), false));
        const int starts = refreshStarts();
        QVERIFY(spinUntil([&] { return !_activity->loading(); }));
        QVERIFY(_activity->items().empty());
        // Unlike after a member change, the dropped reply itself arms a poll here, so fresh items
        // come after 500 ms and not a full interval later.
        QCOMPARE(refreshStarts(), starts + 1);
        QCOMPARE(armedRefresh(), MemberActivity::soonMs);
    }

    void markReadSendsTheFirst80AndPolls()
    {
        _service.fake.on("PATCH", "/api/activity", jsonReply(Json{{"ok", true}}));
        _service.fake.on("GET", "/api/activity", jsonReply(feed(Json::array())));
        start();
        models::JsonList items;
        for (int i = 0; i < 120; ++i) {
            // The title is there to show that it is left out: only id and revision may reach the
            // server.
            items.push_back(Json{{"id", i}, {"revision", i % 3}, {"title", "x"}});
        }
        awaitTask(_activity->markRead(items));
        const QList<RecordedRequest> patches = _service.fake.requestsTo("/api/activity");
        QCOMPARE(patches.size(), 2);
        QCOMPARE(patches[0].method, QByteArray("PATCH"));
        const Json body = models::decodeJson(patches[0].body);
        QCOMPARE(body["items"].size(), std::size_t(80));
        // Index 79 is the last of the 80 that are sent, and its revision is 79 % 3 = 1.
        QCOMPARE(body["items"][79], (Json{{"id", 79}, {"revision", 1}}));
        QCOMPARE(patches[1].method, QByteArray("GET"));
    }

    void markReadFailureOnlySetsTheError()
    {
        _service.fake.on("PATCH", "/api/activity", jsonReply(Json{{"error", "no"}}, 500));
        start();
        awaitTask(_activity->markRead({item("a", "bots", 1, "success")}));
        QVERIFY(_activity->error());
        // A refused PATCH is not followed by the GET that comes after a successful one, so a
        // single request is recorded.
        QCOMPARE(_service.fake.requestsTo("/api/activity").size(), 1);
    }

    void savingAChoice_data()
    {
        QTest::addColumn<QByteArray>("echo");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("saved");
        // The reply may name other choices too. What confirms the save is the changed key coming
        // back with the value that was sent.
        QTest::newRow("confirmed") << QByteArray("{\"preferences\":{\"bots\":false,\"risk\":true}}")
                                   << QStringLiteral("Saved across your devices.") << true;
        QTest::newRow("other value") << QByteArray("{\"preferences\":{\"bots\":true}}")
                                     << QStringLiteral("Notification preferences were not confirmed. Please retry.") << false;
        // The text "false" is not the boolean false, so it confirms nothing.
        QTest::newRow("text instead of a choice") << QByteArray("{\"preferences\":{\"bots\":\"false\"}}")
                                                  << QStringLiteral("Notification preferences were not confirmed. Please retry.") << false;
        QTest::newRow("no preferences") << QByteArray("{}")
                                        << QStringLiteral("Notification preferences were not confirmed. Please retry.") << false;
    }

    void savingAChoice()
    {
        QFETCH(QByteArray, echo);
        QFETCH(QString, message);
        QFETCH(bool, saved);
        _service.fake.on("GET", "/api/activity",
                         jsonReply(feed(Json::array({item("b1", "bots", 1, "success"), item("r1", "risk", 1, "success")}))));
        _service.fake.on("PATCH", "/api/activity/preferences", ScriptedReply::json(200, echo));
        start();
        firstPoll();
        const quint64 generation = _activity->generation();
        awaitTask(_activity->setNotificationPreference(QStringLiteral("bots"), false));
        const QList<RecordedRequest> patches = _service.fake.requestsTo("/api/activity/preferences");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(models::decodeJson(patches[0].body), (Json{{"bots", false}}));
        QCOMPARE(_activity->preferenceMessage(), message);
        QVERIFY(!_activity->preferenceBusy());
        // Bots starts switched on and the test switches it off, so the value equals !saved: off
        // when confirmed, still on when not.
        QCOMPARE(_activity->preferences().value(QStringLiteral("bots")), !saved);
        // A confirmed save discards the baseline, so the next poll records silently and items of a
        // changed category do not sound as news.
        QCOMPARE(_activity->baselineReady(), !saved);
        // The generation rises only with a confirmed save, the case in which a read already under
        // way becomes outdated.
        QCOMPARE(_activity->generation(), generation + (saved ? 1 : 0));
        // The items of the category disappear with the save itself, without waiting for another
        // poll.
        QCOMPARE(itemIds().contains(QStringLiteral("b1")), !saved);
    }

    void choicesOutsideTheTableAreIgnored()
    {
        start();
        awaitTask(_activity->setNotificationPreference(QStringLiteral("weather"), true));
        // The key is checked against the table of categories before anything is sent, and the busy
        // state does not stay on.
        QCOMPARE(_service.fake.requestCount(), 0);
        QVERIFY(!_activity->preferenceBusy());
    }

    void openConversation_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("room");
        // With both ids present the peer wins and the room callback is not called, so the expected
        // room is empty.
        QTest::newRow("chat with a peer") << QByteArray("{\"chat\":\"1\",\"peer\":\"u2\",\"room\":\"r1\"}") << true
                                          << QStringLiteral("u2") << QString();
        // An empty peer counts as missing, so the conversation falls back to the room.
        QTest::newRow("chat, empty peer") << QByteArray("{\"chat\":\"1\",\"peer\":\"\",\"room\":\"r1\"}") << true
                                          << QString() << QStringLiteral("r1");
        QTest::newRow("mention in a room") << QByteArray("{\"social\":\"mention\",\"room\":\"r9\"}") << true << QString()
                                           << QStringLiteral("r9");
        // The number 1 is not the text "1". The payload is no chat then, and its peer and room are
        // ignored.
        QTest::newRow("neither chat nor mention") << QByteArray("{\"chat\":1,\"peer\":\"u2\",\"room\":\"r1\"}") << false
                                                  << QString() << QString();
        QTest::newRow("nothing to open") << QByteArray("{\"chat\":\"1\"}") << false << QString() << QString();
    }

    void openConversation()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, opened);
        QFETCH(QString, peer);
        QFETCH(QString, room);
        start();
        QString openedPeer;
        QString openedRoom;
        // Both callbacks refer to locals of this test, so a conversation may be opened only while
        // the test is running.
        _activity->setOnOpenPeer([&](const QString& id) { openedPeer = id; });
        _activity->setOnOpenRoom([&](const QString& id) { openedRoom = id; });
        QCOMPARE(_activity->openConversation(models::decodeJson(payload)), opened);
        QCOMPARE(openedPeer, peer);
        QCOMPARE(openedRoom, room);
    }

    void announcementsRunTwelveSeconds()
    {
        // Announcements come from this device and need no member, so no poll is involved and the
        // toast timer is the only one started.
        start(QString());
        _activity->announce(QStringLiteral("Gold alert"), QStringLiteral("XAUUSD crossed 2400."));
        QCOMPARE(_timers->delaysOf(toastTimer), QList<qint64>{MemberActivity::announceToastMs});
        QCOMPARE(_activity->notice()->title, QStringLiteral("Gold alert"));
        const int before = _notifications;
        _service.clock->advance(MemberActivity::announceToastMs);
        QVERIFY(!_activity->notice());
        QVERIFY(!_activity->toastShowing());
        // Running out removes the notice and tells listeners once, so a view redraws one time and
        // not twice.
        QCOMPARE(_notifications, before + 1);
    }

    void pollingFollowsTheLifecycle()
    {
        _service.fake.on("GET", "/api/activity", jsonReply(feed(Json::array())));
        start();
        firstPoll();
        _lifecycle->setState(State::hidden);
        // A hidden app keeps polling; only the detached state stops it.
        QVERIFY(_activity->active());
        _lifecycle->setState(State::detached);
        QVERIFY(!_activity->active());
        QCOMPARE(_service.clock->activeTimers(), 0);
        // Asking for a refresh does not get around the stop: the request count stays at the one
        // from the first poll.
        awaitTask(_activity->refresh());
        QCOMPARE(_service.fake.requestsTo("/api/activity").size(), 1);
        const int starts = refreshStarts();
        _lifecycle->setState(State::resumed);
        QCOMPARE(refreshStarts(), starts + 1);
        // Coming back arms the short delay instead of the normal interval, since the items may be
        // old by then.
        QCOMPARE(armedRefresh(), MemberActivity::soonMs);
    }

    void writesOfTheClientBringAPollUntilDisposed()
    {
        _service.fake.on("POST", "/api/journal", jsonReply(Json{{"ok", true}}));
        start();
        const int starts = refreshStarts();
        // A write through the shared client can cause new activity, so it brings the next poll
        // forward although the path has nothing to do with activity.
        run(_service.api->post(QStringLiteral("/api/journal"), Json{{"text", "note"}}));
        QCOMPARE(refreshStarts(), starts + 1);
        QCOMPARE(armedRefresh(), MemberActivity::soonMs);

        // After disposal a write, a member change and an announcement all have no effect: no timer
        // starts and the member stays m1. The object still exists, so these calls reach it and
        // must be ignored there.
        _activity->dispose();
        QCOMPARE(_service.clock->activeTimers(), 0);
        run(_service.api->post(QStringLiteral("/api/journal"), Json{{"text", "note"}}));
        _store->signIn(QStringLiteral("m2"));
        _activity->announce(QStringLiteral("t"), QStringLiteral("b"));
        QCOMPARE(refreshStarts(), starts + 1);
        QCOMPARE(_service.clock->activeTimers(), 0);
        QCOMPARE(_activity->member(), QStringLiteral("m1"));
    }

    void enablePushOnlyAnswersWithASentence_data()
    {
        QTest::addColumn<bool>("requestPermission");
        QTest::newRow("asking for permission") << true;
        QTest::newRow("without asking") << false;
    }

    void enablePushOnlyAnswersWithASentence()
    {
        QFETCH(bool, requestPermission);
        start();
        awaitTask(_activity->enablePush(requestPermission));
        QVERIFY(!_activity->pushEnabled());
        QVERIFY(!_activity->pushBusy());
        // Both ways end in the same sentence: this client offers no background alerts, so it asks
        // no server and saves no choice, whether permission was requested or not.
        QCOMPARE(_activity->pushMessage(), QStringLiteral("Use the iPhone, Android or web app for background alerts."));
        QCOMPARE(_service.fake.requestCount(), 0);
        QVERIFY(_store->savedEnabled.isEmpty());
    }

    void disablePushWithoutADeviceSendsNothing()
    {
        start();
        awaitTask(_activity->disablePush());
        // The choice is saved on the device in any case. With no device id known there is no
        // registration to delete, so the server is left out.
        QCOMPARE(_store->savedEnabled, QList<bool>{false});
        QCOMPARE(_service.fake.requestCount(), 0);
        QCOMPARE(_activity->pushMessage(), QStringLiteral("Background alerts disabled on this phone."));
        QVERIFY(!_activity->pushEnabled());
    }

    void disablePushDeletesAKnownRegistration_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("deleted") << 200 << true;
        QTest::newRow("refused") << 500 << false;
    }

    void disablePushDeletesAKnownRegistration()
    {
        QFETCH(int, status);
        QFETCH(bool, succeeds);
        // Set before start(), because the activity reads the device preferences as soon as it has
        // a member. The id found there is handed to the API client.
        _store->devicePreferences = Json{{"notificationDeviceId", "dev-1"}, {"notificationsEnabled", true}};
        _service.fake.on("DELETE", "/api/activity/push", jsonReply(Json{{"ok", succeeds}}, status));
        start();
        QCOMPARE(_service.api->pushDeviceId(), std::optional<QString>(QStringLiteral("dev-1")));
        QCOMPARE(_activity->pushMessage(), QStringLiteral("Use the iPhone, Android or web app for background alerts."));
        awaitTask(_activity->disablePush());
        const QList<RecordedRequest> deletes = _service.fake.requestsTo("/api/activity/push");
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes[0].method, QByteArray("DELETE"));
        QCOMPARE(models::decodeJson(deletes[0].body), (Json{{"id", "dev-1"}}));
        // The switch is saved as off even when the server refuses the deletion; only the sentence
        // shown to the member differs.
        QCOMPARE(_store->savedEnabled, QList<bool>{false});
        if (succeeds) {
            QCOMPARE(_activity->pushMessage(), QStringLiteral("Background alerts disabled on this phone."));
        } else {
            QVERIFY(!_activity->pushMessage().isEmpty());
            QVERIFY(_activity->pushMessage() != QStringLiteral("Background alerts disabled on this phone."));
        }
    }

    void disablePushShowsAFailedPreferenceWrite()
    {
        _store->failSave = true;
        start();
        awaitTask(_activity->disablePush());
        // The text of the exception is shown as it is, so the error thrown by the store has to be
        // readable for members.
        QCOMPARE(_activity->pushMessage(), QStringLiteral("The device preferences could not be saved."));
    }

    void restoreOfTheSwitchOnMemberChange_data()
    {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("deviceId");
        const QString phoneOnly = QStringLiteral("Use the iPhone, Android or web app for background alerts.");
        // The sentence needs a device id and a switch that is not off. A missing
        // notificationsEnabled counts as on, as the second row shows, while the id is passed to
        // the client even when the switch is off.
        QTest::newRow("no device id") << QByteArray("{\"notificationsEnabled\":true}") << false << QString() << QString();
        QTest::newRow("device id") << QByteArray("{\"notificationDeviceId\":\"d7\"}") << false << phoneOnly
                                   << QStringLiteral("d7");
        QTest::newRow("device id, switched off")
            << QByteArray("{\"notificationDeviceId\":\"d7\",\"notificationsEnabled\":false}") << false << QString()
            << QStringLiteral("d7");
        // A failed read is treated like empty preferences: no id, no sentence and no error for the
        // member.
        QTest::newRow("preferences unreadable") << QByteArray("{\"notificationDeviceId\":\"d7\"}") << true << QString()
                                                << QString();
    }

    void restoreOfTheSwitchOnMemberChange()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(bool, readFails);
        QFETCH(QString, message);
        QFETCH(QString, deviceId);
        _store->devicePreferences = models::decodeJson(preferences);
        _store->failRead = readFails;
        start();
        QCOMPARE(_activity->pushMessage(), message);
        QCOMPARE(_service.api->pushDeviceId().value_or(QString()), deviceId);
        QVERIFY(!_activity->pushEnabled());
        // Restoring only reads. Writing here would overwrite the stored choice each time the
        // member changes.
        QVERIFY(_store->savedEnabled.isEmpty());
        // A member change clears the sentence and restores again.
        _store->devicePreferences = Json::object();
        _store->failRead = false;
        _store->signIn(QStringLiteral("m2"));
        QCOMPARE(_activity->pushMessage(), QString());
        // One read belongs to the start and one to the member change.
        QCOMPARE(_store->preferenceReads, 2);
    }

    void signOutAndStartUpCleanUpsCompleteAtOnce()
    {
        auto end = endPhoneNotifications();
        // The tasks must be finished when they are returned, so that signing out and starting up
        // have nothing to wait for.
        QVERIFY(end.isReady());
        auto finish = finishPhoneSignOut();
        QVERIFY(finish.isReady());
    }

    void scopeIsFoundFromBelow()
    {
        start();
        QObject host;
        QObject page(&host);
        QObject view(&page);
        QObject outside;
        QVERIFY(!MemberActivityScope::of(&view));
        // From here on the search climbs the parents, from view through page to host. The object
        // outside has no such ancestor and still finds nothing.
        new MemberActivityScope(_activity.get(), &host);
        QCOMPARE(MemberActivityScope::of(&view), _activity.get());
        QCOMPARE(MemberActivityScope::of(&host), _activity.get());
        QVERIFY(!MemberActivityScope::of(&outside));
        int rebuilds = 0;
        // watch() gives the same answer as of() and also calls back on later changes. The count is
        // 1 after one announcement, so subscribing does not trigger a call by itself.
        QCOMPARE(MemberActivityScope::watch(&view, [&] { ++rebuilds; }), _activity.get());
        _activity->announce(QStringLiteral("t"), QStringLiteral("b"));
        QCOMPARE(rebuilds, 1);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestMemberActivity)
#include "test_member_activity.moc"
