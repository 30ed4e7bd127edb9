/*
 * Stores texts by key, either in the system keychain or in a map in memory. A keychain operation
 * builds a job, awaits it through run() and then turns the job's error into a result or a
 * SecureStoreError. A memory operation first passes check(), which counts the call and throws if a
 * failure was injected, and only then touches the entries.
 */
#include "workspace/core/platform/secure_store.h"

#include "workspace/core/platform/signal_wait.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace velk::platform {

namespace {

// Starts the job and waits for its end; the job is owned here, never self-deleting.
QCoro::Task<void> run(QKeychain::Job& job)
{
    // The job lives in the calling coroutine's frame and is read after it finishes, so it must not
    // delete itself. The wait is set up before start() so that it is in place when the job ends.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    SignalWait finished(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(_service);
    job.setKey(key);
    co_await run(job);
    // The job reports a missing entry as an error too, so this test has to come before the general
    // one.
    if (job.error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job.error() != QKeychain::NoError) {
        throw SecureStoreError(job.errorString().toStdString());
    }
    co_return job.textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString text)
{
    QKeychain::WritePasswordJob job(_service);
    job.setKey(key);
    job.setTextData(text);
    co_await run(job);
    if (job.error() != QKeychain::NoError) {
        throw SecureStoreError(job.errorString().toStdString());
    }
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    QKeychain::DeletePasswordJob job(_service);
    job.setKey(key);
    co_await run(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        throw SecureStoreError(job.errorString().toStdString());
    }
}

void MemorySecureStore::check(Operation operation)
{
    ++_calls[operation];
    auto failure = _failures.find(operation);
    if (failure == _failures.end()) {
        return;
    }
    const QString message = failure->message;
    // A positive count runs down: with 2, two calls throw and the third goes through. A negative
    // count is left alone and keeps throwing. The message is copied beforehand because erasing the
    // entry invalidates the iterator.
    if (failure->times > 0 && --failure->times == 0) {
        _failures.erase(failure);
    }
    throw SecureStoreError(message.toStdString());
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    check(Operation::read);
    co_return value(key);
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString text)
{
    check(Operation::write);
    _entries.insert(key, _writeOverride.value_or(text));
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key)
{
    check(Operation::remove);
    _entries.remove(key);
    co_return;
}

void MemorySecureStore::failNext(Operation operation, const QString& message, int times)
{
    if (times == 0) {
        _failures.remove(operation);
        return;
    }
    _failures.insert(operation, Failure{message, times});
}

void MemorySecureStore::clearFailures()
{
    _failures.clear();
}

std::optional<QString> MemorySecureStore::value(const QString& key) const
{
    // Reads the map without check(), so a direct call neither counts nor fails.
    const auto found = _entries.constFind(key);
    if (found == _entries.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

int MemorySecureStore::calls(Operation operation) const
{
    return _calls.value(operation);
}

} // namespace velk::platform
