#pragma once

#include <QDateTime>
#include <QObject>

#include <QCoroTask>

#include <memory>
#include <vector>

namespace velk::platform {

// The device's clock. Code never reads the system time directly so that tests
// can place it anywhere and move it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch (UTC), as the device believes.
    virtual qint64 nowMillis() const = 0;
    // A monotonic reading for measuring durations; unrelated to the epoch.
    virtual qint64 elapsedMillis() const = 0;

    QDateTime now() const;
};

// A one-shot or repeating timer whose time base belongs to its factory.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(qint64 intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { _singleShot = singleShot; }
    bool isSingleShot() const { return _singleShot; }

Q_SIGNALS:
    void timeout();

private:
    bool _singleShot = false;
};

// Source of every timer that delayed or periodic work uses.
class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> createTimer(QObject* parent = nullptr) = 0;
};

// The real clock and real timers of the running program.
class SystemClock final : public Clock, public TimerFactory {
public:
    qint64 nowMillis() const override;
    qint64 elapsedMillis() const override;
    std::unique_ptr<Timer> createTimer(QObject* parent = nullptr) override;
};

// Clock and timers that move only when told to. advance() fires every due timer
// in deadline order (ties in the order they were started), with the clock set to
// each timer's deadline while its timeout runs, and delivers posted events after
// each one so that resumed coroutines run within the same span.
class ManualClock final : public Clock, public TimerFactory {
public:
    explicit ManualClock(qint64 nowMillis = 1'767'225'600'000); // 2026-01-01T00:00:00Z
    ~ManualClock() override;

    qint64 nowMillis() const override { return _now; }
    qint64 elapsedMillis() const override { return _elapsed; }
    std::unique_ptr<Timer> createTimer(QObject* parent = nullptr) override;

    // Moves the wall clock without firing timers or touching the monotonic reading.
    void setNowMillis(qint64 nowMillis) { _now = nowMillis; }
    void advance(qint64 ms);
    // Number of timers currently running.
    int activeTimers() const;
    // The intervals the running timers were started with, oldest timer first.
    std::vector<qint64> activeIntervals() const;

private:
    class ManualTimer;
    friend class ManualTimer;
    qint64 _now;
    qint64 _elapsed = 0;
    quint64 _sequence = 0;
    std::vector<ManualTimer*> _timers;
};

// Completes after `ms` milliseconds of the factory's time.
QCoro::Task<void> delay(TimerFactory& timers, qint64 ms);

} // namespace velk::platform
