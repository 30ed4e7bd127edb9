/*
 * Checks what a mounted chart state keeps, refuses and reports: controller binding, option checks,
 * drawing commits, text edits, tool hints, the visible range, the settings dialog and the undo
 * history's size limit. Each test builds its own rig on a shared store fixture that init() resets
 * and signs in again. Commits and dialogs are driven by calling the state directly, and the
 * results are read from its fields and from the documents and ranges the rig collected. Stored
 * data is read only after settle(), since saving is asynchronous.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/state/chart_state_rig.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace velk::workspace;
using namespace velk::ui;
using velk::testing::awaitTask;
using velk::testing::ChartStateRig;
using velk::testing::ChartTestPresenter;
using velk::testing::chartRigBars;
using velk::testing::chartRigDrawing;
using velk::testing::chartRigIds;
using namespace Qt::Literals::StringLiterals;

class TestNativeChartDocuments : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture _f;

    // The ids d-0, d-1 and so on are distinct while the anchors are all the same, so only the
    // number of drawings matters to the tests that use this.
    static QList<NativeDrawingRef> manyDrawings(int count)
    {
        QList<NativeDrawingRef> list;
        for (int i = 0; i < count; ++i) {
            list.append(chartRigDrawing(u"d-"_s + QString::number(i)));
        }
        return list;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_f.start()); }

    // The service is started once for the class, but its state and the sign-in are renewed here so
    // that no test depends on the one before.
    void init()
    {
        _f.reset();
        _f.signIn();
    }

    // A host may call its controller before any chart is mounted. Queries then give empty results,
    // flush() reports success, and the commands return without attaching anything.
    void neverAttachedControllerAnswersNeutrally()
    {
        NativeChartCandidateController controller;
        QVERIFY(awaitTask(controller.flush()));
        awaitTask(controller.showSettings());
        QVERIFY(controller.studies().isEmpty());
        QVERIFY(!controller.appearance());
        controller.fit();
        controller.drawingsRevision(4);
        QVERIFY(!controller.attached());
    }

    void controllerBelongsToOneMountedChart()
    {
        ChartStateRig rig(_f);
        NativeChartCandidateController controller;
        NativeChartCandidateOptions named = rig.options(false, false);
        named.controller = &controller;
        // The inverted scale marks the first chart. It is what later shows which of the two charts
        // the controller is answering for.
        NativeChartAppearance inverted(velk::Json{{"invertScale", true}});
        named.initialAppearance = inverted;
        auto first = rig.mount(ChartStateRig::chart(named));
        QVERIFY(controller.attached());

        // The second chart gets no initial appearance, so if it had taken the controller over, the
        // appearance check below would see a different value.
        named.initialAppearance.reset();
        // Constructed directly and not through rig.mount(), because the object must survive the
        // exception for its mounted flag to be checked.
        NativeChartCandidateState second(ChartStateRig::chart(named), rig.services());
        try {
            second.mount();
            QFAIL("a second chart took a bound controller");
        } catch (const ChartStateError& refusal) {
            QCOMPARE(refusal.message(), u"A native chart controller belongs to one mounted chart"_s);
        }
        QVERIFY(!second.mounted);
        QCOMPARE(controller.appearance(), std::optional(inverted));

        // The same chart again rebinds.
        first->setConfiguration(ChartStateRig::chart(named));
        // Passing the same controller to the chart that already holds it is no conflict. The
        // binding ends only with unmount().
        QVERIFY(controller.attached());
        first->unmount();
        QVERIFY(!controller.attached());
    }

    // An empty refusal means the options have to be accepted; otherwise the text must match the
    // error exactly.
    void chartOptionsAreChecked_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("scopeSession");
        QTest::addColumn<bool>("withScope");
        QTest::addColumn<bool>("liveData");
        QTest::addColumn<QString>("refusal");

        // The scope names a login and server while the chart names neither. That is accepted, even
        // with live data, because the session is the same.
        QTest::newRow("scope differing in login and server") << u""_s << u""_s << u"session-1"_s << true << true << u""_s;
        QTest::newRow("scope of another session")
            << u""_s << u""_s << u"session-2"_s << true << false << u"A broker overlay must match this exact chart session"_s;
        // Neither the chart nor a scope supplies login and server here, so live data is refused.
        // The next row supplies both on the chart itself and passes without any scope.
        QTest::newRow("live data without a live scope")
            << u""_s << u""_s << u""_s << false << true << u"Exact live chart session/login/server required"_s;
        QTest::newRow("live data on a live identity") << u"123456"_s << u"Broker-Live"_s << u""_s << false << true << u""_s;
    }

    void chartOptionsAreChecked()
    {
        QFETCH(QString, login);
        QFETCH(QString, server);
        QFETCH(QString, scopeSession);
        QFETCH(bool, withScope);
        QFETCH(bool, liveData);
        QFETCH(QString, refusal);
        NativeChartCandidateOptions named;
        named.login = login;
        named.server = server;
        named.liveData = liveData;
        if (withScope) {
            // Member, account, instrument and timeframe repeat the defaults of
            // ChartStateRig::chart(), which leaves the session as the only part that can fail to
            // match.
            named.brokerScope.emplace(u"member-1"_s, u"acc-1"_s, u"XAU_USD"_s, u"M5"_s, scopeSession, u"998877"_s,
                                      u"Broker-Demo"_s);
        }
        try {
            // The checks run while the chart value is being constructed, so nothing has to be
            // mounted and the result can be dropped.
            ChartStateRig::chart(named);
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        } catch (const ChartArgumentError& error) {
            QCOMPARE(error.message(), refusal);
        }
    }

    void commitsKeepTheirLimitsAndOrder()
    {
        ChartStateRig rig(_f);
        auto state = rig.mount(ChartStateRig::chart(rig.options()));
        ChartStateRig::settle(*state);

        // Exactly 1,000 drawings are still allowed. The list of 1,001 further down is the first
        // size to be refused.
        state->commitDrawings(manyDrawings(1000));
        QCOMPARE(state->drawings.size(), 1000);
        ChartStateRig::settle(*state);
        QCOMPARE(state->marketSession->marketSet().size(), 1000);
        // Taken after the accepted commit, so the refused one can be shown to leave the host's
        // documents and the history untouched.
        const qsizetype persisted = rig.documents.size();
        const NativeChartDocumentRef historyCurrent = state->drawingHistory->current();

        QList<NativeDrawingRef> tooMany = manyDrawings(1000);
        tooMany.append(chartRigDrawing(u"one-more"_s));
        state->commitDrawings(tooMany);
        // The whole list is refused, not cut down to the limit: drawings, history, host documents
        // and market set all stay as they were.
        QCOMPARE(state->statusMessage, std::optional(u"This chart has reached its 1,000 drawing limit."_s));
        QCOMPARE(state->drawings.size(), 1000);
        QCOMPARE(state->drawingHistory->current(), historyCurrent);
        QCOMPARE(rig.documents.size(), persisted);
        QCOMPARE(state->marketSession->marketSet().size(), 1000);

        // The host hears of a commit before the market session has it.
        const QList<NativeDrawingRef> small = {chartRigDrawing(u"a"_s), chartRigDrawing(u"b"_s)};
        // Shrinks the set to two drawings and lets it settle, so the sizes 2 and 3 can tell the
        // moments before and after the next commit apart.
        state->commitDrawings(small);
        ChartStateRig::settle(*state);
        std::optional<qsizetype> marketSizeAtHost;
        NativeChartCandidateOptions named = rig.options();
        auto* raw = state.get();
        // The callback reads the market set from inside the commit. It takes a plain pointer, as
        // the state is owned by the test and will itself hold this callback.
        named.onDocumentChanged = [&rig, &marketSizeAtHost, raw](const NativeChartDocumentRef& document) {
            rig.documents.append(document);
            marketSizeAtHost = raw->marketSession->marketSet().size();
        };
        state->setConfiguration(ChartStateRig::chart(named));
        state->commitDrawings({chartRigDrawing(u"a"_s), chartRigDrawing(u"b"_s), chartRigDrawing(u"c"_s)});
        // The host saw two drawings in the market set although the commit carried three; the third
        // was there once commitDrawings() returned. Reversing the two steps would give 3 here.
        QCOMPARE(marketSizeAtHost, std::optional<qsizetype>(2));
        QCOMPARE(state->marketSession->marketSet().size(), 3);

        // An equal list keeps the history and is still persisted.
        const qsizetype undoSteps = state->drawingHistory->undoCount();
        const qsizetype persistedBefore = rig.documents.size();
        // Committing the same list adds no undo step, but the host still receives one more
        // document.
        state->commitDrawings(state->drawings);
        QCOMPARE(state->drawingHistory->undoCount(), undoSteps);
        QCOMPARE(rig.documents.size(), persistedBefore + 1);
        QCOMPARE(chartRigIds(rig.documents.last()->drawings()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        QVERIFY(rig.documents.last()->marketDrawings());
        // The layout is written asynchronously, so it has to be flushed before the repository is
        // read.
        ChartStateRig::settle(*state);
        const NativeChartDocumentRef stored = rig.storedLayout(state->identity());
        QVERIFY(stored);
        QCOMPARE(chartRigIds(stored->drawings()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    }

    void textEditsCommitOrDrop()
    {
        ChartStateRig rig(_f);
        auto state = rig.mount(ChartStateRig::chart(rig.options(true, false)));
        ChartStateRig::settle(*state);
        state->commitDrawings({chartRigDrawing(u"note"_s, u"hello"_s, u"text"_s), chartRigDrawing(u"line"_s)});

        // Emptying an existing text deletes the drawing; undo brings it back.
        state->selectedDrawingId = u"note"_s;
        state->textEditDrawingId = u"note"_s;
        // Spaces alone count as empty, so this takes the deletion path and not the one that stores
        // a text.
        state->textEditor = u"   "_s;
        state->endTextEdit();
        QCOMPARE(chartRigIds(state->drawings), (QStringList{u"line"_s}));
        QVERIFY(!state->selectedDrawingId);
        // Undo is called on the history itself, so only its current document changes. The state's
        // own list still holds just the line, which is why the later commit gives line and fresh
        // without the note.
        state->drawingHistory->undo();
        QCOMPARE(chartRigIds(state->drawingHistory->current()->drawings()), (QStringList{u"note"_s, u"line"_s}));

        // A new text drawing left empty stores nothing.
        const qsizetype persisted = rig.documents.size();
        // A new text lives in textEditDrawing until it is finished and is not in the list yet. For
        // the existing note above, the id alone was enough.
        state->textEditDrawing = chartRigDrawing(u"fresh"_s, {}, u"text"_s);
        state->textEditDrawingId = u"fresh"_s;
        state->selectedDrawingId = u"fresh"_s;
        state->textEditor.clear();
        state->endTextEdit();
        QVERIFY(!state->selectedDrawingId && !state->textEditDrawing && !state->textEditDrawingId);
        // Ending the edit clears the selection and both edit fields but sends no document, since
        // the chart's content never changed.
        QCOMPARE(rig.documents.size(), persisted);

        // With text it is committed after the others.
        state->textEditDrawing = chartRigDrawing(u"fresh"_s, {}, u"text"_s);
        state->textEditDrawingId = u"fresh"_s;
        state->textEditor = u"Level"_s;
        state->endTextEdit();
        QCOMPARE(chartRigIds(state->drawings), (QStringList{u"line"_s, u"fresh"_s}));
        QCOMPARE(state->drawings.last()->text(), u"Level"_s);

        // An unknown id commits the unchanged list.
        const qsizetype before = rig.documents.size();
        // Nothing is replaced or added for an id that is not in the list, yet the commit still
        // runs and the host gets a document.
        state->replaceDrawing(chartRigDrawing(u"missing"_s));
        QCOMPARE(rig.documents.size(), before + 1);
        QCOMPARE(chartRigIds(state->drawings), (QStringList{u"line"_s, u"fresh"_s}));
    }

    void toolSelectionShowsItsHint_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("hint");
        QTest::newRow("two points") << u"trend_line"_s << u"Drag, or tap two points to place trend line."_s;
        QTest::newRow("three points") << u"parallel_channel"_s << u"Tap 3 point(s) to place parallel channel."_s;
        QTest::newRow("open count")
            << u"polyline"_s
            << u"Tap each vertex. Double-tap, right-click or press Esc to finish; Cancel drawing discards it."_s;
        QTest::newRow("freehand") << u"brush"_s << u"Press and drag to draw. Press Esc or choose the cursor to stop."_s;
        QTest::newRow("plan")
            << u"long_position"_s
            << u"Tap the entry to place a plan, then drag its stop, target or width. No order is placed."_s;
        // The cursor places nothing, so it has no hint, and any earlier message has to go.
        QTest::newRow("cursor") << u"cursor"_s << QString();
    }

    void toolSelectionShowsItsHint()
    {
        QFETCH(QString, tool);
        QFETCH(QString, hint);
        ChartStateRig rig(_f);
        auto state = rig.mount(ChartStateRig::chart(rig.options(false, false)));
        // An old message and a half-placed anchor are put in first, so the test also proves that
        // choosing a tool replaces the one and drops the other.
        state->statusMessage = u"Earlier sentence"_s;
        state->draftAnchors = {NativeAnchor(1, 1)};
        state->selectDrawingTool(tool);
        QCOMPARE(state->tool, tool);
        QCOMPARE(state->statusMessage.value_or(QString()), hint);
        QVERIFY(state->draftAnchors.isEmpty());
    }

    void drawingToolShowsHiddenDrawings()
    {
        ChartStateRig rig(_f);
        auto state = rig.mount(ChartStateRig::chart(rig.options(false, false)));
        state->palette = state->palette.copyWith({.hideDrawings = true});
        // The cursor draws nothing, so it leaves hidden drawings hidden and persists nothing.
        state->selectDrawingTool(u"cursor"_s);
        QVERIFY(state->palette.hideDrawings());
        QVERIFY(rig.documents.isEmpty());
        // A drawing tool makes hidden drawings visible again, as the new one would otherwise not
        // be seen. The changed palette is persisted in a single document.
        state->selectDrawingTool(u"rectangle"_s);
        QVERIFY(!state->palette.hideDrawings());
        QCOMPARE(rig.documents.size(), 1);
        QVERIFY(!rig.documents.last()->drawingPalette().hideDrawings());
    }

    void visibleRangeIsReportedOncePerChange()
    {
        ChartStateRig rig(_f);
        auto state = rig.mount(ChartStateRig::chart(rig.options(false, false)));
        // Reports are delivered through the event loop, so the one scheduled by mounting arrives
        // only here.
        QCoreApplication::processEvents();
        QCOMPARE(rig.ranges.size(), 1);
        // 100 bars shown at the newest end, the last one 299.
        const double lastTime = 1'767'225'600 + 299 * 300;
        // With 100 visible bars and offset 0 this gives 300 - 100 - 0 = 200, so the range starts
        // at 1767225600 + 200 * 300 = 1767285600. The lower bound of 0 covers a view that is wider
        // than the data.
        const double firstIndex = std::max(0.0, std::floor(300 - state->view->visibleBars() - state->view->offset()));
        QCOMPARE(rig.ranges.last().start(), qint64(1'767'225'600 + firstIndex * 300));
        // The end is the last unit inside the newest bar and not the start of the next: 1767315300
        // + 300 - 1 = 1767315599.
        QCOMPARE(rig.ranges.last().end(), qint64(lastTime + 300 - 1));

        // Two requests in a row share one scheduled report. As the range is still the same when it
        // runs, the callback is not called again.
        state->reportVisibleRange();
        state->reportVisibleRange();
        QVERIFY(state->rangeReportScheduled);
        QCoreApplication::processEvents();
        QCOMPARE(rig.ranges.size(), 1);

        // Panning moves the view to other bars, so the range differs from the last reported one
        // and exactly one more report follows.
        state->view->panTime(300, 200, 600);
        state->reportVisibleRange();
        QCoreApplication::processEvents();
        QCOMPARE(rig.ranges.size(), 2);

        // Nothing without bars, and nothing without a callback.
        auto empty = rig.mount(ChartStateRig::chart(rig.options(false, false), u"M5"_s, u"XAU_USD"_s, u"acc-2"_s, {}, u"r"_s));
        NativeChartCandidateOptions silent = rig.options(false, false);
        // Without a callback no report is even scheduled, whereas the chart without bars is
        // mounted normally and simply has no range to remember.
        silent.onVisibleRangeChanged = nullptr;
        auto quiet = rig.mount(ChartStateRig::chart(silent, u"M5"_s, u"XAU_USD"_s, u"acc-3"_s));
        QCoreApplication::processEvents();
        QCOMPARE(rig.ranges.size(), 2);
        QVERIFY(empty->mounted && !empty->reportedRange);
        QVERIFY(!quiet->rangeReportScheduled);
    }

    void unorderedBarsReportNoRange()
    {
        ChartStateRig rig(_f);
        // The bars are in rising order but lie below zero: they start at -6000, the last is at
        // -300, and the range would end at -300 + 300 - 1 = -1. Such a range is neither reported
        // nor remembered, and no report stays scheduled.
        velk::workspace::BarList bars = chartRigBars(20, -6000, 300);
        auto state = rig.mount(ChartStateRig::chart(rig.options(false, false), u"M5"_s, u"XAU_USD"_s, u"acc-1"_s,
                                                    bars, u"negative"_s));
        QCoreApplication::processEvents();
        QVERIFY(rig.ranges.isEmpty());
        QVERIFY(!state->reportedRange);
        QVERIFY(!state->rangeReportScheduled);
    }

    void settingsPanelPreviewsAndApplies()
    {
        ChartStateRig rig(_f);
        auto state = rig.mount(ChartStateRig::chart(rig.options(true, false)));
        ChartStateRig::settle(*state);
        // Counts the change signals over all three dialogs below.
        QSignalSpy rebuilds(state.get(), &NativeChartCandidateState::changed);

        // Cancelled: the preview goes, nothing is stored.
        velk::testing::RunningTask cancelled(state->editChartSettings());
        // The dialog's inputs are already recorded while the task waits for its answer, so the
        // preview callback can be used before the dialog is closed.
        QVERIFY(rig.presenter->settingsShown);
        QCOMPARE(rig.presenter->settingsShown->currentPriceToBarRatio, 1.0);
        const NativeChartAppearance inverted(velk::Json{{"invertScale", true}});
        // A preview is kept apart from the stored appearance, so cancelling only has to drop it.
        // Nothing is persisted meanwhile.
        rig.presenter->settingsShown->onPreview(inverted);
        QCOMPARE(state->previewAppearance, std::optional(inverted));
        ChartTestPresenter::answer(rig.presenter->settings, std::optional<NativeChartAppearance>());
        QVERIFY(cancelled.wait());
        QVERIFY(!state->previewAppearance);
        QCOMPARE(state->appearance, NativeChartAppearance());
        QVERIFY(rig.documents.isEmpty());

        // Answered after the chart was reset: dropped.
        velk::testing::RunningTask stale(state->editChartSettings());
        // Raising the generation stands in for a chart reset while the dialog is open. The dialog
        // still belongs to the old generation, so both its preview and its answer are ignored.
        ++state->generation;
        rig.presenter->settingsShown->onPreview(inverted);
        QVERIFY(!state->previewAppearance);
        ChartTestPresenter::answer(rig.presenter->settings, std::optional(inverted));
        QVERIFY(stale.wait());
        QCOMPARE(state->appearance, NativeChartAppearance());
        QVERIFY(rig.documents.isEmpty());

        // Applied: stored, persisted and carried into the camera.
        velk::testing::RunningTask applied(state->editChartSettings());
        ChartTestPresenter::answer(rig.presenter->settings, std::optional(inverted));
        QVERIFY(applied.wait());
        QCOMPARE(state->appearance, inverted);
        // The camera has to follow the stored appearance; otherwise the setting would be saved but
        // the chart would stay upright.
        QVERIFY(state->view->inverted());
        QCOMPARE(rig.documents.size(), 1);
        QCOMPARE(rig.documents.last()->appearance(), inverted);
        // A lower bound, so extra change signals do not fail the test.
        QVERIFY(rebuilds.size() >= 3);
    }

    void oversizedMarketSetRunsWithoutUndo()
    {
        ChartStateRig rig(_f);
        auto state = rig.mount(ChartStateRig::chart(rig.options(false, false)));
        // About 9 MB of encoded drawings: beyond the history's 8 MiB.
        QList<NativeAnchor> anchors;
        // Long fractions make each encoded anchor bigger. One hundred drawings with 2,048 anchors
        // each give 204,800 anchors, enough to pass the limit with far fewer than 1,000 drawings.
        for (int i = 0; i < 2048; ++i) {
            anchors.append(NativeAnchor(1'767'225'600.123456 + i * 300, 100.1234567 + i * 0.001));
        }
        QList<NativeDrawingRef> large;
        for (int i = 0; i < 100; ++i) {
            large.append(NativeDrawing::create(u"big-"_s + QString::number(i), u"polyline"_s, anchors));
        }
        // Drawings that come from the market set are shown even when the history cannot hold them.
        // The chart then runs with no history, so code that uses drawingHistory has to allow for
        // null.
        state->applyMarketDrawings(large);
        QCOMPARE(state->drawings.size(), 100);
        QVERIFY(!state->drawingHistory);

        // Still too large: refused and nothing changes.
        QList<NativeDrawingRef> stillLarge = large;
        // Dropping one of the hundred drawings takes away only about 1 percent, from roughly 9 MB
        // to 8.9 MB, which is still over 8 MiB.
        stillLarge.removeLast();
        state->commitDrawings(stillLarge);
        QCOMPARE(state->statusMessage, std::optional(u"The drawing could not be saved within this chart\u2019s storage limit."_s));
        QCOMPARE(state->drawings.size(), 100);
        QVERIFY(rig.documents.isEmpty());

        // Small enough: committed, with a new history.
        state->commitDrawings(large.mid(0, 10));
        QCOMPARE(state->drawings.size(), 10);
        QVERIFY(state->drawingHistory);
        QCOMPARE(rig.documents.size(), 1);
    }
};

// The test class is declared in this source file, so its moc output has to be included below,
// after the class definition.
VELK_TEST_MAIN(TestNativeChartDocuments)

#include "test_native_chart_documents.moc"
