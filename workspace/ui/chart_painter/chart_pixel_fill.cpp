#include "workspace/ui/chart_painter/chart_pixel_fill.h"

#include "workspace/ui/native_plot_painter/coverage_row_area.h"
#include "workspace/ui/native_plot_painter/direct_image_pixels.h"
#include "workspace/ui/native_plot_painter/premultiplied_pixel.h"

#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QRgba64>
#include <QTransform>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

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

// Asks for the cache line holding `address`. Written out for x86: the
// compiler drops its own hint from the inlined writers here, as a statement
// without effect.
Q_ALWAYS_INLINE void pixelFillPrefetch(const unsigned char* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*address));
#else
    __builtin_prefetch(address);
#endif
}

// How many rows ahead a writer asks for the pixels it will blend: the
// figures here are scattered over an image far larger than the cache, and a
// row that is not there yet stalls the blend for longer than it takes.
constexpr int pixelFillRowsAhead = 3;

// Asks for the first cache lines of the pixels `from`..`to` of a row; a
// longer run is followed by the processor's own look-ahead.
Q_ALWAYS_INLINE void pixelFillPrefetchRun(const unsigned char* row, int from, int to)
{
    constexpr int linePixels = 16;
    const int last = std::min(to, from + 3 * linePixels);
    for (int x = from; x < last; x += linePixels)
        pixelFillPrefetch(row + qsizetype(x) * 4);
    pixelFillPrefetch(row + qsizetype(last) * 4);
}

// `colour` at one coverage, ready to blend: the same for every pixel of a
// span, and for every whole row of a box.
struct PixelFillInk {
    uint32_t covered = 0;
    uint32_t rest = 0; // 255 less the covered colour's alpha
    bool none = true;
};

Q_ALWAYS_INLINE PixelFillInk pixelFillInk(uint32_t colour, int coverage)
{
    if (coverage <= 0)
        return {};
    const uint32_t covered = coverage >= 255 ? colour : pixelTimes(colour, uint32_t(coverage));
    return { covered, 255 - (covered >> 24), false };
}

// `ink` over `count` pixels, as the engine blends a solid span.
void pixelFillInkSpan(uint32_t* pixels, int count, const PixelFillInk& ink)
{
    if (count <= 0 || ink.none)
        return;
    if (ink.rest == 0) {
        for (int i = 0; i < count; ++i)
            pixels[i] = ink.covered;
        return;
    }
    int i = 0;
#ifdef __SSE2__
    const __m128i source = _mm_set1_epi32(int(ink.covered));
    const __m128i alpha = _mm_set1_epi16(short(ink.rest));
    for (; i + 4 <= count; i += 4) {
        const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_add_epi32(source, pixelTimes4(target, alpha)));
    }
#endif
    for (; i < count; ++i)
        pixels[i] = ink.covered + pixelTimes(pixels[i], ink.rest);
}

#ifdef VELK_PIXEL_WIDE
// pixelFillInkSpan eight pixels at a time, for a processor with AVX2.
__attribute__((target("avx2"))) void pixelFillInkSpanWide(uint32_t* pixels, int count, const PixelFillInk& ink)
{
    if (ink.none || ink.rest == 0) {
        pixelFillInkSpan(pixels, count, ink);
        return;
    }
    const __m256i source = _mm256_set1_epi32(int(ink.covered));
    const uint32_t rest = ink.rest * 257;
    const __m256i spread = _mm256_set1_epi32(int(rest | rest << 16));
    const __m256i lowChannels = _mm256_set1_epi32(0x00ff00ff);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        auto* const at = reinterpret_cast<__m256i*>(pixels + i);
        const __m256i target = _mm256_loadu_si256(at);
        const __m256i low = pixelTimes16Spread(_mm256_and_si256(target, lowChannels), spread);
        const __m256i high = _mm256_slli_epi16(pixelTimes16Spread(_mm256_srli_epi16(target, 8), spread), 8);
        _mm256_storeu_si256(at, _mm256_add_epi32(source, _mm256_or_si256(low, high)));
    }
    // The compiler leaves the wide registers' upper halves in use when it
    // jumps to the baseline code below, and every baseline instruction after
    // that would pay for them.
    _mm256_zeroupper();
    pixelFillInkSpan(pixels + i, count - i, ink);
}
#endif

// `colour` over `count` pixels at `coverage` (0–255), as the engine blends a
// solid span.
void pixelFillSpan(uint32_t* pixels, int count, uint32_t colour, int coverage)
{
    if (count > 0)
        pixelFillInkSpan(pixels, count, pixelFillInk(colour, coverage));
}

// One pixel of `colour` (premultiplied) over `pixel` at `coverage`.
Q_ALWAYS_INLINE void pixelFillBlend(uint32_t& pixel, uint32_t colour, uint32_t coverage)
{
    const uint32_t covered = coverage >= 255 ? colour : pixelTimes(colour, coverage);
    const uint32_t rest = 255 - (covered >> 24);
    pixel = rest == 0 ? covered : covered + pixelTimes(pixel, rest);
}

// `colour` (premultiplied) over `count` pixels, each at its own coverage
// (0 leaves a pixel as it is), as pixelFillBlend blends them one by one:
// a byte product by 255 is exact, so full and no coverage need no case of
// their own.
void pixelFillBlendRow(uint32_t* pixels, const unsigned char* coverages, int count, uint32_t colour)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i source = _mm_set1_epi32(int(colour));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        uint32_t four = 0;
        std::memcpy(&four, coverages + i, sizeof four);
        if (four == 0)
            continue;
        __m128i alpha = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
        alpha = _mm_unpacklo_epi16(alpha, alpha);
        const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), pixelOver4(pixelTimes4(source, alpha), target));
    }
#endif
    for (; i < count; ++i) {
        if (const unsigned char coverage = coverages[i])
            pixelFillBlend(pixels[i], colour, coverage);
    }
}

// A thin line in device pixels, and whether each end is an end of the line
// (covered only as far as it reaches) or a join (covered whole).
struct PixelFillLeg {
    QPointF from;
    QPointF to;
    bool fromEnd = true;
    bool toEnd = true;
};

// Whether `rect` holds the pixel (x, y), worked out here: the library's own
// test is a call per pixel.
inline bool pixelFillInside(const QRect& rect, int x, int y)
{
    return x >= rect.left() && x <= rect.right() && y >= rect.top() && y <= rect.bottom();
}

