/*
 * Keeps a market's drawings on the device, one JSON file per owner and market, and merges the
 * local list with a remote one against the last common state. Drawings travel as shared immutable
 * maps that cache their encoded texts, so comparing and saving don't encode them again each time.
 * File access runs on worker threads: reads report an unreadable file as an exception, and writes
 * are queued one behind another and replace the file through a temporary one. The repository hands
 * one file object to its sessions and uses it for its own reads and writes, so they share that
 * queue.
 */
#include "workspace/core/native_chart/drawings/market_drawings.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/service/service_io.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace velk::workspace {

namespace market_drawings_detail {

// An id that is not a string is replaced by its JSON text, so the number 7 and the string "7"
// count as the same id.
QString mapId(const Json& json)
{
    const Json& id = models::field(json, "id");
    return id.is_string() ? models::qText(id.get_ref<const std::string&>()) : QString::fromUtf8(models::encodeJson(id));
}

// Later elements win in the index, as a list holding an id twice is read.
QHash<QString, NativeDrawingMapRef> byId(const NativeDrawingMaps& maps)
{
    QHash<QString, NativeDrawingMapRef> index;
    index.reserve(maps.size());
    for (const NativeDrawingMapRef& map : maps) {
        index.insert(map->id(), map);
    }
    return index;
}

// The pointer comparison comes first because maps are shared between lists, and it saves encoding
// them.
bool sameDrawing(const NativeDrawingMapRef& a, const NativeDrawingMapRef& b)
{
    return a == b || a->canonicalText() == b->canonicalText();
}



// What a worker makes of a device file: nothing, a record, or a failure.
struct KeptFileRead {
    std::optional<NativeMarketDrawingsKept> kept;
    bool failed = false;
};

// A missing or oversized file, or a record of another schema, owner or market, gives nothing. A
// file that can't be opened or decoded, or that holds a broken drawing, is a failure. It takes
// plain values, since it runs on a worker.
KeptFileRead readKeptFile(const QString& root, const QString& owner, const QString& market)
{
    KeptFileRead result;
    const std::optional<QString> path = NativeMarketDrawingsFiles::locate(root, owner, market);
    if (!path) {
        return result;
    }
    QFile file(*path);
    if (!file.exists() || file.size() > NativeMarketDrawingsFiles::maxFileBytes) {
        return result;
    }
    try {
        if (!file.open(QIODevice::ReadOnly)) {
            result.failed = true;
            return result;
        }
        const Json value = models::decodeJson(file.readAll());
        const Json& drawings = models::field(value, "drawings");
        const Json& schema = models::field(value, "schema");
        const Json& fileOwner = models::field(value, "owner");
        const Json& symbol = models::field(value, "symbol");
        // The owner and market inside the record must match the ones asked for; the file's name
        // alone is not relied on.
        if (!value.is_object() || !schema.is_number() || schema != 1 || !fileOwner.is_string()
            || models::qText(fileOwner.get_ref<const std::string&>()) != owner || !symbol.is_string()
            || models::qText(symbol.get_ref<const std::string&>()) != market || !drawings.is_array()) {
            return result;
        }
        NativeMarketDrawingsKept kept;
        for (const Json& drawing : drawings) {
            if (!drawing.is_object()) {
                result.failed = true;
                return result;
            }
            // A drawing that does not read throws here, and the catch below then fails the whole
            // file instead of returning a shortened list.
            kept.drawings.append(NativeDrawingMap::checked(drawing));
        }
        const Json& synced = models::field(value, "synced");
        // Anything but an array leaves synced unset, which is not the same as an empty list: unset
        // is written back as null, empty as [].
        if (synced.is_array()) {
            NativeDrawingMaps maps;
            for (const Json& drawing : synced) {
                if (!drawing.is_object()) {
                    result.failed = true;
                    return result;
                }
                // Synced drawings are taken as they are, without the reading check; canonicalText
                // falls back to their own JSON when they don't read.
                maps.append(std::make_shared<const NativeDrawingMap>(drawing));
            }
            kept.synced = std::move(maps);
        }
        const Json& revision = models::field(value, "revision");
        // A revision that is missing or no integer counts as 0.
        kept.revision = revision.is_number_integer() ? revision.get<qint64>() : 0;
        const Json& adopted = models::field(value, "adopted");
        if (adopted.is_array()) {
            for (const Json& id : adopted) {
                const QString text = id.is_string() ? models::qText(id.get_ref<const std::string&>()) : QString();
                // Entries that are no strings and repeated ids are skipped; the others keep their
                // order.
                if (id.is_string() && !kept.adopted.contains(text)) {
                    kept.adopted.append(text);
                }
            }
        }
        // Set only once everything has been read, so a failure midway leaves no partial record in
        // the result.
        result.kept = std::move(kept);
    } catch (...) {
        // Broken UTF-8 or JSON, or a drawing that does not read.
        result.failed = true;
    }
    return result;
}

// Writes, flushes and syncs the temporary file; false on any failure.
bool writeTemporary(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Restricted to the owner before any content is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The order matters: flush hands Qt's buffer to the system and fsync then brings it to the
    // disk. Only after that may the caller rename the file over the old one, or a crash could
    // leave an incomplete record under the real name.
    return file.write(text) == text.size() && file.flush() && ::fsync(file.handle()) == 0;
}

void removeIfLeft(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QFile::remove(path);
    }
}

} // namespace market_drawings_detail

