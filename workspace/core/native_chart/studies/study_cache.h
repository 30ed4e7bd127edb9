#pragma once

// The study results of one chart: finished results kept by a SHA-256 key of
// everything that decides them, least recently used first, within a count and
// a byte budget; equal requests share one calculation; calculations wait and
// run in a calculation queue, each on a worker task over copies.
//
// UI thread only. A calculation in progress keeps the cache's state alive, so
// the cache may be destroyed while work is still queued or running.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/studies/calculation_queue.h"
#include "workspace/core/native_chart/studies/study_result.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace velk::workspace {

// Everything one calculation reads; the worker gets its own copy.
struct NativeStudyCalculation {
    QString name;
    BarList bars;
    // JSON objects of the numeric and the text inputs.
    Json numericInputs = Json::object();
    Json options = Json::object();
    bool auxiliaryPlots = false;
};

// Runs one calculation and gives its result or its failure.
using NativeStudyCalculator = std::function<QCoro::Task<NativeStudyResult>(NativeStudyCalculation)>;

// The default calculator: a fresh NativeStudyEngine on a new worker task over
// a copy of the bars that the worker owns. A failure comes back as the same
// kind with the same message (a NativeStudyUnavailable keeps its sentence).
QCoro::Task<NativeStudyResult> nativeStudyCalculate(NativeStudyCalculation calculation);

// A copy of `bars` that shares no storage with them; every bar keeps its
// record.
BarList nativeStudyOwnedBars(const BarList& bars);

// One request to the cache: the chart (its identity's parts and data
// revision), and what to calculate.
struct NativeStudyCacheRequest {
    QString owner;
    QString accountId;
    QString instrument;
    QString timeframe;
    QString dataRevision;
    // The identity's cacheScope(): results of other sessions or broker
    // bindings never mix.
    QString cacheScope;
    NativeStudyCalculation calculation;
};

class NativeStudyCache {
public:
    static constexpr qint64 byteLimit = 33'554'432;
    static constexpr int entryLimit = 24;

    explicit NativeStudyCache(NativeCalculationQueue queue = nativeChartCalculationQueue(),
                              NativeStudyCalculator calculator = nativeStudyCalculate);
    ~NativeStudyCache();
    NativeStudyCache(const NativeStudyCache&) = delete;
    NativeStudyCache& operator=(const NativeStudyCache&) = delete;

    // The result for `request`: a kept result at once (it becomes the most
    // recently used), else the calculation in flight for the same key, else a
    // new one through the queue. Fails with ChartArgumentError "Exact chart
    // ownership and data revision required" when the owner, account,
    // instrument, timeframe or data revision is empty; with ChartStateError
    // "Queued chart calculation expired" when clear() came before the job
    // started, or "Chart calculation expired after sign-out or cache reset"
    // when it came before the result; or with the calculation's own failure.
    QCoro::Task<NativeStudyResult> load(NativeStudyCacheRequest request);

    // Forgets every result and every calculation in flight. Work already
    // queued or running goes on, but its outcome is never kept, and the next
    // request of its key calculates again.
    void clear();

    // The key of `request`: SHA-256, as 64 lower-case hexadecimal digits, of
    // the compact JSON [owner, account, instrument, timeframe, data revision,
    // cache scope, name, numeric inputs, options, auxiliaryPlots] with both
    // input objects sorted by key.
    static QString key(const NativeStudyCacheRequest& request);

    // The kept results' keys, least recently used first, and their bytes.
    QStringList keys() const;
    qint64 totalBytes() const;

private:
    struct State;
    struct Flight;

    static QCoro::Task<NativeStudyResult> awaitFlight(std::shared_ptr<Flight> flight);
    static QCoro::Task<void> fly(std::shared_ptr<State> state, QString key, std::shared_ptr<Flight> flight,
                                 quint64 generation, NativeStudyCalculation calculation);
    static QCoro::Task<NativeStudyResult> runQueued(std::shared_ptr<State> state, quint64 generation,
                                                    NativeStudyCalculation calculation);
    static void store(State& state, const QString& key, const NativeStudyResult& result);

    std::shared_ptr<State> _state;
};

} // namespace velk::workspace
