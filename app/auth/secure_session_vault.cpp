/*
 * Holds one text in the secure store and lets a marker file decide whether it may be seen. The
 * read, write and clear operations each start with marker(), so a bad key or an uncreatable folder
 * stops them before the store is touched. Writing updates the store first and the marker last,
 * while clearing does the reverse, so a failure between the steps of a clear still leaves the text
 * hidden.
 */
#include "app/auth/secure_session_vault.h"

#include "app/auth/auth_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace velk::app {

SecureSessionVault::SecureSessionVault(platform::SecureStore& store, QString key, QString supportFolder)
    : _store(&store), _key(std::move(key)), _folder(std::move(supportFolder))
{
}

QString SecureSessionVault::markerPath() const
{
    return QDir(_folder).filePath(_key + QStringLiteral(".signed-out"));
}

QString SecureSessionVault::marker() const
{
    static const QRegularExpression keyPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("quenzar[.a-zA-Z0-9_-]{1,100}")));
    // The key becomes part of a file name, and the pattern admits no slash, which keeps the marker
    // inside the folder. "quenzar" alone fails, as at least one more character is required.
    if (!keyPattern.match(_key).hasMatch()) {
        throw FormatError(QStringLiteral("Invalid secure storage key"));
    }
    QDir folder(_folder);
    if (!folder.exists()) {
        if (!QDir().mkpath(_folder)) {
            throw FileError(QStringLiteral("Could not create the folder %1.").arg(_folder));
        }
        QFile::setPermissions(_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return markerPath();
}

QCoro::Task<std::optional<QString>> SecureSessionVault::read() const
{
    const QString path = marker();
    if (QFileInfo::exists(path)) {
        co_return std::nullopt;
    }
    std::optional<QString> text = co_await _store->read(_key);
    co_return text;
}

QCoro::Task<void> SecureSessionVault::write(QString text) const
{
    const QString path = marker();
    // What follows the first suspension uses only these locals and the by-value text, not the
    // members.
    platform::SecureStore* store = _store;
    const QString key = _key;
    co_await store->write(key, text);
    const std::optional<QString> stored = co_await store->read(key);
    // An empty optional also differs from the text, so an entry that went missing fails here too.
    if (stored != text) {
        throw StateError(QStringLiteral("Secure storage did not retain this session"));
    }
    QFile file(path);
    // remove() returns false for a file that is not there, hence the test for existence first.
    if (file.exists() && !file.remove()) {
        throw FileError(QStringLiteral("Could not remove %1: %2").arg(path, file.errorString()));
    }
}

QCoro::Task<void> SecureSessionVault::clear() const
{
    const QString path = marker();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The content is never read back; read() looks only at whether the file exists.
    file.write("signed-out");
    // commit() flushes the temporary file to disk before renaming it into place.
    if (!file.commit()) {
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
    co_await _store->remove(_key);
}

} // namespace velk::app
