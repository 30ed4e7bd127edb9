#pragma once

// The Gann box, square, fixed square and fan, and the sector (the
// "projection" tool).

#include "workspace/core/native_chart/drawings/drawing_geometry.h"

#include <QList>
#include <QPointF>
#include <QStringView>

namespace velk::workspace {

bool isNativeGannTool(QStringView tool);

// Appends a Gann drawing's primitives; false when the two points share an x
// or a y, so only the hint is drawn. Throws ChartArgumentError "<tool> needs
// 2 anchors".
bool projectNativeGann(NativeGeometry& kit, const QList<QPointF>& p);
// Appends the sector's arc and its sides. Throws ChartArgumentError
// "projection needs 3 anchors".
void projectNativeSector(NativeGeometry& kit, const QList<QPointF>& p);

} // namespace velk::workspace
