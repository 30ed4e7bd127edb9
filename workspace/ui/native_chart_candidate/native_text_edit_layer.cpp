/*
 * Keeps one text editor widget in step with the chart state's text edit. Each sync() works out the
 * box of the edited drawing, then creates, moves or removes the editor. Typing flows back through
 * the editor's callbacks into the state, which rebuilds, and the event filter reports focus
 * changes of the editor's field. The state owns the text and decides when the edit ends; this
 * layer only follows it.
 */
#include "workspace/ui/native_chart_candidate/native_text_edit_layer.h"

#include "workspace/core/native_chart/drawings/drawing_edit.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/ui/chart_panels/native_chart_text_editor.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <cmath>

namespace velk::ui {

NativeTextEditLayer::NativeTextEditLayer(NativeChartCandidateState& state, QWidget* area)
    : QObject(area)
    , _state(&state)
    , _area(area)
{
    // Requests counted so far are taken as handled, so only a later one moves the focus.
    _focusRequests = state.textFocusRequests;
}

NativeTextEditLayer::~NativeTextEditLayer()
{
    // The editor is a child of the area, not of this layer, so it may still be alive here.
    if (_editor) {
        _editor->field()->removeEventFilter(this);
    }
}

void NativeTextEditLayer::remove()
{
    _drawingId.clear();
    // Taken first: hiding moves the focus, which can end the edit and sync
    // this layer again from inside this call.
    QPointer<NativeChartTextEditor> editor = std::exchange(_editor, nullptr);
    if (editor) {
        // Detached before hide(), so that the focus loss caused by hiding is not reported to the
        // state as the user leaving the field.
        editor->field()->removeEventFilter(this);
        editor->hide();
        // Possibly inside the editor's own key handler.
        editor->deleteLater();
    }
}

void NativeTextEditLayer::sync(const NativeChartGeometry& geometry)
{
    NativeChartCandidateState* state = _state;
    if (!state || !_area || !state->textEditDrawingId) {
        remove();
        return;
    }
    const QString id = *state->textEditDrawingId;
    workspace::NativeDrawingRef drawing = state->textEditDrawing;
    // The state's own edited drawing wins over the list. When neither has one, no box is made and
    // the editor goes away.
    if (!drawing) {
        const auto found = std::find_if(state->drawings.cbegin(), state->drawings.cend(),
                                        [&](const workspace::NativeDrawingRef& d) { return d->id() == id; });
        if (found != state->drawings.cend()) {
            drawing = *found;
        }
    }
    std::optional<QRectF> box;
    try {
        if (drawing) {
            // Measured with the text typed so far rather than the drawing's stored text, so the
            // box follows the typing. A failure counts as having no box.
            box = workspace::nativeDrawingTextBox(*drawing->copyWith({.text = state->textEditor}),
                                                  state->drawingViewport(geometry));
        }
    } catch (const std::exception&) {
        box.reset();
    }
    if (!box || !std::isfinite(box->left()) || !std::isfinite(box->top())) {
        remove();
        return;
    }
    if (_editor && _drawingId != id) {
        remove();
    }
    if (!_editor) {
        _drawingId = id;
        // One document per editor: an editor still waiting for its deletion
        // keeps listening to its own.
        auto* document = new QTextDocument(this);
        // Filled before the editor exists, so the initial text does not come back as a change.
        document->setPlainText(state->textEditor);
        const bool dark = state->configuration().dark();
        const QColor canvas(state->appearance.canvas(dark));
        QColor colour(drawing->color());
        colour.setAlpha(255);
        const workspace::NativeDrawingTool* entry = workspace::findNativeDrawingTool(drawing->tool());
        NativeChartTextEditorOptions options;
        options.fontSize = drawing->textSize();
        options.ink = nativeDrawingInk(colour, canvas);
        options.background = canvas;
        options.placeholder = entry ? entry->label.toString() : QStringLiteral("Text");
        // The editor is deleted later, so its callbacks can outlive the state; the guarded pointer
        // turns them into no-ops then.
        QPointer<NativeChartCandidateState> guarded(state);
        options.onChange = [guarded, document] {
            // Once the edit has ended, a late change must not write into the state's text.
            if (guarded && guarded->textEditDrawingId) {
                guarded->textEditor = document->toPlainText();
                ++guarded->paintRevision;
                guarded->rebuild();
            }
        };
        options.onSubmit = [guarded] {
            if (guarded) {
                // The edit ends before the focus is asked back to the chart, so the focus loss
                // that follows finds nothing left to save.
                guarded->endTextEdit(true);
                ++guarded->chartFocusRequests;
                guarded->rebuild();
            }
        };
        options.onCancel = [guarded] {
            if (guarded) {
                guarded->endTextEdit(false);
                ++guarded->chartFocusRequests;
                guarded->rebuild();
            }
        };
        _editor = new NativeChartTextEditor(document, std::move(options), _area);
        document->setParent(_editor);
        _editor->setObjectName(QStringLiteral("native-chart-text-editor"));
        _editor->field()->installEventFilter(this);
        QTextCursor caret(document);
        caret.movePosition(QTextCursor::End);
        if (auto* field = qobject_cast<QTextEdit*>(_editor->field())) {
            field->setTextCursor(caret);
        }
        _editor->show();
    }
    // The box's x counts from the plot's left edge, its y from the top of the area. With plotLeft
    // 60 and a box at 100.4, 40.6 the editor goes to 157, 39. The finite check above matters here,
    // as lround() has no defined result for a NaN.
    _editor->move(QPoint(int(std::lround(geometry.plotLeft() + box->left() - 3)), int(std::lround(box->top() - 2))));
    _editor->raise();
    // Comparing counters makes each new request move the focus once; focusing on every pass would
    // take it from wherever the user went. A request made while there is no editor waits, because
    // the early returns leave the counter alone.
    if (state->textFocusRequests != _focusRequests) {
        _focusRequests = state->textFocusRequests;
        _editor->setFocus(Qt::OtherFocusReason);
    }
}

bool NativeTextEditLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (_editor && watched == _editor->field() && _state) {
        if (event->type() == QEvent::FocusIn) {
            _state->textEditorFocusChanged(true);
        } else if (event->type() == QEvent::FocusOut) {
            // Submit and cancel have ended the edit already; any other loss saves.
            _state->textEditorFocusChanged(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Out of line: the type is complete only here.
NativeChartTextEditor* NativeTextEditLayer::editor() const
{
    return _editor;
}

} // namespace velk::ui
