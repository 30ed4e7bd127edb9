/*
 * Stores candle history as JSON page files plus an index in one folder per archive, and tracks the
 * holes between them. Write calls join a chain of completions, so each waits for the one before;
 * store() then copies what a worker needs into a job, the worker filters, encodes and writes the
 * page, and the result is merged into `_pages` and `_gaps` before writeIndex() saves them. A page
 * file therefore exists before the index lists it. Reads skip the chain and choose a page from the
 * in-memory list, which must stay sorted newest first. Instances come from a table keyed by
 * cleaned path, which prune() also consults before it deletes a folder.
 */
#include "workspace/core/native_chart/series/chart_archive.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/platform/private_folder.h"
#include "workspace/core/service/service_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>
#include <QSet>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace velk::workspace {

// Table entry for one folder path. A failed opening stays here, so later acquires of the path
// rethrow it instead of trying again.
struct ChartArchive::Slot {
    std::shared_ptr<ChartArchive> archive;
    std::shared_ptr<Completion> opened = std::make_shared<Completion>();
    std::exception_ptr failure;
};

// Named, not anonymous: a coroutine frame of the class holds one.
namespace chart_archive_detail {

// What one piece of add work needs of the archive, copied for the worker.
struct ChartArchivePageJob {
    QString folder;
    // Owned by the job: the worker moves candles and series elements out of it while building the
    // page, so it is hollow afterwards.
    Json payload;
    // `first` and `last` of every archived page.
    std::vector<std::pair<double, double>> pages;
    // With a target gap: only candles after its `until` are new.
    std::optional<double> targetUntil;
    // File names the index lists.
    QSet<QString> listed;
    // Bytes the page may take.
    qint64 room = 0;
    // A seed archives nothing when the payload has no bars by chartBars.
    bool seeding = false;
};

// What the worker reports back. `name`, `first`, `last`, `count` and `bytes` are filled once at
// least one candle is kept; with nothingNew `count` stays 0, which is the number store() then
// returns.
struct ChartArchivePageSaved {
    enum class Outcome { written, nothingNew, noBars, invalid, full, failed };
    Outcome outcome = Outcome::failed;
    QString name;
    double first = 0;
    double last = 0;
    int count = 0;
    qint64 bytes = 0;
    // The time of the payload's first candle (in payload order).
    std::optional<double> replyStart;
    // A seed's first bar time by chartBars.
    std::optional<double> seedStart;
};

} // namespace chart_archive_detail

using chart_archive_detail::ChartArchivePageJob;
using chart_archive_detail::ChartArchivePageSaved;

namespace {

constexpr QFileDevice::Permissions chartArchiveFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const QString& chartArchiveIndexName()
{
    static const QString name = QStringLiteral("index.json");
    return name;
}

// The series that a page keeps aligned with its candles.
constexpr std::string_view chartArchiveSeriesKeys[] = {"e200", "e69", "rsi"};

// The noreturn mark lets the `invalid` case in store() end with this call, without a break or a
// fall-through into the next case.
[[noreturn]] void throwInvalidChartArchivePage()
{
    throw ChartFormatError(QStringLiteral("The chart history page is invalid."));
}

// The pattern is anchored to the whole name, so an index entry cannot name a file in another
// folder: "1700.json" passes, while "../1700.json", "index.json" and "1700.json.tmp" do not.
bool isChartArchivePageName(const QString& name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(R"(\d+\.json)")));
    return pattern.match(name).hasMatch();
}

// Creates `path` and its missing parents, each 0700.
bool makeChartArchiveFolder(const QString& path)
{
    return platform::makePrivateFolder(path) == 0 && QFileInfo(path).isDir();
}

