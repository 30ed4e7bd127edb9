/*
 * Gives out windows of bars from memory, from a read already running or from a new read through
 * the queue; load chooses between the three. runRead puts a window or a failure into the shared
 * Read and then finishes its completion, which releases the callers in awaitRead. Clearing does
 * not stop running reads: it changes the shared life record, which giveHeld and runRead compare
 * after their waits. Those coroutines own the State jointly with the cache, so they may outlast
 * it.
 */
#include "workspace/core/native_chart/profiles/profile_repository.h"

#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/service/service_io.h"

#include <QHash>
#include <QMetaObject>

#include <exception>
#include <list>
#include <optional>
#include <utility>

namespace velk::workspace {

using ProfileRepositoryEntries = std::list<std::pair<QString, NativeProfileBarWindow>>;

// One read in flight: every caller of its key waits for the same answer.
struct NativeProfileDataCache::Read {
    std::shared_ptr<Completion> done = std::make_shared<Completion>();
    // Once done has finished, a null failure means that this has a value; awaitRead dereferences
    // it on that basis.
    std::optional<NativeProfileBarWindow> window;
    std::exception_ptr failure;
};

struct NativeProfileDataCache::State {
    explicit State(NativeProfileReader reader)
        : reader(std::move(reader))
        , queue(maximumQueued)
    {
    }

