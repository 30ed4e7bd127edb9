/*
 * Keeps the preferences object as one UTF-8 JSON text in the secure store and turns it back into
 * an object on reading. Both directions use the same entry, so a write must be given the complete
 * map: keys left out of it are lost.
 */
#include "workspace/core/store/device_preferences.h"

#include "workspace/core/models/models.h"

namespace velk::workspace {

SecureDevicePreferences::SecureDevicePreferences(std::shared_ptr<platform::SecureStore> store)
    : _store(std::move(store))
{
}

QCoro::Task<Json> SecureDevicePreferences::read()
{
    QCoro::Task<std::optional<QString>> reading = _store->read(entryKey());
    const std::optional<QString> text = co_await std::move(reading);
    if (!text) {
        co_return Json::object();
    }
    // A text that is not JSON fails here and reaches the caller.
    Json stored = models::object(models::decodeJson(text->toUtf8()));
    co_return stored;
}

QCoro::Task<void> SecureDevicePreferences::write(Json preferences)
{
    const QString text = QString::fromUtf8(models::encodeJson(preferences));
    QCoro::Task<void> writing = _store->write(entryKey(), text);
    co_await std::move(writing);
}

} // namespace velk::workspace
