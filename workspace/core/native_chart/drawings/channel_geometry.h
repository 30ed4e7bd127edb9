#pragma once

// Channels (parallel, disjoint, flat-bottomed, Fibonacci) and pitchforks
// (Andrews, Schiff, modified Schiff, inside, the pitchfan), drawn through
// their first three points.

#include "workspace/core/native_chart/drawings/drawing_geometry.h"

#include <QList>
#include <QPointF>
#include <QStringView>

namespace velk::workspace {

bool isNativeChannelTool(QStringView tool);
bool isNativePitchforkTool(QStringView tool);

// Append a channel's or pitchfork's primitives. Throw ChartArgumentError
// "<tool> needs 3 anchors".
void projectNativeChannel(NativeGeometry& kit, const QList<QPointF>& p);
void projectNativePitchfork(NativeGeometry& kit, const QList<QPointF>& p);

} // namespace velk::workspace