bool pixelFillFinite(QPointF point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// How many steps ahead of a walk a writer into the image asks for pixels.
constexpr int pixelFillLead = 12;

// The share of step i (from i to i + 1 along the leg's major axis) that a leg
// from m0 to m1 reaches; only an end of the figure stops short of a step.
Q_ALWAYS_INLINE double pixelFillStepReach(int i, double m0, double m1, bool aEnd, bool bEnd)
{
    if (!((aEnd && m0 > i) || (bEnd && m1 < i + 1.0)))
        return 1;
    const double low = aEnd ? std::max(double(i), m0) : double(i);
    const double high = bEnd ? std::min(i + 1.0, m1) : i + 1.0;
    return std::clamp(high - low, 0.0, 1.0);
}

// Calls `put(x, y, coverage)` for every pixel a leg covers, in device
// pixels, leaving out all but a pixel's margin outside `clip`. A pen under
// 1 px (`opacity` its width in 1/256ths) scales the coverage down. Along the
// pixel grid the two pixels nearest the centre share it on the stroker's
// 1/64 px grid, and the end pixels take the share the line reaches; a
// slanted leg is walked along its main axis, each step's coverage shared
// between the two pixels its centre falls between.
// The steps of a slanted leg along its main axis (`across`: x) from `first`
// to `last`, each step's coverage shared between the two pixels its centre
// falls between. Only the steps at an end of the leg cover less than a
// whole step.
// The steps call `put.pair<across>(x, y, near, far)`, when the writer has
// it, with the two pixels of a step at once: the second below the first
// (`across`) or right of it.
template <bool across, typename Put>
void pixelFillWalk(
    int first, int last, double m0, double m1, bool aEnd, bool bEnd, double start, double slope, int opacity, Put& put)
{
    const auto at = [&put](int along, int side, int coverage) {
        if (coverage > 0) {
            if constexpr (across)
                put(along, side, coverage);
            else
                put(side, along, coverage);
        }
    };
    for (int i = first; i <= last; ++i) {
        if constexpr (requires { put.ahead(0, 0); }) {
            // The pixels the walk reaches a few steps on are asked for now:
            // a slanted line enters a new row of the image every few steps,
            // and waiting for each row to load costs more than the blend.
            const double later = start + (i + pixelFillLead + 0.5) * slope;
            if (std::abs(later) < 1e6) {
                const int side = pixelFloor(later);
                if constexpr (across)
                    put.ahead(i + pixelFillLead, side);
                else
                    put.ahead(side, i + pixelFillLead);
            }
        }
        const double reach = pixelFillStepReach(i, m0, m1, aEnd, bEnd);
        const double centre = start + (i + 0.5) * slope;
        if (!(std::abs(centre) < 1e6))
            continue;
        const int floor = pixelFloor(centre);
        const double far = centre - floor;
        const int nearCoverage = int(int((1 - far) * reach * 255 + 0.5) * opacity >> 8);
        const int farCoverage = int(int(far * reach * 255 + 0.5) * opacity >> 8);
        if constexpr (requires { put.template pair<across>(0, 0, 0, 0); }) {
            if (nearCoverage > 0 || farCoverage > 0) {
                if constexpr (across)
                    put.template pair<across>(i, floor, nearCoverage, farCoverage);
                else
                    put.template pair<across>(floor, i, nearCoverage, farCoverage);
            }
        } else {
            at(i, floor, nearCoverage);
            at(i, floor + 1, farCoverage);
        }
    }
}

template <typename Put> void pixelFillCoverLeg(const PixelFillLeg& leg, const QRect& clip, int opacity, Put&& put)
{
    QPointF a = leg.from;
    QPointF b = leg.to;
    bool aEnd = leg.fromEnd;
    bool bEnd = leg.toEnd;
    const bool across = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
    const auto m = [across](QPointF p) { return across ? p.x() : p.y(); };
    const auto n = [across](QPointF p) { return across ? p.y() : p.x(); };
    const auto at = [across, &put](int along, int side, int coverage) {
        if (coverage > 0)
            across ? put(along, side, coverage) : put(side, along, coverage);
    };
    if (m(a) > m(b)) {
        std::swap(a, b);
        std::swap(aEnd, bEnd);
    }
    // Pixels beyond the margin are never seen: the walk starts and stops
    // there, which also keeps far ends within integer range.
    const double alongMin = (across ? clip.left() : clip.top()) - 2;
    const double alongMax = (across ? clip.right() : clip.bottom()) + 3;
    double m0 = m(a);
    double m1 = m(b);
    if (m1 < alongMin || m0 > alongMax)
        return;
    if (n(a) == n(b)) {
        // The margin is whole pixels: cut to it first, then to whole pixels.
        m0 = std::max(m0, alongMin);
        m1 = std::min(m1, alongMax);
        if (!aEnd)
            m0 = pixelFloor(m0);
        if (!bEnd)
            m1 = pixelCeil(m1);
        const int gridAcross = int(std::floor((n(a) - 0.5) * 64));
        const int nearPixel = gridAcross >> 6;
        const int farShare = (gridAcross & 63) * 4;
        const int shares[2] = { 255 - farShare, farShare };
        const int first = pixelFloor(m0 * 64);
        const int last = pixelFloor(m1 * 64);
        if (first >= last)
            return;
        const int firstPixel = first >> 6;
        const int lastPixel = last >> 6;
        for (int side = 0; side < 2; ++side) {
            const int share = shares[side] * opacity >> 8;
            if (share <= 0)
                continue;
            if (firstPixel == lastPixel) {
                at(firstPixel, nearPixel + side, share * (last - first) >> 6);
                continue;
            }
            at(firstPixel, nearPixel + side, share * (64 - (first & 63)) >> 6);
            for (int along = firstPixel + 1; along < lastPixel; ++along)
                at(along, nearPixel + side, share);
            at(lastPixel, nearPixel + side, share * (last & 63) >> 6);
        }
        return;
    }
    const double slope = (n(b) - n(a)) / (m1 - m0);
    const int first = pixelFloor(std::max(m0, alongMin));
    const int last = pixelCeil(std::min(m1, alongMax + 1)) - 1;
    const double start = n(a) - 0.5 - m0 * slope;
    if (across)
        pixelFillWalk<true>(first, std::max(first, last), m0, m1, aEnd, bEnd, start, slope, opacity, put);
    else
        pixelFillWalk<false>(first, std::max(first, last), m0, m1, aEnd, bEnd, start, slope, opacity, put);
}

// The pixels of one figure blended at once at most, and the length along
// its main axis a leg is cut into so that a slanted one does not hold its
// whole bounding box.
constexpr qint64 pixelFillFigureArea = 64 * 64;
constexpr double pixelFillStretch = 64;

// Cells of a figure's mask, in device pixels; most figures' fit on the stack.
using PixelFillCells = QVarLengthArray<QPoint, 512>;

// A figure's mask of `width` × `height` pixels from `left`, `top` (device
// pixels), each keeping the larger share, its rows `stride` cells apart.
struct PixelFillMaskWriter {
    unsigned char* mask;
    qsizetype stride;
    int width;
    int height;
    int left;
    int top;
    // The cells written, to be blended: the two of a step along x (`downs`:
    // the second below the first) or along y (`rights`), and lone cells;
    // none when the whole mask is blended.
    PixelFillCells* downs;
    PixelFillCells* rights;
    PixelFillCells* singles;
    // The image the cells are blended into (its pixels inside `clip`),
    // asked for as they are written: the rest of the figure is walked
    // before they are blended.
    const unsigned char* image;
    qsizetype imageStride;
    QRect clip;

    void operator()(int x, int y, int coverage) const
    {
        if (uint(x - left) >= uint(width) || uint(y - top) >= uint(height))
            return;
        unsigned char& cell = mask[qsizetype(y - top) * stride + (x - left)];
        cell = std::max(cell, (unsigned char)std::min(coverage, 255));
        if (singles)
            singles->push_back(QPoint(x, y));
    }
};

// `colour` (premultiplied) over two pixels at once, the first at `pixel`
// and the second below it (`down`) or right of it, at their coverages, as
// pixelFillBlend blends each.
template <bool down>
Q_ALWAYS_INLINE void pixelFillBlendPair(unsigned char* pixel, qsizetype stride, uint32_t colour, int near, int far)
{
    auto* first = reinterpret_cast<uint32_t*>(pixel);
    auto* second = reinterpret_cast<uint32_t*>(pixel + (down ? stride : 4));
#ifdef __SSE2__
    const __m128i alpha = _mm_set_epi16(0, 0, 0, 0, short(far), short(far), short(near), short(near));
    const __m128i covered = pixelTimes4(_mm_set1_epi32(int(colour)), alpha);
    if constexpr (down) {
        const __m128i target = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(*first)), _mm_cvtsi32_si128(int(*second)));
        const __m128i blended = pixelOver4(covered, target);
        *first = uint32_t(_mm_cvtsi128_si32(blended));
        *second = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(blended, 4)));
    } else {
        const __m128i target = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(first), pixelOver4(covered, target));
    }
#else
    if (near > 0)
        pixelFillBlend(*first, colour, uint32_t(near));
    if (far > 0)
        pixelFillBlend(*second, colour, uint32_t(far));
#endif
}

// `yes` where `pick`, else `no`, without a branch: which way a short leg
// runs is as good as random.
Q_ALWAYS_INLINE double pixelFillPick(bool pick, double yes, double no)
{
    uint64_t first = 0;
    uint64_t second = 0;
    std::memcpy(&first, &yes, sizeof first);
    std::memcpy(&second, &no, sizeof second);
    const uint64_t chosen = (first & -uint64_t(pick)) | (second & (uint64_t(pick) - 1));
    double result = 0;
    std::memcpy(&result, &chosen, sizeof result);
    return result;
}

