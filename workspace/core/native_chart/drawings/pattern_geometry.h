#pragma once

// Chart patterns (polylines through their points with letter labels and
// ratio guides) and the forecast, whose label says from the chart's own bars
// whether its target was reached.

#include "workspace/core/native_chart/drawings/drawing_geometry.h"

#include <optional>

namespace velk::workspace {

enum class NativeForecastOutcome { pending, success, failure, unavailable };

// Appends a pattern drawing's primitives. Throws ChartArgumentError
// "<tool> needs <n> points".
void projectNativePattern(NativeGeometry& kit, const QList<NativeAnchor>& anchors, const QList<QPointF>& points);
// Appends a forecast drawing's primitives. Throws ChartArgumentError
// "forecast needs 2 anchors".
void projectNativeForecast(NativeGeometry& kit, const QList<NativeAnchor>& anchors, const QList<QPointF>& points);
// Whether the bar holding the target time reached the target price.
NativeForecastOutcome evaluateNativeForecast(const NativeDrawing& drawing, const QList<NativeForecastBar>& bars,
                                             std::optional<double> now);

} // namespace velk::workspace
