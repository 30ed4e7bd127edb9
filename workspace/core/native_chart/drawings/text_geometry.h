#pragma once

// The projection of the tools that carry text (free text, notes, signposts,
// price labels and notes, callouts, marker glyphs), of the long and short
// position plans and of the measuring tools.

#include "workspace/core/native_chart/drawings/drawing_projection.h"

#include <QList>
#include <QPointF>
#include <QStringView>

namespace velk::workspace {

// True for the tools projectNativeTextDrawing draws.
bool isNativeTextProjectionTool(QStringView tool);

// Appends the primitives of the drawing of `steps`, whose projected anchor
// points are `points` (as many as the tool needs, checked by the caller).
// A position plan whose prices do not form a valid plan shows only
// "Invalid setup: review entry, stop and target" at its entry.
void projectNativeTextDrawing(NativeProjectionSteps& steps, const QList<QPointF>& points);

} // namespace velk::workspace