// The steps of a slanted leg into a figure's mask, as pixelFillWalk takes
// them (main axis x when `across`). Only a leg reaching an end of the
// figure (`ends`) has steps it does not cover whole; the others' reach is 1, and
// a product by 1 is left out.
template <bool across, bool ends>
void pixelFillMaskSteps(const PixelFillMaskWriter& mask, int first, int last, double m0, double m1, bool aEnd,
    bool bEnd, double start, double slope, int opacity)
{
    for (int i = first; i <= last; ++i) {
        double reach = 1;
        if constexpr (ends)
            reach = pixelFillStepReach(i, m0, m1, aEnd, bEnd);
        const double centre = start + (i + 0.5) * slope;
        if (!(std::abs(centre) < 1e6))
            continue;
        const int floor = pixelFloor(centre);
        const double far = centre - floor;
        const double nearShare = ends ? (1 - far) * reach : 1 - far;
        const double farShare = ends ? far * reach : far;
        const int nearCoverage = int(int(nearShare * 255 + 0.5) * opacity >> 8);
        const int farCoverage = int(int(farShare * 255 + 0.5) * opacity >> 8);
        const int x = across ? i : floor;
        const int y = across ? floor : i;
        if (uint(x - mask.left) >= uint(mask.width - (across ? 0 : 1))
            || uint(y - mask.top) >= uint(mask.height - (across ? 1 : 0))) {
            if (nearCoverage > 0)
                mask(x, y, nearCoverage);
            if (farCoverage > 0)
                mask(x + (across ? 0 : 1), y + (across ? 1 : 0), farCoverage);
            continue;
        }
        // Both shares are whole 1/255ths of at most 255.
        unsigned char* const cell = mask.mask + qsizetype(y - mask.top) * mask.stride + (x - mask.left);
        unsigned char& second = cell[across ? mask.stride : 1];
        cell[0] = std::max(cell[0], (unsigned char)nearCoverage);
        second = std::max(second, (unsigned char)farCoverage);
        PixelFillCells* const cells = across ? mask.downs : mask.rights;
        if (!cells)
            continue;
        cells->push_back(QPoint(x, y));
        if (pixelFillInside(mask.clip, x, y) && (!across || y < mask.clip.bottom())) {
            const unsigned char* const pixel = mask.image + y * mask.imageStride + qsizetype(x) * 4;
            pixelFillPrefetch(pixel);
            if constexpr (across)
                pixelFillPrefetch(pixel + mask.imageStride);
        }
    }
}

// pixelFillCoverLeg into a figure's mask, for a leg whose main axis is x
// (`across`) or y.
template <bool across>
void pixelFillMaskLeg(const PixelFillLeg& leg, const QRect& clip, int opacity, const PixelFillMaskWriter& mask)
{
    const double am = across ? leg.from.x() : leg.from.y();
    const double bm = across ? leg.to.x() : leg.to.y();
    const double an = across ? leg.from.y() : leg.from.x();
    const double bn = across ? leg.to.y() : leg.to.x();
    if (an == bn) {
        pixelFillCoverLeg(leg, clip, opacity, mask);
        return;
    }
    const bool swapped = am > bm;
    const double m0 = std::min(am, bm);
    const double m1 = std::max(am, bm);
    const double n0 = pixelFillPick(swapped, bn, an);
    const double n1 = pixelFillPick(swapped, an, bn);
    const bool aEnd = swapped ? leg.toEnd : leg.fromEnd;
    const bool bEnd = swapped ? leg.fromEnd : leg.toEnd;
    const double alongMin = (across ? clip.left() : clip.top()) - 2;
    const double alongMax = (across ? clip.right() : clip.bottom()) + 3;
    if (m1 < alongMin || m0 > alongMax)
        return;
    const double slope = (n1 - n0) / (m1 - m0);
    const int first = pixelFloor(std::max(m0, alongMin));
    const int last = std::max(first, pixelCeil(std::min(m1, alongMax + 1)) - 1);
    const double start = n0 - 0.5 - m0 * slope;
    if (aEnd || bEnd)
        pixelFillMaskSteps<across, true>(mask, first, last, m0, m1, aEnd, bEnd, start, slope, opacity);
    else
        pixelFillMaskSteps<across, false>(mask, first, last, m0, m1, false, false, start, slope, opacity);
}

#ifdef VELK_PIXEL_WIDE
// A figure's mask over `area` blended into the image eight cells a register
// (AVX2), each cell as pixelFillBlend blends it; a register of empty cells is
// passed over, and an empty cell among others keeps its pixel. Every cell
// the walks wrote is blended once at its share, as the laying of the cells
// one pair at a time does, in far fewer blends.
__attribute__((target("avx2"))) void pixelFillMaskWide(const unsigned char* mask, qsizetype stride, int left, int top,
    const QRect& area, unsigned char* bits, qsizetype imageStride, uint32_t colour)
{
    const __m256i lowChannels = _mm256_set1_epi32(0x00ff00ff);
    const __m256i spreading = _mm256_setr_epi8(
        0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i colours = _mm256_set1_epi32(int(colour));
    const __m256i colourLow = _mm256_and_si256(colours, lowChannels);
    const __m256i colourHigh = _mm256_and_si256(_mm256_srli_epi16(colours, 8), lowChannels);
    const int count = area.width();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const unsigned char* cells = mask + qsizetype(y - top) * stride + (area.left() - left);
        auto* pixels = reinterpret_cast<uint32_t*>(bits + y * imageStride) + area.left();
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            uint64_t eight = 0;
            std::memcpy(&eight, cells + i, sizeof eight);
            if (eight == 0)
                continue;
            const __m256i spread
                = _mm256_shuffle_epi8(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(qint64(eight))), spreading);
            const __m256i covered = _mm256_or_si256(
                pixelTimes16Spread(colourLow, spread), _mm256_slli_epi16(pixelTimes16Spread(colourHigh, spread), 8));
            const __m256i rest = _mm256_shuffle_epi8(
                _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(covered, 24)), spreading);
            auto* const at = reinterpret_cast<__m256i*>(pixels + i);
            const __m256i target = _mm256_loadu_si256(at);
            const __m256i low = pixelTimes16Spread(_mm256_and_si256(target, lowChannels), rest);
            const __m256i high = _mm256_slli_epi16(pixelTimes16Spread(_mm256_srli_epi16(target, 8), rest), 8);
            _mm256_storeu_si256(at, _mm256_add_epi32(covered, _mm256_or_si256(low, high)));
        }
        for (; i < count; ++i) {
            if (const unsigned char coverage = cells[i])
                pixelFillBlend(pixels[i], colour, coverage);
        }
    }
    _mm256_zeroupper();
}
#endif

// Legs of one figure gathered while their bounds stay small, covered into a
// scratch mask (each pixel keeping the larger share) and then blended, as
// the stroker makes one shape of a path.
class PixelFillFigure {
public:
    PixelFillFigure(
        unsigned char* bits, qsizetype stride, const QRect& clip, uint32_t colour, int opacity, bool wide = false)
        : _bits(bits)
        , _stride(stride)
        , _clip(clip)
        , _colour(colour)
        , _opacity(opacity)
        , _wide(wide)
    {
    }
    ~PixelFillFigure() { lay(); }
    // Room for `count` legs at once, rather than growing leg by leg.
    void reserve(std::size_t count)
    {
        _shallow.reserve(count);
        _steep.reserve(count);
    }
    PixelFillFigure(const PixelFillFigure&) = delete;
    PixelFillFigure& operator=(const PixelFillFigure&) = delete;

    // A leg in device pixels. Long legs are cut at whole pixels of their
    // main axis, so that no pixel is shared by two cuts.
    void add(QPointF a, QPointF b, bool aEnd, bool bEnd)
    {
        if (!pixelFillFinite(a) || !pixelFillFinite(b) || std::abs(a.x()) > 1e6 || std::abs(a.y()) > 1e6
            || std::abs(b.x()) > 1e6 || std::abs(b.y()) > 1e6)
            return;
        const bool across = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
        const double start = across ? a.x() : a.y();
        const double end = across ? b.x() : b.y();
        if (start == end && (across ? a.y() == b.y() : a.x() == b.x()))
            return;
        const double step = end > start ? pixelFillStretch : -pixelFillStretch;
        QPointF last = a;
        bool lastEnd = aEnd;
        for (double cut = pixelFloor(start / pixelFillStretch) * pixelFillStretch + (step > 0 ? step : 0);
             step > 0 ? cut < end : cut > end; cut += step) {
            if (step > 0 ? cut <= start : cut >= start)
                continue;
            const QPointF point = a + (b - a) * ((cut - start) / (end - start));
            place({ last, point, lastEnd, false }, across);
            last = point;
            lastEnd = false;
        }
        place({ last, b, lastEnd, bEnd }, across);
    }

