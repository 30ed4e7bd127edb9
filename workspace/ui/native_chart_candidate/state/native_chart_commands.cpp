// The chart's drawing commands: undo and redo of committed drawings and of
// draft anchors, the keyboard, removing every drawing, the object list, the
// compact drawing sheet and the toolbar's drawing switches.

#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_command_presenter.h"
#include "workspace/ui/native_live_positions/live_position_layer.h"

#include <algorithm>

namespace velk::ui {

using workspace::NativeDrawing;
using workspace::NativeDrawingRef;

namespace {

// Returns null when no drawing has the id, so an id kept across a wait or a change of the list can
// be looked up again and tested here.
NativeDrawingRef chartCommandsFind(const QList<NativeDrawingRef>& drawings, const QString& id)
{
    const auto found = std::find_if(drawings.begin(), drawings.end(),
                                    [&](const NativeDrawingRef& drawing) { return drawing->id() == id; });
    return found == drawings.end() ? nullptr : *found;
}

// The test after each wait in this file's tasks and callbacks. The pointer comes first because the
// state may be gone by then. A dialog opened at generation 4 that answers at generation 5 is
// dropped.
bool chartCommandsShown(const QPointer<NativeChartCandidateState>& self, int generation)
{
    return self && self->mounted && self->generation == generation;
}

} // namespace

bool NativeChartCandidateState::vertexTool() const
{
    return tool == u"path" || tool == u"polyline";
}

// Taken-back anchors count too. After two anchors are placed and both undone, the draft is empty
// but redoAnchors holds two, so undo and redo stay with the draft and the anchors can still be
// brought back.
bool NativeChartCandidateState::editingVertices() const
{
    return vertexTool() && (!draftAnchors.isEmpty() || !redoAnchors.isEmpty());
}

bool NativeChartCandidateState::freehandTool() const
{
    return tool != u"cursor" && workspace::isNativeFreehandTool(tool);
}

// The draft hides the committed history: with all its anchors taken back this answers false even
// if drawingHistory could still undo.
bool NativeChartCandidateState::canUndoDrawing() const
{
    if (editingVertices()) {
        return !draftAnchors.isEmpty();
    }
    return drawingHistory && drawingHistory->canUndo();
}

bool NativeChartCandidateState::canRedoDrawing() const
{
    if (editingVertices()) {
        return !redoAnchors.isEmpty();
    }
    return drawingHistory && drawingHistory->canRedo();
}

void NativeChartCandidateState::travelActiveDrawingHistory(bool redo)
{
    if (editingVertices()) {
        travelDraftHistory(redo);
    } else {
        travelDrawingHistory(redo);
    }
}

void NativeChartCandidateState::travelDrawingHistory(bool redo)
{
    // There is no history when its document was beyond the storage bound; the step is then
    // ignored, as it is at either end of the history.
    if (!drawingHistory || !(redo ? drawingHistory->canRedo() : drawingHistory->canUndo())) {
        return;
    }
    if (redo) {
        drawingHistory->redo();
    } else {
        drawingHistory->undo();
    }
    drawings.clear();
    drawings.append(drawingHistory->current()->drawings());
    // Selection, recent drawing and hover hit may point at a drawing that the step removed or
    // changed, so none of them outlives it.
    selectedDrawingId.reset();
    recentDrawing.reset();
    hoverHit.reset();
    ++paintRevision;
    rebuild();
    // The layout and the market drawings follow the step.
    persistDocument();
}

// Moves one anchor between the ends of the two lists, which keeps their order. Draft A B C becomes
// A B with C in redo; a second undo leaves A with C B, and redo then returns B before C.
void NativeChartCandidateState::travelDraftHistory(bool redo)
{
    QList<workspace::NativeAnchor>& from = redo ? redoAnchors : draftAnchors;
    QList<workspace::NativeAnchor>& to = redo ? draftAnchors : redoAnchors;
    if (!from.isEmpty()) {
        to.append(from.takeLast());
    }
    // The last tap and the hover anchor were noted against the draft as it stood before the step.
    // They are cleared even when there was no anchor to move.
    lastDraftTapPosition.reset();
    lastDraftTapTime.reset();
    hoverAnchor.reset();
    ++paintRevision;
    rebuild();
}

bool NativeChartCandidateState::handleChartKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Escape is tested ahead of the gesture check below, since it is the one key that must work
    // during a gesture, to cancel it.
    if (key == Qt::Key_Escape) {
        // With two or more anchors Escape keeps the path as an open drawing. With a single anchor,
        // another tool or a running gesture it cancels.
        if (vertexTool() && draftAnchors.size() >= 2 && !gestureActive) {
            finishDrawing(false);
        } else {
            cancelDrawingInteraction();
        }
        return true;
    }
    if (gestureActive) {
        return false;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (vertexTool() && draftAnchors.size() >= 2) {
            finishDrawing(false);
            return true;
        }
        return false;
    }
    // On Linux the Command key of other systems arrives as Meta.
    const bool command = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    const bool alt = modifiers & Qt::AltModifier;
    if (key == Qt::Key_Z && command && !alt) {
        // Shift turns undo into redo. The key counts as handled even when there is nothing to
        // step.
        travelActiveDrawingHistory(modifiers & Qt::ShiftModifier);
        return true;
    }
    // Command with Y is not a shortcut.
    if (key == Qt::Key_Y && (modifiers & Qt::ControlModifier) && !alt) {
        travelActiveDrawingHistory(true);
        return true;
    }
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !command && !alt) {
        // Returning false leaves the key unhandled, so nothing is removed while the palette locks
        // or hides the drawings.
        if (!selectedDrawingId || palette.lockDrawings() || palette.hideDrawings()) {
            return false;
        }
        const NativeDrawingRef selected = chartCommandsFind(drawings, *selectedDrawingId);
        if (!selected || selected->locked()) {
            return false;
        }
        // commitDrawings takes the whole new list, so a removal is the current list without the
        // selected drawing.
        QList<NativeDrawingRef> rest;
        for (const NativeDrawingRef& drawing : drawings) {
            if (drawing != selected) {
                rest.append(drawing);
            }
        }
        noteUserEdit();
        commitDrawings(rest);
        return true;
    }
    return false;
}

