#pragma once

// The workspace store as the member activity sees it.

#include "workspace/core/activity/activity_store.h"

namespace velk::workspace {

class VelkStore;

class StoreActivitySource final : public ActivityStore {
public:
    // `store` must outlive this object.
    explicit StoreActivitySource(VelkStore& store);

    QString activityMember() const override;
    VelkApi& activityApi() override;
    QMetaObject::Connection listen(QObject* receiver, std::function<void()> onChange) override;
    bool chartAlertShownHere(const QString& activityId) const override;
    void playNotificationSound() override;
    QCoro::Task<void> saveNotificationEnabled(bool enabled) override;
    QCoro::Task<Json> readDevicePreferences() override;

private:
    VelkStore& _store;
};

} // namespace velk::workspace