    // The legs between consecutive `points` shifted by `shift`, the first
    // and last point ends of the figure, as add takes them one by one; each
    // point is checked and bounded once, for both of its legs.
    void addPath(std::span<const QPointF> points, QPointF shift)
    {
        struct Corner {
            QPointF at;
            bool usable = false;
            int left = 0;
            int top = 0;
            int right = 0;
            int bottom = 0;
        };
        const auto corner = [shift](QPointF point) {
            Corner c { point + shift };
            c.usable = pixelFillFinite(c.at) && std::abs(c.at.x()) <= 1e6 && std::abs(c.at.y()) <= 1e6;
            if (c.usable) {
                c.left = pixelFloor(c.at.x());
                c.top = pixelFloor(c.at.y());
                c.right = pixelCeil(c.at.x());
                c.bottom = pixelCeil(c.at.y());
            }
            return c;
        };
        if (points.size() < 2)
            return;
        Corner previous = corner(points[0]);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const Corner next = corner(points[i]);
            const bool aEnd = i == 1;
            const bool bEnd = i + 1 == points.size();
            const QPointF a = previous.at;
            const QPointF b = next.at;
            if (previous.usable && next.usable) {
                const bool across = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
                // Within one stretch of the main axis no cut falls between
                // the ends: the whole pixels there say so, as the stretch is
                // 64 whole pixels long. A leg of no length draws nothing
                // (compared exactly: the points' own comparison lets tiny
                // differences pass).
                static_assert(pixelFillStretch == 64);
                // Picked without a branch: a path's legs turn from one main
                // axis to the other at random.
                const int pick = -int(across);
                const int start = ((previous.left ^ previous.top) & pick) ^ previous.top;
                const int end = ((next.left ^ next.top) & pick) ^ next.top;
                if (start >> 6 != end >> 6)
                    add(a, b, aEnd, bEnd);
                else if (a.x() != b.x() || a.y() != b.y())
                    put({ a, b, aEnd, bEnd }, across, std::min(previous.left, next.left) - 1,
                        std::min(previous.top, next.top) - 1, std::max(previous.right, next.right) + 1,
                        std::max(previous.bottom, next.bottom) + 1);
            }
            previous = next;
        }
    }

private:
    void place(const PixelFillLeg& leg, bool across)
    {
        // A pixel of room on every side: the covered pixels beside the line.
        // Worked out here in whole numbers: the library's rectangle
        // operations are calls, paid for every leg.
        put(leg, across, pixelFloor(std::min(leg.from.x(), leg.to.x())) - 1,
            pixelFloor(std::min(leg.from.y(), leg.to.y())) - 1, pixelCeil(std::max(leg.from.x(), leg.to.x())) + 1,
            pixelCeil(std::max(leg.from.y(), leg.to.y())) + 1);
    }

    // A leg with its box, a pixel wider on every side than the leg.
    void put(const PixelFillLeg& leg, bool across, int left, int top, int right, int bottom)
    {
        if (right < _clip.left() || left > _clip.right() || bottom < _clip.top() || top > _clip.bottom())
            return;
        const QRect box(QPoint(left, top), QPoint(right, bottom));
        if (_shallow.empty() && _steep.empty()) {
            _bounds = box;
        } else {
            const QRect grown(QPoint(std::min(left, _bounds.left()), std::min(top, _bounds.top())),
                QPoint(std::max(right, _bounds.right()), std::max(bottom, _bounds.bottom())));
            if (qint64(grown.width()) * grown.height() > pixelFillFigureArea) {
                lay();
                _bounds = box;
            } else {
                _bounds = grown;
            }
        }
        (across ? _shallow : _steep).push_back(leg);
    }

    void lay()
    {
        const QRect area = _bounds & _clip;
        if ((_shallow.empty() && _steep.empty()) || area.isEmpty()) {
            _shallow.clear();
            _steep.clear();
            return;
        }
        const qsizetype stride = _bounds.width();
        const std::size_t cells = std::size_t(stride) * std::size_t(_bounds.height());
        unsigned char* mask = _cells.data();
        if (cells > _cells.size()) {
            _spare.resize(cells);
            mask = _spare.data();
        }
        std::memset(mask, 0, cells);
        const int left = _bounds.left();
        const int top = _bounds.top();
        _downs.clear();
        _rights.clear();
        _singles.clear();
        PixelFillMaskWriter writer { mask, stride, _bounds.width(), _bounds.height(), left, top, &_downs, &_rights,
            &_singles, _bits, _stride, _clip };
        // The whole mask is blended in wide lanes: the cells need no list.
        if (_wide)
            writer.downs = writer.rights = writer.singles = nullptr;
        // Legs of one main axis after another: a figure's legs take turns
        // at random, and each turn would be a missed prediction.
        for (const PixelFillLeg& leg : _shallow)
            pixelFillMaskLeg<true>(leg, _clip, _opacity, writer);
        for (const PixelFillLeg& leg : _steep)
            pixelFillMaskLeg<false>(leg, _clip, _opacity, writer);
        _shallow.clear();
        _steep.clear();
#ifdef VELK_PIXEL_WIDE
        if (_wide) {
            pixelFillMaskWide(mask, stride, left, top, area, _bits, _stride, _colour);
            return;
        }
#endif
        // Only the cells the walks wrote are laid, each once at the larger
        // share: its cell is cleared as it is blended, so a later step
        // reaching it blends nothing more, and a step whose cells are both
        // laid already is passed over.
        const auto take = [&](int x, int y) {
            unsigned char& cell = mask[qsizetype(y - top) * stride + (x - left)];
            const int coverage = cell;
            cell = 0;
            return coverage;
        };
        const auto one = [&](int x, int y, int coverage) {
            if (coverage > 0 && pixelFillInside(area, x, y))
                pixelFillBlend(reinterpret_cast<uint32_t*>(_bits + y * _stride)[x], _colour, uint32_t(coverage));
        };
        for (const QPoint& cell : _downs) {
            const int x = cell.x();
            const int y = cell.y();
            const int near = take(x, y);
            const int far = take(x, y + 1);
            if ((near | far) == 0)
                continue;
            if (x >= area.left() && x <= area.right() && y >= area.top() && y < area.bottom()) {
                pixelFillBlendPair<true>(_bits + y * _stride + qsizetype(x) * 4, _stride, _colour, near, far);
            } else {
                one(x, y, near);
                one(x, y + 1, far);
            }
        }
        for (const QPoint& cell : _rights) {
            const int x = cell.x();
            const int y = cell.y();
            const int near = take(x, y);
            const int far = take(x + 1, y);
            if ((near | far) == 0)
                continue;
            if (x >= area.left() && x < area.right() && y >= area.top() && y <= area.bottom()) {
                pixelFillBlendPair<false>(_bits + y * _stride + qsizetype(x) * 4, _stride, _colour, near, far);
            } else {
                one(x, y, near);
                one(x + 1, y, far);
            }
        }
        for (const QPoint& cell : _singles)
            one(cell.x(), cell.y(), take(cell.x(), cell.y()));
    }

    unsigned char* _bits;
    qsizetype _stride;
    QRect _clip;
    uint32_t _colour;
    int _opacity;
    bool _wide;
    // Legs along x and along y, covered one kind after the other.
    std::vector<PixelFillLeg> _shallow;
    std::vector<PixelFillLeg> _steep;
    QRect _bounds;
    std::array<unsigned char, 8192> _cells;
    std::vector<unsigned char> _spare;
    PixelFillCells _downs;
    PixelFillCells _rights;
    PixelFillCells _singles;
};

// The share of full coverage a thin pen gives, in 1/256ths; 0 px is the
// cosmetic 1 px. None for wider or unreadable pens.
std::optional<int> pixelFillOpacity(double width)
{
    if (!(width >= 0 && width <= 1))
        return std::nullopt;
    return width == 0 ? 256 : int(width * 256);
}

} // namespace

