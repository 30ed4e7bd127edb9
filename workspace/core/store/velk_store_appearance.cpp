/*
 * Copies the store's live settings into the preferences document and back. Device-wide values sit
 * at the top level, and a signed-in member's values sit under members, keyed by owner. Saving
 * updates the whole document in memory, then hands a copy of it to a chain of writes. Each write
 * is queued behind the one before, so an older copy does not land over a newer one.
 */
#include "workspace/core/store/velk_store.h"

#include "workspace/core/models/models.h"

namespace velk::workspace {

namespace {

const QString monthFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

} // namespace

Json VelkStore::memberPreferences() const
{
    const QString who = owner();
    if (who.isEmpty()) {
        return Json::object();
    }
    return models::object(models::field(_preferences, "members"), who.toStdString());
}

void VelkStore::_persistAppearance()
{
    _preferences["dark"] = _dark;
    _preferences["glassLevel"] = _glassLevel;
    _preferences["sounds"] = _sounds;
    _preferences["soundVoice"] = models::jsonText(_soundVoice);

    const QString who = owner();
    if (!who.isEmpty()) {
        // Starts from the stored object so that keys set elsewhere, such as botPresets, survive.
        Json mine = memberPreferences();
        mine["accountId"] = models::jsonText(_accountId);
        mine["assistantLanguage"] = models::jsonText(_assistantLanguage);
        mine["period"] = models::jsonText(reviewPeriodName(_homePeriod));
        mine["selectedBot"] = models::jsonText(_selectedBot);
        Json bots = models::object(mine, "accountBots");
        if (!_accountId.isEmpty()) {
            // Remembers the bot per account: with account A1 on tessary, accountBots gains A1 =
            // tessary, and restoring that account prefers this entry over the plain selectedBot.
            bots[_accountId.toStdString()] = models::jsonText(_selectedBot);
        }
        mine["accountBots"] = std::move(bots);
        mine["month"] = models::jsonText(_month.toString(monthFormat));
        Json members = models::object(_preferences, "members");
        members[who.toStdString()] = std::move(mine);
        _preferences["members"] = std::move(members);
    }
    queuePreferencesWrite(_preferences);
}

void VelkStore::_restoreAppearance()
{
    const Json mine = memberPreferences();
    _accountId = models::textValue(mine, "accountId", QString());
    _api->setAccountId(_accountId);
    _assistantLanguage = models::textValue(mine, "assistantLanguage", QString()) == QLatin1String("km")
                             ? QStringLiteral("km")
                             : QStringLiteral("en");
    const QString accountBot =
        models::textValue(models::object(mine, "accountBots"), _accountId.toStdString(), QString());
    _selectedBot = !accountBot.isEmpty() ? accountBot : models::textValue(mine, "selectedBot", defaultBot());
    _homePeriod = reviewPeriodNamed(models::textValue(mine, "period", QString())).value_or(ReviewPeriod::month);
    // The text carries no offset, so it is read as local time. Text that does not parse, such as
    // an empty one, leaves _month as it was.
    const QDateTime stored = QDateTime::fromString(models::textValue(mine, "month", QString()), Qt::ISODateWithMs);
    if (stored.isValid()) {
        _month = monthStart(stored.date());
    }
}

std::shared_ptr<AsyncStep> VelkStore::queuePreferencesWrite(Json copy)
{
    // Captures the preference store rather than this, so a waiting write does not depend on
    // VelkStore still existing.
    std::shared_ptr<AsyncStep> step = AsyncStep::after(
        _preferencesChain, [store = _preferenceStore, copy = std::move(copy)] { return writePreferences(store, copy); });
    _preferencesChain = step;
    return step;
}

QCoro::Task<void> VelkStore::writePreferences(std::shared_ptr<DevicePreferences> store, Json copy)
{
    QCoro::Task<void> writing = store->write(std::move(copy));
    co_await std::move(writing);
}

} // namespace velk::workspace
