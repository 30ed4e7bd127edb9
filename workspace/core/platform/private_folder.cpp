#include "workspace/core/platform/private_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>

namespace velk::platform {

namespace {

// 0 when `path` itself (not what a link there points at) is a folder, else
// ELOOP for a link and ENOTDIR for anything else; the errno of lstat when
// nothing can be read there.
int privateFolderCheck(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return 0;
    return S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
}

} // namespace

int makePrivateFolder(const QString& path)
{
    // The folder itself is read with lstat: a link planted in its place would
    // send the caller's files wherever it points. Folders above it that exist
    // are followed, since the system's own (a home, a cache) may be links.
    QStringList missing;
    QString at = path;
    for (;;) {
        const int state = privateFolderCheck(at);
        if (state == 0)
            break;
        if (state != ENOENT) {
            if (at == path)
                return state;
            if (!QFileInfo(at).isDir())
                return ENOTDIR;
            break;
        }
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& part : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(part).constData(), 0700) == 0)
            continue;
        if (errno != EEXIST)
            return errno;
        // Made by someone else since it was found missing: it has to be a
        // real folder as well.
        if (const int state = privateFolderCheck(part); state != 0)
            return state;
    }
    return 0;
}

} // namespace velk::platform
