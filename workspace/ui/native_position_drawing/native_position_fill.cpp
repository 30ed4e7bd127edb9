#include "workspace/ui/native_position_drawing/native_position_fill.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

namespace velk::ui::position_fill {

namespace {

// An antialiased rectangle gives up to three spans a row (two edge pixels and
// the run between), so 30 rows stay below the engine's 96-span hand-off.
constexpr int zoneBandRows = 30;

} // namespace

void fillZone(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const QTransform toDevice = painter.deviceTransform();
    const double scale = toDevice.m22();
    const double shift = toDevice.dy();
    // Bands must meet on whole device rows, or the seam rows would be
    // blended twice; only a translation or an axis scale maps rows to rows.
    if (toDevice.type() > QTransform::TxScale || !(scale > 0)) {
        painter.fillRect(rect, color);
        return;
    }
    const double deviceTop = rect.top() * scale + shift;
    const double deviceBottom = rect.bottom() * scale + shift;
    if (!std::isfinite(deviceTop) || !std::isfinite(deviceBottom)
        || deviceBottom - deviceTop <= zoneBandRows) {
        painter.fillRect(rect, color);
        return;
    }
    double top = rect.top();
    double nextRow = std::floor(deviceTop) + zoneBandRows;
    while (nextRow < deviceBottom) {
        const double cut = (nextRow - shift) / scale;
        // A seam that does not map back onto its row exactly would leave a
        // sliver with its own edge coverage: fill the rest in one go.
        if (cut * scale + shift != nextRow) {
            break;
        }
        painter.fillRect(QRectF(rect.left(), top, rect.width(), cut - top), color);
        top = cut;
        nextRow += zoneBandRows;
    }
    painter.fillRect(QRectF(rect.left(), top, rect.width(), rect.bottom() - top), color);
}

} // namespace velk::ui::position_fill
