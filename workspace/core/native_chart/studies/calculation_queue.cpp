/*
 * Limits how many chart calculations run at once and parks the others in arrival order. The
 * header's runJob awaits takeTurn before calling the job and calls endTurn after it, whether the
 * job succeeded or failed. Both work on one shared State, which has no lock, so the counts hold
 * only while a single thread uses it.
 */
#include "workspace/core/native_chart/studies/calculation_queue.h"

#include "workspace/core/service/service_io.h"

namespace velk::workspace {

struct NativeCalculationQueue::State {
    int maximumQueued = 32;
    int running = 0;
    // The turns of waiting jobs, oldest first: finishing one starts its job.
    std::deque<std::shared_ptr<Completion>> waiting;
};

NativeCalculationQueue::NativeCalculationQueue(int maximumQueued) : _state(std::make_shared<State>())
{
    if (maximumQueued < 0) {
        throw ChartArgumentError(QStringLiteral("Positive work bounds required"));
    }
    _state->maximumQueued = maximumQueued;
}

int NativeCalculationQueue::maximumQueued() const
{
    return _state->maximumQueued;
}

int NativeCalculationQueue::running() const
{
    return _state->running;
}

int NativeCalculationQueue::waiting() const
{
    return int(_state->waiting.size());
}

QCoro::Task<void> NativeCalculationQueue::takeTurn(std::shared_ptr<State> state)
{
    if (state->running < runningLimit) {
        ++state->running;
        co_return;
    }
    // With 2 running and 32 waiting, the 35th job throws here. Nothing has been counted yet, and
    // runJob leaves before its endTurn, so the counts stay right.
    if (qsizetype(state->waiting.size()) >= state->maximumQueued) {
        throw ChartStateError(QStringLiteral("Chart calculation queue is full; retry after current work finishes"));
    }
    // The queue and the waiting coroutine share this object; finishing it in endTurn lets the
    // coroutine go on.
    auto turn = std::make_shared<Completion>();
    state->waiting.push_back(turn);
    QCoro::Task<void> started = awaitCompletion(turn);
    co_await std::move(started);
}

void NativeCalculationQueue::endTurn(const std::shared_ptr<State>& state)
{
    --state->running;
    if (!state->waiting.empty() && state->running < runningLimit) {
        // The turn is taken off the queue and its slot counted before finish, since finishing may
        // resume the job at once and that job may use the queue again.
        const std::shared_ptr<Completion> next = state->waiting.front();
        state->waiting.pop_front();
        ++state->running;
        next->finish();
    }
}

namespace calculation_queue_detail {

std::optional<NativeCalculationQueue>& calculationQueueProcessWide()
{
    // An optional, so that a reset can empty it and the next use can build a new queue.
    static std::optional<NativeCalculationQueue> queue;
    return queue;
}

} // namespace calculation_queue_detail

NativeCalculationQueue nativeChartCalculationQueue()
{
    std::optional<NativeCalculationQueue>& queue = calculation_queue_detail::calculationQueueProcessWide();
    if (!queue) {
        queue.emplace();
    }
    return *queue;
}

void resetNativeChartCalculationQueue()
{
    calculation_queue_detail::calculationQueueProcessWide().reset();
}

} // namespace velk::workspace
