#pragma once

// The solid outline of a position zone written straight into the picture.
// The raster engine strokes it as a polygon (stroker, outline mapper, cell
// rasteriser, spans) and hands every blend of 96 spans or more to its thread
// pool, where a busy machine keeps the painting thread waiting. Its outline
// is a few upright boxes, so each pixel's coverage is worked out here as the
// engine's rasteriser works it out, and blended as the engine blends it: the
// pixels are the engine's own.

#include <QColor>
#include <QRectF>

namespace velk::ui::chart_terminal {
class ChartPixelFill;
} // namespace velk::ui::chart_terminal

namespace velk::ui::position_outline {

// Strokes the open outline left-top → right-top → right-bottom → left-bottom
// → left-top of `rect` (painter coordinates) with a solid pen `width` wide,
// flat caps and mitred corners, in `colour`, through `pixels`. False, drawing
// nothing, unless `pixels` writes directly, the pen is wider than 1 px (the
// engine draws thinner pens with its thin-line stroker) and the rectangle is
// neither empty nor too far out to be placed.
bool strokeOutline(chart_terminal::ChartPixelFill& pixels, const QRectF& rect, double width, const QColor& colour);

} // namespace velk::ui::position_outline
