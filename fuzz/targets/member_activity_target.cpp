/*
 * Plays the service, the session and the device store around a real MemberActivity, so that one
 * input decides what its feed receives. The input must decode as JSON first; it then becomes the
 * body of each reply that ActivityService gives. VelkApi carries that reply to MemberActivity,
 * which reaches the API through ActivityRig. The target refreshes once and compares items, next
 * page and switch with its own reading of the reply, then refreshes again to see that nothing
 * moves. One manual clock drives all of it, so no result hangs on real time.
 */
#include "fuzz/targets/targets.h"

#include "fuzz/targets/event_loop.h"
#include "workspace/core/activity/activity_store.h"
#include "workspace/core/activity/member_activity.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/http_headers.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_session.h"

#include <QDateTime>

#include <memory>

namespace velk::fuzz {

namespace {

constexpr auto activityOrigin = "https://app.velk.example";

// The service answering every request with the input as its JSON body.
class ActivityService final : public platform::HttpClient {
public:
    ActivityService(platform::TimerFactory& timers, QByteArray body) : _timers(timers), _body(std::move(body)) {}

    // The request's address and the size argument play no part: each call gets status 200 and a
    // copy of the same body, which is what makes the second refresh a repeat of the first.
    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest request, qint64) override
    {
        platform::HttpHeaders headers;
        headers.append("Content-Type", "application/json");
        co_return std::make_unique<platform::HttpReply>(std::move(request), 200, QByteArray("OK"), headers, _body, _timers);
    }
    void close() override {}

private:
    platform::TimerFactory& _timers;
    QByteArray _body;
};

class ActivityRig final : public QObject, public workspace::ActivityStore {
public:
    explicit ActivityRig(workspace::VelkApi& api) : _api(api) {}

    QString activityMember() const override { return QStringLiteral("m1"); }
    workspace::VelkApi& activityApi() override { return _api; }
    QMetaObject::Connection listen(QObject* receiver, std::function<void()> onChange) override
    {
        // The rig never sets its object name, so onChange is not called from here; the signal only
        // serves to return a real connection, which Qt ends with the receiver.
        return connect(this, &QObject::objectNameChanged, receiver, [onChange] { onChange(); });
    }
    bool chartAlertShownHere(const QString&) const override { return false; }
    void playNotificationSound() override { ++sounds; }
    QCoro::Task<void> saveNotificationEnabled(bool) override { co_return; }
    QCoro::Task<Json> readDevicePreferences() override { co_return Json::object(); }

    int sounds = 0;

private:
    workspace::VelkApi& _api;
};

} // namespace

// The member's activity feed as the service answers it: what is kept is the
// reply's items in their order, less those of a category the member turned
// off, and the same answer polled again changes nothing and sounds nothing.
int memberActivity(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    Json reply;
    try {
        reply = models::decodeJson(body);
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    platform::ManualClock clock(1'767'225'600'000);
    workspace::VelkApiOptions options;
    options.origin = *platform::ServiceOrigin::parse(QString::fromLatin1(activityOrigin));
    workspace::VelkApi api(std::make_shared<ActivityService>(clock, body), std::make_shared<workspace::MemorySessionVault>(),
                           clock, clock, options);
    // The expiry is counted from the manual clock, not the system's, so the session stays a day
    // ahead of the time the API is given.
    api.setSession(workspace::VelkSession(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-1"),
                                          clock.now().addDays(1)));
    ActivityRig rig(api);
    platform::AppLifecycle lifecycle;
    workspace::MemberActivity activity(rig, lifecycle, clock, clock);

    finishTask(activity.refresh());
    // A body can be good JSON and still be refused as a feed. That is allowed, provided no part of
    // it was kept.
    if (activity.error()) {
        require(activity.items().empty(), "items kept from an answer that failed");
        return 0;
    }
    // Kept: the reply's object items in order, less the categories turned off.
    const models::JsonList sent = models::objects(reply, "items");
    // Walks both lists once, with next only moving forward. Sent a, b, c and kept a, c: a matches
    // at 0, b is skipped, c matches at 2. Kept c, a fails, as nothing is left after c. Stepping
    // past each match means an item kept twice must also have been sent twice.
    std::size_t next = 0;
    for (const Json& item : activity.items()) {
        while (next < sent.size() && sent[next] != item) {
            ++next;
        }
        require(next < sent.size(), "an item kept that the reply did not send, or out of its order");
        ++next;
        const QString category = models::textValue(item, "category", QString());
        require(activity.preference(category), "an item kept of a category turned off");
    }
    // The walk above would accept a list with items missing; the count closes that gap. With 5
    // sent and 2 of them in categories turned off, exactly 3 must be kept.
    std::size_t shown = 0;
    for (const Json& item : sent) {
        shown += activity.preference(models::textValue(item, "category", QString())) ? 1 : 0;
    }
    require(activity.items().size() == shown, "an item of a category shown left out");
    const Json& nextBefore = models::field(reply, "nextBefore");
    require(activity.nextBefore()
                == (nextBefore.is_string() ? std::optional<QString>(models::qText(nextBefore.get<std::string>()))
                                           : std::nullopt),
            "a next page other than the reply's");
    const Json& enabled = models::field(reply, "enabled");
    // Only a literal false switches activity off; a missing key, null or a number such as 0 leaves
    // it on.
    require(activity.enabled() == !(enabled.is_boolean() && !enabled.get<bool>()), "activity switched against the reply");

    const models::JsonList first = activity.items();
    const int unread = activity.unread();
    finishTask(activity.refresh());
    require(activity.items() == first && activity.unread() == unread, "the same answer polled again changed the items");
    // The counter has run since the rig was made, so the first load must be silent too.
    require(rig.sounds == 0, "the same answer polled again sounded");
    activity.dispose();
    return 0;
}

} // namespace velk::fuzz
