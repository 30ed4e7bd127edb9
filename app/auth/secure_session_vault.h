#pragma once

#include "workspace/core/platform/secure_store.h"

#include <QStandardPaths>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace velk::app {

// Keychain grouping of every entry the account app's vaults keep.
inline const QString authKeychainService = QStringLiteral("com.quenzarholm.velk.preview.auth");
// The entry of the saved session.
inline const QString sessionVaultKey = QStringLiteral("quenzar.native.preview.session.v1");

// One text kept in the secure store under one key, with a signed-out marker
// file "<key>.signed-out" in the application-support folder. The marker wins
// over the keychain: once a session was cleared it stays hidden even when the
// keychain failed to delete it, until the next successful write.
class SecureSessionVault {
public:
    SecureSessionVault(platform::SecureStore& store, QString key = sessionVaultKey,
                       QString supportFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    QString key() const { return _key; }
    // Absolute path of the marker file.
    QString markerPath() const;

    // The stored text, or nothing when there is none or the marker is present.
    QCoro::Task<std::optional<QString>> read() const;
    // Stores `text`, reads it back and then removes the marker. Throws StateError
    // "Secure storage did not retain this session" when the read-back differs
    // (the marker then stays).
    QCoro::Task<void> write(QString text) const;
    // Writes the marker (flushed to disk) first, then deletes the entry.
    QCoro::Task<void> clear() const;

    // Every operation throws FormatError "Invalid secure storage key" for a key
    // outside ^quenzar[.a-zA-Z0-9_-]{1,100}$, FileError for the marker file and
    // the store's own SecureStoreError unchanged.

private:
    // Checks the key, creates the folder when missing and gives the marker path.
    QString marker() const;

    platform::SecureStore* _store;
    QString _key;
    QString _folder;
};

} // namespace velk::app
