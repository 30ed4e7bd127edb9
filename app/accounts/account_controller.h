#pragma once

#include "app/accounts/account_api.h"
#include "app/accounts/account_selection_store.h"
#include "app/accounts/readiness.h"
#include "workspace/core/platform/clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace velk::app {

namespace detail {
// One account-list read in flight, awaited by every refresh that overlaps it.
class CatalogRead : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<AccountCatalog> catalog;
    std::exception_ptr failure;
Q_SIGNALS:
    void finished();
};
} // namespace detail

inline const QString noSelectedAccount = QStringLiteral("Add or select a trading account from your signed-in workspace.");
inline const QString accountStatusUnverified =
    QStringLiteral("Velk could not verify the account status. Check your connection and refresh.");
inline const QString selectedAccountChanged = QStringLiteral("The selected account changed. Refresh before continuing.");
inline const QString selectionNotRemembered = QStringLiteral("This device could not remember the selected account.");

// The account list, the selected account and its readiness for one signed-in
// member, behind the account workspace. Emits changed() whenever the fields
// should be read again. Work of an older generation (an earlier refresh, an
// earlier session object, a disposed controller) has no effect.
class AccountController : public QObject {
    Q_OBJECT
public:
    // `api`, `selections` and `timers` must outlive the controller.
    AccountController(VelkAccountApi& api, std::shared_ptr<const AuthSession> session,
                      SecureAccountSelectionStore& selections, platform::TimerFactory& timers,
                      QObject* parent = nullptr);
    ~AccountController() override;

    const std::optional<AccountCatalog>& catalog() const { return _catalog; }
    // Index into the catalog's accounts; -1 when the selected account vanished.
    int selected() const { return _selected; }
    std::optional<VelkAccount> selectedAccount() const;
    const std::optional<Readiness>& readiness() const { return _readiness; }
    const std::optional<QString>& error() const { return _error; }
    bool loading() const { return _loading; }
    const std::optional<QString>& selectionError() const { return _selectionError; }
    // A readiness exists and is still fresh on the device clock.
    bool fresh() const;
    std::shared_ptr<const AuthSession> session() const { return _session; }

    // Reloads the list and the selected account's readiness; `index` selects
    // another account. Dropped while a refresh runs. Never fails.
    QCoro::Task<void> refresh(std::optional<int> index = std::nullopt);
    // Selects the account with this id of the current list, remembers the choice
    // and refreshes, even while another refresh runs.
    QCoro::Task<void> openAccount(QString id);
    // A renewed session of the same member; throws StateError "Account owner
    // changed" for another member.
    void updateSession(std::shared_ptr<const AuthSession> session);
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _refresh(std::optional<int> index, bool navigation);
    // Steps of a refresh after its start; throws the failure to show.
    QCoro::Task<void> _load(quint64 generation, std::optional<int> index, int a, std::optional<QString> previousId,
                            std::optional<QCoro::Task<std::optional<SavedAccountSelection>>> selectionRead,
                            std::shared_ptr<detail::CatalogRead> read);
    QCoro::Task<void> _rememberSelection(VelkAccount account);
    bool _current(quint64 generation) const;
    std::optional<Readiness> _cachedFor(int index) const;
    void _armRecheck(qint64 ms, quint64 generation);

    VelkAccountApi* _api;
    std::shared_ptr<const AuthSession> _session;
    SecureAccountSelectionStore* _selections;
    platform::TimerFactory* _timers;

    bool _selectionApplied = false;
    std::optional<QString> _selectionError;
    std::optional<AccountCatalog> _catalog;
    std::optional<Readiness> _readiness;
    std::optional<QString> _error;
    bool _loading = false;
    int _selected = 0;
    quint64 _generation = 0;
    bool _disposed = false;
    QHash<QString, Readiness> _readinessCache;
    std::shared_ptr<detail::CatalogRead> _pendingCatalog;
    std::unique_ptr<platform::Timer> _recheckTimer;
};

} // namespace velk::app