// --- Maps and sets --------------------------------------------------------------

NativeDrawingMap::NativeDrawingMap(Json json)
    : _json(std::move(json))
    , _id(market_drawings_detail::mapId(_json))
{
}

// Fills both cached texts from a single encoding, so neither getter has to encode later.
std::shared_ptr<const NativeDrawingMap> NativeDrawingMap::of(const NativeDrawing& drawing)
{
    auto map = std::make_shared<NativeDrawingMap>(drawing.toJson());
    // A drawing's own JSON is already canonical.
    map->_canonical = models::encodeJson(map->_json);
    map->_text = map->_canonical;
    return map;
}

// Throws when the JSON does not read as a drawing. Only the canonical text comes from the drawing
// read; text() still encodes the JSON as it was given.
std::shared_ptr<const NativeDrawingMap> NativeDrawingMap::checked(Json json)
{
    auto map = std::make_shared<NativeDrawingMap>(std::move(json));
    map->_canonical = models::encodeJson(NativeDrawing::read(map->_json)->toJson());
    return map;
}

// The form used for comparing, made on first use. Going through NativeDrawing makes two JSON
// values equal when they read as the same drawing; JSON that doesn't read is compared by its own
// encoding.
const QByteArray& NativeDrawingMap::canonicalText() const
{
    if (!_canonical) {
        try {
            _canonical = models::encodeJson(NativeDrawing::read(_json)->toJson());
        } catch (...) {
            _canonical = models::encodeJson(_json);
        }
    }
    return *_canonical;
}

// The form used for writing, made on first use from the JSON as it was given, not from the
// canonical form.
const QByteArray& NativeDrawingMap::text() const
{
    if (!_text) {
        _text = models::encodeJson(_json);
    }
    return *_text;
}

namespace market_drawings_detail {

// Two for the brackets and one comma per map, which is one too many for a list that isn't empty:
// texts of 10 and 20 bytes give 34, while 33 are written. Asking for the size also fills the text
// caches that appendMapsText then uses.
qsizetype mapsTextSize(const NativeDrawingMaps& maps)
{
    qsizetype size = 2;
    for (const NativeDrawingMapRef& map : maps) {
        size += map->text().size() + 1;
    }
    return size;
}

void appendMapsText(QByteArray& text, const NativeDrawingMaps& maps)
{
    text.append('[');
    for (qsizetype i = 0; i < maps.size(); ++i) {
        if (i > 0) {
            text.append(',');
        }
        text.append(maps[i]->text());
    }
    text.append(']');
}

} // namespace market_drawings_detail

