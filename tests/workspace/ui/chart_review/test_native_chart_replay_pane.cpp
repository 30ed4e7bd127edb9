/*
 * Drives a candle replay pane through its named widgets, its public calls and the chart's pick
 * callback, then checks its labels, the options it hands the chart and the replay model shared
 * with the test. Time moves when a test advances the manual clock, so playback steps and load
 * throttling can be checked to the millisecond. Indicator requests go to a script that records
 * them and answers, returns nothing, throws or waits. A test builds the pane with makePane after
 * init has set up a fresh clock, lifecycle and script, and it sets the script's mode before the
 * action that triggers the load.
 */
#include "workspace/ui/chart_review/native_chart_replay_pane.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"

#include <QComboBox>
#include <QCoroFuture>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace velk::workspace;
using namespace velk::ui;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using namespace Qt::Literals::StringLiterals;

// Opening time of candle 0 in seconds since the epoch, UTC. The candles follow it at 300-second
// steps, which matches the M5 granularity in makePane.
static constexpr double replayPaneFirstTime = 1'767'225'600;

// Candle i closes at 2000 + 3 i; each opens one below its close and spans two either way.
static BarList replayPaneBars(qsizetype count)
{
    BarList bars;
    for (qsizetype i = 0; i < count; ++i) {
        const double close = 2000 + 3 * double(i);
        // Candle 0 is open 1999, high 2002, low 1998, close 2000. Candle 4 closes at 2012 and
        // candle 9 at 2027, so an expected price in the tests also tells which candle it came
        // from.
        bars.append(Bar(replayPaneFirstTime + 300 * double(i), close - 1, close + 2, close - 2, close, 10));
    }
    return bars;
}

// Gives the end of each candle, which is the start of the next one. Candle 3 gets the first time
// plus 1200, the value later expected both as the chart's replay clock and as the indicator
// request's time limit. The list must have as many entries as replayPaneBars returns for the same
// count.
static QList<qint64> replayPaneKnownBefore(qsizetype count)
{
    QList<qint64> times;
    for (qsizetype i = 0; i < count; ++i) {
        times.append(qint64(replayPaneFirstTime) + 300 * (i + 1));
    }
    return times;
}

// The terminal's indicator loads as the test scripts them: answer at once,
// answer none, fail, or wait until the test completes them.
struct ReplayIndicatorsScript {
    enum class Mode { answer, none, fail, wait };
    Mode mode = Mode::answer;
    // The time limit of each request, in call order. The entry at the same place in counts is the
    // number of candles passed with it, so the size of this list is the number of loads asked for,
    // failed ones included.
    QList<qint64> befores;
    QList<qsizetype> counts;
    // Filled in wait mode alone, oldest request first.
    QList<std::shared_ptr<QPromise<NativeReplayIndicatorData>>> waiting;

    // Ends a waiting request with the given data. The entry leaves the list, so later ones move
    // down by one and index 0 is the oldest still open. The suspended load resumes through the
    // event loop, so callers must let events run before they look for the effect.
    void complete(qsizetype at, NativeReplayIndicatorData data)
    {
        std::shared_ptr<QPromise<NativeReplayIndicatorData>> promise = waiting.takeAt(at);
        promise->addResult(std::move(data));
        promise->finish();
    }
};

// The future is taken by value and so lives in the coroutine frame, where its result can still be
// read after the resume.
static QCoro::Task<NativeReplayIndicatorData> replayPaneAwait(QFuture<NativeReplayIndicatorData> future)
{
    co_await future;
    co_return future.result();
}

// Stands in for the indicator service. The task starts running when called, so the answer, none
// and fail modes are over before the call returns and tests can check the outcome straight after
// choose. The bars are taken by value because a coroutine can outlive its caller's arguments.
static QCoro::Task<NativeReplayIndicatorData> replayPaneLoad(ReplayIndicatorsScript* script, qint64 before,
                                                              BarList bars)
{
    // Recorded ahead of the switch so that a load which returns nothing or throws still counts as
    // asked for.
    script->befores.append(before);
    script->counts.append(bars.size());
    switch (script->mode) {
    case ReplayIndicatorsScript::Mode::answer:
        co_return std::make_shared<const NativeCompanyChartData>();
    case ReplayIndicatorsScript::Mode::none:
        co_return NativeReplayIndicatorData();
    case ReplayIndicatorsScript::Mode::fail:
        // The task keeps the exception and rethrows it in whoever awaits it, so the failure
        // reaches the pane at its await and not at the call.
        throw std::runtime_error("service down");
    case ReplayIndicatorsScript::Mode::wait:
        break;
    }
    auto promise = std::make_shared<QPromise<NativeReplayIndicatorData>>();
    promise->start();
    // The list and this coroutine's frame share the promise, so taking it out of the list in
    // complete does not destroy it under the waiting load.
    script->waiting.append(promise);
    NativeReplayIndicatorData data = co_await replayPaneAwait(promise->future());
    co_return data;
}

