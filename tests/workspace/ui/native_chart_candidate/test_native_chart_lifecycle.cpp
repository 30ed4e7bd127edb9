/*
 * Drives a native chart's state object through mounting, configuration changes, restoring and
 * unmounting, and checks the study picker, the chip texts and the chart view. Most tests build a
 * ChartStateRig over the shared fixture and mount a chart, then compare its studies, drawings,
 * appearance or generation. Where the restore on mounting is under test, layouts must be stored
 * before the mount, because the chart picks them up while it settles. Steps that wait for a dialog
 * run as tasks which the test answers, and results that may arrive later are polled with the QTRY
 * macros.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/state/chart_state_rig.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_study_chips.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_study_picker.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/native_chart_layout.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"
#include "workspace/ui/theme/theme.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace velk::workspace;
using namespace velk::ui;
using velk::Json;
using velk::testing::awaitTask;
using velk::testing::ChartStateRig;
using velk::testing::ChartTestPresenter;
using velk::testing::chartRigBars;
using velk::testing::chartRigDrawing;
using velk::testing::chartRigIds;
using velk::testing::chartRigStudyIds;
using namespace Qt::Literals::StringLiterals;

// A function ending in _data supplies the rows for the test whose name it extends. Qt Test calls
// init before each row, so a row starts from a reset, signed-in fixture and can't lean on what the
// previous row stored.
class TestNativeChartLifecycle : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture _f;

    // Builds the key under which tests store and look up layouts. Member and session are fixed,
    // and the defaults have to agree with the identity ChartStateRig::chart mounts under, or the
    // chart would not find a layout stored here.
    static NativeChartIdentity identityOf(const QString& timeframe, const QString& instrument = u"XAU_USD"_s,
                                          const QString& account = u"acc-1"_s)
    {
        return NativeChartIdentity(u"member-1"_s, account, instrument, timeframe, u"session-1"_s);
    }

    // Owner, account and symbol are fixed to the same values as the defaults of identityOf, so a
    // layout made here fits that identity at the given timeframe. With marketDrawings set, the
    // drawings listed in the layout are not shown on restore, as restoreMeetsTheMarketStore
    // checks.
    static NativeChartDocumentRef layout(const QString& timeframe, QList<NativeDrawingRef> drawings,
                                         QList<Json> studies, bool marketDrawings = false,
                                         NativeChartAppearance appearance = NativeChartAppearance())
    {
        NativeChartDocumentFields fields;
        fields.owner = u"member-1"_s;
        fields.account = u"acc-1"_s;
        fields.symbol = u"XAU_USD"_s;
        fields.timeframe = timeframe;
        fields.drawings = std::move(drawings);
        fields.studies = std::move(studies);
        fields.appearance = std::move(appearance);
        fields.marketDrawings = marketDrawings;
        return NativeChartDocument::create(std::move(fields));
    }

    static Json study(const QString& id, const QString& name = u"Moving Average"_s)
    {
        return NativeStudyConfiguration(id, name).toJson();
    }

    // Wraps drawings in the form in which the test server holds an instrument's market set.
    // Starting from Json::array() makes an empty list an empty array rather than a null value.
    static Json serverSet(const QList<NativeDrawingRef>& drawings)
    {
        Json items = Json::array();
        for (const NativeDrawingRef& drawing : drawings) {
            items.push_back(drawing->toJson());
        }
        return Json{{"version", 1}, {"drawings", items}};
    }

    // The first visible fractional bar index of the camera over `count` bars.
    static double firstVisible(const NativeChartCandidateState& state, qsizetype count)
    {
        // With 300 bars, 80 of them visible and an offset of 61.25, this gives 158.75: bar 158 is
        // at the left edge and three quarters of it are already scrolled past.
        return double(count) - state.view->visibleBars() - state.view->offset();
    }

private Q_SLOTS:
    // When this fails, Qt Test runs none of the test functions, so they may rely on a started
    // fixture.
    void initTestCase() { QVERIFY(_f.start()); }

    void init()
    {
        _f.reset();
        _f.signIn();
    }

    void clockMovesOnlyLiveCharts()
    {
        ChartStateRig rig(_f);
        auto still = rig.mount(ChartStateRig::chart(rig.options(false, false)));
        NativeChartCandidateOptions realtime = rig.options(false, false);
        // Realtime analysis is the one option in which the two charts differ. The second account
        // gives the moving chart an identity of its own.
        realtime.realtimeAnalysis = true;
        auto moving = rig.mount(ChartStateRig::chart(realtime, u"M5"_s, u"XAU_USD"_s, u"acc-2"_s));
        QSignalSpy stillClock(still->now, &NativeChartClock::changed);
        QSignalSpy stillRebuilds(still.get(), &NativeChartCandidateState::changed);
        const QDateTime before = still->now->now();
        _f.clock->advance(5000);
        QCOMPARE(still->now->now(), before);
        // Besides the unchanged time, neither a clock signal nor a rebuild may come out of the
        // still chart; otherwise each tick would repaint a chart that has nothing new to show.
        QCOMPARE(stillClock.size(), 0);
        QCOMPARE(stillRebuilds.size(), 0);
        QCOMPARE(moving->now->now().toMSecsSinceEpoch(), _f.clock->nowMillis());
    }

    void mountingTakesInitialStudiesOnce()
    {
        ChartStateRig rig(_f);
        NativeChartCandidateOptions named = rig.options(false, false);
        // Two entries share the id study-0. The first one wins, so Moving Average stays, the
        // Momentum with the same id is dropped, and study-1 still follows.
        named.initialStudyConfigurations = {NativeStudyConfiguration(u"study-0"_s, u"Moving Average"_s),
                                            NativeStudyConfiguration(u"study-0"_s, u"Momentum"_s),
                                            NativeStudyConfiguration(u"study-1"_s, u"Momentum"_s)};
        auto state = rig.mount(ChartStateRig::chart(named, u"H1"_s));
        QCOMPARE(chartRigStudyIds(state->studyConfigurations()), (QStringList{u"study-0"_s, u"study-1"_s}));
        QCOMPARE(state->studyConfigurations().first().name(), u"Moving Average"_s);
        QCOMPARE(state->view->barSeconds(), 3600.0);
        QVERIFY(!state->applyingHost);
        // A timeframe the chart does not know falls back to 300 seconds, the length of an M5 bar,
        // rather than leaving the view without a bar length.
        auto unknown = rig.mount(ChartStateRig::chart(rig.options(false, false), u"Q7"_s, u"XAU_USD"_s, u"acc-2"_s));
        QCOMPARE(unknown->view->barSeconds(), 300.0);
    }

    void sameIdentityKeepsTheVisibleBars_data()
    {
        QTest::addColumn<int>("prepended");
        QTest::addColumn<bool>("following");
        QTest::newRow("same revision and count") << 0 << false;
        QTest::newRow("older bars while looking at history") << 500 << false;
        QTest::newRow("older bars while following") << 500 << true;
    }

    void sameIdentityKeepsTheVisibleBars()
    {
        QFETCH(int, prepended);
        QFETCH(bool, following);
        ChartStateRig rig(_f);
        const BarList bars = chartRigBars(300, 1'767'225'600);
        auto state = rig.mount(ChartStateRig::chart(rig.options(false, false), u"M5"_s, u"XAU_USD"_s, u"acc-1"_s, bars,
                                                    u"r1"_s));
        if (!following) {
            // The arguments are bar count, visible bars, offset from the newest bar, and whether
            // to follow it. The fractional offset puts the left edge at 300 - 80 - 61.25 = 158.75,
            // so a restore that rounds to whole bars would show up below.
            state->view->update(300, 80, 61.25, false);
        }
        const double first = firstVisible(*state, 300);
        const double offsetBefore = state->view->offset();
        const double edgeTime = bars.at(qsizetype(std::floor(first))).time();
        // The older run starts prepended * 300 seconds earlier, 150,000 for 500 bars, so at
        // five-minute spacing it ends right before the first bar already loaded.
        BarList next = prepended ? chartRigBars(prepended, 1'767'225'600 - prepended * 300.0) : BarList();
        next.append(bars);
        const QString revision = prepended ? u"r2"_s : u"r1"_s;
        state->setConfiguration(
            ChartStateRig::chart(rig.options(false, false), u"M5"_s, u"XAU_USD"_s, u"acc-1"_s, next, revision));
        if (following) {
            // Pinned to the newest bar: the same distance from the right edge.
            QVERIFY(state->view->follow());
            // A following chart keeps its offset and so moves on to new bars, while a chart
            // looking at history has to keep the bars it shows. That is why the remaining checks
            // don't apply here.
            QCOMPARE(state->view->offset(), offsetBefore);
            return;
        }
        const double nextFirst = firstVisible(*state, next.size());
        // Compared by time, because the index moves: with 500 bars put in front, the edge goes
        // from 158.75 to 800 - 80 - 61.25 = 658.75. Bar 658 is the old bar 158, and the fraction
        // of 0.75 is the same.
        QCOMPARE(next.at(qsizetype(std::floor(nextFirst))).time(), edgeTime);
        QCOMPARE(nextFirst - std::floor(nextFirst), first - std::floor(first));
        QCOMPARE(state->view->visibleBars(), 80.0);
    }

    void timeframeSwitchCarriesTheChart_data()
    {
        QTest::addColumn<bool>("savedH1");
        QTest::newRow("with a saved H1 layout") << true;
        QTest::newRow("without one") << false;
    }

    void timeframeSwitchCarriesTheChart()
    {
        QFETCH(bool, savedH1);
        ChartStateRig rig(_f);
        if (savedH1) {
            // The saved H1 layout differs from the M5 chart in its study and its appearance, so
            // the checks after the switch can tell which of the two was used. The carried chart
            // has to win, both in memory and in the stored H1 layout.
            rig.storeLayout(identityOf(u"H1"_s),
                            layout(u"H1"_s, {}, {study(u"study-9"_s, u"Momentum"_s)}, false,
                                   NativeChartAppearance(Json{{"timeHours", "12"}})));
        }
        const NativeChartAppearance kept(Json{{"saveLeftEdgeOnIntervalChange", true}, {"invertScale", true}});
        NativeChartCandidateOptions named = rig.options();
        named.initialAppearance = kept;
        named.initialStudyConfigurations = {NativeStudyConfiguration(u"study-0"_s, u"Moving Average"_s)};
        const BarList m5 = chartRigBars(600, 1'767'225'600, 300);
        auto state = rig.mount(ChartStateRig::chart(named, u"M5"_s, u"XAU_USD"_s, u"acc-1"_s, m5, u"m5"_s));
        ChartStateRig::settle(*state);
        state->commitDrawings({chartRigDrawing(u"line"_s)});
        const NativeDrawingPalette palette = state->palette.copyWith({.magnet = true});
        state->updateDrawingPalette(palette);
        // Leaves 600 - 100 - 250 = 250 bars to the left of the view, away from the newest bar. The
        // time at that edge is what the switch has to preserve.
        state->view->update(600, 100, 250, false);
        // The geometry made after the switch uses the same 600 by 400 size, so that time(0) means
        // the same left edge in both.
        const double edgeTime = NativeChartGeometry(m5, *state->view, QSizeF(600, 400),
                                                    std::make_shared<const NativeChartAppearance>(kept))
                                    .time(0);
        const int generation = state->generation;

        // The H1 bars arrive in a later rebuild.
        NativeChartCandidateOptions h1Options = rig.options();
        // With no H1 bars yet there is nothing to place the edge against. The state therefore
        // keeps the edge time in intervalLeftEdgeTime until bars arrive, and clears it once it has
        // been applied.
        state->setConfiguration(ChartStateRig::chart(h1Options, u"H1"_s, u"XAU_USD"_s, u"acc-1"_s, {}, u"h1-empty"_s));
        QVERIFY(state->generation > generation);
        QVERIFY(state->intervalLeftEdgeTime);
        ChartStateRig::settle(*state);
        QCOMPARE(chartRigStudyIds(state->studyConfigurations()), (QStringList{u"study-0"_s}));
        QCOMPARE(state->appearance, kept);
        QCOMPARE(state->palette, palette);
        QCOMPARE(chartRigIds(state->drawings), (QStringList{u"line"_s}));
        // The carried chart must also have been written under the H1 identity, replacing study-9
        // in the row that had a saved layout. Otherwise the next mount at H1 would bring the old
        // layout back.
        const NativeChartDocumentRef written = rig.storedLayout(identityOf(u"H1"_s));
        QVERIFY(written);
        QCOMPARE(written->studies().size(), 1);
        QCOMPARE(NativeStudyConfiguration::read(written->studies().first()).id(), u"study-0"_s);
        QCOMPARE(written->appearance(), kept);
        QCOMPARE(written->drawingPalette(), palette);

        // The H1 run starts 200 hours before the M5 run. The old edge, about 250 * 300 = 75,000
        // seconds into the M5 run, therefore falls near H1 bar 220 of 400, well inside the data.
        const BarList h1 = chartRigBars(400, 1'767'225'600 - 200 * 3600.0, 3600);
        state->setConfiguration(ChartStateRig::chart(h1Options, u"H1"_s, u"XAU_USD"_s, u"acc-1"_s, h1, u"h1"_s));
        QVERIFY(!state->intervalLeftEdgeTime);
        QVERIFY(!state->view->follow());
        const NativeChartGeometry after(h1, *state->view, QSizeF(600, 400),
                                        std::make_shared<const NativeChartAppearance>(state->appearance));
        // Hourly bars are coarser than the five-minute ones the edge was taken from, so a
        // difference of less than one H1 bar counts as the same place.
        QVERIFY2(std::abs(after.time(0) - edgeTime) < 3600, qPrintable(QString::number(after.time(0) - edgeTime)));
    }

    void instrumentAndAccountSwitches()
    {
        ChartStateRig rig(_f);
        // Each server document is a revision number and its content. This one is in place from the
        // start, so that the later switch to EUR_USD has a set to fetch.
        rig.server.documents[VelkMarketDrawings::documentKey(u"EUR_USD"_s)] = {1, serverSet({chartRigDrawing(u"eur"_s)})};
        NativeChartCandidateOptions named = rig.options();
        named.initialStudyConfigurations = {NativeStudyConfiguration(u"study-0"_s, u"Moving Average"_s)};
        named.initialAppearance = NativeChartAppearance(Json{{"invertScale", true}});
        auto state = rig.mount(ChartStateRig::chart(named));
        ChartStateRig::settle(*state);
        state->commitDrawings({chartRigDrawing(u"gold"_s)});
        state->updateDrawingPalette(state->palette.copyWith({.magnet = true}));
        ChartStateRig::settle(*state);

        // Another account of the same owner and instrument: same drawings,
        // no studies, default appearance and palette.
        state->setConfiguration(ChartStateRig::chart(rig.options(), u"M5"_s, u"XAU_USD"_s, u"acc-2"_s));
        // Checked before settling: the drawings belong to owner and instrument, so they must be
        // there at once, while studies, appearance and palette belong to the account and start
        // afresh.
        QCOMPARE(chartRigIds(state->drawings), (QStringList{u"gold"_s}));
        QVERIFY(state->studyConfigurations().isEmpty());
        QCOMPARE(state->appearance, NativeChartAppearance());
        QCOMPARE(state->palette, NativeDrawingPalette());
        ChartStateRig::settle(*state);

        // Another instrument: empty until its market session delivers; the
        // studies stay within the same scope.
        velk::testing::RunningTask momentum(state->studyController->add(NativeStudyConfiguration(u"study-4"_s, u"Momentum"_s)));
        QVERIFY(momentum.wait());
        // Makes the appearance differ from the default again; without this, the check that the
        // instrument switch resets it would pass even if nothing were reset.
        state->appearance = NativeChartAppearance(Json{{"invertScale", true}});
        state->setConfiguration(ChartStateRig::chart(rig.options(), u"M5"_s, u"EUR_USD"_s, u"acc-2"_s));
        // Gold's drawing must be gone immediately, not just after the EUR_USD set arrives, or it
        // would be shown at prices of another instrument.
        QVERIFY(state->drawings.isEmpty());
        QCOMPARE(state->appearance, NativeChartAppearance());
        QCOMPARE(chartRigStudyIds(state->studyConfigurations()), (QStringList{u"study-4"_s}));
        ChartStateRig::settle(*state);
        QTRY_COMPARE(chartRigIds(state->drawings), (QStringList{u"eur"_s}));
    }

    void restoreMeetsTheMarketStore()
    {
        ChartStateRig rig(_f);
        // The flag says that the layout's drawings have gone over to the market store, so the copy
        // in the layout must not come back. The unflagged layout below is adopted instead, and
        // with market drawings turned off the layout's own drawings are used.
        rig.storeLayout(identityOf(u"M5"_s), layout(u"M5"_s, {chartRigDrawing(u"flagged"_s)}, {}, true));
        auto flagged = rig.mount(ChartStateRig::chart(rig.options()));
        ChartStateRig::settle(*flagged);
        QVERIFY(flagged->drawings.isEmpty());
        flagged->unmount();

        rig.storeLayout(identityOf(u"M5"_s), layout(u"M5"_s, {chartRigDrawing(u"older"_s)}, {}, false));
        auto adopted = rig.mount(ChartStateRig::chart(rig.options()));
        ChartStateRig::settle(*adopted);
        QTRY_COMPARE(chartRigIds(adopted->drawings), (QStringList{u"older"_s}));
        adopted->unmount();

        rig.storeLayout(identityOf(u"M5"_s), layout(u"M5"_s, {chartRigDrawing(u"own"_s)}, {}, false));
        auto alone = rig.mount(ChartStateRig::chart(rig.options(true, false)));
        ChartStateRig::settle(*alone);
        QCOMPARE(chartRigIds(alone->drawings), (QStringList{u"own"_s}));
    }

    void pulledSetWaitsForTheDrawingInProgress()
    {
        ChartStateRig rig(_f);
        auto state = rig.mount(ChartStateRig::chart(rig.options(false, true)));
        ChartStateRig::settle(*state);
        rig.server.documents[VelkMarketDrawings::documentKey(u"XAU_USD"_s)] = {3, serverSet({chartRigDrawing(u"far"_s)})};
        // One anchor in the draft is enough to count as a drawing in progress. The set announced
        // as revision 3 would replace the list while the user is placing points, so it has to
        // wait.
        state->draftAnchors = {NativeAnchor(1'767'225'600, 100)};
        QVERIFY(state->drawingInProgress());
        state->drawingsRevision(3);
        // Nothing signals that a pull was held back, so the test gives a wrongly applied one 200
        // ms to turn up before it looks.
        QTest::qWait(200);
        QVERIFY(state->drawings.isEmpty());
    }

    void unreadableLayoutChangesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("eleven studies") << 0;
        QTest::newRow("duplicate ids") << 1;
        QTest::newRow("malformed study") << 2;
    }

    void unreadableLayoutChangesNothing()
    {
        QFETCH(int, kind);
        ChartStateRig rig(_f);
        QList<Json> studies;
        if (kind == 0) {
            // Eleven studies is one more than the limit of ten. The other kinds break a different
            // rule each: two studies under one id, and a study whose schema field is not accepted.
            for (int i = 0; i < 11; ++i) {
                studies.append(study(u"s-"_s + QString::number(i)));
            }
        } else if (kind == 1) {
            studies = {study(u"same"_s), study(u"same"_s, u"Momentum"_s)};
        } else {
            Json broken = study(u"broken"_s);
            broken["schema"] = 7;
            studies = {broken};
        }
        rig.storeLayout(identityOf(u"M5"_s), layout(u"M5"_s, {chartRigDrawing(u"saved"_s)}, studies));
        NativeChartCandidateOptions named = rig.options(true, false);
        // The host's own study shows that a rejected layout changes nothing: study-0 stays, the
        // saved drawing is not shown, and the generation remains 0 because no restore took place.
        named.initialStudyConfigurations = {NativeStudyConfiguration(u"study-0"_s, u"Moving Average"_s)};
        auto state = rig.mount(ChartStateRig::chart(named));
        ChartStateRig::settle(*state);
        QCOMPARE(state->statusMessage,
                 std::optional(u"Saved chart could not be restored. Its original file is retained."_s));
        QVERIFY(state->drawings.isEmpty());
        QCOMPARE(chartRigStudyIds(state->studyConfigurations()), (QStringList{u"study-0"_s}));
        QCOMPARE(state->generation, 0);
        QVERIFY(state->layoutSession->held());

        // An edit would normally lead to an autosave. While the session is held, that save must
        // not happen, since it would overwrite the unreadable layout; the stored copy still lists
        // just the drawing named saved.
        state->commitDrawings({chartRigDrawing(u"edit"_s)});
        QTRY_COMPARE(state->statusMessage,
                     std::optional(u"Autosave is held to preserve an unreadable original chart."_s));
        QCOMPARE(chartRigIds(rig.storedLayout(identityOf(u"M5"_s))->drawings()), (QStringList{u"saved"_s}));
    }

    void restoreOfTenStudiesRebuildsOnce()
    {
        ChartStateRig rig(_f);
        QList<Json> studies;
        for (int i = 0; i < 10; ++i) {
            studies.append(study(u"study-"_s + QString::number(i)));
        }
        auto state = rig.mount(ChartStateRig::chart(rig.options(false, false)));
        // Held calculations can't finish, so a rebuild counted below comes from the restore itself
        // and not from a study result. Ten studies must give one rebuild and one step of the
        // generation, not ten.
        rig.calculator.hold = true;
        QSignalSpy rebuilds(state.get(), &NativeChartCandidateState::changed);
        state->restoreDocument(layout(u"M5"_s, {}, studies));
        QCOMPARE(rebuilds.size(), 1);
        QCOMPARE(rig.calculator.finished, 0);
        QCOMPARE(state->studyConfigurations().size(), 10);
        QCOMPARE(state->generation, 1);
        // Lets the pending calculations go before the state and the rig leave scope.
        rig.calculator.releaseAll();
    }

    void controllerFlushAndHandOver()
    {
        ChartStateRig rig(_f);
        NativeChartCandidateController controller;
        NativeChartCandidateOptions named = rig.options();
        named.controller = &controller;
        auto first = rig.mount(ChartStateRig::chart(named));
        ChartStateRig::settle(*first);
        first->commitDrawings({chartRigDrawing(u"a"_s)});
        QVERIFY(awaitTask(controller.flush()));

        // The controller moves to another chart; unmounting the first leaves
        // it with the second.
        first->setConfiguration(ChartStateRig::chart(rig.options()));
        // Configuring a chart without the controller has to detach it. After the second chart has
        // taken the controller, unmounting the first must not detach it again.
        QVERIFY(!controller.attached());
        auto second = rig.mount(ChartStateRig::chart(named, u"H1"_s));
        first->unmount();
        QVERIFY(controller.attached());
        QVERIFY(controller.studies().isEmpty());
        second->unmount();
        QVERIFY(!controller.attached());
        // A flush with no chart attached has nothing to write and must still complete, or a host
        // waiting for it on shutdown would hang.
        QVERIFY(awaitTask(controller.flush()));
    }

    void studyIdsAndTheLimit()
    {
        ChartStateRig rig(_f);
        auto state = rig.mount(ChartStateRig::chart(rig.options(true, false)));
        ChartStateRig::settle(*state);
        state->restoreDocument(layout(u"M5"_s, {}, {study(u"study-0"_s), study(u"study-2"_s)}));
        // Restoring ids does not move the counter. The next study then gets the first free number:
        // study-0 is taken, study-1 is free although study-2 exists, and the counter stands at 2
        // afterwards.
        QCOMPARE(state->idSequence, 0);

        velk::testing::RunningTask adding(state->addStudy());
        QVERIFY(rig.presenter->offered.startsWith(u"52 Week High/Low"_s));
        ChartTestPresenter::answer(rig.presenter->pick, std::optional(u"Momentum"_s));
        QVERIFY(adding.wait());
        QCOMPARE(chartRigStudyIds(state->studyConfigurations()),
                 (QStringList{u"study-0"_s, u"study-2"_s, u"study-1"_s}));
        QCOMPARE(state->idSequence, 2);

        // Seven more studies, for i from 3 to 9, bring the three present up to the limit of ten.
        // The next one is refused with a status message, even though the picker was answered.
        for (int i = 3; i < 10; ++i) {
            velk::testing::RunningTask added(
                state->studyController->add(NativeStudyConfiguration(u"x-"_s + QString::number(i), u"Momentum"_s)));
            QVERIFY(added.wait());
        }
        QCOMPARE(state->studyConfigurations().size(), 10);
        velk::testing::RunningTask refused(state->addStudy());
        ChartTestPresenter::answer(rig.presenter->pick, std::optional(u"Momentum"_s));
        QVERIFY(refused.wait());
        QCOMPARE(state->statusMessage, std::optional(u"Study identity must be unique; at most ten studies"_s));
        QCOMPARE(state->studyConfigurations().size(), 10);

        // A dismissed picker adds nothing.
        velk::testing::RunningTask dismissed(state->addStudy());
        ChartTestPresenter::answer(rig.presenter->pick, std::optional<QString>());
        QVERIFY(dismissed.wait());
        QCOMPARE(state->studyConfigurations().size(), 10);
    }

    void studyPanelsAndPanes()
    {
        ChartStateRig rig(_f);
        NativeChartCandidateOptions named = rig.options(false, false);
        named.initialStudyConfigurations = {NativeStudyConfiguration(u"study-0"_s, u"Momentum"_s),
                                            NativeStudyConfiguration(u"study-1"_s, u"Relative Strength Index"_s)};
        auto state = rig.mount(ChartStateRig::chart(named));
        QTRY_COMPARE(state->paneStudies().size(), 2);

        // Removed while its settings are open: not brought back.
        const NativeStudyInstance first = state->studyController->entries().first();
        // The edit is now waiting for its settings panel. The study is removed before the answer
        // comes, so the answer refers to an id that no longer exists and must be dropped.
        velk::testing::RunningTask editing(state->editStudy(first));
        state->removeStudy(u"study-0"_s);
        ChartTestPresenter::answer(rig.presenter->study, std::optional(first.configuration().copyWith(false)));
        QVERIFY(editing.wait());
        QCOMPARE(chartRigStudyIds(state->studyConfigurations()), (QStringList{u"study-1"_s}));

        // Maximized, then removed: the main chart is back.
        state->toggleMaximizedStudy(u"study-1"_s);
        QCOMPARE(state->effectiveMaximizedStudyId(), std::optional(u"study-1"_s));
        state->removeStudy(u"study-1"_s);
        QVERIFY(!state->effectiveMaximizedStudyId());

        // A name outside the catalogue cannot be edited.
        velk::testing::RunningTask untyped(state->editStudy(NativeStudyInstance(NativeStudyConfiguration(u"u"_s, u"Local Study"_s))));
        // The task ends without an answer from the presenter, because no settings panel is opened
        // for such a name.
        QVERIFY(untyped.wait());
        QCOMPARE(state->statusMessage,
                 std::optional(u"Typed settings for this indicator are still under implementation."_s));

        // Pane buttons on hover.
        state->appearance = NativeChartAppearance(Json{{"paneButtonsVisibility", "hover"}});
        QVERIFY(!state->paneButtonsShown());
        state->setHovered(true);
        QVERIFY(state->paneButtonsShown());
    }

    void chipTexts()
    {
        const NativeStudyConfiguration configuration(u"s"_s, u"Momentum"_s);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        NativeNamedValues<Series> plots;
        plots.insert(u"Momentum"_s, Series{1.0, nan});
        // When the last value is not a number the chip shows its title alone, and does not fall
        // back to the earlier 1.0. A study without a result shows "unavailable" and gives its
        // error as the tooltip.
        const NativeStudyInstance lastNaN(configuration, NativeStudyResult(u"Momentum"_s, std::move(plots), false));
        NativeNamedValues<Series> large;
        large.insert(u"Momentum"_s, Series{1.0, 2.5e21});
        const NativeStudyInstance huge(configuration, NativeStudyResult(u"Momentum"_s, std::move(large), false));
        const NativeStudyInstance failed(configuration, std::nullopt, u"Not enough bars"_s);
        const NativeChartAppearance titles(Json{{"showIndicatorTitles", true}, {"showIndicatorInputs", false},
                                                {"showIndicatorValues", true}});
        QCOMPARE(nativeStudyChipLabel(lastNaN, titles), u"Momentum"_s);
        QCOMPARE(nativeStudyChipLabel(huge, titles), u"Momentum \u00b7 2.5e+21"_s);
        QCOMPARE(nativeStudyChipLabel(failed, titles), u"Momentum \u00b7 unavailable"_s);
        QCOMPARE(nativeStudyChipTooltip(failed), u"Not enough bars"_s);
        QCOMPARE(nativeStudyChipTooltip(huge), u"Edit Momentum"_s);
        QCOMPARE(nativeStudyChipValue(12.345), std::optional(u"12.35"_s));
    }

    void pickerFiltersAndAnswers()
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        const QStringList names = nativeBuiltInStudyNames();
        // Pins one position in the catalogue, so that inserting or moving a name is noticed; the
        // line below finds duplicates by comparing the list with a set made from it.
        QCOMPARE(names.indexOf(u"Volatility Index"_s), 95);
        QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
        // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
        // into the coroutine's frame, while the lambda object, and with it its captures, is gone
        // once this statement ends and the picker is still open.
        velk::testing::RunningTask pick([](QWidget* context, QStringList offered, std::optional<QString>* out)
                                            -> QCoro::Task<void> {
            *out = co_await showNativeStudyPicker(context, offered);
        }(&window, names, &_picked));
        NativeStudyPicker* picker = nullptr;
        QTRY_VERIFY((picker = window.findChild<NativeStudyPicker*>()) != nullptr);
        QCOMPARE(picker->searchField()->placeholderText(), u"Find an indicator"_s);
        picker->searchField()->setText(u"RSI"_s);
        QCOMPARE(picker->shownNames(), (QStringList{u"Connors RSI"_s, u"Stochastic RSI"_s}));
        QTRY_COMPARE(picker->window()->height(), 450);
        // Emits the list's own signal instead of aiming a mouse click. Row 1 is counted in the
        // filtered list, so it has to answer Stochastic RSI and not the second name of the
        // catalogue.
        Q_EMIT picker->list()->itemClicked(picker->list()->item(1));
        QVERIFY(pick.wait());
        QCOMPARE(_picked, std::optional(u"Stochastic RSI"_s));
    }

    // The search field leads with the search glyph in the theme's muted ink,
    // light on a dark sheet and dark on a light one.
    void pickerSearchGlyphFollowsTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void pickerSearchGlyphFollowsTheTheme()
    {
        QFETCH(bool, dark);
        QWidget sheet;
        // The theme goes onto the parent before the picker is built, so that the glyph is drawn
        // with the right ink from the start.
        applyVelkTheme(&sheet, velkTheme(dark));
        auto* picker = new NativeStudyPicker({u"Momentum"_s}, &sheet);
        const QList<QAction*> actions = picker->searchField()->actions();
        QVERIFY(!actions.isEmpty());
        const QImage glyph = actions.first()->icon().pixmap(18, 18).toImage();
        const QColor muted = velkTheme(dark).muted();
        int drawn = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                const QColor pixel = glyph.pixelColor(x, y);
                // Faint pixels at the antialiased edges carry too little colour to be compared.
                // The rest may differ from the muted ink by up to 24 per channel.
                if (pixel.alpha() < 200)
                    continue;
                ++drawn;
                QVERIFY2(qAbs(pixel.red() - muted.red()) <= 24 && qAbs(pixel.green() - muted.green()) <= 24
                             && qAbs(pixel.blue() - muted.blue()) <= 24,
                         qPrintable(pixel.name()));
            }
        }
        // Without this, an empty icon would pass, as the loop would find no pixel to object to.
        QVERIFY(drawn > 10);
    }

    void viewTracksHoverAndMount()
    {
        ChartStateRig rig(_f);
        NativeChartCandidateController controller;
        NativeChartCandidateOptions named = rig.options(false, false);
        named.controller = &controller;
        auto* view = new NativeChartCandidateView(ChartStateRig::chart(named), rig.services());
        view->resize(640, 420);
        view->show();
        QVERIFY(view->state()->mounted);
        QVERIFY(controller.attached());
        // The events are sent straight to the view, so the test does not depend on where the real
        // pointer is.
        QEvent leave(QEvent::Leave);
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(view, &enter);
        QVERIFY(view->state()->hovered);
        QApplication::sendEvent(view, &leave);
        QVERIFY(!view->state()->hovered);
        // The chart's size is its main pane's, below the toolbar and time row.
        QWidget* mainPane = view->chartLayout()->mainPane();
        QTRY_COMPARE(view->state()->lastSize, std::optional(QSizeF(mainPane->size())));
        QCOMPARE(mainPane->width(), 640);
        QVERIFY(mainPane->height() < 420);
        // The view has no parent and is deleted by hand. Deleting it must detach the controller,
        // which outlives it here and would otherwise be left pointing at a destroyed chart.
        delete view;
        QVERIFY(!controller.attached());
    }

private:
    // A member rather than a local, because the picker's coroutine writes through a pointer to it
    // and a failed check returns from the test early.
    std::optional<QString> _picked;
};

VELK_TEST_MAIN(TestNativeChartLifecycle)

#include "test_native_chart_lifecycle.moc"
