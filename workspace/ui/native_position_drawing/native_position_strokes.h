#pragma once

// The outlines, dashes and entry line of a position drawing as coverage
// written straight into the picture. Every one of them is a line of upright
// segments with flat ends and square (mitred) corners, so its pixels are the
// exact shares of a few boxes; the raster engine's stroker, which outlines
// each piece as a polygon first, costs far more than those boxes.

#include <QRectF>
#include <QtGlobal>
#include <vector>

class QPointF;

namespace velk::ui::position_strokes {

// Appends to `boxes` the line through `points`, `half` px either side of it,
// with flat ends and mitred corners, as the painter's stroker outlines it: a
// pixel takes the sum of its shares of the boxes, up to full cover. False,
// appending nothing, unless every segment is horizontal or vertical and
// turns a right angle or runs straight on.
bool uprightBoxes(const QPointF* points, qsizetype count, double half, std::vector<QRectF>& boxes);

} // namespace velk::ui::position_strokes