// Named after the whole second of the first candle. Times may carry a
// fraction, so two pages can start within one second: a name the index
// already lists moves on to the next free number. The index entry, not the
// name, says what a page holds.
QString chartArchivePageName(double first, const QSet<QString>& listed)
{
    // With first = 1700000000.5 the name is 1700000000.json; if the index already lists that,
    // 1700000001.json is tried next. Only listed names are avoided, so an unlisted file of the
    // same name is replaced when the page is renamed into place.
    qint64 number = qint64(std::trunc(first));
    QString name = QString::number(number) + QStringLiteral(".json");
    while (listed.contains(name)) {
        name = QString::number(++number) + QStringLiteral(".json");
    }
    return name;
}

// Writes `text` to `<path>.tmp`, flushes it to the device and renames it over
// `path` (rename(2): QFile::rename refuses to replace a file). A failure
// removes the temporary file.
bool writeChartArchivePage(const QString& path, const QByteArray& text)
{
    // Kept in the same folder as the target, because rename(2) replaces atomically only within one
    // file system.
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    // Each step runs only if the one before succeeded. The permissions are set again after opening
    // because the mode given to open() counts only when the file is created; comparing the written
    // length catches a short write, and fsync comes before the rename so that the final name never
    // stands for data still in memory.
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate, chartArchiveFilePermissions)
        && file.setPermissions(chartArchiveFilePermissions) && file.write(text) == text.size() && file.flush()
        && ::fsync(file.handle()) == 0;
    file.close();
    // Tested after close(), since closing can report an error of its own; the rename is reached
    // only when nothing has failed.
    written = written && file.error() == QFileDevice::NoError
        && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
    if (!written && QFileInfo(temporary).isFile()) {
        QFile::remove(temporary);
    }
    return written;
}

