#pragma once

// The tools drawn by a geometry of their family: Fibonacci drawings first,
// then channels and pitchforks, the Gann tools and the sector, chart
// patterns and the forecast.

#include "workspace/core/native_chart/drawings/drawing_projection.h"

#include <optional>

namespace velk::workspace {

// The primitives in painting order, or none for a tool of no such family.
// Throws ChartArgumentError "<tool> needs <n> anchors".
std::optional<NativePrimitives> projectNativeToolFamilyDrawing(const NativeDrawing& drawing,
                                                               const NativeDrawingViewport& viewport);

} // namespace velk::workspace
