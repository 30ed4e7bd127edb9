/*
 * Moves whole documents between an undo deque, a current slot and a redo deque. The running
 * _undoBytes total follows each move into and out of the undo deque, while redo steps count
 * towards no bound. The cached text belongs to the current document alone, so undo and redo drop
 * it.
 */
#include "workspace/core/native_chart/documents/drawing_history.h"

#include "workspace/core/native_chart/series/chart_errors.h"

namespace velk::workspace {

NativeDrawingHistory::NativeDrawingHistory(NativeChartDocumentRef first)
{
    QByteArray text = first->encode();
    if (text.size() > maxBytes) {
        throw ChartArgumentError(QStringLiteral("Invalid undo storage bound"));
    }
    _current = {std::move(first), text.size()};
    _currentText = std::move(text);
}

void NativeDrawingHistory::replace(NativeChartDocumentRef next)
{
    const NativeChartDocument& now = *_current.document;
    if (next->owner() != now.owner() || next->account() != now.account() || next->symbol() != now.symbol()
        || next->timeframe() != now.timeframe()) {
        throw ChartStateError(QStringLiteral("Changing chart identity requires a separate history"));
    }
    QByteArray text = next->encode();
    if (text.size() > maxBytes) {
        throw ChartStateError(QStringLiteral("Chart exceeds its undo storage bound"));
    }
    // Empty after an undo or redo; encoding here lets those two stay cheap.
    if (!_currentText) {
        _currentText = now.encode();
    }
    if (text == *_currentText) {
        return;
    }
    _undo.push_back(std::move(_current));
    _undoBytes += _undo.back().bytes;
    _current = {std::move(next), text.size()};
    _currentText = std::move(text);
    _redo.clear();
    // With 100 undo steps, one more push makes 101 and the oldest leaves. The byte test ends
    // because the current text alone already fits.
    while (qsizetype(_undo.size()) > maxEntries || (!_undo.empty() && _current.bytes + _undoBytes > maxBytes)) {
        _undoBytes -= _undo.front().bytes;
        _undo.pop_front();
    }
}

void NativeDrawingHistory::undo()
{
    if (_undo.empty()) {
        return;
    }
    _redo.push_back(std::move(_current));
    _current = std::move(_undo.back());
    _undo.pop_back();
    _undoBytes -= _current.bytes;
    _currentText.reset();
}

void NativeDrawingHistory::redo()
{
    if (_redo.empty()) {
        return;
    }
    // No trimming here: replace empties _redo, so this returns to a state that already met both
    // bounds.
    _undo.push_back(std::move(_current));
    _undoBytes += _undo.back().bytes;
    _current = std::move(_redo.back());
    _redo.pop_back();
    _currentText.reset();
}

} // namespace velk::workspace
