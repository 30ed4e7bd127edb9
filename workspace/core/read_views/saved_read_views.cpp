/*
 * Keeps the views of each owner and account pair in one gzip-packed JSON file, so they can be
 * shown again later. Writing selects the views that fit, joins their JSON, packs it, stores it
 * under a temporary name and renames it over the old file; reading runs the reverse and checks
 * every layer. A process-wide counter ties writing to clearing: a writer passes the count it knew,
 * and the write is abandoned once clear has raised it. Small payloads are handled on the calling
 * thread and larger ones on a worker. Reading answers failures with an empty set, while writing,
 * retaining and clearing throw.
 */
#include "workspace/core/read_views/saved_read_views.h"

#include "workspace/core/models/models.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtConcurrent>
#include <QtEndian>

#include <QCoroFuture>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <unistd.h>

namespace velk::workspace {

namespace {

// The one list of fields that may be kept, shared by both restricting functions and
// savedViewFields; its order is also the order in the written text. The array size must match the
// entries, since a larger one would add empty names that are looked up as keys.
constexpr std::array<std::string_view, 23> fieldNames = {
    "month",    "period", "fromDay",  "throughDay",   "timeZone", "currency", "transactions", "cashFlowsComplete",
    "trades",   "complete", "days",   "net",          "wins",     "losses",   "breakeven",    "winRate",
    "profitFactor", "warning", "checkedAt", "stale",  "readError", "coach",    "behavior"};

// The largest time the service's clients can represent (±100,000,000 days).
constexpr qint64 maxTimeMs = 8'640'000'000'000'000;

// Shared by every SavedReadViews object in the process and atomic, so a clear through one object
// also stops writes begun through another.
std::atomic<int> clearGenerationValue{0};

[[noreturn]] void fail(const QString& sentence)
{
    throw std::runtime_error(sentence.toStdString());
}

// Goes through the JSON encoder so that quotes, backslashes and control characters in a name
// cannot break the hand-joined file text.
QString jsonString(const QString& text)
{
    return QString::fromUtf8(models::encodeJson(models::jsonText(text)));
}

// The file's JSON text, joined from pieces: the view texts are already JSON.
QString fileText(const QString& owner, const QString& account, const ReadViewTexts& views)
{
    // Only a reservation to avoid repeated growth; escaping can make the text longer, and
    // appending then still works.
    qsizetype size = 64 + owner.size() + account.size();
    for (const ReadViewText& view : views) {
        size += view.key.size() + view.text.size() + 48;
    }
    QString text;
    text.reserve(size);
    text += QStringLiteral("{\"version\":1,\"owner\":") + jsonString(owner) + QStringLiteral(",\"account\":")
        + jsonString(account) + QStringLiteral(",\"views\":[");
    bool first = true;
    for (const ReadViewText& view : views) {
        if (!first) {
            text += QLatin1Char(',');
        }
        first = false;
        text += QStringLiteral("{\"key\":") + jsonString(view.key) + QStringLiteral(",\"at\":")
            + QString::number(view.at.toMSecsSinceEpoch()) + QStringLiteral(",\"data\":");
        // Inserted without escaping or checking, so each view text must be complete JSON. One
        // malformed text makes the whole file undecodable, and read then returns none of its
        // views.
        text += view.text;
        text += QLatin1Char('}');
    }
    text += QStringLiteral("]}");
    return text;
}

// `_unpack` for a worker task: the result is handed back without a deep copy.
std::shared_ptr<const Json> unpackShared(const QByteArray& bytes)
{
    std::optional<Json> value = SavedReadViews::_unpack(bytes);
    // A null pointer stands for damaged or refused bytes; read tests for it before looking inside.
    if (!value) {
        return nullptr;
    }
    return std::make_shared<const Json>(std::move(*value));
}

void removeFile(const QString& path)
{
    QFile file(path);
    // A file that is already absent counts as success, so write can ask for removal without
    // knowing whether one was ever saved.
    if (file.exists() && !file.remove()) {
        fail(QStringLiteral("Could not delete %1: %2").arg(path, file.errorString()));
    }
}

// Keeps the newest `keep` ".gz" files of the folder by modification time.
void prune(const QString& folder, int keep)
{
    QList<QFileInfo> files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().endsWith(QLatin1String(".gz"))) {
            files.append(entry);
        }
    }
    if (files.size() <= keep) {
        return;
    }
    // Newest first, so the files past index `keep` are the oldest: with 5 files and a `keep` of 3,
    // indexes 3 and 4 go. The stable sort leaves files with equal times in name order.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    for (qsizetype i = keep; i < files.size(); ++i) {
        removeFile(files[i].absoluteFilePath());
    }
}

