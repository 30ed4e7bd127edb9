/*
 * Checks the planning review's helpers (zones, time bounds, plan figures, default levels) and its
 * fixture reader against small bar lists whose results can be worked out by hand. The helpers are
 * called directly with bars or text, while the reader's task is run to its end through awaitTask.
 * Qt Test runs each private slot, and a slot with a matching _data function once per row, so the
 * cases share no state. The five-minute and one-minute lists start at the same time, which the
 * reader cases use as their zero point.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/chart_review/planning_review_model.h"

#include <QtTest>

using namespace velk::workspace;
using namespace velk::ui;
using velk::testing::awaitTask;
using namespace Qt::Literals::StringLiterals;

// Epoch seconds at 00:00 UTC, an exact multiple of 86400. Bar times count up from here.
static constexpr double planningModelFirst = 1'793'145'600;

// 120 five-minute bars: the first 20 reach far outside, the last 100 span
// lows 100 to highs 200 and close at 150.
static BarList planningModelBars()
{
    BarList bars;
    for (int i = 0; i < 120; ++i) {
        const double time = planningModelFirst + 300 * i;
        if (i < 20) {
            bars.append(Bar(time, 150, 400, 10, 150, 1));
        } else if (i == 20) {
            // This bar alone sets the low of 100 and the next one the high of 200, so the range of
            // the last 100 bars rests on these two.
            bars.append(Bar(time, 150, 160, 100, 150, 1));
        } else if (i == 21) {
            bars.append(Bar(time, 150, 200, 140, 150, 1));
        } else {
            bars.append(Bar(time, 150, 155, 145, 150, 1));
        }
    }
    return bars;
}

// One-minute bars covering 00:00 to 00:09:59 of the first day above.
static std::shared_ptr<const BarList> planningModelLowerBars()
{
    BarList bars;
    for (int i = 0; i < 10; ++i) {
        // Opening times run from +0 to +540 seconds, so the last bar covers the time up to +599.
        bars.append(Bar(planningModelFirst + 60 * i, 100, 101, 99, 100.5, 5));
    }
    return std::make_shared<const BarList>(std::move(bars));
}

static NativeProfileDataRequest planningModelRequest(qint64 start, qint64 end)
{
    return NativeProfileDataRequest(u"fictional"_s, u"planning-review"_s, u"0"_s, u"demo-only"_s, u"XAU_USD"_s,
                                    u"fixture-0"_s, start, end);
}

class TestPlanningReviewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void zonesAndBoundsFollowTheBars()
    {
        const BarList bars = planningModelBars();
        const QList<NativeOrderBlock> zones = planningReviewZones(bars);
        QCOMPARE(zones.size(), 2);
        // With a range of 100 to 200, these edges lie 17% and 22% of the way up, and those of the
        // second zone 80% and 85%.
        QCOMPARE(zones[0].bottom(), 117.0);
        QCOMPARE(zones[0].top(), 122.0);
        QCOMPARE(zones[0].buyers(), 0.76);
        QCOMPARE(zones[1].bottom(), 180.0);
        QCOMPARE(zones[1].top(), 185.0);
        QCOMPARE(zones[1].buyers(), 0.28);
        for (const NativeOrderBlock& zone : zones) {
            // Index 30 leaves 90 bars up to and including the last, fewer than the 100 that give
            // the price range.
            QCOMPARE(zone.start(), bars[30].time());
            QCOMPARE(zone.end(), bars.last().time());
        }
        // The end is inclusive: the last second of a 300-second bar is 299 after its opening.
        QCOMPARE(planningReviewBounds(bars, 300),
                 NativeChartTimeRange(qint64(planningModelFirst), qint64(bars.last().time()) + 299));

        // Few bars: every bar counts and the zones start at the first one.
        const BarList few = bars.mid(100);
        QCOMPARE(planningReviewZones(few).first().start(), few.first().time());
        // A single bar spans no time, flat bars no price: no zone, and no throw.
        QVERIFY(planningReviewZones(bars.mid(119)).isEmpty());
        BarList flat;
        for (int i = 0; i < 3; ++i) {
            flat.append(Bar(planningModelFirst + 300 * i, 150, 150, 150, 150, 1));
        }
        QVERIFY(planningReviewZones(flat).isEmpty());
    }

    void figuresOfAValidPlan()
    {
        // The risk is 2% of 5000, or 100. The stop is 10 away (0.50% of 2000, 1000 ticks of 0.01)
        // and the target 30, hence 3.00. A quantity of 0.10 loses 100 over a move of 10, so a
        // quantity of 1 gains or loses 100 per unit of price.
        const std::optional<PlanningReviewFigures> figures =
            planningReviewFigures(NativePlanSide::long_, u"2000"_s, u"1990"_s, u"2030"_s, u"5000"_s, u"2"_s);
        QVERIFY(figures);
        QVERIFY(figures->plan);
        QCOMPARE(figures->rewardToRisk, u"R:R  3.00"_s);
        QCOMPARE(figures->stop, u"SL  10.00 · 0.50% · 1000 ticks"_s);
        QCOMPARE(figures->target, u"TP  30.00 · 1.50% · 3000 ticks"_s);
        QCOMPARE(figures->quantity, u"Scenario quantity  0.10"_s);
        QCOMPARE(figures->money, u"Risk  $100.00  ·  Reward  $300.00"_s);
    }

    void invalidInputsGiveNoPlan_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("equity");
        QTest::addColumn<QString>("risk");
        // Each row spoils one input of the valid plan above and keeps the others, so a missing
        // result can only come from that input.
        QTest::newRow("empty entry") << QString() << u"1990"_s << u"5000"_s << u"2"_s;
        QTest::newRow("risk of 101") << u"2000"_s << u"1990"_s << u"5000"_s << u"101"_s;
        QTest::newRow("risk of 0") << u"2000"_s << u"1990"_s << u"5000"_s << u"0"_s;
        QTest::newRow("equity of 0") << u"2000"_s << u"1990"_s << u"0"_s << u"2"_s;
        QTest::newRow("stop above a long entry") << u"2000"_s << u"2010"_s << u"5000"_s << u"2"_s;
        QTest::newRow("text that is no number") << u"2000"_s << u"19x0"_s << u"5000"_s << u"2"_s;
    }

    void invalidInputsGiveNoPlan()
    {
        QFETCH(QString, entry);
        QFETCH(QString, stop);
        QFETCH(QString, equity);
        QFETCH(QString, risk);
        QVERIFY(!planningReviewFigures(NativePlanSide::long_, entry, stop, u"2030"_s, equity, risk));
    }

    void levelsAroundTheEntry()
    {
        // The distances are the same at 150 and at 2000, 3 to the stop and 7.5 to the target, and
        // swap sides for a short.
        QCOMPARE(planningReviewLevels(NativePlanSide::long_, 150), (QPair<QString, QString>{u"147.00"_s, u"157.50"_s}));
        QCOMPARE(planningReviewLevels(NativePlanSide::short_, 2000),
                 (QPair<QString, QString>{u"2003.00"_s, u"1992.50"_s}));
    }

    void fixtureReaderCoverage_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<int>("bars");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("emptyConfirmed");
        const qint64 first = qint64(planningModelFirst);
        QTest::newRow("whole coverage") << first << first + 599 << 10 << true << false;
        // No bar opens between +1 and +59, yet the span lies inside the coverage: the read is
        // complete without bars, and that does not count as confirmed empty.
        QTest::newRow("inside, between bar times") << first + 1 << first + 59 << 0 << true << false;
        // The bars at +0, +60 and +120 come back, so the end is inclusive. The uncovered minute
        // before the first bar makes the read incomplete.
        QTest::newRow("reaching before") << first - 60 << first + 120 << 3 << false << false;
        QTest::newRow("wholly after") << first + 600 << first + 900 << 0 << false << true;
    }

    void fixtureReaderCoverage()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(int, bars);
        QFETCH(bool, complete);
        QFETCH(bool, emptyConfirmed);
        auto life = std::make_shared<NativeProfileCacheLife>();
        const NativeProfileReader reader = planningReviewFixtureReader(planningModelLowerBars());
        const NativeProfileBarWindow window =
            awaitTask(reader(planningModelRequest(start, end), NativeProfileReadCancellation(life, 0)));
        QCOMPARE(window.bars().size(), bars);
        QCOMPARE(window.complete(), complete);
        QCOMPARE(window.emptyConfirmed(), emptyConfirmed);
    }

    void fixtureReaderChecksCancellationFirst()
    {
        auto life = std::make_shared<NativeProfileCacheLife>();
        life->disposed = true;
        // With bars to serve, only the cancellation can refuse the read.
        const NativeProfileReader reader = planningReviewFixtureReader(planningModelLowerBars());
        const qint64 first = qint64(planningModelFirst);
        QVERIFY_THROWS_EXCEPTION(
            ChartStateError,
            awaitTask(reader(planningModelRequest(first, first + 599), NativeProfileReadCancellation(life, 0))));

        // Without bars the read fails, so the profile fails instead of showing nothing.
        auto live = std::make_shared<NativeProfileCacheLife>();
        const NativeProfileReader empty = planningReviewFixtureReader(std::make_shared<const BarList>());
        QVERIFY_THROWS_EXCEPTION(
            ChartStateError,
            awaitTask(empty(planningModelRequest(first, first + 599), NativeProfileReadCancellation(live, 0))));
    }
};

VELK_TEST_MAIN(TestPlanningReviewModel)

#include "test_planning_review_model.moc"
