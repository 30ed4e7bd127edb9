/*
 * Supplies wall time, monotonic time and timers, either from the system or from a clock that a
 * caller moves by hand. SystemClock hands out wrappers around QTimer. ManualClock keeps a list of
 * its live timers, and advance() fires those that are due, stepping both of its time readings to
 * each deadline. delay() works with either one, because it asks a factory for its timer.
 */
#include "workspace/core/platform/clock.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace velk::platform {

QDateTime Clock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMillis(), QTimeZone::utc());
}

namespace {

class SystemTimer final : public Timer {
public:
    explicit SystemTimer(QObject* parent) : Timer(parent), _timer(this)
    {
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, &Timer::timeout);
    }
    void start(qint64 intervalMs) override
    {
        // The single-shot flag is copied here, so changing it on a running timer counts from the
        // next start.
        _timer.setSingleShot(isSingleShot());
        _timer.start(std::chrono::milliseconds(std::max<qint64>(0, intervalMs)));
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

} // namespace

qint64 SystemClock::nowMillis() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::elapsedMillis() const
{
    // The stopwatch starts at the first call and is shared by the whole process, so the first
    // reading is about 0 and just the difference between two readings means anything.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

std::unique_ptr<Timer> SystemClock::createTimer(QObject* parent)
{
    return std::make_unique<SystemTimer>(parent);
}

class ManualClock::ManualTimer final : public Timer {
public:
    ManualTimer(ManualClock* clock, QObject* parent) : Timer(parent), _clock(clock)
    {
        _clock->_timers.push_back(this);
    }
    ~ManualTimer() override
    {
        // The clock may have gone first; its destructor clears this pointer, and then there is no
        // list to leave.
        if (_clock) {
            auto& timers = _clock->_timers;
            timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
        }
    }
    void start(qint64 intervalMs) override
    {
        _interval = std::max<qint64>(0, intervalMs);
        _deadline = _clock ? _clock->_elapsed + _interval : 0;
        // A restart takes a new number too, so a restarted timer fires after others already set to
        // the same deadline.
        _order = _clock ? ++_clock->_sequence : 0;
        _active = _clock != nullptr;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }

    ManualClock* _clock;
    qint64 _interval = 0;
    qint64 _deadline = 0;
    quint64 _order = 0;
    bool _active = false;
};

ManualClock::ManualClock(qint64 nowMillis) : _now(nowMillis) {}

ManualClock::~ManualClock()
{
    // Timers belong to their callers and may outlive the clock. Cut loose here, they stay inactive
    // even if started again.
    for (ManualTimer* timer : _timers) {
        timer->_clock = nullptr;
        timer->_active = false;
    }
}

std::unique_ptr<Timer> ManualClock::createTimer(QObject* parent)
{
    return std::make_unique<ManualTimer>(this, parent);
}

int ManualClock::activeTimers() const
{
    return int(std::count_if(_timers.begin(), _timers.end(), [](const ManualTimer* t) { return t->_active; }));
}

std::vector<qint64> ManualClock::activeIntervals() const
{
    std::vector<qint64> intervals;
    for (const ManualTimer* timer : _timers) {
        if (timer->_active) {
            intervals.push_back(timer->_interval);
        }
    }
    return intervals;
}

void ManualClock::advance(qint64 ms)
{
    // For example, a repeating 10 ms timer started at 0 fires at 10 and 20 during advance(25); the
    // last 5 ms are added after the loop and its next deadline stays 30.
    const qint64 target = _elapsed + std::max<qint64>(0, ms);
    // Coroutines resume through queued calls; delivering them after every timeout
    // lets work that a timeout starts run, and arm its own timers, in the same span.
    QCoreApplication::sendPostedEvents();
    for (;;) {
        ManualTimer* next = nullptr;
        // The search starts afresh after each timeout, since handlers may have started, stopped or
        // destroyed timers.
        for (ManualTimer* timer : _timers) {
            if (!timer->_active || timer->_deadline > target) {
                continue;
            }
            if (!next || timer->_deadline < next->_deadline
                || (timer->_deadline == next->_deadline && timer->_order < next->_order)) {
                next = timer;
            }
        }
        if (!next) {
            break;
        }
        _now += next->_deadline - _elapsed;
        _elapsed = next->_deadline;
        // The timer's state is settled before the signal, because a handler may restart, stop or
        // delete it; it is not touched afterwards.
        if (next->isSingleShot()) {
            next->_active = false;
        } else {
            // A zero interval would never let time move on; treat it as 1 ms.
            next->_deadline += std::max<qint64>(1, next->_interval);
            next->_order = ++_sequence;
        }
        Q_EMIT next->timeout();
        QCoreApplication::sendPostedEvents();
    }
    _now += target - _elapsed;
    _elapsed = target;
}

QCoro::Task<void> delay(TimerFactory& timers, qint64 ms)
{
    // The coroutine's frame owns the timer, which keeps it alive during the wait.
    std::unique_ptr<Timer> timer = timers.createTimer();
    timer->setSingleShot(true);
    timer->start(ms);
    co_await qCoro(timer.get(), &Timer::timeout);
}

} // namespace velk::platform

#include "moc_clock.cpp"
