#pragma once

// Every file operation of a replacement goes through this interface, so
// that tests can make any of them fail. The default works on POSIX file
// systems and the freedesktop Trash; its failures are FileError with the
// system's own description.

#include <QString>

#include <optional>

namespace velk::installer {

class FileOps {
public:
    // How `replace` treats the item it replaces.
    static constexpr int usingNewMetadataOnly = 1;
    static constexpr int withoutDeletingBackupItem = 2;

    virtual ~FileOps() = default;

    virtual bool exists(const QString& path) = 0;
    // Whether this process may create items in the folder.
    virtual bool isWritable(const QString& folder) = 0;
    // A full copy (modes kept, links copied as links); fails when the target exists.
    virtual void copy(const QString& from, const QString& to) = 0;
    // A rename within one file system.
    virtual void move(const QString& from, const QString& to) = 0;
    // Puts `item` in the place of `destination` in one step. With a backup
    // name and withoutDeletingBackupItem the replaced item stays beside it
    // under that name; otherwise the replaced item is removed.
    virtual void replace(const QString& destination, const QString& item, const std::optional<QString>& backupName,
                         int options) = 0;
    // Removes a file, link or folder with everything in it, never following links.
    virtual void remove(const QString& path) = 0;
    // Moves the item to the member's Trash.
    virtual void trash(const QString& path) = 0;
};

class PosixFileOps : public FileOps {
public:
    bool exists(const QString& path) override;
    bool isWritable(const QString& folder) override;
    void copy(const QString& from, const QString& to) override;
    void move(const QString& from, const QString& to) override;
    void replace(const QString& destination, const QString& item, const std::optional<QString>& backupName,
                 int options) override;
    void remove(const QString& path) override;
    void trash(const QString& path) override;

protected:
    // The one-step swap of two names; false when the file system does not
    // offer it (the caller then renames twice). Other failures throw.
    virtual bool exchange(const QString& a, const QString& b);
};

// The shared default.
FileOps& defaultFileOps();

} // namespace velk::installer
