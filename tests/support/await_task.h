#pragma once

// Runs a coroutine task to its end from plain test code: spins the event loop
// until the task finishes, then returns its value or rethrows its failure.
// (QCoro::waitFor never returns when the task throws.)

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velk::testing {

namespace detail {

template <typename T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
};

template <>
struct TaskOutcome<void> {
    std::exception_ptr failure;
    bool done = false;
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            T value = co_await task;
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

// A task started now whose end the test looks at later.
template <typename T> std::shared_ptr<detail::TaskOutcome<T>> started(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::capture(std::move(task), outcome);
    return outcome;
}

// Throws std::runtime_error when the task has not finished after `timeoutMs`
// of real time (a test that waits on a manual clock must advance it first).
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 5000)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::capture(std::move(task), outcome);
    if (!outcome->done && !QTest::qWaitFor([&] { return outcome->done; }, timeoutMs)) {
        throw std::runtime_error("the awaited task did not finish in time");
    }
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

// The failure the task ended with, or nothing when it succeeded.
template <typename Failure, typename T>
std::optional<Failure> failureOf(QCoro::Task<T> task, int timeoutMs = 5000)
{
    try {
        awaitTask(std::move(task), timeoutMs);
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

} // namespace velk::testing
