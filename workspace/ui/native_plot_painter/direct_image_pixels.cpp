/*
 * Blends premultiplied 32-bit pixels source over straight into the memory of the QImage a raster
 * QPainter paints on. directImagePixels decides whether the painter's state allows that and hands
 * back the buffer, stride, shift and clip. The functions that lay a layer, a packed image or a
 * solid rectangle take that record and cut their work to its clip. They go row by row, mostly
 * through two row routines that step from eight pixels to four to one, each stage resuming where
 * the last stopped. None of them adds the record's shift: the positions they are given are device
 * pixels already.
 */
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
    // The writers compute source over at full strength and nothing else. A system clip belongs to
    // the engine and is not part of the painter's own clip read below, so writes would overrun it.
    if (canvas.compositionMode() != QPainter::CompositionMode_SourceOver || canvas.opacity() != 1.0
        || !engine->systemClip().isEmpty())
        return std::nullopt;
    // The devType() test above is what makes this downcast valid.
    auto* image = static_cast<QImage*>(device);
    // RGB32 can share the premultiplied arithmetic because its top byte is 255: a source alpha of
    // 64 leaves 191 of it, and 64 + 191 is 255 again.
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return std::nullopt;
    const QTransform transform = canvas.deviceTransform();
    // A shift of 12.0 passes; 12.5 rounds to 13 and is refused, as are scaling and rotation, which
    // no whole-pixel offset can express.
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::round(transform.dx())
        || transform.dy() != std::round(transform.dy()))
        return std::nullopt;
    DirectImagePixels pixels;
    pixels.dx = transform.dx();
    pixels.dy = transform.dy();
    // Starting from the whole image, the clip can only shrink from here, so a writer that keeps to
    // it needs no bounds test of its own.
    pixels.clip = QRect(0, 0, image->width(), image->height());
    if (canvas.hasClipping()) {
        // Only a clip of whole device pixels is the engine's clip as well.
        const QRegion region = canvas.clipRegion();
        const QRectF bounds = canvas.clipBoundingRect();
        // The region is in whole pixels while the bounds keep fractions, so a clip starting at 0.5
        // makes the two differ. An empty clip has no rectangle at all and is refused here too.
        if (region.rectCount() != 1 || QRectF(region.boundingRect()) != bounds)
            return std::nullopt;
        // The clip region is in painter coordinates: with a shift of 5, a clip starting at x = 10
        // starts at device pixel 15.
        pixels.clip &= region.boundingRect().translated(int(pixels.dx), int(pixels.dy));
    }
    // A shared image would be copied on its first write; the painter draws
    // into this one's own pixels.
    if (!image->isDetached())
        return std::nullopt;
    // The pointer is borrowed: nothing in the record keeps the image or its buffer alive.
    pixels.bits = image->bits();
    pixels.stride = image->bytesPerLine();
    return pixels;
}

#ifdef VELK_PIXEL_WIDE
namespace {

// layPremultipliedPixels' steps eight pixels at a time, for processors with
// AVX2. Answers the pixels laid.
__attribute__((target("avx2"))) int layPremultipliedPixelsWide(const uint32_t* source, uint32_t* target, int count)
{
    const __m256i alphas = _mm256_set1_epi32(int(0xff000000u));
    int column = 0;
    for (; column + 8 <= count; column += 8) {
        const __m256i taken = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + column));
        // Eight zero pixels leave the target as it is, without even reading it.
        if (_mm256_testz_si256(taken, taken)) {
            continue;
        }
        auto* place = reinterpret_cast<__m256i*>(target + column);
        const __m256i opaque = _mm256_cmpeq_epi32(_mm256_and_si256(taken, alphas), alphas);
        if (_mm256_movemask_epi8(opaque) == -1) {
            _mm256_storeu_si256(place, taken);
            continue;
        }
        _mm256_storeu_si256(place, pixelOver8(taken, _mm256_loadu_si256(place)));
    }
    // A multiple of eight: for a count of 21 this is 16, from where the caller lays one group of
    // four and then a single pixel.
    return column;
}

} // namespace
#endif

void layPremultipliedPixels(const uint32_t* source, uint32_t* target, int count)
{
    int column = 0;
#ifdef VELK_PIXEL_WIDE
    // Asked at run time, since only the routine called here is built for AVX2; without it the
    // loops below start at column 0.
    if (__builtin_cpu_supports("avx2")) {
        column = layPremultipliedPixelsWide(source, target, count);
    }
#endif
#ifdef __SSE2__
    const __m128i alphas = _mm_set1_epi32(int(0xff000000u));
    for (; column + 4 <= count; column += 4) {
        const __m128i taken = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + column));
        const __m128i clear = _mm_cmpeq_epi32(taken, _mm_setzero_si128());
        if (_mm_movemask_epi8(clear) == 0xffff) {
            continue;
        }
        auto* place = reinterpret_cast<__m128i*>(target + column);
        // Opaque pixels replace the target's, a byte product by 255 being
        // exact.
        const __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(taken, alphas), alphas);
        const int opaqueLanes = _mm_movemask_epi8(opaque);
        if (opaqueLanes == 0xffff) {
            _mm_storeu_si128(place, taken);
            continue;
        }
        const __m128i under = _mm_loadu_si128(place);
        // Each lane is either clear or opaque, so no multiplication is needed: the mask drops the
        // target's pixel under opaque lanes, and the source, zero in its clear lanes, is merged
        // in.
        if ((_mm_movemask_epi8(clear) | opaqueLanes) == 0xffff) {
            _mm_storeu_si128(place, _mm_or_si128(taken, _mm_andnot_si128(opaque, under)));
            continue;
        }
        _mm_storeu_si128(place, pixelOver4(taken, under));
    }
