/*
 * Checks a chart review widget that shows a position plan, two order-block zones and a volume
 * profile computed from lower bars, all on fictional data. Before each test init() makes a manual
 * clock and new bar lists, and makeReview() shows a themed widget over them. The tests then edit
 * fields, flip switches or hand in visible ranges, and read back the labels and the options that
 * the chart was given. Plan figures change within the call, whereas profiles load asynchronously
 * and have to be waited for. A test that sets its own range and waits for the result first lets
 * the chart's initial report through.
 */
#include "tests/support/await_task.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/series/chart_review_data.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/chart_panels/native_profile_settings_panel.h"
#include "workspace/ui/chart_review/native_chart_planning_review.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace velk::workspace;
using namespace velk::ui;
using velk::platform::ManualClock;
using namespace Qt::Literals::StringLiterals;

// 2026-10-28 00:00:00 UTC, where the fictional data starts.
static constexpr qint64 planningReviewDay = 1'793'145'600;

// Start and end are in seconds. The defaults of 24 rows and a value area of 0.7 equal the review's
// opening settings, so only the range mode and its limits differ.
static NativeProfileSettings planningReviewFixed(qint64 start, qint64 end, int rows = 24, double valueArea = 0.7)
{
    NativeProfileSettingsFields fields;
    fields.mode = NativeProfileRangeMode::fixed;
    fields.rowCount = rows;
    fields.valueArea = valueArea;
    fields.fixedStart = start;
    fields.fixedEnd = end;
    return NativeProfileSettings(fields);
}

// Runs a task on and marks when it has finished.
static QCoro::Task<void> planningReviewFinish(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    // Task and flag are both taken by value and so live in the coroutine's frame until it ends,
    // whatever the caller does meanwhile.
    co_await std::move(task);
    *done = true;
}

// Returns at once with a flag that turns true later. This lets a test work the settings panel
// while editProfile() is still waiting for it, where awaiting the task would block the test. QCoro
// starts a task immediately and lets it run on when the returned handle is dropped.
static std::shared_ptr<bool> planningReviewStart(QCoro::Task<void> task)
{
    auto done = std::make_shared<bool>(false);
    planningReviewFinish(std::move(task), done);
    return done;
}

// Lets the chart's own first range report through, so that the ranges a
// test hands the review afterwards are the last ones.
static void planningReviewSettle(const NativeChartPlanningReview& review)
{
    QTRY_VERIFY(review.visibleRange());
}

class TestNativeChartPlanningReview : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> _clock;
    // The review tells replaced data by the list object and not by its content, so a test that
    // wants the same data kept has to pass these same pointers again.
    std::shared_ptr<const BarList> _bars;
    std::shared_ptr<const BarList> _lowerBars;

    std::unique_ptr<NativeChartPlanningReview> makeReview(QSize size = {1200, 800})
    {
        // One manual clock fills both service slots as a raw pointer. It has to outlive the
        // review, which holds because each review is local to its test and init() replaces the
        // clock only before the next one.
        auto review = std::make_unique<NativeChartPlanningReview>(_bars, false, _lowerBars, 60,
                                                                  NativeChartPlanningReviewServices{_clock.get(), _clock.get()});
        applyVelkTheme(review.get(), velkTheme(false, true));
        review->resize(size);
        review->show();
        return review;
    }

    // A hidden or missing label gives an empty string, so comparing against a text also proves
    // that the label is shown. isVisibleTo() looks only at the widgets up to the review, not at
    // the state of the window.
    static QString text(const NativeChartPlanningReview& review, const QString& key)
    {
        const auto* label = review.findChild<QLabel*>(key);
        return label && label->isVisibleTo(&review) ? label->text() : QString();
    }

    static QLineEdit* field(const NativeChartPlanningReview& review, const QString& key)
    {
        return review.findChild<QLineEdit*>(key);
    }

    static bool shown(const NativeChartPlanningReview& review, const QString& key)
    {
        const auto* widget = review.findChild<QWidget*>(key);
        return widget && widget->isVisibleTo(&review);
    }

