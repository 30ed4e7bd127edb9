#include "workspace/ui/native_plot_painter/native_stamp_sheet.h"

#include "workspace/ui/native_plot_painter/native_raster_target.h"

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
            const QImage stamp = sheet.copy(sx * side, sy * side, side, side);
            QRect inked;
            for (int y = 0; y < side; ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(stamp.constScanLine(y));
                for (int x = 0; x < side; ++x) {
                    if (row[x]) {
                        inked |= QRect(x, y, 1, 1);
                    }
                }
            }
            _stamps[size_t(sy * steps + sx)] = stamp;
            _inked[size_t(sy * steps + sx)] = inked;
        }
    }
}

bool NativeStampSheet::fits(const QPainter& canvas, QPointF anchor)
{
    const QPaintEngine* engine = canvas.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !canvas.testRenderHint(QPainter::Antialiasing)
        || canvas.deviceTransform().type() > QTransform::TxTranslate
        || canvas.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return false;
    }
    const QTransform device = canvas.deviceTransform();
    return std::abs(anchor.x() + device.dx()) < stampSheetFarthest
        && std::abs(anchor.y() + device.dy()) < stampSheetFarthest;
}

std::pair<std::size_t, QPoint> NativeStampSheet::nearest(QPointF at) const
{
    double ix = std::floor(at.x());
    double iy = std::floor(at.y());
    int sx = int(std::lround((at.x() - ix) * steps));
    int sy = int(std::lround((at.y() - iy) * steps));
    if (sx == steps) {
        sx = 0;
        ix += 1;
    }
    if (sy == steps) {
        sy = 0;
        iy += 1;
    }
    return { std::size_t(sy * steps + sx), QPoint(int(ix) - _half, int(iy) - _half) };
}

void NativeStampSheet::place(QPainter& canvas, QPointF anchor) const
{
    const QTransform device = canvas.deviceTransform();
    const auto [stamp, corner] = nearest(anchor + QPointF(device.dx(), device.dy()));
    // Whole device pixels, so the raster engine blends the stamp as it is.
    canvas.drawImage(QPointF(corner.x() - device.dx(), corner.y() - device.dy()), _stamps[stamp]);
}

bool NativeStampSheet::lay(const NativeRasterTarget& target, QPointF anchor) const
{
    const QPointF at = anchor + target.shift();
    if (!(std::abs(at.x()) < stampSheetFarthest && std::abs(at.y()) < stampSheetFarthest)) {
        return false;
    }
    const auto [stamp, corner] = nearest(at);
    const QRect& inked = _inked[stamp];
    target.blendImage(_stamps[stamp], inked, corner + inked.topLeft());
    return true;
}

} // namespace velk::ui
