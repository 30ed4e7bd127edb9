#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

namespace velk::testing {

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error)
{
    try {
        result = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}
} // namespace detail

// Runs the task to its end in a local event loop and hands back its value or
// throws its failure (QCoro::waitFor would wait forever on a failed task).
template <typename T>
T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    QCoro::waitFor(detail::capture(std::move(task), result, error));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

} // namespace velk::testing
