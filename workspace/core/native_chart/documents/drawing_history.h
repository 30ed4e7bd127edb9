#pragma once

// Undo and redo of one chart's drawing edits, kept as whole chart documents.
// Bounded to 100 steps and to 8 MiB of encoded documents (the current one
// and the undo steps). One history serves one chart identity. UI thread only.

#include "workspace/core/native_chart/documents/document.h"

#include <QByteArray>

#include <deque>
#include <optional>

namespace velk::workspace {

class NativeDrawingHistory {
public:
    static constexpr qsizetype maxEntries = 100;
    static constexpr qsizetype maxBytes = 8'388'608;

    // Throws ChartArgumentError "Invalid undo storage bound" for a document
    // above 8 MiB encoded.
    explicit NativeDrawingHistory(NativeChartDocumentRef first);

    // Makes `next` current, the old current the newest undo step, and drops
    // the redo steps; nothing changes when `next` encodes to the current
    // text. Then the oldest steps leave until both bounds hold. Throws
    // ChartStateError "Changing chart identity requires a separate history"
    // (another owner, account, symbol or timeframe) or "Chart exceeds its undo
    // storage bound" (above 8 MiB encoded); a refusal changes nothing.
    void replace(NativeChartDocumentRef next);
    // Each moves one step, if there is one; neither drops any.
    void undo();
    void redo();

    bool canUndo() const { return !_undo.empty(); }
    bool canRedo() const { return !_redo.empty(); }
    const NativeChartDocumentRef& current() const { return _current.document; }
    // Encoded size of the current document, in UTF-8 bytes.
    qsizetype currentBytes() const { return _current.bytes; }
    qsizetype undoCount() const { return qsizetype(_undo.size()); }
    qsizetype redoCount() const { return qsizetype(_redo.size()); }
    // The current document and the undo steps, in encoded bytes.
    qsizetype heldBytes() const { return _current.bytes + _undoBytes; }

private:
    // A document with its size, measured once when it became current.
    struct Step {
        NativeChartDocumentRef document;
        qsizetype bytes = 0;
    };

    Step _current;
    // The current document's text while it is known; documents never change,
    // so it stays right until another document becomes current.
    std::optional<QByteArray> _currentText;
    // Oldest first.
    std::deque<Step> _undo;
    std::deque<Step> _redo;
    qsizetype _undoBytes = 0;
};

} // namespace velk::workspace
