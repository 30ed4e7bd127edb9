/*
 * Times one order on the given clock and records the process-wide lifecycle epoch at its start, so
 * that a changed epoch later shows the application left the foreground in between.
 */
#include "workspace/core/trading_quotes/execution_clock.h"

#include <atomic>

namespace velk::trading {

namespace {

std::atomic<quint64> epoch{0};

} // namespace

quint64 lifecycleEpoch()
{
    return epoch.load();
}

void advanceLifecycleEpoch()
{
    epoch.fetch_add(1);
}

void resetLifecycleEpochForTests()
{
    epoch.store(0);
}

ExecutionClock::ExecutionClock(const platform::Clock& clock, const platform::AppLifecycle& lifecycle)
    : _clock(clock), _lifecycle(&lifecycle), _startedAt(clock.elapsedMillis()), _epoch(lifecycleEpoch())
{
}

qint64 ExecutionClock::elapsedMilliseconds() const
{
    return _stoppedAt.value_or(_clock.elapsedMillis()) - _startedAt;
}

void ExecutionClock::stop()
{
    if (!_stoppedAt) {
        _stoppedAt = _clock.elapsedMillis();
    }
}

bool ExecutionClock::valid() const
{
    // Being resumed now is not enough: an absence that has already ended shows only in the moved
    // epoch.
    return lifecycleEpoch() == _epoch && _lifecycle
        && _lifecycle->state() == platform::AppLifecycle::State::resumed;
}

} // namespace velk::trading
