#pragma once

// The terms the chart's drawing operations share: the tool groups they treat
// apart and the hit on a text drawing's size handle.

#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_drawing_dialogs.h"

#include <QPointF>
#include <QStringView>

namespace velk::ui {

// The selected text drawing's size handle under a pointer.
struct NativeTextResizeHit {
    workspace::NativeDrawingRef drawing;
    // The text box's top-left corner and the handle, in plot coordinates.
    QPointF boxTopLeft;
    QPointF handle;
};

// Tools whose text is typed on the chart.
bool isNativeTextLikeTool(QStringView tool);
// Tools whose anchors follow bars: their open time and close.
bool isNativeVolumeTool(QStringView tool);
// "path" and "polyline": taps add vertices until the drawing is finished.
bool isNativeVertexTool(QStringView tool);
bool isNativePositionTool(QStringView tool);

} // namespace velk::ui
