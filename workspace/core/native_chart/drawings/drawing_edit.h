#pragma once

// What lies under the pointer on a chart (a drawing's body or one of the
// selected drawing's handles), where a drawing's handles and text box are,
// and the drawing a drag turns it into. Handle numbering is shared by hit
// testing, painting and moving. Pure functions; UI thread only.

#include "workspace/core/native_chart/drawings/drawing_projection.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

struct NativeDrawingHit {
    NativeDrawingRef drawing;
    // An index into nativeDrawingHandles of the drawing; none for its body.
    std::optional<int> handle;
};

// The drawing under `pointer` within 14 px: first a handle of the selected,
// visible drawing (the nearest; the later one on equal distances), then the
// topmost visible body. A drawing that cannot be projected in this viewport
// is skipped; other failures pass through.
std::optional<NativeDrawingHit> hitNativeDrawings(const QList<NativeDrawingRef>& drawings,
                                                  const NativeDrawingViewport& viewport, QPointF pointer,
                                                  const std::optional<QString>& selectedId);

// A drawing's projection as hit tests read it: the primitives (without text
// when the drawing hides its labels) and the box around all their points.
struct NativeDrawingHitShape {
    NativePrimitives primitives;
    // None when no primitive has a point.
    std::optional<QRectF> bounds;
};

// The drawing's hit shape in the viewport; none when it cannot be projected
// there (hitNativeDrawings skips such a drawing). Other failures pass through.
std::optional<NativeDrawingHitShape> nativeDrawingHitShape(const NativeDrawing& drawing,
                                                           const NativeDrawingViewport& viewport);

// hitNativeDrawings with the bodies' shapes taken from `shapes` (null for a
// drawing that cannot be projected), so a caller can keep them while the
// viewport is unchanged. The shapes must be nativeDrawingHitShape's in that
// viewport; the selected drawing's handles are projected as before.
using NativeDrawingHitShapes = std::function<std::shared_ptr<const NativeDrawingHitShape>(const NativeDrawingRef&)>;
std::optional<NativeDrawingHit> hitNativeDrawings(const QList<NativeDrawingRef>& drawings,
                                                  const NativeDrawingViewport& viewport, QPointF pointer,
                                                  const std::optional<QString>& selectedId,
                                                  const NativeDrawingHitShapes& shapes);

// The shortest distance from `point` to the primitives: to a text box, a
// single point, a segment of a line, path or polygon outline (with its
// closing edge); 0 inside a filled polygon; infinity for none.
double nativeDrawingDistance(const NativePrimitives& primitives, QPointF point);

// The drawing's handles in chart coordinates, in their fixed order.
QList<NativeAnchor> nativeDrawingHandles(const NativeDrawing& drawing,
                                         const std::function<double(double)>& barIndexAtTime = {});

// The handles on the screen, in handle order. Volume drawings put theirs on
// the close of the nearest candle.
QList<QPointF> nativeDrawingScreenHandles(const NativeDrawing& drawing, const NativeDrawingViewport& viewport);

// The screen box of a text drawing's text; none for other tools and for a
// drawing that cannot be projected.
std::optional<QRectF> nativeDrawingTextBox(const NativeDrawing& drawing, const NativeDrawingViewport& viewport);

// Where the text-size handle of a text box sits: 8 px right of and below its corner.
QPointF nativeDrawingTextResizeHandle(const QRectF& box);

// The drawing dragged from `from` to `to`, by its handle or (without one) as
// a whole; a locked drawing comes back as it is. Times move by whole bars
// through the two callbacks. Throws ChartArgumentError "Unknown drawing
// anchor" for a handle outside the handle list, and the drawing's own
// "Invalid bounded drawing" for a result out of bounds.
NativeDrawingRef moveNativeDrawing(const NativeDrawingRef& drawing, const NativeAnchor& from, const NativeAnchor& to,
                                   std::optional<int> handle, const std::function<double(double)>& barIndexAtTime,
                                   const std::function<double(double)>& timeAtBarIndex);

// The text size after dragging the size handle from `handle` (with the box
// corner at `corner`, both as at the drag's start) to `pointer`: scaled by
// the pointer's progress along the corner-to-handle line, within 8 … 96.
double nativeResizedTextSize(const NativeDrawing& drawing, QPointF corner, QPointF handle, QPointF pointer);

} // namespace velk::workspace
