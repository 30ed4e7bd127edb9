/*
 * Lets many callers wait for one piece of work by pairing a completion signal with a stored
 * failure in a shared step. A tracking coroutine awaits the work once, keeps what it threw and
 * then signals the end; waiters await that signal if needed, then rethrow the failure or ignore
 * it. Coroutines hold the step by shared pointer, so it outlives the caller.
 */
#include "workspace/core/service/async_step.h"

#include "workspace/core/service/service_io.h"

namespace velk::workspace {

AsyncStep::AsyncStep() : _completion(std::make_shared<Completion>()) {}

std::shared_ptr<AsyncStep> AsyncStep::finished()
{
    auto step = std::make_shared<AsyncStep>();
    step->_completion->finish();
    return step;
}

std::shared_ptr<AsyncStep> AsyncStep::start(QCoro::Task<void> work)
{
    auto step = std::make_shared<AsyncStep>();
    // The returned task is dropped, but a QCoro coroutine runs on without its handle.
    track(std::move(work), step);
    return step;
}

std::shared_ptr<AsyncStep> AsyncStep::after(std::shared_ptr<AsyncStep> previous,
                                            std::function<QCoro::Task<void>()> work)
{
    return start(runAfter(std::move(previous), std::move(work)));
}

QCoro::Task<void> AsyncStep::track(QCoro::Task<void> work, std::shared_ptr<AsyncStep> step)
{
    try {
        co_await std::move(work);
    } catch (...) {
        // Stored before finish() below, because a resumed waiter reads the failure right after the
        // signal.
        step->_failure = std::current_exception();
    }
    step->_completion->finish();
}

QCoro::Task<void> AsyncStep::runAfter(std::shared_ptr<AsyncStep> previous, std::function<QCoro::Task<void>()> work)
{
    if (previous) {
        QCoro::Task<void> settling = settle(std::move(previous));
        co_await std::move(settling);
    }
    QCoro::Task<void> running = work();
    co_await std::move(running);
}

QCoro::Task<void> AsyncStep::wait(std::shared_ptr<AsyncStep> step)
{
    if (!step->isDone()) {
        QCoro::Task<void> ending = awaitCompletion(step->_completion);
        co_await std::move(ending);
    }
    if (step->_failure) {
        std::rethrow_exception(step->_failure);
    }
}

QCoro::Task<void> AsyncStep::settle(std::shared_ptr<AsyncStep> step)
{
    if (!step->isDone()) {
        QCoro::Task<void> ending = awaitCompletion(step->_completion);
        co_await std::move(ending);
    }
}

bool AsyncStep::isDone() const
{
    return _completion->isDone();
}

} // namespace velk::workspace