void writeSynced(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("Could not open %1: %2").arg(path, file.errorString()));
    }
    // Access is narrowed to the owner before the first byte is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The order matters: flush hands Qt's buffer to the system, and fsync then forces it to disk.
    // Without both, a crash after the later rename could leave the final name on incomplete
    // contents.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        // Taken before close, which can reset the error text.
        const QString reason = file.errorString();
        file.close();
        fail(QStringLiteral("Could not write %1: %2").arg(path, reason));
    }
    file.close();
}

} // namespace

// The pointer leads into this set's own list, so it holds only while the set lives and its views
// are not changed.
const SavedReadView* SavedReadViewSet::find(const QString& key) const
{
    for (const SavedReadView& view : views) {
        if (view.key == key) {
            return &view;
        }
    }
    return nullptr;
}

const QStringList& savedViewFields()
{
    static const QStringList fields = [] {
        QStringList list;
        for (std::string_view name : fieldNames) {
            list.append(QString::fromLatin1(name.data(), qsizetype(name.size())));
        }
        return list;
    }();
    return fields;
}

Json restrictSavedView(const Json& data)
{
    Json restricted = Json::object();
    // Data of another type becomes an empty object, so callers can rely on getting an object back.
    if (!data.is_object()) {
        return restricted;
    }
    for (std::string_view name : fieldNames) {
        const auto found = data.find(std::string(name));
        if (found != data.end()) {
            restricted[std::string(name)] = *found;
        }
    }
    return restricted;
}

// Makes the same selection as restrictSavedView but encodes each value where it stands, without
// first copying it into a second JSON tree.
QString restrictedSavedViewText(const Json& data)
{
    QByteArray text = "{";
    if (data.is_object()) {
        for (std::string_view name : fieldNames) {
            const auto found = data.find(std::string(name));
            if (found == data.end()) {
                continue;
            }
            // A length above 1 means a field already follows the opening brace. Counting loop
            // rounds would not do, because absent fields are skipped.
            if (text.size() > 1) {
                text += ',';
            }
            text += '"';
            text += QByteArrayView(name.data(), qsizetype(name.size()));
            text += "\":";
            text += models::encodeJson(*found);
        }
    }
    text += '}';
    return QString::fromUtf8(text);
}

// The clock is kept as a bare pointer and must outlive this object and its copies. The counters
// are held by shared pointer, so work done by a copy inside a coroutine is counted in the same
// place.
SavedReadViews::SavedReadViews(std::function<QString()> applicationSupport, platform::Clock& clock)
    : _applicationSupport(std::move(applicationSupport)), _clock(&clock), _stats(std::make_shared<Stats>())
{
}

int SavedReadViews::clearGeneration()
{
    return clearGenerationValue.load();
}

QString SavedReadViews::folderPath() const
{
    return QDir(_applicationSupport()).filePath(folderName);
}

bool SavedReadViews::holds(const QString& key, const QString& account)
{
    if (account.isEmpty()) {
        return false;
    }
    if (!key.startsWith(QLatin1String("history:")) && !key.startsWith(QLatin1String("home:"))) {
        return false;
    }
    // The colon is part of the comparison: for account "12", "home:12" and "home:x:12" belong to
    // it but "home:x:512" does not.
    return key.endsWith(QLatin1Char(':') + account);
}

// The order of the input decides priority. A view that is too large is skipped rather than ending
// the loop, so a smaller one after it can still be taken; only reaching maxViews stops the search.
ReadViewTexts SavedReadViews::fitting(const QString& account, const ReadViewTexts& views)
{
    ReadViewTexts taken;
    qsizetype total = 0;
    for (const ReadViewText& view : views) {
        if (taken.size() >= maxViews) {
            break;
        }
        if (!holds(view.key, account) || view.text.size() > maxViewChars || total + view.text.size() > maxSaveChars) {
            continue;
        }
        taken.append(view);
        total += view.text.size();
    }
    return taken;
}

