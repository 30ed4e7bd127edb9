#pragma once

#include "app/auth/secure_session_vault.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/service/session_vault.h"

#include <QStandardPaths>
#include <QString>

#include <memory>
#include <optional>

namespace velk::app {

// The one keychain entry of every hosted store's pending trades: a JSON
// object from account id to that account's pending-trade record.
inline const QString pendingTradingVaultKey
    = QStringLiteral("quenzar.native.preview.original-ui.pending-trading.v1");

// The refusal of a vault that belongs to no trading account.
inline const QString pendingTradingWithoutAccount
    = QStringLiteral("Pending trades are kept only for a selected trading account.");

// The pending-trade vault of one hosted store. Each account sees and changes
// only its own entry of the shared object; the records are what keeps a trade
// with an uncertain outcome from being sent twice, so no account may touch
// another's.
//
// Every operation of every vault of the process runs on one queue, one after
// another, so that two stores never interleave their read-modify-write of the
// one entry. A failed operation fails only its caller; the next one runs.
class PreviewTradingVault final : public workspace::SessionVault {
public:
    PreviewTradingVault(std::optional<QString> accountId, std::shared_ptr<platform::SecureStore> store,
                        QString supportFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    const std::optional<QString>& accountId() const { return _accountId; }

    // The stored object reduced to this account's entry ("{}" without one);
    // the stored text unchanged for a vault without account, and nothing when
    // nothing is stored. Stored text that is not JSON fails.
    QCoro::Task<std::optional<QString>> read() override;
    // Stores this account's entry of `text` (a JSON object) in the shared
    // object, or removes the account's entry when `text` has none. Other
    // accounts' entries stay as they are. Either text not being JSON fails.
    // Without an account: StateError, and nothing is stored.
    QCoro::Task<void> write(QString text) override;
    // Removes this account's entry only. Without an account: StateError.
    QCoro::Task<void> clear() override;

    // Starts the process-wide queue afresh, for tests that must not wait on
    // an operation another test left behind.
    static void resetQueue();

private:
    std::optional<QString> _accountId;
    std::shared_ptr<platform::SecureStore> _store;
    SecureSessionVault _entry;
};

} // namespace velk::app
