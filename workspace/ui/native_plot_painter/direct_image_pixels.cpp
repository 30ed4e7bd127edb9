#include "workspace/ui/native_plot_painter/direct_image_pixels.h"

#include "workspace/ui/native_plot_painter/premultiplied_pixel.h"

#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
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

void layPremultipliedOver(const DirectImagePixels& pixels, const QImage& layer, QPoint at)
{
    if (layer.format() != QImage::Format_ARGB32_Premultiplied || !pixels.bits) {
        return;
    }
    const QRect target = pixels.clip & QRect(at, layer.size());
    if (target.isEmpty()) {
        return;
    }
    pixelBaselineLanes();
    const int width = target.width();
    for (int row = target.top(); row <= target.bottom(); ++row) {
        const auto* from = reinterpret_cast<const uint32_t*>(layer.constScanLine(row - at.y())) + (target.left() - at.x());
        auto* to = reinterpret_cast<uint32_t*>(pixels.bits + pixels.stride * row) + target.left();
        int column = 0;
#ifdef __SSE2__
        for (; column + 4 <= width; column += 4) {
            const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + column));
            // Clear pixels leave the target as it is: most of a layer.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(source, _mm_setzero_si128())) == 0xffff) {
                continue;
            }
            auto* place = reinterpret_cast<__m128i*>(to + column);
            // Opaque pixels replace the target's, a byte product by 255 being
            // exact.
            const __m128i alphas = _mm_set1_epi32(int(0xff000000u));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(source, alphas), alphas)) == 0xffff) {
                _mm_storeu_si128(place, source);
                continue;
            }
            _mm_storeu_si128(place, pixelOver4(source, _mm_loadu_si128(place)));
        }
#endif
        for (; column < width; ++column) {
            const uint32_t source = from[column];
            if (source != 0) {
                to[column] = source + pixelTimes(to[column], 255 - (source >> 24));
            }
        }
    }
}

QRgb solidImagePixel(const QColor& colour)
{
    return qPremultiply(colour.rgba64()).toArgb32();
}

void fillSolidPixels(const DirectImagePixels& pixels, const QRect& rect, QRgb pixel)
{
    // Cut by hand: a dot's row or a candle's side is a few pixels, and
    // QRect's own intersection is a call.
    const int left = std::max(rect.left(), pixels.clip.left());
    const int right = std::min(rect.right(), pixels.clip.right());
    const int top = std::max(rect.top(), pixels.clip.top());
    const int bottom = std::min(rect.bottom(), pixels.clip.bottom());
    if (left > right || top > bottom || qAlpha(pixel) == 0 || !pixels.bits) {
        return;
    }
    const uint32_t keep = 255u - qAlpha(pixel);
    uchar* line = pixels.bits + qsizetype(top) * pixels.stride;
    for (int row = top; row <= bottom; ++row, line += pixels.stride) {
        auto* at = reinterpret_cast<uint32_t*>(line) + left;
        auto* const end = at + (right - left + 1);
        if (keep == 0) {
            std::fill(at, end, uint32_t(pixel));
            continue;
        }
        for (; at < end; ++at) {
            *at = pixel + pixelTimes(*at, keep);
        }
    }
}

} // namespace velk::ui