#endif
    for (; column < count; ++column) {
        const uint32_t taken = source[column];
        if (taken != 0) {
            // All four channels are added in one integer. No channel carries into the next because
            // a premultiplied channel is at most its alpha: at alpha 128 it adds up to 128 to at
            // most 127 kept from the target, 255 in all.
            target[column] = taken + pixelTimes(target[column], 255 - (taken >> 24));
        }
    }
}

void layPremultipliedOver(const DirectImagePixels& pixels, const QImage& layer, QPoint at)
{
    if (layer.format() != QImage::Format_ARGB32_Premultiplied || !pixels.bits) {
        return;
    }
    // Both the rows and the columns come from this intersection, so the pointers below stay inside
    // the layer and the target alike.
    const QRect target = pixels.clip & QRect(at, layer.size());
    if (target.isEmpty()) {
        return;
    }
    pixelBaselineLanes();
    for (int row = target.top(); row <= target.bottom(); ++row) {
        // Moves from device to layer coordinates: with `at.x()` at -3 and the clip starting at 0,
        // reading starts at the layer's column 3.
        const auto* from = reinterpret_cast<const uint32_t*>(layer.constScanLine(row - at.y())) + (target.left() - at.x());
        // The stride counts bytes, so it is applied before the cast and the column after it.
        auto* to = reinterpret_cast<uint32_t*>(pixels.bits + pixels.stride * row) + target.left();
        layPremultipliedPixels(from, to, target.width());
    }
}

namespace {

// What a group of pixels of a row holds.
enum class PixelGroup { clear, same, mixed };

PixelGroup pixelGroup(const uint32_t* pixels, int count)
{
#ifdef __SSE2__
    // Only whole groups come this way; a narrower group at the row's end takes the loop below,
    // which reads no further than `count`.
    if (count == 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(low, high), _mm_setzero_si128())) == 0xffff) {
            return PixelGroup::clear;
        }
        const __m128i first = _mm_set1_epi32(int(pixels[0]));
        const __m128i equal = _mm_and_si128(_mm_cmpeq_epi32(low, first), _mm_cmpeq_epi32(high, first));
        return _mm_movemask_epi8(equal) == 0xffff ? PixelGroup::same : PixelGroup::mixed;
    }
#endif
    bool clear = true;
    bool same = true;
    for (int k = 0; k < count; ++k) {
        clear = clear && pixels[k] == 0;
        same = same && pixels[k] == pixels[0];
    }
    // Clear is asked first, as a group of zeros is also a group of one pixel.
    return clear ? PixelGroup::clear : same ? PixelGroup::same : PixelGroup::mixed;
}

} // namespace

// Sorts each row's groups by kind, then walks them once: repeated pixels become fills, clear
// stretches are dropped and what remains is copied into `_pixels`.
PackedPremultipliedImage::PackedPremultipliedImage(const QImage& image)
{
    // `_size` stays empty then, so isNull() holds and layOver() does nothing.
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.isNull()) {
        return;
    }
    _size = image.size();
    // Runs are whole groups of eight pixels, so that laying them goes a group
    // at a time throughout. Two groups or more of one pixel are a fill; a
    // single clear group stays inside a run of pixels, where it costs one
    // test.
    constexpr int group = 8;
    const int width = image.width();
    // Rounded up: a width of 20 gives three groups, the last of four pixels, which is why run ends
    // are cut to the width.
    const int groups = (width + group - 1) / group;
    std::vector<PixelGroup> kinds(static_cast<std::size_t>(groups));
    for (int row = 0; row < image.height(); ++row) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(row));
        for (int g = 0; g < groups; ++g) {
            kinds[std::size_t(g)] = pixelGroup(line + g * group, std::min(group, width - g * group));
        }
        const auto pixelsRun = [this, row, line, width](int from, int to) {
            const int left = from * group;
            const int right = std::min(to * group, width);
            // The run records the size of `_pixels` before its own pixels are appended, which is
            // the index of its first one; swapping the two steps would point past them.
            _runs.push_back({row, left, right - left, uint32_t(_pixels.size()), false});
            _pixels.insert(_pixels.end(), line + left, line + right);
        };
        // The groups from `open` on wait to go into a run of pixels.
        int open = -1;
        int g = 0;
        while (g < groups) {
            const PixelGroup kind = kinds[std::size_t(g)];
            if (kind == PixelGroup::same) {
                int end = g + 1;
                // Within a group of one pixel the first stands for all, so comparing first pixels
                // is enough to join groups.
                while (end < groups && kinds[std::size_t(end)] == PixelGroup::same && line[end * group] == line[g * group]) {
                    ++end;
                }
                if (end - g >= 2) {
                    if (open >= 0) {
                        pixelsRun(open, g);
                        open = -1;
                    }
                    // For a fill `pixel` holds the colour itself, not an index into `_pixels`.
                    _runs.push_back({row, g * group, std::min(end * group, width) - g * group, line[g * group], true});
                    g = end;
                    continue;
                }
            }
            if (kind == PixelGroup::clear) {
                // Mixed, clear, mixed stays one run of 24 pixels; mixed, clear, clear, mixed
                // becomes two runs, as the first clear group is not followed by a mixed one.
                const bool lone = open >= 0 && g + 1 < groups && kinds[std::size_t(g + 1)] == PixelGroup::mixed;
                if (!lone && open >= 0) {
                    pixelsRun(open, g);
                    open = -1;
                }
                ++g;
                continue;
            }
            if (open < 0) {
                open = g;
            }
            ++g;
        }
        // Closed at the end of each row, so no run crosses into the next.
        if (open >= 0) {
            pixelsRun(open, groups);
        }
    }
}

