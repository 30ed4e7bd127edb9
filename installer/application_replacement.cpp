/*
 * Swaps a bundle into place in a way that can be undone. `stage` copies the source to a hidden
 * neighbour, moves it to the destination and returns a record that `rollback` or `finish` works
 * from later. The record holds a backup path only when an older bundle was replaced, and both
 * later calls choose their case by it. It also keeps a plain pointer to the FileOps given to
 * `stage`, which must outlive the record.
 */
#include "installer/application_replacement.h"

#include "installer/application_identity.h"
#include "installer/install_failure.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace velk::installer {

namespace {

// Removes the staging copy on every way out, ignoring its failure.
class StagingGuard {
public:
    StagingGuard(FileOps& files, QString path) : _files(files), _path(std::move(path)) {}
    // Once the staging bundle has been moved into place its path is gone and nothing is removed.
    // Exceptions stop here because one that left a destructor during unwinding would end the
    // program.
    ~StagingGuard()
    {
        try {
            if (_files.exists(_path))
                _files.remove(_path);
        } catch (...) {
        }
    }
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;

private:
    FileOps& _files;
    QString _path;
};

} // namespace

QString ApplicationReplacement::stagingName(const QString& uuid)
{
    return QStringLiteral(".Quenzar-Velk-install-") + uuid + QStringLiteral(".app");
}

QString ApplicationReplacement::backupName(const QString& uuid)
{
    return QStringLiteral(".Quenzar-Velk-previous-") + uuid + QStringLiteral(".app");
}

ApplicationReplacement ApplicationReplacement::stage(const QString& source, const QString& destination,
                                                     FileOps& files, const Validate& validate)
{
    const QString standard = QDir::cleanPath(QDir::isAbsolutePath(destination)
                                                 ? destination
                                                 : QDir::current().absoluteFilePath(destination));
    const QString parent = QFileInfo(standard).path();
    // A destination reached through a link resolves to another text and is refused like a folder
    // without write permission.
    if (standard != resolvedPath(standard) || !files.isWritable(parent))
        throw InstallFailure::invalid(notWritableSentence);
    validate(source);
    // A bundle already there must pass the same check before it is touched, so an unrelated
    // program under that name is not replaced.
    if (files.exists(standard))
        validate(standard);

    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString staging = parent + QLatin1Char('/') + stagingName(uuid);
    const QString backupPath = parent + QLatin1Char('/') + backupName(uuid);
    const StagingGuard guard(files, staging);

    files.copy(source, staging);
    validate(staging);
    ApplicationReplacement replacement{standard, std::nullopt, &files};
    if (files.exists(standard)) {
        // `replace` takes the backup as a bare name, while the record keeps the full path for
        // `rollback` and `finish`.
        files.replace(standard, staging, backupName(uuid),
                      FileOps::usingNewMetadataOnly | FileOps::withoutDeletingBackupItem);
        replacement.backup = backupPath;
    } else {
        files.move(staging, standard);
    }
    try {
        validate(standard);
    } catch (...) {
        const std::exception_ptr invalid = std::current_exception();
        replacement.rollback(); // its own failure wins
        std::rethrow_exception(invalid);
    }
    return replacement;
}

void ApplicationReplacement::rollback() const
{
    if (backup) {
        if (!files->exists(*backup))
            throw InstallFailure::invalid(backupMissingSentence);
        // No backup name is passed this time, since the new copy being pushed out is not wanted
        // again.
        files->replace(destination, *backup, std::nullopt, FileOps::usingNewMetadataOnly);
        return;
    }
    files->remove(destination);
}

void ApplicationReplacement::finish() const
{
    if (backup)
        files->trash(*backup);
}

} // namespace velk::installer