// Worker task: checks the candles, keeps the new ones, builds the page (the
// payload's keys with only the kept candles and the series elements at their
// positions, null past a series' end), encodes it, refuses it when it does
// not fit into the room left, and writes it.
ChartArchivePageSaved saveChartArchivePage(ChartArchivePageJob job)
{
    ChartArchivePageSaved saved;
    // Whatever is thrown while reading, building or encoding becomes the `failed` outcome, which
    // store() turns into a ChartStateError on the UI side.
    try {
        // Comes before the candle checks, so a seed without bars ends as a quiet no-op even if its
        // candles would be judged invalid.
        if (job.seeding) {
            const BarList bars = chartBars(job.payload);
            if (bars.isEmpty()) {
                saved.outcome = ChartArchivePageSaved::Outcome::noBars;
                return saved;
            }
            saved.seedStart = bars.constFirst().time();
        }
        const Json& candles = models::field(job.payload, "candles");
        std::vector<double> times;
        if (candles.is_array()) {
            // The limit counts the candles received, not those that turn out to be new, and is
            // tested before any of them is parsed.
            if (qsizetype(candles.size()) > ChartArchive::maxPageCandles) {
                saved.outcome = ChartArchivePageSaved::Outcome::invalid;
                return saved;
            }
            times.reserve(candles.size());
            for (const Json& candle : candles) {
                const std::optional<Bar> bar = Bar::read(candle);
                // One unreadable candle rejects the whole payload, including a candle whose time
                // is already archived.
                if (!bar) {
                    saved.outcome = ChartArchivePageSaved::Outcome::invalid;
                    return saved;
                }
                times.push_back(bar->time());
            }
        }
        // Taken before filtering, so a reply made up entirely of known candles still tells
        // advanceGap() how far back it reached.
        if (!times.empty()) {
            saved.replyStart = times.front();
        }

        // The outer bounds of all pages, a cheap test that spares most new candles the scan over
        // every page. With pages 100..200 and 300..400 the bounds are 100..400: 450 skips the
        // scan, 250 is scanned, found in no page and kept. Without pages `lo` is infinite, so no
        // finite time passes the first comparison.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -1.0;
        for (const auto& [first, last] : job.pages) {
            lo = std::min(lo, first);
            hi = std::max(hi, last);
        }
        // Positions in the payload's arrays, not times: the same positions later select the
        // matching series elements.
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double t = times[i];
            if (lo <= t && t <= hi
                && std::any_of(job.pages.begin(), job.pages.end(),
                               [t](const auto& page) { return page.first <= t && t <= page.second; })) {
                continue;
            }
            // Below a gap's `until` the history counts as archived, so those candles are dropped
            // even when no page range covers them. The negated form would also drop a time that is
            // not a number.
            if (job.targetUntil && !(t > *job.targetUntil)) {
                continue;
            }
            // Compares with the last kept candle, not with the previous one in the payload, so
            // kept times rise strictly: 10, 20, 15, 20, 30 keeps 10, 20, 30. The page range and
            // the single move of each element depend on this.
            if (!kept.empty() && !(t > times[kept.back()])) {
                continue;
            }
            kept.push_back(i);
        }
        if (kept.empty()) {
            saved.outcome = ChartArchivePageSaved::Outcome::nothingNew;
            return saved;
        }

        Json page = Json::object();
        // Keys other than the candles and the aligned series are carried over whole. A series key
        // whose value is not an array also takes that path.
        for (auto item = job.payload.begin(); item != job.payload.end(); ++item) {
            const std::string& key = item.key();
            if (key == "candles") {
                Json chosen = Json::array();
                for (const std::size_t position : kept) {
                    chosen.push_back(std::move((*item)[position]));
                }
                page[key] = std::move(chosen);
            } else if (item->is_array()
                       && std::find(std::begin(chartArchiveSeriesKeys), std::end(chartArchiveSeriesKeys), key)
                           != std::end(chartArchiveSeriesKeys)) {
                Json chosen = Json::array();
                // A series may be shorter than the candle list. Keeping positions 0, 2 and 5 of a
                // four-element series gives elements 0 and 2 and then null, so index n of the
                // series still belongs to candle n of the page.
                for (const std::size_t position : kept) {
                    chosen.push_back(position < item->size() ? std::move((*item)[position]) : Json());
                }
                page[key] = std::move(chosen);
            } else {
                page[key] = std::move(*item);
            }
        }
        // Kept times rise strictly, so the front and back are the page's smallest and largest
        // time.
        saved.first = times[kept.front()];
        saved.last = times[kept.back()];
        saved.count = int(kept.size());
        saved.name = chartArchivePageName(saved.first, job.listed);

        // The limit applies to the encoded text, so the size is known only after encoding. A page
        // exactly as large as the room left still fits, and a negative room refuses every page.
        const QByteArray text = models::encodeJson(page);
        saved.bytes = text.size();
        if (saved.bytes > job.room) {
            saved.outcome = ChartArchivePageSaved::Outcome::full;
            return saved;
        }
        saved.outcome = writeChartArchivePage(QDir(job.folder).filePath(saved.name), text)
            ? ChartArchivePageSaved::Outcome::written
            : ChartArchivePageSaved::Outcome::failed;
    } catch (...) {
        saved.outcome = ChartArchivePageSaved::Outcome::failed;
    }
    return saved;
}

// Worker task: the page file as a JSON map (a non-map gives an empty map);
// none when it cannot be read or decoded. Handed over behind a pointer: a
// future gives copies of its result, and a page is too large to copy on the
// UI thread.
std::shared_ptr<Json> loadChartArchivePage(QString path)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        const QByteArray text = file.readAll();
        // readAll() gives whatever it got before an error, so the error state has to be asked for
        // separately; otherwise a partial text would go to the decoder.
        if (file.error() != QFileDevice::NoError) {
            return nullptr;
        }
        return std::make_shared<Json>(models::object(models::decodeJson(text)));
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// --- Instances ---------------------------------------------------------------------

ChartArchive::ChartArchive(QString folder, qint64 sizeLimit) : _folder(std::move(folder)), _sizeLimit(sizeLimit) {}

ChartArchive::~ChartArchive() = default;

std::map<QString, std::shared_ptr<ChartArchive::Slot>>& ChartArchive::instances()
{
    // Lives for the whole program, like the instances it holds.
    static auto* table = new std::map<QString, std::shared_ptr<Slot>>();
    return *table;
}

