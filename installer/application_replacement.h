#pragma once

// Puts a new copy of the desktop program in place of the installed one so
// that the step can be undone until the new copy has proved itself: the new
// bundle is copied to a hidden staging bundle beside the installed one,
// proved, swapped in while the old bundle stays as a hidden backup in the
// same folder, and proved again. `finish` then moves the backup to the
// Trash; `rollback` puts it back (or removes a first installation).

#include "installer/file_ops.h"

#include <QString>

#include <functional>
#include <optional>

namespace velk::installer {

struct ApplicationReplacement {
    // Throws when the bundle at the path is not acceptable.
    using Validate = std::function<void(const QString& bundle)>;

    QString destination;
    std::optional<QString> backup;
    FileOps* files = nullptr;

    inline static const QString notWritableSentence = QStringLiteral(
        "Applications is not writable. Drag Quenzar Velk to Applications in Finder and approve its normal permission "
        "prompt.");
    inline static const QString backupMissingSentence =
        QStringLiteral("The previous app backup could not be found. The new version stays in Applications.");

    // The hidden names, sharing one upper-case UUID.
    static QString stagingName(const QString& uuid);
    static QString backupName(const QString& uuid);

    static ApplicationReplacement stage(const QString& source, const QString& destination, FileOps& files,
                                        const Validate& validate);
    static ApplicationReplacement stage(const QString& source, const QString& destination, const Validate& validate)
    {
        return stage(source, destination, defaultFileOps(), validate);
    }

    // Puts the previous bundle back, or removes a first installation. A
    // backup that has gone missing is reported, since the new copy then
    // stays installed.
    void rollback() const;
    // Moves the backup to the Trash; nothing without one.
    void finish() const;
};

} // namespace velk::installer
