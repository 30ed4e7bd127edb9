/*
 * Drives the feed clock with a hand-moved time source and checks when its timer runs and how far
 * its value gets. A tick comes every 40 ms and adds 0.04 to the value, so expected values follow
 * from the number of ticks. Whether it ticks depends on the run switch, the app's lifecycle state
 * and, for a resting clock, on recent calls to seen(). The time source and lifecycle are declared
 * before the clock, so they are destroyed after it.
 */
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_clock.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"

#include <QSignalSpy>
#include <QtTest>

using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::workspace::FeedClock;

class FeedClockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restingClockStopsOnItsThirteenthIdleTick()
    {
        ManualClock time;
        AppLifecycle life;
        FeedClock clock(&time, &life, true);
        QSignalSpy ticks(&clock, &FeedClock::changed);
        clock.run(true);
        // Idle from the start: nothing has painted with it yet.
        QCOMPARE(time.activeTimers(), 0);
        clock.seen();
        QCOMPARE(time.activeTimers(), 1);
        time.advance(7 * 40);
        QCOMPARE(ticks.count(), 7);
        clock.seen();
        QCOMPARE(time.activeTimers(), 1);
        // seen() restarted the idle count, so of the 40 intervals offered here 12 tick and the
        // thirteenth stops the timer without a change signal: 7 + 12 = 19 ticks, a value of 0.76.
        time.advance(40 * 40);
        QCOMPARE(ticks.count(), 19);
        QCOMPARE(clock.value(), 19 * 0.04);
        QVERIFY(qAbs(clock.value() - 0.76) < 1e-9);
        QCOMPARE(time.activeTimers(), 0);
        // The next paint starts it again from where it stopped.
        clock.seen();
        QCOMPARE(time.activeTimers(), 1);
        time.advance(40);
        QCOMPARE(ticks.count(), 20);
    }

    void plainClockFollowsTheLifecycle()
    {
        ManualClock time;
        AppLifecycle life(AppLifecycle::State::hidden);
        FeedClock clock(&time, &life);
        // The request to run is remembered while the app is hidden; the timer starts once the
        // state becomes inactive, with no second run(true).
        clock.run(true);
        QCOMPARE(time.activeTimers(), 0);
        life.setState(AppLifecycle::State::inactive);
        QCOMPARE(time.activeTimers(), 1);
        QCOMPARE(time.activeIntervals(), std::vector<qint64>{40});
        time.advance(5 * 40);
        const double reached = clock.value();
        QVERIFY(qAbs(reached - 0.2) < 1e-9);
        life.setState(AppLifecycle::State::detached);
        QCOMPARE(time.activeTimers(), 0);
        // Time that passes while the clock is stopped is not caught up later.
        time.advance(400);
        QCOMPARE(clock.value(), reached);
        life.setState(AppLifecycle::State::paused);
        QCOMPARE(time.activeTimers(), 0);
        life.setState(AppLifecycle::State::resumed);
        QCOMPARE(time.activeTimers(), 1);
        time.advance(40);
        QVERIFY(clock.value() > reached);
    }

    void switchingKeepsAtMostOneTimer()
    {
        ManualClock time;
        AppLifecycle life;
        FeedClock clock(&time, &life);
        clock.run(true);
        clock.run(true);
        // Neither the repeated run(true) nor the state change may add a second timer; two timers
        // would bring the value to 0.08 after 40 ms instead of 0.04.
        life.setState(AppLifecycle::State::resumed);
        QCOMPARE(time.activeTimers(), 1);
        time.advance(40);
        clock.run(false);
        QCOMPARE(time.activeTimers(), 0);
        QVERIFY(qAbs(clock.value() - 0.04) < 1e-9);
    }

    void clockWithoutLifecycleTicks()
    {
        ManualClock time;
        FeedClock clock(&time, nullptr);
        clock.run(true);
        time.advance(3 * 40);
        QVERIFY(qAbs(clock.value() - 0.12) < 1e-9);
    }

    void clockWithoutTimersNeverTicks()
    {
        AppLifecycle life;
        FeedClock clock(nullptr, &life, true);
        clock.run(true);
        clock.seen();
        QVERIFY(!clock.ticking());
        QCOMPARE(clock.value(), 0.0);
    }

    void disposedClockIgnoresEverything()
    {
        ManualClock time;
        AppLifecycle life(AppLifecycle::State::paused);
        FeedClock clock(&time, &life);
        QSignalSpy ticks(&clock, &FeedClock::changed);
        clock.run(true);
        clock.dispose();
        // Without the disposal this change would start the timer, since run(true) came before it.
        life.setState(AppLifecycle::State::resumed);
        clock.run(true);
        time.advance(400);
        QCOMPARE(time.activeTimers(), 0);
        QCOMPARE(ticks.count(), 0);

        // Disposing a ticking clock stops it at once.
        FeedClock ticking(&time, &life);
        // The lifecycle is resumed by now, so this clock starts at once.
        ticking.run(true);
        QCOMPARE(time.activeTimers(), 1);
        ticking.dispose();
        QCOMPARE(time.activeTimers(), 0);
    }
};

VELK_TEST_GUILESS_MAIN(FeedClockTest)

#include "test_feed_clock.moc"
