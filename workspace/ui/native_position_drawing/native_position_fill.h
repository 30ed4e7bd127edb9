#pragma once

// The zone fill of a position drawing. A zone is often hundreds of rows
// tall; Qt's raster engine hands a blend of 96 or more spans to its GUI
// thread pool, and on a busy machine the hand-off costs more wall time than
// the blend itself. Filling the zone in bands of whole device rows keeps
// every blend on the painting thread and gives the same pixels.

#include <QColor>
#include <QRectF>

class QPainter;

namespace velk::ui::position_fill {

// Fills `rect` (plot coordinates) with `color` as QPainter::fillRect does.
void fillZone(QPainter& painter, const QRectF& rect, const QColor& color);

} // namespace velk::ui::position_fill
