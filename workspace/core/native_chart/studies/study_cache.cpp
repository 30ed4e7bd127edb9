/*
 * Serves study results from memory and calculates each missing one once, however many requests
 * wait for it. load() tries the kept results, then the calculations in flight, and only then
 * starts fly(), which sends runQueued() through the calculation queue to the calculator. The
 * outcome lands in a Flight, whose completion wakes the waiters. The steps share one State through
 * shared pointers, and its reset generation lets clear() disown work that is still under way.
 */
#include "workspace/core/native_chart/studies/study_cache.h"

#include "workspace/core/native_chart/studies/study_engine.h"
#include "workspace/core/service/service_io.h"

#include <QCryptographicHash>
#include <QHash>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <list>
#include <optional>
#include <utility>

namespace velk::workspace {

// One calculation and the requests waiting on it. fly() sets either result or failure before it
// finishes done, so a waiter may read them only after that.
struct NativeStudyCache::Flight {
    std::shared_ptr<Completion> done = std::make_shared<Completion>();
    std::optional<NativeStudyResult> result;
    std::exception_ptr failure;
};

struct NativeStudyCache::State {
    NativeCalculationQueue queue;
    NativeStudyCalculator calculator;
    // Least recently used first; the index finds an entry by key.
    std::list<std::pair<QString, NativeStudyResult>> results;
    // List iterators survive a splice and the erasure of other entries, so moving an entry to the
    // back needs no change here.
    QHash<QString, std::list<std::pair<QString, NativeStudyResult>>::iterator> index;
    QHash<QString, std::shared_ptr<Flight>> inFlight;
    // Raised by each clear(). A calculation carries the value it started with, and a difference
    // means that its outcome has expired.
    quint64 resetGeneration = 0;
    // The sum of byteSize() over results; every change to the list has to adjust it.
    qint64 totalBytes = 0;
};

namespace study_cache_detail {

// A copy of an input object with its keys in ascending order of their code
// units (UTF-8 byte order keeps the order of code points, which is the order
// of UTF-16 code units for every key below U+E000: the inputs' keys are
// ASCII).
Json studyCacheSortedObject(const Json& inputs)
{
    Json sorted = Json::object();
    if (!inputs.is_object()) {
        // Inputs that are not an object, such as JSON null, hash like an empty object.
        return sorted;
    }
    // The pointers lead into inputs, so a value is copied only when it is placed in sorted. Only
    // the top level is ordered; nested values go in as they are.
    std::vector<std::pair<QString, const Json*>> entries;
    entries.reserve(inputs.size());
    for (const auto& [key, value] : inputs.items()) {
        entries.emplace_back(models::qText(key), &value);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, value] : entries) {
        sorted[key.toStdString()] = *value;
    }
    return sorted;
}

// What the worker gives back: a failure travels as a value, so that it
// reaches the UI thread with its own kind and message.
struct StudyCacheWorkerOutcome {
    std::optional<NativeStudyResult> result;
    std::exception_ptr failure;
};

StudyCacheWorkerOutcome studyCacheRunOnWorker(const NativeStudyCalculation& calculation)
{
    StudyCacheWorkerOutcome outcome;
    try {
        const BarList bars = nativeStudyOwnedBars(calculation.bars);
        const NativeStudyEngine engine;
        outcome.result.emplace(engine.calculate(calculation.name, bars, calculation.auxiliaryPlots,
                                                calculation.numericInputs, calculation.options));
    } catch (...) {
        // Left to escape, an exception not derived from QException would reach the future's reader
        // as a QUnhandledException, without its kind.
        outcome.failure = std::current_exception();
    }
    return outcome;
}

} // namespace study_cache_detail

BarList nativeStudyOwnedBars(const BarList& bars)
{
    // Plain assignment of a Qt list would only share the buffer, so the bars are appended to a
    // newly reserved one.
    BarList owned;
    owned.reserve(bars.size());
    owned.append(bars.constBegin(), bars.constEnd());
    return owned;
}

