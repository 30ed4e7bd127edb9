#pragma once

// Channels, pitchforks, Gann tools, the sector, chart patterns and the
// forecast; Fibonacci drawings are offered to their own projection first.

#include "workspace/core/native_chart/drawings/drawing_projection.h"

#include <optional>

namespace velk::workspace {

// The primitives in painting order, or none for a tool of no such family.
// Throws ChartArgumentError "<tool> needs <n> anchors".
std::optional<NativePrimitives> projectRemainingNativeDrawing(const NativeDrawing& drawing,
                                                              const NativeDrawingViewport& viewport);

} // namespace velk::workspace
