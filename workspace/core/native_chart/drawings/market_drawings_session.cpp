/*
 * Keeps one chart's market drawings in step with a device file and the server copy. Changes before
 * the file has loaded are held back and merged in afterwards; later ones change the set at once,
 * queue a device write and start a delayed sync. A sync reads the server when needed, merges three
 * ways and sends the result against the last known revision. The gap between the market set and
 * the synced set is what still has to be sent, so both may only be replaced together with the
 * matching revision. Coroutines hold the session by shared pointer, while timers and queued writes
 * hold it weakly.
 */
#include "workspace/core/native_chart/drawings/market_drawings.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/next_turn.h"
#include "workspace/core/service/service_io.h"

#include <QHash>
#include <QSet>

namespace velk::workspace {

namespace market_drawings_session_detail {

const QString tooLargeSentence = QStringLiteral(
    "These drawings are too large to keep on your account (1 MB for each market). They stay on this device. "
    "Remove some drawings; hand-drawn strokes are the largest.");
const QString newerAppSentence = QStringLiteral(
    "These drawings were saved by a newer app. Update this app to keep drawings the same on every device.");

// Keeps the list's order, which matters because set comparison goes position by position. Each
// reference is dereferenced, so none may be null.
NativeDrawingMaps sessionMaps(const QList<NativeDrawingRef>& drawings)
{
    NativeDrawingMaps maps;
    maps.reserve(drawings.size());
    for (const NativeDrawingRef& drawing : drawings) {
        maps.append(NativeDrawingMap::of(*drawing));
    }
    return maps;
}


} // namespace market_drawings_session_detail

// The device step starts as finished and the kept flag as true, so a flush with nothing written
// has nothing to wait for and answers true.
NativeMarketDrawingsSession::NativeMarketDrawingsSession(Private, std::shared_ptr<NativeMarketDrawingsFiles> files,
                                                         std::shared_ptr<NativeMarketDrawingsRemote> remote,
                                                         QString owner, QString symbol,
                                                         NativeMarketDrawingsCallbacks callbacks,
                                                         platform::TimerFactory& timers)
    : _files(std::move(files))
    , _remote(std::move(remote))
    , _owner(std::move(owner))
    , _symbol(std::move(symbol))
    , _callbacks(std::move(callbacks))
    , _timers(timers)
    , _keeping(AsyncStep::finished())
    , _ready(std::make_shared<Completion>())
{
}

NativeMarketDrawingsSession::~NativeMarketDrawingsSession() = default;

// Loads the file, joins in the held-back save, then the held-back adoptions, releases waiting
// flushes and ends with the first sync. It runs to the end even when the session is disposed
// meanwhile, so early changes still reach the device.
QCoro::Task<void> NativeMarketDrawingsSession::openRun(std::shared_ptr<NativeMarketDrawingsSession> self)
{
    // A save or adoption made right after opening must still join the device
    // file, so the file's set is never handed out inside the opening call.
    co_await platform::NextTurn();
    std::optional<NativeMarketDrawingsKept> kept;
    try {
        QCoro::Task<std::optional<NativeMarketDrawingsKept>> reading =
            NativeMarketDrawingsFiles::read(self->_files, self->_owner, self->_symbol);
        kept = co_await std::move(reading);
    } catch (...) {
        // A broken file counts as none; the next write replaces it.
    }
    if (kept) {
        self->_synced = kept->synced.value_or(NativeDrawingMaps());
        // Without a synced set the stored revision has no base to belong to, so it falls back to
        // 0.
        self->_revision = kept->synced ? kept->revision : 0;
        self->_marketSet = kept->drawings;
        self->_adopted = kept->adopted;
        // With a save waiting, the file's set alone would replace what the member just drew; the
        // merged set is announced below instead.
        if (!self->_disposed && !self->_pendingSave) {
            self->announce(self->_marketSet);
        }
    }
    self->_loaded = true;
    if (self->_pendingSave) {
        const NativeDrawingMaps saved = *self->_pendingSave;
        self->_pendingSave.reset();
        const NativeDrawingMaps file = self->_marketSet;
        // The empty base makes both sides pure additions, so nothing counts as deleted. With A
        // saved and B in the file, the result is B, A: the file takes the server's place and its
        // order comes first.
        const NativeDrawingSetMerge merge = mergeNativeDrawingSets({}, saved, file);
        self->_marketSet = merge.drawings;
        if (!sameNativeDrawingSet(merge.drawings, saved)) {
            self->announce(merge.drawings);
        }
        // Drawings beyond the limit must not vanish unseen.
        if (merge.overflow > 0) {
            self->status(nativeDrawingLimitSentence(merge.overflow));
        }
        if (!sameNativeDrawingSet(merge.drawings, file)) {
            self->keep();
        }
    }
    // Comes after the merge so that duplicates and the remaining room are judged against the full
    // set.
    if (!self->_pendingAdopt.isEmpty()) {
        const NativeDrawingMaps offered = self->_pendingAdopt;
        self->_pendingAdopt.clear();
        self->take(offered);
    }
    // Finished before the sync starts, so a flush waits for the device file only and not for the
    // network.
    self->_ready->finish();
    QCoro::Task<void> syncing = syncRun(self);
    co_await std::move(syncing);
}

void NativeMarketDrawingsSession::save(const QList<NativeDrawingRef>& drawings)
{
    if (_disposed) {
        return;
    }
    NativeDrawingMaps maps = market_drawings_session_detail::sessionMaps(drawings);
    if (!_loaded) {
        // Each save carries the whole list, so a later one replaces an earlier one, whereas
        // held-back adoptions add up.
        _pendingSave = std::move(maps);
        return;
    }
    if (!sameNativeDrawingSet(maps, _marketSet)) {
        _marketSet = std::move(maps);
        // A changed set may be accepted where the last was refused, so sending is allowed again.
        _refusal.reset();
        keep();
        schedule(syncDelayMs);
    } else if (_stale) {
        // An unchanged save can still follow a read that was put off while the member was drawing;
        // that read is now made without delay.
        schedule(0);
    }
}

void NativeMarketDrawingsSession::adopt(const QList<NativeDrawingRef>& drawings)
{
    if (_disposed || drawings.isEmpty()) {
        return;
    }
    NativeDrawingMaps maps = market_drawings_session_detail::sessionMaps(drawings);
    if (_loaded) {
        take(maps);
    } else {
        _pendingAdopt.append(maps);
    }
}

// Adds offered drawings whose ids were not offered before. Since the ids are stored in the device
// file, a drawing the member deleted does not come back when a layout offers it again.
void NativeMarketDrawingsSession::take(const NativeDrawingMaps& offered)
{
    NativeDrawingMaps fresh;
    for (const NativeDrawingMapRef& map : offered) {
        if (!_adopted.contains(map->id())) {
            // Recorded before the checks below, so an id also counts as offered when its drawing
            // is already present or finds no room. It also drops repeats within one offer.
            _adopted.append(map->id());
            fresh.append(map);
        }
    }
    if (fresh.isEmpty()) {
        return;
    }
    QSet<QString> present;
    for (const NativeDrawingMapRef& map : _marketSet) {
        present.insert(map->id());
    }
    NativeDrawingMaps candidates;
    for (const NativeDrawingMapRef& map : fresh) {
        if (!present.contains(map->id())) {
            present.insert(map->id());
            candidates.append(map);
        }
    }
    // With 998 drawings and 5 candidates the room is 2, so 2 are taken and 3 dropped. A set
    // already over the limit gives 0 instead of a negative count.
    const qsizetype room = std::min<qsizetype>(std::max<qsizetype>(maxMarketDrawings - _marketSet.size(), 0),
                                               maxMarketDrawings);
    const NativeDrawingMaps taken = candidates.mid(0, room);
    const qsizetype dropped = candidates.size() - taken.size();
    if (!taken.isEmpty()) {
        _marketSet.append(taken);
        _refusal.reset();
    }
    // Needed even when nothing was taken, because the list of offered ids has grown.
    keep();
    if (!taken.isEmpty()) {
        announce(_marketSet);
        schedule(syncDelayMs);
    }
    // The dropped ids stay adopted, so each is offered once; the member is told.
    if (dropped > 0) {
        status(nativeDrawingLimitSentence(dropped));
    }
}

// Checks whether a sync is due, given a revision the server is said to hold. It leaves a waiting
// or running sync alone.
void NativeMarketDrawingsSession::refresh(qint64 revision)
{
    if (_disposed || (_timer && _timer->isActive()) || _syncing) {
        return;
    }
    // A revision equal to ours, such as the one from our own last write, needs no new read.
    if (revision > _revision) {
        _stale = true;
    }
    // Unsent changes also lead to a sync here, which retries one that failed silently. A refused
    // set is not retried until it changes.
    if (!_stale && (sameNativeDrawingSet(_marketSet, _synced) || _refusal)) {
        return;
    }
    startSync();
}

QCoro::Task<bool> NativeMarketDrawingsSession::flush()
{
    return flushRun(shared_from_this());
}

// Waits for loading and the latest device write, but not for the server. A waiting sync is started
// at once instead of after its delay.
QCoro::Task<bool> NativeMarketDrawingsSession::flushRun(std::shared_ptr<NativeMarketDrawingsSession> self)
{
    QCoro::Task<void> loading = awaitCompletion(self->_ready);
    co_await std::move(loading);
    if (self->_timer && self->_timer->isActive()) {
        self->cancelTimer();
        self->startSync();
    }
    QCoro::Task<void> keeping = AsyncStep::settle(self->_keeping);
    co_await std::move(keeping);
    // Still false when the write failed, or when a newer one was queued during the wait and has
    // not finished.
    const bool kept = self->_kept;
    co_return kept;
}

void NativeMarketDrawingsSession::dispose()
{
    if (_disposed) {
        return;
    }
    // Set first, so the last sync can no longer call back into the chart.
    _disposed = true;
    // Read before the timer is cancelled, since stopping it makes it inactive and the waiting sync
    // would be forgotten.
    const bool pending = _timer && _timer->isActive();
    cancelTimer();
    if (!pending && (sameNativeDrawingSet(_marketSet, _synced) || _refusal)) {
        return;
    }
    startSync();
}

// Needs a session owned by a shared pointer, so it cannot be called from the constructor or
// destructor.
void NativeMarketDrawingsSession::startSync()
{
    // Runs on its own; the run holds the session until it ends.
    static_cast<void>(AsyncStep::start(syncRun(shared_from_this())));
}

// Queues the present state for the device file under a new generation number. After two quick
// calls with generations 4 and 5, the first write finds itself outdated and only the second can
// mark the state as kept.
void NativeMarketDrawingsSession::keep()
{
    const qint64 generation = ++_keepGeneration;
    _kept = false;
    NativeMarketDrawingsKept record;
    record.drawings = _marketSet;
    // Stored only once a server state is known, from a read in this session or from the file. An
    // empty synced set means the server holds nothing; an absent one means its state is unknown.
    if (_pulled || _revision > 0) {
        record.synced = _synced;
    }
    record.revision = _revision;
    record.adopted = _adopted;
    const std::weak_ptr<NativeMarketDrawingsSession> weak = weak_from_this();
    // A session that is gone asks for nothing newer, so its last write stands.
    const auto isCurrent = [weak, generation] {
        const auto self = weak.lock();
        return !self || self->_keepGeneration == generation;
    };
    std::shared_ptr<AsyncStep> write = NativeMarketDrawingsFiles::write(_files, _owner, _symbol, record, isCurrent);
    _keeping = AsyncStep::start(noteKept(weak, std::move(write), generation));
}

QCoro::Task<void> NativeMarketDrawingsSession::noteKept(std::weak_ptr<NativeMarketDrawingsSession> weak,
                                                       std::shared_ptr<AsyncStep> write, qint64 generation)
{
    bool written = true;
    try {
        QCoro::Task<void> waiting = AsyncStep::wait(std::move(write));
        co_await std::move(waiting);
    } catch (...) {
        written = false;
    }
    const auto self = weak.lock();
    // An older write that ends after a newer change must not report that change as kept. A failed
    // write leaves the flag false, so flush answers false.
    if (self && written && self->_keepGeneration == generation) {
        self->_kept = true;
    }
}

// Each call restarts the wait: saves at 0 ms and 1,500 ms lead to one sync at 3,500 ms.
void NativeMarketDrawingsSession::schedule(qint64 delayMs)
{
    cancelTimer();
    if (_disposed) {
        return;
    }
    if (!_timer) {
        _timer = _timers.createTimer();
        _timer->setSingleShot(true);
        // The session owns the timer, so a shared pointer in its handler would form a cycle and
        // keep both alive.
        const std::weak_ptr<NativeMarketDrawingsSession> weak = weak_from_this();
        QObject::connect(_timer.get(), &platform::Timer::timeout, _timer.get(), [weak] {
            if (const auto self = weak.lock()) {
                self->startSync();
            }
        });
    }
    _timer->start(delayMs);
}

void NativeMarketDrawingsSession::cancelTimer()
{
    if (_timer) {
        _timer->stop();
    }
}

// Reads the server copy and merges it into the market set. Answers false, with nothing changed,
// while the member is drawing. The merge takes the set as it is after the read, so saves made
// during the wait are included.
QCoro::Task<bool> NativeMarketDrawingsSession::pull(std::shared_ptr<NativeMarketDrawingsSession> self)
{
    QCoro::Task<NativeMarketDrawingsServerSet> reading = self->_remote->read(self->_symbol);
    const NativeMarketDrawingsServerSet received = co_await std::move(reading);
    NativeDrawingMaps remote;
    remote.reserve(received.drawings.size());
    // All drawings are checked before any state changes; a single unreadable one rejects the whole
    // copy.
    for (const NativeDrawingMapRef& map : received.drawings) {
        try {
            remote.append(NativeDrawingMap::checked(map->json()));
        } catch (...) {
            throw NativeMarketDrawingsUnreadable();
        }
    }
    if (!self->_disposed && self->_callbacks.drawingInProgress && self->_callbacks.drawingInProgress()) {
        co_return false;
    }
    // With base A, B, local A, C and server A, B, D the result is A, D, C: B was deleted here, D
    // was added there and C here.
    const NativeDrawingSetMerge merge = mergeNativeDrawingSets(self->_synced, self->_marketSet, remote);
    const bool changed = !sameNativeDrawingSet(merge.drawings, self->_marketSet);
    // Takes the server's set and not the merge, so local changes still show as unsent.
    self->_synced = remote;
    self->_revision = received.revision;
    self->_pulled = true;
    self->_marketSet = merge.drawings;
    // Written even when the drawings are the same, because the synced set and revision in the file
    // may have changed.
    self->keep();
    if (changed) {
        self->announce(self->_marketSet);
    }
    if (merge.overflow > 0) {
        self->status(nativeDrawingLimitSentence(merge.overflow));
    }
    co_return true;
}

// Runs one sync at a time; a call during a run only asks for another. Failures end the run without
// reaching the caller.
QCoro::Task<void> NativeMarketDrawingsSession::syncRun(std::shared_ptr<NativeMarketDrawingsSession> self)
{
    using namespace market_drawings_session_detail;
    if (self->_blocked) {
        co_return;
    }
    if (self->_syncing) {
        self->_syncAgain = true;
        co_return;
    }
    self->_syncing = true;
    try {
        int attempt = 0;
        // Counts conflicts in a row. Each one leads to a fresh read and merge before the next
        // write, and the third ends the run with the changes still unsent.
        while (attempt < 3) {
            // Otherwise the write goes out directly, relying on the base revision to reveal a
            // server copy that has moved on.
            if (!self->_pulled || self->_stale || attempt != 0) {
                self->_stale = false;
                QCoro::Task<bool> pulling = pull(self);
                const bool used = co_await std::move(pulling);
                if (!used) {
                    // A drawing is in progress: read again at the next trigger.
                    self->_stale = true;
                    break;
                }
            }
            // Checked after the read, so a refused set still takes in changes from the server even
            // though it is not sent.
            if (sameNativeDrawingSet(self->_marketSet, self->_synced) || self->_refusal) {
                break;
            }
            const NativeDrawingMaps sending = self->outgoing();
            if (encodeNativeDrawingMaps(sending).size() > maxOutgoingBytes) {
                self->refuse(tooLargeSentence);
                break;
            }
            bool conflict = false;
            try {
                QCoro::Task<qint64> writing = self->_remote->write(self->_symbol, self->_revision, sending);
                const qint64 revision = co_await std::move(writing);
                // Records what was sent, not the present set, which may have changed during the
                // write. If A was sent and B was added meanwhile, B still differs and goes out in
                // the next round.
                self->_synced = sending;
                self->_revision = revision;
                self->keep();
            } catch (const NativeMarketDrawingsConflict&) {
                conflict = true;
            }
            if (conflict) {
                ++attempt;
                continue;
            }
            if (sameNativeDrawingSet(self->_marketSet, self->_synced)) {
                break;
            }
            // Saved during the write: send the new changes in this run, without reading first.
            attempt = 0;
        }
    } catch (const NativeMarketDrawingsRefused& refusal) {
        self->refuse(refusal.sentence());
    } catch (const NativeMarketDrawingsUnreadable&) {
        // Stops every later sync of this session, so the unreadable server copy is not
        // overwritten. Device writes go on.
        self->_blocked = true;
        self->refuse(newerAppSentence);
    } catch (...) {
        // Network failures, time-outs, other statuses and malformed replies stay
        // silent: the set waits on the device for the next trigger.
    }
    // Reached after every failure too, because the handlers above catch everything; left set, it
    // would turn all later syncs away.
    self->_syncing = false;
    if (self->_syncAgain && !self->_disposed) {
        self->_syncAgain = false;
        self->startSync();
    }
}

// Builds the set to send, using the server's own map for each drawing whose canonical text is
// unchanged. Whatever that map holds beyond the canonical text then goes back as it came.
NativeDrawingMaps NativeMarketDrawingsSession::outgoing() const
{
    QHash<QString, NativeDrawingMapRef> synced;
    for (const NativeDrawingMapRef& map : _synced) {
        synced.insert(map->id(), map);
    }
    NativeDrawingMaps maps;
    maps.reserve(_marketSet.size());
    for (const NativeDrawingMapRef& map : _marketSet) {
        const NativeDrawingMapRef same = synced.value(map->id());
        maps.append(same && same->canonicalText() == map->canonicalText() ? same : map);
    }
    return maps;
}

// The stored sentence also acts as a switch: while it is set nothing is sent, until a save or
// adoption changes the set.
void NativeMarketDrawingsSession::refuse(const QString& sentence)
{
    _refusal = sentence;
    status(sentence);
}

// Hands over all drawings or none: if one cannot be read, the chart keeps its present list instead
// of receiving a partial one, which a later save would store as deletions.
void NativeMarketDrawingsSession::announce(const NativeDrawingMaps& set)
{
    if (_disposed || !_callbacks.onDrawings) {
        return;
    }
    QList<NativeDrawingRef> drawings;
    drawings.reserve(set.size());
    try {
        for (const NativeDrawingMapRef& map : set) {
            drawings.append(NativeDrawing::read(map->json()));
        }
    } catch (...) {
        return;
    }
    _callbacks.onDrawings(drawings);
}

void NativeMarketDrawingsSession::status(const QString& sentence)
{
    if (!_disposed && _callbacks.onStatus) {
        _callbacks.onStatus(sentence);
    }
}

} // namespace velk::workspace