QCoro::Task<NativeStudyResult> nativeStudyCalculate(NativeStudyCalculation calculation)
{
    QFuture<study_cache_detail::StudyCacheWorkerOutcome> future =
        QtConcurrent::run(&study_cache_detail::studyCacheRunOnWorker, std::move(calculation));
    study_cache_detail::StudyCacheWorkerOutcome outcome = co_await future;
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    // The worker fills result whenever it leaves failure empty, so the optional holds a value
    // here.
    NativeStudyResult result = std::move(*outcome.result);
    co_return result;
}

// The braces fill State in the order of its fields: results, index and inFlight start empty,
// resetGeneration and totalBytes at 0. A new field needs its initialiser in the matching place.
NativeStudyCache::NativeStudyCache(NativeCalculationQueue queue, NativeStudyCalculator calculator)
    : _state(std::make_shared<State>(State{std::move(queue), std::move(calculator), {}, {}, {}, 0, 0}))
{
}

NativeStudyCache::~NativeStudyCache() = default;

QString NativeStudyCache::key(const NativeStudyCacheRequest& request)
{
    const NativeStudyCalculation& calculation = request.calculation;
    // An array keeps the parts apart: owner "ab" with account "c" cannot hash like owner "a" with
    // account "bc". The bars are left out and dataRevision stands for them, so changed bars need a
    // new revision or the old result is returned.
    const Json list = Json::array({models::jsonText(request.owner), models::jsonText(request.accountId),
                                   models::jsonText(request.instrument), models::jsonText(request.timeframe),
                                   models::jsonText(request.dataRevision), models::jsonText(request.cacheScope),
                                   models::jsonText(calculation.name),
                                   study_cache_detail::studyCacheSortedObject(calculation.numericInputs),
                                   study_cache_detail::studyCacheSortedObject(calculation.options),
                                   calculation.auxiliaryPlots});
    const QByteArray digest = QCryptographicHash::hash(models::encodeJson(list), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

QCoro::Task<NativeStudyResult> NativeStudyCache::load(NativeStudyCacheRequest request)
{
    // cacheScope and the study's name may be empty. As this is a coroutine, the error reaches the
    // caller when the task is awaited.
    if (request.owner.isEmpty() || request.accountId.isEmpty() || request.instrument.isEmpty()
        || request.timeframe.isEmpty() || request.dataRevision.isEmpty()) {
        throw ChartArgumentError(QStringLiteral("Exact chart ownership and data revision required"));
    }
    // The local pointer keeps the state alive across the wait below; nothing after this line
    // touches the cache object itself.
    const std::shared_ptr<State> state = _state;
    const QString cacheKey = key(request);

    if (const auto kept = state->index.constFind(cacheKey); kept != state->index.constEnd()) {
        // Moves the entry to the recently used end without copying it, and kept still points at it
        // afterwards.
        state->results.splice(state->results.end(), state->results, kept.value());
        NativeStudyResult result = kept.value()->second;
        co_return result;
    }

    std::shared_ptr<Flight> flight = state->inFlight.value(cacheKey);
    if (!flight) {
        flight = std::make_shared<Flight>();
        // Inserted before fly() starts, because fly() runs at once and removes this entry when it
        // ends. Inserted afterwards, a calculation that ended immediately would leave its finished
        // flight here for good.
        state->inFlight.insert(cacheKey, flight);
        NativeStudyCalculation calculation = request.calculation;
        // Runs on by itself; its outcome reaches every waiter through the flight.
        fly(state, cacheKey, flight, state->resetGeneration, std::move(calculation));
    }
    QCoro::Task<NativeStudyResult> waiting = awaitFlight(flight);
    NativeStudyResult result = co_await std::move(waiting);
    co_return result;
}

QCoro::Task<NativeStudyResult> NativeStudyCache::awaitFlight(std::shared_ptr<Flight> flight)
{
    if (!flight->done->isDone()) {
        QCoro::Task<void> ending = awaitCompletion(flight->done);
        co_await std::move(ending);
    }
    if (flight->failure) {
        std::rethrow_exception(flight->failure);
    }
    // Copied rather than moved, since other waiters may still read the same flight.
    NativeStudyResult result = *flight->result;
    co_return result;
}

// Nobody awaits this task, so every failure is caught and handed over through the flight. The
// parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> NativeStudyCache::fly(std::shared_ptr<State> state, QString key, std::shared_ptr<Flight> flight,
                                        quint64 generation, NativeStudyCalculation calculation)
{
    try {
        // runQueued() takes its arguments by value, so its coroutine does not depend on this
        // lambda's captures staying alive.
        NativeCalculationQueue::Job<NativeStudyResult> job = [state, generation, calculation] {
            return runQueued(state, generation, calculation);
        };
        QCoro::Task<NativeStudyResult> queued = state->queue.run<NativeStudyResult>(std::move(job));
        NativeStudyResult result = co_await std::move(queued);
        // runQueued() compares generations before the work, this line after it. If clear() raises
        // 0 to 1 during the calculation, the result is dropped before store() can put it into the
        // emptied cache.
        if (state->resetGeneration != generation) {
            throw ChartStateError(QStringLiteral("Chart calculation expired after sign-out or cache reset"));
        }
        store(*state, key, result);
        flight->result.emplace(std::move(result));
    } catch (...) {
        flight->failure = std::current_exception();
    }
    // After a clear(), a newer request may have placed its own flight under this key, and that one
    // must stay.
    if (state->inFlight.value(key) == flight) {
        state->inFlight.remove(key);
    }
    // Comes last: a waiter that resumes must find the outcome set and the flight gone, so that a
    // retry after a failure calculates again.
    flight->done->finish();
}

QCoro::Task<NativeStudyResult> NativeStudyCache::runQueued(std::shared_ptr<State> state, quint64 generation,
                                                           NativeStudyCalculation calculation)
{
    // Work that expired while it waited for its turn ends here without calling the calculator.
    if (state->resetGeneration != generation) {
        throw ChartStateError(QStringLiteral("Queued chart calculation expired"));
    }
    QCoro::Task<NativeStudyResult> running = state->calculator(std::move(calculation));
    NativeStudyResult result = co_await std::move(running);
    co_return result;
}

void NativeStudyCache::store(State& state, const QString& key, const NativeStudyResult& result)
{
    const qint64 bytes = result.byteSize();
    // A result over the whole budget still reaches its waiters, but keeping it would push out
    // everything else.
    if (bytes > byteLimit) {
        return;
    }
    // A key is not in results while its calculation is in flight, unless a
    // hit raced it in; keep one entry either way.
    if (const auto kept = state.index.constFind(key); kept != state.index.constEnd()) {
        // The size is read before the entry is erased, and the index entry goes last because kept
        // refers to it.
        state.totalBytes -= kept.value()->second.byteSize();
        state.results.erase(kept.value());
        state.index.remove(key);
    }
    state.results.emplace_back(key, result);
    state.index.insert(key, std::prev(state.results.end()));
    state.totalBytes += bytes;
    // A 25th entry drops the oldest one. By size, 30,000,000 bytes kept plus 5,000,000 new exceed
    // 33,554,432, so entries leave from the front until the rest fits. The newest always stays,
    // and it fits alone because of the check above.
    while (state.results.size() > 1
           && (qsizetype(state.results.size()) > entryLimit || state.totalBytes > byteLimit)) {
        // A reference into the front entry, so its size and key are used before pop_front()
        // destroys it.
        const auto& oldest = state.results.front();
        state.totalBytes -= oldest.second.byteSize();
        state.index.remove(oldest.first);
        state.results.pop_front();
    }
}

void NativeStudyCache::clear()
{
    ++_state->resetGeneration;
    _state->results.clear();
    _state->index.clear();
    // Waiters keep their own pointer to a dropped flight and still get its failure; a new request
    // for the key cannot join it.
    _state->inFlight.clear();
    _state->totalBytes = 0;
}

QStringList NativeStudyCache::keys() const
{
    QStringList keys;
    for (const auto& entry : _state->results) {
        keys.append(entry.first);
    }
    return keys;
}

qint64 NativeStudyCache::totalBytes() const
{
    return _state->totalBytes;
}

} // namespace velk::workspace
