#pragma once

// The version-2 look of the eight Fibonacci tools (and both versions of the
// retracement).

#include "workspace/core/native_chart/drawings/drawing_projection.h"

#include <optional>

namespace velk::workspace {

// The primitives of a Fibonacci drawing in painting order, or none for any
// other tool. Throws ChartArgumentError "<tool> needs <n> anchors".
std::optional<NativePrimitives> projectNativeFibonacciDrawing(const NativeDrawing& drawing,
                                                              const NativeDrawingViewport& viewport);

} // namespace velk::workspace
