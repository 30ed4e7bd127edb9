#include "workspace/ui/native_plot_painter/native_raster_target.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velk::ui {

namespace raster_target_detail {

bool rasterTargetWhole(double value)
{
    return std::abs(value - std::round(value)) < 1e-6;
}

// `source` laid over `under`, both premultiplied, with the raster engine's
// rounding: under × (255 − source alpha) / 255 per channel, two at a time.
inline QRgb rasterTargetOver(QRgb under, QRgb source)
{
    const uint keep = 255u - qAlpha(source);
    uint low = (under & 0xff00ffu) * keep;
    low = ((low + ((low >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    uint high = ((under >> 8) & 0xff00ffu) * keep;
    high = (high + ((high >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return source + (low | high);
}

inline void rasterTargetBlend(QRgb& under, QRgb source)
{
    if (qAlpha(source) == 255) {
        under = source;
    } else if (source) {
        under = rasterTargetOver(under, source);
    }
}

#ifdef __SSE2__
// Four pixels of `line` under four of `source`: the arithmetic above on
// 16-bit channels, which gives the same bytes. A transparent source keeps the
// pixel under it and an opaque one replaces it, so no pixel needs a branch.
inline void rasterTargetBlendFour(QRgb* line, const QRgb* source)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i laid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const auto blendTwo = [&](__m128i top, __m128i bottom) {
        const __m128i keep = _mm_sub_epi16(
            full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(top, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3)));
        __m128i kept = _mm_mullo_epi16(bottom, keep);
        kept = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(kept, _mm_srli_epi16(kept, 8)), half), 8);
        return _mm_add_epi16(top, kept);
    };
    const __m128i first = blendTwo(_mm_unpacklo_epi8(laid, zero), _mm_unpacklo_epi8(under, zero));
    const __m128i last = blendTwo(_mm_unpackhi_epi8(laid, zero), _mm_unpackhi_epi8(under, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_packus_epi16(first, last));
}
#endif

} // namespace raster_target_detail

std::optional<NativeRasterTarget> NativeRasterTarget::of(const QPainter& painter)
{
    using namespace raster_target_detail;
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.opacity() != 1.0
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return std::nullopt;
    }
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate) {
        return std::nullopt;
    }
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) {
        return std::nullopt;
    }
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) {
        return std::nullopt;
    }
    QRect allowed = image->rect();
    if (painter.hasClipping()) {
        // A clip of one rectangle with whole device edges is the same set of
        // pixels however the engine rounds it.
        if (painter.clipRegion().rectCount() > 1) {
            return std::nullopt;
        }
        const QRectF clip = transform.mapRect(painter.clipBoundingRect());
        if (!rasterTargetWhole(clip.left()) || !rasterTargetWhole(clip.top()) || !rasterTargetWhole(clip.right())
            || !rasterTargetWhole(clip.bottom())) {
            return std::nullopt;
        }
        allowed &= clip.toRect();
    }
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() > 1) {
            return std::nullopt;
        }
        allowed &= system.boundingRect();
    }
    NativeRasterTarget target;
    // Written where the painter itself writes: the buffer it took at begin.
    target._bits = const_cast<uchar*>(image->constBits());
    target._stride = image->bytesPerLine();
    target._allowed = allowed;
    target._shift = QPointF(transform.dx(), transform.dy());
    return target;
}

void NativeRasterTarget::blendColumn(int x, int from, int to, QRgb pixel) const
{
    if (x < _allowed.left() || x > _allowed.right() || !pixel) {
        return;
    }
    from = std::max(from, _allowed.top());
    to = std::min(to, _allowed.bottom() + 1);
    if (from >= to) {
        return;
    }
    uchar* at = _bits + qsizetype(from) * _stride + qsizetype(x) * qsizetype(sizeof(QRgb));
    // A column mostly runs over one background colour: its blend is worked
    // out once.
    QRgb under = 0;
    QRgb laid = pixel;
    for (int y = from; y < to; ++y, at += _stride) {
        QRgb& target = *reinterpret_cast<QRgb*>(at);
        if (target != under) {
            under = target;
            laid = under;
            raster_target_detail::rasterTargetBlend(laid, pixel);
        }
        target = laid;
    }
}

void NativeRasterTarget::blendImage(const QImage& source, const QRect& part, QPoint at) const
{
    const QRect laid = QRect(at, part.size()) & _allowed;
    if (laid.isEmpty()) {
        return;
    }
    const int dx = part.left() - at.x();
    const int dy = part.top() - at.y();
    for (int y = laid.top(); y <= laid.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y + dy)) + dx;
        QRgb* to = line(y);
        int x = laid.left();
#ifdef __SSE2__
        for (; x + 3 <= laid.right(); x += 4) {
            raster_target_detail::rasterTargetBlendFour(to + x, from + x);
        }
#endif
        for (; x <= laid.right(); ++x) {
            raster_target_detail::rasterTargetBlend(to[x], from[x]);
        }
    }
}

} // namespace velk::ui
