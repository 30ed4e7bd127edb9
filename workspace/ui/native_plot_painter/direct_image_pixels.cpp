#include "workspace/ui/native_plot_painter/direct_image_pixels.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <cmath>

namespace velk::ui {

std::optional<DirectImagePixels> directImagePixels(QPainter& canvas)
{
    QPaintDevice* device = canvas.device();
    QPaintEngine* engine = canvas.paintEngine();
    if (!device || !engine || device->devType() != QInternal::Image || engine->type() != QPaintEngine::Raster)
        return std::nullopt;
    if (canvas.compositionMode() != QPainter::CompositionMode_SourceOver || canvas.opacity() != 1.0
        || !engine->systemClip().isEmpty())
        return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return std::nullopt;
    const QTransform transform = canvas.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::round(transform.dx())
        || transform.dy() != std::round(transform.dy()))
        return std::nullopt;
    DirectImagePixels pixels;
    pixels.dx = transform.dx();
    pixels.dy = transform.dy();
    pixels.clip = QRect(0, 0, image->width(), image->height());
    if (canvas.hasClipping()) {
        // Only a clip of whole device pixels is the engine's clip as well.
        const QRegion region = canvas.clipRegion();
        const QRectF bounds = canvas.clipBoundingRect();
        if (region.rectCount() != 1 || QRectF(region.boundingRect()) != bounds)
            return std::nullopt;
        pixels.clip &= region.boundingRect().translated(int(pixels.dx), int(pixels.dy));
    }
    // A shared image would be copied on its first write; the painter draws
    // into this one's own pixels.
    if (!image->isDetached())
        return std::nullopt;
    pixels.bits = image->bits();
    pixels.stride = image->bytesPerLine();
    return pixels;
}

} // namespace velk::ui
