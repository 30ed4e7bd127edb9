/*
 * Keeps hosted stores by account and login server, so that callers asking for the same key under
 * one session object share a single making. Each making is a FamiliarStoreFuture in _futures,
 * ordered from least to most recently used; on success arrived() also lists its store in _stores,
 * while _snapshots holds captured reads for keys without a future. acquire() starts or reuses a
 * making, cached() hands out finished stores only, and a changed session object empties the lease.
 * Nothing is locked, so all calls belong on one thread.
 */
#include "app/familiar/familiar_store_lease.h"

#include "workspace/core/service/service_io.h"

#include <algorithm>

namespace velk::app {

using workspace::ReadPresentationSnapshot;

// --- FamiliarStoreFuture ---------------------------------------------------------

FamiliarStoreFuture::FamiliarStoreFuture() : _completion(std::make_shared<workspace::Completion>()) {}

// track() runs detached and holds the future itself, so the making finishes even if the caller
// drops the result. The future may already be done on return.
std::shared_ptr<FamiliarStoreFuture> FamiliarStoreFuture::start(QCoro::Task<std::shared_ptr<FamiliarStore>> making)
{
    auto future = std::make_shared<FamiliarStoreFuture>();
    track(std::move(making), future);
    return future;
}

QCoro::Task<void> FamiliarStoreFuture::track(QCoro::Task<std::shared_ptr<FamiliarStore>> making,
                                             std::shared_ptr<FamiliarStoreFuture> future)
{
    try {
        std::shared_ptr<FamiliarStore> store = co_await std::move(making);
        future->_store = std::move(store);
    } catch (...) {
        future->_failure = std::current_exception();
    }
    future->finish();
}

void FamiliarStoreFuture::finish()
{
    // Set before the callbacks run, so whenDone() called from one of them answers at once. The
    // completion is finished last: arrived() has then registered the store before anyone suspended
    // in wait() resumes.
    _done = true;
    const std::vector<std::function<void(const FamiliarStoreFuture&)>> then = std::exchange(_then, {});
    for (const auto& run : then) {
        run(*this);
    }
    _completion->finish();
}

void FamiliarStoreFuture::whenDone(std::function<void(const FamiliarStoreFuture&)> then)
{
    if (_done) {
        then(*this);
        return;
    }
    _then.push_back(std::move(then));
}

// Several callers may wait on one future; each gets the same store or the same exception. The
// shared pointer parameter keeps the future alive across the wait.
QCoro::Task<std::shared_ptr<FamiliarStore>> FamiliarStoreFuture::wait(std::shared_ptr<FamiliarStoreFuture> future)
{
    if (!future->_done) {
        QCoro::Task<void> ending = workspace::awaitCompletion(future->_completion);
        co_await std::move(ending);
    }
    if (future->_failure) {
        std::rethrow_exception(future->_failure);
    }
    std::shared_ptr<FamiliarStore> store = future->_store;
    co_return store;
}

// --- FamiliarStoreLease ----------------------------------------------------------

namespace {

template <typename Entries, typename Key>
auto findKey(Entries& entries, const Key& key)
{
    return std::find_if(entries.begin(), entries.end(), [&key](const auto& entry) { return entry.first == key; });
}

} // namespace

// _self holds this object's address. Futures and makings refer to it weakly, so a failed lock()
// tells them that the lease is gone.
FamiliarStoreLease::FamiliarStoreLease(const VelkClock& clock)
    : _clock(&clock), _self(std::make_shared<FamiliarStoreLease*>(this))
{
}

FamiliarStoreLease::~FamiliarStoreLease()
{
    dispose();
    _self.reset();
}

bool FamiliarStoreLease::valid(const std::shared_ptr<const AuthSession>& session) const
{
    return session && session->valid(*_clock);
}

bool FamiliarStoreLease::equivalent(const std::shared_ptr<const AuthSession>& session) const
{
    // Both sessions must still be valid. Different objects with the same encoding and name count
    // as equivalent, which lets acquire() carry snapshots over.
    return valid(_session) && valid(session) && _session->encode() == session->encode()
        && _session->identity().name == session->identity().name;
}

std::shared_ptr<FamiliarStoreFuture> FamiliarStoreLease::acquire(std::optional<QString> accountId,
                                                                 std::optional<QString> loginServer, Factory factory,
                                                                 std::shared_ptr<const AuthSession> session)
{
    // Compared by pointer: even an equivalent new session drops the stores, as they were made
    // under the old one. Snapshots are captured first because dispose() clears both stores and
    // snapshots.
    if (session != _session) {
        // An equivalent session keeps what the member last saw: the snapshots
        // still held and the recent reads of every ready store, which replace
        // a held snapshot of the same key in its place.
        std::vector<SnapshotEntry> carried;
        if (equivalent(session)) {
            carried = _snapshots;
            for (const FutureEntry& entry : _futures) {
                const auto ready = findKey(_stores, entry.first);
                if (ready == _stores.end()) {
                    continue;
                }
                std::optional<ReadPresentationSnapshot> snapshot = ready->second->captureReadPresentation();
                if (!snapshot) {
                    continue;
                }
                const auto held = findKey(carried, entry.first);
                if (held != carried.end()) {
                    held->second = std::move(*snapshot);
                } else {
                    carried.emplace_back(entry.first, std::move(*snapshot));
                }
            }
        }
        dispose();
        _session = session;
        _snapshots = std::move(carried);
    }
    deactivateOtherAccounts(accountId);

    const Key key{std::move(accountId), std::move(loginServer)};
    const auto existing = findKey(_futures, key);
    if (existing != _futures.end()) {
        // Copied first, since touch() rearranges _futures and invalidates the iterator.
        std::shared_ptr<FamiliarStoreFuture> future = existing->second;
        touch(key);
        return future;
    }

    std::optional<ReadPresentationSnapshot> snapshot;
    const auto held = findKey(_snapshots, key);
    if (held != _snapshots.end()) {
        // Moving the snapshot out keeps a key in only one of the two lists, so the limit does not
        // count it twice.
        snapshot = std::move(held->second);
        _snapshots.erase(held);
    }
    std::shared_ptr<FamiliarStoreFuture> future
        = FamiliarStoreFuture::start(chained(std::move(factory), std::move(snapshot), _self, session));
    _futures.emplace_back(key, future);

    // Snapshots go before any store.
    while (_futures.size() + _snapshots.size() > std::size_t(limit)) {
        if (!_snapshots.empty()) {
            _snapshots.erase(_snapshots.begin());
        } else {
            remove(_futures.front().first);
        }
    }

    // Registered after the entry is in _futures, because a making that is already finished calls
    // arrived() immediately, and arrived() ignores a future it cannot find there.
    future->whenDone([lease = std::weak_ptr<FamiliarStoreLease*>(_self), key](const FamiliarStoreFuture& done) {
        if (const std::shared_ptr<FamiliarStoreLease*> alive = lease.lock()) {
            (*alive)->arrived(key, done);
        }
    });
    return future;
}

QCoro::Task<std::shared_ptr<FamiliarStore>> FamiliarStoreLease::chained(
    Factory factory, std::optional<ReadPresentationSnapshot> snapshot, std::weak_ptr<FamiliarStoreLease*> lease,
    std::shared_ptr<const AuthSession> session)
{
    // Called inside the coroutine, so an exception from the factory ends up in the future instead
    // of escaping acquire().
    QCoro::Task<std::shared_ptr<FamiliarStore>> making = factory();
    std::shared_ptr<FamiliarStore> store = co_await std::move(making);
    if (snapshot) {
        const std::shared_ptr<FamiliarStoreLease*> alive = lease.lock();
        // The session may have changed or expired during the wait; the snapshot is restored only
        // under the session this making began with.
        if (alive && (*alive)->_session == session && (*alive)->valid(session)) {
            store->restoreReadPresentation(*snapshot);
        }
    }
    co_return store;
}

void FamiliarStoreLease::arrived(const Key& key, const FamiliarStoreFuture& future)
{
    // An entry replaced or removed meanwhile is never written back; its
    // removal disposes the store.
    const auto entry = findKey(_futures, key);
    // Checks the future's address as well as the key, since after a session change the same key
    // can belong to a newer making.
    if (entry == _futures.end() || entry->second.get() != &future) {
        return;
    }
    if (future.store()) {
        _stores.emplace_back(key, future.store());
        return;
    }
    // A failed future is forgotten, so that the next acquire tries again.
    _futures.erase(entry);
    const auto ready = findKey(_stores, key);
    if (ready != _stores.end()) {
        _stores.erase(ready);
    }
}

std::shared_ptr<FamiliarStore> FamiliarStoreLease::cached(const std::optional<QString>& accountId,
                                                          const std::optional<QString>& loginServer,
                                                          const std::shared_ptr<const AuthSession>& session)
{
    // An unusable session returns before any command channel is reset. Otherwise the other
    // accounts are deactivated even when no store is ready for this key, as while one is still
    // being made.
    if (!session || session != _session || !valid(session)) {
        return nullptr;
    }
    const Key key{accountId, loginServer};
    const auto ready = findKey(_stores, key);
    std::shared_ptr<FamiliarStore> store = ready != _stores.end() ? ready->second : nullptr;
    deactivateOtherAccounts(accountId);
    if (store) {
        touch(key);
    }
    return store;
}

void FamiliarStoreLease::retainAccounts(const QList<VelkAccount>& accounts)
{
    std::vector<Key> keep;
    for (const VelkAccount& account : accounts) {
        // Must match the loginServer text given to acquire(): login "5001" on server "Demo" gives
        // "5001|Demo". If the listed server changes, the old key no longer matches and is removed.
        keep.push_back(Key{account.id(), account.login() + u'|' + account.server()});
    }
    QList<Key> keys = futureKeys();
    for (const Key& key : snapshotKeys()) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    for (const Key& key : keys) {
        // Keys without an account stay, whatever the list contains.
        if (key.account && std::find(keep.begin(), keep.end(), key) == keep.end()) {
            remove(key);
        }
    }
}

void FamiliarStoreLease::deactivateOtherAccounts(const std::optional<QString>& accountId)
{
    for (const StoreEntry& entry : _stores) {
        // Compares the account alone, so a store of the same account with another login server
        // keeps its channel.
        if (entry.first.account != accountId) {
            entry.second->api().resetCommandChannel();
        }
    }
}

void FamiliarStoreLease::dispose()
{
    // Iterates over copied keys because remove() erases from _futures. The lease stays usable
    // afterwards: acquire() calls this and continues with the new session.
    for (const Key& key : futureKeys()) {
        remove(key);
    }
    _session.reset();
    _snapshots.clear();
}

void FamiliarStoreLease::remove(const Key& key)
{
    std::shared_ptr<FamiliarStoreFuture> taken;
    if (const auto entry = findKey(_futures, key); entry != _futures.end()) {
        taken = entry->second;
        _futures.erase(entry);
    }
    if (const auto ready = findKey(_stores, key); ready != _stores.end()) {
        _stores.erase(ready);
    }
    if (const auto held = findKey(_snapshots, key); held != _snapshots.end()) {
        _snapshots.erase(held);
    }
    // A finished store is disposed here at once, a running making's store when it arrives. Its
    // arrived() callback no longer finds a matching entry, so the store is not listed again.
    if (taken) {
        // A failure of a store that nobody waits for any more is of no interest.
        taken->whenDone([](const FamiliarStoreFuture& done) {
            if (done.store()) {
                done.store()->dispose();
            }
        });
    }
}

void FamiliarStoreLease::touch(const Key& key)
{
    const auto entry = findKey(_futures, key);
    if (entry == _futures.end()) {
        return;
    }
    // The back is the most recently used end, so a key moves there each time its store is asked
    // for.
    FutureEntry moved = std::move(*entry);
    _futures.erase(entry);
    _futures.push_back(std::move(moved));
}

QList<FamiliarStoreLease::Key> FamiliarStoreLease::futureKeys() const
{
    QList<Key> keys;
    for (const FutureEntry& entry : _futures) {
        keys.append(entry.first);
    }
    return keys;
}

QList<FamiliarStoreLease::Key> FamiliarStoreLease::snapshotKeys() const
{
    QList<Key> keys;
    for (const SnapshotEntry& entry : _snapshots) {
        keys.append(entry.first);
    }
    return keys;
}

} // namespace velk::app
