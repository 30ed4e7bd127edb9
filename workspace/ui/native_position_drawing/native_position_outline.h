#pragma once

// The solid outlines of position zones, and the dashes of dashed ones that
// turn a corner, written straight into the picture. The raster engine strokes
// such a line as a polygon (stroker, outline mapper, cell rasteriser, spans)
// and hands every blend of 96 spans or more to its thread pool, where a busy
// machine keeps the painting thread waiting. The line is a few upright boxes,
// so each pixel's coverage is worked out here as the engine's rasteriser
// works it out, and blended as the engine blends it: the pixels are the
// engine's own.

#include <QColor>
#include <QPointF>
#include <QRectF>

namespace velk::ui::chart_terminal {
class ChartPixelFill;
} // namespace velk::ui::chart_terminal

namespace velk::ui::position_outline {

// Strokes the open line through `points` with a solid pen `width` wide, flat
// caps and mitred corners, in `colour`, through `pixels`, when every segment
// is horizontal or vertical and each turn is a right angle. False, drawing
// nothing, unless `pixels` writes directly, the pen is wider than 1 px (the
// engine draws thinner pens with its thin-line stroker) and the line is of
// such segments, has no more than eight points and lies near enough to be
// placed.
bool strokeUpright(
    chart_terminal::ChartPixelFill& pixels, const QPointF* points, qsizetype count, double width, const QColor& colour);

// Strokes the open outline left-top → right-top → right-bottom → left-bottom
// → left-top of `rect` (painter coordinates) with a solid pen `width` wide,
// flat caps and mitred corners, in `colour`, as strokeUpright() does; false
// as well for an empty rectangle.
bool strokeOutline(chart_terminal::ChartPixelFill& pixels, const QRectF& rect, double width, const QColor& colour);

} // namespace velk::ui::position_outline
