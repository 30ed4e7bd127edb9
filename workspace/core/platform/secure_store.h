#pragma once

#include <QMap>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace velk::platform {

// A failure of the secure store, carrying the keychain's own message unchanged.
class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Secret texts kept by key in the system keychain. Every operation throws
// SecureStoreError when the keychain fails.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    // The text under `key`, or nothing when there is no such entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString text) = 0;
    // Removing an entry that does not exist succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The system keychain (the Secret Service on Linux) through QtKeychain, with
// the plain-text fallback off: without a keychain every operation fails.
// `service` groups the entries (the keychain's account or service name).
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString text) override;
    QCoro::Task<void> remove(QString key) override;

    QString service() const { return _service; }

private:
    QString _service;
};

// An in-memory store for tests and for places that must not touch the keychain.
// Operations complete at once. Failures can be injected per operation.
class MemorySecureStore final : public SecureStore {
public:
    enum class Operation { read, write, remove };

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString text) override;
    QCoro::Task<void> remove(QString key) override;

    // The next `times` calls of `operation` (every call when negative, until
    // clearFailures) throw SecureStoreError(message) without changing anything.
    void failNext(Operation operation, const QString& message, int times = 1);
    void clearFailures();
    // While set, writes report success but store `text` instead of what they
    // were given: a keychain that does not keep what it is handed.
    void setWriteOverride(std::optional<QString> text) { _writeOverride = std::move(text); }

    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const QString& text) { _entries.insert(key, text); }
    QMap<QString, QString> entries() const { return _entries; }
    // Calls of `operation` so far, failed ones included.
    int calls(Operation operation) const;

private:
    struct Failure {
        QString message;
        int times = 0;
    };
    void check(Operation operation);

    QMap<QString, QString> _entries;
    QMap<Operation, Failure> _failures;
    QMap<Operation, int> _calls;
    std::optional<QString> _writeOverride;
};

} // namespace velk::platform
