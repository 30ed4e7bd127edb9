#include "workspace/ui/feature_icon/painted_shadow.h"

#include "workspace/ui/theme/liquid_glass.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velk::ui {

namespace {

// Beyond this many device pixels a side, a shadow is not worth an image.
constexpr int maxShadowSide = 4096;

} // namespace

qreal painterScale(const QPainter& painter)
{
    const qreal determinant = std::abs(painter.deviceTransform().determinant());
    return determinant > 0 && std::isfinite(determinant) ? std::sqrt(determinant) : 1.0;
}

BlurredShape blurredShape(const QPainterPath& path, const QColor& colour, qreal sigma, qreal scale)
{
    const QRectF bounds = path.boundingRect();
    if (path.isEmpty() || !bounds.isValid() || colour.alpha() == 0 || !(sigma > 0) || !std::isfinite(sigma)
        || !(scale > 0) || !std::isfinite(scale))
        return {};
    // Three sigmas of transparent margin: the blur repeats its edges, and
    // those must be empty.
    const int pad = int(std::ceil(3 * sigma * scale)) + 1;
    const QSize size(int(std::ceil(bounds.width() * scale)) + 2 * pad,
                     int(std::ceil(bounds.height() * scale)) + 2 * pad);
    if (size.width() > maxShadowSide || size.height() > maxShadowSide)
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter shape(&image);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.translate(pad, pad);
        shape.scale(scale, scale);
        shape.translate(-bounds.topLeft());
        shape.fillPath(path, colour);
    }
    QImage blurred = gaussianBlur(image, sigma * scale);
    blurred.setDevicePixelRatio(scale);
    return {blurred, bounds.topLeft() - QPointF(pad, pad) / scale};
}

void paintBlurredShape(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal sigma)
{
    const QRectF bounds = path.boundingRect();
    if (path.isEmpty() || !bounds.isValid() || colour.alpha() == 0)
        return;
    if (!(sigma > 0) || !std::isfinite(sigma)) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, colour);
        painter.restore();
        return;
    }
    // Blur in device pixels, so the shadow is as sharp as the shape over it.
    const BlurredShape shape = blurredShape(path, colour, sigma, painterScale(painter));
    if (!shape.image.isNull())
        painter.drawImage(shape.origin, shape.image);
}

} // namespace velk::ui
