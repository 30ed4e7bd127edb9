/*
 * Sets up the store's collaborators and keeps its cache of server reads. The cache is a list in
 * order of use plus an index of iterators into it, and the two must change together. Every lookup
 * through resource() moves the entry to the recent end, and updateResource() goes through it too,
 * so storing a result also counts as a use and may evict another entry.
 */
#include "workspace/core/store/velk_store.h"

#include "workspace/core/bots/tessary_state.h"
#include "workspace/core/models/models.h"

namespace velk::workspace {

VelkStore::VelkStore(std::unique_ptr<VelkApi> api, std::shared_ptr<DevicePreferences> preferenceStore,
                     std::shared_ptr<ResearchCache> researchCache, VelkStoreOptions options, QObject* parent)
    : QObject(parent), _api(std::move(api)), _preferenceStore(std::move(preferenceStore)),
      _researchCache(std::move(researchCache)), _clock(options.clock),
      _journalPhotos(std::move(options.journalPhotos))
{
    if (!_researchCache) {
        _researchCache = std::make_shared<ResearchCache>();
    }
    if (!_clock) {
        _ownClock = std::make_unique<platform::SystemClock>();
        _clock = _ownClock.get();
    }
    if (!_journalPhotos) {
        _journalPhotos = std::make_shared<JournalPhotos>();
    }
    _velkSounds = options.sounds;
    // The clock must be settled by now, since the terminal views are built on it.
    _terminalViews = std::make_unique<TerminalViewCache>(*_clock);
    _savedViews = std::move(options.savedViews);
    // A given clock that also makes timers serves for both, so delayed work follows the same time
    // as the fetch times. Otherwise the store's own system clock supplies the timers.
    _timers = options.timers ? options.timers : dynamic_cast<platform::TimerFactory*>(_clock);
    if (!_timers) {
        if (!_ownClock) {
            _ownClock = std::make_unique<platform::SystemClock>();
        }
        _timers = _ownClock.get();
    }
    _config = models::object(options.config);
    _month = monthStart(nowLocal().date());
}

VelkStore::~VelkStore() = default;

void VelkStore::notifyListeners()
{
    if (!_disposed) {
        Q_EMIT changed();
    }
}

QDateTime VelkStore::nowLocal() const
{
    return QDateTime::fromMSecsSinceEpoch(_clock->nowMillis()).toLocalTime();
}

QDateTime VelkStore::monthStart(const QDate& date)
{
    return QDateTime(QDate(date.year(), date.month(), 1), QTime(0, 0));
}

// --- Resource cache ----------------------------------------------------------

std::shared_ptr<Resource> VelkStore::resource(const QString& key)
{
    std::shared_ptr<Resource> found;
    if (auto at = _resourceIndex.find(key); at != _resourceIndex.end()) {
        found = at.value()->second;
        // The entry is taken out and appended again below; list iterators held for the other keys
        // stay valid through this.
        _resources.erase(at.value());
        _resourceIndex.erase(at);
    } else {
        found = std::make_shared<Resource>();
    }
    _resources.emplace_back(key, found);
    _resourceIndex.insert(key, std::prev(_resources.end()));

    // With 32 entries, a new key makes 33 and the oldest idle one goes. When every other entry is
    // loading or retained, the loop stops and the cache stays above the limit.
    while (int(_resources.size()) > maxResources) {
        auto victim = std::find_if(_resources.begin(), _resources.end(), [&](const ResourceEntry& entry) {
            return entry.first != key && !entry.second->loading && entry.second->retainedViews < 1;
        });
        if (victim == _resources.end()) {
            break;
        }
        // The index entry goes first because its key is read from the list node that the next line
        // destroys.
        _resourceIndex.remove(victim->first);
        _resources.erase(victim);
    }
    return found;
}

QStringList VelkStore::resourceKeys() const
{
    QStringList keys;
    for (const ResourceEntry& entry : _resources) {
        keys.append(entry.first);
    }
    return keys;
}

void VelkStore::clearResources()
{
    _resources.clear();
    _resourceIndex.clear();
}

void VelkStore::removeResource(const QString& key)
{
    if (auto at = _resourceIndex.find(key); at != _resourceIndex.end()) {
        _resources.erase(at.value());
        _resourceIndex.erase(at);
    }
}

void VelkStore::updateResource(const QString& key, Json data)
{
    std::shared_ptr<Resource> target = resource(key);
    // Compared before the data is overwritten or moved from. An equal result on a clean resource
    // notifies nobody, yet still renews the fetch time below.
    const bool changed = target->error.has_value() || target->stale || !target->data
                         || !models::sameJson(*target->data, data);
    // These keys merge the new data into what is held, starting from an empty object, instead of
    // replacing it.
    if (key.startsWith(QLatin1String("tessary:"))) {
        target->data = mergeTessaryProgress(target->data.value_or(Json::object()), data);
    } else {
        target->data = std::move(data);
    }
    target->fetchedAt = _clock->now().toLocalTime();
    target->error.reset();
    target->stale = false;
    if (changed) {
        notifyListeners();
    }
}

} // namespace velk::workspace

#include "moc_velk_store.cpp"
