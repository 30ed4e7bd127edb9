/*
 * Polls the member's activity and holds what the notifications page shows: items, unread count,
 * preferences, toast and push message. A poll that ends while the app is active sets the
 * single-shot timer for the next one, with an interval that depends on work in progress and on
 * failures. A change of member clears the feed and raises _generation; suspended calls compare
 * their captured member, and polls also the generation, before they apply an answer. The first
 * answer after such a change, or after changed preferences, only records revisions in silence;
 * later ones can play the sound and show the toast.
 */
#include "workspace/core/activity/member_activity.h"

#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <cmath>
#include <limits>

namespace velk::workspace {

namespace {

const QString activityPath = QStringLiteral("/api/activity");
const QString preferencesPath = QStringLiteral("/api/activity/preferences");
const QString pushPath = QStringLiteral("/api/activity/push");

QMap<QString, bool> defaultPreferences()
{
    QMap<QString, bool> map;
    for (const ActivityCategory& category : activityCategories()) {
        map.insert(category.key, category.defaultOn);
    }
    return map;
}

// Lets setNotificationPreference turn away a key that is not in the category list before anything
// is sent.
bool isCategory(const QString& key)
{
    for (const ActivityCategory& category : activityCategories()) {
        if (category.key == key) {
            return true;
        }
    }
    return false;
}

// The sentence of a failure for the notifications page.
QString failureText(std::exception_ptr failure)
{
    // Rethrowing lets the type of the stored exception choose the text; one of neither type falls
    // through to the general sentence.
    try {
        std::rethrow_exception(failure);
    } catch (const VelkApiError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("Something went wrong. Please retry.");
}

// A number truncated to an integer; 0 for anything but a finite number.
qint64 truncated(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value)) {
        return 0;
    }
    // Truncation goes towards zero: 5.9 gives 5 and -5.9 gives -5.
    const double whole = std::trunc(*value);
    // The bound lies just inside the qint64 range, which ends near 9.22e18, so the final cast
    // cannot overflow; values from the bound on become the limit itself.
    if (whole >= 9.2e18) {
        return std::numeric_limits<qint64>::max();
    }
    if (whole <= -9.2e18) {
        return std::numeric_limits<qint64>::min();
    }
    return qint64(whole);
}

// Only these states can trigger the sound in refresh; an item still working stays quiet until it
// reaches one of them.
bool isFinishedState(const QString& state)
{
    return state == QLatin1String("success") || state == QLatin1String("warning") || state == QLatin1String("error");
}

} // namespace

const QList<ActivityCategory>& activityCategories()
{
    // The keys must match the service's, since they are compared with an item's category and with
    // the names in the preferences reply. The order here is the order offeredChoices returns, and
    // the last value is the default used when the service gives no boolean.
    static const QList<ActivityCategory> categories = {
        {QStringLiteral("trading"), QStringLiteral("Trade results"),
         QStringLiteral("Entries, closes and order results. Off by default."), false},
        {QStringLiteral("bots"), QStringLiteral("Bot status & settings"),
         QStringLiteral("Confirmed Start, Stop, selection and settings changes."), true},
        {QStringLiteral("setup"), QStringLiteral("Installation & removal"),
         QStringLiteral("Setup progress, completion and installation problems."), true},
        {QStringLiteral("connection"), QStringLiteral("Account connection"),
         QStringLiteral("Connection changes and reconnect problems."), true},
        {QStringLiteral("risk"), QStringLiteral("Risk & protection"),
         QStringLiteral("Risk Manager changes and protection warnings."), true},
        {QStringLiteral("billing"), QStringLiteral("Billing & membership"),
         QStringLiteral("Payments, membership and account slots."), true},
        {QStringLiteral("news_reminders"), QStringLiteral("News reminders"),
         QStringLiteral("USD news reminders 15 minutes before release."), true},
        {QStringLiteral("news_analysis"), QStringLiteral("News analysis ready"),
         QStringLiteral("Detailed XAUUSD impact analysis and conditional outlooks."), true},
        {QStringLiteral("account"), QStringLiteral("Account updates"),
         QStringLiteral("Account access and other workspace updates."), true},
        {QStringLiteral("social"), QStringLiteral("Followers, likes and replies"),
         QStringLiteral("Someone follows you, likes, answers, reposts or quotes your post, or mentions you."), true},
        {QStringLiteral("feed_posts"), QStringLiteral("New posts"),
         QStringLiteral("From the Quenzar Team and from traders you follow."), true},
    };
    return categories;
}

