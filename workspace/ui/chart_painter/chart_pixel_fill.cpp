#include "workspace/ui/chart_painter/chart_pixel_fill.h"

#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QRgba64>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velk::ui::chart_terminal {

namespace {

// The rasteriser's 16.16 fixed point: a position's whole part and 1/65536ths,
// cut towards zero.
constexpr int pixelFillOne = 65536;

int pixelFillFixed(double value)
{
    return int(value * pixelFillOne);
}

// Positions on the 1/64 px grid: the rasteriser draws nothing between two
// positions in the same 1/64th.
bool pixelFillSameSixtyFourth(double first, double second)
{
    return int(first * 64) == int(second * 64);
}

// A premultiplied pixel's four channels times `alpha` / 255, rounded as the
// raster engine's blend functions round them.
uint32_t pixelFillByteMul(uint32_t pixel, uint32_t alpha)
{
    uint32_t low = (pixel & 0xff00ffu) * alpha;
    low = (low + ((low >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    low &= 0xff00ffu;
    uint32_t high = ((pixel >> 8) & 0xff00ffu) * alpha;
    high = high + ((high >> 8) & 0xff00ffu) + 0x800080u;
    high &= 0xff00ff00u;
    return low | high;
}

// `colour` over `count` pixels at `coverage` (0–255), as the engine blends a
// solid span.
void pixelFillSpan(uint32_t* pixels, int count, uint32_t colour, int coverage)
{
    if (count <= 0 || coverage <= 0)
        return;
    const uint32_t covered = coverage >= 255 ? colour : pixelFillByteMul(colour, uint32_t(coverage));
    if ((covered >> 24) == 255) {
        std::fill(pixels, pixels + count, covered);
        return;
    }
    const uint32_t rest = 255 - (covered >> 24);
    int i = 0;
#ifdef __SSE2__
    // Four pixels at a time, each channel pair in 16-bit lanes: the same
    // arithmetic as one pixel at a time.
    const __m128i source = _mm_set1_epi32(int(covered));
    const __m128i alpha = _mm_set1_epi16(short(rest));
    const __m128i mask = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    for (; i + 4 <= count; i += 4) {
        const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        __m128i high = _mm_mullo_epi16(_mm_srli_epi16(target, 8), alpha);
        __m128i low = _mm_mullo_epi16(_mm_and_si128(target, mask), alpha);
        low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(low, _mm_srli_epi16(low, 8)), half), 8);
        high = _mm_add_epi16(_mm_add_epi16(high, _mm_srli_epi16(high, 8)), half);
        high = _mm_andnot_si128(mask, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i),
                         _mm_add_epi32(source, _mm_or_si128(low, high)));
    }
#endif
    for (; i < count; ++i)
        pixels[i] = covered + pixelFillByteMul(pixels[i], rest);
}

} // namespace

ChartPixelFill::ChartPixelFill(QPainter& canvas) : _canvas(canvas)
{
    QPaintDevice* device = canvas.device();
    QPaintEngine* engine = canvas.paintEngine();
    if (!device || !engine || device->devType() != QInternal::Image || engine->type() != QPaintEngine::Raster)
        return;
    if (!canvas.testRenderHint(QPainter::Antialiasing) || canvas.compositionMode() != QPainter::CompositionMode_SourceOver
        || canvas.opacity() != 1.0 || !engine->systemClip().isEmpty())
        return;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return;
    const QTransform transform = canvas.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::round(transform.dx())
        || transform.dy() != std::round(transform.dy()))
        return;
    _dx = transform.dx();
    _dy = transform.dy();
    _clip = QRect(0, 0, image->width(), image->height());
    if (canvas.hasClipping()) {
        // Only a clip of whole device pixels is the engine's clip as well.
        const QRegion region = canvas.clipRegion();
        const QRectF bounds = canvas.clipBoundingRect();
        if (region.rectCount() != 1 || QRectF(region.boundingRect()) != bounds)
            return;
        _clip &= region.boundingRect().translated(int(_dx), int(_dy));
    }
    // A shared image would be copied on its first write; the painter draws
    // into this one's own pixels.
    if (!image->isDetached())
        return;
    _bits = image->bits();
    _stride = image->bytesPerLine();
}