QByteArray encodeNativeDrawingMaps(const NativeDrawingMaps& maps)
{
    QByteArray text;
    text.reserve(market_drawings_detail::mapsTextSize(maps));
    market_drawings_detail::appendMapsText(text, maps);
    return text;
}

// Position counts: the same drawings in another order are not the same set.
bool sameNativeDrawingSet(const NativeDrawingMaps& a, const NativeDrawingMaps& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!market_drawings_detail::sameDrawing(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// A three-way merge by id, where base is the state both sides last shared. A side that changed or
// added a drawing since then keeps it, an untouched drawing follows the other side's change or
// deletion, and where both changed it the local one wins. The result has the remote order,
// followed by the drawings only the local side has.
NativeDrawingSetMerge mergeNativeDrawingSets(const NativeDrawingMaps& base, const NativeDrawingMaps& local,
                                             const NativeDrawingMaps& remote)
{
    using namespace market_drawings_detail;
    const QHash<QString, NativeDrawingMapRef> baseIndex = byId(base);
    const QHash<QString, NativeDrawingMapRef> localIndex = byId(local);
    const QHash<QString, NativeDrawingMapRef> remoteIndex = byId(remote);
    NativeDrawingMaps taken;
    for (const NativeDrawingMapRef& r : remote) {
        // An id missing from an index gives a null reference, tested below as absent.
        const NativeDrawingMapRef l = localIndex.value(r->id());
        const NativeDrawingMapRef b = baseIndex.value(r->id());
        if (l) {
            // Local wins if it is new or differs from base. If it is unchanged, the remote version
            // is taken, which may carry an edit.
            taken.append(!b || !sameDrawing(l, b) ? l : r);
        } else if (!b || !sameDrawing(r, b)) {
            // Missing here but present in base means it was deleted on this device. The deletion
            // holds only while the remote drawing is still as in base; a later remote edit brings
            // it back.
            taken.append(r);
        }
    }
    for (const NativeDrawingMapRef& l : local) {
        if (remoteIndex.contains(l->id())) {
            continue;
        }
        const NativeDrawingMapRef b = baseIndex.value(l->id());
        // The mirror case: a drawing gone from the remote side is dropped if it is unchanged here
        // and kept if it is new or edited.
        if (!b || !sameDrawing(l, b)) {
            taken.append(l);
        }
    }
    NativeDrawingSetMerge merge;
    merge.overflow = std::max<qsizetype>(0, taken.size() - maxMarketDrawings);
    if (merge.overflow > 0) {
        // The cut is made at the tail, where the drawings only this device has were appended, so
        // those go first.
        taken.resize(maxMarketDrawings);
    }
    merge.drawings = std::move(taken);
    return merge;
}

// The limit is spelled out in the sentence, so it has to change together with maxMarketDrawings.
QString nativeDrawingLimitSentence(qsizetype dropped)
{
    return QStringLiteral("This market has reached its 1,000 drawing limit. ") + QString::number(dropped)
        + (dropped == 1 ? QStringLiteral(" drawing") : QStringLiteral(" drawings"))
        + QStringLiteral(" of this device could not be added.");
}

// Writes the record that readKeptFile accepts; the keys and the schema number must stay the same
// in both places.
QByteArray encodeMarketDrawingsKept(const QString& owner, const QString& market, const NativeMarketDrawingsKept& kept)
{
    // Written piece by piece so that the maps' cached texts are reused, not
    // copied into one JSON value and encoded again; the key order is the file's.
    using namespace market_drawings_detail;
    Json adopted = Json::array();
    for (const QString& id : kept.adopted) {
        adopted.push_back(models::jsonText(id));
    }
    const QByteArray ownerText = models::encodeJson(models::jsonText(owner));
    const QByteArray marketText = models::encodeJson(models::jsonText(market));
    const QByteArray adoptedText = models::encodeJson(adopted);
    // One buffer of the final size: the record runs to megabytes, and growing
    // it piece by piece would copy it again with every piece.
    QByteArray text;
    // The 128 bytes cover the fixed keys, the punctuation and the revision's digits; the 4 is the
    // length of null.
    text.reserve(128 + ownerText.size() + marketText.size() + adoptedText.size()
                 + (kept.synced ? mapsTextSize(*kept.synced) : 4) + mapsTextSize(kept.drawings));
    text += R"({"schema":1,"owner":)";
    text += ownerText;
    text += R"(,"symbol":)";
    text += marketText;
    text += R"(,"revision":)";
    text += QByteArray::number(kept.revision);
    text += R"(,"synced":)";
    // Null records that there is no synced state, which an empty list would not tell apart from a
    // state without drawings.
    if (kept.synced) {
        appendMapsText(text, *kept.synced);
    } else {
        text += "null";
    }
    text += R"(,"drawings":)";
    appendMapsText(text, kept.drawings);
    text += R"(,"adopted":)";
    text += adoptedText;
    text += '}';
    return text;
}

// --- Device files ----------------------------------------------------------------

NativeMarketDrawingsFiles::NativeMarketDrawingsFiles(QString root)
    : _root(std::move(root))
    , _writes(AsyncStep::finished())
{
}

// Gives the file's path and creates the folder if needed, so it touches the disk even for a read
// and is run on a worker. No path means that nothing is read or written, without an error.
std::optional<QString> NativeMarketDrawingsFiles::locate(const QString& root, const QString& owner,
                                                         const QString& market)
{
    if (root.isEmpty()) {
        return std::nullopt;
    }
    const QString folder = QDir(root).filePath(QStringLiteral("native-chart-drawings-v1"));
    const QFileInfo folderInfo(folder);
    // Tested before exists(), which follows a link and would answer for its target.
    if (folderInfo.isSymLink()) {
        return std::nullopt;
    }
    if (!folderInfo.exists()) {
        if (!QDir().mkpath(folder)) {
            return std::nullopt;
        }
        // Only a folder just created gets these permissions; an existing one keeps its own.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else if (!folderInfo.isDir()) {
        return std::nullopt;
    }
    const QString path = QDir(folder).filePath(NativeMarketDrawingsRepository::fileName(owner, market));
    if (QFileInfo(path).isSymLink()) {
        return std::nullopt;
    }
    return path;
}

// The shared pointer and the texts are taken by value, because the coroutine outlives the call
// while it waits for the worker.
QCoro::Task<std::optional<NativeMarketDrawingsKept>>
NativeMarketDrawingsFiles::read(std::shared_ptr<NativeMarketDrawingsFiles> files, QString owner, QString market)
{
    QFuture<market_drawings_detail::KeptFileRead> future =
        QtConcurrent::run(&market_drawings_detail::readKeptFile, files->_root, owner, market);
    const market_drawings_detail::KeptFileRead read = co_await future;
    // The worker only sets a flag; it becomes an exception here, where the awaiting caller can
    // tell a broken file from a missing one.
    if (read.failed) {
        throw ChartFormatError(QStringLiteral("Unreadable market drawings file"));
    }
    std::optional<NativeMarketDrawingsKept> kept = read.kept;
    co_return kept;
}

std::shared_ptr<AsyncStep> NativeMarketDrawingsFiles::write(const std::shared_ptr<NativeMarketDrawingsFiles>& files,
                                                            QString owner, QString market,
                                                            const NativeMarketDrawingsKept& kept,
                                                            std::function<bool()> isCurrent)
{
    // Encoded now: later changes of the session's lists must not reach this write.
    QByteArray text = encodeMarketDrawingsKept(owner, market, kept);
    // Each write is chained behind the one before, for all owners and markets together, so an
    // older record can't land after a newer one. The returned step is the end of the chain at this
    // moment.
    files->_writes = AsyncStep::after(files->_writes, [files, owner, market, text, isCurrent] {
        return writeNow(files, owner, market, text, isCurrent);
    });
    return files->_writes;
}

// Asks isCurrent at the start, after the path is found and right before the rename, as each wait
// leaves time for the write to become outdated. An outdated write ends quietly; only a failed one
// throws.
QCoro::Task<void> NativeMarketDrawingsFiles::writeNow(std::shared_ptr<NativeMarketDrawingsFiles> files, QString owner,
                                                      QString market, QByteArray text, std::function<bool()> isCurrent)
{
    using namespace market_drawings_detail;
    if (!isCurrent()) {
        co_return;
    }
    QFuture<std::optional<QString>> locating = QtConcurrent::run(&NativeMarketDrawingsFiles::locate, files->_root,
                                                                 owner, market);
    const std::optional<QString> path = co_await locating;
    if (!path || !isCurrent()) {
        co_return;
    }
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // The counter keeps two writes of one microsecond apart.
    const QString temporary = *path + QLatin1Char('.') + QString::number(micros) + QLatin1Char('.')
        + QString::number(files->_tempCounter++) + QStringLiteral(".tmp");
    QFuture<bool> writing = QtConcurrent::run(&writeTemporary, temporary, text);
    const bool written = co_await writing;
    if (!written) {
        removeIfLeft(temporary);
        throw ChartStateError(QStringLiteral("The market drawings file could not be written"));
    }
    // When the write is outdated the rename is not attempted, and the old file stays as it was.
    // std::rename replaces an existing target, which QFile::rename refuses to do.
    if (isCurrent()
        && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(*path).constData()) != 0) {
        removeIfLeft(temporary);
        throw ChartStateError(QStringLiteral("The market drawings file could not be replaced"));
    }
    // After a successful rename nothing is left under this name; this clears the temporary file of
    // an outdated write.
    removeIfLeft(temporary);
}

// --- Repository ------------------------------------------------------------------

NativeMarketDrawingsRepository::NativeMarketDrawingsRepository(std::shared_ptr<NativeMarketDrawingsRemote> remote,
                                                               platform::TimerFactory& timers, QString root)
    : _remote(std::move(remote))
    , _timers(timers)
    , _files(std::make_shared<NativeMarketDrawingsFiles>(
          root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : root))
{
}

// Encoding the pair as a JSON array keeps the boundary between the two texts: "ab" with "c" hashes
// differently from "a" with "bc". The hash also gives a name of fixed length with no characters a
// path would misread. Any change here makes files already stored unreachable.
QString NativeMarketDrawingsRepository::fileName(const QString& owner, const QString& market)
{
    Json pair = Json::array();
    pair.push_back(models::jsonText(owner));
    pair.push_back(models::jsonText(market));
    return QString::fromLatin1(QCryptographicHash::hash(models::encodeJson(pair), QCryptographicHash::Sha256).toHex())
        + QStringLiteral(".json");
}

std::shared_ptr<NativeMarketDrawingsSession>
NativeMarketDrawingsRepository::open(QString owner, QString symbol, NativeMarketDrawingsCallbacks callbacks)
{
    auto session = std::make_shared<NativeMarketDrawingsSession>(NativeMarketDrawingsSession::Private{}, _files,
                                                                 _remote, std::move(owner), std::move(symbol),
                                                                 std::move(callbacks), _timers);
    // Started only after construction, because the run is given the shared pointer to the session.
    NativeMarketDrawingsSession::openRun(session);
    return session;
}

QCoro::Task<std::optional<NativeMarketDrawingsKept>> NativeMarketDrawingsRepository::readKept(QString owner,
                                                                                              QString market)
{
    return NativeMarketDrawingsFiles::read(_files, std::move(owner), std::move(market));
}

std::shared_ptr<AsyncStep> NativeMarketDrawingsRepository::writeKept(const QString& owner, const QString& market,
                                                                     const NativeMarketDrawingsKept& kept,
                                                                     std::function<bool()> isCurrent)
{
    // Uses the same file object the sessions are given, so this write takes its place in the
    // common queue.
    return NativeMarketDrawingsFiles::write(_files, owner, market, kept, std::move(isCurrent));
}

} // namespace velk::workspace