MemberActivity::MemberActivity(ActivityStore& store, platform::AppLifecycle& lifecycle, platform::Clock& clock,
                               platform::TimerFactory& timers, QObject* parent)
    : QObject(parent),
      _store(store),
      _lifecycle(lifecycle),
      _clock(clock),
      _refreshTimer(timers.createTimer(this)),
      _toastTimer(timers.createTimer(this)),
      _preferences(defaultPreferences())
{
    // Single-shot, because each poll picks its own delay for the next one when it ends.
    _refreshTimer->setSingleShot(true);
    _toastTimer->setSingleShot(true);
    connect(_refreshTimer.get(), &platform::Timer::timeout, this, [this] { refresh(); });
    connect(_toastTimer.get(), &platform::Timer::timeout, this, [this] { dismissToast(); });
    _lifecycleConnection = connect(&_lifecycle, &platform::AppLifecycle::stateChanged, this,
                                   [this](platform::AppLifecycle::State state) { didChangeAppLifecycleState(state); });
    _storeConnection = _store.listen(this, [this] { checkMember(); });
    QPointer<MemberActivity> self(this);
    // The hook sits in the client, so it holds a QPointer and does nothing once this object is
    // gone.
    _store.activityApi().setOnWrite([self] {
        if (self) {
            self->refreshSoon();
        }
    });
    // Picks up a member who is already signed in, without waiting for the store's next change.
    checkMember();
}

MemberActivity::~MemberActivity()
{
    dispose();
}

bool MemberActivity::toastShowing() const
{
    // The toast has no flag of its own: it shows while this timer runs, so stopping the timer
    // hides it. That also allows a toast without a notice, as refresh starts one.
    return _toastTimer->isActive();
}

void MemberActivity::notify()
{
    if (!_disposed) {
        Q_EMIT changed();
    }
}

void MemberActivity::checkMember()
{
    if (_disposed) {
        return;
    }
    const QString member = _store.activityMember();
    // The store announces every kind of change, so without this return any of them would wipe the
    // feed.
    if (member == _member) {
        return;
    }
    _refreshTimer->stop();
    _toastTimer->stop();
    _notice.reset();
    _member = member;
    // Frees the way for the new member's first poll even if the old member's is still waiting. The
    // old one finds another member on its return and leaves this flag alone.
    _loading = false;
    _pushMessage.clear();
    _preferenceBusy = false;
    _preferenceMessage.clear();
    ++_generation;
    _preferences = defaultPreferences();
    _pushEnabled = false;
    _pushToken.clear();
    _items.clear();
    _unread = 0;
    _seenRevisions.clear();
    // Keeps the new member's first answer silent; otherwise every finished item in it would count
    // as news.
    _baselineReady = false;
    _error.reset();
    // An empty member means signed out: the cleared state stays and nothing is polled.
    if (!_member.isEmpty()) {
        refreshSoon();
        _restorePush();
    }
    notify();
}

void MemberActivity::refreshSoon()
{
    if (_member.isEmpty() || !_active || _disposed) {
        return;
    }
    // Restarting the wait gathers a burst of writes into one poll, soonMs after the last of them.
    _refreshTimer->stop();
    _refreshTimer->start(soonMs);
}

