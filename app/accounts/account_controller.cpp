/*
 * Keeps one member's account list, selection and readiness in step with the service while
 * refreshes, account changes and session renewals overlap. A refresh takes a new generation
 * number, joins or starts the single list read, settles which account is selected, publishes the
 * list and then loads that account's readiness. Since the controller can be destroyed or overtaken
 * during any wait, the coroutines check a QPointer and then the generation before they store
 * results. Readiness values are cached by account id, so returning to an account can show its last
 * known state while a new one loads.
 */
#include "app/accounts/account_controller.h"

#include <QCoroSignal>

namespace velk::app {

namespace {

// Drives one account-list read to its end, whoever still waits for it.
QCoro::Task<void> runCatalogRead(const VelkAccountApi* api, AuthSession session,
                                 std::shared_ptr<detail::CatalogRead> read)
{
    // Nobody awaits this task, so a failure has to be stored in the read for its waiters. The
    // shared pointer keeps the read alive until the end, even when the controller is gone.
    try {
        read->catalog = co_await api->accounts(std::move(session));
    } catch (...) {
        read->failure = std::current_exception();
    }
    // Set after the result and before the signal, so anyone who sees it finds either a catalog or
    // a failure.
    read->done = true;
    Q_EMIT read->finished();
}

QCoro::Task<AccountCatalog> awaitCatalog(std::shared_ptr<detail::CatalogRead> read)
{
    // finished() is emitted once. A waiter that comes after it, or after a read that completed at
    // once, would wait forever without this test.
    if (!read->done) {
        co_await qCoro(read.get(), &detail::CatalogRead::finished);
    }
    if (read->failure) {
        std::rethrow_exception(read->failure);
    }
    // co_return moves from what it is given: hand it a copy so that every
    // waiter gets the whole list.
    AccountCatalog catalog = *read->catalog;
    co_return catalog;
}

// The saved choice of the member; anything unreadable counts as none.
QCoro::Task<std::optional<SavedAccountSelection>> readSelection(SecureAccountSelectionStore* store, QString owner)
{
    // A saved choice is only a convenience, so a storage or format error must not fail the refresh
    // that asked for it.
    try {
        co_return co_await store->read(std::move(owner));
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

AccountController::AccountController(VelkAccountApi& api, std::shared_ptr<const AuthSession> session,
                                     SecureAccountSelectionStore& selections, platform::TimerFactory& timers,
                                     QObject* parent)
    : QObject(parent), _api(&api), _session(std::move(session)), _selections(&selections), _timers(&timers)
{
}

AccountController::~AccountController() = default;

std::optional<VelkAccount> AccountController::selectedAccount() const
{
    // The index can be -1, or lie past the end: refresh(5) is accepted before the length of the
    // list is known, and a list of three then has no such account.
    if (!_catalog || _selected < 0 || _selected >= _catalog->accounts().size()) {
        return std::nullopt;
    }
    return _catalog->accounts().at(_selected);
}

bool AccountController::fresh() const
{
    return _readiness && _readiness->fresh(_api->clock().device());
}

bool AccountController::_current(quint64 generation) const
{
    // An expired session makes even the newest generation out of date, so results that arrive
    // after the expiry are not stored.
    return !_disposed && generation == _generation && _session->valid(_api->clock());
}

std::optional<Readiness> AccountController::_cachedFor(int index) const
{
    if (!_catalog || index < 0 || index >= _catalog->accounts().size()) {
        return std::nullopt;
    }
    // The cache is keyed by id, so an entry is still found when the account has moved to another
    // position in a new list.
    const auto found = _readinessCache.constFind(_catalog->accounts().at(index).id());
    return found == _readinessCache.constEnd() ? std::nullopt : std::optional<Readiness>(*found);
}

void AccountController::_armRecheck(qint64 ms, quint64 generation)
{
    // Replacing the pointer destroys the previous timer, so at most one recheck is pending.
    _recheckTimer = _timers->createTimer(this);
    _recheckTimer->setSingleShot(true);
    connect(_recheckTimer.get(), &platform::Timer::timeout, this, [this, generation] {
        // Nothing is reloaded: listeners see the readiness turn stale.
        if (_current(generation)) {
            Q_EMIT changed();
        }
    });
    _recheckTimer->start(ms);
}

QCoro::Task<void> AccountController::refresh(std::optional<int> index)
{
    co_await _refresh(index, false);
}

QCoro::Task<void> AccountController::_refresh(std::optional<int> index, bool navigation)
{
    // An account change passes here while a refresh runs; the new generation taken below then
    // makes the running one ineffective.
    if (_loading && !navigation) {
        co_return;
    }
    int a = index.value_or(_selected);
    // The id lets the selection follow the account when the order changes. If index 1 is B in the
    // list A, B and the new list is C, A, B, the selection ends at 2.
    std::optional<QString> previousId;
    if (_catalog && a >= 0 && a < _catalog->accounts().size()) {
        previousId = _catalog->accounts().at(a).id();
    }
    // The list parser accepts at most 100 accounts, so 99 is the highest possible index. The test
    // stands before the generation changes, so a refused index does not disturb a running refresh.
    if (a < 0 || a >= 100) {
        co_return;
    }
    const quint64 generation = ++_generation;
    std::optional<QCoro::Task<std::optional<SavedAccountSelection>>> selectionRead;
    // The saved choice is read alongside the list, and only until one refresh has taken it into
    // account.
    if (!_selectionApplied) {
        selectionRead.emplace(readSelection(_selections, _session->identity().id));
    }
    _recheckTimer.reset();
    _selected = a;
    _loading = true;
    _error.reset();
    // Shows the last known readiness of this account during the load, or none, but not that of the
    // account selected before.
    _readiness = _cachedFor(a);
    Q_EMIT changed();

    QPointer<AccountController> self(this);
    // Overlapping refreshes share one list request. The read is stored before it starts because it
    // runs at once up to its first wait.
    std::shared_ptr<detail::CatalogRead> read = _pendingCatalog;
    if (!read) {
        read = std::make_shared<detail::CatalogRead>();
        _pendingCatalog = read;
        runCatalogRead(_api, *_session, read);
    }
    std::exception_ptr failure;
    try {
        // The failure is kept and handled below, after the check that the controller still exists
        // and this refresh is still the newest.
        co_await _load(generation, index, a, previousId, std::move(selectionRead), read);
    } catch (...) {
        failure = std::current_exception();
    }
    // An overtaken refresh must leave the loading flag and the error alone, since they now belong
    // to the newer one.
    if (!self || !_current(generation)) {
        co_return;
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const AuthFailure& authFailure) {
            _error = authFailure.error();
            const int status = authFailure.status();
            // With these statuses the list and all readiness values are dropped, so nothing read
            // earlier stays on show. Other failures, such as a status of 500, keep the last list
            // next to the error.
            if (status == 401 || status == 402 || status == 403 || status == 409) {
                _catalog.reset();
                _readiness.reset();
                _readinessCache.clear();
            }
        } catch (...) {
            _error = accountStatusUnverified;
        }
    }
    _loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> AccountController::_load(quint64 generation, std::optional<int> index, int a,
                                           std::optional<QString> previousId,
                                           std::optional<QCoro::Task<std::optional<SavedAccountSelection>>> selectionRead,
                                           std::shared_ptr<detail::CatalogRead> read)
{
    QPointer<AccountController> self(this);
    std::optional<AccountCatalog> catalog;
    std::exception_ptr listFailure;
    try {
        catalog = co_await awaitCatalog(read);
    } catch (...) {
        listFailure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Done before a failure is passed on and even for an overtaken refresh, so that the next
    // refresh starts a new read and does not join a finished one. The comparison protects a newer
    // read stored after a session change.
    if (_pendingCatalog == read) {
        _pendingCatalog.reset();
    }
    if (listFailure) {
        std::rethrow_exception(listFailure);
    }
    {
        if (_current(generation) && selectionRead) {
            const std::optional<SavedAccountSelection> saved = co_await std::move(*selectionRead);
            if (!self) {
                co_return;
            }
            if (_current(generation)) {
                // Set even when nothing was saved, so later refreshes do not read the store again.
                _selectionApplied = true;
                // The saved choice counts only when the caller gave no index and no account was
                // selected from an earlier list. Without a match, the index stays as it was.
                if (!index && !previousId && saved) {
                    for (int i = 0; i < catalog->accounts().size(); ++i) {
                        if (saved->matches(catalog->accounts().at(i))) {
                            a = i;
                            break;
                        }
                    }
                }
            }
        }
        if (_current(generation)) {
            _catalog = std::move(catalog);
            _selected = a;
            // The remembered id outranks the index. When that account is missing from the new list
            // the selection becomes -1, so the user is not moved to another account unasked.
            if (previousId) {
                _selected = -1;
                for (int i = 0; i < _catalog->accounts().size(); ++i) {
                    if (_catalog->accounts().at(i).id() == *previousId) {
                        _selected = i;
                        break;
                    }
                }
            }
            // Keep a cached readiness only while its account is still approved and unchanged.
            for (auto it = _readinessCache.begin(); it != _readinessCache.end();) {
                const VelkAccount& cached = it->account();
                const bool kept = std::any_of(_catalog->accounts().begin(), _catalog->accounts().end(),
                                              [&](const VelkAccount& account) {
                                                  return account.id() == it.key() && account.approved()
                                                         && account.login() == cached.login()
                                                         && account.server() == cached.server();
                                              });
                it = kept ? std::next(it) : _readinessCache.erase(it);
            }
            // Looked up again because the selection may have moved and the loop above may have
            // removed the entry.
            _readiness = _cachedFor(_selected);
            Q_EMIT changed();

            // This copy shares its record with the stored catalog, which the readiness read
            // requires. An unapproved account is not asked about, and its cached readiness was
            // removed above.
            const std::optional<VelkAccount> account = selectedAccount();
            if (!account) {
                _error = noSelectedAccount;
            } else if (account->approved()) {
                const Readiness readiness = co_await _api->readiness(*_session, *_catalog, *account);
                if (!self) {
                    co_return;
                }
                if (_current(generation)) {
                    // Checked before storing, so the readiness of another account can enter
                    // neither the display nor the cache.
                    if (!readiness.account().sameAccount(*account)) {
                        throw AuthFailure(selectedAccountChanged);
                    }
                    _readiness = readiness;
                    _readinessCache.insert(account->id(), readiness);
                    _armRecheck(readiness.recheckAfterMs(), generation);
                }
            }
        }
    }
}

QCoro::Task<void> AccountController::openAccount(QString id)
{
    if (!_catalog || !_session->valid(_api->clock())) {
        co_return;
    }
    int index = -1;
    for (int i = 0; i < _catalog->accounts().size(); ++i) {
        if (_catalog->accounts().at(i).id() == id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        co_return;
    }
    // The write starts before the refresh and is awaited after it, so slow storage does not delay
    // the new account. Its failures are handled inside the task and do not reach this point.
    auto remembering = _rememberSelection(_catalog->accounts().at(index));
    co_await _refresh(index, true);
    co_await std::move(remembering);
}

QCoro::Task<void> AccountController::_rememberSelection(VelkAccount account)
{
    QPointer<AccountController> self(this);
    SecureAccountSelectionStore* store = _selections;
    const QString owner = _session->identity().id;
    try {
        // A named value: the compiler mishandles braced temporaries inside co_await.
        SavedAccountSelection selection{account.id(), account.login(), account.server()};
        co_await store->write(owner, std::move(selection));
        if (self && !_disposed) {
            _selectionError.reset();
        }
    } catch (...) {
        if (self && !_disposed) {
            // Kept apart from the load error, which each new refresh clears. The account stays
            // selected for this run although the device did not save it.
            _selectionError = selectionNotRemembered;
            Q_EMIT changed();
        }
    }
}

void AccountController::updateSession(std::shared_ptr<const AuthSession> session)
{
    if (session->identity().id != _session->identity().id) {
        throw StateError(QStringLiteral("Account owner changed"));
    }
    // Compares the pointers: passing the same object again changes nothing, while a new object
    // counts as a renewal even with equal contents.
    if (session != _session) {
        // The running refresh loses its effect and will no longer clear the loading flag, so that
        // is done here. The pending read uses the old session and must not be joined. The list and
        // the selection stay.
        ++_generation;
        _readinessCache.clear();
        _pendingCatalog.reset();
        _readiness.reset();
        _loading = false;
    }
    _session = std::move(session);
}

void AccountController::dispose()
{
    _disposed = true;
    // Coroutines still waiting find their generation out of date and store nothing, and
    // disconnecting silences the listeners at once.
    ++_generation;
    _recheckTimer.reset();
    disconnect(this, &AccountController::changed, nullptr, nullptr);
}

} // namespace velk::app

#include "moc_account_controller.cpp"
