#pragma once

// The on-device archive of a chart's candle history: one folder per chart and
// calculation setting, holding pages of chart payloads (at most 10,000
// candles each) and an index with what is still missing. It is a cache:
// anything that cannot be read counts as absent.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velk::workspace {

class Completion;

// A hole in the archived history: candles resume at `before`; `until` is the
// newest archived time below the hole. Valid when before > until > 0.
struct ChartArchiveGap {
    double before = 0;
    double until = 0;
};

// A page would take the archive past its size limit. Nothing was written.
class ChartArchiveFull : public ChartError {
public:
    ChartArchiveFull()
        : ChartError(QStringLiteral("Chart history storage is full. Your downloaded history is still available."))
    {
    }
};

// One archive folder. There is one instance per folder path in the program,
// shared by everyone who acquires it, and it lives as long as the program
// unless forget() removes it. Write work (seed, add, finish) runs one piece at
// a time in submission order; a failed piece fails only its own caller. All
// calls come from the UI thread; page JSON is encoded and decoded, and page
// files written and read, on worker tasks with copied inputs.
class ChartArchive : public std::enable_shared_from_this<ChartArchive> {
public:
    static constexpr qint64 defaultSizeLimit = 536'870'912;
    static constexpr qsizetype maxPageCandles = 10'000;

    ChartArchive(const ChartArchive&) = delete;
    ChartArchive& operator=(const ChartArchive&) = delete;
    ~ChartArchive();

    // The folder's instance, opened once: the first call creates the folder
    // (0700, with missing parents) and reads its index; later calls share
    // that opening. When the folder cannot be created this and every later
    // acquire of the path fail with ChartStateError. `sizeLimit` (bytes of
    // all pages) applies only when this call creates the instance.
    static QCoro::Task<std::shared_ptr<ChartArchive>> acquire(QString folder,
                                                              qint64 sizeLimit = defaultSizeLimit);
    // Removes the path's instance from the table, so that the folder can be
    // deleted; a later acquire opens it afresh. Holders of the old instance
    // keep a working object.
    static void forget(const QString& folder);

    // --- The per-user root of all archive folders ---
    // The cache location's "velk-chart-history"; empty when the platform has
    // no cache location (then nothing is archived).
    static QString defaultRoot();
    // Makes `root` ready to hold archive folders: created with its missing
    // parents, the root itself mode 0700. False, and nothing created inside,
    // when it is a symbolic link, not a folder, or owned by another user: a
    // root another account prepared is never written to.
    static bool prepareRoot(const QString& root);
    // A folder name an archive key can give: 64 lower-case hexadecimal digits.
    static bool isArchiveName(QStringView name);
    // Someone besides the instance table holds the folder's instance.
    static bool held(const QString& folder);
    // Deletes the archive folders under `root` but `current`, the most
    // recently modified other one and any whose instance is still held
    // (pruned by a later call), forgetting their instances. Only real folders
    // named like an archive key are touched; symbolic links are never
    // followed. Gives the names deleted.
    static QStringList prune(const QString& root, const QString& current);

    // Queued: archives the payload's candles and, when they start after the
    // archived history, records the hole between as the first gap. Fails as add().
    QCoro::Task<void> seed(Json payload);
    // Queued: stores the payload's new candles as one page and gives how many
    // it stored (0 when none were new). A payload of more than 10,000 candles
    // or with an invalid candle fails with ChartFormatError "The chart history
    // page is invalid.", a page past the size limit with ChartArchiveFull, a
    // failed write with ChartStateError; none of them changes anything. With
    // `requestedBefore` equal to the first gap's `before`, only candles after
    // that gap's `until` are stored and the gap moves to the reply's start.
    QCoro::Task<int> add(Json payload, std::optional<double> requestedBefore = std::nullopt);
    // Queued behind all earlier work: without `before`, marks the start of the
    // history as reached; with the first gap's `before`, removes that gap;
    // with any other time, marks the start as reached. Rewrites the index.
    QCoro::Task<void> finish(std::optional<double> before = std::nullopt);

    // The decoded page whose range holds `time`, or none (also for a page
    // that cannot be read). Not queued.
    QCoro::Task<std::optional<Json>> at(double time) const;
    // The decoded newest page that starts before `time`, or none. Not queued.
    QCoro::Task<std::optional<Json>> before(double time) const;

    // The start of the history was reached and no gap is left.
    bool complete() const { return _completeFlag && _gaps.isEmpty(); }
    // Time of the oldest / newest archived candle.
    std::optional<double> oldest() const;
    std::optional<double> newest() const;
    // Bytes of all pages.
    qint64 bytes() const;
    // Newest recorded first.
    const QList<ChartArchiveGap>& gaps() const { return _gaps; }
    const QString& folder() const { return _folder; }
    qint64 sizeLimit() const { return _sizeLimit; }

private:
    struct Page {
        // The index entry as read or written; written back unchanged.
        Json entry;
        QString file;
        double first = 0;
        double last = 0;
        qint64 bytes = 0;
    };
    struct Slot;

    ChartArchive(QString folder, qint64 sizeLimit);

    static std::map<QString, std::shared_ptr<Slot>>& instances();
    static QString pathKey(const QString& folder);

    void open();
    void readIndex();
    // Throws ChartStateError when the index could not be replaced.
    void writeIndex() const;

    // The queue: the previous tail to wait for, and the new tail to finish.
    std::pair<std::shared_ptr<Completion>, std::shared_ptr<Completion>> enqueue();
    static QCoro::Task<int> runAdd(std::shared_ptr<ChartArchive> self, std::shared_ptr<Completion> previous,
                                   std::shared_ptr<Completion> done, Json payload,
                                   std::optional<double> requestedBefore, bool seeding);
    static QCoro::Task<void> runFinish(std::shared_ptr<ChartArchive> self, std::shared_ptr<Completion> previous,
                                       std::shared_ptr<Completion> done, std::optional<double> before);
    QCoro::Task<int> store(Json payload, std::optional<double> requestedBefore, bool seeding);
    void advanceGap(std::optional<double> requestedBefore, std::optional<double> replyStart);
    static QCoro::Task<std::optional<Json>> readPage(QString path);

    QString _folder;
    qint64 _sizeLimit;
    // Newest first (by `last`).
    std::vector<Page> _pages;
    QList<ChartArchiveGap> _gaps;
    bool _completeFlag = false;
    std::shared_ptr<Completion> _tail;
};

} // namespace velk::workspace
