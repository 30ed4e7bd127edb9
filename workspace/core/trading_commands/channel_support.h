#pragma once

// Pieces that the trading command channel and the trading stream share: the
// reconnect backoff with its random spread, the test for a whole sequence
// number, and a grant fetch bounded by a time limit.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velk::trading {

// A whole number from 0 to bound − 1, spreading reconnects of many clients.
using Jitter = std::function<int(int bound)>;

// Draws from the process's random generator.
Jitter randomJitter();

inline constexpr qint64 firstReconnectMs = 1'000;
inline constexpr qint64 longestReconnectMs = 15'000;

// The wait before the next attempt after `failures` earlier ones:
// min(2^min(failures, 4) × 1,000 ms, 15,000 ms) plus jitter(bound), the
// jitter clamped into 0 … bound − 1. So about 1, 2, 4, 8, then 15 s.
qint64 reconnectDelayMs(int failures, int jitterBound, const Jitter& jitter);

// A JSON integer that fits in 64 signed bits; none for anything else,
// including 5.0 and "5".
std::optional<qint64> wholeNumber(const Json& value);

// Runs one grant fetch with a time limit. None when the fetch throws (also
// when `fetch` itself throws before giving its task) or is not done within
// `limitMs` of the factory's time; a fetch that finishes later is ignored.
QCoro::Task<std::optional<QString>> fetchGrantWithin(std::function<QCoro::Task<QString>()> fetch,
                                                     platform::TimerFactory& timers, qint64 limitMs);

} // namespace velk::trading
