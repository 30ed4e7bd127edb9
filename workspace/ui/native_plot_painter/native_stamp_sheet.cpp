/*
 * Renders a shape into a four by four grid of cells on one image, then cuts the grid into separate
 * stamps, indexed by row times steps plus column. Callers check the canvas and the anchor through
 * fits and reaches first, since place tests neither. place splits the device position into a whole
 * pixel and a quarter step, and the step picks the stamp to draw.
 */
#include "workspace/ui/native_plot_painter/native_stamp_sheet.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <cmath>

namespace velk::ui {

namespace {

// Stamp positions are whole device pixels kept in int.
constexpr double stampSheetFarthest = 1e6;

} // namespace

NativeStampSheet::NativeStampSheet(int half, const std::function<void(QPainter&, QPointF)>& paint)
    : _half(half)
{
    // The anchor lies between half and half + 0.75 inside its cell, so a half of 3 gives cells 8
    // pixels wide and a 32 by 32 sheet.
    const int side = 2 * half + 2;
    QImage sheet(side * steps, side * steps, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    {
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int sy = 0; sy < steps; ++sy) {
            for (int sx = 0; sx < steps; ++sx) {
                paint(painter, QPointF(sx * side + half + double(sx) / steps, sy * side + half + double(sy) / steps));
            }
        }
    }
    for (int sy = 0; sy < steps; ++sy) {
        for (int sx = 0; sx < steps; ++sx) {
            _stamps[size_t(sy * steps + sx)] = sheet.copy(sx * side, sy * side, side, side);
        }
    }
}

bool NativeStampSheet::fits(const QPainter& canvas, QPointF anchor)
{
    if (!fits(canvas)) {
        return false;
    }
    const QTransform device = canvas.deviceTransform();
    return reaches(anchor + QPointF(device.dx(), device.dy()));
}

bool NativeStampSheet::fits(const QPainter& canvas)
{
    const QPaintEngine* engine = canvas.paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && canvas.testRenderHint(QPainter::Antialiasing)
        && canvas.deviceTransform().type() <= QTransform::TxTranslate
        && canvas.compositionMode() == QPainter::CompositionMode_SourceOver;
}

bool NativeStampSheet::reaches(QPointF device)
{
    // A NaN coordinate fails the comparison and is refused too.
    return std::abs(device.x()) < stampSheetFarthest && std::abs(device.y()) < stampSheetFarthest;
}

void NativeStampSheet::place(QPainter& canvas, QPointF anchor) const
{
    const QTransform device = canvas.deviceTransform();
    place(canvas, anchor, QPointF(device.dx(), device.dy()));
}

void NativeStampSheet::place(QPainter& canvas, QPointF anchor, QPointF shift) const
{
    // Split in device pixels; the shift comes off again at the draw because the canvas adds it.
    const double x = anchor.x() + shift.x();
    const double y = anchor.y() + shift.y();
    double ix = std::floor(x);
    double iy = std::floor(y);
    int sx = int(std::lround((x - ix) * steps));
    int sy = int(std::lround((y - iy) * steps));
    // A fraction from 0.875 up rounds to step 4, which is step 0 of the next pixel: 10.9 takes
    // stamp 0 at pixel 11.
    if (sx == steps) {
        sx = 0;
        ix += 1;
    }
    if (sy == steps) {
        sy = 0;
        iy += 1;
    }
    // Whole device pixels, so the raster engine blends the stamp as it is.
    canvas.drawImage(QPointF(ix - _half - shift.x(), iy - _half - shift.y()), _stamps[size_t(sy * steps + sx)]);
}

} // namespace velk::ui
