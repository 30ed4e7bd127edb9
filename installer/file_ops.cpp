/*
 * Copies, removes, renames and swaps files and folder trees through POSIX calls. The public
 * methods encode each QString path for the file system and hand the bytes to recursive helpers.
 * Failed operations throw FileError with the system's text, while exists and isWritable answer
 * false. The exception is exchange, which returns false when the swap is not supported, so that
 * replace can fall back to two renames. Nothing is remembered between calls.
 */
#include "installer/file_ops.h"

#include "installer/install_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velk::installer {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    throw FileError(what + QStringLiteral(" \"") + path + QStringLiteral("\": ") + QString::fromLocal8Bit(std::strerror(error)));
}

void copyFile(const QByteArray& from, const QByteArray& to, mode_t mode)
{
    // O_NOFOLLOW makes the open fail if the last part of the path has become a link since copyTree
    // looked at it.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        fail(QStringLiteral("Could not read"), QFile::decodeName(from), errno);
    // O_EXCL refuses a name that is already taken, even by a dangling link, so nothing existing is
    // overwritten.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(in);
        fail(QStringLiteral("Could not create"), QFile::decodeName(to), error);
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        // A write may take fewer bytes than offered: after a read of 65536 and a write of 40000,
        // the next one offers the remaining 25536. When the read failed, got is -1, the loop is
        // skipped and the check below it reports the error.
        ssize_t written = 0;
        while (got > 0 && written < got) {
            const ssize_t put = ::write(out, buffer + written, size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                const int error = errno;
                ::close(in);
                ::close(out);
                fail(QStringLiteral("Could not write"), QFile::decodeName(to), error);
            }
            written += put;
        }
        if (got < 0) {
            const int error = errno;
            ::close(in);
            ::close(out);
            fail(QStringLiteral("Could not read"), QFile::decodeName(from), error);
        }
    }
    ::close(in);
    // The mode as it was, whatever the process's umask took away.
    if (::fchmodat(AT_FDCWD, to.constData(), mode & 07777, 0) != 0 || ::close(out) != 0)
        fail(QStringLiteral("Could not write"), QFile::decodeName(to), errno);
}

// Copies one item by its kind and calls itself for the entries of a folder. What was copied before
// a failure stays at the target, so clearing it falls to the caller.
void copyTree(const QByteArray& from, const QByteArray& to)
{
    struct stat info {};
    if (::lstat(from.constData(), &info) != 0)
        fail(QStringLiteral("Could not read"), QFile::decodeName(from), errno);
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(from.constData(), target.data(), target.size());
        if (length < 0)
            fail(QStringLiteral("Could not read"), QFile::decodeName(from), errno);
        // readlink adds no terminator; cutting the array to the returned length ends the text in
        // the right place.
        target.truncate(length);
        if (::symlink(target.constData(), to.constData()) != 0)
            fail(QStringLiteral("Could not create"), QFile::decodeName(to), errno);
        return;
    }
    if (S_ISREG(info.st_mode)) {
        copyFile(from, to, info.st_mode);
        return;
    }
    // Pipes, sockets and devices are refused by kind; merely opening a pipe to read it could
    // block.
    if (!S_ISDIR(info.st_mode))
        fail(QStringLiteral("Could not copy"), QFile::decodeName(from), EINVAL);
    // The owner needs write access while the entries are created, whatever mode the source folder
    // has.
    if (::mkdir(to.constData(), 0700) != 0)
        fail(QStringLiteral("Could not create"), QFile::decodeName(to), errno);
    DIR* dir = ::opendir(from.constData());
    if (!dir)
        fail(QStringLiteral("Could not read"), QFile::decodeName(from), errno);
    // The DIR handle has no destructor, so an exception from a nested copy must close it on the
    // way out.
    try {
        while (dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            copyTree(from + '/' + name, to + '/' + name);
        }
    } catch (...) {
        ::closedir(dir);
        throw;
    }
    ::closedir(dir);
    // Set last: with a source mode of 0555 applied at the start, an ordinary user could not create
    // the entries.
    if (::chmod(to.constData(), info.st_mode & 07777) != 0)
        fail(QStringLiteral("Could not write"), QFile::decodeName(to), errno);
}

