/*
 * Locates and loads one cached chart layout, turning failures on the way into an empty result.
 * read() hands the root, owner and key to a pool thread, where readCachedAdvancedLayout rebuilds a
 * cache, gets the path from layoutFile, reads the bytes within the size bound and passes the
 * decoded JSON to advancedLayout. Called directly, layoutFile throws instead.
 */
#include "workspace/core/native_chart/documents/chart_layout_cache.h"

#include "workspace/core/native_chart/documents/advanced_chart.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::workspace {

namespace chart_layout_cache_detail {

// The file's bytes when it is a regular file (not a link) of at most the
// cache's bound; nothing otherwise.
std::optional<QByteArray> readCachedLayoutBytes(const QString& path)
{
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps a FIFO without a
    // writer from blocking the thread. The later checks use this descriptor, so the file inspected
    // is the file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > ChartLayoutCache::maxFileBytes) {
        return std::nullopt;
    }
    // One byte more than the bound is requested, so a file that grew after fstat yields 1,500,001
    // bytes and is refused instead of being cut short.
    QByteArray bytes = file.read(ChartLayoutCache::maxFileBytes + 1);
    if (bytes.size() > ChartLayoutCache::maxFileBytes || file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<Json> readCachedAdvancedLayout(const QString& root, const QString& owner, const QString& key)
{
    try {
        const ChartLayoutCache cache(root);
        const std::optional<QByteArray> bytes = readCachedLayoutBytes(cache.layoutFile(owner, key));
        if (!bytes) {
            return std::nullopt;
        }
        return advancedLayout(models::decodeJson(*bytes));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace chart_layout_cache_detail

ChartLayoutCache::ChartLayoutCache(QString root)
    : _root(root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : std::move(root))
{
}

QString ChartLayoutCache::fileName(const QString& owner, const QString& key)
{
    // JSON quoting keeps the two texts apart: "a" with "bc" and "ab" with "c" would join to the
    // same text, but encode differently.
    Json pair = Json::array();
    pair.push_back(models::jsonText(owner));
    pair.push_back(models::jsonText(key));
    return QString::fromLatin1(QCryptographicHash::hash(models::encodeJson(pair), QCryptographicHash::Sha256).toHex())
        + QStringLiteral(".json");
}

QString ChartLayoutCache::layoutFile(const QString& owner, const QString& key) const
{
    if (owner.isEmpty() || key.isEmpty()) {
        throw ChartStateError(QStringLiteral("Chart owner required"));
    }
    const QString folder = QDir(_root).filePath(QStringLiteral("chart-layouts"));
    const QFileInfo folderInfo(folder);
    // Tested before exists(), which follows links and would report a dangling one as missing.
    if (folderInfo.isSymLink()) {
        throw ChartStateError(QStringLiteral("Chart layout directory must not be a link"));
    }
    if (!folderInfo.exists()) {
        if (!QDir().mkpath(folder)) {
            throw ChartStateError(QStringLiteral("Chart layout directory could not be created"));
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return QDir(folder).filePath(fileName(owner, key));
}

QCoro::Task<std::optional<Json>> ChartLayoutCache::read(QString owner, QString key) const
{
    // The worker gets copies, so it does not depend on this object while the coroutine is
    // suspended.
    QFuture<std::optional<Json>> reading
        = QtConcurrent::run(&chart_layout_cache_detail::readCachedAdvancedLayout, _root, owner, key);
    std::optional<Json> layout = co_await reading;
    co_return layout;
}

} // namespace velk::workspace
