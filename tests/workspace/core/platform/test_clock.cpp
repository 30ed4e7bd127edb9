/*
 * Checks that timers and delays built on ManualClock move only when a test advances the clock.
 * Timers are started first, then advance() runs the due ones within the call, so results can be
 * compared right after it without an event loop. The cases cover the order of deadlines, stopping
 * a timer from another one's timeout, and a coroutine waiting on delay().
 */
#include "workspace/core/platform/clock.h"
#include "tests/support/test_main.h"

#include <QCoroTask>
#include <QtTest>

using velk::platform::ManualClock;

namespace {
// The coroutine keeps references to the clock and the flag, so both have to outlive the task.
QCoro::Task<void> waitThenMark(ManualClock& clock, qint64 ms, bool& done)
{
    co_await velk::platform::delay(clock, ms);
    done = true;
}
} // namespace

class ClockTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firesDueTimersInDeadlineOrder()
    {
        // Declared before the timers, so it is destroyed after them.
        ManualClock clock(1'000);
        QStringList fired;
        auto late = clock.createTimer();
        auto early = clock.createTimer();
        auto repeating = clock.createTimer();
        late->setSingleShot(true);
        early->setSingleShot(true);
        connect(late.get(), &velk::platform::Timer::timeout, this, [&] { fired << QStringLiteral("late@%1").arg(clock.nowMillis()); });
        connect(early.get(), &velk::platform::Timer::timeout, this, [&] { fired << QStringLiteral("early@%1").arg(clock.nowMillis()); });
        connect(repeating.get(), &velk::platform::Timer::timeout, this, [&] { fired << QStringLiteral("tick@%1").arg(clock.nowMillis()); });
        late->start(300);
        early->start(100);
        repeating->start(150);

        // Stops one millisecond before the deadline of "late", at 1'299. The handlers still read
        // 1'100 and 1'150, because during a timeout the clock shows that timer's deadline and not
        // the end of the advance.
        clock.advance(299);
        QCOMPARE(fired, (QStringList{QStringLiteral("early@1100"), QStringLiteral("tick@1150")}));
        clock.advance(1);
        // Both are due at 300; "late" was started before the tick was re-armed.
        QCOMPARE(fired.mid(2), (QStringList{QStringLiteral("late@1300"), QStringLiteral("tick@1300")}));
        QVERIFY(!late->isActive());
        QVERIFY(repeating->isActive());
        QCOMPARE(clock.nowMillis(), 1'300);
        // Single-shot timers drop out once fired, so just the repeating one is counted.
        QCOMPARE(clock.activeTimers(), 1);
    }

    // Both timers are due at 10 and the first one started fires first. Its handler stops the
    // second, which must then be skipped although its deadline has been reached within the same
    // advance.
    void timerStoppedInsideAnotherTimeoutDoesNotFire()
    {
        ManualClock clock;
        auto first = clock.createTimer();
        auto second = clock.createTimer();
        first->setSingleShot(true);
        second->setSingleShot(true);
        int secondFired = 0;
        connect(first.get(), &velk::platform::Timer::timeout, this, [&] { second->stop(); });
        connect(second.get(), &velk::platform::Timer::timeout, this, [&] { ++secondFired; });
        first->start(10);
        second->start(10);
        clock.advance(100);
        QCOMPARE(secondFired, 0);
    }

    void delayCompletesOnlyWhenTimeHasPassed()
    {
        ManualClock clock;
        bool done = false;
        // A QCoro task starts at once and runs up to its first wait, so the 500 ms count from this
        // call. 499 leaves it waiting, and the last millisecond resumes it inside advance().
        auto task = waitThenMark(clock, 500, done);
        clock.advance(499);
        QVERIFY(!done);
        clock.advance(1);
        QVERIFY(done);
    }
};

VELK_TEST_GUILESS_MAIN(ClockTest)
#include "test_clock.moc"