    NativeProfileReader reader;
    NativeCalculationQueue queue;
    // Kept apart from the State so that a token stored by a reader keeps only this small record
    // alive, not the windows.
    std::shared_ptr<NativeProfileCacheLife> life = std::make_shared<NativeProfileCacheLife>();
    // Least recently used first; the index finds an entry by key.
    ProfileRepositoryEntries windows;
    // Iterators can be stored because a list keeps them valid when entries are spliced or others
    // are erased.
    QHash<QString, ProfileRepositoryEntries::iterator> index;
    QHash<QString, std::shared_ptr<Read>> inFlight;
    // Sum of the bars in windows; whatever adds or removes an entry must adjust it too.
    qsizetype barsHeld = 0;
};

NativeProfileReadCancellation::NativeProfileReadCancellation(std::shared_ptr<const NativeProfileCacheLife> life,
                                                             quint64 generation)
    : _life(std::move(life))
    , _generation(generation)
{
}

bool NativeProfileReadCancellation::cancelled() const
{
    // A read begun at generation 3 is cancelled once a clear moves the cache to 4, and stays so
    // whatever is loaded afterwards. A token without a life record counts as cancelled.
    return !_life || _life->disposed || _life->generation != _generation;
}

void NativeProfileReadCancellation::check() const
{
    if (cancelled()) {
        throw ChartStateError(QStringLiteral("Lower-bar read identity expired"));
    }
}

NativeProfileDataCache::NativeProfileDataCache(NativeProfileReader reader)
    : _state(std::make_shared<State>(std::move(reader)))
{
}

NativeProfileDataCache::~NativeProfileDataCache()
{
    dispose();
}

QCoro::Task<NativeProfileBarWindow> NativeProfileDataCache::load(NativeProfileDataRequest request)
{
    // The cache object may be destroyed during a wait, so the coroutine works on this copy and on
    // static helpers from here on.
    const std::shared_ptr<State> state = _state;
    if (state->life->disposed) {
        throw ChartStateError(QStringLiteral("Lower-bar cache disposed"));
    }
    const QString key = request.key();

    if (const auto held = state->index.constFind(key); held != state->index.constEnd()) {
        state->windows.splice(state->windows.end(), state->windows, held.value());
        // Copied before the wait, since a clear or an eviction may drop the entry meanwhile.
        NativeProfileBarWindow window = held.value()->second;
        QCoro::Task<NativeProfileBarWindow> giving = giveHeld(state, std::move(window));
        NativeProfileBarWindow given = co_await std::move(giving);
        co_return given;
    }

    std::shared_ptr<Read> read = state->inFlight.value(key);
    if (!read) {
        // Only new keys count against the limit; joining a read in flight is possible even when it
        // is reached.
        if (state->inFlight.size() >= readLimit) {
            throw ChartStateError(QStringLiteral("Lower-bar read backlog is full"));
        }
        read = std::make_shared<Read>();
        // Inserted before the read starts: a read that ended at once would otherwise find no entry
        // to remove and then be left here as in flight.
        state->inFlight.insert(key, read);
        // Runs on by itself; its answer reaches every caller through the read.
        runRead(state, read, std::move(request));
    }
    QCoro::Task<NativeProfileBarWindow> waiting = awaitRead(read);
    NativeProfileBarWindow window = co_await std::move(waiting);
    co_return window;
}

QCoro::Task<NativeProfileBarWindow> NativeProfileDataCache::giveHeld(std::shared_ptr<State> state,
                                                                     NativeProfileBarWindow window)
{
    // The caller's current step ends before a held window arrives, as it
    // would before any read's answer.
    const quint64 generation = state->life->generation;
    auto turn = std::make_shared<Completion>();
    // The queued lambda holds the completion, which is also its receiver, so it lives until the
    // event loop runs the call.
    QMetaObject::invokeMethod(turn.get(), [turn] { turn->finish(); }, Qt::QueuedConnection);
    QCoro::Task<void> waiting = awaitCompletion(turn);
    co_await std::move(waiting);
    if (state->life->disposed || state->life->generation != generation) {
        throw ChartStateError(QStringLiteral("Cached lower-bar read identity expired"));
    }
    co_return window;
}

QCoro::Task<NativeProfileBarWindow> NativeProfileDataCache::awaitRead(std::shared_ptr<Read> read)
{
    if (!read->done->isDone()) {
        QCoro::Task<void> ending = awaitCompletion(read->done);
        co_await std::move(ending);
    }
    if (read->failure) {
        std::rethrow_exception(read->failure);
    }
    // Copied, not moved, because other callers may share this read.
    NativeProfileBarWindow window = *read->window;
    co_return window;
}

QCoro::Task<void> NativeProfileDataCache::runRead(std::shared_ptr<State> state, std::shared_ptr<Read> read,
                                                  NativeProfileDataRequest request)
{
    const QString key = request.key();
    // Taken before queueing, so a clear also cancels a read that is still waiting for its turn.
    const NativeProfileReadCancellation token(state->life, state->life->generation);
    try {
        NativeCalculationQueue::Job<NativeProfileBarWindow> job = [state, request, token] {
            return callReader(state, request, token);
        };
        QCoro::Task<NativeProfileBarWindow> queued = state->queue.run<NativeProfileBarWindow>(std::move(job));
        NativeProfileBarWindow window = co_await std::move(queued);
        // Comes before holding, so a late answer cannot refill a cache that was cleared.
        token.check();
        if (window.request().key() != key) {
            throw ChartStateError(QStringLiteral("Lower-bar response identity or revision differs"));
        }
        // A window above the bar budget would make hold evict every entry, the new one last.
        if (window.canCalculate() && window.bars().size() <= barLimit) {
            hold(*state, key, window);
        }
        read->window.emplace(std::move(window));
    } catch (...) {
        // Nobody awaits this task, so the read is the only way for an error to reach the callers.
        read->failure = std::current_exception();
    }
    // After a clear, the key may already belong to a newer read, which must keep its entry; hence
    // the comparison of the read itself.
    if (state->inFlight.value(key) == read) {
        state->inFlight.remove(key);
    }
    // Comes last, when the result is stored and the key is free, so a caller that loads again does
    // not join a finished read.
    read->done->finish();
}

QCoro::Task<NativeProfileBarWindow> NativeProfileDataCache::callReader(std::shared_ptr<State> state,
                                                                       NativeProfileDataRequest request,
                                                                       NativeProfileReadCancellation token)
{
    token.check();
    QCoro::Task<NativeProfileBarWindow> reading = state->reader(std::move(request), token);
    NativeProfileBarWindow window = co_await std::move(reading);
    co_return window;
}

void NativeProfileDataCache::hold(State& state, const QString& key, const NativeProfileBarWindow& window)
{
    if (const auto held = state.index.constFind(key); held != state.index.constEnd()) {
        // Without this, a replaced window's bars would be counted twice.
        state.barsHeld -= held.value()->second.bars().size();
        state.windows.erase(held.value());
        state.index.remove(key);
    }
    state.windows.emplace_back(key, window);
    state.index.insert(key, std::prev(state.windows.end()));
    state.barsHeld += window.bars().size();
    // With 100,000 bars held, a window of 30,000 makes 130,000, so the oldest entries go until the
    // sum is at most 120,000. The new window stands at the end and would be the last to go.
    while (!state.windows.empty() && (qsizetype(state.windows.size()) > windowLimit || state.barsHeld > barLimit)) {
        const auto& oldest = state.windows.front();
        state.barsHeld -= oldest.second.bars().size();
        // The key is a reference into the front entry, so it must be used before the entry is
        // popped.
        state.index.remove(oldest.first);
        state.windows.pop_front();
    }
}

void NativeProfileDataCache::clear()
{
    ++_state->life->generation;
    _state->windows.clear();
    _state->index.clear();
    // Callers already waiting still get their failure, because runRead holds its own pointer to
    // the read.
    _state->inFlight.clear();
    _state->barsHeld = 0;
}

void NativeProfileDataCache::dispose()
{
    // Nothing resets this flag, and a second call does no harm, so the destructor may follow an
    // explicit dispose.
    _state->life->disposed = true;
    clear();
}

QStringList NativeProfileDataCache::keys() const
{
    QStringList keys;
    for (const auto& entry : _state->windows) {
        keys.append(entry.first);
    }
    return keys;
}

qsizetype NativeProfileDataCache::barsHeld() const
{
    return _state->barsHeld;
}

int NativeProfileDataCache::readsInFlight() const
{
    // After a clear this is 0 even if older reads are still running.
    return int(_state->inFlight.size());
}

} // namespace velk::workspace