// Works depth first, since rmdir takes only an empty folder. lstat reports a link to a folder as a
// link, so it is unlinked and its target left alone. A path that does not exist throws.
void removeTree(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        fail(QStringLiteral("Could not remove"), QFile::decodeName(path), errno);
    if (S_ISDIR(info.st_mode)) {
        DIR* dir = ::opendir(path.constData());
        if (!dir)
            fail(QStringLiteral("Could not remove"), QFile::decodeName(path), errno);
        try {
            while (dirent* entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    removeTree(path + '/' + name);
            }
        } catch (...) {
            ::closedir(dir);
            throw;
        }
        ::closedir(dir);
        if (::rmdir(path.constData()) != 0)
            fail(QStringLiteral("Could not remove"), QFile::decodeName(path), errno);
        return;
    }
    if (::unlink(path.constData()) != 0)
        fail(QStringLiteral("Could not remove"), QFile::decodeName(path), errno);
}

void renameOrFail(const QString& from, const QString& to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        fail(QStringLiteral("Could not move"), from, errno);
}

} // namespace

// lstat does not follow the link, so a dangling link counts as existing.
bool PosixFileOps::exists(const QString& path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0;
}

bool PosixFileOps::isWritable(const QString& folder)
{
    return ::access(native(folder).constData(), W_OK) == 0;
}

void PosixFileOps::copy(const QString& from, const QString& to)
{
    if (exists(to))
        fail(QStringLiteral("Could not copy to"), to, EEXIST);
    copyTree(native(from), native(to));
}

// A rename to another file system fails, with no copy made instead. As rename does, this silently
// replaces an existing file at the target.
void PosixFileOps::move(const QString& from, const QString& to)
{
    renameOrFail(from, to);
}

// Both names must exist; a missing one throws and is not reported as an unsupported swap.
bool PosixFileOps::exchange(const QString& a, const QString& b)
{
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, native(a).constData(), AT_FDCWD, native(b).constData(), 2 /* RENAME_EXCHANGE */)
        == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
        return false;
    fail(QStringLiteral("Could not replace"), b, errno);
#else
    Q_UNUSED(a);
    Q_UNUSED(b);
    return false;
#endif
}

// Only the withoutDeletingBackupItem bit is read, and it counts only together with a name: options
// 3 with "old.app" keeps the replaced item as "old.app" in the destination's folder, while options
// 1, or no name, removes it.
void PosixFileOps::replace(const QString& destination, const QString& item, const std::optional<QString>& backupName,
                           int options)
{
    const QString parent = QFileInfo(destination).path();
    const bool keepBackup = backupName && (options & withoutDeletingBackupItem);
    const QString backup = keepBackup ? parent + QLatin1Char('/') + *backupName : QString();
    if (exchange(item, destination)) {
        // The replaced bundle now has the item's name.
        if (keepBackup)
            renameOrFail(item, backup);
        else
            remove(item);
        return;
    }
    // Without the swap: two renames, the first undone when the second fails.
    const QString aside = keepBackup ? backup : item + QStringLiteral(".replaced");
    // The old item has to leave first, because rename cannot put a folder over one that still has
    // entries. Until the second rename the destination name is absent.
    renameOrFail(destination, aside);
    if (::rename(native(item).constData(), native(destination).constData()) != 0) {
        // Kept for the message, since the rename that puts the old item back may change errno.
        const int error = errno;
        ::rename(native(aside).constData(), native(destination).constData());
        fail(QStringLiteral("Could not replace"), destination, error);
    }
    if (!keepBackup)
        remove(aside);
}

void PosixFileOps::remove(const QString& path)
{
    removeTree(native(path));
}

void PosixFileOps::trash(const QString& path)
{
    QFile item(path);
    if (!item.moveToTrash())
        throw FileError(QStringLiteral("Could not move \"") + path + QStringLiteral("\" to the Trash: ") + item.errorString());
}

FileOps& defaultFileOps()
{
    static PosixFileOps ops;
    return ops;
}

} // namespace velk::installer
