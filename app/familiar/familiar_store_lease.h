#pragma once

#include "app/accounts/account_api.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "app/familiar/familiar_store.h"
#include "workspace/core/store/read_presentation.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velk::workspace {
class Completion;
}

namespace velk::app {

// A hosted store on its way, which any number of callers may await.
class FamiliarStoreFuture {
public:
    // Runs `making` (a task starts at once) and tracks its outcome.
    static std::shared_ptr<FamiliarStoreFuture> start(QCoro::Task<std::shared_ptr<FamiliarStore>> making);

    bool isDone() const { return _done; }
    // The delivered store; null while pending and after a failure.
    const std::shared_ptr<FamiliarStore>& store() const { return _store; }
    std::exception_ptr failure() const { return _failure; }

    // Completes with the store, or rethrows the failure.
    static QCoro::Task<std::shared_ptr<FamiliarStore>> wait(std::shared_ptr<FamiliarStoreFuture> future);
    // Runs `then` once the future has ended (at once when it has).
    void whenDone(std::function<void(const FamiliarStoreFuture&)> then);

    FamiliarStoreFuture();

private:
    static QCoro::Task<void> track(QCoro::Task<std::shared_ptr<FamiliarStore>> making,
                                   std::shared_ptr<FamiliarStoreFuture> future);
    void finish();

    std::shared_ptr<workspace::Completion> _completion;
    std::vector<std::function<void(const FamiliarStoreFuture&)>> _then;
    std::shared_ptr<FamiliarStore> _store;
    std::exception_ptr _failure;
    bool _done = false;
};

// The hosted stores of one sign-in session, so that switching between a few
// accounts finds each workspace as it was. At most three stores and saved
// read snapshots together stay; a new session object disposes every store,
// carrying the recent reads over when the new session is equivalent (the same
// cookie, member and name). Only the shown account keeps a trading command
// channel. All calls come from the UI thread.
class FamiliarStoreLease {
public:
    static constexpr int limit = 3;

    // An account id (none without account) and its "login|server" text.
    struct Key {
        std::optional<QString> account;
        std::optional<QString> loginServer;
        bool operator==(const Key&) const = default;
    };
    using Factory = std::function<QCoro::Task<std::shared_ptr<FamiliarStore>>()>;

    // `clock` judges the sessions' validity; it must outlive the lease.
    explicit FamiliarStoreLease(const VelkClock& clock);
    ~FamiliarStoreLease();
    FamiliarStoreLease(const FamiliarStoreLease&) = delete;
    FamiliarStoreLease& operator=(const FamiliarStoreLease&) = delete;

    // The store of the key for `session`: the one made or on its way, else a
    // new one from `factory`. The very future object is given again for a
    // key that has one, whatever its state; a failed one is forgotten, so
    // that the next call runs the factory again.
    std::shared_ptr<FamiliarStoreFuture> acquire(std::optional<QString> accountId, std::optional<QString> loginServer,
                                                 Factory factory, std::shared_ptr<const AuthSession> session);
    // The ready store of the key, or null; only for the lease's own, still
    // valid session object (anything else changes nothing).
    std::shared_ptr<FamiliarStore> cached(const std::optional<QString>& accountId,
                                          const std::optional<QString>& loginServer,
                                          const std::shared_ptr<const AuthSession>& session);
    // Drops every key whose account is no longer among `accounts` (with the
    // same id, login and server); the key without account stays.
    void retainAccounts(const QList<VelkAccount>& accounts);
    // Closes the trading command channel of every ready store of another
    // account; the stores stay, pending ones are not touched.
    void deactivateOtherAccounts(const std::optional<QString>& accountId);
    // Disposes every store (once it arrives) and forgets the session and the
    // snapshots. The lease can be used again afterwards.
    void dispose();

    const std::shared_ptr<const AuthSession>& session() const { return _session; }
    // The keys with a store future, least recently used first.
    QList<Key> futureKeys() const;
    // The keys with a carried read snapshot, oldest first.
    QList<Key> snapshotKeys() const;

private:
    using FutureEntry = std::pair<Key, std::shared_ptr<FamiliarStoreFuture>>;
    using StoreEntry = std::pair<Key, std::shared_ptr<FamiliarStore>>;
    using SnapshotEntry = std::pair<Key, workspace::ReadPresentationSnapshot>;

    static QCoro::Task<std::shared_ptr<FamiliarStore>> chained(
        Factory factory, std::optional<workspace::ReadPresentationSnapshot> snapshot,
        std::weak_ptr<FamiliarStoreLease*> lease, std::shared_ptr<const AuthSession> session);
    void arrived(const Key& key, const FamiliarStoreFuture& future);
    bool valid(const std::shared_ptr<const AuthSession>& session) const;
    bool equivalent(const std::shared_ptr<const AuthSession>& session) const;
    void remove(const Key& key);
    void touch(const Key& key);

    const VelkClock* _clock;
    std::shared_ptr<const AuthSession> _session;
    std::vector<FutureEntry> _futures;
    std::vector<StoreEntry> _stores;
    std::vector<SnapshotEntry> _snapshots;
    // Completions that arrive after the lease is gone find it empty.
    std::shared_ptr<FamiliarStoreLease*> _self;
};

} // namespace velk::app
