#pragma once

#include "workspace/core/platform/secure_store.h"
#include "workspace/core/service/session_vault.h"

#include <memory>

namespace velk::workspace {

// The pending trading commands in the system keychain, under one entry. The
// client never clears it: a record leaves only when its outcome is known.
class SecureTradingVault final : public SessionVault {
public:
    static QString entryKey() { return QStringLiteral("quenzar.velk.pending-trading.v1"); }

    explicit SecureTradingVault(std::shared_ptr<platform::SecureStore> store);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString text) override;
    QCoro::Task<void> clear() override;

private:
    std::shared_ptr<platform::SecureStore> _store;
};

} // namespace velk::workspace
