/*
 * Turns the visible time range and the profile settings into a tick volume profile and publishes
 * it as a phase, a profile and an error text, announced through one change callback. A load reads
 * a bar window from the data cache, waits its turn in the calculation queue, computes on a worker
 * thread and keeps the result for reuse. Loads overlap, so one writes its result only while its
 * ticket still matches the shared state; a newer load or a disposal makes it stale. The state is
 * held by shared pointer, so a running load can outlive the controller.
 */
#include "workspace/core/native_chart/profiles/profile_controller.h"

#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/studies/study_cache.h"
#include "workspace/core/service/service_io.h"

#include <QHash>
#include <QtConcurrent>

#include <QCoroFuture>

#include <exception>
#include <list>
#include <utility>

namespace velk::workspace {

using ProfileControllerKept = std::list<std::pair<QString, std::shared_ptr<const NativeVolumeProfile>>>;

// What one load remembers of the moment it began.
struct NativeProfileController::LoadTicket {
    // Equals State::generation only until a different load, a reused profile or a disposal raises
    // that counter.
    quint64 generation;
    QString loadKey;
    NativeProfileDataRequest request;
    // A copy, so that a later apply() cannot change the settings of a load already under way.
    NativeProfileSettings settings;
    // Finished however the load ends, including when it is superseded, so that whoever waits on it
    // resumes.
    NativeProfileLoad done;
};

struct NativeProfileController::State {
    State(std::unique_ptr<NativeProfileDataCache> cache, std::function<void()> changed, NativeProfileSettings settings,
          NativeProfileDataRequest baseRequest)
        : cache(std::move(cache))
        , changed(std::move(changed))
        , queue(maximumQueued)
        , settings(std::move(settings))
        , baseRequest(std::move(baseRequest))
    {
    }

    std::unique_ptr<NativeProfileDataCache> cache;
    std::function<void()> changed;
    NativeCalculationQueue queue;
    NativeProfileSettings settings;
    NativeProfileDataRequest baseRequest;
    std::optional<NativeChartTimeRange> visibleRange;
    NativeProfilePhase phase = NativeProfilePhase::idle;
    std::shared_ptr<const NativeVolumeProfile> profile;
    std::optional<QString> error;
    bool disposed = false;
    // Raised by a new load, by the reuse of a kept profile and by disposal, but not when a call
    // joins the pending load.
    quint64 generation = 0;
    std::optional<QString> loadKey;
    // Set only while the newest load runs; a call with the same key returns it instead of reading
    // again.
    NativeProfileLoad pending;
    // Least recently used first; the index finds an entry by load key.
    ProfileControllerKept computed;
    // The stored iterators stay valid because a std::list leaves them alone when other entries
    // come or go. An entry must leave the list and the index together.
    QHash<QString, ProfileControllerKept::iterator> index;
    // The sum of the row counts in `computed`; code that adds or drops an entry must adjust it
    // too.
    qsizetype rowsHeld = 0;

    bool owns(const LoadTicket& ticket) const
    {
        return !disposed && generation == ticket.generation && loadKey == ticket.loadKey;
    }

    // A failing callback of the host must neither reach the event loop from
    // a finished load nor leave the controller half changed.
    void notify() const
    {
        if (disposed || !changed) {
            return;
        }
        try {
            changed();
        } catch (...) {
        }
    }

    void showProfile(std::shared_ptr<const NativeVolumeProfile> shown)
    {
        // A profile without volume is still published, but as `empty` rather than `ready`.
        phase = shown->total() != 0 ? NativeProfilePhase::ready : NativeProfilePhase::empty;
        profile = std::move(shown);
        error.reset();
    }