void ChartPixelFill::fillRect(const QRectF& rect, const QColor& colour)
{
    const QRectF box = rect.normalized();
    if (!_bits || !std::isfinite(box.left()) || !std::isfinite(box.top()) || !std::isfinite(box.right())
        || !std::isfinite(box.bottom()) || box.width() > 1e6 || box.height() > 1e6 || !colour.isValid()) {
        _canvas.fillRect(rect, colour);
        return;
    }
    if (box.isEmpty() || _clip.isEmpty() || colour.alpha() == 0)
        return;

    // The engine fills an antialiased box as a line through the middles of
    // its left and right edges, as thick as the box is high; the same steps
    // in the same order keep its rounding.
    double ax = box.left() + _dx;
    double bx = box.right() + _dx;
    const double middle = (box.top() + box.bottom()) * 0.5 + _dy;
    double thickness = box.height() / box.width();
    const double clipLeft = _clip.left();
    const double clipRight = _clip.right() + 1;
    const double clipTop = _clip.top();
    const double clipBottom = _clip.bottom() + 1;
    // A line reaching past the clip is first cut to it, its thickness kept.
    const double reach = (bx - ax) * thickness * 0.5;
    if (middle <= clipTop - reach || middle >= clipBottom + reach)
        return;
    if (ax < clipLeft || bx > clipRight) {
        const double inverse = 1 / (bx - ax);
        const double from = std::max(0.0, (clipLeft - ax) * inverse);
        const double to = std::min(1.0, (clipRight - ax) * inverse);
        if (from >= to)
            return;
        const double length = bx - ax;
        const double cutLeft = ax + length * from;
        const double cutRight = ax + length * to;
        const double cut = cutLeft - cutRight;
        thickness *= std::sqrt(length * length / (cut * cut));
        ax = cutLeft;
        bx = cutRight;
    }
    const double x = (ax + bx) * 0.5;
    const double halfLength = std::abs(bx - ax) * 0.5;
    const double rise = thickness * halfLength;
    double top = middle - rise;
    double bottom = middle + rise;
    thickness = 1 / thickness;
    const double halfWidth = 0.5 * thickness * (bottom - top);
    double left = x - halfWidth;
    double right = x + halfWidth;

    left = std::clamp(left, clipLeft, clipRight);
    right = std::clamp(right, clipLeft, clipRight);
    top = std::clamp(top, clipTop, clipBottom);
    bottom = std::clamp(bottom, clipTop, clipBottom);
    if (pixelFillSameSixtyFourth(left, right) || pixelFillSameSixtyFourth(top, bottom))
        return;

    const int firstColumn = int(left);
    const int lastColumn = int(right);
    const int fixedLeft = pixelFillFixed(left);
    const int fixedRight = pixelFillFixed(right);
    int leftShare = 0;
    int rightShare = 0;
    if (firstColumn == lastColumn) {
        leftShare = fixedRight - fixedLeft;
    } else {
        leftShare = (firstColumn + 1) * pixelFillOne - fixedLeft;
        rightShare = fixedRight - lastColumn * pixelFillOne;
    }
    const int firstRow = int(top);
    const int lastRow = int(bottom);
    const int fixedTop = pixelFillFixed(top);
    const int fixedBottom = pixelFillFixed(bottom);

    const uint32_t premultiplied = colour.rgba64().premultiplied().toArgb32();
    const int lastDrawnColumn = std::min(lastColumn, _clip.right());
    for (int row = firstRow; row <= lastRow && row <= _clip.bottom(); ++row) {
        int rowShare = pixelFillOne;
        if (firstRow == lastRow)
            rowShare = fixedBottom - fixedTop;
        else if (row == firstRow)
            rowShare = (firstRow + 1) * pixelFillOne - fixedTop;
        else if (row == lastRow)
            rowShare = fixedBottom - lastRow * pixelFillOne;
        if (rowShare <= 0)
            continue;
        auto* pixels = reinterpret_cast<uint32_t*>(_bits + row * _stride);
        const auto cover = [rowShare](int columnShare) {
            const qint64 share = qint64(columnShare) * rowShare >> 16;
            return int(share * 255 >> 16);
        };
        pixelFillSpan(pixels + firstColumn, 1, premultiplied, cover(leftShare));
        if (firstColumn == lastColumn)
            continue;
        pixelFillSpan(pixels + firstColumn + 1, lastDrawnColumn - firstColumn - (lastDrawnColumn == lastColumn ? 1 : 0),
                      premultiplied, cover(pixelFillOne));
        if (lastColumn <= _clip.right())
            pixelFillSpan(pixels + lastColumn, 1, premultiplied, cover(rightShare));
    }
}

