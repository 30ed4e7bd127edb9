/*
 * Filters the key presses sent to the chart widget and offers them to the chart's state. A press
 * the state handles is accepted and stopped here; any other goes on to the widget as if there were
 * no filter.
 */
#include "workspace/ui/native_chart_candidate/native_chart_key_handler.h"

#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"
#include "workspace/ui/view/page_cover.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace velk::ui {

NativeChartKeyHandler::NativeChartKeyHandler(QWidget* chart, NativeChartCandidateState* state)
    : QObject(chart)
    , _chart(chart)
    , _state(state)
{
    chart->installEventFilter(this);
}

bool NativeChartKeyHandler::textField(const QWidget* widget)
{
    if (!widget) {
        return false;
    }
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) {
        return true;
    }
    // A read-only editor takes no typing, so the chart keeps its keys while one has the focus. The
    // same goes for a combo box that is not editable.
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->isEditable();
    }
    // The viewport of a text edit holds the focus for its editor.
    return widget->parentWidget() && (qobject_cast<const QTextEdit*>(widget->parentWidget())
                                      || qobject_cast<const QPlainTextEdit*>(widget->parentWidget()))
           && textField(widget->parentWidget());
}

bool NativeChartKeyHandler::eventFilter(QObject* watched, QEvent* event)
{
    // Both pointers are QPointers: a deleted state reads as null and the event passes through
    // untouched.
    if (watched != _chart || event->type() != QEvent::KeyPress || !_state || !_state->mounted) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // The focus is looked up at each press, since it may lie in a widget far from the chart.
    if (key->isAutoRepeat() || _state->textFocused || textField(QApplication::focusWidget())
        || pageCovered(_chart)) {
        return false;
    }
    if (_state->handleChartKey(key->key(), key->modifiers())) {
        key->accept();
        return true;
    }
    return false;
}

} // namespace velk::ui

#include "moc_native_chart_key_handler.cpp"