ChartPixelFill::ChartPixelFill(QPainter& canvas) : _canvas(canvas)
{
    pixelBaselineLanes();
    if (!canvas.testRenderHint(QPainter::Antialiasing))
        return;
    const std::optional<DirectImagePixels> pixels = directImagePixels(canvas);
    if (!pixels)
        return;
    _wideFills = wideLanes();
    _bits = pixels->bits;
    _stride = pixels->stride;
    _dx = pixels->dx;
    _dy = pixels->dy;
    _clip = pixels->clip;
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
    const int middleCount = lastDrawnColumn - firstColumn - (lastDrawnColumn == lastColumn ? 1 : 0);
    const auto inks = [&](int rowShare) {
        const auto cover = [rowShare](int columnShare) {
            const qint64 share = qint64(columnShare) * rowShare >> 16;
            return int(share * 255 >> 16);
        };
        return std::array<PixelFillInk, 3> { pixelFillInk(premultiplied, cover(leftShare)),
            pixelFillInk(premultiplied, cover(pixelFillOne)), pixelFillInk(premultiplied, cover(rightShare)) };
    };
    // Rows long enough for whole lanes take them where the processor has
    // them.
    [[maybe_unused]] const bool wide = middleCount >= 8 && _wideFills;
    // Rows the box covers whole all blend alike; worked out at the first such
    // row, since a thin box may have none.
    std::optional<std::array<PixelFillInk, 3>> whole;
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
        if (row + pixelFillRowsAhead <= std::min(lastRow, _clip.bottom()))
            pixelFillPrefetchRun(_bits + (row + pixelFillRowsAhead) * _stride, firstColumn, lastDrawnColumn);
        auto* pixels = reinterpret_cast<uint32_t*>(_bits + row * _stride);
        if (rowShare == pixelFillOne && !whole)
            whole = inks(pixelFillOne);
        const std::array<PixelFillInk, 3> edge = rowShare == pixelFillOne ? *whole : inks(rowShare);
        pixelFillInkSpan(pixels + firstColumn, 1, edge[0]);
        if (firstColumn == lastColumn)
            continue;
#ifdef VELK_PIXEL_WIDE
        if (wide)
            pixelFillInkSpanWide(pixels + firstColumn + 1, middleCount, edge[1]);
        else
#endif
            pixelFillInkSpan(pixels + firstColumn + 1, middleCount, edge[1]);
        if (lastColumn <= _clip.right())
            pixelFillInkSpan(pixels + lastColumn, 1, edge[2]);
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
            const uint32_t covered = share >= 255 ? premultiplied : pixelTimes(premultiplied, uint32_t(share));
            const uint32_t rest = 255 - (covered >> 24);
            auto* pixel = at(begin);
            const qsizetype step = _stride / qsizetype(sizeof(uint32_t));
            for (int along = begin; along <= stop; ++along, pixel += step)
                *pixel = rest == 0 ? covered : covered + pixelTimes(*pixel, rest);
        }
        end(lastPixel, last & 63);
    }
    return true;
}

std::optional<int> ChartPixelFill::thinPen(const QColor& colour, double width) const
{
    const std::optional<int> opacity = pixelFillOpacity(width);
    if (!_bits || !opacity || !colour.isValid())
        return std::nullopt;
    return _clip.isEmpty() || colour.alpha() == 0 ? 0 : *opacity;
}

namespace {

// Blends each pixel a walk covers straight into the image, asking ahead for
// the pixels the walk is about to reach: the one nearest the line and the
// one below it, which a shallow line covers as well.
struct PixelFillBlender {
    unsigned char* bits;
    qsizetype stride;
    QRect clip;
    uint32_t colour;

    void operator()(int x, int y, int coverage) const
    {
        if (pixelFillInside(clip, x, y))
            pixelFillBlend(
                reinterpret_cast<uint32_t*>(bits + y * stride)[x], colour, uint32_t(std::min(coverage, 255)));
    }
    // The two pixels of a step of a walk along x (`down`: (x, y) and
    // (x, y + 1)) or along y ((x, y) and (x + 1, y)), blended together.
    template <bool down> void pair(int x, int y, int near, int far) const
    {
#ifdef __SSE2__
        if (x >= clip.left() && x + (down ? 0 : 1) <= clip.right() && y >= clip.top()
            && y + (down ? 1 : 0) <= clip.bottom()) {
            auto* first = reinterpret_cast<uint32_t*>(bits + y * stride) + x;
            const __m128i alpha = _mm_set_epi16(0, 0, 0, 0, short(far), short(far), short(near), short(near));
            const __m128i covered = pixelTimes4(_mm_set1_epi32(int(colour)), alpha);
            if constexpr (down) {
                auto* second = reinterpret_cast<uint32_t*>(bits + (y + 1) * stride) + x;
                const __m128i target
                    = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(*first)), _mm_cvtsi32_si128(int(*second)));
                const __m128i blended = pixelOver4(covered, target);
                *first = uint32_t(_mm_cvtsi128_si32(blended));
                *second = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(blended, 4)));
            } else {
                const __m128i target = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(first), pixelOver4(covered, target));
            }
            return;
        }
#endif
        if (near > 0)
            (*this)(x, y, near);
        if (far > 0)
            (*this)(x + (down ? 0 : 1), y + (down ? 1 : 0), far);
    }
    void ahead(int x, int y) const
    {
        if (!pixelFillInside(clip, x, y) || y >= clip.bottom())
            return;
        const unsigned char* pixel = bits + y * stride + qsizetype(x) * 4;
        pixelFillPrefetch(pixel);
        pixelFillPrefetch(pixel + stride);
    }
};

// The most steps along its main axis a leg takes pixelFillShortLeg: a dash
// of 4 px meets at most five pixels there.
constexpr int pixelFillShortSteps = 5;

// The steps `from` to `to` of a slanted leg ending at both ends, its pixels
// all inside the clip, each blended as a pair as pixelFillCoverLeg blends
// it.
template <bool across>
Q_ALWAYS_INLINE void pixelFillInsideSteps(
    const PixelFillBlender& put, int from, int to, double m0, double m1, double start, double slope, int opacity)
{
    for (int i = from; i <= to; ++i) {
        const double reach = pixelFillStepReach(i, m0, m1, true, true);
        const double centre = start + (i + 0.5) * slope;
        const int floor = pixelFloor(centre);
        const double far = centre - floor;
        const int nearCoverage = int(int((1 - far) * reach * 255 + 0.5) * opacity >> 8);
        const int farCoverage = int(int(far * reach * 255 + 0.5) * opacity >> 8);
        if (nearCoverage > 0 || farCoverage > 0) {
            const int x = across ? i : floor;
            const int y = across ? floor : i;
            pixelFillBlendPair<across>(
                put.bits + y * put.stride + qsizetype(x) * 4, put.stride, put.colour, nearCoverage, farCoverage);
        }
    }
}

#ifdef VELK_PIXEL_WIDE
// A leg's start, slope and ends along x, in every lane.
struct PixelFillShallowLeg {
    __m256d starts;
    __m256d slopes;
    __m256d froms;
    __m256d tos;
};

// Four steps' floors and shares from step `along` on, each rounded as the
// scalar walk rounds it.
__attribute__((target("avx2"))) Q_ALWAYS_INLINE void pixelFillShallowSteps(
    const PixelFillShallowLeg& leg, __m256d along, __m128i& floors, __m128i& nears, __m128i& fars)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d full = _mm256_set1_pd(255);
    const __m256d centre = _mm256_add_pd(leg.starts, _mm256_mul_pd(_mm256_add_pd(along, half), leg.slopes));
    const __m256d down = _mm256_floor_pd(centre);
    const __m256d far = _mm256_sub_pd(centre, down);
    // A step wholly inside the leg reaches exactly 1 this way too.
    __m256d reach = _mm256_sub_pd(_mm256_min_pd(_mm256_add_pd(along, one), leg.tos), _mm256_max_pd(along, leg.froms));
    reach = _mm256_min_pd(_mm256_max_pd(reach, zero), one);
    floors = _mm256_cvttpd_epi32(down);
    nears
        = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, far), reach), full), half));
    fars = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(far, reach), full), half));
}