// Makes spellings of one path share an instance: "/a/b/", "/a/./b" and "/a/b" give the same key.
// Symbolic links are not resolved, so a link and its target count as two folders.
QString ChartArchive::pathKey(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

QCoro::Task<std::shared_ptr<ChartArchive>> ChartArchive::acquire(QString folder, qint64 sizeLimit)
{
    std::map<QString, std::shared_ptr<Slot>>& table = instances();
    const QString key = pathKey(folder);
    std::shared_ptr<Slot> slot;
    if (const auto found = table.find(key); found != table.end()) {
        slot = found->second;
    } else {
        slot = std::make_shared<Slot>();
        // The constructor is private, which rules out make_shared here. The archive receives the
        // cleaned key as its folder, not the caller's spelling.
        slot->archive.reset(new ChartArchive(key, sizeLimit));
        table.emplace(key, slot);
        try {
            slot->archive->open();
        } catch (...) {
            // Kept rather than thrown at once, so that `opened` is finished in either case and
            // nobody waits on it for good; the rethrow below serves the first caller and later
            // ones alike.
            slot->failure = std::current_exception();
        }
        slot->opened->finish();
    }
    if (!slot->opened->isDone()) {
        QCoro::Task<void> opening = awaitCompletion(slot->opened);
        co_await std::move(opening);
    }
    if (slot->failure) {
        std::rethrow_exception(slot->failure);
    }
    std::shared_ptr<ChartArchive> archive = slot->archive;
    co_return archive;
}

// Drops only the table's reference. Queued write work holds its own, so an instance forgotten in
// the middle of a write lives until that work has ended.
void ChartArchive::forget(const QString& folder)
{
    instances().erase(pathKey(folder));
}

// --- The root ------------------------------------------------------------------------

QString ChartArchive::defaultRoot()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("velk-chart-history"));
}

namespace chart_archive_detail {

enum class ChartArchiveRootState { missing, usable, refused };

// Read without following a link: a planted link or a folder of another
// account is refused, never written through.
ChartArchiveRootState chartArchiveRootState(const QString& root)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(root).constData(), &info) != 0) {
        // Only a path that does not exist counts as missing and may be created. Any other error,
        // such as a parent that may not be searched, refuses the root.
        return errno == ENOENT ? ChartArchiveRootState::missing : ChartArchiveRootState::refused;
    }
    // lstat describes a link itself, so a link to a folder fails the folder test. The owner is
    // checked before the mode is touched.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return ChartArchiveRootState::refused;
    }
    // Removes access for group and others from an existing root: 0755 becomes 0700, while 0700 is
    // left alone. If the mode cannot be narrowed, the root is refused.
    if ((info.st_mode & 077) != 0 && ::chmod(QFile::encodeName(root).constData(), 0700) != 0) {
        return ChartArchiveRootState::refused;
    }
    return ChartArchiveRootState::usable;
}

// Differs from QFileInfo::isDir(), which follows links and would accept a link to a folder.
bool chartArchiveIsRealFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace chart_archive_detail

bool ChartArchive::prepareRoot(const QString& root)
{
    using chart_archive_detail::ChartArchiveRootState;
    if (root.isEmpty()) {
        return false;
    }
    ChartArchiveRootState state = chart_archive_detail::chartArchiveRootState(root);
    // Only a missing root is created. A refused one falls through to the final comparison and
    // gives false.
    if (state == ChartArchiveRootState::missing) {
        if (platform::makePrivateFolder(root) != 0) {
            return false;
        }
        // Read again: whatever now stands there is what gets written into.
        state = chart_archive_detail::chartArchiveRootState(root);
    }
    return state == ChartArchiveRootState::usable;
}

