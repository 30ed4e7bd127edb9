#pragma once

// The drawings of one market, shared by every chart of one owner and market:
// a device file per owner and market, and a session per open chart that keeps
// the chart's list, that file and the member's server copy in step.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/async_step.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velk::workspace {

class Completion;

// One drawing as its JSON object, shared and never changed; a changed
// drawing is a new map. Its canonical text (the text of the drawing read
// from it and written again) is made once and ends with the map.
class NativeDrawingMap {
public:
    explicit NativeDrawingMap(Json json);

    static std::shared_ptr<const NativeDrawingMap> of(const NativeDrawing& drawing);
    // A map that must read as a drawing (its canonical text made at once).
    // Throws the drawing reader's errors.
    static std::shared_ptr<const NativeDrawingMap> checked(Json json);

    const Json& json() const { return _json; }
    // "id" as text: a string unchanged, any other value in its JSON text.
    const QString& id() const { return _id; }
    // The canonical text; a map that does not read as a drawing answers its
    // own text, which no readable map shares.
    const QByteArray& canonicalText() const;
    // The compact JSON text of the map as it is, made once.
    const QByteArray& text() const;

private:
    Json _json;
    QString _id;
    mutable std::optional<QByteArray> _canonical;
    mutable std::optional<QByteArray> _text;
};

using NativeDrawingMapRef = std::shared_ptr<const NativeDrawingMap>;
using NativeDrawingMaps = QList<NativeDrawingMapRef>;

// The same length and, position by position, equal canonical texts: order counts.
bool sameNativeDrawingSet(const NativeDrawingMaps& a, const NativeDrawingMaps& b);

inline constexpr qsizetype maxMarketDrawings = 1000;

struct NativeDrawingSetMerge {
    NativeDrawingMaps drawings;
    // Drawings taken beyond the limit and dropped.
    qsizetype overflow = 0;
};

// Three-way merge by drawing id: both sides' additions survive, the local
// version wins when both changed a drawing, and a deletion wins over an
// unchanged drawing. Server order first, then local-only drawings.
NativeDrawingSetMerge mergeNativeDrawingSets(const NativeDrawingMaps& base, const NativeDrawingMaps& local,
                                             const NativeDrawingMaps& remote);

// "This market has reached its 1,000 drawing limit. …" for `dropped` drawings.
QString nativeDrawingLimitSentence(qsizetype dropped);

// What a device file holds.
struct NativeMarketDrawingsKept {
    NativeDrawingMaps drawings;
    // The set as the server last held it; absent while no server state is known.
    std::optional<NativeDrawingMaps> synced;
    qint64 revision = 0;
    // Ids already offered by chart layouts, in the order they were added.
    QStringList adopted;
};

// The compact JSON array of the maps' own texts.
QByteArray encodeNativeDrawingMaps(const NativeDrawingMaps& maps);

// The compact file text of a kept record.
QByteArray encodeMarketDrawingsKept(const QString& owner, const QString& market, const NativeMarketDrawingsKept& kept);

// Failures of the server side, caught by the session.
class NativeMarketDrawingsConflict : public std::runtime_error {
public:
    NativeMarketDrawingsConflict() : std::runtime_error("Drawing revision conflict") {}
};

class NativeMarketDrawingsRefused : public std::runtime_error {
public:
    explicit NativeMarketDrawingsRefused(const QString& sentence)
        : std::runtime_error(sentence.toStdString())
        , _sentence(sentence)
    {
    }
    const QString& sentence() const { return _sentence; }

private:
    QString _sentence;
};

class NativeMarketDrawingsUnreadable : public std::runtime_error {
public:
    NativeMarketDrawingsUnreadable() : std::runtime_error("Unreadable chart drawings") {}
};

struct NativeMarketDrawingsServerSet {
    NativeDrawingMaps drawings;
    qint64 revision = 0;
};

// The member's server copy of a market's drawings.
class NativeMarketDrawingsRemote {
public:
    virtual ~NativeMarketDrawingsRemote() = default;
    // Throws NativeMarketDrawingsUnreadable for a copy of a newer format.
    virtual QCoro::Task<NativeMarketDrawingsServerSet> read(QString symbol) = 0;
    // The new revision. Throws NativeMarketDrawingsConflict when the server
    // holds another revision than `base`, NativeMarketDrawingsRefused when it
    // refuses the size.
    virtual QCoro::Task<qint64> write(QString symbol, qint64 base, NativeDrawingMaps drawings) = 0;
};

class NativeMarketDrawingsSession;

struct NativeMarketDrawingsCallbacks {
    // Replaces the chart's market drawings.
    std::function<void(const QList<NativeDrawingRef>&)> onDrawings;
    // Shows a sentence in the chart's status line.
    std::function<void(const QString&)> onStatus;
    // True while the member draws, drags or edits on the chart.
    std::function<bool()> drawingInProgress;
};

// The device files: one per owner and market under the application-support
// folder, written through one serial queue. Shared by a repository and the
// sessions it opened, so writes queued before a chart closed still finish.
class NativeMarketDrawingsFiles {
public:
    explicit NativeMarketDrawingsFiles(QString root);

    // The file's path, or nothing: no folder to be had, or the folder or the
    // file is a symbolic link. Creates the folder (0700) when missing.
    static std::optional<QString> locate(const QString& root, const QString& owner, const QString& market);

    static QCoro::Task<std::optional<NativeMarketDrawingsKept>> read(std::shared_ptr<NativeMarketDrawingsFiles> files,
                                                                     QString owner, QString market);
    static std::shared_ptr<AsyncStep> write(const std::shared_ptr<NativeMarketDrawingsFiles>& files, QString owner,
                                            QString market, const NativeMarketDrawingsKept& kept,
                                            std::function<bool()> isCurrent);