// The steps along x of a slanted leg as pixelFillInsideSteps lays them, eight
// at a time (AVX2): the shares of each step worked out lane by lane with the
// same numbers, and every row the eight steps reach blended as one register
// of pixels, where a pixel no step of the row reaches takes no coverage and
// keeps its value. A dash's steps are then two or three blends rather than
// five, and its set-up is no longer a chain of scalar conversions per step.
__attribute__((target("avx2"))) void pixelFillShallowWide(
    const PixelFillBlender& put, int first, int last, double m0, double m1, double start, double slope, int opacity)
{
    const PixelFillShallowLeg steps { _mm256_set1_pd(start), _mm256_set1_pd(slope), _mm256_set1_pd(m0),
        _mm256_set1_pd(m1) };
    const __m256d counting = _mm256_setr_pd(0, 1, 2, 3);
    const __m256i opacities = _mm256_set1_epi32(opacity);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i lowChannels = _mm256_set1_epi32(0x00ff00ff);
    // Each pixel's lowest byte into all four of its bytes: a share times 257
    // in both halves, as pixelTimes16Spread takes it.
    const __m256i spreading = _mm256_setr_epi8(
        0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i colour = _mm256_set1_epi32(int(put.colour));
    const __m256i colourLow = _mm256_and_si256(colour, lowChannels);
    const __m256i colourHigh = _mm256_and_si256(_mm256_srli_epi16(colour, 8), lowChannels);
    const int right = put.clip.right();
    for (int x = first; x <= last; x += 8) {
        if (x + 7 > right) {
            // The register would reach past the clip.
            _mm256_zeroupper();
            pixelFillInsideSteps<true>(put, x, last, m0, m1, start, slope, opacity);
            return;
        }
        const __m256d along = _mm256_add_pd(_mm256_set1_pd(double(x)), counting);
        __m128i floorsLow, nearsLow, farsLow, floorsHigh, nearsHigh, farsHigh;
        pixelFillShallowSteps(steps, along, floorsLow, nearsLow, farsLow);
        pixelFillShallowSteps(steps, _mm256_add_pd(along, _mm256_set1_pd(4)), floorsHigh, nearsHigh, farsHigh);
        const __m256i floors = _mm256_set_m128i(floorsHigh, floorsLow);
        // Lanes past the leg's last step take no coverage.
        const __m256i taken = _mm256_cmpgt_epi32(_mm256_set1_epi32(last - x + 1), lanes);
        const __m256i nears = _mm256_and_si256(
            taken, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_set_m128i(nearsHigh, nearsLow), opacities), 8));
        const __m256i fars = _mm256_and_si256(
            taken, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_set_m128i(farsHigh, farsLow), opacities), 8));
        // The floors grow or fall with the step: the chunk's end steps bound
        // its rows.
        alignas(32) int floorAt[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(floorAt), floors);
        const int end = std::min(last - x, 7);
        const int top = std::min(floorAt[0], floorAt[end]);
        const int bottom = std::max(floorAt[0], floorAt[end]) + 1;
        unsigned char* pixel = put.bits + top * put.stride + qsizetype(x) * 4;
        for (int row = top; row <= bottom; ++row, pixel += put.stride) {
            const __m256i coverage
                = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi32(floors, _mm256_set1_epi32(row)), nears),
                    _mm256_and_si256(_mm256_cmpeq_epi32(floors, _mm256_set1_epi32(row - 1)), fars));
            const __m256i spread = _mm256_shuffle_epi8(coverage, spreading);
            const __m256i covered = _mm256_or_si256(
                pixelTimes16Spread(colourLow, spread), _mm256_slli_epi16(pixelTimes16Spread(colourHigh, spread), 8));
            const __m256i rest = _mm256_shuffle_epi8(
                _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(covered, 24)), spreading);
            auto* const at = reinterpret_cast<__m256i*>(pixel);
            const __m256i target = _mm256_loadu_si256(at);
            const __m256i low = pixelTimes16Spread(_mm256_and_si256(target, lowChannels), rest);
            const __m256i high = _mm256_slli_epi16(pixelTimes16Spread(_mm256_srli_epi16(target, 8), rest), 8);
            _mm256_storeu_si256(at, _mm256_add_epi32(covered, _mm256_or_si256(low, high)));
        }
    }
    _mm256_zeroupper();
}
#endif

// A slanted leg ending at both ends, in device pixels, blended as
// pixelFillCoverLeg blends it through `put`, when all its pixels lie inside
// the clip and it takes at most pixelFillShortSteps steps along its main
// axis, or any number along x with `wide` lanes; false, drawing nothing,
// otherwise. A dashed line is thousands of such legs, and the general walk's
// set-up and its checks of every step cost more than the few blends of
// each. Along its main axis (x when `across`) the leg runs from `m0` to
// `m1`, and across it from `n0` to `n1`.
template <bool across>
bool pixelFillShortLeg(
    const PixelFillBlender& put, double m0, double m1, double n0, double n1, int opacity, [[maybe_unused]] bool wide)
{
    if (m0 > m1) {
        std::swap(m0, m1);
        std::swap(n0, n1);
    }
    const QRect& clip = put.clip;
    const double alongMin = (across ? clip.left() : clip.top()) - 2;
    const double alongMax = (across ? clip.right() : clip.bottom()) + 3;
    if (m1 < alongMin || m0 > alongMax || n0 == n1)
        return false;
    const double slope = (n1 - n0) / (m1 - m0);
    const int first = pixelFloor(std::max(m0, alongMin));
    const int last = std::max(first, pixelCeil(std::min(m1, alongMax + 1)) - 1);
#ifdef VELK_PIXEL_WIDE
    wide = wide && across;
#else
    wide = false;
#endif
    if (last - first >= pixelFillShortSteps && !wide)
        return false;
    const double start = n0 - 0.5 - m0 * slope;
    // Each step's centre is rounded from the same start and slope, so it
    // grows (or falls) with the step: the end steps bound the pixels across.
    const double firstCentre = start + (first + 0.5) * slope;
    const double lastCentre = start + (last + 0.5) * slope;
    if (!(std::abs(firstCentre) < 1e6) || !(std::abs(lastCentre) < 1e6))
        return false;
    const int low = pixelFloor(std::min(firstCentre, lastCentre));
    const int high = pixelFloor(std::max(firstCentre, lastCentre)) + 1;
    if (first < (across ? clip.left() : clip.top()) || last > (across ? clip.right() : clip.bottom())
        || low < (across ? clip.top() : clip.left()) || high > (across ? clip.bottom() : clip.right()))
        return false;
#ifdef VELK_PIXEL_WIDE
    if (wide) {
        pixelFillShallowWide(put, first, last, m0, m1, start, slope, opacity);
        return true;
    }
#endif
    pixelFillInsideSteps<across>(put, first, last, m0, m1, start, slope, opacity);
    return true;
}

} // namespace

bool ChartPixelFill::lines(std::span<const QLineF> lines, const QColor& colour, double width)
{
    // The painter's fills between two calls may have left the wide
    // registers' halves dirty again.
    pixelBaselineLanes();
    const std::optional<int> opacity = thinPen(colour, width);
    if (!opacity || *opacity == 0)
        return opacity.has_value();
    const uint32_t premultiplied = colour.rgba64().premultiplied().toArgb32();
    const QPointF shift(_dx, _dy);
    for (const QLineF& line : lines) {
        // Lines along the grid as spans; the others pixel by pixel. Each is
        // blended by itself, so where two cross both show.
        const PixelFillBlender put { _bits, _stride, _clip, premultiplied };
        if (line.x1() != line.x2() && line.y1() != line.y2()) {
            // Slanted, so not a hairline; short ones (a dashed line's
            // dashes) are set up at once.
            const QPointF from = line.p1() + shift;
            const QPointF to = line.p2() + shift;
            if (!pixelFillFinite(from) || !pixelFillFinite(to))
                continue;
            const bool shallow = std::abs(to.x() - from.x()) >= std::abs(to.y() - from.y());
            if (shallow ? pixelFillShortLeg<true>(put, from.x(), to.x(), from.y(), to.y(), *opacity, _wideFills)
                        : pixelFillShortLeg<false>(put, from.y(), to.y(), from.x(), to.x(), *opacity, _wideFills))
                continue;
        } else if (hairline(line, colour, width == 0 ? 1 : width)) {
            continue;
        }
        const PixelFillLeg leg { line.p1() + shift, line.p2() + shift };
        if (!pixelFillFinite(leg.from) || !pixelFillFinite(leg.to))
            continue;
        pixelFillCoverLeg(leg, _clip, *opacity, put);
    }
    return true;
}

namespace {

// An upright line in device pixels: the first of the two pixel rows (or
// columns) across it that share its coverage, and the first and last pixel
// along it.
struct PixelFillUpright {
    QLineF line; // in the painter's coordinates
    bool level = false;
    int across = 0;
    int first = 0;
    int last = 0;
    double from = 0; // where it is drawn from and to, cut short at corners
    double to = 0;
};

} // namespace