bool ChartPixelFill::hairline(const QLineF& line, const QColor& colour, double width)
{
    if (!_bits || !(width > 0 && width <= 1) || !colour.isValid())
        return false;
    const bool flat = line.y1() == line.y2();
    if (!flat && line.x1() != line.x2())
        return false;
    // Along the line and across it, in device pixels.
    double from = (flat ? line.x1() : line.y1()) + (flat ? _dx : _dy);
    double to = (flat ? line.x2() : line.y2()) + (flat ? _dx : _dy);
    const double across = (flat ? line.y1() : line.x1()) + (flat ? _dy : _dx);
    if (!std::isfinite(from) || !std::isfinite(to) || !std::isfinite(across) || std::abs(to - from) > 1e6
        || std::abs(across) > 1e6)
        return false;
    if (from > to)
        std::swap(from, to);
    if (_clip.isEmpty() || colour.alpha() == 0)
        return true;
    // Across: the two pixels nearest the line's centre share it, on the
    // same 1/64 px grid.
    const int gridAcross = int(std::floor((across - 0.5) * 64));
    const int nearPixel = gridAcross >> 6;
    const int farShare = (gridAcross & 63) * 4;
    // A thinner pen scales the coverage down before the end pixels take
    // their share of it.
    const int opacity = int(width * 256);
    const int shares[2] = {255 - farShare, farShare};
    // Along: 1/64ths, the end pixels covered by the share the line reaches.
    const int first = int(std::floor(from * 64));
    const int last = int(std::floor(to * 64));
    if (first == last)
        return true;
    const int firstPixel = first >> 6;
    const int lastPixel = last >> 6;
    const int alongMin = flat ? _clip.left() : _clip.top();
    const int alongMax = flat ? _clip.right() : _clip.bottom();
    const int acrossMin = flat ? _clip.top() : _clip.left();
    const int acrossMax = flat ? _clip.bottom() : _clip.right();
    const uint32_t premultiplied = colour.rgba64().premultiplied().toArgb32();
    for (int side = 0; side < 2; ++side) {
        const int pixel = nearPixel + side;
        if (pixel < acrossMin || pixel > acrossMax || shares[side] <= 0)
            continue;
        const int share = shares[side] * opacity >> 8;
        const auto at = [&](int along) {
            return flat ? reinterpret_cast<uint32_t*>(_bits + pixel * _stride) + along
                        : reinterpret_cast<uint32_t*>(_bits + along * _stride) + pixel;
        };
        const auto end = [&](int along, int sixtyFourths) {
            if (along >= alongMin && along <= alongMax)
                pixelFillSpan(at(along), 1, premultiplied, share * sixtyFourths >> 6);
        };
        if (firstPixel == lastPixel) {
            end(firstPixel, last - first);
            continue;
        }
        end(firstPixel, 64 - (first & 63));
        const int begin = std::max(firstPixel + 1, alongMin);
        const int stop = std::min(lastPixel - 1, alongMax);
        if (flat) {
            pixelFillSpan(at(begin), stop - begin + 1, premultiplied, share);
        } else if (share > 0 && begin <= stop) {
            // A column, pixel by pixel, with the blend worked out once.
            const uint32_t covered = share >= 255 ? premultiplied : pixelFillByteMul(premultiplied, uint32_t(share));
            const uint32_t rest = 255 - (covered >> 24);
            auto* pixel = at(begin);
            const qsizetype step = _stride / qsizetype(sizeof(uint32_t));
            for (int along = begin; along <= stop; ++along, pixel += step)
                *pixel = rest == 0 ? covered : covered + pixelFillByteMul(*pixel, rest);
        }
        end(lastPixel, last & 63);
    }
    return true;
}

} // namespace velk::ui::chart_terminal
