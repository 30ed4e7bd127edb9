#pragma once

// Where the workspace keeps its device preferences: one JSON object with the
// appearance, layout, sound and notification choices and, per member, the
// selected account, bot and review choices.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/secure_store.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace velk::workspace {

class DevicePreferences {
public:
    virtual ~DevicePreferences() = default;
    // The stored object; an empty object when nothing is stored.
    virtual QCoro::Task<Json> read() = 0;
    // Replaces the stored object. `preferences` holds only JSON values.
    virtual QCoro::Task<void> write(Json preferences) = 0;
};

// The preferences as JSON text in the secure store, under one entry shared by
// every member and account of this computer user. Holds no state: every
// instance over the same store addresses the same entry. Failures of the
// store, and stored text that is not JSON, reach the caller.
class SecureDevicePreferences final : public DevicePreferences {
public:
    static QString entryKey() { return QStringLiteral("quenzar.velk.appearance.v1"); }

    explicit SecureDevicePreferences(std::shared_ptr<platform::SecureStore> store);

    // A stored value that is not an object reads as an empty object.
    QCoro::Task<Json> read() override;
    QCoro::Task<void> write(Json preferences) override;

private:
    std::shared_ptr<platform::SecureStore> _store;
};

} // namespace velk::workspace
