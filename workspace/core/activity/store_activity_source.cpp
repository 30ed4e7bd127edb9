/*
 * Adapts the workspace store to the interface the activity works with, forwarding each call to the
 * store or to an object it hands out.
 */
#include "workspace/core/activity/store_activity_source.h"

#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/core/store/velk_store.h"

namespace velk::workspace {

StoreActivitySource::StoreActivitySource(VelkStore& store) : _store(store) {}

QString StoreActivitySource::activityMember() const
{
    // Signed out becomes an empty member, which MemberActivity::enabled() reads as inbox off.
    return _store.signedIn() ? _store.owner() : QString();
}

VelkApi& StoreActivitySource::activityApi()
{
    return _store.api();
}

QMetaObject::Connection StoreActivitySource::listen(QObject* receiver, std::function<void()> onChange)
{
    // Qt drops the connection when receiver is destroyed; the returned handle lets the caller cut
    // it sooner.
    return QObject::connect(&_store, &VelkStore::changed, receiver, std::move(onChange));
}

bool StoreActivitySource::chartAlertShownHere(const QString& activityId) const
{
    return _store.chartAlertShownHere(activityId);
}

void StoreActivitySource::playNotificationSound()
{
    _store.velkSounds().playVelkSound(VelkSound::notification);
}

QCoro::Task<void> StoreActivitySource::saveNotificationEnabled(bool enabled)
{
    return _store.saveNotificationEnabled(enabled);
}

QCoro::Task<Json> StoreActivitySource::readDevicePreferences()
{
    return _store.preferenceStore().read();
}

} // namespace velk::workspace