bool ChartPixelFill::frame(std::span<const QLineF> lines, const QColor& colour, double width, int opacity)
{
    // Upright lines that meet only at their ends, as the sides of a box do:
    // each is written as spans, and only the few pixels around a corner,
    // where two of them meet, go through a mask that keeps the larger share.
    constexpr std::size_t most = 8;
    if (lines.size() > most)
        return false;
    std::array<PixelFillUpright, most> sides;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QLineF& line = lines[i];
        const bool level = line.y1() == line.y2();
        if (!level && line.x1() != line.x2())
            return false;
        const double across = level ? line.y1() + _dy : line.x1() + _dx;
        const double from = level ? std::min(line.x1(), line.x2()) : std::min(line.y1(), line.y2());
        const double to = level ? std::max(line.x1(), line.x2()) : std::max(line.y1(), line.y2());
        const double shift = level ? _dx : _dy;
        if (!std::isfinite(across) || !std::isfinite(from) || !std::isfinite(to) || std::abs(across) > 1e6
            || std::abs(from + shift) > 1e6 || std::abs(to + shift) > 1e6)
            return false;
        sides[i] = { line, level, int(std::floor((across - 0.5) * 64)) >> 6, int(std::floor(from + shift)),
            int(std::floor(to + shift)), from, to };
    }
    std::array<QRect, most * most / 4> corners;
    std::size_t cornerCount = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = 0; j < lines.size(); ++j) {
            PixelFillUpright& one = sides[i];
            PixelFillUpright& other = sides[j];
            if (i == j)
                continue;
            const bool apart = other.across > one.last + 1 || other.across + 1 < one.first
                || one.across > other.last + 1 || one.across + 1 < other.first;
            if (one.level == other.level) {
                // Parallel lines sharing pixels are left to the mask.
                if (i < j && std::abs(one.across - other.across) <= 1 && one.first <= other.last + 1
                    && other.first <= one.last + 1)
                    return false;
                continue;
            }
            if (apart)
                continue;
            // They meet: a block of 4 × 4 pixels around the crossing is
            // theirs alone, and must lie at an end of both.
            const int start = other.across - 1;
            const int end = other.across + 2;
            const double shift = one.level ? _dx : _dy;
            if (one.first >= start && one.last <= end)
                one.to = one.from; // wholly inside the block
            else if (one.first >= start)
                one.from = std::max(one.from, end + 1 - shift);
            else if (one.last <= end)
                one.to = std::min(one.to, start - shift);
            else
                return false;
            // Each meeting is seen from both lines: its block is kept once.
            if (one.level) {
                if (cornerCount == corners.size())
                    return false;
                corners[cornerCount++] = QRect(other.across - 1, one.across - 1, 4, 4);
            }
        }
    }
    for (std::size_t i = 0; i < cornerCount; ++i) {
        for (std::size_t j = i + 1; j < cornerCount; ++j) {
            if (corners[i].intersects(corners[j]))
                return false;
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const PixelFillUpright& side = sides[i];
        if (!(side.to > side.from))
            continue;
        const QLineF line = side.level ? QLineF(side.from, side.line.y1(), side.to, side.line.y1())
                                       : QLineF(side.line.x1(), side.from, side.line.x1(), side.to);
        hairline(line, colour, width);
    }
    const uint32_t premultiplied = colour.rgba64().premultiplied().toArgb32();
    const QPointF shift(_dx, _dy);
    for (std::size_t i = 0; i < cornerCount; ++i) {
        const QRect block = corners[i] & _clip;
        if (block.isEmpty())
            continue;
        // The block's own mask: each pixel keeps the larger share of the
        // lines meeting there.
        std::array<unsigned char, 16> mask {};
        for (const QLineF& line : lines) {
            const PixelFillLeg leg { line.p1() + shift, line.p2() + shift };
            pixelFillCoverLeg(leg, block, opacity, [&](int x, int y, int coverage) {
                if (!pixelFillInside(block, x, y))
                    return;
                unsigned char& cell = mask[std::size_t((y - corners[i].top()) * 4 + (x - corners[i].left()))];
                cell = std::max(cell, (unsigned char)std::min(coverage, 255));
            });
        }
        for (int y = block.top(); y <= block.bottom(); ++y) {
            auto* pixels = reinterpret_cast<uint32_t*>(_bits + y * _stride);
            for (int x = block.left(); x <= block.right(); ++x) {
                if (const unsigned char coverage
                    = mask[std::size_t((y - corners[i].top()) * 4 + (x - corners[i].left()))])
                    pixelFillBlend(pixels[x], premultiplied, coverage);
            }
        }
    }
    return true;
}

bool ChartPixelFill::shape(std::span<const QLineF> lines, const QColor& colour, double width)
{
    const std::optional<int> opacity = thinPen(colour, width);
    if (!opacity || *opacity == 0)
        return opacity.has_value();
    if (frame(lines, colour, width == 0 ? 1 : width, *opacity))
        return true;
    PixelFillFigure figure(_bits, _stride, _clip, colour.rgba64().premultiplied().toArgb32(), *opacity, _wideFills);
    const QPointF shift(_dx, _dy);
    for (const QLineF& line : lines)
        figure.add(line.p1() + shift, line.p2() + shift, true, true);
    return true;
}

bool ChartPixelFill::polyline(std::span<const QPointF> points, const QColor& colour, double width)
{
    const std::optional<int> opacity = thinPen(colour, width);
    if (!opacity || *opacity == 0)
        return opacity.has_value();
    PixelFillFigure figure(_bits, _stride, _clip, colour.rgba64().premultiplied().toArgb32(), *opacity, _wideFills);
    figure.reserve(points.size());
    figure.addPath(points, QPointF(_dx, _dy));
    return true;
}

namespace {

// The most pixels a polygon spans either way to be filled here: its area
// accumulates in a buffer on the stack.
constexpr int pixelFillPolygonSpan = 64;

// Adds the signed area the edge from `a` to `b` (in pixels from the buffer's
// corner) leaves to the right of it in every row it crosses: summed along a
// row, the areas of all edges give each pixel's covered share. Rows of
// `accumulated` have two spare columns at the right, for an edge along the
// polygon's right side.
void pixelFillPolygonEdge(double* accumulated, int columns, int rows, QPointF a, QPointF b)
{
    if (a.y() == b.y())
        return;
    const double direction = a.y() < b.y() ? 1 : -1;
    if (a.y() > b.y())
        std::swap(a, b);
    const double step = (b.x() - a.x()) / (b.y() - a.y());
    double x = a.x();
    const int last = std::min(rows, int(std::ceil(b.y())));
    for (int row = std::max(0, int(a.y())); row < last; ++row) {
        double* line = accumulated + std::size_t(row) * std::size_t(columns + 2);
        const double height = std::min(row + 1.0, b.y()) - std::max(double(row), a.y());
        const double next = x + step * height;
        addCoverageRowArea(line, x, next, height * direction);
        x = next;
    }
}

} // namespace

bool ChartPixelFill::polygon(std::span<const QPointF> points, const QColor& colour)
{
    if (!_bits || !colour.isValid() || points.size() < 3)
        return false;
    // On the rasteriser's grid, in device pixels.
    std::array<QPointF, 8> grid;
    if (points.size() > grid.size())
        return false;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = points[i].x() + _dx;
        const double y = points[i].y() + _dy;
        if (!(std::abs(x) < 1e6) || !(std::abs(y) < 1e6))
            return false;
        grid[i] = QPointF(int(x * 64) / 64.0, int(y * 64) / 64.0);
        left = i == 0 ? grid[i].x() : std::min(left, grid[i].x());
        right = i == 0 ? grid[i].x() : std::max(right, grid[i].x());
        top = i == 0 ? grid[i].y() : std::min(top, grid[i].y());
        bottom = i == 0 ? grid[i].y() : std::max(bottom, grid[i].y());
    }
    const int firstColumn = pixelFloor(left);
    const int firstRow = pixelFloor(top);
    const int columns = int(std::ceil(right)) - firstColumn;
    const int rows = int(std::ceil(bottom)) - firstRow;
    if (columns > pixelFillPolygonSpan || rows > pixelFillPolygonSpan)
        return false;
    if (colour.alpha() == 0 || columns <= 0 || rows <= 0
        || !QRect(firstColumn, firstRow, columns, rows).intersects(_clip))
        return true;
    const int fromRow = std::max(firstRow, _clip.top());
    const int toRow = std::min(firstRow + rows - 1, _clip.bottom());
    const int fromColumn = std::max(firstColumn, _clip.left());
    const int toColumn = std::min(firstColumn + columns - 1, _clip.right());
    // The image rows load while the edges are summed.
    for (int y = fromRow; y <= toRow; ++y)
        pixelFillPrefetchRun(_bits + y * _stride, fromColumn, toColumn);
    std::array<double, std::size_t(pixelFillPolygonSpan + 2) * pixelFillPolygonSpan> accumulated;
    std::fill_n(accumulated.begin(), std::size_t(columns + 2) * std::size_t(rows), 0.0);
    const QPointF corner(firstColumn, firstRow);
    for (std::size_t i = 0; i < points.size(); ++i)
        pixelFillPolygonEdge(
            accumulated.data(), columns, rows, grid[i] - corner, grid[(i + 1) % points.size()] - corner);
    const uint32_t premultiplied = colour.rgba64().premultiplied().toArgb32();
    // Each row's coverage is summed first and then blended as one run, four
    // pixels at a time.
    std::array<unsigned char, pixelFillPolygonSpan> coverages;
    for (int y = fromRow; y <= toRow; ++y) {
        const double* line = accumulated.data() + std::size_t(y - firstRow) * std::size_t(columns + 2);
        double sum = 0;
        for (int x = firstColumn; x <= toColumn; ++x) {
            sum += line[x - firstColumn];
            if (x >= fromColumn)
                coverages[std::size_t(x - fromColumn)]
                    = (unsigned char)std::min(255, int(std::min(std::abs(sum), 1.0) * 256));
        }
        pixelFillBlendRow(reinterpret_cast<uint32_t*>(_bits + y * _stride) + fromColumn, coverages.data(),
            toColumn - fromColumn + 1, premultiplied);
    }
    return true;
}