QCoro::Task<void> NativeChartCandidateState::removeUserDrawings()
{
    if (!mounted || drawings.isEmpty() || !commandPresenter) {
        co_return;
    }
    const int opened = generation;
    QPointer<NativeChartCandidateState> self(this);
    // The local copy keeps the presenter alive through the wait, even if the state is destroyed or
    // its member is replaced meanwhile. After the wait members are reached through self, not this.
    const std::shared_ptr<NativeChartCommandPresenter> presenter = commandPresenter;
    const bool remove = co_await presenter->confirmRemoveDrawings();
    if (!remove || !chartCommandsShown(self, opened)) {
        co_return;
    }
    self->noteUserEdit();
    // Locked drawings go as well, unlike with the Delete key.
    self->commitDrawings({});
}

QString NativeChartCandidateState::drawingStatus(const NativeDrawing& drawing)
{
    // The projection's result is discarded; only whether it throws matters. A drawing that
    // projects gets its anchor count, such as "2 anchors · locked".
    try {
        static_cast<void>(
            workspace::projectNativeDrawing(drawing, workspace::NativeDrawingViewport::identity(100, 100)));
    } catch (const workspace::NativeDrawingUnavailable&) {
        return QStringLiteral("Not supported yet \u00b7 original retained");
    } catch (const workspace::ChartArgumentError&) {
        return QStringLiteral("Invalid geometry \u00b7 original retained");
    }
    // No singular: one anchor reads "1 anchors" like every other count.
    QString status = QString::number(drawing.anchors().size()) + QStringLiteral(" anchors");
    if (drawing.locked()) {
        status += QStringLiteral(" \u00b7 locked");
    }
    return status;
}

