/*
 * Turns the store's cached reads into compact texts that can be saved or carried over, and puts
 * such texts back into the cache. _readViews picks the entries worth keeping; saveReadViews queues
 * them as one write, while captureReadPresentation hands them over in memory together with the
 * terminal views. Both restore paths insist on the same owner and account and mark what they fill
 * as stale, so the next load of such a key asks again. readView and attachPresentationSession
 * suspend, and afterwards compare generation counters, because the session or account may have
 * changed meanwhile.
 */
#include "workspace/core/store/velk_store.h"

#include "workspace/core/models/models.h"

#include <algorithm>
#include <cmath>

namespace velk::workspace {

namespace {

// Reads that failed with these are never shown again from disk or carried over.
bool refusedRead(const std::optional<VelkApiError>& error)
{
    if (!error) {
        return false;
    }
    const int status = error->status();
    return status == 401 || status == 402 || status == 403 || status == 409;
}

qsizetype rowsOf(const Json& data, std::string_view key)
{
    const Json& rows = models::field(data, key);
    return rows.is_array() ? qsizetype(rows.size()) : 0;
}

qsizetype charsOf(const ReadViewTexts& views)
{
    qsizetype total = 0;
    for (const ReadViewText& view : views) {
        total += view.text.size();
    }
    return total;
}

// One queued write; its failure is dropped so that the chain stays usable.
QCoro::Task<void> writeQuietly(std::shared_ptr<SavedReadViews> savedViews, QString owner, QString account,
                               ReadViewTexts views, int generation)
{
    try {
        auto writing = savedViews->write(std::move(owner), std::move(account), std::move(views), generation);
        co_await std::move(writing);
    } catch (...) {
    }
}

} // namespace

// Collects views of the current account that were fetched no longer than maxAge ago. The walk
// starts at the back of _resources, so when maxViews or the character budget runs out, entries
// nearer the front lose.
ReadViewTexts VelkStore::_readViews(std::chrono::milliseconds maxAge) const
{
    ReadViewTexts views;
    qsizetype total = 0;
    const qint64 now = _clock->nowMillis();
    for (auto entry = _resources.rbegin(); entry != _resources.rend() && views.size() < SavedReadViews::maxViews;
         ++entry) {
        const QString& key = entry->first;
        const Resource& resource = *entry->second;
        if (!SavedReadViews::holds(key, _accountId) || !resource.fetchedAt || !resource.data
            || now - resource.fetchedAt->toMSecsSinceEpoch() > maxAge.count() || refusedRead(resource.error)) {
            continue;
        }
        // A huge view is skipped before it costs an encoding.
        const qsizetype estimate = (rowsOf(*resource.data, "trades") + rowsOf(*resource.data, "transactions"))
                * SavedReadViews::estimatedRowChars
            + total;
        // Goes on instead of stopping, since a smaller view further along may still fit into the
        // rest of the budget.
        if (estimate > SavedReadViews::maxSaveChars) {
            continue;
        }
        QString text = restrictedSavedViewText(*resource.data);
        // The estimate counts just the rows of two lists, so the real length is checked too, for
        // this view and for the sum.
        if (text.size() > SavedReadViews::maxViewChars || total + text.size() > SavedReadViews::maxSaveChars) {
            continue;
        }
        total += text.size();
        views.append({key, *resource.fetchedAt, std::move(text)});
    }
    return views;
}

// Encodes the views now and chains their write behind the earlier ones, so writes run in the order
// of the calls. Owner, account and epoch are captured at the same moment, so a later account
// change cannot relabel a queued write. When nothing may be saved, the existing chain is returned
// and a caller can still wait for earlier writes.
std::shared_ptr<AsyncStep> VelkStore::saveReadViews()
{
    if (_saveTimer) {
        _saveTimer->stop();
    }
    const QString member = owner();
    if (!_savedViews || _disposed || !_signedIn || member.isEmpty() || _accountId.isEmpty()) {
        return _saveChain;
    }
    ReadViewTexts views = _readViews(std::chrono::milliseconds(SavedReadViews::maxSavedAgeMs));
    // Remembers when a large save was made, so that _saveReadViewsSoon can space out the next one;
    // a smaller save lifts that limit.
    if (charsOf(views) > SavedReadViews::largeSaveChars) {
        _largeSaveAt = _clock->nowMillis();
    } else {
        _largeSaveAt.reset();
    }
    _saveChain = AsyncStep::after(_saveChain, [savedViews = _savedViews, member, account = _accountId,
                                               views = std::move(views), epoch = _savedViewsEpoch] {
        return writeQuietly(savedViews, member, account, views, epoch);
    });
    return _saveChain;
}

// Restarts a single-shot timer on each call, so a burst of changes ends in one save after the last
// of them.
void VelkStore::_saveReadViewsSoon()
{
    if (!_savedViews || _disposed) {
        return;
    }
    qint64 delay = savedViewsDelayMs;
    if (_largeSaveAt) {
        // If the spacing were 60000 ms and 20000 ms had passed since the large save, left would be
        // 40000. Once the spacing is over, left is zero or negative and the normal delay applies.
        const qint64 left = largeSavedViewsEveryMs - (_clock->nowMillis() - *_largeSaveAt);
        delay = std::max(left, savedViewsDelayMs);
    }
    if (!_saveTimer) {
        _saveTimer = _timers->createTimer(this);
        _saveTimer->setSingleShot(true);
        connect(_saveTimer.get(), &platform::Timer::timeout, this, [this] { saveReadViews(); });
    }
    _saveTimer->stop();
    _saveTimer->start(delay);
}

void VelkStore::restoreSavedReadViews(const SavedReadViewSet& set)
{
    const QString member = owner();
    if (_disposed || !_signedIn || member.isEmpty() || _accountId.isEmpty() || member != set.owner
        || _accountId != set.account) {
        return;
    }
    bool filled = false;
    for (const SavedReadView& view : set.views) {
        if (!SavedReadViews::holds(view.key, _accountId)) {
            continue;
        }
        const std::shared_ptr<Resource> target = resource(view.key);
        // Data or an error already in memory wins over the saved copy; old rows must not cover up
        // a refusal.
        if (target->data || target->error) {
            continue;
        }
        Json data = restrictSavedView(view.data);
        data["stale"] = true;
        target->data = std::move(data);
        target->fetchedAt = view.at;
        // This flag makes startRead fetch again, while the "stale" field set above travels inside
        // the data to whoever shows it.
        target->stale = true;
        filled = true;
    }
    if (filled) {
        notifyListeners();
    }
}

std::optional<ReadPresentationSnapshot> VelkStore::captureReadPresentation() const
{
    const QString member = owner();
    if (member.isEmpty() || _accountId.isEmpty()) {
        return std::nullopt;
    }
    return ReadPresentationSnapshot{member, _accountId,
                                    _readViews(std::chrono::milliseconds(SavedReadViews::maxCarriedAgeMs)),
                                    std::shared_ptr<const TerminalViewCache>(_terminalViews->copyFor(member, _accountId))};
}

// Unlike restoreSavedReadViews, this replaces data the target already has, and it does not notify
// listeners itself.
void VelkStore::restoreReadPresentation(const ReadPresentationSnapshot& snapshot)
{
    const QString member = owner();
    if (!_signedIn || member != snapshot.owner || _accountId != snapshot.account) {
        return;
    }
    const qint64 now = _clock->nowMillis();
    for (const ReadViewText& view : snapshot.views) {
        if (!SavedReadViews::holds(view.key, _accountId)
            || now - view.at.toMSecsSinceEpoch() > SavedReadViews::maxCarriedAgeMs) {
            continue;
        }
        Json data = Json::object();
        try {
            data = models::object(models::decodeJson(view.text.toUtf8()));
        } catch (const models::JsonDecodeError&) {
        }
        data["stale"] = true;
        const std::shared_ptr<Resource> target = resource(view.key);
        target->data = std::move(data);
        target->fetchedAt = view.at;
        target->stale = true;
    }
    if (snapshot.terminalViews) {
        _terminalViews->restoreFrom(*snapshot.terminalViews, member, _accountId);
    }
}

// Returns a copy of the loaded data or throws. Data is checked before the error, so a failed
// refresh that kept older data still yields that data.
QCoro::Task<Json> VelkStore::readView(QString key, QString path, bool force, std::chrono::milliseconds maxAge)
{
    QPointer<VelkStore> self(this);
    const quint64 session = _sessionGeneration;
    const quint64 account = _accountGeneration;
    LoadOptions options;
    options.force = force;
    options.maxAge = maxAge;
    auto loading = load(key, path, options);
    co_await std::move(loading);
    // The self test has to come first: the generations are members and cannot be read once the
    // store is gone.
    if (!self || _sessionGeneration != session || _accountGeneration != account) {
        throw VelkApiError(QStringLiteral("Your selected account changed. Reopen this view."), 409, false);
    }
    const std::shared_ptr<Resource> target = resource(key);
    if (target->data) {
        Json data = *target->data;
        co_return data;
    }
    if (target->error) {
        throw VelkApiError(*target->error);
    }
    throw VelkApiError(QStringLiteral("This view could not be loaded. Please retry."), 0, false);
}

QCoro::Task<void> VelkStore::attachPresentationSession(Json config, Json member, QString accountId, VelkSession session)
{
    QPointer<VelkStore> self(this);
    // Raising both generations before the first suspension makes reads of the previous session
    // fail their checks when their replies arrive.
    const quint64 generation = ++_sessionGeneration;
    ++_accountGeneration;
    forgetSessionCaches();
    _api->setSession(std::move(session));
    _member = models::object(member);
    _config = models::object(config);
    _preview = false;
    _signedIn = true;

    Json preferences = Json::object();
    try {
        auto reading = _preferenceStore->read();
        preferences = models::object(co_await std::move(reading));
    } catch (...) {
        preferences = Json::object();
    }
    // Another session change (or the end of the store) took over meanwhile.
    if (!self || _disposed || _sessionGeneration != generation) {
        co_return;
    }
    _preferences = std::move(preferences);
    _dark = models::isTrue(_preferences, "dark");
    const std::optional<double> glass = models::number(_preferences, "glassLevel");
    // The level ends up as 0, 1 or 2: 2.7 is cut to 2, 5 is clamped to 2, -1 becomes 0, and a
    // missing value gives 1.
    _glassLevel = glass ? int(std::clamp(std::trunc(*glass), 0.0, 2.0)) : 1;
    _restoreAppearance();
    _restoreSounds();
    _accountId = accountId;
    _api->setAccountId(accountId);
}

} // namespace velk::workspace