// Each test keeps its pane in a local variable, so the pane is gone before init replaces the
// clock, lifecycle and script it points to. Keep it that way: the pane gets raw pointers to all
// three. The class is declared in a source file, so the moc include at the end is needed for Qt
// Test to find the slots.
class TestNativeChartReplayPane : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> _clock;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<ReplayIndicatorsScript> _script;
    // The same object the pane works on, so tests can compare what the pane displays with the
    // model's own state. Each makePane call replaces it.
    std::shared_ptr<NativeChartReplay> _replay;
    int _exits = 0;

    // Builds a shown pane over a new replay of count candles with no candle chosen yet. The caller
    // owns the pane, and the request callback captures the script of the current test.
    std::unique_ptr<NativeChartReplayPane> makePane(const QString& instrument = u"XAU_USD"_s, qsizetype count = 30)
    {
        _replay = std::make_shared<NativeChartReplay>(replayPaneBars(count), replayPaneKnownBefore(count));
        NativeChartReplayPaneInputs inputs{
            .replay = _replay,
            .identity = NativeChartIdentity(u"member-1"_s, u"acc-1"_s, instrument, u"M5"_s, u"session-1"_s),
            .dark = false,
            .onExit = [this] { ++_exits; },
            .initialAppearance = std::nullopt,
            .initialStudies = {},
            .replayIndicators = [script = _script.get()](qint64 before, BarList bars) {
                return replayPaneLoad(script, before, std::move(bars));
            },
        };
        // One manual clock fills both clock services, so a single advance moves everything in the
        // pane that depends on time.
        auto pane = std::make_unique<NativeChartReplayPane>(
            std::move(inputs), NativeChartReplayPaneServices{_clock.get(), _clock.get(), _lifecycle.get()});
        pane->resize(900, 600);
        pane->show();
        return pane;
    }

    // A missing, hidden or blank label reads as an empty string. An isEmpty check therefore says
    // that nothing is displayed under that name, not that the label exists.
    static QString text(const NativeChartReplayPane& pane, const QString& key)
    {
        const auto* label = pane.findChild<QLabel*>(key);
        return label && label->isVisibleTo(&pane) ? label->text() : QString();
    }

    // Presses a button as a user could: it must be visible and enabled. By default a failed check
    // marks the test as failed and leaves this helper without clicking, while the calling test
    // carries on. The pane's handler has run by the time this returns.
    static void click(const NativeChartReplayPane& pane, const QString& key)
    {
        auto* button = pane.findChild<QAbstractButton*>(key);
        QVERIFY2(button && button->isVisibleTo(&pane) && button->isEnabled(), qPrintable(key));
        button->click();
    }

    // Replaces the whole text without giving the field focus, so typing here does not trigger the
    // pause that a focused trade field causes. The field must exist under that name.
    static void type(const NativeChartReplayPane& pane, const QString& key, const QString& value)
    {
        pane.findChild<QLineEdit*>(key)->setText(value);
    }