    static constexpr qint64 maxFileBytes = 6'000'000;

private:
    static QCoro::Task<void> writeNow(std::shared_ptr<NativeMarketDrawingsFiles> files, QString owner, QString market,
                                      QByteArray text, std::function<bool()> isCurrent);

    QString _root;
    std::shared_ptr<AsyncStep> _writes;
    qint64 _tempCounter = 0;
};

// The device side of a trading screen's market drawings, serving all of its
// charts: it reads and writes their files and opens their sessions.
class NativeMarketDrawingsRepository {
public:
    // `root` is the application-support folder (the standard one when empty);
    // `timers` drive the sessions' delayed syncs and must outlive them.
    NativeMarketDrawingsRepository(std::shared_ptr<NativeMarketDrawingsRemote> remote, platform::TimerFactory& timers,
                                   QString root = {});

    const std::shared_ptr<NativeMarketDrawingsRemote>& remote() const { return _remote; }

    // "<sha-256 of [owner, market]>.json".
    static QString fileName(const QString& owner, const QString& market);

    // A new session for the owner and market, already loading.
    std::shared_ptr<NativeMarketDrawingsSession> open(QString owner, QString symbol,
                                                      NativeMarketDrawingsCallbacks callbacks);

    // The kept record, or nothing (no file, a foreign or oversized file).
    // Throws for a broken file.
    QCoro::Task<std::optional<NativeMarketDrawingsKept>> readKept(QString owner, QString market);
    // Queues one write of the file; the step ends when it was written,
    // skipped or failed. `isCurrent` says whether it is still wanted.
    std::shared_ptr<AsyncStep> writeKept(const QString& owner, const QString& market,
                                         const NativeMarketDrawingsKept& kept, std::function<bool()> isCurrent);

private:
    std::shared_ptr<NativeMarketDrawingsRemote> _remote;
    platform::TimerFactory& _timers;
    std::shared_ptr<NativeMarketDrawingsFiles> _files;
};

// One market's drawings for one open chart. Nothing it does fails towards its
// caller; only flush is asynchronous. Work it started (device writes, a last
// server call) finishes after dispose without calling back.
class NativeMarketDrawingsSession : public std::enable_shared_from_this<NativeMarketDrawingsSession> {
    struct Private {};

public:
    NativeMarketDrawingsSession(Private, std::shared_ptr<NativeMarketDrawingsFiles> files,
                                std::shared_ptr<NativeMarketDrawingsRemote> remote, QString owner, QString symbol,
                                NativeMarketDrawingsCallbacks callbacks, platform::TimerFactory& timers);
    ~NativeMarketDrawingsSession();

    static constexpr qint64 syncDelayMs = 2000;
    static constexpr qsizetype maxOutgoingBytes = 950'000;

    const QString& owner() const { return _owner; }
    const QString& symbol() const { return _symbol; }

    void save(const QList<NativeDrawingRef>& drawings);
    void adopt(const QList<NativeDrawingRef>& drawings);
    void refresh(qint64 revision);
    // Answers whether the newest device copy has been written.
    QCoro::Task<bool> flush();
    void dispose();

    // For tests and the chart's diagnostics.
    qint64 revision() const { return _revision; }
    bool blocked() const { return _blocked; }
    bool loaded() const { return _loaded; }
    bool syncing() const { return _syncing; }
    const NativeDrawingMaps& marketSet() const { return _marketSet; }

private:
    friend class NativeMarketDrawingsRepository;

    static QCoro::Task<void> openRun(std::shared_ptr<NativeMarketDrawingsSession> self);
    static QCoro::Task<void> syncRun(std::shared_ptr<NativeMarketDrawingsSession> self);
    static QCoro::Task<bool> pull(std::shared_ptr<NativeMarketDrawingsSession> self);
    static QCoro::Task<bool> flushRun(std::shared_ptr<NativeMarketDrawingsSession> self);
    static QCoro::Task<void> noteKept(std::weak_ptr<NativeMarketDrawingsSession> weak, std::shared_ptr<AsyncStep> write,
                                      qint64 generation);

    void startSync();
    void keep();
    void schedule(qint64 delayMs);
    void cancelTimer();
    void take(const NativeDrawingMaps& offered);
    void refuse(const QString& sentence);
    void announce(const NativeDrawingMaps& set);
    void status(const QString& sentence);
    NativeDrawingMaps outgoing() const;

    std::shared_ptr<NativeMarketDrawingsFiles> _files;
    std::shared_ptr<NativeMarketDrawingsRemote> _remote;
    QString _owner;
    QString _symbol;
    NativeMarketDrawingsCallbacks _callbacks;
    platform::TimerFactory& _timers;
    NativeDrawingMaps _marketSet;
    NativeDrawingMaps _synced;
    qint64 _revision = 0;
    bool _pulled = false;
    bool _loaded = false;
    bool _disposed = false;
    bool _syncing = false;
    bool _syncAgain = false;
    bool _blocked = false;
    bool _stale = false;
    std::optional<NativeDrawingMaps> _pendingSave;
    NativeDrawingMaps _pendingAdopt;
    QStringList _adopted;
    qint64 _keepGeneration = 0;
    bool _kept = true;
    std::optional<QString> _refusal;
    std::unique_ptr<platform::Timer> _timer;
    std::shared_ptr<AsyncStep> _keeping;
    std::shared_ptr<Completion> _ready;
};

} // namespace velk::workspace
