#pragma once

// The member's activity inbox inside one workspace: polls the service's
// activity feed, keeps the unread count and the per-category notification
// choices (stored at the service across the member's devices), marks updates
// read, sounds once per poll when new finished updates arrive, and carries the
// background-alerts switch, which on the desktop only answers with a sentence.

#include "workspace/core/activity/activity_store.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

struct ActivityCategory {
    QString key;
    QString title;
    QString description;
    bool defaultOn = true;
};

// The notification categories in the order the notifications page lists them.
const QList<ActivityCategory>& activityCategories();

// A notice raised by `announce`, shown until it is dismissed or its time ends.
struct ActivityNotice {
    QString title;
    QString body;
};

class MemberActivity : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 soonMs = 500;
    static constexpr int pollSecondsDefault = 15;
    static constexpr int pollSecondsWorking = 3;
    static constexpr int pollSecondsMax = 120;
    static constexpr qint64 workingRecentMs = 300'000;
    static constexpr qint64 updateToastMs = 6'000;
    static constexpr qint64 announceToastMs = 12'000;
    static constexpr int markReadLimit = 80;
    static constexpr int seenRevisionsLimit = 500;

    // `store`, `lifecycle`, `clock` and `timers` must outlive the activity; the
    // owner disposes the activity before it releases the store.
    MemberActivity(ActivityStore& store, platform::AppLifecycle& lifecycle, platform::Clock& clock,
                   platform::TimerFactory& timers, QObject* parent = nullptr);
    ~MemberActivity() override;

    // --- State --------------------------------------------------------------
    QString member() const { return _member; }
    // The store the activity serves (through its adapter).
    ActivityStore& source() const { return _store; }
    quint64 generation() const { return _generation; }
    const models::JsonList& items() const { return _items; }
    int unread() const { return _unread; }
    std::optional<QString> nextBefore() const { return _nextBefore; }
    // False while there is no member (nothing says the inbox is on) and
    // after a reply that switched it off.
    bool enabled() const { return _enabled && !_member.isEmpty(); }
    bool loading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const QMap<QString, bool>& preferences() const { return _preferences; }
    bool preference(const QString& category) const { return _preferences.value(category, true); }
    const QSet<QString>& listedCategories() const { return _listedCategories; }
    bool preferenceBusy() const { return _preferenceBusy; }
    QString preferenceMessage() const { return _preferenceMessage; }
    bool pushBusy() const { return _pushBusy; }
    bool pushEnabled() const { return _pushEnabled; }
    QString pushMessage() const { return _pushMessage; }
    QString pushToken() const { return _pushToken; }
    const QHash<QString, qint64>& seenRevisions() const { return _seenRevisions; }
    bool baselineReady() const { return _baselineReady; }
    int pollSeconds() const { return _pollSeconds; }
    bool active() const { return _active; }
    bool disposed() const { return _disposed; }
    // True while a notice (an announcement or new finished updates) runs.
    bool toastShowing() const;
    // The text of the running announcement, if any.
    std::optional<ActivityNotice> notice() const { return _notice; }

    // Set by the host: open a direct conversation with a member id; open a chat room.
    void setOnOpenPeer(std::function<void(const QString&)> open) { _onOpenPeer = std::move(open); }
    void setOnOpenRoom(std::function<void(const QString&)> open) { _onOpenRoom = std::move(open); }
    // Set by the host: open the notifications page (none where the host has no page for it).
    void setOnOpenNotifications(std::function<void()> open) { _onOpenNotifications = std::move(open); }
    const std::function<void()>& onOpenNotifications() const { return _onOpenNotifications; }
    // Set by the host: open the feed target of a notice's data map (a post, a
    // trader, a conversation); answers whether it was handled.
    void setOnOpenNotice(std::function<bool(const Json&)> open) { _onOpenNotice = std::move(open); }
    const std::function<bool(const Json&)>& onOpenNotice() const { return _onOpenNotice; }

    // --- Operations ---------------------------------------------------------

    // One poll of the activity feed; with `older`, the page before `nextBefore`.
    // Never fails: a failure becomes `error` and slows the polling down.
    QCoro::Task<void> refresh(bool older = false);
    // A poll 500 ms from now (only with a member, while active and not disposed).
    void refreshSoon();
    // Marks up to the first 80 items read at the service, then polls.
    QCoro::Task<void> markRead(models::JsonList items);
    // Saves one category choice at the service; one at a time.
    QCoro::Task<void> setNotificationPreference(QString key, bool value);
    // The categories offered to the member, in table order.
    QList<ActivityCategory> offeredChoices() const;
    // Opens the conversation or room a chat or mention update points at.
    bool openConversation(const Json& payload);
    void announce(const QString& title, const QString& body);
    void dismissToast();
    // Background alerts belong to the phone and web apps: only a sentence.
    QCoro::Task<void> enablePush(bool requestPermission = true);
    // Saves the switch as off and deletes this device's registration at the
    // service when one is known.
    QCoro::Task<void> disablePush();
    void didChangeAppLifecycleState(platform::AppLifecycle::State state);
    // Stops everything; afterwards the activity neither polls nor notifies.
    void dispose();

    // No automatic opt-in to background alerts on the desktop.
    static bool _onByDefault(const Json& devicePreferences);

Q_SIGNALS:
    void changed();

private:
    void checkMember();
    QCoro::Task<void> _restorePush();
    void notify();
    void applyPreferences(const Json& replyPreferences);
    bool categoryShown(const Json& item) const;
    void recordRevisions(const models::JsonList& fresh);

    ActivityStore& _store;
    platform::AppLifecycle& _lifecycle;
    platform::Clock& _clock;
    std::unique_ptr<platform::Timer> _refreshTimer;
    std::unique_ptr<platform::Timer> _toastTimer;
    QMetaObject::Connection _storeConnection;
    QMetaObject::Connection _lifecycleConnection;

    QString _member;
    quint64 _generation = 0;
    models::JsonList _items;
    int _unread = 0;
    std::optional<QString> _nextBefore;
    bool _enabled = true;
    bool _loading = false;
    std::optional<QString> _error;
    QMap<QString, bool> _preferences;
    QSet<QString> _listedCategories;
    bool _preferenceBusy = false;
    QString _preferenceMessage;
    bool _pushBusy = false;
    bool _pushEnabled = false;
    QString _pushMessage;
    QString _pushToken;
    QHash<QString, qint64> _seenRevisions;
    bool _baselineReady = false;
    int _pollSeconds = pollSecondsDefault;
    bool _active = true;
    bool _disposed = false;
    std::optional<ActivityNotice> _notice;
    std::function<void(const QString&)> _onOpenPeer;
    std::function<void(const QString&)> _onOpenRoom;
    std::function<void()> _onOpenNotifications;
    std::function<bool(const Json&)> _onOpenNotice;
};

} // namespace velk::workspace