void MemberActivity::applyPreferences(const Json& replyPreferences)
{
    QSet<QString> listed;
    for (auto it = replyPreferences.begin(); it != replyPreferences.end(); ++it) {
        // Collects the names the service sent, whatever their values; offeredChoices uses them to
        // decide which optional categories to offer.
        listed.insert(models::qText(it.key()));
    }
    _listedCategories = listed;
    QMap<QString, bool> next;
    for (const ActivityCategory& category : activityCategories()) {
        const Json& value = models::field(replyPreferences, category.key.toStdString());
        next.insert(category.key, value.is_boolean() ? value.get<bool>() : category.defaultOn);
    }
    // Changed preferences let through items that were hidden before and never recorded. Dropping
    // the baseline keeps them from sounding as new; refresh applies preferences before it tests
    // the baseline, so this already covers the same answer.
    if (next != _preferences) {
        _baselineReady = false;
    }
    _preferences = next;
}

bool MemberActivity::categoryShown(const Json& item) const
{
    const QString category = models::textValue(item, "category", QString());
    const auto found = _preferences.constFind(category);
    // An item whose category is not in the map is shown, so a category unknown here does not hide
    // its items.
    return found == _preferences.constEnd() || found.value();
}

void MemberActivity::recordRevisions(const models::JsonList& fresh)
{
    const auto record = [this](const models::JsonList& items) {
        for (const Json& item : items) {
            // An id the answer repeats keeps its newest revision: the same
            // answer polled again is no news.
            const QString id = models::textValue(item, "id");
            const qint64 revision = truncated(models::number(item, "revision"));
            const auto seen = _seenRevisions.find(id);
            if (seen == _seenRevisions.end()) {
                _seenRevisions.insert(id, revision);
            } else if (revision > seen.value()) {
                seen.value() = revision;
            }
        }
    };
    record(fresh);
    // Past the limit the memory starts over from the current answer, so that the items just
    // received are still known at the next poll.
    if (_seenRevisions.size() > seenRevisionsLimit) {
        _seenRevisions.clear();
        record(fresh);
    }
}

