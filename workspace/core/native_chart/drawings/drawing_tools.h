#pragma once

// The fixed, ordered catalogue of drawing tools the chart offers, and the
// small rules beside it. A drawing may carry a tool id outside the catalogue.

#include <QString>
#include <QStringView>

#include <array>
#include <span>

namespace velk::workspace {

struct NativeDrawingTool {
    // As stored in a drawing's `tool`.
    QStringView id;
    // Shown to the member.
    QStringView label;
    // Points the member places to create a drawing; 0 is an open number of
    // points (at least 2) or a freehand stroke.
    int anchorCount;
    bool freehand;
};

struct NativeDrawingToolGroup {
    QStringView name;
    std::span<const NativeDrawingTool> tools;
};

// 78 tools in 9 groups, in the order the toolbar and the drawing sheet show them.
extern const std::array<NativeDrawingToolGroup, 9> nativeDrawingToolGroups;

// The catalogue entry of `id`. Throws ChartStateError for an id the
// catalogue does not hold.
const NativeDrawingTool& nativeDrawingTool(QStringView id);
// The entry of `id`, or null.
const NativeDrawingTool* findNativeDrawingTool(QStringView id);

// True exactly for "brush" and "highlighter".
bool isNativeFreehandTool(QStringView id);
// The line width of a new drawing of `id`.
double nativeDrawingDefaultLineWidth(QStringView id);

} // namespace velk::workspace