bool ChartPixelFill::dashes(
    double y, double from, double to, double dash, double period, const QColor& colour, double width)
{
    pixelBaselineLanes();
    const std::optional<int> opacity = thinPen(colour, width);
    if (!opacity || *opacity == 0)
        return opacity.has_value();
    if (!(to > from) || !(dash > 0) || !(period > 0) || !std::isfinite(y) || !std::isfinite(from) || !std::isfinite(to))
        return true;
    // Dashes outside the clip are skipped whole, keeping the pattern.
    const double left = _clip.left() - _dx - 2;
    const double right = _clip.right() + 1 - _dx + 2;
    if (from < left)
        from += std::floor((left - from) / period) * period;
    to = std::min(to, right);
    const double pen = width == 0 ? 1 : width;
    // Counted in whole periods, so a period lost in the magnitude of `from`
    // cannot stall the walk.
    const double count = std::min(std::ceil((to - from) / period), right - left + 2);
    for (double k = 0; k < count; ++k) {
        const double start = from + k * period;
        if (start >= to)
            break;
        hairline(QLineF(start, y, std::min(start + dash, to), y), colour, pen);
    }
    return true;
}

void ChartPixelFill::blendRows(int y, int rows, std::span<const CoverageRun> runs, quint32 colour)
{
    const int firstRow = std::max(y, _clip.top());
    const int lastRow = std::min(y + rows - 1, _clip.bottom());
    if (!_bits || firstRow > lastRow)
        return;
    for (const CoverageRun& run : runs) {
        const int from = std::max(run.x, _clip.left());
        const int to = std::min(run.x + run.count, _clip.right() + 1);
        const PixelFillInk ink = pixelFillInk(colour, run.coverage);
        if (from >= to || ink.none)
            continue;
        // The edges of a shape are runs of a pixel or two down many rows:
        // blended one pixel at a time, without a span's set-up per row.
        if (to - from < 4 && ink.rest != 0) {
            for (int row = firstRow; row <= lastRow; ++row) {
                auto* pixels = reinterpret_cast<uint32_t*>(_bits + row * _stride);
                for (int i = from; i < to; ++i)
                    pixels[i] = ink.covered + pixelTimes(pixels[i], ink.rest);
            }
            continue;
        }
        for (int row = firstRow; row <= lastRow; ++row)
            pixelFillInkSpan(reinterpret_cast<uint32_t*>(_bits + row * _stride) + from, to - from, ink);
    }
}

namespace {

// The pattern's pixels from each phase on, read a register at a time: the
// pattern followed by its first pixels again, as many as a register holds.
constexpr int pixelFillPatternMost = 256;
constexpr int pixelFillPatternLanes = 8;

struct PixelFillPatternRow {
    uint32_t* pixels; // the row's first pixel to blend
    int count;
    int phase; // the pattern's pixel for the first
    int period;
    const uint32_t* repeated; // period + pixelFillPatternLanes pixels
    // For each of those, 255 less its alpha, times 257, in both halves.
    const uint32_t* spreads;
};

// The next phase `step` pixels on; the pattern may be shorter than a step.
Q_ALWAYS_INLINE int pixelFillPatternNext(int phase, int step, int period)
{
    phase += step;
    while (phase >= period)
        phase -= period;
    return phase;
}

void pixelFillPatternNarrow(const PixelFillPatternRow& row)
{
    int i = 0;
    int phase = row.phase;
#ifdef __SSE2__
    for (; i + 4 <= row.count; i += 4) {
        const __m128i covered = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.repeated + phase));
        phase = pixelFillPatternNext(phase, 4, row.period);
        // Pixels of no coverage are left as they are; the gaps between dashes
        // are whole stretches of them.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(covered, _mm_setzero_si128())) == 0xffff)
            continue;
        uint32_t* const at = row.pixels + i;
        const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pixelOver4(covered, target));
    }
#endif
    for (; i < row.count; ++i) {
        const uint32_t covered = row.repeated[phase];
        phase = pixelFillPatternNext(phase, 1, row.period);
        const uint32_t rest = 255 - (covered >> 24);
        row.pixels[i] = covered + pixelTimes(row.pixels[i], rest);
    }
}

#ifdef VELK_PIXEL_WIDE
// Eight pixels a register, with the same rounded products.
__attribute__((target("avx2"), flatten)) void pixelFillPatternWide(const PixelFillPatternRow& row)
{
    int i = 0;
    int phase = row.phase;
    const __m256i lowChannels = _mm256_set1_epi32(0x00ff00ff);
    for (; i + 8 <= row.count; i += 8) {
        const __m256i covered = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.repeated + phase));
        const __m256i spread = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.spreads + phase));
        phase = pixelFillPatternNext(phase, 8, row.period);
        if (_mm256_testz_si256(covered, covered))
            continue;
        uint32_t* const at = row.pixels + i;
        const __m256i target = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i low = pixelTimes16Spread(_mm256_and_si256(target, lowChannels), spread);
        const __m256i high = _mm256_slli_epi16(pixelTimes16Spread(_mm256_srli_epi16(target, 8), spread), 8);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(at), _mm256_add_epi32(covered, _mm256_or_si256(low, high)));
    }
    pixelFillPatternNarrow({ row.pixels + i, row.count - i, phase, row.period, row.repeated, row.spreads });
}
#endif

} // namespace

bool ChartPixelFill::wideLanes()
{
#ifdef VELK_PIXEL_WIDE
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void ChartPixelFill::blendPattern(
    int y, int left, int right, int origin, std::span<const quint32> pattern, bool wide)
{
    const int period = int(pattern.size());
    if (!_bits || y < _clip.top() || y > _clip.bottom() || period <= 0 || period > pixelFillPatternMost)
        return;
    const int from = std::max(left, _clip.left());
    const int to = std::min(right, _clip.right() + 1);
    if (from >= to)
        return;
    // Worked out once for the row rather than again every period.
    std::array<uint32_t, pixelFillPatternMost + pixelFillPatternLanes> repeated;
    std::array<uint32_t, pixelFillPatternMost + pixelFillPatternLanes> spreads;
    for (int i = 0; i < period + pixelFillPatternLanes; ++i) {
        if (i >= period) {
            repeated[std::size_t(i)] = repeated[std::size_t(i - period)];
            spreads[std::size_t(i)] = spreads[std::size_t(i - period)];
            continue;
        }
        const uint32_t pixel = pattern[std::size_t(i)];
        const uint32_t spread = (255 - (pixel >> 24)) * 257;
        repeated[std::size_t(i)] = pixel;
        spreads[std::size_t(i)] = spread | spread << 16;
    }
    const int phase = ((from - origin) % period + period) % period;
    const PixelFillPatternRow row { reinterpret_cast<uint32_t*>(_bits + y * _stride) + from, to - from, phase, period,
        repeated.data(), spreads.data() };
#ifdef VELK_PIXEL_WIDE
    if (wide) {
        pixelFillPatternWide(row);
        return;
    }
#else
    Q_UNUSED(wide);
#endif
    pixelFillPatternNarrow(row);
}

} // namespace velk::ui::chart_terminal