QCoro::Task<void> MemberActivity::refresh(bool older)
{
    // One poll at a time: a call made while another is running returns at once and is not queued.
    if (_loading || _member.isEmpty() || _disposed || !_active) {
        co_return;
    }
    QPointer<MemberActivity> self(this);
    // Captured before the wait, to be compared with the members afterwards.
    const QString member = _member;
    const quint64 generation = _generation;
    _loading = true;
    try {
        Query query;
        if (older && _nextBefore) {
            query.insert(QStringLiteral("before"), *_nextBefore);
        }
        auto request = _store.activityApi().get(activityPath, query);
        const Json reply = co_await std::move(request);
        // The generation catches what the member alone does not: a preference saved during the
        // request, which makes this answer out of date.
        if (self && !_disposed && _member == member && _generation == generation) {
            const Json& preferences = models::field(reply, "preferences");
            // Applied before the items are read, because both the filter and the baseline test
            // below depend on it.
            if (preferences.is_object()) {
                applyPreferences(preferences);
            }
            models::JsonList fresh;
            for (Json& item : models::objects(reply, "items")) {
                if (categoryShown(item)) {
                    fresh.push_back(std::move(item));
                }
            }
            // Older pages are history and never sound, and neither does an answer without a
            // baseline to compare with.
            if (!older && _baselineReady) {
                bool sound = false;
                for (const Json& item : fresh) {
                    const QString id = models::textValue(item, "id");
                    const double revision = models::number(item, "revision").value_or(0);
                    // An unseen id counts as revision 0, so a finished item at revision 1 is news.
                    // If revision 2 was recorded, another 2 is silent and a 3 sounds. An alert
                    // this device has just shown itself is left out.
                    if (revision > double(_seenRevisions.value(id, 0))
                        && isFinishedState(models::textValue(item, "state", QString()))
                        && !_store.chartAlertShownHere(id)) {
                        sound = true;
                        // One new result is enough: an answer with five of them still plays a
                        // single sound.
                        break;
                    }
                }
                if (sound) {
                    _store.playNotificationSound();
                    _toastTimer->stop();
                    _toastTimer->start(updateToastMs);
                }
            }
            // Must come after the comparison above, which would otherwise find each revision
            // already known, and before fresh is moved into _items.
            recordRevisions(fresh);
            // A working item counts only if it was updated recently, so one that has stalled does
            // not hold the poll at the working interval.
            const qint64 recent = _clock.nowMillis() - workingRecentMs;
            bool working = false;
            for (const Json& item : fresh) {
                const std::optional<double> updated = models::number(item, "updated_at");
                if (models::textValue(item, "state", QString()) == QLatin1String("working") && updated
                    && *updated > double(recent)) {
                    working = true;
                }
            }
            if (older) {
                _items.insert(_items.end(), fresh.begin(), fresh.end());
            } else {
                // fresh is empty or unspecified after the move, so everything that reads it has to
                // stand above.
                _items = std::move(fresh);
            }
            const Json& nextBefore = models::field(reply, "nextBefore");
            _nextBefore = nextBefore.is_string() ? std::optional<QString>(models::qText(nextBefore.get<std::string>()))
                                                 : std::nullopt;
            // Limited before narrowing: an unread count of 3,000,000,000 becomes 2,147,483,647
            // instead of wrapping to a negative number.
            _unread = int(std::clamp<qint64>(truncated(models::number(reply, "unread")), std::numeric_limits<int>::min(),
                                             std::numeric_limits<int>::max()));
            const Json& enabled = models::field(reply, "enabled");
            // Only an explicit false turns this off; a missing or non-boolean value counts as on.
            _enabled = !(enabled.is_boolean() && !enabled.get<bool>());
            _baselineReady = true;
            _error.reset();
            // A success also ends any lengthened interval left by earlier failures.
            _pollSeconds = working ? pollSecondsWorking : pollSecondsDefault;
        }
    } catch (...) {
        if (self && !_disposed && _member == member) {
            _error = failureText(std::current_exception());
            // Each failure doubles the interval up to the maximum. The lower bound means that a
            // failure at the working interval falls back to at least the default one.
            _pollSeconds = std::clamp(_pollSeconds * 2, pollSecondsDefault, pollSecondsMax);
        }
    }
    if (!self) {
        co_return;
    }
    // With another member the flag was already cleared by checkMember and may now belong to that
    // member's poll.
    if (_member == member) {
        _loading = false;
    }
    if (!_disposed && _member == member) {
        notify();
        _refreshTimer->stop();
        if (_active) {
            // If the generation moved during the request, the answer was dropped, so the next poll
            // comes soon instead of after the full interval.
            _refreshTimer->start(_generation == generation ? qint64(_pollSeconds) * 1000 : soonMs);
        }
    }
}

QCoro::Task<void> MemberActivity::markRead(models::JsonList items)
{
    if (_disposed) {
        co_return;
    }
    QPointer<MemberActivity> self(this);
    const QString member = _member;
    try {
        Json list = Json::array();
        // Items beyond markReadLimit are left out of the request and keep their state on the
        // service.
        for (std::size_t i = 0; i < items.size() && i < std::size_t(markReadLimit); ++i) {
            list.push_back(Json{{"id", models::field(items[i], "id")}, {"revision", models::field(items[i], "revision")}});
        }
        Json body = Json::object();
        body["items"] = std::move(list);
        auto request = _store.activityApi().patch(activityPath, std::move(body));
        co_await std::move(request);
        if (self && !_disposed && _member == member) {
            // The read state is not changed locally; it arrives with this poll, which returns at
            // once if another is already running.
            auto poll = refresh();
            co_await std::move(poll);
        }
    } catch (...) {
        if (self && !_disposed && _member == member) {
            _error = failureText(std::current_exception());
            notify();
        }
    }
}