    // Stores a profile as the most recently used one. An entry under the same key goes first, so
    // its rows are not counted twice.
    void keep(const QString& key, std::shared_ptr<const NativeVolumeProfile> kept)
    {
        if (const auto found = index.constFind(key); found != index.constEnd()) {
            rowsHeld -= found.value()->second->rows().size();
            computed.erase(found.value());
            index.remove(key);
        }
        rowsHeld += kept->rows().size();
        computed.emplace_back(key, std::move(kept));
        index.insert(key, std::prev(computed.end()));
        // Drops the oldest entries until both limits hold. A profile that exceeds rowLimit by
        // itself is dropped as well, yet stays displayed, because the caller holds its own
        // reference.
        while (!computed.empty() && (qsizetype(computed.size()) > profileLimit || rowsHeld > rowLimit)) {
            rowsHeld -= computed.front().second->rows().size();
            index.remove(computed.front().first);
            computed.pop_front();
        }
    }
};

namespace profile_controller_detail {

const QString profileControllerFailedSentence =
    QStringLiteral("Profile data could not be verified. Retry when the source is available.");

// What the worker gives back: a failure travels as a value, so that it
// reaches the UI thread with its own kind and message.
struct ProfileControllerWorkerOutcome {
    // Exactly one of the two members is set: the profile on success, the exception otherwise.
    std::optional<NativeVolumeProfile> profile;
    std::exception_ptr failure;
};

ProfileControllerWorkerOutcome profileControllerCalculateOnWorker(const NativeProfileBarWindow& window,
                                                                  const NativeProfileSettings& settings)
{
    ProfileControllerWorkerOutcome outcome;
    try {
        const BarList bars = nativeStudyOwnedBars(window.requireCompleteBars());
        outcome.profile.emplace(NativeVolumeProfile::calculate(bars, window.request().start(), window.request().end(),
                                                               settings.rowCount(), settings.valueArea(),
                                                               NativeVolumeKind::tick));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

// For calls with nothing to wait for: the caller gets a completion that is already done instead of
// null.
NativeProfileLoad profileControllerFinishedLoad()
{
    auto done = std::make_shared<Completion>();
    done->finish();
    return done;
}

} // namespace profile_controller_detail

// Both parameters are taken by value because the coroutine and the worker need them after the
// caller has moved on.
QCoro::Task<NativeVolumeProfile> computeNativeProfile(NativeProfileBarWindow window, NativeProfileSettings settings)
{
    // The result is unused; the call is here for its check, ahead of the hand-over to a worker.
    window.requireCompleteBars();
    QFuture<profile_controller_detail::ProfileControllerWorkerOutcome> future =
        QtConcurrent::run(&profile_controller_detail::profileControllerCalculateOnWorker, std::move(window),
                          std::move(settings));
    profile_controller_detail::ProfileControllerWorkerOutcome outcome = co_await future;
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    NativeVolumeProfile profile = std::move(*outcome.profile);
    co_return profile;
}

NativeProfileController::NativeProfileController(std::unique_ptr<NativeProfileDataCache> cache,
                                                 std::function<void()> changed, NativeProfileSettings settings,
                                                 NativeProfileDataRequest baseRequest)
    : _state(std::make_shared<State>(std::move(cache), std::move(changed), std::move(settings),
                                     std::move(baseRequest)))
{
}

NativeProfileController::~NativeProfileController()
{
    dispose();
}

// Stores the range before loading, since load() reads it from the state. The returned completion
// tells only that the load ended; the outcome is in phase().
NativeProfileLoad NativeProfileController::setVisibleRange(NativeChartTimeRange range)
{
    _state->visibleRange = range;
    return load(false);
}

// Before the first visible range this only stores the settings and returns a finished completion.
NativeProfileLoad NativeProfileController::apply(NativeProfileSettings settings)
{
    _state->settings = std::move(settings);
    return load(false);
}

// Forcing bypasses both the pending load and a kept profile of the same key.
NativeProfileLoad NativeProfileController::retry()
{
    return load(true);
}

void NativeProfileController::dispose()
{
    State& state = *_state;
    // Set before the cache is disposed of, so that a load resuming because of it already fails
    // owns() and changes nothing.
    state.disposed = true;
    ++state.generation;
    if (state.cache) {
        state.cache->dispose();
    }
    state.profile.reset();
    // Only the reference goes; the running load finishes its completion itself through its ticket.
    state.pending.reset();
    state.computed.clear();
    state.index.clear();
    state.rowsHeld = 0;
}

NativeProfilePhase NativeProfileController::phase() const
{
    return _state->phase;
}

std::shared_ptr<const NativeVolumeProfile> NativeProfileController::profile() const
{
    return _state->profile;
}

std::optional<QString> NativeProfileController::error() const
{
    return _state->error;
}

const NativeProfileSettings& NativeProfileController::settings() const
{
    return _state->settings;
}

// Needs a controller that was built with a cache, as the pointer is dereferenced directly.
const NativeProfileDataCache& NativeProfileController::cache() const
{
    return *_state->cache;
}

int NativeProfileController::profilesHeld() const
{
    return int(_state->computed.size());
}

qsizetype NativeProfileController::rowsHeld() const
{
    return _state->rowsHeld;
}

// Ends in one of three ways: it joins the pending load of the same key, shows a kept profile at
// once, or starts a new load. Without a visible range, or once disposed, it does nothing.
NativeProfileLoad NativeProfileController::load(bool force)
{
    // The change callback may destroy this controller; its state lives on
    // until this call has returned.
    const std::shared_ptr<State> kept = _state;
    State& state = *kept;
    if (state.disposed || !state.visibleRange) {
        return profile_controller_detail::profileControllerFinishedLoad();
    }
    const NativeChartTimeRange range = *state.settings.range(state.visibleRange);
    const NativeProfileDataRequest& base = state.baseRequest;
    NativeProfileDataRequest request(base.owner(), base.accountId(), base.login(), base.server(), base.instrument(),
                                     base.revision(), range.start(), range.end());
    // Joins what is read with how it is calculated, so a change of either leads to a different
    // entry.
    const QString loadKey = request.key() + QLatin1Char(':') + state.settings.calculationKey();

    if (!force && state.loadKey == loadKey && state.pending) {
        return state.pending;
    }

    std::shared_ptr<const NativeVolumeProfile> taken;
    // Takes the entry out in both cases: a plain hit puts it back at the recent end, a forced load
    // discards it. The list erase comes first because removing the index entry invalidates
    // `found`.
    if (const auto found = state.index.constFind(loadKey); found != state.index.constEnd()) {
        taken = found.value()->second;
        state.computed.erase(found.value());
        state.index.remove(loadKey);
    }

    if (!taken || force) {
        if (taken) {
            // Only a forced load gives the rows back. With three kept profiles of 24 rows,
            // rowsHeld falls from 72 to 48 here, while a plain hit leaves it at 72.
            state.rowsHeld -= taken->rows().size();
        }
        auto ticket = std::make_shared<const LoadTicket>(
            LoadTicket{++state.generation, loadKey, std::move(request), state.settings, std::make_shared<Completion>()});
        state.loadKey = loadKey;
        // Clears the previous result, so that the old profile is not shown for the new range while
        // loading.
        state.profile.reset();
        state.error.reset();
        state.phase = NativeProfilePhase::loading;
        // Pending before the callback and the task: the callback may start
        // another load, and the task may end before this call returns.
        state.pending = ticket->done;
        state.notify();
        // The callback may have disposed the controller or started another load. This ticket then
        // never reaches runLoad, so its completion has to be finished here.
        if (!state.owns(*ticket)) {
            ticket->done->finish();
            return ticket->done;
        }
        // Runs on by itself; it reports through the phase and the callback.
        runLoad(kept, ticket);
        return ticket->done;
    }

    // Makes a load still running for another key stale, so it cannot overwrite the profile shown
    // below.
    ++state.generation;
    state.pending.reset();
    state.loadKey = loadKey;
    // Copies the pointer, which is moved into showProfile afterwards. No limit check is needed,
    // since the entry was counted before.
    state.computed.emplace_back(loadKey, taken);
    state.index.insert(loadKey, std::prev(state.computed.end()));
    state.showProfile(std::move(taken));
    state.notify();
    return profile_controller_detail::profileControllerFinishedLoad();
}

// Nobody awaits this task, so every failure is caught inside and turned into a phase. Ownership is
// checked again after each co_await, because other calls can change the state meanwhile.
QCoro::Task<void> NativeProfileController::runLoad(std::shared_ptr<State> state,
                                                   std::shared_ptr<const LoadTicket> ticket)
{
    try {
        if (!state->cache) {
            throw ChartStateError(QStringLiteral("Lower-bar cache disposed"));
        }
        QCoro::Task<NativeProfileBarWindow> reading = state->cache->load(ticket->request);
        const NativeProfileBarWindow window = co_await std::move(reading);
        if (state->owns(*ticket)) {
            // Missing bars are not a failure: the phase becomes `incomplete` and the window's own
            // reason is shown.
            if (!window.canCalculate()) {
                state->phase = NativeProfilePhase::incomplete;
                state->error = window.incompleteReason();
                state->profile.reset();
            } else {
                // The job may start much later, so it captures copies. computeQueued takes them by
                // value into its own frame and does not depend on the lambda afterwards.
                NativeCalculationQueue::Job<NativeVolumeProfile> job = [state, ticket, window] {
                    return computeQueued(state, ticket, window);
                };
                QCoro::Task<NativeVolumeProfile> computing = state->queue.run<NativeVolumeProfile>(std::move(job));
                NativeVolumeProfile computed = co_await std::move(computing);
                if (state->owns(*ticket)) {
                    const NativeProfileDataRequest& request = ticket->request;
                    // Checks that the result answers this request before it is kept. With a
                    // rowCount of 24, 24 rows pass, while 25 throw and end in the `failed` phase.
                    if (computed.start() != request.start() || computed.end() != request.end()
                        || computed.kind() != NativeVolumeKind::tick
                        || computed.rows().size() > ticket->settings.rowCount()) {
                        throw ChartStateError(QStringLiteral("Profile result scope differs"));
                    }
                    auto shown = std::make_shared<const NativeVolumeProfile>(std::move(computed));
                    state->keep(ticket->loadKey, shown);
                    state->showProfile(std::move(shown));
                }
            }
        }
    } catch (...) {
        // A superseded load also lands here through the exception of computeQueued, and leaves the
        // state alone.
        if (state->owns(*ticket)) {
            state->phase = NativeProfilePhase::failed;
            // The user sees this fixed sentence; the text of the caught exception is dropped.
            state->error = profile_controller_detail::profileControllerFailedSentence;
            state->profile.reset();
        }
    }
    if (state->owns(*ticket)) {
        // Cleared before the callback, so that a load() made from it does not join this finished
        // load.
        state->pending.reset();
        state->notify();
    }
    // Outside the ownership check, so that waiters of a stale load resume too, and after the
    // callback has run.
    ticket->done->finish();
}

QCoro::Task<NativeVolumeProfile> NativeProfileController::computeQueued(std::shared_ptr<State> state,
                                                                        std::shared_ptr<const LoadTicket> ticket,
                                                                        NativeProfileBarWindow window)
{
    // The load may have been superseded while the job was queued. Throwing here spares the worker
    // a calculation whose result would be discarded.
    if (!state->owns(*ticket)) {
        throw ChartStateError(QStringLiteral("Superseded profile calculation"));
    }
    QCoro::Task<NativeVolumeProfile> computing = computeNativeProfile(std::move(window), ticket->settings);
    NativeVolumeProfile profile = co_await std::move(computing);
    co_return profile;
}

} // namespace velk::workspace
