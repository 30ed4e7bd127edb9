#pragma once

// What the member activity needs of its workspace store, and nothing more:
// who is signed in, the store's service client, the device's chart-alert
// memory, the notification sound and the device preferences. The workspace
// store provides it through a small adapter; tests provide their own.

#include "workspace/core/models/json.h"

#include <QMetaObject>
#include <QString>

#include <QCoroTask>

#include <functional>

class QObject;

namespace velk::workspace {

class VelkApi;

class ActivityStore {
public:
    virtual ~ActivityStore() = default;

    // The member id while the store is signed in, else the empty text.
    virtual QString activityMember() const = 0;
    // The store's service client; lives as long as the store.
    virtual VelkApi& activityApi() = 0;
    // Calls `onChange` (in `receiver`'s context) on every change the store announces.
    virtual QMetaObject::Connection listen(QObject* receiver, std::function<void()> onChange) = 0;
    // True when this device announced the chart alert of the activity id within
    // the last five minutes.
    virtual bool chartAlertShownHere(const QString& activityId) const = 0;
    // Plays the trade sounds' notification sound (subject to its own gap).
    virtual void playNotificationSound() = 0;
    // Saves the background-alerts switch in the device preferences; completes
    // after the write, whose failure reaches the caller.
    virtual QCoro::Task<void> saveNotificationEnabled(bool enabled) = 0;
    // The stored device preferences (an object); failures reach the caller.
    virtual QCoro::Task<Json> readDevicePreferences() = 0;
};

} // namespace velk::workspace