QCoro::Task<void> MemberActivity::setNotificationPreference(QString key, bool value)
{
    // One change at a time: while a save is waiting for its reply, further calls are ignored.
    if (_disposed || _preferenceBusy || _member.isEmpty() || !isCategory(key)) {
        co_return;
    }
    QPointer<MemberActivity> self(this);
    const QString member = _member;
    _preferenceBusy = true;
    _preferenceMessage.clear();
    notify();
    try {
        Json body = Json::object();
        body[key.toStdString()] = value;
        auto request = _store.activityApi().patch(preferencesPath, std::move(body));
        const Json reply = co_await std::move(request);
        if (self && !_disposed && _member == member) {
            const Json& preferences = models::field(reply, "preferences");
            const Json& echoed = models::field(preferences, key.toStdString());
            // The reply has to repeat the value just sent. A missing or different one is thrown
            // into the handler below, so it is reported like a failed request and nothing is
            // applied.
            if (!preferences.is_object() || !echoed.is_boolean() || echoed.get<bool>() != value) {
                throw VelkApiError(QStringLiteral("Notification preferences were not confirmed. Please retry."));
            }
            // A poll in flight is dropped, and the next one records silently.
            ++_generation;
            applyPreferences(preferences);
            // Needed as well as applyPreferences, which drops the baseline only when the map
            // differs from the one held.
            _baselineReady = false;
            models::JsonList kept;
            // Items of a category just turned off disappear at once; those of one just turned on
            // arrive with the poll requested below.
            for (Json& item : _items) {
                if (categoryShown(item)) {
                    kept.push_back(std::move(item));
                }
            }
            _items = std::move(kept);
            _preferenceMessage = QStringLiteral("Saved across your devices.");
            refreshSoon();
        }
    } catch (...) {
        if (self && !_disposed && _member == member) {
            _preferenceMessage = failureText(std::current_exception());
        }
    }
    // After a change of member, checkMember has already cleared the busy flag, and it may be in
    // use for the new member.
    if (self && !_disposed && _member == member) {
        _preferenceBusy = false;
        notify();
    }
}

QList<ActivityCategory> MemberActivity::offeredChoices() const
{
    QList<ActivityCategory> offered;
    for (const ActivityCategory& category : activityCategories()) {
        // These two are offered only if the last applied preferences named them; the other
        // categories are offered in any case.
        const bool listedOnly = category.key == QLatin1String("social") || category.key == QLatin1String("feed_posts");
        if (!listedOnly || _listedCategories.contains(category.key)) {
            offered.append(category);
        }
    }
    return offered;
}

bool MemberActivity::openConversation(const Json& payload)
{
    const Json& chat = models::field(payload, "chat");
    const Json& social = models::field(payload, "social");
    // The flag must be the text "1"; a JSON number 1 does not match.
    const bool isChat = chat.is_string() && chat.get<std::string>() == "1";
    const bool isMention = social.is_string() && social.get<std::string>() == "mention";
    if (!isChat && !isMention) {
        return false;
    }
    const Json& peer = models::field(payload, "peer");
    // A peer takes precedence over a room. Without a peer or a handler for it, the room is tried,
    // and false tells the caller that no conversation was opened.
    if (peer.is_string() && !peer.get<std::string>().empty() && _onOpenPeer) {
        _onOpenPeer(models::qText(peer.get<std::string>()));
        return true;
    }
    const Json& room = models::field(payload, "room");
    if (room.is_string() && !room.get<std::string>().empty() && _onOpenRoom) {
        _onOpenRoom(models::qText(room.get<std::string>()));
        return true;
    }
    return false;
}

void MemberActivity::announce(const QString& title, const QString& body)
{
    if (_disposed) {
        return;
    }
    // A newer notice replaces the one showing and gets its full time, because the timer is
    // restarted.
    _notice = ActivityNotice{title, body};
    _toastTimer->stop();
    _toastTimer->start(announceToastMs);
    notify();
}

void MemberActivity::dismissToast()
{
    if (_disposed) {
        return;
    }
    // Runs both when the time is up and on a direct call, where the timer is still active and
    // would fire again later.
    _toastTimer->stop();
    _notice.reset();
    notify();
}

QCoro::Task<void> MemberActivity::enablePush(bool requestPermission)
{
    Q_UNUSED(requestPermission)
    if (_pushBusy || _member.isEmpty() || _disposed) {
        co_return;
    }
    // Nothing is registered here and _pushEnabled is left as it was; the call only puts this
    // sentence on the page.
    _pushMessage = QStringLiteral("Use the iPhone, Android or web app for background alerts.");
    notify();
}

