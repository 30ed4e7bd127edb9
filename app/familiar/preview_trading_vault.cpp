#include "app/familiar/preview_trading_vault.h"

#include "app/auth/auth_errors.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/async_step.h"

namespace velk::app {

using workspace::AsyncStep;

namespace {

// The end of the last queued vault operation of the process.
std::shared_ptr<AsyncStep>& vaultQueue()
{
    static std::shared_ptr<AsyncStep> queue = AsyncStep::finished();
    return queue;
}

// Queues `work` behind every earlier vault operation and gives its own step,
// which carries its failure; the queue itself ignores it.
std::shared_ptr<AsyncStep> serial(std::function<QCoro::Task<void>()> work)
{
    std::shared_ptr<AsyncStep> step = AsyncStep::after(vaultQueue(), std::move(work));
    vaultQueue() = step;
    return step;
}

Json storedObject(const std::optional<QString>& text)
{
    return text ? models::object(models::decodeJson(text->toUtf8())) : Json::object();
}

// The store is held by the caller's copy; `entry` only points at it.
QCoro::Task<void> readEntry(SecureSessionVault entry, std::shared_ptr<platform::SecureStore> store,
                            std::optional<QString> accountId, std::shared_ptr<std::optional<QString>> result)
{
    Q_UNUSED(store);
    QCoro::Task<std::optional<QString>> reading = entry.read();
    std::optional<QString> text = co_await std::move(reading);
    if (!text || !accountId) {
        *result = std::move(text);
        co_return;
    }
    const Json stored = storedObject(text);
    const std::string key = accountId->toStdString();
    Json own = Json::object();
    if (stored.contains(key)) {
        own[key] = stored.at(key);
    }
    *result = QString::fromUtf8(models::encodeJson(own));
}

QCoro::Task<void> writeEntry(SecureSessionVault entry, std::shared_ptr<platform::SecureStore> store,
                             QString accountId, QString text)
{
    Q_UNUSED(store);
    // The new text is checked before anything is read, so that bad input
    // changes nothing.
    const Json given = models::object(models::decodeJson(text.toUtf8()));
    QCoro::Task<std::optional<QString>> reading = entry.read();
    const std::optional<QString> current = co_await std::move(reading);
    Json stored = storedObject(current);
    const std::string key = accountId.toStdString();
    if (given.contains(key)) {
        stored[key] = given.at(key);
    } else {
        stored.erase(key);
    }
    QCoro::Task<void> writing = entry.write(QString::fromUtf8(models::encodeJson(stored)));
    co_await std::move(writing);
}

} // namespace

PreviewTradingVault::PreviewTradingVault(std::optional<QString> accountId, std::shared_ptr<platform::SecureStore> store,
                                         QString supportFolder)
    : _accountId(std::move(accountId)), _store(std::move(store)),
      _entry(*_store, pendingTradingVaultKey, std::move(supportFolder))
{
}

void PreviewTradingVault::resetQueue()
{
    vaultQueue() = AsyncStep::finished();
}

QCoro::Task<std::optional<QString>> PreviewTradingVault::read()
{
    auto result = std::make_shared<std::optional<QString>>();
    std::shared_ptr<AsyncStep> step
        = serial([entry = _entry, store = _store, accountId = _accountId, result] {
              return readEntry(entry, store, accountId, result);
          });
    QCoro::Task<void> waiting = AsyncStep::wait(std::move(step));
    co_await std::move(waiting);
    std::optional<QString> text = *result;
    co_return text;
}

QCoro::Task<void> PreviewTradingVault::write(QString text)
{
    // Writing the given text whole would erase every other account's
    // pending trades; a store without account never trades anyway.
    if (!_accountId) {
        throw StateError(pendingTradingWithoutAccount);
    }
    std::shared_ptr<AsyncStep> step
        = serial([entry = _entry, store = _store, accountId = *_accountId, text = std::move(text)] {
              return writeEntry(entry, store, accountId, text);
          });
    QCoro::Task<void> waiting = AsyncStep::wait(std::move(step));
    co_await std::move(waiting);
}

QCoro::Task<void> PreviewTradingVault::clear()
{
    QCoro::Task<void> writing = write(QStringLiteral("{}"));
    co_await std::move(writing);
}

} // namespace velk::app
