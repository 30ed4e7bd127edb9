#pragma once

// One piece of asynchronous work whose end any number of callers may await.
// A QCoro task can be awaited once; the store's shared reads and its write
// chains need an outcome that several waiters see.

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace velk::workspace {

class Completion;

class AsyncStep {
public:
    AsyncStep();

    // A step that has already succeeded.
    static std::shared_ptr<AsyncStep> finished();
    // Runs `work` now (tasks start at once) and gives its step.
    static std::shared_ptr<AsyncStep> start(QCoro::Task<void> work);
    // Runs `work` once `previous` has ended, whatever its outcome. `work` is
    // called only then, so it must not be a coroutine lambda with captures:
    // let it call a coroutine function with its arguments by value.
    static std::shared_ptr<AsyncStep> after(std::shared_ptr<AsyncStep> previous,
                                            std::function<QCoro::Task<void>()> work);

    // Completes when the step has ended; rethrows its failure.
    static QCoro::Task<void> wait(std::shared_ptr<AsyncStep> step);
    // Completes when the step has ended, ignoring its failure.
    static QCoro::Task<void> settle(std::shared_ptr<AsyncStep> step);

    bool isDone() const;
    std::exception_ptr failure() const { return _failure; }

private:
    static QCoro::Task<void> track(QCoro::Task<void> work, std::shared_ptr<AsyncStep> step);
    static QCoro::Task<void> runAfter(std::shared_ptr<AsyncStep> previous, std::function<QCoro::Task<void>()> work);

    std::shared_ptr<Completion> _completion;
    std::exception_ptr _failure;
};

} // namespace velk::workspace