QCoro::Task<void> MemberActivity::disablePush()
{
    if (_disposed) {
        co_return;
    }
    QPointer<MemberActivity> self(this);
    try {
        // The device's own switch is saved first. If that fails, the handler shows the reason and
        // the service's registration is left alone.
        auto save = _store.saveNotificationEnabled(false);
        co_await std::move(save);
        if (!self || _disposed) {
            co_return;
        }
        const std::optional<QString> deviceId = _store.activityApi().pushDeviceId();
        // Without a device id there is nothing to delete on the service, but the local push state
        // is still cleared.
        if (deviceId) {
            Json body = Json::object();
            body["id"] = deviceId->toStdString();
            auto request = _store.activityApi().request(QStringLiteral("DELETE"), pushPath, std::move(body));
            co_await std::move(request);
            if (!self) {
                co_return;
            }
        }
        _pushEnabled = false;
        _pushToken.clear();
        _pushMessage = QStringLiteral("Background alerts disabled on this phone.");
    } catch (...) {
        if (!self) {
            co_return;
        }
        _pushMessage = failureText(std::current_exception());
    }
    notify();
}

// Answers no whatever the preferences hold, so _restorePush calls enablePush only for a device
// with a stored id.
bool MemberActivity::_onByDefault(const Json& devicePreferences)
{
    Q_UNUSED(devicePreferences)
    return false;
}

QCoro::Task<void> MemberActivity::_restorePush()
{
    QPointer<MemberActivity> self(this);
    const QString member = _member;
    Json preferences;
    try {
        auto read = _store.readDevicePreferences();
        preferences = co_await std::move(read);
    } catch (...) {
        // Preferences that cannot be read leave the push state as it is, without a message.
        co_return;
    }
    if (!self || _disposed) {
        co_return;
    }
    const QString deviceId = models::textValue(preferences, "notificationDeviceId", QString());
    // The id comes from the device's preferences, so the client receives it even if the member
    // changed during the read. What follows is only for the member who started the call.
    if (!deviceId.isEmpty()) {
        _store.activityApi().setPushDeviceId(deviceId);
    }
    if (_member != member) {
        co_return;
    }
    if (!deviceId.isEmpty()) {
        const Json& enabled = models::field(preferences, "notificationsEnabled");
        // A stored id without an explicit false counts as switched on.
        if (!(enabled.is_boolean() && !enabled.get<bool>())) {
            auto enable = enablePush(false);
            co_await std::move(enable);
        }
    } else if (_onByDefault(preferences)) {
        auto enable = enablePush(false);
        co_await std::move(enable);
    }
}

void MemberActivity::didChangeAppLifecycleState(platform::AppLifecycle::State state)
{
    if (_disposed) {
        return;
    }
    const bool active = VelkApi::workspaceReadsAllowed(state);
    // Different lifecycle states can give the same answer; returning here keeps a running timer
    // from being reset by such a change.
    if (active == _active) {
        return;
    }
    _active = active;
    // While inactive no new poll starts. One already in flight may still apply its answer, but it
    // sets no timer; coming back asks for a poll soon.
    _refreshTimer->stop();
    if (_active) {
        refreshSoon();
    }
}

void MemberActivity::dispose()
{
    if (_disposed) {
        return;
    }
    // Set first, since suspended calls test it when they resume and then change nothing more in
    // the feed.
    _disposed = true;
    _refreshTimer->stop();
    _toastTimer->stop();
    disconnect(_storeConnection);
    disconnect(_lifecycleConnection);
    // Takes the write hook out of the client, which belongs to the store and not to this object.
    _store.activityApi().setOnWrite({});
    _onOpenPeer = nullptr;
    _onOpenRoom = nullptr;
    _onOpenNotice = nullptr;
}

} // namespace velk::workspace

#include "moc_member_activity.cpp"
