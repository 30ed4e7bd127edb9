/*
 * Finds the cache folder through Qt's standard paths, and restricts or deletes chat files without
 * reporting whether that worked.
 */
#include "workspace/core/chat/chat_cache_folder.h"

#include <QFile>
#include <QStandardPaths>

namespace velk::chat {

QString chatCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

void keepChatFilePrivate(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

ChatFileRemoval::~ChatFileRemoval()
{
    QFile::remove(_path);
}

} // namespace velk::chat
