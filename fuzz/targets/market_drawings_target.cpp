#include "fuzz/targets/event_loop.h"
#include "fuzz/targets/targets.h"

#include "workspace/core/market_drawings_velk/velk_market_drawings.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/drawings/market_drawings.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api_error.h"

#include <QFile>
#include <QTemporaryDir>

// A market's drawings come from the member's server copy and from a device
// file. An input is both: the bytes of a device file, and, decoded, a server
// reply or three sets to merge ({"base", "local", "remote"}). A kept record
// holds each id once and a revision from 0 to 2^53, and writes back to a text
// that reads to the same record; a replied revision lies in that range or is
// refused; a merge of sets that hold each id once holds each id once.
namespace velk::fuzz {

namespace {

struct DrawingsRig {
    QTemporaryDir root;
    platform::ManualClock clock;
    workspace::NativeMarketDrawingsRepository repository{nullptr, clock, root.path()};
    QString path = *workspace::NativeMarketDrawingsFiles::locate(root.path(), QStringLiteral("m1"),
                                                                 QStringLiteral("XAU_USD"));
};

// A new file each time: ext4 flushes a file truncated and written again to
// the disk as it closes, which would cost most of each input's time.
void writeDrawingsFile(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    file.remove();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size()) {
        throw std::runtime_error("the device file could not be written");
    }
}

std::optional<workspace::NativeMarketDrawingsKept> readDrawingsFile(DrawingsRig& rig)
{
    try {
        return finishTask(rig.repository.readKept(QStringLiteral("m1"), QStringLiteral("XAU_USD")));
    } catch (const std::exception&) {
        // A broken file, which the next write replaces.
        return std::nullopt;
    }
}

std::optional<workspace::NativeDrawingMaps> drawingMaps(const Json& list)
{
    if (!list.is_array()) {
        return std::nullopt;
    }
    workspace::NativeDrawingMaps maps;
    for (const Json& item : list) {
        maps.append(std::make_shared<const workspace::NativeDrawingMap>(item));
    }
    return maps;
}

} // namespace

int marketDrawings(const std::uint8_t* data, std::size_t size)
{
    using namespace workspace;
    ensureApplication();
    static DrawingsRig rig;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    writeDrawingsFile(rig.path, bytes);
    if (const std::optional<NativeMarketDrawingsKept> kept = readDrawingsFile(rig)) {
        require(uniqueNativeDrawingIds(kept->drawings), "a kept record holds one id twice");
        require(kept->revision >= 0 && kept->revision <= maxNativeDrawingsRevision, "a kept revision out of range");
        const QByteArray text = encodeMarketDrawingsKept(QStringLiteral("m1"), QStringLiteral("XAU_USD"), *kept);
        writeDrawingsFile(rig.path, text);
        const std::optional<NativeMarketDrawingsKept> again = readDrawingsFile(rig);
        require(again && encodeMarketDrawingsKept(QStringLiteral("m1"), QStringLiteral("XAU_USD"), *again) == text,
                "a written record reads back to another");
    }

    Json value;
    try {
        value = models::decodeJson(bytes);
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    try {
        const qint64 revision = velk_market_drawings_detail::replyRevision(value, 3);
        require(revision >= 0 && revision <= maxNativeDrawingsRevision, "a replied revision out of range");
    } catch (const FormatError&) {
    }
    if (!value.is_object()) {
        return 0;
    }
    const auto base = drawingMaps(models::field(value, "base"));
    const auto local = drawingMaps(models::field(value, "local"));
    const auto remote = drawingMaps(models::field(value, "remote"));
    if (base && local && remote && uniqueNativeDrawingIds(*local) && uniqueNativeDrawingIds(*remote)) {
        const NativeDrawingSetMerge merge = mergeNativeDrawingSets(*base, *local, *remote);
        require(uniqueNativeDrawingIds(merge.drawings), "a merge holds one id twice");
        require(merge.drawings.size() <= maxMarketDrawings, "a merge beyond the drawing limit");
    }
    return 0;
}

} // namespace velk::fuzz
