#pragma once

// The feed's animation clock: seconds of animation time, advanced by 0.04 on
// each tick of one 40 ms timer and announced with `changed()`. Painters read
// the value and repaint on the announcement, so a stopped clock costs nothing.
//
// It ticks only while its owner switched it on (`run`), the application is
// in the foreground (resumed or inactive, or not reported yet) and, for a
// resting clock, something painted with it (`seen`) within the last 12 ticks.
// Time while stopped is not counted: the value never jumps, resets or wraps.

#include "workspace/core/platform/lifecycle.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {

class FeedClock final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 periodMs = 40;
    static constexpr double step = 0.04;
    // A resting clock stops on the tick after this many ticks without `seen`.
    static constexpr int restAfter = 12;

    // Without `timers` the clock never ticks (a still drawing); without a
    // `lifecycle` the application's state counts as not yet known.
    FeedClock(platform::TimerFactory* timers, platform::AppLifecycle* lifecycle, bool rests = false,
              QObject* parent = nullptr);
    ~FeedClock() override;

    double value() const { return _value; }
    bool rests() const { return _rests; }
    // Whether the timer runs now.
    bool ticking() const { return bool(_timer); }

    // The owner's switch.
    void run(bool on);
    // Called by a painter at the start of each paint that uses the clock.
    void seen();
    // Stops for good: no tick, no lifecycle reaction, no announcement after it.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    bool _shouldTick() const;
    void _set();
    void _tick();
    void _dropTimer();

    platform::TimerFactory* _timers;
    QPointer<platform::AppLifecycle> _life;
    QMetaObject::Connection _lifeConnection;
    const bool _rests;
    std::unique_ptr<platform::Timer> _timer;
    bool _running = false;
    bool _disposed = false;
    int _idleTicks;
    double _value = 0.0;
};

} // namespace velk::workspace
