#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <memory>

namespace velk::platform {

// Awaitable: always suspends and resumes from the next turn of the event loop.
// A coroutine started from a caller's function uses it where the caller must get
// control back before any result is handed out: awaiting an already finished
// future resumes at once, so without it a fast worker thread would deliver a
// result inside the very call that asked for it. If the waiting coroutine is
// destroyed first, the queued resume goes with it.
class NextTurn {
public:
    NextTurn() : _context(std::make_unique<QObject>()) {}
    NextTurn(NextTurn&&) noexcept = default;
    NextTurn& operator=(NextTurn&&) noexcept = default;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(_context.get(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    std::unique_ptr<QObject> _context;
};

} // namespace velk::platform