QString SavedReadViews::_name(const QString& owner, const QString& account)
{
    // The line feed marks where the owner ends, and the URL alphabet has no "/", so the result is
    // a single file name. Owner "a" with account "1" becomes "YQox".
    const QByteArray raw = (owner + QLatin1Char('\n') + account).toUtf8();
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<std::pair<QString, QString>> SavedReadViews::_named(const QString& stem)
{
    static const QRegularExpression alphabet(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]*")));
    // A length of 4n + 1 cannot be base64, because one leftover character carries 6 bits, less
    // than a byte. The alphabet check also refuses names that bring their own "=".
    if (stem.size() % 4 == 1 || !alphabet.match(stem).hasMatch()) {
        return std::nullopt;
    }
    QByteArray padded = stem.toLatin1();
    // Restores the padding that _name left out, so a stem of 6 characters gets two "=".
    while (padded.size() % 4 != 0) {
        padded += '=';
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end an error, instead of holding it back for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoder does its work when the string is built from its result, so hasError has an
    // answer only after this line.
    const QString text = utf8(decoded.decoded);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    const QStringList parts = text.split(QLatin1Char('\n'));
    // Several texts decode to the same pair (non-zero bits after the last
    // byte); only the one `_name` writes is a name, or `retain` would keep a
    // file that `read` never opens.
    if (parts.size() != 2 || _name(parts[0], parts[1]) != stem) {
        return std::nullopt;
    }
    return std::make_pair(parts[0], parts[1]);
}

// With `create` false this only returns the path. With it true, the owner-only permissions are set
// again even on a folder that already existed.
QCoro::Task<QString> SavedReadViews::_root(bool create) const
{
    const QString folder = folderPath();
    if (create) {
        if (!QDir().mkpath(folder)) {
            fail(QStringLiteral("Could not create the folder %1.").arg(folder));
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    co_return folder;
}

QByteArray SavedReadViews::_pack(const QString& text)
{
    const QByteArray input = text.toUtf8();
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // 15 + 16: a gzip header and trailer instead of the zlib ones.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    QByteArray output;
    // deflateBound gives the worst-case size for the settings just initialised, so a single
    // Z_FINISH call has room to complete. It has to come after deflateInit2.
    output.resize(qsizetype(deflateBound(&stream, uLong(input.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = uInt(output.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    // An empty array signals failure. It cannot be mistaken for a result, since even empty text
    // packs into a gzip header and trailer.
    if (result != Z_STREAM_END) {
        return {};
    }
    output.truncate(written);
    return output;
}

std::optional<Json> SavedReadViews::_unpack(const QByteArray& bytes)
{
    // A gzip member has a 10-byte header and an 8-byte trailer, so anything under 18 bytes cannot
    // be one. This also makes it valid to read the last four bytes below.
    if (bytes.size() < 18 || uchar(bytes[0]) != 0x1F || uchar(bytes[1]) != 0x8B) {
        return std::nullopt;
    }
    // The trailer ends with the unpacked size in little-endian order. A claim over the limit is
    // refused before memory is set aside for it.
    const quint32 claimed = qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 4);
    if (claimed > maxFileBytes) {
        return std::nullopt;
    }
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return std::nullopt;
    }
    // The trailer only states the size modulo 2^32, so the output is capped as
    // it grows: a stream that inflates beyond the limit is refused.
    QByteArray output;
    // The extra byte keeps the buffer non-empty when the claimed size is 0; doubling an empty
    // buffer would never make it grow.
    output.resize(qsizetype(claimed) + 1);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    int result = Z_OK;
    while (true) {
        // Worked out anew each round, because resize may have moved the buffer. total_out is the
        // number of bytes already placed in it.
        stream.next_out = reinterpret_cast<Bytef*>(output.data()) + stream.total_out;
        stream.avail_out = uInt(output.size() - qsizetype(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR)) {
            break;
        }
        if (stream.avail_out > 0) {
            // No progress possible: the input ended before the stream did.
            break;
        }
        // The buffer has already reached limit + 1 and is full, so the output is too long and
        // growing further is pointless.
        if (output.size() > maxFileBytes) {
            break;
        }
        // The cap is one byte past the limit so that an output of exactly the limit can be told
        // from a longer one by the check after the loop.
        output.resize(std::min<qsizetype>(output.size() * 2, maxFileBytes + 1));
    }
    const qsizetype total = qsizetype(stream.total_out);
    // Whatever follows the first gzip member (another member, or garbage)
    // was not written by `_pack`: the file is damaged.
    const bool trailing = stream.avail_in != 0;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || trailing || total > maxFileBytes) {
        return std::nullopt;
    }
    output.truncate(total);
    // The decoded text has at most as many UTF-16 units as it has bytes, so the
    // byte cap above also holds the text to 16,065,536 characters.
    try {
        return models::decodeJson(output);
    } catch (...) {
        return std::nullopt;
    }
}

// Hands a copy of this object to a static coroutine. A member coroutine would keep only `this`,
// which could be gone by the time the worker finishes.
QCoro::Task<SavedReadViewSet> SavedReadViews::read(QString owner, QString account) const
{
    return readFrom(*this, std::move(owner), std::move(account));
}

QCoro::Task<SavedReadViewSet> SavedReadViews::readFrom(SavedReadViews self, QString owner, QString account)
{
    // Early returns hand back this set with the requested owner and account but no views, so a
    // missing file and a refused one look the same to the caller.
    SavedReadViewSet set{owner, account, {}};
    if (owner.isEmpty() || account.isEmpty()) {
        co_return set;
    }
    try {
        const QString path = QDir(self.folderPath()).filePath(_name(owner, account) + QStringLiteral(".gz"));
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > maxFileBytes) {
            co_return set;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            co_return set;
        }
        // What the file holds and one byte more, to see a file that grew past
        // the limit since; never a buffer of the limit's size for a small file.
        const QByteArray bytes = file.read(std::min<qint64>(file.size(), maxFileBytes) + 1);
        file.close();
        if (bytes.size() > maxFileBytes) {
            co_return set;
        }
        std::shared_ptr<const Json> decoded;
        if (bytes.size() <= unpackInPlaceBytes) {
            decoded = unpackShared(bytes);
        } else {
            ++self._stats->workerTasks;
            // The byte array is passed by value and shares its data by reference count, so the
            // worker holds its own reference without a deep copy.
            QFuture<std::shared_ptr<const Json>> future = QtConcurrent::run(&unpackShared, bytes);
            decoded = co_await future;
        }
        if (!decoded || !decoded->is_object()) {
            co_return set;
        }
        const Json& root = *decoded;
        const Json& version = models::field(root, "version");
        const Json& storedOwner = models::field(root, "owner");
        const Json& storedAccount = models::field(root, "account");
        // The name alone is not relied on: the file must repeat the requested owner and account,
        // so one copied to another pair's name yields nothing.
        if (!version.is_number() || version != 1 || !storedOwner.is_string()
            || models::qText(storedOwner.get<std::string>()) != owner || !storedAccount.is_string()
            || models::qText(storedAccount.get<std::string>()) != account) {
            co_return set;
        }
        const Json& views = models::field(root, "views");
        if (!views.is_array()) {
            co_return set;
        }
        // Read once, so all views of the file are judged against the same moment.
        const qint64 now = self._clock->nowMillis();
        int seen = 0;
        for (const Json& view : views) {
            if (!view.is_object()) {
                continue;
            }
            // Counts objects before they are examined, so refused ones use up the allowance too;
            // entries that are not objects do not.
            if (++seen > maxViews) {
                break;
            }
            const Json& key = models::field(view, "key");
            const Json& at = models::field(view, "at");
            const Json& data = models::field(view, "data");
            if (!key.is_string() || !at.is_number_integer() || !data.is_object()) {
                continue;
            }
            const QString keyText = models::qText(key.get<std::string>());
            if (!holds(keyText, account)) {
                continue;
            }
            // Must come before the signed read, where 18446744073709551615 would turn into -1 and
            // pass as a time just before the epoch.
            if (at.is_number_unsigned() && at.get<quint64>() > quint64(maxTimeMs)) {
                fail(QStringLiteral("A saved time is out of range."));
            }
            const qint64 savedMs = at.get<qint64>();
            // Unlike an unsuitable key or age, which skips one view, a time outside the range
            // throws and the whole file is given up.
            if (savedMs > maxTimeMs || savedMs < -maxTimeMs) {
                fail(QStringLiteral("A saved time is out of range."));
            }
            const qint64 age = now - savedMs;
            // A negative age means the view was saved later than the clock now shows, for instance
            // after the clock was set back; it is skipped like one that is too old.
            if (age < 0 || age > maxSavedAgeMs) {
                continue;
            }
            SavedReadView restored{keyText, QDateTime::fromMSecsSinceEpoch(savedMs), restrictSavedView(data)};
            // When a key occurs twice, the later entry replaces the earlier one in its position,
            // so keys in the set stay unique.
            auto same = std::find_if(set.views.begin(), set.views.end(),
                                     [&](const SavedReadView& earlier) { return earlier.key == keyText; });
            if (same != set.views.end()) {
                *same = std::move(restored);
            } else {
                set.views.append(std::move(restored));
            }
        }
    } catch (...) {
        // Views already accepted are dropped too, so the caller gets the file's result whole or
        // nothing.
        set.views.clear();
    }
    co_return set;
}

QCoro::Task<void> SavedReadViews::write(QString owner, QString account, ReadViewTexts views, int generation) const
{
    return writeFrom(*this, std::move(owner), std::move(account), std::move(views), generation);
}

// Static, with everything by value: the arguments live in the coroutine's frame and stay valid
// across its suspensions.
QCoro::Task<void> SavedReadViews::writeFrom(SavedReadViews self, QString owner, QString account, ReadViewTexts views,
                                            int generation)
{
    // The generation is compared before _root runs, so an outdated write does not create the
    // folder again after a clear.
    if (owner.isEmpty() || account.isEmpty() || generation != clearGeneration()) {
        co_return;
    }
    auto root = self._root(true);
    const QString folder = co_await std::move(root);
    const QString stem = QDir(folder).filePath(_name(owner, account));
    const QString target = stem + QStringLiteral(".gz");
    const ReadViewTexts taken = fitting(account, views);
    // With nothing to keep, the old file goes as well; otherwise the next read would bring back
    // views the caller no longer has.
    if (taken.isEmpty()) {
        removeFile(target);
        co_return;
    }
    const QString text = fileText(owner, account, taken);
    QByteArray packed;
    if (text.size() <= packInPlaceChars) {
        packed = _pack(text);
    } else {
        ++self._stats->workerTasks;
        QFuture<QByteArray> future = QtConcurrent::run(&SavedReadViews::_pack, text);
        packed = co_await future;
    }
    if (packed.isEmpty()) {
        fail(QStringLiteral("The saved views could not be compressed."));
    }
    // A clear may have run while this coroutine waited for the worker, so the count is compared
    // again before touching the disk.
    if (generation != clearGeneration()) {
        co_return;
    }
    // Lies beside the target so that the rename stays within one file system. The ".tmp" ending
    // keeps prune and retain from treating it as a saved file. No suspension separates the write
    // from the rename, so writes for one pair on the same thread cannot interleave in it.
    const QString temporary = stem + QStringLiteral(".tmp");
    writeSynced(temporary, packed);
    if (generation != clearGeneration()) {
        // Signed out meanwhile: the folder is (being) deleted with the ".tmp" in it.
        co_return;
    }
    // POSIX rename replaces an existing target in one step, so a reader opens either the old file
    // or the complete new one.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        fail(QStringLiteral("Could not replace %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Runs after the new file is in place, so an error thrown here does not undo the save.
    prune(folder, keptFiles);
}

QCoro::Task<void> SavedReadViews::retain(QString owner, QStringList accounts) const
{
    const QDir folder(folderPath());
    if (!folder.exists()) {
        co_return;
    }
    QStringList failures;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!name.endsWith(QLatin1String(".gz"))) {
            continue;
        }
        const auto named = _named(name.chopped(3));
        // A file stays only if its name decodes to this owner and a listed account. Other owners'
        // files and ".gz" names that do not decode are deleted.
        if (named && named->first == owner && accounts.contains(named->second)) {
            continue;
        }
        QFile file(entry.absoluteFilePath());
        if (!file.remove()) {
            // Failures are collected rather than thrown at once, so one stubborn file does not
            // keep the rest from being deleted.
            failures.append(name);
        }
    }
    if (!failures.isEmpty()) {
        fail(QStringLiteral("Could not delete the saved views %1.").arg(failures.join(QStringLiteral(", "))));
    }
}

QCoro::Task<void> SavedReadViews::clear() const
{
    // Raised before the deletion. In the other order, a write could still pass its check after the
    // folder was gone and put a file back.
    ++clearGenerationValue;
    QDir folder(folderPath());
    if (folder.exists() && !folder.removeRecursively()) {
        fail(QStringLiteral("Could not delete the saved views in %1.").arg(folder.path()));
    }
    // The only coroutine keyword in the body; without it this would be an ordinary function that
    // returns no task.
    co_return;
}

} // namespace velk::workspace
