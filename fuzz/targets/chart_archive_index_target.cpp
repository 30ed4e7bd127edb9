#include "fuzz/targets/event_loop.h"
#include "fuzz/targets/targets.h"

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_archive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

// The candle archive's index is a file of the cache folder that anything may
// have written. An input is the index; the folder holds two page files. The
// archive opens whatever the index says, and the size limit counts each page
// at most at its file's real size: no count below 0, none beyond the files.
// Every gap it keeps lies between a later `before` and an `until` above 0.
namespace velk::fuzz {

namespace {

struct ArchiveRig {
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("archive"));
    qint64 largest = 0;

    ArchiveRig()
    {
        QDir().mkpath(folder);
        writePage(QStringLiteral("100.json"), QByteArray(R"({"candles":[]})"));
        writePage(QStringLiteral("500.json"), QByteArray(R"({"candles":[],"pad":"0123456789"})"));
    }

    // A new file each time: ext4 flushes a file truncated and written again
    // to the disk as it closes, which would cost most of each input's time.
    void write(const QString& name, QByteArrayView bytes) const
    {
        QFile file(QDir(folder).filePath(name));
        file.remove();
        if (!file.open(QIODevice::WriteOnly)
            || file.write(bytes.data(), bytes.size()) != bytes.size()) {
            throw std::runtime_error("the archive folder could not be written");
        }
    }

    void writePage(const QString& name, QByteArrayView bytes)
    {
        write(name, bytes);
        largest = std::max(largest, qint64(bytes.size()));
    }
};

} // namespace

int chartArchiveIndex(const std::uint8_t* data, std::size_t size)
{
    using workspace::ChartArchive;
    static ArchiveRig rig;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    rig.write(QStringLiteral("index.json"), bytes);
    ChartArchive::forget(rig.folder);
    const std::shared_ptr<ChartArchive> archive = finishTask(ChartArchive::acquire(rig.folder));

    qint64 entries = 0;
    try {
        const Json index = models::decodeJson(bytes);
        const Json& pages = models::field(index, "pages");
        entries = pages.is_array() ? qint64(pages.size()) : 0;
    } catch (const models::JsonDecodeError&) {
    }
    require(archive->bytes() >= 0, "the archive counts fewer than no bytes");
    require(archive->bytes() <= entries * rig.largest, "the archive counts more bytes than its page files hold");
    require(archive->oldest().has_value() == archive->newest().has_value(), "an archive with one end only");
    for (const workspace::ChartArchiveGap& gap : archive->gaps()) {
        require(gap.before > gap.until && gap.until > 0, "a gap that holds no time");
    }
    return 0;
}

} // namespace velk::fuzz