private Q_SLOTS:
    // Runs before every test function and again before every data row, so recorded requests,
    // active timers and the exit count start from nothing.
    void init()
    {
        _clock = std::make_unique<ManualClock>();
        _lifecycle = std::make_unique<AppLifecycle>();
        _script = std::make_unique<ReplayIndicatorsScript>();
        _exits = 0;
    }

    void startsChoosingAndHandsTheChartEveryCandle()
    {
        auto pane = makePane();
        QCOMPARE(text(*pane, u"replay-progress"_s), u"Choose a start candle on the chart. Replay uses loaded history."_s);
        QVERIFY(!pane->findChild<QWidget*>(u"replay-play"_s)->isVisibleTo(pane.get()));
        QVERIFY(text(*pane, u"replay-equity"_s).isEmpty());
        QVERIFY(!pane->findChild<QWidget*>(u"replay-buy"_s)->isVisibleTo(pane.get()));
        QCOMPARE(pane->chart().bars().size(), 30);
        QCOMPARE(pane->chart().dataRevision(), u"bar-replay:selection"_s);
        QVERIFY(!pane->chart().options().replayClock);
        QVERIFY(!pane->chart().options().brokerInteractionEnabled);
        QCOMPARE(pane->chart().options().precision, 3);

        // The chart's tap on a candle is the pick.
        QVERIFY(pane->chart().options().onPickReplayBar);
        // Index 3 reveals candles 0 to 3, hence the 4 bars expected below and the 4/30 in the
        // progress line.
        pane->chart().options().onPickReplayBar(3);
        QCOMPARE(_replay->selectedIndex(), 3);
        QCOMPARE(pane->chart().bars().size(), 4);
        QCOMPARE(pane->chart().dataRevision(), u"bar-replay:3"_s);
        QVERIFY(!pane->chart().options().onPickReplayBar);
        // The replay clock stands at the end of the chosen candle, 4 times 300 seconds after the
        // first opening, because its close is not known earlier. The indicator request must carry
        // the same limit so that it asks for nothing later than the chart shows.
        QCOMPARE(pane->chart().options().replayClock,
                 QDateTime::fromSecsSinceEpoch(qint64(replayPaneFirstTime) + 4 * 300, QTimeZone::utc()));
        // Both sides are shared pointers, so this checks that the chart holds the very object the
        // pane reports. It can be checked at once because the script answers inside the call.
        QCOMPARE(pane->chart().options().companyData, pane->shownIndicators());
        QVERIFY(pane->chart().options().companyData);
        QCOMPARE(_script->befores, QList<qint64>{qint64(replayPaneFirstTime) + 4 * 300});
        QCOMPARE(_script->counts, QList<qsizetype>{4});

        // The default zone is written as its country; the count follows.
        QVERIFY2(text(*pane, u"replay-progress"_s).startsWith(u"Through "_s), qPrintable(text(*pane, u"replay-progress"_s)));
        QVERIFY(text(*pane, u"replay-progress"_s).endsWith(u" Cambodia · 4/30"_s));
        QCOMPARE(text(*pane, u"replay-equity"_s),
                 u"Practice equity 10000.00 USD · Realized P&L +0.00 · Open P&L +0.00 · 0 closed"_s);

        click(*pane, u"replay-live"_s);
        QCOMPARE(_exits, 1);
    }

    void practiceTradeRunsAgainstTheRevealedCandles()
    {
        auto pane = makePane();
        pane->choose(0);
        // The spaces around the number must be ignored: the position label below reads 2.0 units.
        type(*pane, u"replay-units"_s, u" 2 "_s);
        click(*pane, u"replay-buy"_s);
        QCOMPARE(text(*pane, u"replay-position"_s), u"BUY 2.0 at 2000.000"_s);
        QVERIFY(!pane->findChild<QWidget*>(u"replay-buy"_s)->isVisibleTo(pane.get()));
        QVERIFY(pane->chart().options().replayPosition);

        // The step reveals candle 1, which closes at 2003. Two units bought at 2000 are then worth
        // 3 more each, so open profit and equity rise by 6.00.
        click(*pane, u"replay-step"_s);
        QCOMPARE(text(*pane, u"replay-equity"_s),
                 u"Practice equity 10006.00 USD · Realized P&L +0.00 · Open P&L +6.00 · 0 closed"_s);
        QCOMPARE(text(*pane, u"replay-position"_s), u"BUY 2.0 at 2000.000"_s);

        // Closing uses the last revealed close, 2003. The 6.00 moves from open to realized profit
        // and equity stays at 10006.00.
        click(*pane, u"replay-close"_s);
        QCOMPARE(text(*pane, u"replay-position"_s), u"Last exit · market at 2003.000 · +6.00 USD"_s);
        QCOMPARE(text(*pane, u"replay-equity"_s),
                 u"Practice equity 10006.00 USD · Realized P&L +6.00 · Open P&L +0.00 · 1 closed"_s);
        QVERIFY(!pane->chart().options().replayPosition);
        velk::testing::saveScreenshot(pane->grab().toImage(), u"bar_replay_pane"_s);
    }

    void rowsScrollSidewaysOnlyWhenTheyOverflow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("overflows");
        QTest::newRow("900 px") << 900 << false;
        QTest::newRow("300 px") << 300 << true;
    }

    void rowsScrollSidewaysOnlyWhenTheyOverflow()
    {
        QFETCH(int, width);
        QFETCH(bool, overflows);
        auto pane = makePane();
        // The pane was first shown at 900 pixels, so the 300-pixel case also covers shrinking it
        // before the rows appear.
        pane->resize(width, 600);
        // Both rows appear with the chosen candle; the widest trade row comes with a position.
        pane->choose(0);
        click(*pane, u"replay-buy"_s);
        // Checked in the same turn: the bars must be right before the event loop runs again.
        for (const QString& key : {u"replay-controls-row"_s, u"replay-trade-row"_s}) {
            auto* row = pane->findChild<QScrollArea*>(key);
            QVERIFY(row && row->isVisibleTo(pane.get()));
            // Both rows must agree with the expected overflow: no bar at 900 pixels, a bar in each
            // row at 300.
            QCOMPARE(row->horizontalScrollBar()->isVisibleTo(pane.get()), overflows);
        }
        if (!overflows) {
            velk::testing::saveScreenshot(pane->grab().toImage(), u"bar_replay_rows_900"_s);
        }
    }

    void pricesFollowTheInstrument()
    {
        auto pane = makePane(u"EUR_USD"_s);
        pane->choose(1);
        click(*pane, u"replay-sell"_s);
        // Candle 1 closes at 2003 whatever the instrument is. Only the number of decimals changes,
        // five here against three for XAU_USD.
        QCOMPARE(text(*pane, u"replay-position"_s), u"SELL 1.0 at 2003.00000"_s);
        QCOMPARE(pane->chart().options().precision, 5);
        QCOMPARE(pane->quoteCurrency(), u"USD"_s);
    }

    void refusedPracticeActions_data()
    {
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        const QString quantity = u"Enter a quantity from above zero through one billion units."_s;
        QTest::newRow("zero units, valid stop") << u"0"_s << u"1990"_s << QString() << quantity;
        QTest::newRow("empty units") << QString() << QString() << QString() << quantity;
        // Both the units and the target are bad here. The price message must win, which fixes the
        // order of the checks.
        QTest::newRow("prices read before the quantity")
            << u"0"_s << QString() << u"1.2.3"_s << u"Enter a numeric SL or TP."_s;
        QTest::newRow("stop that is no number") << u"1"_s << u"abc"_s << u"2010"_s << u"Enter a numeric SL or TP."_s;
        // The chosen candle closes at exactly 2000, so this row shows that a buy stop equal to the
        // current price is refused and that it has to lie below.
        QTest::newRow("buy stop at the close")
            << u"1"_s << u"2000"_s << QString() << u"Place the stop on the protective side of the current price."_s;
        QTest::newRow("buy target below the close")
            << u"1"_s << QString() << u"1999"_s << u"Place the target on the profit side of the current price."_s;
    }

    void refusedPracticeActions()
    {
        QFETCH(QString, units);
        QFETCH(QString, stop);
        QFETCH(QString, target);
        QFETCH(QString, message);
        auto pane = makePane();
        pane->choose(0);
        type(*pane, u"replay-units"_s, units);
        type(*pane, u"replay-stop"_s, stop);
        type(*pane, u"replay-target"_s, target);
        click(*pane, u"replay-buy"_s);
        QCOMPARE(text(*pane, u"replay-error"_s), message);
        // A refused order must leave the model untouched: no position is opened and the chosen
        // candle stays the same.
        QVERIFY(!_replay->position());
        QCOMPARE(_replay->selectedIndex(), 0);

        // The next successful action clears the line.
        type(*pane, u"replay-units"_s, u"1"_s);
        type(*pane, u"replay-stop"_s, QString());
        type(*pane, u"replay-target"_s, QString());
        click(*pane, u"replay-buy"_s);
        QVERIFY(text(*pane, u"replay-error"_s).isEmpty());
        QVERIFY(_replay->position());
    }

    void protectionIsReadAndChecked()
    {
        auto pane = makePane();
        // Candle 2 closes at 2006. A buy stop at 2010 lies above that and is refused, while 2001.5
        // lies below it and is accepted.
        pane->choose(2);
        click(*pane, u"replay-buy"_s);
        type(*pane, u"replay-stop"_s, u"2010"_s);
        click(*pane, u"replay-apply"_s);
        QCOMPARE(text(*pane, u"replay-error"_s), u"Place the stop on the protective side of the current price."_s);
        // The refused stop must not reach the open position, which still has none.
        QVERIFY(!_replay->position()->stop());
        type(*pane, u"replay-stop"_s, u"2001.5"_s);
        click(*pane, u"replay-apply"_s);
        QVERIFY(text(*pane, u"replay-error"_s).isEmpty());
        QCOMPARE(_replay->position()->stop(), 2001.5);
    }

    void pickingAnotherCandle()
    {
        auto pane = makePane();
        pane->choose(4);
        click(*pane, u"replay-buy"_s);
        click(*pane, u"replay-select"_s);
        QVERIFY(pane->picking());
        // Picking puts the full history back on the chart, even though a candle is already chosen,
        // so that any loaded candle can be tapped.
        QCOMPARE(pane->chart().bars().size(), 30);
        QVERIFY(text(*pane, u"replay-progress"_s)
                    .endsWith(u". Choosing a candle closes your open practice position at that close."_s));
        QVERIFY(!pane->findChild<QWidget*>(u"replay-buy"_s)->isVisibleTo(pane.get()));
        QVERIFY(!pane->findChild<QWidget*>(u"replay-close"_s)->isVisibleTo(pane.get()));

        // Keeping the candle changes nothing but the picking.
        click(*pane, u"replay-keep"_s);
        QVERIFY(!pane->picking());
        QCOMPARE(_replay->selectedIndex(), 4);
        QVERIFY(_replay->position());

        click(*pane, u"replay-select"_s);
        pane->chart().options().onPickReplayBar(9);
        QVERIFY(!pane->picking());
        QCOMPARE(_replay->selectedIndex(), 9);
        // The position was bought at candle 4's close, 2012, and is closed at that same price
        // before the replay moves on. Closing at the new candle's 2027 would have shown a profit
        // of 15.00.
        QCOMPARE(text(*pane, u"replay-position"_s), u"Last exit · market at 2012.000 · +0.00 USD"_s);
    }

    void playbackSteps_data()
    {
        // The period in milliseconds is 1000 divided by the speed, so 0.5 gives 2000 and 4 gives
        // 250.
        QTest::addColumn<double>("speed");
        QTest::addColumn<qint64>("period");
        QTest::newRow("0.5×") << 0.5 << qint64(2000);
        QTest::newRow("1×") << 1.0 << qint64(1000);
        QTest::newRow("2×") << 2.0 << qint64(500);
        QTest::newRow("4×") << 4.0 << qint64(250);
    }

    void playbackSteps()
    {
        QFETCH(double, speed);
        QFETCH(qint64, period);
        auto pane = makePane();
        pane->choose(0);
        pane->setSpeed(speed);
        click(*pane, u"replay-play"_s);
        QCOMPARE(pane->findChild<QToolButton*>(u"replay-play"_s)->toolTip(), u"Pause replay"_s);
        // One millisecond short of the period nothing may move, and the next millisecond brings
        // exactly one step. Together the two checks pin the period from both sides.
        _clock->advance(period - 1);
        QCOMPARE(_replay->selectedIndex(), 0);
        _clock->advance(1);
        QCOMPARE(_replay->selectedIndex(), 1);
        QVERIFY(pane->playing());
    }

    void speedChangeRestartsThePeriod()
    {
        auto pane = makePane();
        pane->choose(0);
        click(*pane, u"replay-play"_s);
        _clock->advance(600);
        // The 600 ms already waited are dropped and a full 250 ms period starts here. If they
        // counted, the new period would already be over and the step would come too early.
        pane->setSpeed(4);
        _clock->advance(249);
        QCOMPARE(_replay->selectedIndex(), 0);
        _clock->advance(1);
        QCOMPARE(_replay->selectedIndex(), 1);
        QCOMPARE(pane->findChild<QComboBox*>(u"replay-speed"_s)->currentText(), u"4×"_s);
    }

    void playbackStopsAtTheLastCandle()
    {
        auto pane = makePane(u"XAU_USD"_s, 5);
        pane->choose(2);
        // The chart's own clock keeps running; only the pane's timers must be gone.
        const int chartTimers = _clock->activeTimers();
        click(*pane, u"replay-play"_s);
        // Two steps of 1000 ms go from index 2 to the last index, 4. The remaining 3000 ms would
        // expose a timer that kept running past the end.
        _clock->advance(5000);
        QCOMPARE(_replay->selectedIndex(), 4);
        QVERIFY(!pane->playing());
        QCOMPARE(_clock->activeTimers(), chartTimers);
        QVERIFY(text(*pane, u"replay-progress"_s).contains(u" · 5/5 · End of loaded history"_s));
        QVERIFY(!pane->findChild<QToolButton*>(u"replay-play"_s)->isEnabled());
        QVERIFY(!pane->findChild<QToolButton*>(u"replay-step"_s)->isEnabled());
        QCOMPARE(pane->findChild<QToolButton*>(u"replay-play"_s)->toolTip(), u"Play replay"_s);
    }

    void pausesOutsideTheResumedStateAndOnAField_data()
    {
        QTest::addColumn<bool>("byField");
        QTest::newRow("application hidden") << false;
        QTest::newRow("trade field focused") << true;
    }

    void pausesOutsideTheResumedStateAndOnAField()
    {
        QFETCH(bool, byField);
        auto pane = makePane();
        pane->choose(0);
        click(*pane, u"replay-play"_s);
        QVERIFY(pane->playing());
        if (byField) {
            // Sent straight to the field so that the result does not depend on the test window
            // being active.
            QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
            QCoreApplication::sendEvent(pane->findChild<QLineEdit*>(u"replay-stop"_s), &focus);
            QVERIFY(!pane->playing());
        } else {
            _lifecycle->setState(AppLifecycle::State::hidden);
            QVERIFY(!pane->playing());
        }
        // Three full periods at normal speed pass, so a timer still running after the pause would
        // have moved the candle.
        _clock->advance(3000);
        QCOMPARE(_replay->selectedIndex(), 0);
    }

    void indicatorLoadsAreThrottledWhilePlaying()
    {
        auto pane = makePane();
        pane->choose(0);
        // Choosing the candle makes the first request at time zero, and the 2000 ms spacing counts
        // from there.
        QCOMPARE(_script->befores.size(), 1);
        pane->setSpeed(4);
        click(*pane, u"replay-play"_s);
        // At 250 ms a step, 1999 ms gives 7 steps. The data shown is still that of candle 0, so
        // the label reports 7 candles behind.
        _clock->advance(1999);
        QCOMPARE(_replay->selectedIndex(), 7);
        QCOMPARE(_script->befores.size(), 1);
        QVERIFY(text(*pane, u"replay-progress"_s).endsWith(u" · Quenzar indicators 7 candles behind"_s));
        _clock->advance(1);
        QCOMPARE(_script->befores.size(), 2);
        _clock->advance(1999);
        QCOMPARE(_script->befores.size(), 2);
        _clock->advance(1);
        // Requests come at 0, 2000 and 4000 ms, although 16 candles were revealed in that time.
        QCOMPARE(_script->befores.size(), 3);
        QVERIFY(pane->shownIndex() >= 8);
    }

    void cacheKeepsTheLastEightCandles()
    {
        auto pane = makePane();
        for (qsizetype i = 0; i < 9; ++i) {
            pane->choose(i);
        }
        // Nine candles are requested and eight kept, so candle 0 is dropped. The candles are
        // chosen in rising order here, so the expected list is both the candle order and the order
        // of choosing.
        QCOMPARE(_script->befores.size(), 9);
        QCOMPARE(pane->cachedIndexes(), (QList<qsizetype>{1, 2, 3, 4, 5, 6, 7, 8}));

        // A cached candle shows its data without a request; the evicted one asks again.
        pane->choose(3);
        QCOMPARE(_script->befores.size(), 9);
        QCOMPARE(pane->shownIndex(), 3);
        pane->choose(0);
        QCOMPARE(_script->befores.size(), 10);
    }

    void emptyOrFailedLoadsWaitForTheCandleToBeChosenAgain_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("none") << int(ReplayIndicatorsScript::Mode::none);
        QTest::newRow("failure") << int(ReplayIndicatorsScript::Mode::fail);
    }

    void emptyOrFailedLoadsWaitForTheCandleToBeChosenAgain()
    {
        QFETCH(int, mode);
        auto pane = makePane();
        pane->choose(2);
        // Switched after candle 2 has loaded, so that there is earlier data to keep when the load
        // for candle 5 brings nothing.
        _script->mode = ReplayIndicatorsScript::Mode(mode);
        pane->choose(5);
        QCOMPARE(_script->befores.size(), 2);
        QVERIFY(text(*pane, u"replay-progress"_s).endsWith(u" · Quenzar indicators did not load for this candle"_s));
        // Earlier data stays on the chart meanwhile.
        QCOMPARE(pane->shownIndex(), 2);
        QVERIFY(pane->chart().options().companyData);

        // A pause or a practice action does not ask again.
        click(*pane, u"replay-buy"_s);
        QCOMPARE(_script->befores.size(), 2);

        _script->mode = ReplayIndicatorsScript::Mode::answer;
        click(*pane, u"replay-select"_s);
        // Picking the same candle again counts as a new choice and allows another request, which
        // now succeeds and clears the message.
        pane->chart().options().onPickReplayBar(5);
        QCOMPARE(_script->befores.size(), 3);
        QCOMPARE(pane->shownIndex(), 5);
        QVERIFY(text(*pane, u"replay-progress"_s).endsWith(u" · 6/30"_s));
    }

    void lateAnswersNeverMoveTheDataBackwards()
    {
        auto pane = makePane();
        pane->choose(7);
        _script->mode = ReplayIndicatorsScript::Mode::wait;
        pane->choose(5);
        // The only data loaded belongs to candle 7, which lies in the future of candle 5. Showing
        // it would give away later candles, so the chart gets none.
        QCOMPARE(pane->shownIndex(), std::nullopt);
        QVERIFY(text(*pane, u"replay-progress"_s).endsWith(u" · Loading Quenzar indicators"_s));
        pane->choose(7);
        QCOMPARE(pane->shownIndex(), 7);
        const NativeReplayIndicatorData shown = pane->shownIndicators();

        // The answer for candle 5 arrives while 7 is shown. It goes into the cache but must not
        // replace the newer data; the pointer comparison below would notice even an equally empty
        // object.
        _script->complete(0, std::make_shared<const NativeCompanyChartData>());
        QTRY_VERIFY(pane->cachedIndexes().contains(5));
        QCOMPARE(pane->shownIndex(), 7);
        QCOMPARE(pane->shownIndicators(), shown);
    }

    void oneLoadAtATime()
    {
        auto pane = makePane();
        _script->mode = ReplayIndicatorsScript::Mode::wait;
        pane->choose(3);
        pane->choose(6);
        // The load for candle 3 is still open, so choosing 6 sends nothing yet.
        QCOMPARE(_script->befores.size(), 1);
        // The answer for 3 is shown behind 6, then 6 is asked for.
        _script->mode = ReplayIndicatorsScript::Mode::answer;
        _script->complete(0, std::make_shared<const NativeCompanyChartData>());
        // The first load had 4 candles and the follow-up has 7, so the second request is for
        // candle 6. The wait is needed because the first load resumes through the event loop.
        QTRY_COMPARE(_script->counts, (QList<qsizetype>{4, 7}));
        QCOMPARE(pane->shownIndex(), 6);
    }

    void closingDropsTimersAndLateLoads()
    {
        auto pane = makePane();
        pane->choose(0);
        _script->mode = ReplayIndicatorsScript::Mode::wait;
        pane->setSpeed(4);
        click(*pane, u"replay-play"_s);
        _clock->advance(2000);
        // The throttled request at 2000 ms is left open on purpose, so that the pane is destroyed
        // with a load under way.
        QCOMPARE(_script->waiting.size(), 1);
        _clock->advance(250);
        QVERIFY(_clock->activeTimers() >= 1);
        pane.reset();
        // The count must be zero and not just lower, since the chart's own timers have to go with
        // the pane.
        QCOMPARE(_clock->activeTimers(), 0);
        // The script belongs to the test and outlives the pane, so the load can still be
        // completed. Running the events lets the late answer arrive with no pane left to receive
        // it.
        _script->complete(0, std::make_shared<const NativeCompanyChartData>());
        QCoreApplication::processEvents();
    }
};

VELK_TEST_MAIN(TestNativeChartReplayPane)

#include "test_native_chart_replay_pane.moc"
