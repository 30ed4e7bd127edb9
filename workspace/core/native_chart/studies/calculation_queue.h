#pragma once

// A bounded queue of chart calculations: at most two run at once, a bounded
// number wait, first in first out, and a job beyond both bounds is refused at
// once instead of piling up. The study caches of all charts share the
// process-wide queue; other chart calculations make queues of their own.
//
// Used on the UI thread only: the jobs themselves hand their heavy work to
// worker tasks.

#include "workspace/core/native_chart/series/chart_errors.h"

#include <QCoroTask>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

class Completion;

// A handle: copies share one queue, and a job in progress keeps the queue's
// state alive after the last handle is gone.
class NativeCalculationQueue {
public:
    static constexpr int runningLimit = 2;

    template <typename T>
    using Job = std::function<QCoro::Task<T>()>;

    // Throws ChartArgumentError "Positive work bounds required" for a
    // negative maximumQueued; 0 lets no job wait.
    explicit NativeCalculationQueue(int maximumQueued = 32);

    // The value of `job`, or its failure. The job starts at once while fewer
    // than two run, otherwise after every job submitted before it; with two
    // running and maximumQueued waiting the task fails at once with
    // ChartStateError "Chart calculation queue is full; retry after current
    // work finishes" and the job never runs. A job that throws instead of
    // giving a task fails the same way as one whose task fails.
    //
    // `job` is called only when its turn comes, so it must not be a coroutine
    // lambda with captures: let it call a coroutine function with its
    // arguments by value.
    template <typename T>
    QCoro::Task<T> run(Job<T> job) const
    {
        return runJob<T>(_state, std::move(job));
    }

    int maximumQueued() const;
    // Jobs started and not finished.
    int running() const;
    // Jobs waiting for their turn.
    int waiting() const;

private:
    struct State;

    // Completes when the job may start (the running count already counts
    // it), or fails at once when the queue is full.
    static QCoro::Task<void> takeTurn(std::shared_ptr<State> state);
    // Lowers the running count and hands the slot to the oldest waiting job.
    static void endTurn(const std::shared_ptr<State>& state);

    template <typename T>
    static QCoro::Task<T> runJob(std::shared_ptr<State> state, Job<T> job)
    {
        QCoro::Task<void> turn = takeTurn(state);
        co_await std::move(turn);
        std::exception_ptr failure;
        std::optional<T> value;
        try {
            QCoro::Task<T> work = job();
            T outcome = co_await std::move(work);
            value.emplace(std::move(outcome));
        } catch (...) {
            failure = std::current_exception();
        }
        endTurn(state);
        if (failure) {
            std::rethrow_exception(failure);
        }
        T result = std::move(*value);
        co_return result;
    }

    std::shared_ptr<State> _state;
};

// The queue of every study cache in the process: default bounds, made at its
// first use. UI thread only.
NativeCalculationQueue nativeChartCalculationQueue();
// For tests: the next use makes a fresh process-wide queue. Caches made before
// keep the old one.
void resetNativeChartCalculationQueue();

} // namespace velk::workspace
