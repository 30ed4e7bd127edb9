#pragma once

// Targets whose readers run as coroutines, on worker tasks or with posted
// events need an application and a way to run a task to its end.

#include <QCoreApplication>
#include <QEventLoop>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace velk::fuzz {

// The libFuzzer program has no application of its own, the replay test has one.
inline void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

namespace event_loop_detail {

template <typename T>
struct TaskEnd {
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
};

template <typename T>
QCoro::Task<void> keepEnd(QCoro::Task<T> task, std::shared_ptr<TaskEnd<T>> end)
{
    try {
        end->value.emplace(co_await std::move(task));
    } catch (...) {
        end->failure = std::current_exception();
    }
    end->done = true;
}

template <typename T>
QCoro::Task<bool> ended(QCoro::Task<T> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace event_loop_detail

// Runs the event loop until the task ends; its value, or its failure rethrown.
// A task that never ends hangs the input, which libFuzzer reports.
template <typename T>
T finishTask(QCoro::Task<T> task)
{
    ensureApplication();
    auto end = std::make_shared<event_loop_detail::TaskEnd<T>>();
    event_loop_detail::keepEnd(std::move(task), end);
    while (!end->done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (end->failure) {
        std::rethrow_exception(end->failure);
    }
    return std::move(*end->value);
}

// The same for a task without a value.
inline void finishTask(QCoro::Task<void> task)
{
    finishTask(event_loop_detail::ended(std::move(task)));
}

} // namespace velk::fuzz
