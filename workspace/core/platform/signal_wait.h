#pragma once

#include "workspace/core/platform/clock.h"

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <memory>
#include <vector>

namespace velk::platform {

enum class WaitResult { signalled, timedOut, gone };

// Awaitable: suspends until `sender` emits `signal`, the already started
// `deadline` times out, or `sender` is destroyed. A deadline that is not running
// any more counts as passed. The waiting coroutine is resumed from the event loop,
// never from inside the emitter's signal, so it may delete the emitter safely.
//
//     if (co_await SignalWait(reply, &Reply::progressed, timer.get()) == WaitResult::timedOut) ...
class SignalWait {
public:
    template <typename Sender, typename Signal>
    SignalWait(Sender* sender, Signal signal, Timer* deadline = nullptr) : _state(std::make_unique<State>())
    {
        State* state = _state.get();
        if (!sender) {
            state->result = WaitResult::gone;
            state->ready = true;
            return;
        }
        if (deadline && !deadline->isActive()) {
            state->result = WaitResult::timedOut;
            state->ready = true;
            return;
        }
        state->connections.push_back(QObject::connect(sender, signal, &state->context,
                                                      [state](auto&&...) { state->finish(WaitResult::signalled); }));
        state->connections.push_back(QObject::connect(sender, &QObject::destroyed, &state->context,
                                                      [state](auto&&...) { state->finish(WaitResult::gone); }));
        if (deadline) {
            state->connections.push_back(QObject::connect(deadline, &Timer::timeout, &state->context,
                                                          [state] { state->finish(WaitResult::timedOut); }));
        }
    }
    // Movable only because some compilers copy awaiters into the coroutine frame;
    // the connections live in the shared state and never see the move.
    SignalWait(SignalWait&&) noexcept = default;
    SignalWait& operator=(SignalWait&&) noexcept = default;

    bool await_ready() const noexcept { return _state->ready; }
    void await_suspend(std::coroutine_handle<> handle) noexcept
    {
        _state->handle = handle;
        if (_state->ready) {
            _state->post();
        }
    }
    WaitResult await_resume() const noexcept { return _state->result; }

private:
    struct State {
        ~State() { disconnectAll(); }
        void finish(WaitResult outcome)
        {
            if (ready) {
                return;
            }
            ready = true;
            result = outcome;
            disconnectAll();
            if (handle) {
                post();
            }
        }
        void post()
        {
            QMetaObject::invokeMethod(&context, [h = handle] { h.resume(); }, Qt::QueuedConnection);
        }
        void disconnectAll()
        {
            for (const QMetaObject::Connection& connection : connections) {
                QObject::disconnect(connection);
            }
            connections.clear();
        }

        QObject context;
        std::vector<QMetaObject::Connection> connections;
        std::coroutine_handle<> handle;
        WaitResult result = WaitResult::signalled;
        bool ready = false;
    };
    std::unique_ptr<State> _state;
};

} // namespace velk::platform