private Q_SLOTS:
    void init()
    {
        _clock = std::make_unique<ManualClock>();
        const NativeChartReviewData data = NativeChartReviewData::fictional();
        _bars = std::make_shared<const BarList>(data.bars());
        _lowerBars = std::make_shared<const BarList>(data.lowerBars());
    }

    void opensWithThePlanZonesAndChartOfTheFictionalData()
    {
        // The figures below follow from the opening fields. The stop is 3.00 away and the target
        // 7.50, so the ratio is 2.50 and, at 0.01 a tick, the distances are 300 and 750 ticks. One
        // percent of 10000 is 100; a quantity of 1 would lose 300, so 0.333 is cut to 0.33, which
        // risks 99.00 and may earn 247.50.
        auto review = makeReview();
        QCOMPARE(field(*review, u"planning-entry"_s)->text(), u"4190.01"_s);
        QCOMPARE(field(*review, u"planning-stop"_s)->text(), u"4187.01"_s);
        QCOMPARE(field(*review, u"planning-target"_s)->text(), u"4197.51"_s);
        QCOMPARE(field(*review, u"planning-equity"_s)->text(), u"10000"_s);
        QCOMPARE(field(*review, u"planning-risk"_s)->text(), u"1"_s);
        QCOMPARE(text(*review, u"planning-rr"_s), u"R:R  2.50"_s);
        QCOMPARE(text(*review, u"planning-sl"_s), u"SL  3.00 · 0.07% · 300 ticks"_s);
        QCOMPARE(text(*review, u"planning-tp"_s), u"TP  7.50 · 0.18% · 750 ticks"_s);
        QCOMPARE(text(*review, u"planning-quantity"_s), u"Scenario quantity  0.33"_s);
        QCOMPARE(text(*review, u"planning-money"_s), u"Risk  $99.00  ·  Reward  $247.50"_s);
        QVERIFY(!shown(*review, u"planning-error"_s));
        QVERIFY(review->findChild<QPushButton*>(u"planning-long"_s)->isChecked());

        // Whole span of the bars, the last one's five minutes included.
        QCOMPARE(review->bounds(), NativeChartTimeRange(planningReviewDay, planningReviewDay + 7 * 3600 + 29 * 60 + 59));
        QCOMPARE(text(*review, u"planning-profile-settings"_s), u"Visible range · 24 rows · 70% value area"_s);
        QCOMPARE(text(*review, u"planning-profile-status"_s), u"Waiting for a supported chart range."_s);

        // What the chart view is handed: the constant identity, the fixture
        // revision, the plan, the two zones, and nothing kept between openings.
        const NativeChartCandidate& chart = review->chart();
        // Ninety bars of five minutes cover 27000 seconds, so the bounds checked above end 26999
        // seconds after the start, both ends being included.
        QCOMPARE(chart.bars().size(), 90);
        QCOMPARE(chart.identity(), NativeChartPlanningReview::identity());
        QCOMPARE(chart.owner(), u"fictional"_s);
        QCOMPARE(chart.options().login, u"0"_s);
        QCOMPARE(chart.options().server, u"demo-only"_s);
        QCOMPARE(chart.timeframe(), u"M5"_s);
        QCOMPARE(chart.dataRevision(), u"fixture-0"_s);
        QVERIFY(!chart.options().liveData);
        QVERIFY(!chart.options().layoutRepository);
        QVERIFY(!chart.options().marketDrawings);
        QVERIFY(chart.options().showLabels);
        QVERIFY(chart.options().positionPlan);
        QCOMPARE(chart.options().positionPlan->entry(), 4190.01);
        QVERIFY(chart.options().orderBlocks);
        const QList<NativeOrderBlock>& zones = *chart.options().orderBlocks;
        QCOMPARE(zones.size(), 2);
        // The bars span 4179.71 to 4192.14; the zones lie at 17–22 % and 80–85 % of that.
        double low = INFINITY;
        double high = -INFINITY;
        for (const Bar& bar : *_bars) {
            low = std::min(low, bar.low());
            high = std::max(high, bar.high());
        }
        QCOMPARE(QString::number(low, 'f', 2), u"4179.71"_s);
        QCOMPARE(QString::number(high, 'f', 2), u"4192.14"_s);
        // The span is 12.43. Seventeen percent of it is 2.11, which puts the lowest edge at
        // 4181.82, and 85 percent is 10.57, which puts the highest at 4190.28. These edges are
        // rounded to two decimals, hence the tolerance of 0.01.
        const double zoneEdges[][2] = {{4181.82, 4182.44}, {4189.65, 4190.28}};
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(std::abs(zones[i].bottom() - zoneEdges[i][0]) < 0.01, qPrintable(QString::number(zones[i].bottom())));
            QVERIFY2(std::abs(zones[i].top() - zoneEdges[i][1]) < 0.01, qPrintable(QString::number(zones[i].top())));
        }
        QCOMPARE(zones[0].buyers(), 0.76);
        QCOMPARE(zones[1].buyers(), 0.28);
        for (const NativeOrderBlock& zone : zones) {
            // Zones run from the first bar's time to the last bar's time, 7:25, and so end earlier
            // than the bounds, which include the last bar's five minutes.
            QCOMPARE(zone.start(), double(planningReviewDay));
            QCOMPARE(zone.end(), double(planningReviewDay + 7 * 3600 + 25 * 60));
        }
        // No range has been loaded yet, so the chart has no profile, but its appearance is handed
        // over from the beginning.
        QVERIFY(!chart.options().profile);
        QVERIFY(chart.options().profileAppearance);

        // The overlay-label switch reaches the chart.
        review->findChild<ToggleSwitch*>(u"planning-show-labels"_s)->click();
        QVERIFY(!review->chart().options().showLabels);

        // The chart's own range report starts the profile.
        planningReviewSettle(*review);
        // Waiting here runs the event loop, which the asynchronous load needs in order to finish.
        QTRY_VERIFY(text(*review, u"planning-profile-status"_s).startsWith(u"Profile ready · "_s));
        QCOMPARE(review->chart().options().profile, review->profiles().profile());
        velk::testing::saveScreenshot(review->grab().toImage(), u"planning_review"_s);
    }

    // Each row spoils one field of the valid opening plan. A stop of 4191 lies above the long
    // entry of 4190.01, and risk is a percentage of equity, so 0 and 101 are both refused.
    void invalidPlanInputsShowTheMessageAndDropThePlan_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("empty entry") << u"planning-entry"_s << u""_s;
        QTest::newRow("entry no number") << u"planning-entry"_s << u"41x0"_s;
        QTest::newRow("stop above a long entry") << u"planning-stop"_s << u"4191"_s;
        QTest::newRow("risk 0") << u"planning-risk"_s << u"0"_s;
        QTest::newRow("risk 101") << u"planning-risk"_s << u"101"_s;
        QTest::newRow("equity 0") << u"planning-equity"_s << u"0"_s;
    }

    void invalidPlanInputsShowTheMessageAndDropThePlan()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        auto review = makeReview();
        // Setting the text is enough for the review to recalculate, and it does so within the
        // call, so the checks need no wait.
        field(*review, key)->setText(value);
        QCOMPARE(text(*review, u"planning-error"_s),
                 u"Enter positive values with SL and TP on the correct side of entry."_s);
        QVERIFY(!shown(*review, u"planning-rr"_s));
        QVERIFY(!review->chart().options().positionPlan);
        // Zones and profile do not depend on the plan.
        QCOMPARE(review->chart().options().orderBlocks->size(), 2);

        // A valid value again brings the figures back on the next edit.
        field(*review, u"planning-entry"_s)->setText(u"4190.01"_s);
        // All four fields that the rows can spoil are restored, whichever one was changed, so the
        // same steps fit every row. The target is never touched and needs no reset.
        field(*review, u"planning-stop"_s)->setText(u"4187.01"_s);
        field(*review, u"planning-risk"_s)->setText(u"1"_s);
        field(*review, u"planning-equity"_s)->setText(u"10000"_s);
        QCOMPARE(text(*review, u"planning-rr"_s), u"R:R  2.50"_s);
        QVERIFY(review->chart().options().positionPlan);
    }

    void sideChangeRewritesTheLevelsOnlyForANumericEntry()
    {
        auto review = makeReview();
        auto* longButton = review->findChild<QPushButton*>(u"planning-long"_s);
        auto* shortButton = review->findChild<QPushButton*>(u"planning-short"_s);
        shortButton->click();
        QCOMPARE(review->side(), NativePlanSide::short_);
        // The levels swap sides around the entry of 4190.01: the stop goes 3.00 above it and the
        // target 7.50 below.
        QCOMPARE(field(*review, u"planning-stop"_s)->text(), u"4193.01"_s);
        QCOMPARE(field(*review, u"planning-target"_s)->text(), u"4182.51"_s);
        QCOMPARE(review->chart().options().positionPlan->side(), NativePlanSide::short_);
        QCOMPARE(text(*review, u"planning-rr"_s), u"R:R  2.50"_s);

        // Without a numeric entry the choice is ignored and the selector stays.
        field(*review, u"planning-entry"_s)->clear();
        longButton->click();
        QCOMPARE(review->side(), NativePlanSide::short_);
        // A click can check a button by itself, so the review has to put the selection back when
        // it ignores the choice.
        QVERIFY(shortButton->isChecked());
        QVERIFY(!longButton->isChecked());
        QCOMPARE(field(*review, u"planning-stop"_s)->text(), u"4193.01"_s);

        field(*review, u"planning-entry"_s)->setText(u"2000"_s);
        longButton->click();
        // The distances of 3.00 and 7.50 are applied to the new entry. They are not measured from
        // the old levels, as the stop still stood at 4193.01 when the entry became 2000.
        QCOMPARE(field(*review, u"planning-stop"_s)->text(), u"1997.00"_s);
        QCOMPARE(field(*review, u"planning-target"_s)->text(), u"2007.50"_s);
    }

    void profileFollowsTheVisibleRangeWhileShown()
    {
        auto review = makeReview();
        auto* profileSwitch = review->findChild<ToggleSwitch*>(u"planning-show-profile"_s);
        QVERIFY(profileSwitch->isChecked());
        // Off before any range: ranges are remembered but not loaded.
        profileSwitch->click();
        planningReviewSettle(*review);
        QVERIFY(!review->showProfile());
        // Ranges include their last second, so the first hour ends at 3599 and the second begins
        // at 3600 without overlap.
        const NativeChartTimeRange firstHour(planningReviewDay, planningReviewDay + 3599);
        const NativeChartTimeRange secondHour(planningReviewDay + 3600, planningReviewDay + 7199);
        review->visibleRangeChanged(firstHour);
        review->visibleRangeChanged(secondHour);
        QCOMPARE(review->profiles().phase(), NativeProfilePhase::idle);
        QCOMPARE(text(*review, u"planning-profile-status"_s), u"Waiting for a supported chart range."_s);

        // On again: the last remembered range is loaded.
        profileSwitch->click();
        QTRY_COMPARE(review->profiles().phase(), NativeProfilePhase::ready);
        // Starting at the second hour proves that only the latest of the two remembered ranges was
        // loaded.
        QCOMPARE(review->profiles().profile()->start(), secondHour.start());
        QVERIFY(text(*review, u"planning-profile-status"_s).startsWith(u"Profile ready · "_s));
        QVERIFY(text(*review, u"planning-profile-status"_s).endsWith(u" ticks"_s));
        QCOMPARE(review->chart().options().profile, review->profiles().profile());

        // Off hides the profile from the chart; the status keeps the last state.
        profileSwitch->click();
        QVERIFY(!review->chart().options().profile);
        QVERIFY(text(*review, u"planning-profile-status"_s).startsWith(u"Profile ready · "_s));
    }

    void fixedRangesEndInTheControllersPhase_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("retry");
        // Both ends have to be covered. The first row begins a minute before the data, and the
        // second ends at 7:30:00, one second past the last covered second, 7:29:59.
        QTest::newRow("before the data") << planningReviewDay - 60 << planningReviewDay + 600
                                         << u"Lower-bar coverage is incomplete"_s << true;
        QTest::newRow("after the data") << planningReviewDay + 7 * 3600 << planningReviewDay + 7 * 3600 + 30 * 60
                                        << u"Lower-bar coverage is incomplete"_s << true;
        // Seconds 1 to 59 contain no lower-bar time. The range lies within the data, yet finding
        // nothing there is reported as unconfirmed and not shown as an empty profile.
        QTest::newRow("inside without a bar time") << planningReviewDay + 1 << planningReviewDay + 59
                                                   << u"An empty lower-bar range has not been confirmed"_s << true;
        // Qt Test runs a data function before init() prepares the row, so the lower bars cannot be
        // counted on here. The placeholder is filled in by the test itself.
        QTest::newRow("the whole span") << planningReviewDay << planningReviewDay + 7 * 3600 + 29 * 60 + 59
                                        << u"Profile ready · %1 ticks"_s << false;
    }

    void fixedRangesEndInTheControllersPhase()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QString, status);
        QFETCH(bool, retry);
        double volume = 0;
        // A finished profile reports the volume of its range in ticks, which for the whole span is
        // the sum over all lower bars.
        for (const Bar& bar : *_lowerBars) {
            volume += bar.volume();
        }
        if (status.contains(u"%1")) {
            status = status.arg(QString::number(volume, 'f', 0));
        }

        auto review = makeReview();
        planningReviewSettle(*review);
        review->visibleRangeChanged(NativeChartTimeRange(planningReviewDay, planningReviewDay + 3599));
        // A finished first-hour profile gives a known starting point: the status waited for next
        // can come only from the fixed range applied after it.
        QTRY_COMPARE(review->profiles().phase(), NativeProfilePhase::ready);
        review->profiles().apply(planningReviewFixed(start, end));
        QTRY_COMPARE(text(*review, u"planning-profile-status"_s), status);
        QCOMPARE(shown(*review, u"planning-retry"_s), retry);
        // The successful row ends here. For the others the next check shows that a failed range
        // also takes the first hour's profile off the chart.
        if (!retry) {
            QCOMPARE(review->profiles().profile()->start(), start);
            return;
        }
        // Retry loads again and ends the same way.
        QVERIFY(!review->chart().options().profile);
        review->findChild<QPushButton*>(u"planning-retry"_s)->click();
        QTRY_COMPARE(text(*review, u"planning-profile-status"_s), status);
    }

    void profileSettingsApplyThroughThePanelUnlessTheDataWasReplaced()
    {
        auto review = makeReview();
        planningReviewSettle(*review);
        review->visibleRangeChanged(NativeChartTimeRange(planningReviewDay, planningReviewDay + 3599));

        // Fixed range, 40 rows, 65 % through the panel.
        auto edited = planningReviewStart(review->editProfile());
        VelkPanel* panel = nullptr;
        // The panel appears some time after editProfile() starts, so the search is part of the
        // condition and is repeated until a visible panel is found.
        QTRY_VERIFY((panel = review->findChild<VelkPanel*>()) && panel->isVisible());
        auto* settings = qobject_cast<NativeProfileSettingsPanel*>(panel->content());
        QVERIFY(settings);
        // The fixed-range fields start out with the full bounds of the data, although the review
        // is still following the visible range.
        QCOMPARE(settings->edit().start, NativeProfileSettingsPanel::stamp(review->bounds().start()));
        QCOMPARE(settings->edit().end, NativeProfileSettingsPanel::stamp(review->bounds().end()));
        settings->rangeField()->setCurrentIndex(1);
        // Setting the index or text from code does not emit activated or textEdited, the signals
        // for a user's input, so each change to the panel is followed by its signal. Index 1 is
        // the fixed range.
        Q_EMIT settings->rangeField()->activated(1);
        settings->rowsField()->setText(u"40"_s);
        Q_EMIT settings->rowsField()->textEdited(u"40"_s);
        // The value area is entered in percent here, while the settings themselves hold it as a
        // fraction such as 0.7.
        settings->valueAreaField()->setText(u"65"_s);
        Q_EMIT settings->valueAreaField()->textEdited(u"65"_s);
        settings->applyButton()->click();
        // The flag turns true only when editProfile() has run to its end, after which the summary
        // must already show the new settings.
        QTRY_VERIFY(*edited);
        QCOMPARE(text(*review, u"planning-profile-settings"_s), u"Fixed range · 40 rows · 65% value area"_s);
        QTRY_VERIFY(text(*review, u"planning-profile-status"_s).startsWith(u"Profile ready · "_s));

        // A result that arrives after the data was replaced is dropped. The
        // same content in new lists counts as replaced data.
        auto late = planningReviewStart(review->editProfile());
        QTRY_VERIFY((panel = review->findChild<VelkPanel*>()) && panel->isVisible());
        settings = qobject_cast<NativeProfileSettingsPanel*>(panel->content());
        settings->rowsField()->setText(u"12"_s);
        Q_EMIT settings->rowsField()->textEdited(u"12"_s);
        // The copy has equal content but is another object, which is enough to count as new data.
        const auto replacement = std::make_shared<const BarList>(*_bars);
        review->setInputs(replacement, false, _lowerBars, 60);
        // A replacement raises the revision, renames the chart's data revision to match and
        // forgets the visible range, so an earlier range cannot start a load on the new lists.
        QCOMPARE(review->fixtureRevision(), 1);
        QCOMPARE(review->chart().dataRevision(), u"fixture-1"_s);
        QVERIFY(!review->visibleRange());
        // The new controller keeps the previous settings and waits for a range.
        QCOMPARE(text(*review, u"planning-profile-settings"_s), u"Fixed range · 40 rows · 65% value area"_s);
        QCOMPARE(text(*review, u"planning-profile-status"_s), u"Waiting for a supported chart range."_s);
        // Applies 12 rows on a panel that was opened before the replacement. The edit must still
        // finish, but its result is dropped and the new controller stays at 40.
        settings->applyButton()->click();
        QTRY_VERIFY(*late);
        QCOMPARE(text(*review, u"planning-profile-settings"_s), u"Fixed range · 40 rows · 65% value area"_s);
        QCOMPARE(review->profiles().settings().rowCount(), 40);

        // The same lists with another theme are no replacement.
        review->setInputs(replacement, true, _lowerBars, 60);
        // Only new lists raise the revision; the theme change goes through to the chart without
        // resetting anything else checked here.
        QCOMPARE(review->fixtureRevision(), 1);
        QVERIFY(review->chart().dark());
    }

    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        // The widths 700 and 800 pin the change of layout to somewhere between them without fixing
        // the exact limit.
        QTest::newRow("narrow") << 700 << true;
        QTest::newRow("just wide") << 800 << false;
        QTest::newRow("wide") << 1200 << false;
    }

    void layoutFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        auto review = makeReview({width, 900});
        QCOMPARE(review->narrow(), narrow);
        const QRect chart = review->chartView()->geometry();
        const QRect panel = review->panel()->geometry();
        const int fieldWidth = field(*review, u"planning-entry"_s)->parentWidget()->width();
        if (narrow) {
            // Chart above the panel, 5 : 4.
            QCOMPARE(chart, QRect(0, 0, width, 500));
            // A height of 900 split 5 to 4 gives the chart 500 and the panel the remaining 400,
            // both over the full width.
            QCOMPARE(panel, QRect(0, 500, width, 400));
            QCOMPARE(fieldWidth, NativeChartPlanningReview::narrowFieldWidth);
        } else {
            // Side by side, the panel keeps 320 pixels at the right edge whatever the width, and
            // the chart takes the rest: 480 at a width of 800 and 880 at 1200.
            QCOMPARE(panel, QRect(width - 320, 0, 320, 900));
            QCOMPARE(chart, QRect(0, 0, width - 320, 900));
            QCOMPARE(fieldWidth, NativeChartPlanningReview::wideFieldWidth);
        }
        velk::testing::saveScreenshot(review->grab().toImage(), u"planning_review_"_s + QString::number(width));
    }

    void closingWithALoadInFlightCallsNothingBack()
    {
        auto review = makeReview();
        // The load starts within this call, so the phase can be read straight after it without
        // running the event loop.
        review->visibleRangeChanged(NativeChartTimeRange(planningReviewDay, planningReviewDay + 3599));
        // On a loaded machine the worker can finish before the UI thread
        // awaits it, and the load then ends within the call.
        const NativeProfilePhase phase = review->profiles().phase();
        QVERIFY2(phase == NativeProfilePhase::loading || phase == NativeProfilePhase::ready,
                 qPrintable(QString::number(int(phase))));
        // Destroys the review and its controller while the worker may still be busy. The wait has
        // to come after this, so that a late result arrives while the test is still running.
        review.reset();
        // The load ends on a worker and finds no controller to report to.
        QTest::qWait(200);
    }
};

// The moc output has to follow the class, because Q_OBJECT is used in a .cpp file and not in a
// header.
VELK_TEST_MAIN(TestNativeChartPlanningReview)
#include "test_native_chart_planning_review.moc"