bool ChartArchive::isArchiveName(QStringView name)
{
    if (name.size() != 64) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

bool ChartArchive::held(const QString& folder)
{
    const auto found = instances().find(pathKey(folder));
    // The table's slot accounts for one reference, so a count above one means a caller or a piece
    // of queued work still has the instance.
    return found != instances().end() && found->second->archive && found->second->archive.use_count() > 1;
}

QStringList ChartArchive::prune(const QString& root, const QString& current)
{
    QStringList deleted;
    if (root.isEmpty() || !chart_archive_detail::chartArchiveIsRealFolder(root)) {
        return deleted;
    }
    const QDir dir(root);
    QFileInfoList others;
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const QString name = entry.fileName();
        // `current` is left out before sorting, so it never takes the place of the one other
        // folder that is spared.
        if (name == current || !isArchiveName(name) || !chart_archive_detail::chartArchiveIsRealFolder(entry.filePath())) {
            continue;
        }
        others.append(entry);
    }
    // Newest first, and the loop below starts at 1 to spare the front one. With other folders A
    // (newest), B and D, A stays while B and D go unless held; with a single other folder nothing
    // is deleted. Creating or renaming a file inside a folder renews its modification time, so a
    // recent page or index save counts as use.
    std::sort(others.begin(), others.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    for (qsizetype i = 1; i < others.size(); ++i) {
        const QString path = others[i].filePath();
        // A live page still writes there; a later preparation prunes it.
        if (held(path)) {
            continue;
        }
        // Done before the deletion, so that a later acquire reads the folder afresh instead of
        // getting an instance that still lists deleted pages. If the removal fails, the instance
        // stays forgotten and the name is not reported.
        forget(path);
        // Links inside are removed as links, not followed.
        if (QDir(path).removeRecursively()) {
            deleted.append(others[i].fileName());
        }
    }
    return deleted;
}

// --- Opening and the index ------------------------------------------------------------

void ChartArchive::open()
{
    // The only failure that reaches the caller of acquire(). Without a folder nothing could be
    // written later.
    if (!makeChartArchiveFolder(_folder)) {
        throw ChartStateError(QStringLiteral("The chart history folder could not be created."));
    }
    // A cache: a missing, damaged or foreign index opens what could be taken from it.
    try {
        readIndex();
    } catch (...) {
    }
}

void ChartArchive::readIndex()
{
    QFile file(QDir(_folder).filePath(chartArchiveIndexName()));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const Json index = models::object(models::decodeJson(file.readAll()));
    const Json& format = models::field(index, "format");
    // The format must be the integer 1; a floating-point 1.0 or the text "1" is not accepted.
    // Otherwise the archive starts out empty, and the file on disk stays until the next
    // writeIndex() replaces it.
    if (!format.is_number_integer() || models::number(format) != 1.0) {
        return;
    }
    const QDir folder(_folder);
    int maps = 0;
    int accepted = 0;
    const Json& pages = models::field(index, "pages");
    if (pages.is_array()) {
        for (const Json& entry : pages) {
            if (!entry.is_object()) {
                continue;
            }
            ++maps;
            const Json& name = models::field(entry, "file");
            const Json& count = models::field(entry, "count");
            const Json& bytes = models::field(entry, "bytes");
            const std::optional<double> first = models::number(entry, "first");
            const std::optional<double> last = models::number(entry, "last");
            // An entry lacking any of these values is skipped alone, and the rest of the index is
            // still used.
            if (!name.is_string() || !count.is_number_integer() || !(count.get<double>() > 0)
                || !bytes.is_number_integer() || !first || !last) {
                continue;
            }
            const QString fileName = models::qText(name.get_ref<const std::string&>());
            // The name is checked before it is joined to the folder path. An entry whose page file
            // has gone is dropped, so its time range counts as not archived and can be stored
            // again.
            if (!isChartArchivePageName(fileName) || !QFileInfo(folder.filePath(fileName)).isFile()) {
                continue;
            }
            _pages.push_back(Page{entry, fileName, *first, *last, bytes.get<qint64>()});
            ++accepted;
        }
    }
    // at(), before() and newest() depend on this order. store() sorts again after each new page.
    std::stable_sort(_pages.begin(), _pages.end(), [](const Page& a, const Page& b) { return a.last > b.last; });
    // A dropped entry means history is missing, so the recorded flag no longer holds: with three
    // entries and one lost page file, `maps` is 3, `accepted` is 2 and the flag becomes false.
    // Array elements that are not objects are not counted on either side.
    _completeFlag = models::isTrue(index, "complete") && accepted == maps;
    const Json& gaps = models::field(index, "gaps");
    if (gaps.is_array()) {
        for (const Json& entry : gaps) {
            const std::optional<double> before = models::number(entry, "before");
            const std::optional<double> until = models::number(entry, "until");
            // A gap that is empty, reversed or not above zero is ignored. The others keep their
            // order in the index, which matters because add() and finish() address only the front
            // gap.
            if (before && until && *before > *until && *until > 0) {
                _gaps.append(ChartArchiveGap{*before, *until});
            }
        }
    }
}

void ChartArchive::writeIndex() const
{
    Json pages = Json::array();
    for (const Page& page : _pages) {
        pages.push_back(page.entry);
    }
    Json gaps = Json::array();
    for (const ChartArchiveGap& gap : _gaps) {
        gaps.push_back(Json{{"before", gap.before}, {"until", gap.until}});
    }
    const Json index{{"format", 1}, {"complete", _completeFlag}, {"pages", std::move(pages)}, {"gaps", std::move(gaps)}};
    const QByteArray text = models::encodeJson(index);
    // Replaced only by the rename of a fully written file: a crash or a full
    // disk in the middle leaves the previous index.
    QSaveFile file(QDir(_folder).filePath(chartArchiveIndexName()));
    // commit() performs the replacement and is reached only when the file was opened, its
    // permissions set and every byte accepted.
    const bool saved = file.open(QIODevice::WriteOnly) && file.setPermissions(chartArchiveFilePermissions)
        && file.write(text) == text.size() && file.commit();
    if (!saved) {
        file.cancelWriting();
        throw ChartStateError(QStringLiteral("The chart history index could not be saved."));
    }
}

// --- Derived values -----------------------------------------------------------------

std::optional<double> ChartArchive::oldest() const
{
    if (_pages.empty()) {
        return std::nullopt;
    }
    return _pages.back().first;
}

// The front page has the largest `last` by the sort order, so no search is needed.
std::optional<double> ChartArchive::newest() const
{
    if (_pages.empty()) {
        return std::nullopt;
    }
    return _pages.front().last;
}

// Sums the sizes recorded in the entries without looking at the files. store() subtracts the
// result from the size limit to get the room for the next page.
qint64 ChartArchive::bytes() const
{
    qint64 sum = 0;
    for (const Page& page : _pages) {
        sum += page.bytes;
    }
    return sum;
}

// --- Work queue -----------------------------------------------------------------------

std::pair<std::shared_ptr<Completion>, std::shared_ptr<Completion>> ChartArchive::enqueue()
{
    auto done = std::make_shared<Completion>();
    // Swaps in the new tail and hands out the old one. A first call A gets {null, a} and a
    // following call B gets {a, b}, so B waits for A. Whoever takes the pair must finish `done`,
    // or everything queued later waits for good.
    std::shared_ptr<Completion> previous = std::exchange(_tail, done);
    return {std::move(previous), std::move(done)};
}

QCoro::Task<void> ChartArchive::seed(Json payload)
{
    // The place in the queue is taken at the call itself, since a QCoro task starts running at
    // once; submission order thus holds even if the caller awaits the task later.
    auto [previous, done] = enqueue();
    QCoro::Task<int> running
        = runAdd(shared_from_this(), std::move(previous), std::move(done), std::move(payload), std::nullopt, true);
    co_await std::move(running);
}

QCoro::Task<int> ChartArchive::add(Json payload, std::optional<double> requestedBefore)
{
    auto [previous, done] = enqueue();
    return runAdd(shared_from_this(), std::move(previous), std::move(done), std::move(payload), requestedBefore,
                  false);
}

QCoro::Task<void> ChartArchive::finish(std::optional<double> before)
{
    auto [previous, done] = enqueue();
    return runFinish(shared_from_this(), std::move(previous), std::move(done), before);
}

// Static, with the archive passed as `self`: a coroutine copies its parameters into its frame, so
// the object survives each suspension even when the caller lets go of it or forget() removes it
// from the table.
QCoro::Task<int> ChartArchive::runAdd(std::shared_ptr<ChartArchive> self, std::shared_ptr<Completion> previous,
                                      std::shared_ptr<Completion> done, Json payload,
                                      std::optional<double> requestedBefore, bool seeding)
{
    if (previous) {
        QCoro::Task<void> waiting = awaitCompletion(std::move(previous));
        co_await std::move(waiting);
    }
    int written = 0;
    std::exception_ptr failure;
    try {
        QCoro::Task<int> storing = self->store(std::move(payload), requestedBefore, seeding);
        written = co_await std::move(storing);
    } catch (...) {
        // Held back until `done` is finished. Throwing straight away would leave the next piece in
        // the queue waiting on a completion that never comes.
        failure = std::current_exception();
    }
    done->finish();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return written;
}

QCoro::Task<void> ChartArchive::runFinish(std::shared_ptr<ChartArchive> self, std::shared_ptr<Completion> previous,
                                          std::shared_ptr<Completion> done, std::optional<double> before)
{
    if (previous) {
        QCoro::Task<void> waiting = awaitCompletion(std::move(previous));
        co_await std::move(waiting);
    }
    std::exception_ptr failure;
    try {
        // An exact comparison of doubles, meant for a time taken unchanged from gaps(). Setting
        // the flag in the other branch leaves the gaps alone: with one gap left, complete() stays
        // false until that gap is removed too.
        if (before && !self->_gaps.isEmpty() && self->_gaps.constFirst().before == *before) {
            self->_gaps.removeFirst();
        } else {
            self->_completeFlag = true;
        }
        self->writeIndex();
    } catch (...) {
        failure = std::current_exception();
    }
    done->finish();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// --- Adding a page ---------------------------------------------------------------------

QCoro::Task<int> ChartArchive::store(Json payload, std::optional<double> requestedBefore, bool seeding)
{
    ChartArchivePageJob job;
    job.folder = _folder;
    job.payload = std::move(payload);
    // Ranges and names are copied because the worker must not read `_pages`, which belongs to the
    // UI thread.
    job.pages.reserve(_pages.size());
    for (const Page& page : _pages) {
        job.pages.emplace_back(page.first, page.last);
        job.listed.insert(page.file);
    }
    // With a first gap of {before 500, until 300}, a reply requested before 500 that covers 250 to
    // 499 stores only the candles after 300.
    if (requestedBefore && !_gaps.isEmpty() && _gaps.constFirst().before == *requestedBefore) {
        job.targetUntil = _gaps.constFirst().until;
    }
    job.room = _sizeLimit - bytes();
    job.seeding = seeding;
    // Read before the new page joins `_pages`; afterwards newest() could already answer with the
    // seed's own candles and the hole would go unnoticed.
    const std::optional<double> newestBefore = newest();

    // The queue runs one piece at a time, so nothing changes the archive
    // while the worker prepares and writes the page.
    QFuture<ChartArchivePageSaved> saving = QtConcurrent::run(saveChartArchivePage, std::move(job));
    const ChartArchivePageSaved saved = co_await saving;
    // noBars returns without touching the index, and the three failures throw before `_pages` or
    // `_gaps` change. Only `written` and `nothingNew` go on to the gap and index steps.
    switch (saved.outcome) {
    case ChartArchivePageSaved::Outcome::noBars:
        co_return 0;
    case ChartArchivePageSaved::Outcome::invalid:
        throwInvalidChartArchivePage();
    case ChartArchivePageSaved::Outcome::full:
        throw ChartArchiveFull();
    case ChartArchivePageSaved::Outcome::failed:
        throw ChartStateError(QStringLiteral("The chart history page could not be saved."));
    case ChartArchivePageSaved::Outcome::written: {
        Json entry{{"file", models::jsonText(saved.name)},
                   {"first", saved.first},
                   {"last", saved.last},
                   {"count", saved.count},
                   {"bytes", saved.bytes}};
        _pages.push_back(Page{std::move(entry), saved.name, saved.first, saved.last, saved.bytes});
        std::stable_sort(_pages.begin(), _pages.end(),
                         [](const Page& a, const Page& b) { return a.last > b.last; });
        break;
    }
    case ChartArchivePageSaved::Outcome::nothingNew:
        break;
    }
    // Runs for nothingNew as well: a reply of known candles still shows how far back the request
    // reached, and the gap has to move or close accordingly.
    advanceGap(requestedBefore, saved.replyStart);
    writeIndex();
    // With 300 as the newest time so far and a seed starting at 500, the gap {500, 300} goes to
    // the front and becomes the next one to fill. A seed that starts at or before the old newest
    // time leaves no hole.
    if (seeding && newestBefore && saved.seedStart && *saved.seedStart > *newestBefore) {
        _gaps.prepend(ChartArchiveGap{*saved.seedStart, *newestBefore});
        writeIndex();
    }
    co_return saved.count;
}

// Acts only when the reply answers a request for the front gap. With {500, 300}, a reply starting
// at 400 leaves {400, 300}; one starting at 300 or 290 closes the gap, and so does one starting at
// 500.
void ChartArchive::advanceGap(std::optional<double> requestedBefore, std::optional<double> replyStart)
{
    if (!requestedBefore || !replyStart || _gaps.isEmpty() || _gaps.constFirst().before != *requestedBefore) {
        return;
    }
    const ChartArchiveGap gap = _gaps.takeFirst();
    const double x = *replyStart;
    // At or below `until` the hole is filled; at or above `before` the reply
    // reached no further back, and the gap is given up.
    if (gap.until < x && x < gap.before) {
        _gaps.prepend(ChartArchiveGap{x, gap.until});
    }
}

// --- Reading ---------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> ChartArchive::at(double time) const
{
    // A time between two candles of a page matches too, since only the range is compared. The
    // search runs during the call and readPage() is static, so the returned task does not depend
    // on this object staying alive.
    const auto found = std::find_if(_pages.begin(), _pages.end(),
                                    [time](const Page& page) { return page.first <= time && time <= page.last; });
    if (found == _pages.end()) {
        return readPage(QString());
    }
    return readPage(QDir(_folder).filePath(found->file));
}

QCoro::Task<std::optional<Json>> ChartArchive::before(double time) const
{
    // Pages are newest first, so the first match is the newest one. With pages 300..400 and
    // 100..200, before(300) gives the older page because the comparison is strict, while
    // before(350) gives the newer one, candles after 350 included.
    const auto found
        = std::find_if(_pages.begin(), _pages.end(), [time](const Page& page) { return page.first < time; });
    if (found == _pages.end()) {
        return readPage(QString());
    }
    return readPage(QDir(_folder).filePath(found->file));
}

QCoro::Task<std::optional<Json>> ChartArchive::readPage(QString path)
{
    // An empty path is how at() and before() say that no page matched; it saves starting a worker.
    if (path.isEmpty()) {
        co_return std::nullopt;
    }
    QFuture<std::shared_ptr<Json>> reading = QtConcurrent::run(loadChartArchivePage, path);
    const std::shared_ptr<Json> loaded = co_await reading;
    if (!loaded) {
        co_return std::nullopt;
    }
    // The future's own copy of the pointer goes with it; nobody else sees the value.
    std::optional<Json> page(std::move(*loaded));
    co_return page;
}

} // namespace velk::workspace
