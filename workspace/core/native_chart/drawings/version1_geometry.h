#pragma once

// The version-1 look of the tools whose geometry changed with version 2,
// kept until the member upgrades such a drawing on purpose.

#include "workspace/core/native_chart/drawings/drawing_projection.h"

namespace velk::workspace {

// For drawings that need the geometry upgrade only. Throws
// ChartArgumentError ("Finite positive viewport required", "<tool> needs
// <n> anchors"); a tool without a legacy look is NativeDrawingUnavailable.
NativePrimitives projectVersion1NativeDrawing(const NativeDrawing& drawing, const NativeDrawingViewport& viewport);

} // namespace velk::workspace
