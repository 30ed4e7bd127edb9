#pragma once

#include "app/accounts/account_api.h"
#include "workspace/core/platform/secure_store.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace velk::app {

// The account a member last chose on this device.
struct SavedAccountSelection {
    QString id;     // each 1 to 300 characters
    QString login;
    QString server;

    bool matches(const VelkAccount& account) const
    {
        return id == account.id() && login == account.login() && server == account.server();
    }
    bool operator==(const SavedAccountSelection&) const = default;
};

inline const QString accountSelectionKeyPrefix = QStringLiteral("quenzar.account-selection.v1.");

// Remembers one account choice per member in the secure store (the program
// hands it a store grouped under the auth keychain service). One instance
// serves the whole program: its writes run one at a time in call order, a
// failed one does not hold up the next, and a read waits for the writes queued
// before it.
class SecureAccountSelectionStore : public QObject {
    Q_OBJECT
public:
    explicit SecureAccountSelectionStore(platform::SecureStore& store, QObject* parent = nullptr)
        : QObject(parent), _store(&store)
    {
    }

    // The member's saved choice, or nothing when none, too long (over 1,600
    // characters), of another version or owner, or of the wrong shape. Throws
    // FormatError for a bad owner or malformed JSON and the store's own errors.
    QCoro::Task<std::optional<SavedAccountSelection>> read(QString owner);
    // Completes when the store holds the choice. Throws FormatError "Invalid
    // account preference identity" / "Invalid account preference owner",
    // StateError "Secure storage did not retain the account preference" when
    // the read-back differs, and the store's own errors.
    QCoro::Task<void> write(QString owner, SavedAccountSelection selection);

    // "quenzar.account-selection.v1." + the owner, for an owner matching
    // ^[A-Za-z0-9_-]{1,64}$; else FormatError "Invalid account preference owner".
    static QString keyFor(const QString& owner);

Q_SIGNALS:
    void writeSettled();

private:
    QCoro::Task<void> waitForWrites(quint64 upTo);

    platform::SecureStore* _store;
    quint64 _queued = 0;  // writes ever queued
    quint64 _settled = 0; // writes finished, successfully or not
};

} // namespace velk::app
