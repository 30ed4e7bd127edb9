#include "workspace/ui/native_plot_painter/paint_device_area.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

namespace velk::ui {

std::optional<QRectF> paintDeviceArea(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    if (!device)
        return std::nullopt;
    // The combined transform ends in the device's pixels (its pixel ratio
    // included) but not in the window's: a widget measures itself in
    // logical pixels, images and pixmaps in their own pixels.
    QSizeF pixels(device->width(), device->height());
    switch (device->devType()) {
    case QInternal::Widget:
        pixels *= device->devicePixelRatioF();
        break;
    case QInternal::Image:
    case QInternal::Pixmap:
        break;
    default:
        return std::nullopt;
    }
    bool invertible = false;
    const QTransform toLogical = painter.combinedTransform().inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    return toLogical.mapRect(QRectF(QPointF(0, 0), pixels));
}

} // namespace velk::ui
