#pragma once

// Waiting for the broker's outcome of one order that a screen has just sent,
// from every source of execution updates at once. Nothing is ever resent.

#include "workspace/core/models/json.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

#include <QFuture>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::trading {

inline constexpr qint64 followWakeMs = 1'000;
inline constexpr qint64 followReadGapMs = 2'500;
inline constexpr qint64 followLimitMs = 35'000;

// The sentence of a follow that stopped before the outcome was known.
QString followInterruptedSentence();

// Follows `order` (the map the order command gave back, with "id", "status",
// "phase", "timing" and "result") of the MT5 account `login`/`server` on one
// market until its status leaves "checking" and "submitted", or for 35 s.
//
// Listens to the client's command events, the command hub's last execution,
// the trading stream of (instrument, login, server, symbol) and that stream's
// latest execution; every execution it takes goes to `onExecution` first and
// then moves the order on by advanceTradingOrder. Wakes on each update or
// every second, and while nothing settles the order reads /api/trading in
// execution mode at most every 2,500 ms, one read at a time (failed reads are
// ignored, a reply of another login or server is not taken).
//
// Gives the last accepted version of the order; when `executionClock` is still
// valid and the order ended in phase "send" with a final status, the clock is
// stopped and its milliseconds go into `timing.clientResultMs` and the ending
// of `result.message`. Fails with workspace::VelkApiError (status 0, the
// sentence above) when, while the order is still open, `cancel` has completed
// (with a value, an error or cancellation; a default-made QFuture counts as
// completed), `active` says false, or the client is gone or has selected
// another account. An exception thrown by `onExecution` ends the follow too.
QCoro::Task<Json> followTradingOrder(std::function<bool()> active, WorkspaceTrading client, QFuture<void> cancel,
                                     std::shared_ptr<ExecutionClock> executionClock, QString instrument,
                                     QString login, QString server, QString symbol, Json order,
                                     std::function<void(const Json&)> onExecution = {});

} // namespace velk::trading
