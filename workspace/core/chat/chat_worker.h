#pragma once

// Runs pure media work (decoding, scaling, encoding) on a worker thread for a
// caller that awaits it on its own thread. A failure of the work reaches the
// caller as the very exception the work threw: QtConcurrent alone would hand
// back an unrelated QUnhandledException.
//
//   std::function<QByteArray()> work = [bytes] { return encode(bytes); };
//   QByteArray done = (co_await onChatWorker(std::move(work))).take();
//
// Callers build the work in a statement of its own: a closure type in the
// awaiting expression would live in the coroutine frame, which gives the frame
// no linkage.

#include <QFuture>
#include <QtConcurrent>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace velk::chat {

template <class Result>
struct ChatWorkerOutcome {
    std::optional<Result> value;
    std::exception_ptr failure;

    // The result, or the work's failure thrown again.
    Result take()
    {
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*value);
    }
};

// `work` owns copies of everything it reads.
template <class Result>
QFuture<ChatWorkerOutcome<Result>> onChatWorker(std::function<Result()> work)
{
    return QtConcurrent::run([work = std::move(work)] {
        ChatWorkerOutcome<Result> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    });
}

} // namespace velk::chat