QCoro::Task<void> NativeChartCandidateState::showObjects()
{
    if (!mounted || !commandPresenter) {
        co_return;
    }
    const int opened = generation;
    QPointer<NativeChartCandidateState> self(this);
    const std::shared_ptr<NativeChartCommandPresenter> presenter = commandPresenter;
    NativeChartObjectsInputs inputs;
    // Reads the drawings anew at each call, so rows fetched after a toggle show the new flags. It
    // gives an empty list once the state is gone.
    inputs.rows = [self] {
        QList<NativeChartObjectRow> rows;
        if (!self) {
            return rows;
        }
        for (const NativeDrawingRef& drawing : self->drawings) {
            QString title = drawing->text();
            // A drawing without text is titled by its tool with underscores as spaces: "a_b" reads
            // "a b".
            if (title.isEmpty()) {
                title = drawing->tool();
                title.replace(u'_', u' ');
            }
            rows.append({drawing->id(), title, drawingStatus(*drawing), drawing->visible(), drawing->locked()});
        }
        return rows;
    };
    // Works by id because each toggle puts a changed copy in the list, which would leave a drawing
    // held from an earlier row outdated.
    const auto toggle = [self, opened](const QString& id, bool lock) {
        if (!chartCommandsShown(self, opened)) {
            return;
        }
        const NativeDrawingRef drawing = chartCommandsFind(self->drawings, id);
        if (!drawing) {
            return;
        }
        // The presenter calls this from its own code, so a refused change ends here as the status
        // line.
        try {
            workspace::NativeDrawingChanges changes;
            if (lock) {
                changes.locked = !drawing->locked();
            } else {
                changes.visible = !drawing->visible();
            }
            self->noteUserEdit();
            self->replaceDrawing(drawing->copyWith(changes));
        } catch (const workspace::ChartError& error) {
            self->showStatus(error.message());
        }
    };
    inputs.toggleVisible = [toggle](const QString& id) { toggle(id, false); };
    inputs.toggleLocked = [toggle](const QString& id) { toggle(id, true); };
    const std::optional<QString> chosen = co_await presenter->showObjects(std::move(inputs));
    if (!chosen || !chartCommandsShown(self, opened)) {
        co_return;
    }
    // Looked up only after the wait, since the drawing may have been toggled or removed while the
    // list was open.
    const NativeDrawingRef drawing = chartCommandsFind(self->drawings, *chosen);
    if (!drawing) {
        co_return;
    }
    self->selectedDrawingId = drawing->id();
    self->rebuild();
    co_await self->editDrawing(drawing);
}

QCoro::Task<void> NativeChartCandidateState::showMobileDrawings()
{
    if (!mounted || !commandPresenter) {
        co_return;
    }
    const int opened = generation;
    QPointer<NativeChartCandidateState> self(this);
    const std::shared_ptr<NativeChartCommandPresenter> presenter = commandPresenter;
    NativeMobileDrawingSheetInputs inputs;
    inputs.preferences = palette;
    inputs.selectedTool = tool;
    // Palette changes apply at once while the sheet is open, whereas the tool is applied after it
    // closes, and stays as it was if none was chosen.
    inputs.onPreferences = [self, opened](const workspace::NativeDrawingPalette& next) {
        if (chartCommandsShown(self, opened)) {
            self->updateDrawingPalette(next);
        }
    };
    const std::optional<QString> chosen = co_await presenter->showDrawingSheet(std::move(inputs));
    if (chosen && chartCommandsShown(self, opened)) {
        self->selectDrawingTool(*chosen);
    }
}

void NativeChartCandidateState::toggleDrawingTools()
{
    updateDrawingPalette(palette.copyWith({.showDrawings = !palette.showDrawings()}));
}

void NativeChartCandidateState::showDrawingTools()
{
    // Leaves a palette that already shows the drawings untouched, so repeated calls cause no
    // further update.
    if (!palette.showDrawings()) {
        updateDrawingPalette(palette.copyWith({.showDrawings = true}));
    }
}

} // namespace velk::ui
