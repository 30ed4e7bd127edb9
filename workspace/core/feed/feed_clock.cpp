#include "workspace/core/feed/feed_clock.h"

#include "workspace/core/platform/clock.h"

#include <exception>

namespace velk::workspace {

FeedClock::FeedClock(platform::TimerFactory* timers, platform::AppLifecycle* lifecycle, bool rests, QObject* parent)
    : QObject(parent), _timers(timers), _life(lifecycle), _rests(rests), _idleTicks(rests ? restAfter + 1 : 0)
{
    if (lifecycle)
        _lifeConnection = connect(lifecycle, &platform::AppLifecycle::stateChanged, this, [this] { _set(); });
}

FeedClock::~FeedClock()
{
    dispose();
}

void FeedClock::run(bool on)
{
    _running = on;
    _set();
}

void FeedClock::seen()
{
    _idleTicks = 0;
    if (_rests && !_timer)
        _set();
}

void FeedClock::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    disconnect(_lifeConnection);
    _life.clear();
    _dropTimer();
    // Listeners are dropped with the announcement.
    disconnect(this, &FeedClock::changed, nullptr, nullptr);
}

bool FeedClock::_shouldTick() const
{
    if (_disposed || !_timers || !_running)
        return false;
    if (_rests && _idleTicks > restAfter)
        return false;
    if (!_life)
        return true;
    const auto state = _life->state();
    return state == platform::AppLifecycle::State::resumed || state == platform::AppLifecycle::State::inactive;
}

void FeedClock::_set()
{
    const bool tick = _shouldTick();
    if (tick == bool(_timer))
        return;
    _dropTimer();
    if (!tick)
        return;
    _timer = _timers->createTimer(this);
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { _tick(); });
    _timer->start(periodMs);
}

void FeedClock::_dropTimer()
{
    if (!_timer)
        return;
    // The timer may be the one whose timeout is running now: stop it at once,
    // delete it once that call has returned.
    _timer->stop();
    _timer.release()->deleteLater();
}

void FeedClock::_tick()
{
    try {
        if (_disposed)
            return;
        if (_rests) {
            ++_idleTicks;
            if (_idleTicks > restAfter) {
                _set();
                return;
            }
        }
        _value += step;
        Q_EMIT changed();
    } catch (const std::exception&) {
        // A listener that failed leaves the clock as it was; the next tick retries.
    }
}

} // namespace velk::workspace

#include "moc_feed_clock.cpp"
