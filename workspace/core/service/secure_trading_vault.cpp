#include "workspace/core/service/secure_trading_vault.h"

namespace velk::workspace {

SecureTradingVault::SecureTradingVault(std::shared_ptr<platform::SecureStore> store) : _store(std::move(store)) {}

QCoro::Task<std::optional<QString>> SecureTradingVault::read()
{
    // The store is held for the whole call, even if the vault goes first.
    std::shared_ptr<platform::SecureStore> store = _store;
    std::optional<QString> text = co_await store->read(entryKey());
    co_return text;
}

QCoro::Task<void> SecureTradingVault::write(QString text)
{
    std::shared_ptr<platform::SecureStore> store = _store;
    co_await store->write(entryKey(), std::move(text));
}

QCoro::Task<void> SecureTradingVault::clear()
{
    std::shared_ptr<platform::SecureStore> store = _store;
    co_await store->remove(entryKey());
}

} // namespace velk::workspace
