#include "workspace/core/platform/private_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>

namespace velk::platform {

int makePrivateFolder(const QString& path)
{
    QStringList missing;
    QString at = path;
    while (!QFileInfo(at).isDir()) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& part : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(part).constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

} // namespace velk::platform
