/*
 * Checks the chart's commands: undo and redo, deleting, finishing or cancelling a draft, removing
 * all drawings, the object list and the drawing sheet. Most tests mount a state with a test
 * presenter and send keys to a bare focus widget that has the key handler installed. Commands that
 * ask the user return a task: the test starts it, answers through the presenter, then awaits it
 * before looking at the state. Raising the state's generation between question and answer makes
 * the answer stale. The store fixture is shared and is reset before each test.
 */
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/state/chart_command_rig.h"
#include "tests/workspace/ui/native_chart_candidate/state/chart_state_rig.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_objects_list.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/native_chart_key_handler.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using namespace velk::workspace;
using namespace velk::ui;
using velk::testing::awaitTask;
using velk::testing::ChartCommandTestPresenter;
using velk::testing::ChartStateRig;
using velk::testing::chartRigDrawing;
using velk::testing::chartRigIds;
using namespace Qt::Literals::StringLiterals;

// The fixture is started once in initTestCase() and lives as long as the test object; the charts
// are built anew inside the tests that need them.
class TestNativeChartCommands : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture _f;

    // Members are destroyed in reverse order: the focus widget goes before the state its key
    // handler points to, and the state before the rig that mounted it. Keep this order when adding
    // a member.
    struct Chart {
        std::unique_ptr<ChartStateRig> rig;
        std::unique_ptr<NativeChartCandidateState> state;
        std::shared_ptr<ChartCommandTestPresenter> presenter = std::make_shared<ChartCommandTestPresenter>();
        // The chart's focus widget with the key handler installed.
        std::unique_ptr<QWidget> focus = std::make_unique<QWidget>();
    };

    Chart mountChart()
    {
        Chart chart;
        chart.rig = std::make_unique<ChartStateRig>(_f);
        chart.state = chart.rig->mount(ChartStateRig::chart(chart.rig->options(false, false)));
        chart.state->commandPresenter = chart.presenter;
        // The handler keeps working after the return, since moving the Chart moves the unique_ptrs
        // and not the widget and state they point to.
        new NativeChartKeyHandler(chart.focus.get(), chart.state.get());
        return chart;
    }

    // Commits drawings one by one, so each is its own undo step.
    static void commitEach(NativeChartCandidateState& state, const QStringList& ids)
    {
        // Each round copies the current list, appends one drawing and commits the whole. For a and
        // b the list goes from empty to [a] to [a, b], so one undo leads back to [a].
        for (const QString& id : ids) {
            QList<NativeDrawingRef> list = state.drawings;
            list.append(chartRigDrawing(id));
            state.commitDrawings(list);
        }
    }

    // Anchors differ in both values by index: anchorAt(2) lies 600 after anchorAt(0) and has 102
    // where that has 100. A comparison can therefore tell which anchors are left and in what
    // order.
    static NativeAnchor anchorAt(int index) { return NativeAnchor(1'767'225'600 + index * 300, 100 + index); }

private Q_SLOTS:
    // If the store does not start, Qt Test runs none of the tests below.
    void initTestCase() { QVERIFY(_f.start()); }

    // Qt Test calls this before every test and again for every data row, so no row sees what an
    // earlier one stored.
    void init()
    {
        _f.reset();
        _f.signIn();
    }

    // Every row begins with a and b committed. With undosFirst at 1 one undo has already run, so
    // the key meets [a] with b waiting to be redone.
    void historyKeys_data()
    {
        QTest::addColumn<int>("undosFirst");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("expected");
        const QStringList both{u"a"_s, u"b"_s};
        const QStringList one{u"a"_s};
        QTest::newRow("Ctrl+Z undoes") << 0 << int(Qt::Key_Z) << int(Qt::ControlModifier) << one;
        QTest::newRow("Meta+Z undoes as Command") << 0 << int(Qt::Key_Z) << int(Qt::MetaModifier) << one;
        QTest::newRow("Ctrl+Shift+Z redoes") << 1 << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                             << both;
        QTest::newRow("Meta+Shift+Z redoes") << 1 << int(Qt::Key_Z) << int(Qt::MetaModifier | Qt::ShiftModifier)
                                             << both;
        QTest::newRow("Ctrl+Y redoes") << 1 << int(Qt::Key_Y) << int(Qt::ControlModifier) << both;
        QTest::newRow("Meta+Y is no shortcut") << 1 << int(Qt::Key_Y) << int(Qt::MetaModifier) << one;
        QTest::newRow("Ctrl+Alt+Z does nothing") << 0 << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::AltModifier)
                                                 << both;
        QTest::newRow("redo with nothing to redo") << 0 << int(Qt::Key_Y) << int(Qt::ControlModifier) << both;
    }

    void historyKeys()
    {
        QFETCH(int, undosFirst);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, expected);
        Chart chart = mountChart();
        commitEach(*chart.state, {u"a"_s, u"b"_s});
        for (int i = 0; i < undosFirst; ++i) {
            chart.state->travelActiveDrawingHistory(false);
        }
        // Counted after the preparing undos, because those steps store documents as well.
        const int documentsBefore = chart.rig->documents.size();
        QTest::keyClick(chart.focus.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(chartRigIds(chart.state->drawings), expected);
        // A step persists the chart, so the layout and market copies follow it.
        const bool stepped = (undosFirst == 0) != (expected.size() == 2);
        // A step happened if the list's length changed. Starting from two drawings with one left
        // gives true != false, a step; starting from one with one left gives false != false, no
        // step, and then no document may be added.
        QCOMPARE(chart.rig->documents.size() > documentsBefore, stepped);
    }

    void heldKeyStepsOnceAndReleasesDoNothing()
    {
        Chart chart = mountChart();
        commitEach(*chart.state, {u"a"_s, u"b"_s, u"c"_s});
        // The last argument marks the event as an auto-repeat, which is how a key that is held
        // down arrives.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QString(), true);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
        QKeyEvent repeatAgain(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QString(), true);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier);
        // Sent in the order of a real held key: one press, two repeats, one release. Of the three
        // drawings only c is undone; if repeats counted, a and b would go too.
        for (QKeyEvent* event : {&press, &repeat, &repeatAgain, &release}) {
            QCoreApplication::sendEvent(chart.focus.get(), event);
        }
        QCOMPARE(chartRigIds(chart.state->drawings), (QStringList{u"a"_s, u"b"_s}));
    }

    void gestureLetsOnlyEscapeThrough()
    {
        Chart chart = mountChart();
        commitEach(*chart.state, {u"a"_s, u"b"_s});
        chart.state->selectDrawingTool(u"polyline"_s);
        chart.state->draftAnchors = {anchorAt(0)};
        // Set by hand in place of a pointer that is down. While it is set, Ctrl+Z must change
        // neither the two drawings nor the one draft anchor.
        chart.state->gestureActive = true;
        QTest::keyClick(chart.focus.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(chart.state->drawings.size(), 2);
        QCOMPARE(chart.state->draftAnchors.size(), 1);
        // Escape gives up the whole draft, returns to the cursor tool and ends the gesture in a
        // single press.
        QTest::keyClick(chart.focus.get(), Qt::Key_Escape);
        QVERIFY(chart.state->draftAnchors.isEmpty());
        QCOMPARE(chart.state->tool, u"cursor"_s);
        QVERIFY(!chart.state->gestureActive);
    }

    // Two vertices are enough for a path, so Escape keeps what has been placed once there are two
    // and discards a lone one.
    void escapeAndEnterFinishOrCancelAPath_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("vertices");
        QTest::addColumn<bool>("finished");
        QTest::newRow("Escape with one vertex cancels") << int(Qt::Key_Escape) << 1 << false;
        QTest::newRow("Escape with two finishes") << int(Qt::Key_Escape) << 2 << true;
        QTest::newRow("Enter with two finishes") << int(Qt::Key_Return) << 2 << true;
    }

    void escapeAndEnterFinishOrCancelAPath()
    {
        QFETCH(int, key);
        QFETCH(int, vertices);
        QFETCH(bool, finished);
        Chart chart = mountChart();
        chart.state->selectDrawingTool(u"path"_s);
        for (int i = 0; i < vertices; ++i) {
            // The vertices are put straight into the draft, so the result depends on the key and
            // not on pointer handling.
            chart.state->draftAnchors.append(anchorAt(i));
        }
        QTest::keyClick(chart.focus.get(), Qt::Key(key));
        // The draft ends either way; whether it was finished shows only in the number of committed
        // drawings.
        QVERIFY(chart.state->draftAnchors.isEmpty());
        QCOMPARE(chart.state->drawings.size(), finished ? 1 : 0);
        if (finished) {
            // A path finished by key keeps both of its vertices and stays open.
            const NativeDrawingRef path = chart.state->drawings.first();
            QCOMPARE(path->tool(), u"path"_s);
            QCOMPARE(path->anchors().size(), 2);
            QVERIFY(!path->closed());
        }
    }

    void draftAnchorsStepBeforeTheHistory()
    {
        Chart chart = mountChart();
        commitEach(*chart.state, {u"a"_s});
        chart.state->selectDrawingTool(u"polyline"_s);
        // Three draft anchors lie on top of one committed drawing. Two undos leave the first
        // anchor, and one redo brings back the second.
        chart.state->draftAnchors = {anchorAt(0), anchorAt(1), anchorAt(2)};
        QVERIFY(chart.state->editingVertices());
        QTest::keyClick(chart.focus.get(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(chart.focus.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(chart.state->draftAnchors, QList<NativeAnchor>{anchorAt(0)});
        QVERIFY(chart.state->canUndoDrawing());
        // Drawing a was never undone, so the committed history has nothing to redo; what can be
        // redone here are the two draft anchors.
        QVERIFY(chart.state->canRedoDrawing());
        QTest::keyClick(chart.focus.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(chart.state->draftAnchors, (QList<NativeAnchor>{anchorAt(0), anchorAt(1)}));
        // The committed drawing was never touched by the draft's steps.
        QCOMPARE(chartRigIds(chart.state->drawings), QStringList{u"a"_s});
        // Every anchor taken back while the undo stack is empty still leaves
        // the draft editing: undo moves on to nothing rather than the history.
        chart.state->travelActiveDrawingHistory(false);
        // Two anchors were left, so the third of these calls meets an empty draft and must still
        // not take back drawing a.
        chart.state->travelActiveDrawingHistory(false);
        chart.state->travelActiveDrawingHistory(false);
        QVERIFY(chart.state->draftAnchors.isEmpty());
        QVERIFY(!chart.state->canUndoDrawing());
        QCOMPARE(chartRigIds(chart.state->drawings), QStringList{u"a"_s});
    }

    // Only the first row deletes. Each of the others changes one condition, so a failing row names
    // the condition that is not respected.
    void deleteKeyConditions_data()
    {
        QTest::addColumn<bool>("lockedDrawing");
        QTest::addColumn<bool>("lockAll");
        QTest::addColumn<bool>("hideAll");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("unlocked selection") << false << false << false << int(Qt::NoModifier) << true;
        QTest::newRow("locked selection") << true << false << false << int(Qt::NoModifier) << false;
        QTest::newRow("drawings locked") << false << true << false << int(Qt::NoModifier) << false;
        QTest::newRow("drawings hidden") << false << false << true << int(Qt::NoModifier) << false;
        QTest::newRow("with Control") << false << false << false << int(Qt::ControlModifier) << false;
    }

    void deleteKeyConditions()
    {
        QFETCH(bool, lockedDrawing);
        QFETCH(bool, lockAll);
        QFETCH(bool, hideAll);
        QFETCH(int, modifiers);
        QFETCH(bool, deleted);
        Chart chart = mountChart();
        commitEach(*chart.state, {u"a"_s});
        QList<NativeDrawingRef> list = chart.state->drawings;
        // Drawing b carries the row's lock and is the one selected below; a is there to show that
        // nothing beyond the selection is deleted.
        list.append(chartRigDrawing(u"b"_s)->copyWith({.locked = lockedDrawing}));
        chart.state->commitDrawings(list);
        // Applied once both drawings are committed, so locking or hiding all of them can bear only
        // on the key press.
        chart.state->updateDrawingPalette(
            chart.state->palette.copyWith({.lockDrawings = lockAll, .hideDrawings = hideAll}));
        chart.state->selectedDrawingId = u"b"_s;
        QTest::keyClick(chart.focus.get(), Qt::Key_Backspace, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(chartRigIds(chart.state->drawings), deleted ? QStringList{u"a"_s} : (QStringList{u"a"_s, u"b"_s}));
        if (deleted) {
            // The deletion is one step of its own: a single undo brings b back behind a.
            chart.state->travelActiveDrawingHistory(false);
            QCOMPARE(chartRigIds(chart.state->drawings), (QStringList{u"a"_s, u"b"_s}));
        }
    }

    void keysInATextFieldStayThere()
    {
        Chart chart = mountChart();
        commitEach(*chart.state, {u"a"_s});
        chart.state->selectedDrawingId = u"a"_s;
        // A child of the focus widget, which therefore also deletes it.
        auto* field = new QLineEdit(u"note"_s, chart.focus.get());
        chart.focus->show();
        QVERIFY(QTest::qWaitForWindowExposed(chart.focus.get()));
        // A widget has keyboard focus only in the active window, so the window is shown, exposed
        // and activated before the field's focus is awaited.
        chart.focus->activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->text(), u"not"_s);
        // Even a press that reaches the chart itself is left alone.
        QTest::keyClick(chart.focus.get(), Qt::Key_Backspace);
        // Both keys would act on a otherwise: Backspace would delete the selected drawing and
        // Ctrl+Z would undo its commit.
        QTest::keyClick(chart.focus.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(chartRigIds(chart.state->drawings), QStringList{u"a"_s});
        // The on-chart editor counts the same way.
        field->clearFocus();
        // The field has given up the focus, so from here on the textFocused flag alone can hold
        // the key back.
        chart.focus->setFocus();
        chart.state->textFocused = true;
        QTest::keyClick(chart.focus.get(), Qt::Key_Backspace);
        QCOMPARE(chartRigIds(chart.state->drawings), QStringList{u"a"_s});
        chart.state->textFocused = false;
        // The same key on the same selection now deletes, which shows that the two checks above
        // passed because of the text focus.
        QTest::keyClick(chart.focus.get(), Qt::Key_Backspace);
        QVERIFY(chart.state->drawings.isEmpty());
    }

    void removingFortyDrawingsIsOneUndoStep()
    {
        Chart chart = mountChart();
        QList<NativeDrawingRef> forty;
        for (int i = 0; i < 40; ++i) {
            forty.append(chartRigDrawing(u"d-"_s + QString::number(i)));
        }
        // All forty go in with one commit, unlike commitEach(), and the ids are kept to compare
        // their order after the undo.
        chart.state->commitDrawings(forty);
        const QStringList ids = chartRigIds(chart.state->drawings);

        // The task waits for the presenter's answer, so it is started first, answered next and
        // awaited last. Awaiting it before the answer would leave nothing to complete it.
        auto declined = chart.state->removeUserDrawings();
        QCOMPARE(chart.presenter->removals, 1);
        ChartCommandTestPresenter::answer(chart.presenter->remove, false);
        awaitTask(std::move(declined));
        QCOMPARE(chart.state->drawings.size(), 40);

        auto accepted = chart.state->removeUserDrawings();
        ChartCommandTestPresenter::answer(chart.presenter->remove, true);
        awaitTask(std::move(accepted));
        QVERIFY(chart.state->drawings.isEmpty());
        // The removal has to reach the stored document too, not just the state in memory.
        QVERIFY(chart.rig->documents.last()->drawings().isEmpty());

        // One undo restores all forty in their old order.
        chart.state->travelActiveDrawingHistory(false);
        QCOMPARE(chartRigIds(chart.state->drawings), ids);
        // Without drawings there is nothing to ask.
        chart.state->commitDrawings({});
        awaitTask(chart.state->removeUserDrawings());
        // Still the two questions from above: with an empty list the task finishes without the
        // presenter being asked.
        QCOMPARE(chart.presenter->removals, 2);
    }

    void removalAnsweredAfterANewGenerationIsDropped()
    {
        Chart chart = mountChart();
        commitEach(*chart.state, {u"a"_s});
        auto asking = chart.state->removeUserDrawings();
        // The chart moves to a new generation while the question is open. The answer is yes, yet a
        // must stay, since it was given for the earlier generation.
        ++chart.state->generation;
        ChartCommandTestPresenter::answer(chart.presenter->remove, true);
        awaitTask(std::move(asking));
        QCOMPARE(chartRigIds(chart.state->drawings), QStringList{u"a"_s});
    }

    void viewAsksThroughTheSharedConfirmation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("removed");
        QTest::newRow("Remove drawings") << u"confirm-action-confirm"_s << true;
        QTest::newRow("Cancel") << u"confirm-action-cancel"_s << false;
    }

    void viewAsksThroughTheSharedConfirmation()
    {
        QFETCH(QString, button);
        QFETCH(bool, removed);
        ChartStateRig rig(_f);
        NativeChartCandidateServices services = rig.services();
        // With no presenter handed in, the view asks through a dialog of its own, which the test
        // then has to find among the application's windows.
        services.presenter.reset();
        NativeChartCandidateView view(ChartStateRig::chart(rig.options(false, false)), services);
        view.resize(900, 600);
        view.show();
        // Refers to the state held by the view, so it is valid only as long as the view is.
        NativeChartCandidateState& state = *view.state();
        commitEach(state, {u"a"_s, u"b"_s});
        auto asking = state.removeUserDrawings();
        ActionDialog* dialog = nullptr;
        // The lambda runs again on each retry until a visible ActionDialog turns up, and the
        // assignment keeps the one found. Hidden dialogs are passed over.
        QTRY_VERIFY((dialog = [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* shown = qobject_cast<ActionDialog*>(widget);
                if (shown && shown->isVisible()) {
                    return shown;
                }
            }
            // The cast gives both returns the same type; a bare nullptr would keep the lambda's
            // return type from being deduced.
            return static_cast<ActionDialog*>(nullptr);
        }()));
        QStringList texts;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        QVERIFY(texts.contains(u"Remove drawings?"_s));
        QVERIFY(texts.contains(u"Remove user drawings from this chart. You can undo this change."_s));
        QCOMPARE(dialog->findChild<QPushButton*>(u"confirm-action-confirm"_s)->text(), u"Remove drawings"_s);
        QCOMPARE(dialog->findChild<QPushButton*>(u"confirm-action-cancel"_s)->text(), u"Cancel"_s);
        // Clicking the button answers the question, which lets the waiting task finish.
        dialog->findChild<QPushButton*>(button)->click();
        awaitTask(std::move(asking));
        QCOMPARE(state.drawings.isEmpty(), removed);
    }

    void serviceDrawingsStartANewHistory()
    {
        Chart chart = mountChart();
        commitEach(*chart.state, {u"a"_s});
        QVERIFY(chart.state->canUndoDrawing());
        // Drawings applied this way replace the list and empty the undo stack. The undo that
        // follows must neither bring a back nor drop s.
        chart.state->applyMarketDrawings({chartRigDrawing(u"s"_s)});
        QVERIFY(!chart.state->canUndoDrawing());
        chart.state->travelActiveDrawingHistory(false);
        QCOMPARE(chartRigIds(chart.state->drawings), QStringList{u"s"_s});
    }

    void objectListActsWhileOpen()
    {
        Chart chart = mountChart();
        // Drawing b is given no title, so its row falls back on the tool's id with the underscore
        // turned into a space.
        chart.state->commitDrawings({chartRigDrawing(u"a"_s, u"Entry zone"_s), chartRigDrawing(u"b"_s, {}, u"trend_line"_s)});
        auto listing = chart.state->showObjects();
        QVERIFY(chart.presenter->objectsShown);
        // The struct is a copy, but its functions act on the live chart; rows() has to be called
        // again to see a change.
        NativeChartObjectsInputs inputs = *chart.presenter->objectsShown;
        QList<NativeChartObjectRow> rows = inputs.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].title, u"Entry zone"_s);
        QCOMPARE(rows[1].title, u"trend line"_s);
        QCOMPARE(rows[1].status, u"2 anchors"_s);

        inputs.toggleVisible(u"b"_s);
        inputs.toggleLocked(u"b"_s);
        rows = inputs.rows();
        QVERIFY(!rows[1].visible);
        QVERIFY(rows[1].locked);
        QCOMPARE(rows[1].status, u"2 anchors \u00b7 locked"_s);
        // Each toggle is its own undo step.
        chart.state->travelActiveDrawingHistory(false);
        // Undo goes backwards through the toggles: the lock, set last, goes first while b is still
        // hidden, and the next undo shows b again.
        QVERIFY(!chart.state->drawings[1]->locked());
        QVERIFY(!chart.state->drawings[1]->visible());
        chart.state->travelActiveDrawingHistory(false);
        QVERIFY(chart.state->drawings[1]->visible());

        // Answering with an id closes the listing and selects that drawing.
        ChartCommandTestPresenter::answer(chart.presenter->objects, std::optional(u"b"_s));
        awaitTask(std::move(listing));
        QCOMPARE(chart.state->selectedDrawingId, std::optional(u"b"_s));
    }

    void objectListDropsStaleAnswers()
    {
        Chart chart = mountChart();
        commitEach(*chart.state, {u"a"_s});
        auto listing = chart.state->showObjects();
        NativeChartObjectsInputs inputs = *chart.presenter->objectsShown;
        ++chart.state->generation;
        // Taken from the list before the generation changed, so the call must do nothing, and the
        // id answered below must not be selected either.
        inputs.toggleLocked(u"a"_s);
        QVERIFY(!chart.state->drawings[0]->locked());
        ChartCommandTestPresenter::answer(chart.presenter->objects, std::optional(u"a"_s));
        awaitTask(std::move(listing));
        QVERIFY(!chart.state->selectedDrawingId);
    }

    void objectListWidgetRedrawsFromTheChart()
    {
        Chart chart = mountChart();
        NativeChartObjectsInputs inputs;
        // Builds the rows from the state's current drawings at every call, so the widget can show
        // a change by asking again. It captures the chart by reference, which must outlive the
        // list.
        inputs.rows = [&] {
            QList<NativeChartObjectRow> rows;
            for (const NativeDrawingRef& drawing : chart.state->drawings) {
                rows.append({drawing->id(), drawing->id(), {}, drawing->visible(), drawing->locked()});
            }
            return rows;
        };
        inputs.toggleLocked = [&](const QString& id) {
            for (const NativeDrawingRef& drawing : chart.state->drawings) {
                if (drawing->id() == id) {
                    chart.state->replaceDrawing(drawing->copyWith({.locked = !drawing->locked()}));
                }
            }
        };
        {
            NativeChartObjectsList empty(inputs);
            // isVisibleTo() tells whether the text would show if the list did, so the list itself
            // need not be shown.
            QVERIFY(empty.emptyText()->isVisibleTo(&empty));
            QVERIFY(empty.shownRows().isEmpty());
        }
        commitEach(*chart.state, {u"a"_s});
        NativeChartObjectsList list(inputs);
        QVERIFY(!list.emptyText()->isVisibleTo(&list));
        QCOMPARE(list.visibilityButton(u"a"_s)->text(), u"Hide drawing"_s);
        QCOMPARE(list.lockButton(u"a"_s)->text(), u"Lock drawing"_s);
        // The click goes through toggleLocked to the chart, and the button's new text shows that
        // the list has read the rows again.
        list.lockButton(u"a"_s)->click();
        QVERIFY(chart.state->drawings[0]->locked());
        QCOMPARE(list.lockButton(u"a"_s)->text(), u"Unlock drawing"_s);
        QSignalSpy chosen(&list, &NativeChartObjectsList::chosen);
        list.choose(u"a"_s);
        // value() yields an empty entry if the signal was not emitted, so the comparison fails
        // instead of reading past the end.
        QCOMPARE(chosen.value(0).value(0).toString(), u"a"_s);
    }

    // The last two rows show what takes precedence: a tool that is not supported or a drawing with
    // too few anchors gives its own text, and the lock is then not mentioned.
    void drawingStatusTexts_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("anchors");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("status");
        QTest::newRow("two anchors") << u"trend_line"_s << 2 << false << u"2 anchors"_s;
        QTest::newRow("one anchor, no singular") << u"horizontal_line"_s << 1 << false << u"1 anchors"_s;
        QTest::newRow("locked") << u"rectangle"_s << 2 << true << u"2 anchors \u00b7 locked"_s;
        QTest::newRow("no projection") << u"no_such_tool"_s << 1 << false
                                       << u"Not supported yet \u00b7 original retained"_s;
        QTest::newRow("too few anchors") << u"rectangle"_s << 1 << true
                                         << u"Invalid geometry \u00b7 original retained"_s;
    }

    void drawingStatusTexts()
    {
        QFETCH(QString, tool);
        QFETCH(int, anchors);
        QFETCH(bool, locked);
        QFETCH(QString, status);
        QList<NativeAnchor> points;
        for (int i = 0; i < anchors; ++i) {
            points.append(anchorAt(i));
        }
        const NativeDrawingRef drawing = NativeDrawing::create(u"x"_s, tool, points, {.locked = locked});
        // Static, so the text depends on the drawing alone and no chart is mounted.
        QCOMPARE(NativeChartCandidateState::drawingStatus(*drawing), status);
    }

    void drawingSheetAppliesPaletteAndTool()
    {
        Chart chart = mountChart();
        auto sheet = chart.state->showMobileDrawings();
        QVERIFY(chart.presenter->sheetShown);
        QCOMPARE(chart.presenter->sheetShown->selectedTool, u"cursor"_s);
        const int documentsBefore = chart.rig->documents.size();
        // Preferences take effect while the sheet is still open, and the one change stores one
        // document.
        chart.presenter->sheetShown->onPreferences(chart.state->palette.copyWith({.magnet = true}));
        QVERIFY(chart.state->palette.magnet());
        QCOMPARE(chart.rig->documents.size(), documentsBefore + 1);
        ChartCommandTestPresenter::answer(chart.presenter->sheet, std::optional(u"rectangle"_s));
        awaitTask(std::move(sheet));
        QCOMPARE(chart.state->tool, u"rectangle"_s);

        // A second sheet is opened and outdated by the new generation. It sends magnet off and the
        // brush, but the magnet stays on and the rectangle stays chosen.
        auto stale = chart.state->showMobileDrawings();
        ++chart.state->generation;
        chart.presenter->sheetShown->onPreferences(chart.state->palette.copyWith({.magnet = false}));
        ChartCommandTestPresenter::answer(chart.presenter->sheet, std::optional(u"brush"_s));
        awaitTask(std::move(stale));
        QVERIFY(chart.state->palette.magnet());
        QCOMPARE(chart.state->tool, u"rectangle"_s);
    }

    void drawingToolsSwitch()
    {
        Chart chart = mountChart();
        QVERIFY(chart.state->palette.showDrawings());
        // Starts from shown, so the toggle hides the tools and showDrawingTools() has something to
        // bring back; the result must be in the last stored document as well.
        chart.state->toggleDrawingTools();
        QVERIFY(!chart.state->palette.showDrawings());
        chart.state->showDrawingTools();
        QVERIFY(chart.state->palette.showDrawings());
        QVERIFY(chart.rig->documents.last()->drawingPalette().showDrawings());
    }
};

VELK_TEST_MAIN(TestNativeChartCommands)

#include "test_native_chart_commands.moc"