void PackedPremultipliedImage::layOver(const DirectImagePixels& pixels, QPoint at) const
{
    if (!pixels.bits || isNull()) {
        return;
    }
    const QRect& clip = pixels.clip;
    pixelBaselineLanes();
    for (const Run& run : _runs) {
        const int row = at.y() + run.row;
        const int left = std::max(at.x() + run.left, clip.left());
        // Right edges are inclusive, as QRect's are, hence the 1 taken off here and added back for
        // the counts below.
        const int right = std::min(at.x() + run.left + run.width - 1, clip.right());
        if (row < clip.top() || row > clip.bottom() || left > right) {
            continue;
        }
        auto* to = reinterpret_cast<uint32_t*>(pixels.bits + pixels.stride * row) + left;
        if (run.fill) {
            fillSolidPixels(run.pixel, to, right - left + 1);
        } else {
            // Skips the pixels cut off at the left: a run at 0 laid at x = -5 starts with its
            // sixth pixel.
            layPremultipliedPixels(_pixels.data() + run.pixel + (left - at.x() - run.left), to, right - left + 1);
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
    uchar* line = pixels.bits + qsizetype(top) * pixels.stride;
    const int width = right - left + 1;
    // Most rectangles are a candle's side or a dot's row, a few pixels wide:
    // those are blended here, wider rows a group of pixels at a time.
    if (width >= 16) {
        for (int row = top; row <= bottom; ++row, line += pixels.stride) {
            fillSolidPixels(pixel, reinterpret_cast<uint32_t*>(line) + left, width);
        }
        return;
    }
    // The target's share, the same for all pixels; 0 means an opaque fill that needs no blend.
    const uint32_t keep = 255u - qAlpha(pixel);
    for (int row = top; row <= bottom; ++row, line += pixels.stride) {
        auto* at = reinterpret_cast<uint32_t*>(line) + left;
        auto* const end = at + width;
        if (keep == 0) {
            std::fill(at, end, uint32_t(pixel));
            continue;
        }
        for (; at < end; ++at) {
            *at = pixel + pixelTimes(*at, keep);
        }
    }
}

#ifdef VELK_PIXEL_WIDE
namespace {

// fillSolidPixels' blend eight pixels at a time, for processors with AVX2.
// Answers the pixels laid.
__attribute__((target("avx2"))) int fillSolidPixelsWide(uint32_t pixel, uint32_t* target, int count)
{
    // The caller has already dealt with clear and opaque pixels, so no group is tested here.
    const __m256i taken = _mm256_set1_epi32(int(pixel));
    int column = 0;
    for (; column + 8 <= count; column += 8) {
        auto* place = reinterpret_cast<__m256i*>(target + column);
        _mm256_storeu_si256(place, pixelOver8(taken, _mm256_loadu_si256(place)));
    }
    return column;
}

} // namespace
#endif

void fillSolidPixels(uint32_t pixel, uint32_t* target, int count)
{
    const uint32_t keep = 255u - (pixel >> 24);
    if (pixel == 0) {
        return;
    }
    if (keep == 0) {
        std::fill(target, target + count, pixel);
        return;
    }
    int column = 0;
    // Shorter spans go straight to the last loop. A count of 30 takes 24 pixels by eights, four
    // more, then two singly.
    if (count >= 8) {
#ifdef VELK_PIXEL_WIDE
        if (__builtin_cpu_supports("avx2")) {
            column = fillSolidPixelsWide(pixel, target, count);
        }
#endif
#ifdef __SSE2__
        const __m128i taken = _mm_set1_epi32(int(pixel));
        for (; column + 4 <= count; column += 4) {
            auto* place = reinterpret_cast<__m128i*>(target + column);
            _mm_storeu_si128(place, pixelOver4(taken, _mm_loadu_si128(place)));
        }
#endif
    }
    for (; column < count; ++column) {
        target[column] = pixel + pixelTimes(target[column], keep);
    }
}

} // namespace velk::ui
