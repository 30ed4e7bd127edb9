#include "workspace/ui/native_plot_painter/native_coverage_layer.h"

#include "workspace/ui/native_plot_painter/coverage_circle_rows.h"
#include "workspace/ui/native_plot_painter/coverage_row_area.h"
#include "workspace/ui/native_plot_painter/coverage_strip_rows.h"
#include "workspace/ui/native_plot_painter/coverage_sweep_columns.h"
#include "workspace/ui/native_plot_painter/coverage_sweep_samples.h"
#include "workspace/ui/native_plot_painter/premultiplied_pixel.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velk::ui {

namespace {

// Circle centres snap to a quarter device pixel: at most an eighth of a pixel
// off, which cannot be seen, and sixteen stamps cover every position.
constexpr int coverageLayerSteps = 4;
// A layer larger than this (device pixels) is left to the painter.
constexpr qint64 coverageLayerLargest = 16 * 1024 * 1024;
constexpr double coverageLayerLargestRadius = 32;

// A line of points running one way is swept column by column when its
// segments are on average at most this many pixels across; each column is
// sampled at this many points across.
constexpr double coverageLayerSweepDensest = 2;
constexpr int coverageLayerSweepSamples = 4;

// Pixels whose share rounds to no coverage are left alone.
constexpr float coverageLayerFaint = 0.5f / 255.0f;
// columns() and between() lay this many pixel columns at once.
constexpr int coverageLayerStrip = 4;
// Walking down a strip crosses a page every row or two, where the hardware
// stops fetching ahead: the rows this far down are asked for early.
constexpr int coverageLayerStripAhead = 8;
// Stamp sets of this many radii are kept besides the current one.
constexpr std::size_t coverageLayerStampSets = 64;
// Buffers larger than this (floats) are not kept for the next layer.
constexpr std::size_t coverageLayerKept = 4 * 1024 * 1024;

// `into` grown to hold `rect`; an empty QRect still has corners that united()
// would take in.
inline void coverageLayerUnite(QRect& into, const QRect& rect)
{
    into = into.isEmpty() ? rect : into.united(rect);
}

// The cover of a share of a pixel, 0 to 255.
inline uint coverageLayerCover(float share)
{
    return share >= 1 ? 255u : uint(share * 255.0f + 0.5f);
}

#ifdef __SSE2__
// One pixel under a colour already laid at its cover (`laid`, leaving `keep`
// of what is beneath): pixelTimes on 16-bit channels, the same
// numbers in fewer steps.
inline QRgb coverageLayerBeneath(QRgb pixel, QRgb laid, uint keep, QRgb opaque)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i under = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), zero);
    const __m128i kept = pixelTimes16(under, _mm_set1_epi16(short(keep)));
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(laid)), zero), kept);
    return QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum))) | opaque;
}

// What four pixels under `source` (two pixels' 16-bit channels) at the
// covers (0–255) in the first four 16-bit lanes of `covers` take: the source
// laid at each pixel's cover (`laidFirst` for the first two pixels,
// `laidLast` for the others) and how much of what is beneath each keeps, in
// every lane of the pixel.
struct CoverageLayerFour {
    __m128i laidFirst;
    __m128i laidLast;
    __m128i keepFirst;
    __m128i keepLast;
};

inline CoverageLayerFour coverageLayerLaidCovers(__m128i covers, __m128i source)
{
    const __m128i doubled = _mm_unpacklo_epi16(covers, covers);
    const __m128i laidFirst = pixelTimes16(source, _mm_unpacklo_epi32(doubled, doubled));
    const __m128i laidLast = pixelTimes16(source, _mm_unpackhi_epi32(doubled, doubled));
    const __m128i full = _mm_set1_epi16(255);
    return { laidFirst, laidLast,
        _mm_sub_epi16(full,
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(laidFirst, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3))),
        _mm_sub_epi16(full,
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(laidLast, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3))) };
}

// The same at the shares `shares` (0–1), rounded to covers as the one-pixel
// path rounds them.
inline CoverageLayerFour coverageLayerLaidFour(__m128 shares, __m128i source)
{
    const __m128 scaled = _mm_add_ps(
        _mm_mul_ps(_mm_min_ps(_mm_max_ps(shares, _mm_setzero_ps()), _mm_set1_ps(1.0f)), _mm_set1_ps(255.0f)),
        _mm_set1_ps(0.5f));
    const __m128i covers = _mm_cvttps_epi32(scaled);
    return coverageLayerLaidCovers(_mm_packs_epi32(covers, covers), source);
}

// Four pixels of `line` under what coverageLayerLaidFour() or
// coverageLayerLaidCovers() worked out.
inline void coverageLayerOverFour(QRgb* line, const CoverageLayerFour& four, __m128i opaque)
{
    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_add_epi16(four.laidFirst, pixelTimes16(_mm_unpacklo_epi8(under, zero), four.keepFirst));
    const __m128i last = _mm_add_epi16(four.laidLast, pixelTimes16(_mm_unpackhi_epi8(under, zero), four.keepLast));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_or_si128(_mm_packus_epi16(first, last), opaque));
}

// Four pixels of `line` under `source` (two pixels' 16-bit channels) at the
// shares `shares`: the arithmetic of the one-pixel path, four at a time.
inline void coverageLayerBlendFour(QRgb* line, const float* shares, __m128i source, __m128i opaque)
{
    coverageLayerOverFour(line, coverageLayerLaidFour(_mm_loadu_ps(shares), source), opaque);
}

// Four pixels of `line` under `source` at the covers in the first four 16-bit
// lanes of `covers`.
inline void coverageLayerLayFour(QRgb* line, __m128i covers, __m128i source, __m128i opaque)
{
    coverageLayerOverFour(line, coverageLayerLaidCovers(covers, source), opaque);
}

// The quads of sixteen pixels that hold any coverage (`covered`, a bit a
// pixel) laid at `shares`.
inline void coverageLayerBlendSixteen(QRgb* line, const float* shares, uint covered, QRgb source, QRgb opaque)
{
    const __m128i channels = _mm_unpacklo_epi8(_mm_set1_epi32(int(source)), _mm_setzero_si128());
    const __m128i opaqueFour = _mm_set1_epi32(int(opaque));
    for (int i = 0; i < 4; ++i) {
        if ((covered >> (4 * i)) & 0xfu)
            coverageLayerBlendFour(line + 4 * i, shares + 4 * i, channels, opaqueFour);
    }
}

// `source` laid at `cover` over one pixel, source over.
inline QRgb coverageLayerOver(QRgb pixel, QRgb source, uint cover, QRgb opaque)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i laid = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(source)), zero);
    if (cover != 255)
        laid = pixelTimes16(laid, _mm_set1_epi16(short(cover)));
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(laid, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128i under = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), zero);
    const __m128i sum = _mm_add_epi16(laid, pixelTimes16(under, keep));
    return QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum))) | opaque;
}
#else
inline QRgb coverageLayerBeneath(QRgb pixel, QRgb laid, uint keep, QRgb opaque)
{
    return (laid + pixelTimes(pixel, keep)) | opaque;
}

inline QRgb coverageLayerOver(QRgb pixel, QRgb source, uint cover, QRgb opaque)
{
    const QRgb laid = cover == 255 ? source : pixelTimes(source, cover);
    return coverageLayerBeneath(pixel, laid, 255u - qAlpha(laid), opaque);
}
#endif

// Which of sixteen shares hold any coverage, a bit each.
inline uint coverageLayerCovered(const float* shares)
{
    uint covered = 0;
#ifdef __SSE2__
    const __m128 faint = _mm_set1_ps(coverageLayerFaint);
    for (int i = 0; i < 4; ++i)
        covered |= uint(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(shares + 4 * i), faint))) << (4 * i);
#else
    for (int i = 0; i < 16; ++i)
        covered |= uint(shares[i] > coverageLayerFaint) << i;
#endif
    return covered;
}

// `count` pixels from `line` under `source` at one cover: the inside of a
// filled shape, four pixels at a time.
void coverageLayerOverSpan(QRgb* line, int count, QRgb source, uint cover, QRgb opaque)
{
    const QRgb laid = cover == 255 ? source : pixelTimes(source, cover);
    if (qAlpha(laid) == 255) {
        std::fill_n(line, count, laid | opaque);
        return;
    }
    const uint keep = 255u - qAlpha(laid);
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i laidTwo = _mm_unpacklo_epi8(_mm_set1_epi32(int(laid)), zero);
    const __m128i keepAll = _mm_set1_epi16(short(keep));
    const __m128i opaqueFour = _mm_set1_epi32(int(opaque));
    for (; count >= 4; count -= 4, line += 4) {
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
        const __m128i first = _mm_add_epi16(laidTwo, pixelTimes16(_mm_unpacklo_epi8(under, zero), keepAll));
        const __m128i last = _mm_add_epi16(laidTwo, pixelTimes16(_mm_unpackhi_epi8(under, zero), keepAll));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_or_si128(_mm_packus_epi16(first, last), opaqueFour));
    }
#endif
    for (; count > 0; --count, ++line)
        *line = (laid + pixelTimes(*line, keep)) | opaque;
}

// The mask and polygon-area buffers of the last layer on this thread, all
// zero, handed to the next layer: a pane paints every frame, and fresh
// zeroed memory costs a page fault per page on each paint.
struct CoverageLayerSpare {
    float* mask = nullptr;
    std::size_t maskSize = 0;
    float* area = nullptr;
    std::size_t areaSize = 0;
    // The last layer's circle stamps: painting sixteen of them costs more
    // than a small run of circles.
    double stampRadius = -1;
    int stampHalf = 0;
    std::array<std::vector<float>, 16> stamps;
    std::vector<CoverageStampSet> stampSets;
    double byteStampRadius = -1;
    std::vector<quint8> byteStamps;
    std::array<QRect, 16> byteStampHeld;
    std::vector<float> bandMask;
    CoverageLayerSpare() = default;
    CoverageLayerSpare(const CoverageLayerSpare&) = delete;
    CoverageLayerSpare& operator=(const CoverageLayerSpare&) = delete;
    ~CoverageLayerSpare()
    {
        std::free(mask);
        std::free(area);
    }
};

thread_local CoverageLayerSpare coverageLayerSpare;

float* coverageLayerTake(float*& spare, std::size_t& spareSize, std::size_t need, std::size_t& size)
{
    if (spare && spareSize >= need) {
        float* taken = spare;
        size = spareSize;
        spare = nullptr;
        spareSize = 0;
        return taken;
    }
    size = need;
    return static_cast<float*>(std::calloc(need, sizeof(float)));
}

void coverageLayerGive(float*& spare, std::size_t& spareSize, float* buffer, std::size_t size)
{
    if (!buffer)
        return;
    if (size > coverageLayerKept || (spare && spareSize >= size)) {
        std::free(buffer);
        return;
    }
    std::free(spare);
    spare = buffer;
    spareSize = size;
}

// The share of a pixel on the near side of a straight edge `e` from its
// centre, for an edge whose normal has the components `a` ≥ `b` (a² + b² = 1):
// the exact area of the unit square, a ramp with rounded ends.
struct CoverageLayerEdge {
    double reach;
    double flat;
    double perArea;
    double perMajor;

    CoverageLayerEdge(double a, double b)
        : reach((a + b) / 2)
        , flat((a - b) / 2)
        , perArea(b > 0 ? 1 / (2 * a * b) : 0)
        , perMajor(1 / a)
    {
    }

    double share(double e) const
    {
        if (e <= -reach)
            return 0;
        if (e >= reach)
            return 1;
        if (e < -flat)
            return (e + reach) * (e + reach) * perArea;
        if (e > flat)
            return 1 - (reach - e) * (reach - e) * perArea;
        return 0.5 + e * perMajor;
    }
};

} // namespace

#ifdef __SSE2__
namespace {

// A strip's quads laid four pixels in two registers.
struct CoverageLayerNarrowLanes {
    using Laid = CoverageLayerFour;

    CoverageLayerNarrowLanes(QRgb source, QRgb opaque)
        : channels(_mm_unpacklo_epi8(_mm_set1_epi32(int(source)), _mm_setzero_si128()))
        , opaqueFour(_mm_set1_epi32(int(opaque)))
    {
    }
    Laid laid(__m128 shares) const { return coverageLayerLaidFour(shares, channels); }
    void over(QRgb* line, const Laid& four) const { coverageLayerOverFour(line, four, opaqueFour); }

    __m128i channels;
    __m128i opaqueFour;
};

#ifdef VELK_PIXEL_WIDE
// What a quad under the source takes, all four pixels' channels in one
// register: the source laid at each pixel's cover and the keep of what is
// beneath, times 257, in every lane of the pixel.
struct CoverageLayerWideFour {
    __m256i laid;
    __m256i keep;
};

// The arithmetic of CoverageLayerNarrowLanes, lane for lane, sixteen
// channels a step.
struct CoverageLayerWideLanes {
    using Laid = CoverageLayerWideFour;

    __attribute__((target("avx2"))) CoverageLayerWideLanes(QRgb source, QRgb opaque)
        : channels(_mm256_broadcastq_epi64(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(int(source)))))
        , opaqueFour(_mm_set1_epi32(int(opaque)))
    {
    }
    // `shares` already within 0–1, as the strip's rows hand them over.
    __attribute__((target("avx2"))) Laid laid(__m128 shares) const
    {
        const __m128 scaled = _mm_add_ps(_mm_mul_ps(shares, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
        const __m128i covers = _mm_cvttps_epi32(scaled);
        // Each cover times 257 is its byte twice: its low byte copied into
        // the four 16-bit lanes of its pixel.
        const __m256i alpha = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(covers),
            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12,
                12, 12, 12, 12));
        const __m256i laid = pixelTimes16Spread(channels, alpha);
        // The keep times 257, (255 - a) · 257, is 65535 - a · 257: the laid
        // alpha's byte twice, inverted.
        const __m256i alphas = _mm256_shuffle_epi8(
            laid, _mm256_setr_epi8(6, 6, 6, 6, 6, 6, 6, 6, 14, 14, 14, 14, 14, 14, 14, 14, 6, 6, 6, 6, 6, 6, 6, 6, 14,
                      14, 14, 14, 14, 14, 14, 14));
        return { laid, _mm256_xor_si256(alphas, _mm256_set1_epi32(-1)) };
    }
    __attribute__((target("avx2"))) void over(QRgb* line, const Laid& four) const
    {
        const __m256i under = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line)));
        const __m256i sum = _mm256_add_epi16(four.laid, pixelTimes16Spread(under, four.keep));
        const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_or_si128(packed, opaqueFour));
    }

    __m256i channels;
    __m128i opaqueFour;
};
#endif

// A strip row's four covers: its spans added to the running sum `whole`,
// its own shares on top, clamped to 0..1; the row's shares and spans are
// cleared for the next shape.
Q_ALWAYS_INLINE __m128 coverageLayerStripRow(float* shares, float* spans, __m128& whole, __m128 magnitude, __m128 one)
{
    const __m128 four = _mm_loadu_ps(shares);
    _mm_storeu_ps(shares, _mm_setzero_ps());
    whole = _mm_add_ps(whole, _mm_loadu_ps(spans));
    _mm_storeu_ps(spans, _mm_setzero_ps());
    return _mm_min_ps(_mm_and_ps(_mm_add_ps(whole, four), magnitude), one);
}

// The rows of a strip above the clip, from `top` up to `layFrom`: their
// spans summed (the running sum the first laid row starts from), their shares
// and spans cleared, and the strip's pointers left at `layFrom`.
Q_ALWAYS_INLINE __m128 coverageLayerStripAbove(int top, int layFrom, float*& shares, float*& spans)
{
    __m128 whole = _mm_setzero_ps();
    for (int row = top; row < layFrom; ++row, shares += 4, spans += 4) {
        whole = _mm_add_ps(whole, _mm_loadu_ps(spans));
        _mm_storeu_ps(spans, _mm_setzero_ps());
        _mm_storeu_ps(shares, _mm_setzero_ps());
    }
    return whole;
}

// The covered pixels of a strip row that reaches past the clip, one at a
// time and only those inside it.
Q_ALWAYS_INLINE void coverageLayerStripEach(const CoverageStripRows& rows, QRgb* line, __m128 four, int covered)
{
    float each[4];
    _mm_storeu_ps(each, four);
    for (int i = std::max(rows.from, 0); i <= std::min(rows.to, 3); ++i) {
        if ((covered >> i) & 1)
            line[i] = coverageLayerOver(line[i], rows.source, coverageLayerCover(each[i]), rows.opaque);
    }
}

// What a quad of shares takes, worked out again only when the shares
// change from the last quad's `taken`.
template <typename Lanes>
Q_ALWAYS_INLINE const typename Lanes::Laid& coverageLayerLaidFor(
    const Lanes& lanes, __m128 four, __m128& taken, typename Lanes::Laid& laid)
{
    if (_mm_movemask_ps(_mm_cmpeq_ps(four, taken)) != 0xf) {
        taken = four;
        laid = lanes.laid(four);
    }
    return laid;
}

// One strip row's shown shares laid: inside the clip as one quad, else
// pixel by pixel.
template <typename Lanes, bool Inside>
Q_ALWAYS_INLINE void coverageLayerStripLayRow(const CoverageStripRows& rows, const Lanes& lanes, QRgb* line,
    __m128 four, __m128 shown, int covered, __m128& taken, typename Lanes::Laid& laid)
{
    four = _mm_and_ps(four, shown);
    if constexpr (Inside)
        lanes.over(line, coverageLayerLaidFor(lanes, four, taken, laid));
    else
        coverageLayerStripEach(rows, line, four, covered);
}

// Down a strip the shares repeat row after row inside a shape (an area's
// whole rows, a histogram column's inside): what a quad takes is worked out
// again only when they change. A share of 0 keeps its pixel as it is.
// Rows above and below the clip are only summed and cleared, and a strip
// with all four columns inside is laid by a loop of its own, so that the
// laying loop holds no test of where a row or column lies.
template <typename Lanes, bool Inside> Q_ALWAYS_INLINE void coverageLayerLayRowsIn(const CoverageStripRows& rows)
{
    const Lanes lanes(rows.source, rows.opaque);
    const __m128 faint = _mm_set1_ps(coverageLayerFaint);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const qsizetype stride = rows.stride;
    const int layFrom = std::clamp(rows.layFrom, rows.top, rows.bottom + 1);
    const int layTo = std::max(std::min(rows.layTo, rows.bottom), layFrom - 1);
    float* shares = rows.shares;
    float* spans = rows.spans;
    __m128 whole = coverageLayerStripAbove(rows.top, layFrom, shares, spans);
    QRgb* line = rows.line + stride * (layFrom - rows.top);
    __m128 taken = _mm_set1_ps(-1.0f);
    typename Lanes::Laid laid {};
    for (int row = layFrom; row <= layTo; ++row, shares += 4, spans += 4, line += stride) {
        _mm_prefetch(reinterpret_cast<const char*>(line + coverageLayerStripAhead * stride), _MM_HINT_T0);
        __m128 four = coverageLayerStripRow(shares, spans, whole, magnitude, one);
        const __m128 shown = _mm_cmpgt_ps(four, faint);
        const int covered = _mm_movemask_ps(shown);
        if (covered)
            coverageLayerStripLayRow<Lanes, Inside>(rows, lanes, line, four, shown, covered, taken, laid);
    }
    const std::size_t left = std::size_t(4) * std::size_t(rows.bottom - layTo);
    std::fill_n(shares, left, 0.0f);
    std::fill_n(spans, left, 0.0f);
}

template <typename Lanes> Q_ALWAYS_INLINE void coverageLayerLayRows(const CoverageStripRows& rows)
{
    if (rows.from <= 0 && rows.to >= 3)
        coverageLayerLayRowsIn<Lanes, true>(rows);
    else
        coverageLayerLayRowsIn<Lanes, false>(rows);
}

// The first row from `from` to `last` with a mark, or `last` + 1.
inline int coverageLayerNextMark(const quint64* marks, int from, int last)
{
    int word = from >> 6;
    quint64 bits = marks[word] & (~quint64(0) << (from & 63));
    while (!bits) {
        if (++word * 64 > last)
            return last + 1;
        bits = marks[word];
    }
    return std::min(word * 64 + std::countr_zero(bits), last + 1);
}

// Rows under one laid quad, one after another down the strip.
template <typename Lanes>
Q_ALWAYS_INLINE void coverageLayerOverRun(
    const Lanes& lanes, QRgb* line, qsizetype stride, int count, const typename Lanes::Laid& laid)
{
    for (int y = 0; y < count; ++y, line += stride) {
        _mm_prefetch(reinterpret_cast<const char*>(line + coverageLayerStripAhead * stride), _MM_HINT_T0);
        lanes.over(line, laid);
    }
}

#ifdef VELK_PIXEL_WIDE
// Two rows' quads to a register: each row's pixels spread within its own
// half, so that one pack gives both rows back with no step across halves.
// The channels take the same products as one row at a time.
template <>
__attribute__((target("avx2"))) inline void coverageLayerOverRun<CoverageLayerWideLanes>(
    const CoverageLayerWideLanes& lanes, QRgb* line, qsizetype stride, int count, const CoverageLayerWideFour& laid)
{
    const __m256i laidFirst = _mm256_permute2x128_si256(laid.laid, laid.laid, 0x00);
    const __m256i laidLast = _mm256_permute2x128_si256(laid.laid, laid.laid, 0x11);
    const __m256i keepFirst = _mm256_permute2x128_si256(laid.keep, laid.keep, 0x00);
    const __m256i keepLast = _mm256_permute2x128_si256(laid.keep, laid.keep, 0x11);
    const __m256i opaque = _mm256_broadcastsi128_si256(lanes.opaqueFour);
    const __m256i zero = _mm256_setzero_si256();
    int y = 0;
    for (; y + 1 < count; y += 2, line += 2 * stride) {
        _mm_prefetch(reinterpret_cast<const char*>(line + coverageLayerStripAhead * stride), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(line + (coverageLayerStripAhead + 1) * stride), _MM_HINT_T0);
        const __m256i two
            = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + stride)), 1);
        const __m256i first
            = _mm256_add_epi16(laidFirst, pixelTimes16Spread(_mm256_unpacklo_epi8(two, zero), keepFirst));
        const __m256i last = _mm256_add_epi16(laidLast, pixelTimes16Spread(_mm256_unpackhi_epi8(two, zero), keepLast));
        const __m256i packed = _mm256_or_si256(_mm256_packus_epi16(first, last), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + stride), _mm256_extracti128_si256(packed, 1));
    }
    if (y < count) {
        _mm_prefetch(reinterpret_cast<const char*>(line + coverageLayerStripAhead * stride), _MM_HINT_T0);
        lanes.over(line, laid);
    }
}
#endif

#ifdef VELK_PIXEL_WIDE
// coverageLayerLayRowsIn<CoverageLayerWideLanes, true> two rows a step: the
// strip's rows lie next to each other, so two rows' shares and spans fill one
// register, and their quads are laid as coverageLayerOverRun lays a run, each
// row in its own half. The sum takes each row's spans in turn as one row at a
// time does, and every cover goes through the same products, so the pixels
// are the same. A quad with no share shown is laid too: a cover of 0 keeps
// every channel as it is.
__attribute__((target("avx2"))) inline void coverageLayerLayRowsInsideWide(const CoverageStripRows& rows)
{
    const CoverageLayerWideLanes lanes(rows.source, rows.opaque);
    const __m128 faint = _mm_set1_ps(coverageLayerFaint);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m256 faintTwo = _mm256_set1_ps(coverageLayerFaint);
    const __m256 oneTwo = _mm256_set1_ps(1.0f);
    const __m256 magnitudeTwo = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 zeroTwo = _mm256_setzero_ps();
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_broadcastsi128_si256(lanes.opaqueFour);
    const __m256i nearAlpha = _mm256_setr_epi8(
        0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4);
    const __m256i farAlpha = _mm256_setr_epi8(
        8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12);
    const __m256i laidAlpha = _mm256_setr_epi8(
        6, 6, 6, 6, 6, 6, 6, 6, 14, 14, 14, 14, 14, 14, 14, 14, 6, 6, 6, 6, 6, 6, 6, 6, 14, 14, 14, 14, 14, 14, 14, 14);
    const __m256i invert = _mm256_set1_epi32(-1);
    const qsizetype stride = rows.stride;
    const int layFrom = std::clamp(rows.layFrom, rows.top, rows.bottom + 1);
    const int layTo = std::max(std::min(rows.layTo, rows.bottom), layFrom - 1);
    float* shares = rows.shares;
    float* spans = rows.spans;
    __m128 whole = coverageLayerStripAbove(rows.top, layFrom, shares, spans);
    QRgb* line = rows.line + stride * (layFrom - rows.top);
    __m256 taken = _mm256_set1_ps(-1.0f);
    __m256i laidNear = zero;
    __m256i laidFar = zero;
    __m256i keepNear = zero;
    __m256i keepFar = zero;
    int row = layFrom;
    for (; row < layTo; row += 2, shares += 8, spans += 8, line += 2 * stride) {
        _mm_prefetch(reinterpret_cast<const char*>(line + coverageLayerStripAhead * stride), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(line + (coverageLayerStripAhead + 1) * stride), _MM_HINT_T0);
        const __m256 own = _mm256_loadu_ps(shares);
        _mm256_storeu_ps(shares, zeroTwo);
        const __m256 ends = _mm256_loadu_ps(spans);
        _mm256_storeu_ps(spans, zeroTwo);
        // The first row's sum in both halves, then the second row's spans
        // added to its half alone.
        const __m256 first = _mm256_add_ps(_mm256_set_m128(whole, whole), _mm256_permute2f128_ps(ends, ends, 0x00));
        const __m256 sums = _mm256_add_ps(first, _mm256_blend_ps(ends, zeroTwo, 0x0f));
        whole = _mm256_extractf128_ps(sums, 1);
        __m256 eight = _mm256_min_ps(_mm256_and_ps(_mm256_add_ps(sums, own), magnitudeTwo), oneTwo);
        const __m256 shown = _mm256_cmp_ps(eight, faintTwo, _CMP_GT_OQ);
        if (!_mm256_movemask_ps(shown))
            continue;
        eight = _mm256_and_ps(eight, shown);
        // A fill's inside repeats its pair of quads: what they take is kept.
        if (_mm256_movemask_ps(_mm256_cmp_ps(eight, taken, _CMP_EQ_OQ)) != 0xff) {
            taken = eight;
            const __m256i covers = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(eight, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
            laidNear = pixelTimes16Spread(lanes.channels, _mm256_shuffle_epi8(covers, nearAlpha));
            laidFar = pixelTimes16Spread(lanes.channels, _mm256_shuffle_epi8(covers, farAlpha));
            keepNear = _mm256_xor_si256(_mm256_shuffle_epi8(laidNear, laidAlpha), invert);
            keepFar = _mm256_xor_si256(_mm256_shuffle_epi8(laidFar, laidAlpha), invert);
        }
        const __m256i two
            = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + stride)), 1);
        const __m256i near = _mm256_add_epi16(laidNear, pixelTimes16Spread(_mm256_unpacklo_epi8(two, zero), keepNear));
        const __m256i far = _mm256_add_epi16(laidFar, pixelTimes16Spread(_mm256_unpackhi_epi8(two, zero), keepFar));
        const __m256i packed = _mm256_or_si256(_mm256_packus_epi16(near, far), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + stride), _mm256_extracti128_si256(packed, 1));
    }
    if (row == layTo) {
        __m128 four = coverageLayerStripRow(shares, spans, whole, magnitude, one);
        const __m128 shown = _mm_cmpgt_ps(four, faint);
        if (_mm_movemask_ps(shown))
            lanes.over(line, lanes.laid(_mm_and_ps(four, shown)));
        shares += 4;
        spans += 4;
        ++row;
    }
    const std::size_t left = std::size_t(4) * std::size_t(rows.bottom - layTo);
    std::fill_n(shares, left, 0.0f);
    std::fill_n(spans, left, 0.0f);
}
#endif

// coverageLayerLayRows where only marked rows hold shares or spans: a row
// between marks takes what the running sum of spans holds, so a histogram's
// column between its ends is one share laid down row after row, with the
// strip neither read nor cleared there.
template <typename Lanes, bool Inside>
Q_ALWAYS_INLINE void coverageLayerLayMarkedRowsIn(const CoverageStripRows& rows, quint64* marks)
{
    const Lanes lanes(rows.source, rows.opaque);
    const __m128 faint = _mm_set1_ps(coverageLayerFaint);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const qsizetype stride = rows.stride;
    __m128 whole = _mm_setzero_ps();
    __m128 taken = _mm_set1_ps(-1.0f);
    typename Lanes::Laid laid {};
    int row = rows.top;
    while (row <= rows.bottom) {
        {
            const std::ptrdiff_t offset = row - rows.top;
            float* const shares = rows.shares + 4 * offset;
            float* const spans = rows.spans + 4 * offset;
            QRgb* const line = rows.line + stride * offset;
            _mm_prefetch(reinterpret_cast<const char*>(line + coverageLayerStripAhead * stride), _MM_HINT_T0);
            __m128 four = coverageLayerStripRow(shares, spans, whole, magnitude, one);
            const __m128 shown = _mm_cmpgt_ps(four, faint);
            const int covered = _mm_movemask_ps(shown);
            if (covered && row >= rows.layFrom && row <= rows.layTo)
                coverageLayerStripLayRow<Lanes, Inside>(rows, lanes, line, four, shown, covered, taken, laid);
        }
        ++row;
        const int next = coverageLayerNextMark(marks, row, rows.bottom);
        if (next == row)
            continue;
        // Rows up to the next mark add nothing to the sum: each takes the
        // sum alone, as the step above would give it.
        __m128 four = _mm_min_ps(_mm_and_ps(whole, magnitude), one);
        const __m128 shown = _mm_cmpgt_ps(four, faint);
        const int covered = _mm_movemask_ps(shown);
        const int from = std::max(row, rows.layFrom);
        const int to = std::min(next - 1, rows.layTo);
        row = next;
        if (!covered || from > to)
            continue;
        four = _mm_and_ps(four, shown);
        QRgb* line = rows.line + stride * (from - rows.top);
        if constexpr (!Inside) {
            for (int y = from; y <= to; ++y, line += stride)
                coverageLayerStripEach(rows, line, four, covered);
        } else {
            coverageLayerOverRun(lanes, line, stride, to - from + 1, coverageLayerLaidFor(lanes, four, taken, laid));
        }
    }
    for (int word = rows.top >> 6; word <= rows.bottom >> 6; ++word)
        marks[word] = 0;
}

template <typename Lanes> Q_ALWAYS_INLINE void coverageLayerLayMarkedRows(const CoverageStripRows& rows, quint64* marks)
{
    if (rows.from <= 0 && rows.to >= 3)
        coverageLayerLayMarkedRowsIn<Lanes, true>(rows, marks);
    else
        coverageLayerLayMarkedRowsIn<Lanes, false>(rows, marks);
}

void coverageLayerLayNarrow(const CoverageStripRows& rows)
{
    coverageLayerLayRows<CoverageLayerNarrowLanes>(rows);
}

void coverageLayerLayMarkedNarrow(const CoverageStripRows& rows, quint64* marks)
{
    coverageLayerLayMarkedRows<CoverageLayerNarrowLanes>(rows, marks);
}

#ifdef VELK_PIXEL_WIDE
// Flattened so that the loop and the lanes' steps, built for AVX2, are one
// body.
__attribute__((target("avx2"), flatten)) void coverageLayerLayWide(const CoverageStripRows& rows)
{
    if (rows.from <= 0 && rows.to >= 3)
        coverageLayerLayRowsInsideWide(rows);
    else
        coverageLayerLayRowsIn<CoverageLayerWideLanes, false>(rows);
}

__attribute__((target("avx2"), flatten)) void coverageLayerLayMarkedWide(const CoverageStripRows& rows, quint64* marks)
{
    coverageLayerLayMarkedRows<CoverageLayerWideLanes>(rows, marks);
}
#endif

} // namespace
#endif

CoverageStripLanes coverageStripBestLanes()
{
#ifdef VELK_PIXEL_WIDE
    if (__builtin_cpu_supports("avx2"))
        return CoverageStripLanes::Wide;
#endif
    return CoverageStripLanes::Narrow;
}

void layCoverageStripRows(const CoverageStripRows& rows, CoverageStripLanes lanes)
{
#ifdef VELK_PIXEL_WIDE
    if (lanes == CoverageStripLanes::Wide) {
        coverageLayerLayWide(rows);
        return;
    }
#endif
#ifdef __SSE2__
    coverageLayerLayNarrow(rows);
#else
    Q_UNUSED(rows);
    Q_UNUSED(lanes);
#endif
}

void layCoverageStripMarkedRows(const CoverageStripRows& rows, quint64* marks, CoverageStripLanes lanes)
{
#ifdef VELK_PIXEL_WIDE
    if (lanes == CoverageStripLanes::Wide) {
        coverageLayerLayMarkedWide(rows, marks);
        return;
    }
#endif
#ifdef __SSE2__
    coverageLayerLayMarkedNarrow(rows, marks);
#else
    Q_UNUSED(lanes);
    layCoverageStripRows(rows, lanes);
    for (int word = rows.top >> 6; word <= rows.bottom >> 6; ++word)
        marks[word] = 0;
#endif
}

namespace {

// A circle run's sixteen covers of a row laid four pixels in two registers,
// a quad only where it holds any cover.
struct CoverageCircleNarrowLanes {
#ifdef __SSE2__
    CoverageCircleNarrowLanes(QRgb source, QRgb opaque)
        : channels(_mm_unpacklo_epi8(_mm_set1_epi32(int(source)), _mm_setzero_si128()))
        , opaqueFour(_mm_set1_epi32(int(opaque)))
    {
    }
    void lay(QRgb* line, __m128i taken, uint held) const
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_unpacklo_epi8(taken, zero);
        const __m128i high = _mm_unpackhi_epi8(taken, zero);
        if (held & 0x000fu)
            coverageLayerLayFour(line, low, channels, opaqueFour);
        if (held & 0x00f0u)
            coverageLayerLayFour(line + 4, _mm_srli_si128(low, 8), channels, opaqueFour);
        if (held & 0x0f00u)
            coverageLayerLayFour(line + 8, high, channels, opaqueFour);
        if (held & 0xf000u)
            coverageLayerLayFour(line + 12, _mm_srli_si128(high, 8), channels, opaqueFour);
    }

    __m128i channels;
    __m128i opaqueFour;
#else
    CoverageCircleNarrowLanes(QRgb, QRgb) { }
#endif
};

#ifdef VELK_PIXEL_WIDE
// The same arithmetic with a quad's sixteen channels in one register: each
// cover byte spread over its pixel's four 16-bit lanes is the cover times
// 257, what pixelTimes16Spread takes.
struct CoverageCircleWideLanes {
    __attribute__((target("avx2"))) CoverageCircleWideLanes(QRgb source, QRgb opaque)
        : channels(_mm256_broadcastq_epi64(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(int(source)))))
        , opaqueFour(_mm_set1_epi32(int(opaque)))
    {
    }
    __attribute__((target("avx2"))) void layQuad(QRgb* line, __m256i both, int quad) const
    {
        const char a = char(4 * quad);
        const char b = char(4 * quad + 1);
        const char c = char(4 * quad + 2);
        const char d = char(4 * quad + 3);
        const __m256i alpha = _mm256_shuffle_epi8(both,
            _mm256_setr_epi8(a, a, a, a, a, a, a, a, b, b, b, b, b, b, b, b, c, c, c, c, c, c, c, c, d, d, d, d, d, d, d,
                d));
        const __m256i laid = pixelTimes16Spread(channels, alpha);
        const __m256i alphas = _mm256_shuffle_epi8(
            laid, _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7, 14,
                      15, 14, 15, 14, 15, 14, 15));
        const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), alphas);
        const __m256i under = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line)));
        const __m256i sum
            = _mm256_add_epi16(laid, pixelTimes16Spread(under, _mm256_or_si256(keep, _mm256_slli_epi16(keep, 8))));
        const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_or_si128(packed, opaqueFour));
    }
    __attribute__((target("avx2"))) void lay(QRgb* line, __m128i taken, uint held) const
    {
        const __m256i both = _mm256_broadcastsi128_si256(taken);
        if (held & 0x000fu)
            layQuad(line, both, 0);
        if (held & 0x00f0u)
            layQuad(line + 4, both, 1);
        if (held & 0x0f00u)
            layQuad(line + 8, both, 2);
        if (held & 0xf000u)
            layQuad(line + 12, both, 3);
    }

    __m256i channels;
    __m128i opaqueFour;
};
#endif

// Each stretch down the rows its bits name, and only those: a steep run of
// small circles leaves most rows between its highest and lowest untouched.
template <typename Lanes> Q_ALWAYS_INLINE void coverageLayerLayCircleRows(const CoverageCircleRows& rows)
{
    const Lanes lanes(rows.source, rows.opaque);
    const QRect clip = rows.clip;
    // Kept in locals: the covers' byte stores could otherwise be taken to
    // change the numbers the loop reads every row.
    quint8* const covers = rows.covers;
    const std::size_t width = std::size_t(rows.width);
    QRgb* const image = rows.first;
    const qsizetype stride = rows.stride;
    const int words = rows.words;
    for (int stretch = rows.firstStretch; stretch <= rows.lastStretch; ++stretch) {
        const int first = stretch * 16;
        const int columns = std::min(16, rows.width - first);
        const bool across = columns == 16 && first >= clip.left() && first + 15 <= clip.right();
        quint64* bits = rows.rows + std::size_t(stretch) * std::size_t(words);
        for (int word = 0; word < words; ++word) {
            quint64 left = bits[word];
            if (!left)
                continue;
            bits[word] = 0;
            quint8* const wordCovers = covers + std::size_t(word) * 64 * width + std::size_t(first);
#ifdef __SSE2__
            if (across) {
                // The rows of this word inside the clip, a bit each: those
                // outside are only cleared, and the laying loop tests none.
                const int from = std::clamp(clip.top() - word * 64, 0, 64);
                const int to = std::clamp(clip.bottom() + 1 - word * 64, 0, 64);
                const quint64 inside
                    = from >= to ? 0 : (to == 64 ? ~quint64(0) : (quint64(1) << to) - 1) & ~((quint64(1) << from) - 1);
                for (quint64 out = left & ~inside; out; out &= out - 1)
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(wordCovers + std::size_t(std::countr_zero(out)) * width),
                        _mm_setzero_si128());
                QRgb* const wordLine = image + stride * qsizetype(word) * 64 + first;
                for (quint64 in = left & inside; in; in &= in - 1) {
                    const int k = std::countr_zero(in);
                    quint8* const at = wordCovers + std::size_t(k) * width;
                    const __m128i taken = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                    const uint held = ~uint(_mm_movemask_epi8(_mm_cmpeq_epi8(taken, _mm_setzero_si128()))) & 0xffffu;
                    if (!held)
                        continue;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_setzero_si128());
                    lanes.lay(wordLine + stride * k, taken, held);
                }
                continue;
            }
#endif
            for (; left; left &= left - 1) {
                const int k = std::countr_zero(left);
                const int y = word * 64 + k;
                quint8* const at = wordCovers + std::size_t(k) * width;
                const bool inside = y >= clip.top() && y <= clip.bottom();
                QRgb* line = image + stride * y + first;
                for (int i = 0; i < columns; ++i) {
                    const uint cover = at[i];
                    if (!cover)
                        continue;
                    at[i] = 0;
                    const int x = first + i;
                    if (inside && x >= clip.left() && x <= clip.right())
                        line[i] = coverageLayerOver(line[i], rows.source, cover, rows.opaque);
                }
            }
        }
    }
}

void coverageLayerLayCircleRowsNarrow(const CoverageCircleRows& rows)
{
    coverageLayerLayCircleRows<CoverageCircleNarrowLanes>(rows);
}

#ifdef VELK_PIXEL_WIDE
__attribute__((target("avx2"), flatten)) void coverageLayerLayCircleRowsWide(const CoverageCircleRows& rows)
{
    coverageLayerLayCircleRows<CoverageCircleWideLanes>(rows);
}
#endif

} // namespace

void layCoverageCircleRows(const CoverageCircleRows& rows, CoverageStripLanes lanes)
{
#ifdef VELK_PIXEL_WIDE
    if (lanes == CoverageStripLanes::Wide) {
        coverageLayerLayCircleRowsWide(rows);
        return;
    }
#else
    Q_UNUSED(lanes);
#endif
    coverageLayerLayCircleRowsNarrow(rows);
}

namespace {

std::optional<QRect> coverageLayerDeviceBounds(QPainter& painter, const QRectF& clip)
{
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !painter.testRenderHint(QPainter::Antialiasing))
        return std::nullopt;
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || !(device.m11() > 0) || device.m11() != device.m22())
        return std::nullopt;
    const QRect bounds = device.mapRect(clip).toAlignedRect();
    if (bounds.isEmpty() || qint64(bounds.width()) * bounds.height() > coverageLayerLargest)
        return std::nullopt;
    return bounds;
}

} // namespace

std::optional<NativeCoverageLayer> NativeCoverageLayer::over(QPainter& painter, const QRectF& clip)
{
    const std::optional<QRect> bounds = coverageLayerDeviceBounds(painter, clip);
    if (!bounds)
        return std::nullopt;
    const QTransform device = painter.deviceTransform();
    NativeCoverageLayer cover(*bounds, device.m11(), QPointF(device.dx(), device.dy()), true);
    if (!cover._mask || !cover._area || cover._layer.isNull())
        return std::nullopt;
    return cover;
}

std::optional<NativeCoverageLayer> NativeCoverageLayer::onto(QPainter& painter, const QRectF& clip)
{
    const std::optional<QRect> bounds = coverageLayerDeviceBounds(painter, clip);
    if (!bounds)
        return std::nullopt;
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || painter.opacity() != 1.0)
        return over(painter, clip);
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return over(painter, clip);
    // Where the painter may paint, in device pixels: its own clip and the
    // engine's system clip, each one rectangle, else the layer takes it.
    const QTransform transform = painter.deviceTransform();
    QRect allowed = image->rect() & *bounds;
    if (painter.hasClipping()) {
        const QRegion clipped = transform.map(painter.clipRegion());
        if (clipped.rectCount() > 1)
            return over(painter, clip);
        allowed &= clipped.boundingRect();
    }
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() > 1)
            return over(painter, clip);
        allowed &= system.boundingRect();
    }
    NativeCoverageLayer cover(*bounds, transform.m11(), QPointF(transform.dx(), transform.dy()), false);
    if (!cover._mask || !cover._area)
        return std::nullopt;
    // Written where the painter itself writes: the buffer it took at begin.
    cover._target = const_cast<uchar*>(image->constBits());
    cover._targetStride = image->bytesPerLine();
    cover._targetClip = allowed.isEmpty() ? QRect(0, 0, -1, -1) : allowed.translated(-bounds->topLeft());
    cover._targetOpaque = image->format() == QImage::Format_RGB32;
    return cover;
}

NativeCoverageLayer::NativeCoverageLayer(QRect bounds, double scale, QPointF shift, bool ownLayer)
    : _bounds(bounds)
    , _scale(scale)
    , _shift(shift)
    , _touched(std::size_t((bounds.width() + 15) / 16) * std::size_t(bounds.height()), 0)
    , _stretches((bounds.width() + 15) / 16)
    , _areaRun(0, 0, -1, -1)
    , _run(0, 0, -1, -1)
    , _drawn(0, 0, -1, -1)
{
    std::size_t size = 0;
    _mask.reset(coverageLayerTake(coverageLayerSpare.mask, coverageLayerSpare.maskSize,
                                  std::size_t(bounds.width()) * std::size_t(bounds.height()), size));
    _maskSize = size;
    _area.reset(coverageLayerTake(coverageLayerSpare.area, coverageLayerSpare.areaSize,
                                  std::size_t(bounds.width() + 2) * std::size_t(bounds.height()), size));
    _areaSize = size;
    if (coverageLayerSpare.stampRadius > 0) {
        _stampRadius = std::exchange(coverageLayerSpare.stampRadius, -1);
        _stampHalf = coverageLayerSpare.stampHalf;
        _stamps = std::move(coverageLayerSpare.stamps);
    }
    _stampSets = std::move(coverageLayerSpare.stampSets);
    _bandMask = std::move(coverageLayerSpare.bandMask);
    if (coverageLayerSpare.byteStampRadius > 0) {
        _byteStampRadius = std::exchange(coverageLayerSpare.byteStampRadius, -1);
        _byteStamps = std::move(coverageLayerSpare.byteStamps);
        _byteStampHeld = coverageLayerSpare.byteStampHeld;
    }
    if (ownLayer) {
        _layer = QImage(static_cast<uchar*>(std::calloc(std::size_t(bounds.width()) * std::size_t(bounds.height()), 4)),
                        bounds.width(), bounds.height(), qsizetype(bounds.width()) * 4,
                        QImage::Format_ARGB32_Premultiplied, std::free, nullptr);
        _layer.setDevicePixelRatio(scale);
    }
}

// Every point of every shape passes through here.
inline QPointF NativeCoverageLayer::toLayer(QPointF point) const
{
    return QPointF(point.x() * _scale + _shift.x() - _bounds.left(), point.y() * _scale + _shift.y() - _bounds.top());
}

NativeCoverageLayer::NativeCoverageLayer(NativeCoverageLayer&& other) noexcept = default;

NativeCoverageLayer& NativeCoverageLayer::operator=(NativeCoverageLayer&& other) noexcept
{
    if (this != &other) {
        this->~NativeCoverageLayer();
        new (this) NativeCoverageLayer(std::move(other));
    }
    return *this;
}

NativeCoverageLayer::~NativeCoverageLayer()
{
    if (!_mask || !_area)
        return;
    clearRun();
    coverageLayerGive(coverageLayerSpare.mask, coverageLayerSpare.maskSize, _mask.release(), _maskSize);
    coverageLayerGive(coverageLayerSpare.area, coverageLayerSpare.areaSize, _area.release(), _areaSize);
    if (_stampRadius > 0) {
        coverageLayerSpare.stampRadius = _stampRadius;
        coverageLayerSpare.stampHalf = _stampHalf;
        coverageLayerSpare.stamps = std::move(_stamps);
    }
    coverageLayerSpare.stampSets = std::move(_stampSets);
    coverageLayerSpare.bandMask = std::move(_bandMask);
    if (_byteStampRadius > 0) {
        coverageLayerSpare.byteStampRadius = _byteStampRadius;
        coverageLayerSpare.byteStamps = std::move(_byteStamps);
        coverageLayerSpare.byteStampHeld = _byteStampHeld;
    }
}

// A run never laid down leaves its buffers as it found them.
void NativeCoverageLayer::clearRun()
{
    const int width = _bounds.width();
    if (!_areaRun.isEmpty()) {
        const std::size_t stride = std::size_t(width + 2);
        for (int y = _areaRun.top(); y <= _areaRun.bottom(); ++y)
            std::fill_n(_area.get() + std::size_t(y) * stride + _areaRun.left(), _areaRun.width(), 0.0f);
        _areaRun = QRect(0, 0, -1, -1);
    }
    if (!_run.isEmpty()) {
        for (int y = _run.top(); y <= _run.bottom(); ++y) {
            std::fill_n(_mask.get() + std::size_t(y) * std::size_t(width) + _run.left(), _run.width(), 0.0f);
            std::fill_n(_touched.data() + std::size_t(y) * std::size_t(_stretches) + (_run.left() >> 4),
                        (_run.right() >> 4) - (_run.left() >> 4) + 1, quint8(0));
        }
        _run = QRect(0, 0, -1, -1);
    }
}

void NativeCoverageLayer::touch(int left, int top, int right, int bottom)
{
    if (_run.isEmpty()) {
        _run = QRect(QPoint(left, top), QPoint(right, bottom));
    } else {
        _run.setLeft(std::min(_run.left(), left));
        _run.setTop(std::min(_run.top(), top));
        _run.setRight(std::max(_run.right(), right));
        _run.setBottom(std::max(_run.bottom(), bottom));
    }
    mark(left, top, right, bottom);
}

void NativeCoverageLayer::mark(int left, int top, int right, int bottom)
{
    const int first = left >> 4;
    const int last = right >> 4;
    quint8* flags = _touched.data() + std::size_t(top) * std::size_t(_stretches);
    // Most shapes touch one or two stretches of a row: set by hand, not
    // through a call per row.
    for (int y = top; y <= bottom; ++y, flags += _stretches) {
        flags[first] = 1;
        flags[last] = 1;
        for (int stretch = first + 1; stretch < last; ++stretch)
            flags[stretch] = 1;
    }
}

void NativeCoverageLayer::column(const QRectF& rect)
{
    const double width = _bounds.width();
    const double height = _bounds.height();
    const QRectF r = rect.normalized();
    const double x0 = std::clamp(r.left() * _scale + _shift.x() - _bounds.left(), 0.0, width);
    const double x1 = std::clamp(r.right() * _scale + _shift.x() - _bounds.left(), 0.0, width);
    const double y0 = std::clamp(r.top() * _scale + _shift.y() - _bounds.top(), 0.0, height);
    const double y1 = std::clamp(r.bottom() * _scale + _shift.y() - _bounds.top(), 0.0, height);
    if (!(x1 > x0) || !(y1 > y0))
        return;
    const int left = pixelFloor(x0);
    const int right = std::min(pixelCeil(x1) - 1, _bounds.width() - 1);
    const int top = pixelFloor(y0);
    const int bottom = std::min(pixelCeil(y1) - 1, _bounds.height() - 1);
    // A pixel's share of an axis-aligned rectangle is its share across times
    // its share down.
    float across[8];
    const int columns = right - left + 1;
    if (columns > int(std::size(across))) {
        for (int y = top; y <= bottom; ++y) {
            const float down = float(std::min(y + 1.0, y1) - std::max(double(y), y0));
            float* row = _mask.get() + std::size_t(y) * std::size_t(_bounds.width());
            for (int x = left; x <= right; ++x)
                row[x] += float(std::min(x + 1.0, x1) - std::max(double(x), x0)) * down;
        }
    } else {
        for (int x = left; x <= right; ++x)
            across[x - left] = float(std::min(x + 1.0, x1) - std::max(double(x), x0));
        for (int y = top; y <= bottom; ++y) {
            const float down = float(std::min(y + 1.0, y1) - std::max(double(y), y0));
            float* row = _mask.get() + std::size_t(y) * std::size_t(_bounds.width()) + left;
            for (int i = 0; i < columns; ++i)
                row[i] += across[i] * down;
        }
    }
    touch(left, top, right, bottom);
}

const std::array<std::vector<float>, 16>& NativeCoverageLayer::stampsFor(double radius)
{
    if (radius == _stampRadius)
        return _stamps;
    const auto kept = std::find_if(_stampSets.begin(), _stampSets.end(),
                                   [radius](const CoverageStampSet& set) { return set.radius == radius; });
    if (kept != _stampSets.end()) {
        std::swap(kept->radius, _stampRadius);
        std::swap(kept->half, _stampHalf);
        std::swap(kept->stamps, _stamps);
        return _stamps;
    }
    if (_stampRadius > 0) {
        if (_stampSets.size() >= coverageLayerStampSets)
            _stampSets.erase(_stampSets.begin());
        _stampSets.push_back({ _stampRadius, _stampHalf, std::move(_stamps) });
    }
    _stampRadius = radius;
    _stampHalf = int(std::ceil(radius)) + 1;
    const int side = 2 * _stampHalf + 2;
    // Each stamp is the circle as the painter itself would cover it at that
    // offset.
    QImage sheet(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int sy = 0; sy < coverageLayerSteps; ++sy) {
        for (int sx = 0; sx < coverageLayerSteps; ++sx) {
            sheet.fill(Qt::transparent);
            {
                QPainter painter(&sheet);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::white);
                painter.drawEllipse(QPointF(_stampHalf + double(sx) / coverageLayerSteps,
                                            _stampHalf + double(sy) / coverageLayerSteps),
                                    radius, radius);
            }
            std::vector<float>& stamp = _stamps[std::size_t(sy * coverageLayerSteps + sx)];
            stamp.assign(std::size_t(side) * std::size_t(side), 0.0f);
            for (int y = 0; y < side; ++y) {
                const QRgb* line = reinterpret_cast<const QRgb*>(sheet.constScanLine(y));
                for (int x = 0; x < side; ++x)
                    stamp[std::size_t(y * side + x)] = float(qAlpha(line[x])) / 255.0f;
            }
        }
    }
    return _stamps;
}

// Inlined into the circle loops: a series of circles places thousands.
inline std::optional<NativeCoverageLayer::Stamped> NativeCoverageLayer::stamped(QPointF centre, double radius)
{
    const double r = radius * _scale;
    const double x = centre.x() * _scale + _shift.x() - _bounds.left();
    const double y = centre.y() * _scale + _shift.y() - _bounds.top();
    if (!(r > 0) || r > coverageLayerLargestRadius || !(std::abs(x) < 1e6) || !(std::abs(y) < 1e6))
        return std::nullopt;
    const std::array<std::vector<float>, 16>& stamps = r == _stampRadius ? _stamps : stampsFor(r);
    // Rounded to the nearest quarter without library calls, the whole pixel
    // and the quarter in one number: a series of circles takes thousands.
    static_assert(coverageLayerSteps == 4);
    const int qx = pixelFloor(x * coverageLayerSteps + 0.5);
    const int qy = pixelFloor(y * coverageLayerSteps + 0.5);
    const int index = (qy & 3) * coverageLayerSteps + (qx & 3);
    return Stamped { stamps[std::size_t(index)].data(), index, (qx >> 2) - _stampHalf, (qy >> 2) - _stampHalf };
}

void NativeCoverageLayer::circle(QPointF centre, double radius)
{
    const std::optional<Stamped> placed = stamped(centre, radius);
    if (!placed)
        return;
    const float* stamp = placed->stamp;
    const int side = 2 * _stampHalf + 2;
    const int originX = placed->originX;
    const int originY = placed->originY;
    const int left = std::max(originX, 0);
    const int right = std::min(originX + side - 1, _bounds.width() - 1);
    const int top = std::max(originY, 0);
    const int bottom = std::min(originY + side - 1, _bounds.height() - 1);
    if (left > right || top > bottom)
        return;
    // Overlapping circles of one run are one shape: each pixel keeps the
    // larger share rather than blending twice.
    for (int py = top; py <= bottom; ++py) {
        float* row = _mask.get() + std::size_t(py) * std::size_t(_bounds.width());
        const float* from = stamp + std::size_t((py - originY) * side);
        int px = left;
#ifdef __SSE2__
        for (; px + 3 <= right; px += 4)
            _mm_storeu_ps(row + px, _mm_max_ps(_mm_loadu_ps(row + px), _mm_loadu_ps(from + (px - originX))));
#endif
        for (; px <= right; ++px)
            row[px] = std::max(row[px], from[px - originX]);
    }
    touch(left, top, right, bottom);
}

namespace {

// One circle in layer pixels for disc(): its centre, its radius as the
// raster engine fills it, and where its pixels are whole or empty.
struct CoverageLayerDisc {
    QPointF c;
    double r = 0;
    double inner = 0;
    double outer = 0;

    CoverageLayerDisc(QPointF centre, double radius)
        // The engine fills a circle's curve flattened into chords, on
        // average a twenty-fifth of a pixel inside it: drawn there, the
        // shares stay within a few levels of the engine's own.
        : c(centre)
        , r(radius - 0.04)
        // A pixel whose centre lies more than half its diagonal inside the
        // curve is covered whole, one as far outside not at all.
        , inner(r > M_SQRT1_2 ? (r - M_SQRT1_2) * (r - M_SQRT1_2) : -1)
        , outer((r + M_SQRT1_2) * (r + M_SQRT1_2))
    {
    }
    bool valid() const { return r > 0.5 && r < 1e6 && std::abs(c.x()) < 1e6 && std::abs(c.y()) < 1e6; }
    // The share of the pixel whose centre is (dx, dy) from the circle's,
    // d2 the square of that distance, between inner and outer.
    float share(double dx, double dy, double d2) const
    {
        // The pixel centred on the circle's own centre has no tangent; the
        // radius is past half a pixel (valid()), so it is covered, as the
        // pixels beside it along either axis are.
        if (!(d2 > 0))
            return 1;
        // CoverageLayerEdge::share() for the tangent there, dividing only
        // where the ramp's ends need it.
        const double d = std::sqrt(d2);
        const double e = r - d;
        const double across = 1 / d;
        const double a = std::max(std::abs(dx), std::abs(dy)) * across;
        const double b = std::min(std::abs(dx), std::abs(dy)) * across;
        const double reach = (a + b) / 2;
        if (e <= -reach)
            return 0;
        if (e >= reach)
            return 1;
        const double flat = (a - b) / 2;
        if (e < -flat)
            return float((e + reach) * (e + reach) / (2 * a * b));
        if (e > flat)
            return float(1 - (reach - e) * (reach - e) / (2 * a * b));
        return float(0.5 + e / a);
    }
    // The row's pixels from `left` to `right` that hold anything, and the
    // whole ones among them (from > to when none).
    struct Row {
        int left;
        int right;
        int from;
        int to;
    };
    Row row(double dy2) const
    {
        const double reach = std::sqrt(std::max(outer - dy2, 0.0));
        Row row{ pixelFloor(c.x() - reach - 0.5), pixelCeil(c.x() + reach - 0.5), 0, -1 };
        if (inner > dy2) {
            const double whole = std::sqrt(inner - dy2);
            row.from = pixelCeil(c.x() - whole - 0.5);
            row.to = pixelFloor(c.x() + whole - 0.5);
        }
        return row;
    }
};

} // namespace

void NativeCoverageLayer::disc(QPointF centre, double radius)
{
    const CoverageLayerDisc disc(toLayer(centre), radius * _scale);
    if (!disc.valid())
        return;
    const int top = std::max(pixelFloor(disc.c.y() - disc.r - 1), 0);
    const int bottom = std::min(pixelCeil(disc.c.y() + disc.r + 1), _bounds.height() - 1);
    int left = _bounds.width();
    int right = -1;
    for (int py = top; py <= bottom; ++py) {
        const double dy = py + 0.5 - disc.c.y();
        if (dy * dy >= disc.outer)
            continue;
        const CoverageLayerDisc::Row span = disc.row(dy * dy);
        const int first = std::max(span.left, 0);
        const int last = std::min(span.right, _bounds.width() - 1);
        float* row = _mask.get() + std::size_t(py) * std::size_t(_bounds.width());
        for (int px = first; px <= last; ++px) {
            if (px >= span.from && px <= span.to) {
                row[px] = 1;
                continue;
            }
            const double dx = px + 0.5 - disc.c.x();
            const double d2 = dx * dx + dy * dy;
            if (d2 < disc.outer)
                row[px] = std::max(row[px], d2 <= disc.inner ? 1.0f : disc.share(dx, dy, d2));
        }
        if (first <= last) {
            left = std::min(left, first);
            right = std::max(right, last);
        }
    }
    if (left <= right)
        touch(left, top, right, bottom);
}

void NativeCoverageLayer::disc(QPointF centre, double radius, const QColor& colour)
{
    const QRgb source = qPremultiply(colour.rgba());
    if (!_run.isEmpty() || !_areaRun.isEmpty()) {
        disc(centre, radius);
        flush(colour);
        return;
    }
    const CoverageLayerDisc disc(toLayer(centre), radius * _scale);
    if (!disc.valid() || !qAlpha(source))
        return;
    const Pixels target = pixels();
    const QRgb opaque = _targetOpaque ? 0xff000000u : 0u;
    const int top = std::max(pixelFloor(disc.c.y() - disc.r - 1), target.clip.top());
    const int bottom = std::min(pixelCeil(disc.c.y() + disc.r + 1), target.clip.bottom());
    QRect touched(0, 0, -1, -1);
    for (int py = top; py <= bottom; ++py) {
        const double dy = py + 0.5 - disc.c.y();
        if (dy * dy >= disc.outer)
            continue;
        const CoverageLayerDisc::Row span = disc.row(dy * dy);
        const int first = std::max(span.left, target.clip.left());
        const int last = std::min(span.right, target.clip.right());
        if (first > last)
            continue;
        QRgb* line = target.first + target.stride * py;
        const int from = std::max(span.from, first);
        const int to = std::min(span.to, last);
        for (int px = first; px <= last; ++px) {
            if (px == from && from <= to) {
                coverageLayerOverSpan(line + from, to - from + 1, source, 255, opaque);
                px = to;
                continue;
            }
            const double dx = px + 0.5 - disc.c.x();
            const double d2 = dx * dx + dy * dy;
            if (d2 >= disc.outer)
                continue;
            const float share = d2 <= disc.inner ? 1.0f : disc.share(dx, dy, d2);
            if (share > coverageLayerFaint)
                line[px] = coverageLayerOver(line[px], source, coverageLayerCover(share), opaque);
        }
        coverageLayerUnite(touched, QRect(QPoint(first, py), QPoint(last, py)));
    }
    if (!touched.isEmpty())
        laid(touched);
}

// A run of circles alone needs no float mask: a stamp's shares are whole
// 1/255ths (the painter's own coverage), so the larger of two is kept in a
// byte, sixteen pixels to a register, and laid at that cover, which is the
// cover flush() gives the same share. The bytes live in the float mask's
// first quarter (all zero between runs) and are cleared as they are laid,
// down only the rows some stamp reached in each stretch of sixteen pixels.
void NativeCoverageLayer::circles(const QPointF* centres, qsizetype count, double radius, const QColor& colour)
{
    const QRgb source = qPremultiply(colour.rgba());
    if (!_run.isEmpty() || !_areaRun.isEmpty() || !qAlpha(source)) {
        for (qsizetype i = 0; i < count; ++i)
            circle(centres[i], radius);
        flush(colour);
        return;
    }
    const int width = _bounds.width();
    const int height = _bounds.height();
    auto* const mask = reinterpret_cast<quint8*>(_mask.get());
    const int words = (height + 63) / 64;
    const std::size_t bitCount = std::size_t(_stretches) * std::size_t(words);
    if (_circleRows.size() != bitCount)
        _circleRows.assign(bitCount, 0);
    quint64* const bits = _circleRows.data();
    // The stretches any stamp reached: a palette's short runs reach a few.
    int firstStretch = _stretches;
    int lastStretch = -1;
    int touchedLeft = width;
    int touchedRight = -1;
    int touchedTop = height;
    int touchedBottom = -1;
    const double r = radius * _scale;
    if (!(r > 0) || r > coverageLayerLargestRadius)
        return;
    if (r != _stampRadius)
        stampsFor(r);
    const int side = 2 * _stampHalf + 2;
    // A stamp's rows padded with zeros to whole eight bytes: a row is then
    // taken in a fixed number of steps wherever it lies inside the layer.
    const int pitch = (side + 7) & ~7;
    const std::size_t area = std::size_t(side) * std::size_t(pitch);
    if (_byteStampRadius != _stampRadius) {
        _byteStampRadius = _stampRadius;
        _byteStamps.assign(area * _stamps.size(), 0);
        for (std::size_t k = 0; k < _stamps.size(); ++k) {
            QRect held(0, 0, -1, -1);
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const quint8 cover = quint8(coverageLayerCover(_stamps[k][std::size_t(y * side + x)]));
                    _byteStamps[k * area + std::size_t(y * pitch + x)] = cover;
                    if (cover)
                        coverageLayerUnite(held, QRect(x, y, 1, 1));
                }
            }
            _byteStampHeld[k] = held;
        }
    }
    const quint8* const bytes = _byteStamps.data();
    // Every centre placed first, in a loop of its own, as its quarter pixel
    // on each axis (as stamped() rounds it): each placement is a chain of
    // dependent steps, which the processor overlaps across circles only in
    // a short loop, and the two numbers are written as they are read after,
    // so no read waits on a store it cannot take its bytes from.
    std::vector<CirclePlace>& places = _circlePlaces;
    places.resize(std::size_t(count));
    CirclePlace* placed = places.data();
    const double scale = _scale;
    const double shiftX = _shift.x();
    const double shiftY = _shift.y();
    const double boundsX = _bounds.left();
    const double boundsY = _bounds.top();
    for (qsizetype i = 0; i < count; ++i) {
        const double x = centres[i].x() * scale + shiftX - boundsX;
        const double y = centres[i].y() * scale + shiftY - boundsY;
        if (!(std::abs(x) < 1e6) || !(std::abs(y) < 1e6))
            continue;
        placed->x = pixelFloor(x * coverageLayerSteps + 0.5);
        placed->y = pixelFloor(y * coverageLayerSteps + 0.5);
        ++placed;
    }
    const CirclePlace* const placedEnd = placed;
    const int half = _stampHalf;
    for (const CirclePlace* place = places.data(); place != placedEnd; ++place) {
        const int index = (place->y & 3) * coverageLayerSteps + (place->x & 3);
        const int originX = (place->x >> 2) - half;
        const int originY = (place->y >> 2) - half;
        const quint8* stamp = bytes + std::size_t(index) * area;
        const QRect& held = _byteStampHeld[std::size_t(index)];
        const int left = std::max(originX + held.left(), 0);
        const int right = std::min(originX + held.right(), width - 1);
        const int top = std::max(originY + held.top(), 0);
        const int bottom = std::min(originY + held.bottom(), height - 1);
        if (left > right || top > bottom)
            continue;
        // A stamp row's bytes outside its held columns are zero: taking the
        // whole padded row where it fits is the same maximum in a few steps.
        const quint8* stampRow = stamp + std::ptrdiff_t(top - originY) * pitch - originX;
        quint8* row = mask + std::size_t(top) * std::size_t(width);
#ifdef __SSE2__
        if (originX >= 0 && originX + pitch <= width) {
            for (int py = top; py <= bottom; ++py, row += width, stampRow += pitch) {
                for (int px = originX; px < originX + pitch; px += 8) {
                    const __m128i under = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + px));
                    const __m128i over = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(stampRow + px));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + px), _mm_max_epu8(under, over));
                }
            }
        } else
#endif
        {
            const int from = std::max(originX, 0);
            const int to = std::min(originX + side - 1, width - 1);
            for (int py = top; py <= bottom; ++py, row += width, stampRow += pitch) {
                for (int px = from; px <= to; ++px)
                    row[px] = std::max(row[px], stampRow[px]);
            }
        }
        const int firstWord = top >> 6;
        const int leftStretch = left >> 4;
        const int rightStretch = right >> 4;
        if (firstWord == bottom >> 6 && rightStretch - leftStretch <= 1) {
            // The common case, one word and at most two stretches, without
            // loops: the one stretch twice when it is one.
            const quint64 taken = (~quint64(0) >> (63 - (bottom & 63))) & (~quint64(0) << (top & 63));
            bits[std::size_t(leftStretch) * std::size_t(words) + std::size_t(firstWord)] |= taken;
            bits[std::size_t(rightStretch) * std::size_t(words) + std::size_t(firstWord)] |= taken;
        } else {
            for (int word = firstWord; word <= bottom >> 6; ++word) {
                const int low = std::max(top, word * 64) - word * 64;
                const int high = std::min(bottom, word * 64 + 63) - word * 64;
                const quint64 taken = (~quint64(0) >> (63 - high)) & (~quint64(0) << low);
                for (int stretch = leftStretch; stretch <= rightStretch; ++stretch)
                    bits[std::size_t(stretch) * std::size_t(words) + std::size_t(word)] |= taken;
            }
        }
        firstStretch = std::min(firstStretch, left >> 4);
        lastStretch = std::max(lastStretch, right >> 4);
        touchedLeft = std::min(touchedLeft, left);
        touchedRight = std::max(touchedRight, right);
        touchedTop = std::min(touchedTop, top);
        touchedBottom = std::max(touchedBottom, bottom);
    }
    if (firstStretch > lastStretch)
        return;
    const Pixels target = pixels();
    CoverageCircleRows rows;
    rows.covers = mask;
    rows.width = width;
    rows.height = height;
    rows.rows = bits;
    rows.words = words;
    rows.firstStretch = firstStretch;
    rows.lastStretch = lastStretch;
    rows.first = target.first;
    rows.stride = target.stride;
    rows.clip = target.clip;
    rows.source = source;
    rows.opaque = _targetOpaque ? 0xff000000u : 0u;
    layCoverageCircleRows(rows, coverageStripBestLanes());
    laid(QRect(QPoint(touchedLeft, touchedTop), QPoint(touchedRight, touchedBottom)));
}

namespace {

// The part of row `row` (one pixel high) above a straight edge running from
// `from` to `to` down the rows across `width`: the integral of the edge
// clamped into the row. With SSE2 coverageLayerAboveRows() does the same
// two rows at a time.
[[maybe_unused]] double coverageLayerAbove(double from, double to, double width, int row)
{
    const double u0 = from - row;
    const double u1 = to - row;
    if (u0 <= 0 && u1 <= 0)
        return 0;
    if (u0 >= 1 && u1 >= 1)
        return width;
    if (u0 >= 0 && u0 <= 1 && u1 >= 0 && u1 <= 1)
        return width * 0.5 * (u0 + u1);
    // The integral of min(max(u, 0), 1) from 0 to u.
    const auto ramp = [](double u) { return u <= 0 ? 0.0 : u < 1 ? 0.5 * u * u : u - 0.5; };
    // u1 - u0 is the edge's height, the same in every row.
    return (ramp(u1) - ramp(u0)) * (width / (to - from));
}

// Adds `sign` times coverageLayerAbove() for rows `first` to `last` to the
// strip column `column`. A steep edge crosses a dozen rows of a pixel column:
// two rows at a time, each lane taking the same operations as the one-row
// function, the cases picked by masks instead of branches.
Q_ALWAYS_INLINE void coverageLayerAboveRowsIn(
    float* column, double from, double to, double width, int first, int last, float sign)
{
#ifdef __SSE2__
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d start = _mm_set1_pd(from);
    const __m128d end = _mm_set1_pd(to);
    const __m128d across = _mm_set1_pd(width);
    // The integral's divisor, u1 - u0, is the edge's height in every row:
    // one division for the edge rather than one a row. A row's share moves
    // by a rounding of a double, far below a float's.
    const __m128d perRise = _mm_set1_pd(width / (to - from));
    const auto pick = [](__m128d mask, __m128d yes, __m128d no) {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    };
    const auto ramp = [&](__m128d u) {
        const __m128d rising = _mm_mul_pd(_mm_mul_pd(half, u), u);
        return _mm_andnot_pd(_mm_cmple_pd(u, zero), pick(_mm_cmplt_pd(u, one), rising, _mm_sub_pd(u, half)));
    };
    // A lone last row is taken with the row below it, which takes 0 (the
    // strip has a row below the layer's last): no branch on where a run of
    // rows ends.
    const auto put = [&](int row, __m128d rows, __m128d upTo, __m128d area) {
        float pair[4];
        _mm_storeu_ps(pair, _mm_cvtpd_ps(_mm_and_pd(area, _mm_cmple_pd(rows, upTo))));
        column[coverageLayerStrip * row] += sign * pair[0];
        column[coverageLayerStrip * (row + 1)] += sign * pair[1];
    };
    // Any case, lane for lane, for the rows in `rows`.
    const auto anyTwo = [&](__m128d rows) {
        const __m128d u0 = _mm_sub_pd(start, rows);
        const __m128d u1 = _mm_sub_pd(end, rows);
        const __m128d above = _mm_and_pd(_mm_cmple_pd(u0, zero), _mm_cmple_pd(u1, zero));
        const __m128d below = _mm_and_pd(_mm_cmpge_pd(u0, one), _mm_cmpge_pd(u1, one));
        const __m128d within = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(u0, zero), _mm_cmple_pd(u0, one)),
            _mm_and_pd(_mm_cmpge_pd(u1, zero), _mm_cmple_pd(u1, one)));
        const __m128d inside = _mm_mul_pd(_mm_mul_pd(across, half), _mm_add_pd(u0, u1));
        const __m128d crossing = _mm_mul_pd(_mm_sub_pd(ramp(u1), ramp(u0)), perRise);
        return _mm_andnot_pd(above, pick(below, across, pick(within, inside, crossing)));
    };
    const auto any = [&](int row, int upTo) {
        __m128d rows = _mm_setr_pd(double(row), double(row + 1));
        const __m128d lastRow = _mm_set1_pd(double(upTo));
        for (; row <= upTo; row += 2, rows = _mm_add_pd(rows, two))
            put(row, rows, lastRow, anyTwo(rows));
    };
    // Rows the edge crosses from top to bottom (most of a steep edge's) take
    // the crossing integral alone: the ramp is 0 at one end and u - 0.5 at
    // the other, the same operations as any row's. Where a row is crossed
    // follows from whole rows: the differences from a row are exact.
    const bool falling = to > from;
    const int throughFrom = std::max(first, falling ? pixelCeil(from) : pixelCeil(to));
    const int throughTo = std::min(last, falling ? pixelFloor(to) - 1 : to < from ? pixelFloor(from) - 1 : first - 1);
    // An edge crossing whole rows mostly enters its first row and leaves
    // its last one within them: the two go into one pair. So does an edge
    // from inside one row to inside the next, which crosses none.
    const bool ends = last > first && throughFrom == first + 1 && throughTo == last - 1;
    if (!ends && throughFrom > throughTo) {
        any(first, last);
        return;
    }
    if (ends) {
        // In its first row one end lies inside and the edge leaves through
        // the far side; in its last row it comes in and ends inside. So
        // each ramp's case is known and the pair takes the ramps' own
        // operations, with no masks. A rising edge swaps the two ends and
        // negates the difference, both exact.
        const __m128d rows = _mm_setr_pd(double(first), double(last));
        const __m128d far = _mm_sub_pd(falling ? end : start, rows);
        const __m128d near = _mm_sub_pd(falling ? start : end, rows);
        const __m128d farRamp = _mm_move_sd(_mm_mul_pd(_mm_mul_pd(half, far), far), _mm_sub_pd(far, half));
        const __m128d nearRamp = _mm_move_sd(zero, _mm_mul_pd(_mm_mul_pd(half, near), near));
        const __m128d rise = _mm_sub_pd(farRamp, nearRamp);
        float pair[4];
        _mm_storeu_ps(pair, _mm_cvtpd_ps(_mm_mul_pd(falling ? rise : _mm_sub_pd(zero, rise), perRise)));
        column[coverageLayerStrip * first] += sign * pair[0];
        column[coverageLayerStrip * last] += sign * pair[1];
    } else {
        any(first, throughFrom - 1);
    }
    __m128d rows = _mm_setr_pd(double(throughFrom), double(throughFrom + 1));
    const __m128d throughEnd = _mm_set1_pd(double(throughTo));
    for (int row = throughFrom; row <= throughTo; row += 2, rows = _mm_add_pd(rows, two)) {
        const __m128d rise
            = falling ? _mm_sub_pd(_mm_sub_pd(end, rows), half) : _mm_sub_pd(half, _mm_sub_pd(start, rows));
        put(row, rows, throughEnd, _mm_mul_pd(rise, perRise));
    }
    if (!ends)
        any(throughTo + 1, last);
#else
    for (int row = first; row <= last; ++row)
        column[coverageLayerStrip * row] += sign * float(coverageLayerAbove(from, to, width, row));
#endif
}

void coverageLayerAboveRowsNarrow(float* column, double from, double to, double width, int first, int last, float sign)
{
    coverageLayerAboveRowsIn(column, from, to, width, first, last, sign);
}

#ifdef VELK_PIXEL_WIDE
// The same operations built for AVX2, whose three-operand forms need none of
// the register copies between them.
__attribute__((target("avx2"), flatten)) void coverageLayerAboveRowsWide(
    float* column, double from, double to, double width, int first, int last, float sign)
{
    coverageLayerAboveRowsIn(column, from, to, width, first, last, sign);
}
#endif

Q_ALWAYS_INLINE void coverageLayerAboveRows(
    bool wide, float* column, double from, double to, double width, int first, int last, float sign)
{
    // A level edge (an area's base) lies within one row: there the integral
    // is its middle, the same operations as the row loops take.
    if (from == to && first == last && first == pixelFloor(from)) {
        const double u = from - first;
        column[coverageLayerStrip * first] += sign * float(width * 0.5 * (u + u));
        return;
    }
#ifdef VELK_PIXEL_WIDE
    if (wide) {
        coverageLayerAboveRowsWide(column, from, to, width, first, last, sign);
        return;
    }
#else
    Q_UNUSED(wide);
#endif
    coverageLayerAboveRowsNarrow(column, from, to, width, first, last, sign);
}

} // namespace

// Between two lines over the same x positions the shape's share of a pixel is
// worked out exactly a pixel column at a time: within the column each piece
// of line is straight, the rows between the two lines are covered whole, and
// only the rows an edge passes through need an integral. The polygon path
// walks every pixel of every row the shape spans, edge or not.
void NativeCoverageLayer::between(const QPointF* upper, const QPointF* lower, qsizetype count, const QColor& colour)
{
    std::vector<QPointF>& a = _upper;
    std::vector<QPointF>& b = _lower;
    a.resize(std::size_t(std::max<qsizetype>(count, 0)));
    b.resize(a.size());
    const double far = 1e6;
    bool apart = _run.isEmpty() && _areaRun.isEmpty();
    double previous = -std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < count && apart; ++i) {
        a[std::size_t(i)] = toLayer(upper[i]);
        b[std::size_t(i)] = toLayer(lower[i]);
        const double x = a[std::size_t(i)].x();
        apart = upper[i].x() == lower[i].x() && std::abs(x) < far && x >= previous;
        previous = x;
        // A stretch ends at a point whose y is missing; a huge one is left
        // to the polygon path.
        if (std::isfinite(a[std::size_t(i)].y()) && std::isfinite(b[std::size_t(i)].y()))
            apart = apart && std::abs(a[std::size_t(i)].y()) < far && std::abs(b[std::size_t(i)].y()) < far;
    }
    if (!apart) {
        std::vector<QPointF> run;
        qsizetype first = 0;
        for (qsizetype i = 0; i <= count; ++i) {
            const bool present = i < count && std::isfinite(upper[i].y()) && std::isfinite(lower[i].y());
            if (present)
                continue;
            if (i - first >= 2) {
                run.assign(upper + first, upper + i);
                for (qsizetype k = i - 1; k >= first; --k)
                    run.push_back(lower[k]);
                polygon(run.data(), qsizetype(run.size()));
            }
            first = i + 1;
        }
        flush(colour);
        return;
    }
    const QRgb source = qPremultiply(colour.rgba());
    if (count < 2 || !qAlpha(source))
        return;
    const Pixels target = pixels();
    stripSized();
    const int height = _bounds.height();
    // One straight piece across `width` with the shape from `top` (its y at
    // both ends) down to `bottom`: the rows between whole, the edges' rows
    // by their integrals, summed in the strip's column.
    float* strip = nullptr;
    float* spans = nullptr;
    int columnTop = height;
    int columnBottom = -1;
    const bool wide = coverageStripBestLanes() == CoverageStripLanes::Wide;
    const auto piece = [&](double width, double top0, double top1, double bottom0, double bottom1) {
        if (!(width > 0))
            return;
        const int firstTop = pixelFloor(std::min(top0, top1));
        const int lastTop = pixelCeil(std::max(top0, top1)) - 1;
        const int firstBottom = pixelFloor(std::min(bottom0, bottom1));
        const int lastBottom = pixelCeil(std::max(bottom0, bottom1)) - 1;
        const int wholeFrom = std::clamp(firstTop, 0, height);
        const int wholeTo = std::clamp(firstBottom, 0, height);
        if (wholeFrom < wholeTo) {
            spans[coverageLayerStrip * wholeFrom] += float(width);
            spans[coverageLayerStrip * wholeTo] -= float(width);
        }
        coverageLayerAboveRows(
            wide, strip, bottom0, bottom1, width, std::max(firstBottom, 0), std::min(lastBottom, height - 1), 1.0f);
        coverageLayerAboveRows(
            wide, strip, top0, top1, width, std::max(firstTop, 0), std::min(lastTop, height - 1), -1.0f);
        columnTop = std::min(columnTop, std::max(firstTop, 0));
        columnBottom = std::max(columnBottom, std::min(std::max(lastBottom, firstBottom), height - 1));
    };
    const std::size_t last = a.size() - 1;
    const int firstColumn = std::max({ pixelFloor(a.front().x()), target.clip.left(), 0 });
    const int lastColumn = std::min({ pixelCeil(a.back().x()) - 1, target.clip.right(), _bounds.width() - 1 });
    // The columns touched run left to right: their extent is kept as
    // bounds, not united column by column.
    int touchedLeft = -1;
    int touchedRight = -1;
    int touchedTop = height;
    int touchedBottom = -1;
    std::size_t segment = 0;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        while (segment < last && a[segment + 1].x() <= column)
            ++segment;
        if (segment < last && a[segment].x() > column + 1) {
            // No piece of line over this column: on to the next one's.
            column = std::max(column, pixelFloor(a[segment].x()) - 1);
            continue;
        }
        columnTop = height;
        columnBottom = -1;
        strip = stripColumn(target, column, source);
        spans = _stripSpans.data() + (strip - _strip.data());
        for (std::size_t j = segment; j < last && a[j].x() < column + 1; ++j) {
            const QPointF a0 = a[j];
            const QPointF a1 = a[j + 1];
            const QPointF b0 = b[j];
            const QPointF b1 = b[j + 1];
            if (!std::isfinite(a0.y()) || !std::isfinite(a1.y()) || !std::isfinite(b0.y()) || !std::isfinite(b1.y())
                || !(a1.x() > a0.x()))
                continue;
            const double from = std::max(a0.x(), double(column));
            const double to = std::min(a1.x(), column + 1.0);
            if (!(to > from))
                continue;
            const double span = a1.x() - a0.x();
            // Both lines share their x positions: one step along serves both.
            // At the segment's ends the step is 0 or 1 exactly, as the
            // division gives it: most pieces end there, so the division is
            // skipped.
            const auto along = [&](double x) { return x == a0.x() ? 0.0 : x == a1.x() ? 1.0 : (x - a0.x()) / span; };
            const auto at = [](QPointF p, QPointF q, double t) { return p.y() + (q.y() - p.y()) * t; };
            const double fromAlong = along(from);
            const double toAlong = along(to);
            double ya = at(a0, a1, fromAlong);
            double yb = at(b0, b1, fromAlong);
            const double za = at(a0, a1, toAlong);
            const double zb = at(b0, b1, toAlong);
            // Where the lines cross, the one on top changes.
            const double gap0 = yb - ya;
            const double gap1 = zb - za;
            double start = from;
            if ((gap0 < 0 && gap1 > 0) || (gap0 > 0 && gap1 < 0)) {
                const double cross = from + (to - from) * (gap0 / (gap0 - gap1));
                const double yc = at(a0, a1, along(cross));
                if (gap0 > 0)
                    piece(cross - from, ya, yc, yb, yc);
                else
                    piece(cross - from, yb, yc, ya, yc);
                start = cross;
                ya = yc;
                yb = yc;
            }
            if (gap1 > 0 || (gap1 == 0 && gap0 > 0))
                piece(to - start, ya, za, yb, zb);
            else
                piece(to - start, yb, zb, ya, za);
        }
        if (columnTop > columnBottom)
            continue;
        if (touchedLeft < 0)
            touchedLeft = column;
        touchedRight = column;
        touchedTop = std::min(touchedTop, columnTop);
        touchedBottom = std::max(touchedBottom, columnBottom);
        stripRows(columnTop, columnBottom);
    }
    layStrip(target, source);
    laid(touchedLeft < 0 ? QRect(0, 0, -1, -1)
                         : QRect(QPoint(touchedLeft, touchedTop), QPoint(touchedRight, touchedBottom)));
}

// One polygon edge added as the signed area it leaves to its right in each
// pixel of the rows it crosses (the accumulation scheme of glyph
// rasterisers); x is held inside the layer, which keeps every row's winding.
void NativeCoverageLayer::edge(QPointF a, QPointF b)
{
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y())
        || a.y() == b.y())
        return;
    double direction = 1;
    if (a.y() > b.y()) {
        std::swap(a, b);
        direction = -1;
    }
    const double width = _bounds.width();
    const double height = _bounds.height();
    if (b.y() <= 0 || a.y() >= height)
        return;
    const double slope = (b.x() - a.x()) / (b.y() - a.y());
    double x = a.x();
    double top = a.y();
    if (top < 0) {
        x -= top * slope;
        top = 0;
    }
    const double end = std::min(b.y(), height);
    const std::size_t stride = std::size_t(_bounds.width() + 2);
    const int firstRow = pixelFloor(top);
    const int lastRow = pixelCeil(end) - 1;
    int leftmost = _bounds.width();
    int rightmost = 0;
    for (int y = firstRow; y <= lastRow; ++y) {
        const double dy = std::min(y + 1.0, end) - std::max(double(y), top);
        const double next = x + slope * dy;
        const double d = dy * direction;
        const double c0 = std::clamp(x, 0.0, width);
        const double c1 = std::clamp(next, 0.0, width);
        float* row = _area.get() + std::size_t(y) * stride;
        const auto [first, last] = addCoverageRowArea(row, c0, c1, d);
        leftmost = std::min(leftmost, first);
        rightmost = std::max(rightmost, last);
        x = next;
    }
    if (firstRow > lastRow)
        return;
    const QRect touched(QPoint(leftmost, firstRow), QPoint(rightmost, lastRow));
    _areaRun = _areaRun.isEmpty() ? touched : _areaRun.united(touched);
    // The edge's stretches are marked for flush(); the run's mask is left
    // alone until flush() knows whether the polygons are all of the run.
    mark(std::min(leftmost, _bounds.width() - 1), firstRow, std::min(rightmost, _bounds.width() - 1), lastRow);
}

void NativeCoverageLayer::polygon(const QPointF* points, qsizetype count)
{
    if (count < 3)
        return;
    QPointF previous = toLayer(points[count - 1]);
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF point = toLayer(points[i]);
        edge(previous, point);
        previous = point;
    }
}

// A pixel beside a segment takes the exact share of the band `half` wide on
// each side of it; beyond the segment's ends its share falls off with the
// distance from the end, which rounds joins, while the line's own ends are cut
// flat. The pieces of one line keep the larger share, so the line is one
// shape.
#ifdef __SSE2__
namespace {

// CoverageLayerEdge::share() of four distances at once, in floats.
struct CoverageLayerEdgeFour {
    __m128 reach;
    __m128 flat;
    __m128 perArea;
    __m128 perMajor;

    explicit CoverageLayerEdgeFour(const CoverageLayerEdge& edge)
        : reach(_mm_set1_ps(float(edge.reach)))
        , flat(_mm_set1_ps(float(edge.flat)))
        , perArea(_mm_set1_ps(float(edge.perArea)))
        , perMajor(_mm_set1_ps(float(edge.perMajor)))
    {
    }

    __m128 share(__m128 e) const
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 rising = _mm_add_ps(e, reach);
        const __m128 falling = _mm_sub_ps(reach, e);
        const __m128 low = _mm_mul_ps(_mm_mul_ps(rising, rising), perArea);
        const __m128 high = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(falling, falling), perArea));
        const __m128 middle = _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(e, perMajor));
        const __m128 below = _mm_cmplt_ps(e, _mm_sub_ps(_mm_setzero_ps(), flat));
        const __m128 above = _mm_cmpgt_ps(e, flat);
        __m128 share = _mm_or_ps(_mm_and_ps(below, low), _mm_andnot_ps(below, middle));
        share = _mm_or_ps(_mm_and_ps(above, high), _mm_andnot_ps(above, share));
        share = _mm_andnot_ps(_mm_cmple_ps(rising, _mm_setzero_ps()), share);
        const __m128 whole = _mm_cmpge_ps(e, reach);
        return _mm_or_ps(_mm_and_ps(whole, one), _mm_andnot_ps(whole, share));
    }
};

inline __m128 coverageLayerPick(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

} // namespace
#endif

void NativeCoverageLayer::segment(
    QPointF a, QPointF b, double half, bool flatStart, bool flatEnd, int firstRow, int lastRow, float* band)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length2 = dx * dx + dy * dy;
    const double length = std::sqrt(length2);
    const double nx = length > 0 ? std::abs(dy) / length : 1;
    const double ny = length > 0 ? std::abs(dx) / length : 0;
    const double major = std::max(nx, ny);
    const double minor = std::min(nx, ny);
    // From this far off the line (and so off its ends) a pixel takes
    // nothing: the band's share ends half a pixel's width across it, the
    // round ends' half a pixel out.
    const double reach = half + 0.5 * (major + minor);
    const int left = std::max(pixelFloor(std::min(a.x(), b.x()) - reach), 0);
    const int right = std::min(pixelCeil(std::max(a.x(), b.x()) + reach), _bounds.width() - 1);
    const int top = std::max(pixelFloor(std::min(a.y(), b.y()) - reach), std::max(firstRow, 0));
    const int bottom = std::min(pixelCeil(std::max(a.y(), b.y()) + reach), std::min(lastRow, _bounds.height() - 1));
    if (left > right || top > bottom)
        return;
    const double inverse2 = length2 > 0 ? 1 / length2 : 0;
    const double inverse = length > 0 ? 1 / length : 0;
    // Per pixel to the right: the signed distance across the line and the
    // share of the way along it change by fixed steps.
    const double stepAcross = dy * inverse;
    const double stepAlong = dx * inverse2;
    // Past the band's edge the far side of the band adds nothing.
    const bool thick = half >= 0.5 * (major + minor);
    const CoverageLayerEdge edge(major, minor);
    const double slope = std::abs(dy) > 1e-9 ? dx / dy : 0;
    const double spanAcross = std::abs(dy) > 1e-9 ? reach * length / std::abs(dy) : 0;
#ifdef __SSE2__
    // What the four-at-once rows share.
    struct {
        __m128 zero = _mm_setzero_ps();
        __m128 one = _mm_set1_ps(1.0f);
        __m128 halfway = _mm_set1_ps(0.5f);
        __m128 absolute = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 half, farSide, roundEdge, reach, length, dx, dy, stepAcross, stepAlong;
        CoverageLayerEdgeFour edges;
    } four { .half = _mm_set1_ps(float(half)), .farSide = _mm_set1_ps(float(-half)),
        .roundEdge = _mm_set1_ps(float(half + 0.5)), .reach = _mm_set1_ps(float(reach)),
        .length = _mm_set1_ps(float(length)), .dx = _mm_set1_ps(float(dx)), .dy = _mm_set1_ps(float(dy)),
        .stepAcross = _mm_set1_ps(float(stepAcross)), .stepAlong = _mm_set1_ps(float(stepAlong)),
        .edges = CoverageLayerEdgeFour(edge) };
#endif
    for (int y = top; y <= bottom; ++y) {
        float* row = band ? band + std::size_t(y - firstRow) * std::size_t(_bounds.width())
                          : _mask.get() + std::size_t(y) * std::size_t(_bounds.width());
        const double cy = y + 0.5 - a.y();
        int from = left;
        int to = right;
        if (length > 0) {
            if (std::abs(dy) > 1e-9) {
                // Only the pixels of this row nearer the line than `reach`
                // (a band's rows divide once per segment).
                const double centre = a.x() - 0.5 + (band ? cy * slope : cy * dx / dy);
                const double span = band ? spanAcross : reach * length / std::abs(dy);
                from = pixelFloor(std::max(left - 1.0, centre - span)) + 1;
                to = pixelCeil(std::min(right + 1.0, centre + span)) - 1;
            } else if (std::abs(cy * dx) * inverse >= reach) {
                continue;
            }
        }
        const double cx0 = from + 0.5 - a.x();
        double signedAcross = (cx0 * dy - cy * dx) * inverse;
        double along = length2 > 0 ? (cx0 * dx + cy * dy) * inverse2 : -1;
        // Behind a joined start the piece before this one has laid the
        // round join (it ends at the same point): only a flat start is
        // this piece's to draw there.
        const bool joinedStart = !flatStart && length > 0;
        if (joinedStart && along <= 0 && along + (to - from) * stepAlong <= 0)
            continue;
        // A band's rows mark only the stretches they work: a steep segment's
        // box holds many more, which would all be laid.
        if (band && from <= to) {
            quint8* flags = _touched.data() + std::size_t(y) * std::size_t(_stretches);
            std::fill(flags + (from >> 4), flags + (to >> 4) + 1, quint8(1));
        }
#ifdef __SSE2__
        // The same shares four pixels at a time, in floats from the
        // segment's start, so they stay within a rounding of the doubles.
        if (band && length > 0) {
            const __m128 k0 = _mm_setr_ps(0, 1, 2, 3);
            const __m128 across0 = _mm_add_ps(_mm_set1_ps(float(signedAcross)), _mm_mul_ps(k0, four.stepAcross));
            const __m128 along0 = _mm_add_ps(_mm_set1_ps(float(along)), _mm_mul_ps(k0, four.stepAlong));
            const __m128 ex0 = _mm_add_ps(_mm_set1_ps(float(cx0)), k0);
            const __m128 cyFour = _mm_set1_ps(float(cy));
            for (int x = from; x <= to; x += 4) {
                const __m128 k = _mm_set1_ps(float(x - from));
                const __m128 across
                    = _mm_and_ps(_mm_add_ps(across0, _mm_mul_ps(k, four.stepAcross)), four.absolute);
                const __m128 at = _mm_add_ps(along0, _mm_mul_ps(k, four.stepAlong));
                __m128 kept = _mm_cmplt_ps(across, four.reach);
                if (joinedStart)
                    kept = _mm_and_ps(kept, _mm_cmpgt_ps(at, four.zero));
                if (to - x < 3)
                    kept = _mm_and_ps(kept, _mm_cmplt_ps(k0, _mm_set1_ps(float(to - x + 1))));
                const int keptLanes = _mm_movemask_ps(kept);
                if (!keptLanes)
                    continue;
                const __m128 startCapped = flatStart ? _mm_cmple_ps(at, four.halfway) : four.zero;
                const __m128 endCapped = flatEnd ? _mm_cmpge_ps(at, four.halfway) : four.zero;
                const __m128 banded = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(at, four.zero), _mm_cmplt_ps(at, four.one)),
                    _mm_or_ps(startCapped, endCapped));
                const int bandedLanes = _mm_movemask_ps(banded) & keptLanes;
                __m128 share = four.zero;
                if (bandedLanes) {
                    share = four.edges.share(_mm_sub_ps(four.half, across));
                    if (!thick)
                        share = _mm_sub_ps(share, four.edges.share(_mm_sub_ps(four.farSide, across)));
                    if (flatStart)
                        share = _mm_mul_ps(share,
                            coverageLayerPick(startCapped, four.edges.share(_mm_mul_ps(at, four.length)), four.one));
                    if (flatEnd)
                        share = _mm_mul_ps(share,
                            coverageLayerPick(endCapped,
                                four.edges.share(_mm_mul_ps(_mm_sub_ps(four.one, at), four.length)), four.one));
                }
                if (bandedLanes != keptLanes) {
                    const __m128 t = _mm_min_ps(_mm_max_ps(at, four.zero), four.one);
                    const __m128 ex = _mm_sub_ps(_mm_add_ps(ex0, k), _mm_mul_ps(t, four.dx));
                    const __m128 ey = _mm_sub_ps(cyFour, _mm_mul_ps(t, four.dy));
                    const __m128 round = _mm_min_ps(_mm_sub_ps(four.roundEdge,
                        _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)))), four.one);
                    share = coverageLayerPick(banded, share, round);
                }
                share = _mm_and_ps(kept, share);
                if (x + 3 <= to) {
                    _mm_storeu_ps(row + x, _mm_max_ps(_mm_loadu_ps(row + x), share));
                } else {
                    alignas(16) float shares[4];
                    _mm_store_ps(shares, share);
                    for (int i = 0; x + i <= to; ++i)
                        row[x + i] = std::max(row[x + i], shares[i]);
                }
            }
            continue;
        }
#endif
        for (int x = from; x <= to; ++x, signedAcross += stepAcross, along += stepAlong) {
            const double across = std::abs(signedAcross);
            // Farther from the line than its half width and a pixel's
            // reach: nothing of it here, in the band or past an end.
            if ((length > 0 && across >= reach) || (joinedStart && along <= 0))
                continue;
            double share = 0;
            const bool capped = (flatStart && along <= 0.5) || (flatEnd && along >= 0.5);
            if ((along > 0 && along < 1) || (capped && length > 0)) {
                share = edge.share(half - across);
                if (!thick)
                    share -= edge.share(-half - across);
                if (flatStart && along <= 0.5)
                    share *= edge.share(along * length);
                if (flatEnd && along >= 0.5)
                    share *= edge.share((1 - along) * length);
            } else {
                const double cx = x + 0.5 - a.x();
                const double t = std::clamp(along, 0.0, 1.0);
                const double ex = cx - t * dx;
                const double ey = cy - t * dy;
                share = std::min(half + 0.5 - std::sqrt(ex * ex + ey * ey), 1.0);
            }
            if (share > 0)
                row[x] = std::max(row[x], float(share));
        }
    }
    if (band)
        coverageLayerUnite(_run, QRect(QPoint(left, top), QPoint(right, bottom)));
    else
        touch(left, top, right, bottom);
}

#ifdef __SSE2__
namespace {

// A segment of a swept line as its samples see it: the samples it reaches,
// and how it crosses them.
struct CoverageSweepSegment {
    enum Kind { Missed, Upright, Level, Slanted };
    // Left unset until set up: a chunk of them is made per line.
    Kind kind;
    int first;
    int last;
    double ax;
    double ay;
    double bx;
    double slope;
    double ux;
    double perAlong;
    double lengthAlong;
    double across;
    // An upright segment's extent.
    double top;
    double bottom;
};

// The samples at x in [left, right].
inline void coverageSweepRange(const CoverageSweepSamples& samples, double left, double right, int& first, int& last)
{
    constexpr int each = coverageLayerSweepSamples;
    first = std::max(pixelCeil((left - samples.firstColumn) * each - 0.5), 0);
    last = std::min(pixelFloor((right - samples.firstColumn) * each - 0.5), samples.columns * each - 1);
}

inline double coverageSweepX(const CoverageSweepSamples& samples, int k)
{
    return samples.firstColumn + (k + 0.5) * (1.0 / coverageLayerSweepSamples);
}

// Far from the layer a float loses fractions of a pixel, but there the
// columns cut it to the layer anyway.
inline void coverageSweepTake(const CoverageSweepSamples& samples, int k, double top, double bottom)
{
    if (top < bottom) {
        samples.tops[k] = std::min(samples.tops[k], float(top));
        samples.bottoms[k] = std::max(samples.bottoms[k], float(bottom));
    }
}

// Segment i's rectangle, `half` to each side of it and cut square at its
// ends. Along the segment from a (0) to b (length): y = a.y + (s - (x − a.x)
// ux) / uy.
inline CoverageSweepSegment coverageSweepSegment(const CoverageSweepSamples& samples, qsizetype i)
{
    CoverageSweepSegment segment;
    segment.kind = CoverageSweepSegment::Missed;
    segment.first = 0;
    segment.last = -1;
    const QPointF a = samples.line[i];
    const QPointF b = samples.line[i + 1];
    const double half = samples.half;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0))
        return segment;
    const double ux = dx / length;
    const double uy = dy / length;
    if (dx == 0) {
        segment.kind = CoverageSweepSegment::Upright;
        coverageSweepRange(samples, a.x() - half, a.x() + half, segment.first, segment.last);
        segment.top = std::min(a.y(), b.y());
        segment.bottom = std::max(a.y(), b.y());
        return segment;
    }
    const double spread = half * std::abs(uy);
    if (b.x() + spread < samples.firstColumn || a.x() - spread > samples.firstColumn + samples.columns)
        return segment;
    coverageSweepRange(samples, a.x() - spread, b.x() + spread, segment.first, segment.last);
    segment.ax = a.x();
    segment.ay = a.y();
    segment.bx = b.x();
    segment.slope = dy / dx;
    segment.across = half / ux;
    if (std::abs(uy) < 1e-12) {
        segment.kind = CoverageSweepSegment::Level;
        return segment;
    }
    segment.kind = CoverageSweepSegment::Slanted;
    segment.ux = ux;
    segment.perAlong = 1 / uy;
    segment.lengthAlong = length * segment.perAlong;
    return segment;
}

// Segments are set up a few dozen at a time before any of their samples are
// taken: a segment's reach across hangs on a square root and divisions, and
// a loop waiting on it for its count stalls every time it guesses wrong.
constexpr int coverageSweepChunk = 64;

struct CoverageSweepChunk {
    CoverageSweepSegment segments[coverageSweepChunk];
    // Sets up the segments from `from` on, as many as fit; gives their count.
    int take(const CoverageSweepSamples& samples, qsizetype from)
    {
        const int ready = int(std::min<qsizetype>(coverageSweepChunk, samples.count - 1 - from));
        for (int j = 0; j < ready; ++j)
            segments[j] = coverageSweepSegment(samples, from + j);
        return ready;
    }
};

#ifdef VELK_PIXEL_WIDE
// The same, four segments to a register, each lane's numbers the one
// segment's; four with any segment not slanted are set up one by one. Each
// number is kept in an array of its own, so that a register is stored whole
// rather than lane by lane into each segment's record. A segment not slanted
// keeps only its kind, samples and place in the line, and is set up again
// when taken.
struct CoverageSweepWideChunk {
    alignas(32) double ax[coverageSweepChunk];
    alignas(32) double ay[coverageSweepChunk];
    alignas(32) double slope[coverageSweepChunk];
    alignas(32) double ux[coverageSweepChunk];
    alignas(32) double perAlong[coverageSweepChunk];
    alignas(32) double lengthAlong[coverageSweepChunk];
    alignas(32) double across[coverageSweepChunk];
    alignas(16) int first[coverageSweepChunk];
    alignas(16) int last[coverageSweepChunk];
    std::uint8_t kind[coverageSweepChunk];
    void keep(int j, const CoverageSweepSegment& segment)
    {
        kind[j] = std::uint8_t(segment.kind);
        first[j] = segment.first;
        last[j] = segment.last;
        if (segment.kind != CoverageSweepSegment::Slanted)
            return;
        ax[j] = segment.ax;
        ay[j] = segment.ay;
        slope[j] = segment.slope;
        ux[j] = segment.ux;
        perAlong[j] = segment.perAlong;
        lengthAlong[j] = segment.lengthAlong;
        across[j] = segment.across;
    }
    __attribute__((target("avx2"))) int take(const CoverageSweepSamples& samples, qsizetype from)
    {
        const int ready = int(std::min<qsizetype>(coverageSweepChunk, samples.count - 1 - from));
        const QPointF* const line = samples.line + from;
        const __m256d half = _mm256_set1_pd(samples.half);
        const __m256d firstColumn = _mm256_set1_pd(double(samples.firstColumn));
        const __m256d lastEdge = _mm256_set1_pd(double(samples.firstColumn + samples.columns));
        const __m256d each = _mm256_set1_pd(double(coverageLayerSweepSamples));
        const __m256d middle = _mm256_set1_pd(0.5);
        const __m256d one = _mm256_set1_pd(1.0);
        const __m256d sign = _mm256_set1_pd(-0.0);
        const __m256d level = _mm256_set1_pd(1e-12);
        const __m256d zero = _mm256_setzero_pd();
        const __m128i lastSample = _mm_set1_epi32(samples.columns * coverageLayerSweepSamples - 1);
        int j = 0;
        for (; j + 4 <= ready; j += 4) {
            const __m256d axs = _mm256_setr_pd(line[j].x(), line[j + 1].x(), line[j + 2].x(), line[j + 3].x());
            const __m256d ays = _mm256_setr_pd(line[j].y(), line[j + 1].y(), line[j + 2].y(), line[j + 3].y());
            const __m256d bxs = _mm256_setr_pd(line[j + 1].x(), line[j + 2].x(), line[j + 3].x(), line[j + 4].x());
            const __m256d bys = _mm256_setr_pd(line[j + 1].y(), line[j + 2].y(), line[j + 3].y(), line[j + 4].y());
            const __m256d dx = _mm256_sub_pd(bxs, axs);
            const __m256d dy = _mm256_sub_pd(bys, ays);
            const __m256d length = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)));
            const __m256d uxs = _mm256_div_pd(dx, length);
            const __m256d uy = _mm256_div_pd(dy, length);
            const __m256d spread = _mm256_mul_pd(half, _mm256_andnot_pd(sign, uy));
            const __m256d slanted = _mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(length, zero, _CMP_GT_OQ), _mm256_cmp_pd(dx, zero, _CMP_NEQ_UQ)),
                _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, uy), level, _CMP_NLT_UQ),
                    _mm256_and_pd(_mm256_cmp_pd(_mm256_add_pd(bxs, spread), firstColumn, _CMP_NLT_UQ),
                        _mm256_cmp_pd(_mm256_sub_pd(axs, spread), lastEdge, _CMP_NGT_UQ))));
            if (_mm256_movemask_pd(slanted) != 0xf) {
                for (int k = j; k < j + 4; ++k)
                    keep(k, coverageSweepSegment(samples, from + k));
                continue;
            }
            const __m256d slopes = _mm256_div_pd(dy, dx);
            const __m256d acrosses = _mm256_div_pd(half, uxs);
            const __m256d perAlongs = _mm256_div_pd(one, uy);
            const __m256d lengthAlongs = _mm256_mul_pd(length, perAlongs);
            // pixelCeil and pixelFloor of the sample positions, lane by lane.
            const __m256d left
                = _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_sub_pd(axs, spread), firstColumn), each), middle);
            const __m256d right
                = _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(bxs, spread), firstColumn), each), middle);
            const __m256d leftWhole = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(left));
            const __m256d rightWhole = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(right));
            const __m128i firsts = _mm_max_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(leftWhole,
                                                     _mm256_and_pd(_mm256_cmp_pd(leftWhole, left, _CMP_LT_OQ), one))),
                _mm_setzero_si128());
            const __m128i lasts = _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_sub_pd(rightWhole,
                                                    _mm256_and_pd(_mm256_cmp_pd(rightWhole, right, _CMP_GT_OQ), one))),
                lastSample);
            _mm256_store_pd(ax + j, axs);
            _mm256_store_pd(ay + j, ays);
            _mm256_store_pd(slope + j, slopes);
            _mm256_store_pd(ux + j, uxs);
            _mm256_store_pd(perAlong + j, perAlongs);
            _mm256_store_pd(lengthAlong + j, lengthAlongs);
            _mm256_store_pd(across + j, acrosses);
            _mm_store_si128(reinterpret_cast<__m128i*>(first + j), firsts);
            _mm_store_si128(reinterpret_cast<__m128i*>(last + j), lasts);
            std::memset(kind + j, CoverageSweepSegment::Slanted, 4);
        }
        for (; j < ready; ++j)
            keep(j, coverageSweepSegment(samples, from + j));
        return ready;
    }
};
#endif

// The segments that are not slanted, one sample at a time.
inline void coverageSweepTakeSquare(const CoverageSweepSamples& samples, const CoverageSweepSegment& segment)
{
    if (segment.kind == CoverageSweepSegment::Upright) {
        for (int k = segment.first; k <= segment.last; ++k)
            coverageSweepTake(samples, k, segment.top, segment.bottom);
        return;
    }
    for (int k = segment.first; k <= segment.last; ++k) {
        const double x = coverageSweepX(samples, k);
        if (x >= segment.ax && x <= segment.bx)
            coverageSweepTake(samples, k, segment.ay - segment.across, segment.ay + segment.across);
    }
}

// Samples are taken a pixel column (four samples) at a time, each column's
// four at the same place in the buffers, so that a column's floats written
// for one segment are read back whole for the next. Of the column `column`
// (from the first), the lanes inside [first, last], a bit each.
inline int coverageSweepLanes(int column, int first, int last)
{
    const int from = std::max(first - 4 * column, 0);
    const int to = std::min(last - 4 * column, 3);
    return (0xf << from) & (0xf >> (3 - to)) & 0xf;
}

// A lane mask of four floats from four bits.
inline __m128 coverageSweepMask(int bits)
{
    const __m128i bit = _mm_setr_epi32(1, 2, 4, 8);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(bits), bit), bit));
}

// The lanes `bits` of the column at `tops` and `bottoms` widened to [top,
// bottom], as coverageSweepTake one lane at a time.
inline void coverageSweepTakeFour(float* tops, float* bottoms, int bits, __m128 top, __m128 bottom)
{
    const __m128 taken = coverageSweepMask(bits);
    const __m128 oldTop = _mm_loadu_ps(tops);
    const __m128 oldBottom = _mm_loadu_ps(bottoms);
    _mm_storeu_ps(tops, _mm_or_ps(_mm_and_ps(taken, _mm_min_ps(top, oldTop)), _mm_andnot_ps(taken, oldTop)));
    _mm_storeu_ps(
        bottoms, _mm_or_ps(_mm_and_ps(taken, _mm_max_ps(bottom, oldBottom)), _mm_andnot_ps(taken, oldBottom)));
}

void coverageSweepNarrow(const CoverageSweepSamples& samples)
{
    const __m128d offsetsLow = _mm_setr_pd(0.125, 0.375);
    const __m128d offsetsHigh = _mm_setr_pd(0.625, 0.875);
    CoverageSweepChunk chunk;
    for (qsizetype from = 0; from + 1 < samples.count; from += coverageSweepChunk) {
        const int ready = chunk.take(samples, from);
        for (int j = 0; j < ready; ++j) {
            const CoverageSweepSegment& segment = chunk.segments[j];
            if (segment.kind != CoverageSweepSegment::Slanted) {
                coverageSweepTakeSquare(samples, segment);
                continue;
            }
            const __m128d ax = _mm_set1_pd(segment.ax);
            const __m128d ay = _mm_set1_pd(segment.ay);
            const __m128d slopes = _mm_set1_pd(segment.slope);
            const __m128d uxs = _mm_set1_pd(segment.ux);
            const __m128d perAlongs = _mm_set1_pd(segment.perAlong);
            const __m128d lengthAlong = _mm_set1_pd(segment.lengthAlong);
            const __m128d acrosses = _mm_set1_pd(segment.across);
            const auto ends = [&](__m128d at, __m128d& top, __m128d& bottom) {
                const __m128d offset = _mm_sub_pd(at, ax);
                const __m128d middle = _mm_add_pd(ay, _mm_mul_pd(offset, slopes));
                const __m128d start = _mm_sub_pd(ay, _mm_mul_pd(_mm_mul_pd(offset, uxs), perAlongs));
                const __m128d end = _mm_add_pd(start, lengthAlong);
                top = _mm_max_pd(_mm_sub_pd(middle, acrosses), _mm_min_pd(start, end));
                bottom = _mm_min_pd(_mm_add_pd(middle, acrosses), _mm_max_pd(start, end));
            };
            for (int column = segment.first >> 2; column <= segment.last >> 2; ++column) {
                const __m128d x = _mm_set1_pd(double(samples.firstColumn + column));
                __m128d topLow, bottomLow, topHigh, bottomHigh;
                ends(_mm_add_pd(x, offsetsLow), topLow, bottomLow);
                ends(_mm_add_pd(x, offsetsHigh), topHigh, bottomHigh);
                const int bits = coverageSweepLanes(column, segment.first, segment.last)
                    & (_mm_movemask_pd(_mm_cmplt_pd(topLow, bottomLow))
                        | (_mm_movemask_pd(_mm_cmplt_pd(topHigh, bottomHigh)) << 2));
                if (bits)
                    coverageSweepTakeFour(samples.tops + 4 * column, samples.bottoms + 4 * column, bits,
                        _mm_movelh_ps(_mm_cvtpd_ps(topLow), _mm_cvtpd_ps(topHigh)),
                        _mm_movelh_ps(_mm_cvtpd_ps(bottomLow), _mm_cvtpd_ps(bottomHigh)));
            }
        }
    }
    const __m128d halves = _mm_set1_pd(samples.half * samples.half);
    const __m128d zero = _mm_setzero_pd();
    for (qsizetype i = 1; i + 1 < samples.count; ++i) {
        const QPointF v = samples.line[i];
        int first = 0;
        int last = -1;
        coverageSweepRange(samples, v.x() - samples.half, v.x() + samples.half, first, last);
        const __m128d vx = _mm_set1_pd(v.x());
        const __m128d vy = _mm_set1_pd(v.y());
        const auto reach = [&](__m128d at) {
            const __m128d d = _mm_sub_pd(at, vx);
            return _mm_sqrt_pd(_mm_max_pd(zero, _mm_sub_pd(halves, _mm_mul_pd(d, d))));
        };
        for (int column = first >> 2; column <= last >> 2; ++column) {
            const __m128d x = _mm_set1_pd(double(samples.firstColumn + column));
            const __m128d low = reach(_mm_add_pd(x, offsetsLow));
            const __m128d high = reach(_mm_add_pd(x, offsetsHigh));
            const __m128d topLow = _mm_sub_pd(vy, low);
            const __m128d topHigh = _mm_sub_pd(vy, high);
            const __m128d bottomLow = _mm_add_pd(vy, low);
            const __m128d bottomHigh = _mm_add_pd(vy, high);
            const int bits = coverageSweepLanes(column, first, last)
                & (_mm_movemask_pd(_mm_cmplt_pd(topLow, bottomLow))
                    | (_mm_movemask_pd(_mm_cmplt_pd(topHigh, bottomHigh)) << 2));
            if (bits)
                coverageSweepTakeFour(samples.tops + 4 * column, samples.bottoms + 4 * column, bits,
                    _mm_movelh_ps(_mm_cvtpd_ps(topLow), _mm_cvtpd_ps(topHigh)),
                    _mm_movelh_ps(_mm_cvtpd_ps(bottomLow), _mm_cvtpd_ps(bottomHigh)));
        }
    }
}

#ifdef VELK_PIXEL_WIDE
// Four lanes' all-ones or all-zero from four bits, a double each.
alignas(32) constexpr std::int64_t coverageSweepWideMasks[16][4]
    = { { 0, 0, 0, 0 }, { -1, 0, 0, 0 }, { 0, -1, 0, 0 }, { -1, -1, 0, 0 }, { 0, 0, -1, 0 }, { -1, 0, -1, 0 },
          { 0, -1, -1, 0 }, { -1, -1, -1, 0 }, { 0, 0, 0, -1 }, { -1, 0, 0, -1 }, { 0, -1, 0, -1 }, { -1, -1, 0, -1 },
          { 0, 0, -1, -1 }, { -1, 0, -1, -1 }, { 0, -1, -1, -1 }, { -1, -1, -1, -1 } };

// coverageSweepTakeFour for the lanes `bits` that hold an interval (top
// below bottom), without a branch or a mask in the general registers: a
// lane left out takes [+inf, -inf], which min and max give back as the old
// floats bit for bit (a NaN among them too, as the old value is the second
// operand).
__attribute__((target("avx2"))) inline void coverageSweepTakeFourWide(
    float* tops, float* bottoms, int bits, __m256d top, __m256d bottom)
{
    const __m256d taken = _mm256_and_pd(_mm256_load_pd(reinterpret_cast<const double*>(coverageSweepWideMasks[bits])),
        _mm256_cmp_pd(top, bottom, _CMP_LT_OQ));
    const double infinity = std::numeric_limits<double>::infinity();
    const __m128 takenTop = _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_set1_pd(infinity), top, taken));
    const __m128 takenBottom = _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_set1_pd(-infinity), bottom, taken));
    _mm_storeu_ps(tops, _mm_min_ps(takenTop, _mm_loadu_ps(tops)));
    _mm_storeu_ps(bottoms, _mm_max_ps(takenBottom, _mm_loadu_ps(bottoms)));
}

// A join's disc across the columns its samples [first, last] fall in, one
// column at a time.
__attribute__((target("avx2"))) inline void coverageSweepJoinWide(
    const CoverageSweepSamples& samples, __m256d halves, QPointF v, int first, int last)
{
    const __m256d offsets = _mm256_setr_pd(0.125, 0.375, 0.625, 0.875);
    const __m256d vx = _mm256_set1_pd(v.x());
    const __m256d vy = _mm256_set1_pd(v.y());
    float* const tops = samples.tops;
    float* const bottoms = samples.bottoms;
    const int firstColumn = samples.firstColumn;
    for (int column = first >> 2; column <= last >> 2; ++column) {
        const __m256d d = _mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(double(firstColumn + column)), offsets), vx);
        const __m256d reach
            = _mm256_sqrt_pd(_mm256_max_pd(_mm256_setzero_pd(), _mm256_sub_pd(halves, _mm256_mul_pd(d, d))));
        const __m256d top = _mm256_sub_pd(vy, reach);
        const __m256d bottom = _mm256_add_pd(vy, reach);
        coverageSweepTakeFourWide(
            tops + 4 * column, bottoms + 4 * column, coverageSweepLanes(column, first, last), top, bottom);
    }
}

// The disc's interval at four samples `at` of joins at (x, y), each lane
// within its join's samples while `sample` is at most `span`; lanes left out
// at [+inf, -inf].
__attribute__((target("avx2"))) inline void coverageSweepJoinRoots(
    __m256d halves, __m256d at, __m256d x, __m256d y, __m256d sample, __m256d span, __m128& top, __m128& bottom)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const __m256d d = _mm256_sub_pd(at, x);
    const __m256d reach
        = _mm256_sqrt_pd(_mm256_max_pd(_mm256_setzero_pd(), _mm256_sub_pd(halves, _mm256_mul_pd(d, d))));
    const __m256d tops = _mm256_sub_pd(y, reach);
    const __m256d bottoms = _mm256_add_pd(y, reach);
    const __m256d taken
        = _mm256_and_pd(_mm256_cmp_pd(sample, span, _CMP_LE_OQ), _mm256_cmp_pd(tops, bottoms, _CMP_LT_OQ));
    top = _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_set1_pd(infinity), tops, taken));
    bottom = _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_set1_pd(-infinity), bottoms, taken));
}

// Where the six samples of a join (lanes 0 to 5 of eight floats, the last two
// empty) fall in four pixel columns from the first, by the first sample's
// place there: the first two columns' lanes, then the last two's. A lane no
// sample reaches reads empty lane 6.
alignas(32) constexpr std::int32_t coverageSweepJoinWindow[10][2][8] = {
    { { 0, 1, 2, 3, 4, 5, 6, 6 }, { 6, 6, 6, 6, 6, 6, 6, 6 } },
    { { 6, 0, 1, 2, 3, 4, 5, 6 }, { 6, 6, 6, 6, 6, 6, 6, 6 } },
    { { 6, 6, 0, 1, 2, 3, 4, 5 }, { 6, 6, 6, 6, 6, 6, 6, 6 } },
    { { 6, 6, 6, 0, 1, 2, 3, 4 }, { 5, 6, 6, 6, 6, 6, 6, 6 } },
    { { 6, 6, 6, 6, 0, 1, 2, 3 }, { 4, 5, 6, 6, 6, 6, 6, 6 } },
    { { 6, 6, 6, 6, 6, 0, 1, 2 }, { 3, 4, 5, 6, 6, 6, 6, 6 } },
    { { 6, 6, 6, 6, 6, 6, 0, 1 }, { 2, 3, 4, 5, 6, 6, 6, 6 } },
    { { 6, 6, 6, 6, 6, 6, 6, 0 }, { 1, 2, 3, 4, 5, 6, 6, 6 } },
    { { 6, 6, 6, 6, 6, 6, 6, 6 }, { 0, 1, 2, 3, 4, 5, 6, 6 } },
    { { 6, 6, 6, 6, 6, 6, 6, 6 }, { 6, 0, 1, 2, 3, 4, 5, 6 } },
};

// A column's four samples widened to [top, bottom] in every lane: a lane
// left out holds [+inf, -inf].
__attribute__((target("avx2"))) inline void coverageSweepJoinLay(
    float* tops, float* bottoms, int column, __m128 top, __m128 bottom)
{
    _mm_storeu_ps(tops + 4 * column, _mm_min_ps(top, _mm_loadu_ps(tops + 4 * column)));
    _mm_storeu_ps(bottoms + 4 * column, _mm_max_ps(bottom, _mm_loadu_ps(bottoms + 4 * column)));
}

// Two joins' samples laid at once on the four pixel columns from the
// first's: w's first sample lies at most six samples past v's. Columns past
// the layer fold onto its last, where they hold only lanes left out.
__attribute__((target("avx2"))) inline void coverageSweepJoinPlaceBoth(float* tops, float* bottoms, int lastColumn,
    int vFirst, int wFirst, __m256 vTops, __m256 vBottoms, __m256 wTops, __m256 wBottoms)
{
    const int column = vFirst >> 2;
    const __m256i* const vLanes = reinterpret_cast<const __m256i*>(coverageSweepJoinWindow[vFirst & 3]);
    const __m256i* const wLanes = reinterpret_cast<const __m256i*>(coverageSweepJoinWindow[wFirst - 4 * column]);
    const __m256i vLow = _mm256_load_si256(vLanes);
    const __m256i vHigh = _mm256_load_si256(vLanes + 1);
    const __m256i wLow = _mm256_load_si256(wLanes);
    const __m256i wHigh = _mm256_load_si256(wLanes + 1);
    const __m256 topsLow = _mm256_min_ps(_mm256_permutevar8x32_ps(vTops, vLow), _mm256_permutevar8x32_ps(wTops, wLow));
    const __m256 topsHigh
        = _mm256_min_ps(_mm256_permutevar8x32_ps(vTops, vHigh), _mm256_permutevar8x32_ps(wTops, wHigh));
    const __m256 bottomsLow
        = _mm256_max_ps(_mm256_permutevar8x32_ps(vBottoms, vLow), _mm256_permutevar8x32_ps(wBottoms, wLow));
    const __m256 bottomsHigh
        = _mm256_max_ps(_mm256_permutevar8x32_ps(vBottoms, vHigh), _mm256_permutevar8x32_ps(wBottoms, wHigh));
    coverageSweepJoinLay(tops, bottoms, column, _mm256_castps256_ps128(topsLow), _mm256_castps256_ps128(bottomsLow));
    coverageSweepJoinLay(tops, bottoms, std::min(column + 1, lastColumn), _mm256_extractf128_ps(topsLow, 1),
        _mm256_extractf128_ps(bottomsLow, 1));
    coverageSweepJoinLay(tops, bottoms, std::min(column + 2, lastColumn), _mm256_castps256_ps128(topsHigh),
        _mm256_castps256_ps128(bottomsHigh));
    // Only w reaches the fourth column, and only from its eighth sample on.
    if (wFirst - 4 * column >= 7)
        coverageSweepJoinLay(tops, bottoms, std::min(column + 3, lastColumn), _mm256_extractf128_ps(topsHigh, 1),
            _mm256_extractf128_ps(bottomsHigh, 1));
}

// Two joins of at most six samples each, the discs' roots in three registers
// of four samples rather than one register for each pixel column a disc
// touches (two or three): a root of four lanes takes as long as one of two,
// and most of a join's columns lie partly outside its disc. Each lane's
// arithmetic is the column's; the samples' places, firstColumn + (k + 0.5) /
// 4, are whole eighths, so they come out the same summed from the first.
__attribute__((target("avx2"))) inline void coverageSweepJoinPair(const CoverageSweepSamples& samples, __m256d halves,
    __m256d points, __m128d firsts, __m128d spans, int vFirst, int wFirst)
{
    // The points are (v.x, v.y, w.x, w.y); firsts and spans v's, then w's.
    const __m256d ats = _mm256_castpd128_pd256(_mm_add_pd(
        _mm_set1_pd(double(samples.firstColumn)), _mm_mul_pd(_mm_add_pd(firsts, _mm_set1_pd(0.5)), _mm_set1_pd(0.25))));
    const __m256d spanPair = _mm256_castpd128_pd256(spans);
    const __m256d vAt = _mm256_permute4x64_pd(ats, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256d wAt = _mm256_permute4x64_pd(ats, _MM_SHUFFLE(1, 1, 1, 1));
    const __m256d vx = _mm256_permute4x64_pd(points, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256d wx = _mm256_permute4x64_pd(points, _MM_SHUFFLE(2, 2, 2, 2));
    const __m256d vy = _mm256_permute4x64_pd(points, _MM_SHUFFLE(1, 1, 1, 1));
    const __m256d wy = _mm256_permute4x64_pd(points, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256d vSpan = _mm256_permute4x64_pd(spanPair, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256d wSpan = _mm256_permute4x64_pd(spanPair, _MM_SHUFFLE(1, 1, 1, 1));
    // v's samples 0 to 3, then v's 4 and 5 with w's 0 and 1, then w's 2 to 5.
    __m128 topA, bottomA, topB, bottomB, topC, bottomC;
    coverageSweepJoinRoots(halves, _mm256_add_pd(vAt, _mm256_setr_pd(0, 0.25, 0.5, 0.75)), vx, vy,
        _mm256_setr_pd(0, 1, 2, 3), vSpan, topA, bottomA);
    coverageSweepJoinRoots(halves, _mm256_add_pd(_mm256_blend_pd(vAt, wAt, 0xc), _mm256_setr_pd(1, 1.25, 0, 0.25)),
        _mm256_blend_pd(vx, wx, 0xc), _mm256_blend_pd(vy, wy, 0xc), _mm256_setr_pd(4, 5, 0, 1),
        _mm256_blend_pd(vSpan, wSpan, 0xc), topB, bottomB);
    coverageSweepJoinRoots(halves, _mm256_add_pd(wAt, _mm256_setr_pd(0.5, 0.75, 1, 1.25)), wx, wy,
        _mm256_setr_pd(2, 3, 4, 5), wSpan, topC, bottomC);
    const float infinity = std::numeric_limits<float>::infinity();
    const __m128 above = _mm_set1_ps(infinity);
    const __m128 below = _mm_set1_ps(-infinity);
    const __m256 vTops = _mm256_set_m128(_mm_blend_ps(topB, above, 0xc), topA);
    const __m256 vBottoms = _mm256_set_m128(_mm_blend_ps(bottomB, below, 0xc), bottomA);
    const __m256 wTops = _mm256_set_m128(
        _mm_shuffle_ps(topC, above, _MM_SHUFFLE(0, 0, 3, 2)), _mm_shuffle_ps(topB, topC, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m256 wBottoms = _mm256_set_m128(_mm_shuffle_ps(bottomC, below, _MM_SHUFFLE(0, 0, 3, 2)),
        _mm_shuffle_ps(bottomB, bottomC, _MM_SHUFFLE(1, 0, 3, 2)));
    coverageSweepJoinPlaceBoth(
        samples.tops, samples.bottoms, samples.columns - 1, vFirst, wFirst, vTops, vBottoms, wTops, wBottoms);
}

// The same arithmetic lane for lane, a column's four samples in one
// register.
__attribute__((target("avx2"), flatten)) void coverageSweepWide(const CoverageSweepSamples& samples)
{
    const __m256d offsets = _mm256_setr_pd(0.125, 0.375, 0.625, 0.875);
    // Held in locals: the compiler cannot tell the floats stored from the
    // samples' own fields, and would read these again every column.
    float* const tops = samples.tops;
    float* const bottoms = samples.bottoms;
    const int firstColumn = samples.firstColumn;
    CoverageSweepWideChunk chunk;
    for (qsizetype from = 0; from + 1 < samples.count; from += coverageSweepChunk) {
        const int ready = chunk.take(samples, from);
        for (int j = 0; j < ready; ++j) {
            if (chunk.kind[j] != CoverageSweepSegment::Slanted) {
                if (chunk.kind[j] != CoverageSweepSegment::Missed)
                    coverageSweepTakeSquare(samples, coverageSweepSegment(samples, from + j));
                continue;
            }
            const __m256d ax = _mm256_broadcast_sd(chunk.ax + j);
            const __m256d ay = _mm256_broadcast_sd(chunk.ay + j);
            const __m256d slopes = _mm256_broadcast_sd(chunk.slope + j);
            const __m256d uxs = _mm256_broadcast_sd(chunk.ux + j);
            const __m256d perAlongs = _mm256_broadcast_sd(chunk.perAlong + j);
            const __m256d lengthAlong = _mm256_broadcast_sd(chunk.lengthAlong + j);
            const __m256d acrosses = _mm256_broadcast_sd(chunk.across + j);
            const int first = chunk.first[j];
            const int last = chunk.last[j];
            for (int column = first >> 2; column <= last >> 2; ++column) {
                const __m256d x = _mm256_add_pd(_mm256_set1_pd(double(firstColumn + column)), offsets);
                const __m256d offset = _mm256_sub_pd(x, ax);
                const __m256d middle = _mm256_add_pd(ay, _mm256_mul_pd(offset, slopes));
                const __m256d start = _mm256_sub_pd(ay, _mm256_mul_pd(_mm256_mul_pd(offset, uxs), perAlongs));
                const __m256d end = _mm256_add_pd(start, lengthAlong);
                const __m256d top = _mm256_max_pd(_mm256_sub_pd(middle, acrosses), _mm256_min_pd(start, end));
                const __m256d bottom = _mm256_min_pd(_mm256_add_pd(middle, acrosses), _mm256_max_pd(start, end));
                coverageSweepTakeFourWide(
                    tops + 4 * column, bottoms + 4 * column, coverageSweepLanes(column, first, last), top, bottom);
            }
        }
    }
    const __m256d halves = _mm256_set1_pd(samples.half * samples.half);
    // Two joins' sample ranges at once, as coverageSweepRange: lanes v's
    // first, w's first, v's last, w's last.
    const double infinity = std::numeric_limits<double>::infinity();
    const __m256d across = _mm256_setr_pd(-samples.half, -samples.half, samples.half, samples.half);
    const __m256d origin = _mm256_set1_pd(double(firstColumn));
    const __m256d each = _mm256_set1_pd(double(coverageLayerSweepSamples));
    const __m256d middle = _mm256_set1_pd(0.5);
    const __m256d least = _mm256_setr_pd(0, 0, -infinity, -infinity);
    const __m256d most = _mm256_setr_pd(infinity, infinity, double(samples.columns * coverageLayerSweepSamples - 1),
        double(samples.columns * coverageLayerSweepSamples - 1));
    qsizetype i = 1;
    for (; i + 2 < samples.count; i += 2) {
        const __m256d points = _mm256_loadu_pd(reinterpret_cast<const double*>(samples.line + i));
        const __m256d at = _mm256_sub_pd(
            _mm256_mul_pd(
                _mm256_sub_pd(_mm256_add_pd(_mm256_permute4x64_pd(points, _MM_SHUFFLE(2, 0, 2, 0)), across), origin),
                each),
            middle);
        const __m256d ends
            = _mm256_min_pd(_mm256_max_pd(_mm256_blend_pd(_mm256_ceil_pd(at), _mm256_floor_pd(at), 0xc), least), most);
        const __m128d firsts = _mm256_castpd256_pd128(ends);
        const __m128d spans = _mm_sub_pd(_mm256_extractf128_pd(ends, 1), firsts);
        const __m128i whole = _mm256_cvttpd_epi32(ends);
        const int vFirst = _mm_cvtsi128_si32(whole);
        const int wFirst = _mm_extract_epi32(whole, 1);
        if (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(spans, _mm_setzero_pd()), _mm_cmple_pd(spans, _mm_set1_pd(5)))) == 3
            && unsigned(wFirst - vFirst) <= 6) {
            coverageSweepJoinPair(samples, halves, points, firsts, spans, vFirst, wFirst);
        } else {
            coverageSweepJoinWide(samples, halves, samples.line[i], vFirst, _mm_extract_epi32(whole, 2));
            coverageSweepJoinWide(samples, halves, samples.line[i + 1], wFirst, _mm_extract_epi32(whole, 3));
        }
    }
    for (; i + 1 < samples.count; ++i) {
        const QPointF v = samples.line[i];
        int first = 0;
        int last = -1;
        coverageSweepRange(samples, v.x() - samples.half, v.x() + samples.half, first, last);
        coverageSweepJoinWide(samples, halves, v, first, last);
    }
}
#endif

} // namespace
#endif

namespace {

// The sample buffers are filled again for every stroke, and a plain fill
// stores one float at a time here.
void coverageLayerSweepFill(std::vector<float>& buffer, std::size_t count, float value)
{
    if (buffer.size() < count)
        buffer.resize(count);
    float* const into = buffer.data();
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128 four = _mm_set1_ps(value);
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_ps(into + i, four);
        _mm_storeu_ps(into + i + 4, four);
    }
#endif
    std::fill(into + i, into + count, value);
}

} // namespace

void takeCoverageSweepSamples(const CoverageSweepSamples& samples, CoverageStripLanes lanes)
{
#ifdef VELK_PIXEL_WIDE
    if (lanes == CoverageStripLanes::Wide) {
        coverageSweepWide(samples);
        return;
    }
#endif
#ifdef __SSE2__
    coverageSweepNarrow(samples);
#else
    Q_UNUSED(samples);
    Q_UNUSED(lanes);
#endif
}

#ifdef __SSE2__
namespace {

// Four rows of a swept column, `lanes` of them from `pixel` down, gathered
// from the image and scattered back: the rows outside `laid` keep their
// pixel.
Q_ALWAYS_INLINE __m128i coverageLayerSweepGather(const QRgb* pixel, qsizetype stride, int lanes)
{
    const QRgb first = pixel[0];
    const QRgb next = lanes > 1 ? pixel[stride] : 0;
    const QRgb third = lanes > 2 ? pixel[2 * stride] : 0;
    const QRgb last = lanes > 3 ? pixel[3 * stride] : 0;
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(first)), _mm_cvtsi32_si128(int(next))),
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(third)), _mm_cvtsi32_si128(int(last))));
}

Q_ALWAYS_INLINE void coverageLayerSweepScatter(
    QRgb* pixel, qsizetype stride, int lanes, __m128i under, __m128i over, __m128 laid)
{
    const __m128i taken = _mm_castps_si128(laid);
    const __m128i result = _mm_or_si128(_mm_and_si128(taken, over), _mm_andnot_si128(taken, under));
    pixel[0] = QRgb(_mm_cvtsi128_si32(result));
    if (lanes > 1)
        pixel[stride] = QRgb(_mm_cvtsi128_si32(_mm_shuffle_epi32(result, 1)));
    if (lanes > 2)
        pixel[2 * stride] = QRgb(_mm_cvtsi128_si32(_mm_shuffle_epi32(result, 2)));
    if (lanes > 3)
        pixel[3 * stride] = QRgb(_mm_cvtsi128_si32(_mm_shuffle_epi32(result, 3)));
}

Q_ALWAYS_INLINE void coverageLayerSweepOver(
    const CoverageLayerNarrowLanes& lanes, QRgb* pixel, qsizetype stride, int count, __m128 shares, __m128 laid)
{
    const __m128i under = coverageLayerSweepGather(pixel, stride, count);
    const CoverageLayerFour four = lanes.laid(shares);
    const __m128i zero = _mm_setzero_si128();
    const __m128i over = _mm_or_si128(
        _mm_packus_epi16(_mm_add_epi16(four.laidFirst, pixelTimes16(_mm_unpacklo_epi8(under, zero), four.keepFirst)),
            _mm_add_epi16(four.laidLast, pixelTimes16(_mm_unpackhi_epi8(under, zero), four.keepLast))),
        lanes.opaqueFour);
    coverageLayerSweepScatter(pixel, stride, count, under, over, laid);
}

#ifdef VELK_PIXEL_WIDE
// Four pixels `under` under the source at `covers` (0–255, a 32-bit lane
// each, the same four in both halves), those outside `laid` kept as they
// are.
__attribute__((target("avx2"))) inline __m128i coverageLayerSweepBlendCovers(
    const CoverageLayerWideLanes& lanes, __m128i under, __m256i covers, __m128i laid)
{
    const __m256i alpha = _mm256_shuffle_epi8(covers,
        _mm256_setr_epi8(
            0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12));
    const __m256i laidSource = pixelTimes16Spread(lanes.channels, alpha);
    const __m256i keep = _mm256_xor_si256(_mm256_shuffle_epi8(laidSource,
                                              _mm256_setr_epi8(6, 6, 6, 6, 6, 6, 6, 6, 14, 14, 14, 14, 14, 14, 14, 14,
                                                  6, 6, 6, 6, 6, 6, 6, 6, 14, 14, 14, 14, 14, 14, 14, 14)),
        _mm256_set1_epi32(-1));
    const __m256i sum = _mm256_add_epi16(laidSource, pixelTimes16Spread(_mm256_cvtepu8_epi16(under), keep));
    const __m128i over = _mm_or_si128(
        _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)), lanes.opaqueFour);
    return _mm_blendv_epi8(under, over, laid);
}

// coverageLayerSweepOver from the four samples' summed overlaps (0–4)
// rather than their share: a quarter of a sum is exact, so the sum times
// 63.75 is the share times 255 to the bit, one product fewer.
__attribute__((target("avx2"))) void coverageLayerSweepOverSums(
    const CoverageLayerWideLanes& lanes, QRgb* pixel, qsizetype stride, int count, __m128 sums, __m128 laid)
{
    const __m128i under = coverageLayerSweepGather(pixel, stride, count);
    const __m128i covers = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sums, _mm_set1_ps(63.75f)), _mm_set1_ps(0.5f)));
    const __m128i result
        = coverageLayerSweepBlendCovers(lanes, under, _mm256_broadcastsi128_si256(covers), _mm_castps_si128(laid));
    pixel[0] = QRgb(_mm_cvtsi128_si32(result));
    if (count > 1)
        pixel[stride] = QRgb(_mm_extract_epi32(result, 1));
    if (count > 2)
        pixel[2 * stride] = QRgb(_mm_extract_epi32(result, 2));
    if (count > 3)
        pixel[3 * stride] = QRgb(_mm_extract_epi32(result, 3));
}
#endif

// How a column's four rows at a time take their shares from its samples'
// intervals, [from, until] each: the row's overlap with each interval,
// summed.
template <typename Lanes> struct CoverageLayerSweepRows;

template <> struct CoverageLayerSweepRows<CoverageLayerNarrowLanes> {
    Q_ALWAYS_INLINE CoverageLayerSweepRows(__m128 from, __m128 until, int row)
        : from0(_mm_shuffle_ps(from, from, _MM_SHUFFLE(0, 0, 0, 0)))
        , from1(_mm_shuffle_ps(from, from, _MM_SHUFFLE(1, 1, 1, 1)))
        , from2(_mm_shuffle_ps(from, from, _MM_SHUFFLE(2, 2, 2, 2)))
        , from3(_mm_shuffle_ps(from, from, _MM_SHUFFLE(3, 3, 3, 3)))
        , until0(_mm_shuffle_ps(until, until, _MM_SHUFFLE(0, 0, 0, 0)))
        , until1(_mm_shuffle_ps(until, until, _MM_SHUFFLE(1, 1, 1, 1)))
        , until2(_mm_shuffle_ps(until, until, _MM_SHUFFLE(2, 2, 2, 2)))
        , until3(_mm_shuffle_ps(until, until, _MM_SHUFFLE(3, 3, 3, 3)))
        , upper(_mm_add_ps(_mm_set1_ps(float(row)), _mm_setr_ps(0, 1, 2, 3)))
    {
    }
    // On to the next four rows.
    Q_ALWAYS_INLINE void down() { upper = _mm_add_ps(upper, _mm_set1_ps(4)); }
    // The rows' shares, 0–1.
    Q_ALWAYS_INLINE __m128 shares() const
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 lower = _mm_add_ps(upper, _mm_set1_ps(1));
        const __m128 overlap0 = _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(until0, lower), _mm_max_ps(from0, upper)));
        const __m128 overlap1 = _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(until1, lower), _mm_max_ps(from1, upper)));
        const __m128 overlap2 = _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(until2, lower), _mm_max_ps(from2, upper)));
        const __m128 overlap3 = _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(until3, lower), _mm_max_ps(from3, upper)));
        return _mm_mul_ps(_mm_add_ps(_mm_add_ps(overlap0, overlap1), _mm_add_ps(overlap2, overlap3)),
            _mm_set1_ps(1.0f / coverageLayerSweepSamples));
    }
    static Q_ALWAYS_INLINE __m128 faint() { return _mm_set1_ps(coverageLayerFaint); }
    static Q_ALWAYS_INLINE void over(
        const CoverageLayerNarrowLanes& lanes, QRgb* pixel, qsizetype stride, int count, __m128 shares, __m128 laid)
    {
        coverageLayerSweepOver(lanes, pixel, stride, count, shares, laid);
    }

    __m128 from0, from1, from2, from3;
    __m128 until0, until1, until2, until3;
    // The four rows' tops.
    __m128 upper;
};

#ifdef VELK_PIXEL_WIDE
// Two samples' overlaps a register, the rows in both halves: every overlap
// and every sum of them is exact (see below), so the order they are summed
// in cannot change a bit.
template <> struct CoverageLayerSweepRows<CoverageLayerWideLanes> {
    __attribute__((target("avx2"))) CoverageLayerSweepRows(__m128 from, __m128 until, int row)
        : upper(_mm256_add_ps(_mm256_set1_ps(float(row)), _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3)))
    {
        const __m256i first = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
        const __m256i last = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
        from01 = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(from), first);
        from23 = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(from), last);
        until01 = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(until), first);
        until23 = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(until), last);
    }
    __attribute__((target("avx2"))) void down() { upper = _mm256_add_ps(upper, _mm256_set1_ps(4)); }
    // The rows' summed overlaps, 0–4.
    __attribute__((target("avx2"))) __m128 shares() const
    {
        const __m256 zero = _mm256_setzero_ps();
        const __m256 lower = _mm256_add_ps(upper, _mm256_set1_ps(1));
        const __m256 overlap01
            = _mm256_max_ps(zero, _mm256_sub_ps(_mm256_min_ps(until01, lower), _mm256_max_ps(from01, upper)));
        const __m256 overlap23
            = _mm256_max_ps(zero, _mm256_sub_ps(_mm256_min_ps(until23, lower), _mm256_max_ps(from23, upper)));
        const __m256 halves = _mm256_add_ps(overlap01, overlap23);
        return _mm_add_ps(_mm256_castps256_ps128(halves), _mm256_extractf128_ps(halves, 1));
    }
    // A sum above four times the faintest share.
    static __attribute__((target("avx2"))) __m128 faint()
    {
        return _mm_set1_ps(coverageLayerFaint * coverageLayerSweepSamples);
    }
    static __attribute__((target("avx2"))) void over(
        const CoverageLayerWideLanes& lanes, QRgb* pixel, qsizetype stride, int count, __m128 sums, __m128 laid)
    {
        coverageLayerSweepOverSums(lanes, pixel, stride, count, sums, laid);
    }

    __m256 upper;
    __m256 from01, from23, until01, until23;
};
#endif

// A column's samples clamped to the rows as the differences clamp them, with
// [+inf, -inf] for a sample crossing nothing (it overlaps no row), and the
// rows they reach.
struct CoverageLayerSweepColumn {
    __m128 from;
    __m128 until;
    // Reaching above the third row: handed back.
    bool back;
    bool empty;
    int firstRow;
    int lastRow;
    // The rows written: none outside the clip's columns.
    int writeFrom;
    int writeTo;
};

Q_ALWAYS_INLINE CoverageLayerSweepColumn coverageLayerSweepColumn(const CoverageSweepColumns& lay, int column)
{
    CoverageLayerSweepColumn at;
    const std::size_t base = std::size_t(column - lay.firstColumn) * coverageLayerSweepSamples;
    const __m128 t = _mm_max_ps(_mm_setzero_ps(), _mm_loadu_ps(lay.tops + base));
    const __m128 u = _mm_min_ps(_mm_set1_ps(float(lay.height)), _mm_loadu_ps(lay.bottoms + base));
    const __m128 crossed = _mm_cmplt_ps(t, u);
    at.from = _mm_or_ps(
        _mm_and_ps(crossed, t), _mm_andnot_ps(crossed, _mm_set1_ps(std::numeric_limits<float>::infinity())));
    at.until = _mm_or_ps(
        _mm_and_ps(crossed, u), _mm_andnot_ps(crossed, _mm_set1_ps(-std::numeric_limits<float>::infinity())));
    __m128 least = _mm_min_ps(at.from, _mm_shuffle_ps(at.from, at.from, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
    const float top = _mm_cvtss_f32(least);
    at.back = !(top >= 2);
    __m128 most = _mm_max_ps(at.until, _mm_shuffle_ps(at.until, at.until, _MM_SHUFFLE(1, 0, 3, 2)));
    most = _mm_max_ps(most, _mm_shuffle_ps(most, most, _MM_SHUFFLE(2, 3, 0, 1)));
    const float bottom = _mm_cvtss_f32(most);
    at.empty = !(top < bottom);
    if (at.back || at.empty)
        return at;
    at.firstRow = int(top);
    at.lastRow = std::min(int(bottom), lay.height - 1);
    const QRect& clip = lay.clip;
    const bool inside = column >= clip.left() && column <= clip.right();
    at.writeFrom = inside ? std::clamp(clip.top(), at.firstRow, at.lastRow + 1) : at.lastRow + 1;
    at.writeTo = inside ? std::min(at.lastRow, clip.bottom()) : at.lastRow;
    return at;
}

// Laid with its right-hand neighbour (`next`, set up here) where both can
// be: only AVX2 does.
Q_ALWAYS_INLINE bool coverageLayerSweepLayTwo(const CoverageLayerNarrowLanes&, const CoverageSweepColumns&, int,
    const CoverageLayerSweepColumn&, CoverageLayerSweepColumn&)
{
    return false;
}

#ifdef VELK_PIXEL_WIDE
// A column whose rows are all inside the clip, four at a time, the last
// four too.
Q_ALWAYS_INLINE bool coverageLayerSweepWhole(const CoverageLayerSweepColumn& at, int clipBottom)
{
    return !at.back && !at.empty && at.writeFrom <= at.writeTo && at.writeTo == at.lastRow
        && at.writeFrom + ((at.writeTo - at.writeFrom) | 3) <= clipBottom;
}

// Two neighbouring columns' blocks of four rows laid side by side, eight
// shares a register: one loop and one exit for both. The shorter column
// stays on its last block, whose rows past its samples have no share and
// are written back as they are.
__attribute__((target("avx2"))) bool coverageLayerSweepLayTwo(const CoverageLayerWideLanes& lanes,
    const CoverageSweepColumns& lay, int column, const CoverageLayerSweepColumn& a, CoverageLayerSweepColumn& b)
{
    const int clipBottom = lay.clip.bottom();
    if (column >= lay.lastColumn || !coverageLayerSweepWhole(a, clipBottom))
        return false;
    b = coverageLayerSweepColumn(lay, column + 1);
    if (!coverageLayerSweepWhole(b, clipBottom))
        return false;
    const __m256 from = _mm256_set_m128(b.from, a.from);
    const __m256 until = _mm256_set_m128(b.until, a.until);
    // Each sample's bounds across its column's half.
    const __m256 from0 = _mm256_permute_ps(from, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256 from1 = _mm256_permute_ps(from, _MM_SHUFFLE(1, 1, 1, 1));
    const __m256 from2 = _mm256_permute_ps(from, _MM_SHUFFLE(2, 2, 2, 2));
    const __m256 from3 = _mm256_permute_ps(from, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 until0 = _mm256_permute_ps(until, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256 until1 = _mm256_permute_ps(until, _MM_SHUFFLE(1, 1, 1, 1));
    const __m256 until2 = _mm256_permute_ps(until, _MM_SHUFFLE(2, 2, 2, 2));
    const __m256 until3 = _mm256_permute_ps(until, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1);
    const __m256 four = _mm256_set1_ps(4);
    const __m256 faint = _mm256_set1_ps(coverageLayerFaint * coverageLayerSweepSamples);
    __m256 upper = _mm256_add_ps(_mm256_set_m128(_mm_set1_ps(float(b.writeFrom)), _mm_set1_ps(float(a.writeFrom))),
        _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3));
    const qsizetype stride = lay.stride;
    const qsizetype step = 4 * stride;
    const int blocksA = (a.writeTo - a.writeFrom) / 4 + 1;
    const int blocksB = (b.writeTo - b.writeFrom) / 4 + 1;
    const int blocks = std::max(blocksA, blocksB);
    QRgb* pixelA = lay.pixels + stride * a.writeFrom + column;
    QRgb* pixelB = lay.pixels + stride * b.writeFrom + column + 1;
    for (int k = 1; k <= blocks; ++k, upper = _mm256_add_ps(upper, four)) {
        const __m256 lower = _mm256_add_ps(upper, one);
        const __m256 overlap0
            = _mm256_max_ps(zero, _mm256_sub_ps(_mm256_min_ps(until0, lower), _mm256_max_ps(from0, upper)));
        const __m256 overlap1
            = _mm256_max_ps(zero, _mm256_sub_ps(_mm256_min_ps(until1, lower), _mm256_max_ps(from1, upper)));
        const __m256 overlap2
            = _mm256_max_ps(zero, _mm256_sub_ps(_mm256_min_ps(until2, lower), _mm256_max_ps(from2, upper)));
        const __m256 overlap3
            = _mm256_max_ps(zero, _mm256_sub_ps(_mm256_min_ps(until3, lower), _mm256_max_ps(from3, upper)));
        const __m256 sums = _mm256_add_ps(_mm256_add_ps(overlap0, overlap1), _mm256_add_ps(overlap2, overlap3));
        const __m256 laid = _mm256_cmp_ps(sums, faint, _CMP_GT_OQ);
        if (_mm256_movemask_ps(laid)) {
            const __m256i covers
                = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(sums, _mm256_set1_ps(63.75f)), _mm256_set1_ps(0.5f)));
            const __m128i underA = coverageLayerSweepGather(pixelA, stride, 4);
            const __m128i underB = coverageLayerSweepGather(pixelB, stride, 4);
            const __m128i resultA = coverageLayerSweepBlendCovers(lanes, underA,
                _mm256_permute2x128_si256(covers, covers, 0x00), _mm_castps_si128(_mm256_castps256_ps128(laid)));
            const __m128i resultB = coverageLayerSweepBlendCovers(lanes, underB,
                _mm256_permute2x128_si256(covers, covers, 0x11), _mm_castps_si128(_mm256_extractf128_ps(laid, 1)));
            pixelA[0] = QRgb(_mm_cvtsi128_si32(resultA));
            pixelA[stride] = QRgb(_mm_extract_epi32(resultA, 1));
            pixelA[2 * stride] = QRgb(_mm_extract_epi32(resultA, 2));
            pixelA[3 * stride] = QRgb(_mm_extract_epi32(resultA, 3));
            pixelB[0] = QRgb(_mm_cvtsi128_si32(resultB));
            pixelB[stride] = QRgb(_mm_extract_epi32(resultB, 1));
            pixelB[2 * stride] = QRgb(_mm_extract_epi32(resultB, 2));
            pixelB[3 * stride] = QRgb(_mm_extract_epi32(resultB, 3));
        }
        pixelA += k < blocksA ? step : 0;
        pixelB += k < blocksB ? step : 0;
    }
    return true;
}
#endif

// From the third row down every share a sample adds to a row's difference, and
// every sum of them down to a row, is a whole number of 2^-24 within
// [-1, 1], exact in a float; so is each sample's overlap with a row, and
// their sum. A row's share worked out on its own is then the very number the
// differences would sum to, with no differences to scatter, sum or clear.
// Nearer the top the fractions are finer and the differences rounded: such
// a column is handed back.
template <typename Lanes> Q_ALWAYS_INLINE int coverageLayerSweepLay(CoverageSweepColumns& columns, int column)
{
    // Worked on in a copy: the pixels written could otherwise be taken to
    // change its numbers, read again after every write.
    CoverageSweepColumns lay = columns;
    const Lanes lanes(lay.source, lay.opaque);
    using Rows = CoverageLayerSweepRows<Lanes>;
    const __m128 faint = Rows::faint();
    const __m128i laneIndex = _mm_setr_epi32(0, 1, 2, 3);
    const int clipBottom = lay.clip.bottom();
    const qsizetype stride = lay.stride;
    const auto taken = [&lay](const CoverageLayerSweepColumn& at, int laid) {
        lay.runTop = std::min(lay.runTop, at.firstRow);
        lay.runBottom = std::max(lay.runBottom, at.lastRow);
        lay.runLeft = std::min(lay.runLeft, laid);
        lay.runRight = std::max(lay.runRight, laid);
    };
    for (; column <= lay.lastColumn; ++column) {
        const CoverageLayerSweepColumn at = coverageLayerSweepColumn(lay, column);
        if (at.back)
            break;
        if (at.empty)
            continue;
        CoverageLayerSweepColumn next;
        if (coverageLayerSweepLayTwo(lanes, lay, column, at, next)) {
            taken(at, column);
            taken(next, column + 1);
            ++column;
            continue;
        }
        const int writeFrom = at.writeFrom;
        const int writeTo = at.writeTo;
        Rows rows(at.from, at.until, writeFrom);
        QRgb* pixel = lay.pixels + stride * writeFrom + column;
        for (int row = writeFrom; row <= writeTo; row += 4, pixel += 4 * stride, rows.down()) {
            const __m128 shares = rows.shares();
            // Inside the clip the rows past the column's last have no
            // share and keep their pixel: all four are read and written
            // back, without a branch on how many are left.
            if (row + 3 <= clipBottom) {
                const __m128 laid = _mm_cmpgt_ps(shares, faint);
                if (_mm_movemask_ps(laid))
                    Rows::over(lanes, pixel, stride, 4, shares, laid);
                continue;
            }
            const int count = writeTo - row + 1;
            const __m128 laid = _mm_and_ps(
                _mm_cmpgt_ps(shares, faint), _mm_castsi128_ps(_mm_cmplt_epi32(laneIndex, _mm_set1_epi32(count))));
            if (_mm_movemask_ps(laid))
                Rows::over(lanes, pixel, stride, count, shares, laid);
        }
        taken(at, column);
    }
    columns.runTop = lay.runTop;
    columns.runBottom = lay.runBottom;
    columns.runLeft = lay.runLeft;
    columns.runRight = lay.runRight;
    return column;
}

int coverageLayerSweepLayNarrow(CoverageSweepColumns& columns, int column)
{
    return coverageLayerSweepLay<CoverageLayerNarrowLanes>(columns, column);
}

#ifdef VELK_PIXEL_WIDE
__attribute__((target("avx2"), flatten)) int coverageLayerSweepLayWide(CoverageSweepColumns& columns, int column)
{
    return coverageLayerSweepLay<CoverageLayerWideLanes>(columns, column);
}
#endif

} // namespace
#endif

int layCoverageSweepColumns(CoverageSweepColumns& columns, int column, CoverageStripLanes lanes)
{
#ifdef VELK_PIXEL_WIDE
    if (lanes == CoverageStripLanes::Wide)
        return coverageLayerSweepLayWide(columns, column);
#endif
#ifdef __SSE2__
    Q_UNUSED(lanes);
    return coverageLayerSweepLayNarrow(columns, column);
#else
    Q_UNUSED(columns);
    Q_UNUSED(lanes);
    return column;
#endif
}

// A line whose points run one way across (a series over bars) is laid down a
// pixel column at a time. Many points share a column when bars are dense,
// and the segment path would work out every pixel near the line once for each
// of them; here every sample position across the column takes the line's
// cross-section (the stroke of an x-monotonic line meets a vertical in one
// interval), and each pixel of the column takes its share of those intervals
// in one pass. Across, a pixel is sampled at `coverageLayerSweepSamples`
// points; down, its share is exact.
bool NativeCoverageLayer::sweep(const QPointF* points, qsizetype count, double half, const QRgb* laying)
{
    std::vector<QPointF>& line = _sweepPoints;
    line.resize(std::size_t(count));
    // Short strokes come by the hundred: the points are taken without a
    // branch each, and a line running both ways or too far out is turned
    // away once they are all in.
    const double far = 1e6;
    bool near = true;
    bool rising = false;
    bool falling = false;
    double previous = toLayer(points[0]).x();
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF point = toLayer(points[i]);
        near &= (std::abs(point.x()) < far) & (std::abs(point.y()) < far);
        rising |= point.x() > previous;
        falling |= point.x() < previous;
        previous = point.x();
        line[std::size_t(i)] = point;
    }
    if (!near || (rising && falling))
        return false;
    if (falling)
        std::reverse(line.begin(), line.end());
    return sweepLine(line.data(), count, half, laying);
}

bool NativeCoverageLayer::sweepLine(const QPointF* line, qsizetype count, double half, const QRgb* laying)
{
    const double from = line[0].x();
    const double to = line[count - 1].x();
    // Sparse lines keep the exact segment path: few pixels per segment.
    if (double(count - 1) * coverageLayerSweepDensest < to - from)
        return false;
    const int width = _bounds.width();
    const int height = _bounds.height();
    const int firstColumn = std::max(pixelFloor(from - half) - 1, 0);
    const int lastColumn = std::min(pixelFloor(to + half) + 1, width - 1);
    if (firstColumn > lastColumn)
        return true;
    constexpr int samples = coverageLayerSweepSamples;
    const std::size_t sampleCount = std::size_t(lastColumn - firstColumn + 1) * samples;
    coverageLayerSweepFill(_sweepTop, sampleCount, std::numeric_limits<float>::infinity());
    coverageLayerSweepFill(_sweepBottom, sampleCount, -std::numeric_limits<float>::infinity());
    const float* tops = _sweepTop.data();
    const float* bottoms = _sweepBottom.data();
    takeCoverageSweepSamples(
        { line, count, half, firstColumn, lastColumn - firstColumn + 1, _sweepTop.data(), _sweepBottom.data() },
        coverageStripBestLanes());
    // Down each column: every sample's interval adds its share to the rows
    // it overlaps, kept as differences so that the column is summed once.
    // Two rows' spare on top of that: the image rows are laid four at a
    // time.
    std::vector<float>& steps = _sweepSteps;
    if (steps.size() < std::size_t(height) + 4)
        steps.assign(std::size_t(height) + 4, 0.0f);
    const float share = 1.0f / samples;
    int runTop = height;
    int runBottom = -1;
    int runLeft = width;
    int runRight = -1;
    // Where a laid line goes: the painter's image or the layer's own, in
    // layer pixels.
    const Pixels target = laying ? pixels() : Pixels {};
    QRgb* const pixels = target.first;
    const qsizetype pixelStride = target.stride;
    const QRect pixelClip = target.clip;
    const QRgb source = laying ? *laying : 0;
    const QRgb opaque = _targetOpaque ? 0xff000000u : 0u;
#ifdef __SSE2__
    const __m128i sourceTwo = _mm_unpacklo_epi8(_mm_set1_epi32(int(source)), _mm_setzero_si128());
    const __m128i opaqueTwo = _mm_set1_epi32(int(opaque));
    const __m128 faintFour = _mm_set1_ps(coverageLayerFaint);
#else
    const bool solid = qAlpha(source) == 255;
#endif
    CoverageSweepColumns straight { tops, bottoms, firstColumn, lastColumn, height, pixels, pixelStride, pixelClip,
        source, opaque, height, -1, width, -1 };
    const CoverageStripLanes lanes = coverageStripBestLanes();
    for (int column = firstColumn; column <= lastColumn; ++column) {
        if (laying) {
            column = layCoverageSweepColumns(straight, column, lanes);
            if (column > lastColumn)
                break;
        }
        const std::size_t base = std::size_t(column - firstColumn) * samples;
        float top = std::numeric_limits<float>::infinity();
        float bottom = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < samples; ++j) {
            const float t = std::max(tops[base + j], 0.0f);
            const float u = std::min(bottoms[base + j], float(height));
            if (!(t < u))
                continue;
            top = std::min(top, t);
            bottom = std::max(bottom, u);
            const int tr = int(t);
            const float tf = t - float(tr);
            steps[std::size_t(tr)] += share * (1 - tf);
            steps[std::size_t(tr) + 1] += share * tf;
            const int ur = int(u);
            const float uf = u - float(ur);
            steps[std::size_t(ur)] -= share * (1 - uf);
            steps[std::size_t(ur) + 1] -= share * uf;
        }
        if (!(top < bottom))
            continue;
        const int firstRow = int(top);
        const int lastRow = std::min(int(bottom), height - 1);
        if (laying) {
            // Rows outside the painter's clip are summed but not written.
            const bool inside = column >= pixelClip.left() && column <= pixelClip.right();
            const int writeFrom = inside ? std::clamp(pixelClip.top(), firstRow, lastRow + 1) : lastRow + 1;
            const int writeTo = inside ? std::min(lastRow, pixelClip.bottom()) : lastRow;
            float sum = 0;
            for (int row = firstRow; row < writeFrom; ++row) {
                sum += steps[std::size_t(row)];
                steps[std::size_t(row)] = 0;
            }
            QRgb* pixel = pixels + pixelStride * writeFrom + column;
#ifdef __SSE2__
            // Four rows to a blend, their shares summed one after another as
            // one row at a time; past the last row to write, lanes are summed
            // (their differences are zero or cleared below anyway) but their
            // pixels neither read nor written. A share too faint to show
            // leaves its pixel as it was.
            const __m128i laneIndex = _mm_setr_epi32(0, 1, 2, 3);
            for (int row = writeFrom; row <= writeTo; row += 4, pixel += 4 * pixelStride) {
                float* const step = steps.data() + row;
                const float upper = sum += step[0];
                const float second = sum += step[1];
                const float lowerMiddle = sum += step[2];
                const float lower = sum += step[3];
                _mm_storeu_ps(step, _mm_setzero_ps());
                const __m128 shares = _mm_setr_ps(upper, second, lowerMiddle, lower);
                const int lanes = writeTo - row + 1;
                const __m128 laid = _mm_and_ps(_mm_cmpgt_ps(shares, faintFour),
                    _mm_castsi128_ps(_mm_cmplt_epi32(laneIndex, _mm_set1_epi32(lanes))));
                if (!_mm_movemask_ps(laid))
                    continue;
                const __m128i under = coverageLayerSweepGather(pixel, pixelStride, lanes);
                const CoverageLayerFour four = coverageLayerLaidFour(shares, sourceTwo);
                const __m128i zero = _mm_setzero_si128();
                const __m128i over = _mm_or_si128(
                    _mm_packus_epi16(
                        _mm_add_epi16(four.laidFirst, pixelTimes16(_mm_unpacklo_epi8(under, zero), four.keepFirst)),
                        _mm_add_epi16(four.laidLast, pixelTimes16(_mm_unpackhi_epi8(under, zero), four.keepLast))),
                    opaqueTwo);
                coverageLayerSweepScatter(pixel, pixelStride, lanes, under, over, laid);
            }
#else
            for (int row = writeFrom; row <= writeTo; ++row, pixel += pixelStride) {
                sum += steps[std::size_t(row)];
                steps[std::size_t(row)] = 0;
                if (!(sum > coverageLayerFaint))
                    continue;
                if (sum >= 1 && solid) {
                    *pixel = source | opaque;
                    continue;
                }
                *pixel = coverageLayerOver(*pixel, source, coverageLayerCover(sum), opaque);
            }
#endif
            for (int row = std::max(writeTo + 1, writeFrom); row <= lastRow; ++row)
                steps[std::size_t(row)] = 0;
        } else {
            const int stretch = column >> 4;
            float sum = 0;
            float* mask = _mask.get() + std::size_t(firstRow) * std::size_t(width) + column;
            quint8* flags = _touched.data() + std::size_t(firstRow) * std::size_t(_stretches) + stretch;
            for (int row = firstRow; row <= lastRow; ++row, mask += width, flags += _stretches) {
                sum += steps[std::size_t(row)];
                steps[std::size_t(row)] = 0;
                if (sum > coverageLayerFaint) {
                    *mask = std::max(*mask, std::min(sum, 1.0f));
                    *flags = 1;
                }
            }
        }
        steps[std::size_t(lastRow) + 1] = 0;
        steps[std::min(std::size_t(lastRow) + 2, std::size_t(height) + 1)] = 0;
        runTop = std::min(runTop, firstRow);
        runBottom = std::max(runBottom, lastRow);
        runLeft = std::min(runLeft, column);
        runRight = std::max(runRight, column);
    }
    runTop = std::min(runTop, straight.runTop);
    runBottom = std::max(runBottom, straight.runBottom);
    runLeft = std::min(runLeft, straight.runLeft);
    runRight = std::max(runRight, straight.runRight);
    if (runLeft <= runRight) {
        const QRect touched(QPoint(runLeft, runTop), QPoint(runRight, runBottom));
        if (!laying)
            _run = _run.isEmpty() ? touched : _run.united(touched);
        else
            laid(touched);
    }
    return true;
}

NativeCoverageLayer::Pixels NativeCoverageLayer::pixels()
{
    if (_target)
        return { reinterpret_cast<QRgb*>(_target + _targetStride * _bounds.top()) + _bounds.left(),
            _targetStride / qsizetype(sizeof(QRgb)), _targetClip };
    return { reinterpret_cast<QRgb*>(_layer.bits()), _layer.bytesPerLine() / qsizetype(sizeof(QRgb)),
        QRect(0, 0, _bounds.width(), _bounds.height()) };
}

void NativeCoverageLayer::laid(const QRect& touched)
{
    if (!_target)
        _drawn = _drawn.isEmpty() ? touched : _drawn.united(touched);
}

void NativeCoverageLayer::polyline(const QPointF* points, qsizetype count, double width)
{
    const double half = width * _scale / 2;
    if (count < 2 || !(half > 0) || half > coverageLayerLargestRadius)
        return;
    if (sweep(points, count, half))
        return;
    const double far = 1e6;
    QPointF previous = toLayer(points[0]);
    for (qsizetype i = 1; i < count; ++i) {
        const QPointF point = toLayer(points[i]);
        if (std::abs(previous.x()) < far && std::abs(previous.y()) < far && std::abs(point.x()) < far
            && std::abs(point.y()) < far)
            segment(previous, point, half, i == 1, i == count - 1);
        previous = point;
    }
}

void NativeCoverageLayer::polyline(const QPointF* points, qsizetype count, double width, const QColor& colour)
{
    // Laid straight in only when nothing of the run is pending: the sweep
    // covers each pixel once, so its shares are the run's own.
    const double half = width * _scale / 2;
    const QRgb source = qPremultiply(colour.rgba());
    if (_run.isEmpty() && _areaRun.isEmpty() && count >= 2 && half > 0 && half <= coverageLayerLargestRadius
        && (!qAlpha(source) || sweep(points, count, half, &source)))
        return;
    polyline(points, count, width);
    flush(colour);
}

void NativeCoverageLayer::polylines(
    const QPointF* points, qsizetype pointCount, const Stroke* strokes, qsizetype count, double width)
{
    const double half = width * _scale / 2;
    const bool sweepable = half > 0 && half <= coverageLayerLargestRadius;
    const double far = 1e6;
    // Counted along the whole line once: the points far out and the steps
    // back to the left up to each point. A stroke fits the sweep when none
    // lie between its first point and its last and its first is near; a
    // gap's undefined point then leaves the strokes either side alone.
    if (sweepable) {
        if (_strokePoints.size() < std::size_t(pointCount)) {
            _strokePoints.resize(std::size_t(pointCount));
            _strokeFaults.resize(std::size_t(pointCount));
        }
        double previous = -std::numeric_limits<double>::infinity();
        int faults = 0;
        qsizetype i = 0;
#ifdef __SSE2__
        // A point to a register, its numbers worked out as toLayer() does.
        const __m128d scale = _mm_set1_pd(_scale);
        const __m128d shift = _mm_setr_pd(_shift.x(), _shift.y());
        const __m128d corner = _mm_setr_pd(_bounds.left(), _bounds.top());
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
        const __m128d farTwo = _mm_set1_pd(far);
        __m128d before = _mm_set1_pd(previous);
        double* const into = reinterpret_cast<double*>(_strokePoints.data());
        for (; i < pointCount; ++i) {
            const __m128d point = _mm_sub_pd(
                _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(reinterpret_cast<const double*>(points + i)), scale), shift),
                corner);
            const bool near = _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(point, magnitude), farTwo)) == 3;
            const bool back = _mm_movemask_pd(_mm_cmplt_sd(point, before)) & 1;
            faults += int(!near | back);
            before = point;
            _mm_storeu_pd(into + 2 * i, point);
            _strokeFaults[std::size_t(i)] = faults;
        }
#endif
        for (; i < pointCount; ++i) {
            const QPointF point = toLayer(points[i]);
            const bool near = (std::abs(point.x()) < far) & (std::abs(point.y()) < far);
            faults += int(!near | (point.x() < previous));
            previous = point.x();
            _strokePoints[std::size_t(i)] = point;
            _strokeFaults[std::size_t(i)] = faults;
        }
    }
    for (qsizetype i = 0; i < count; ++i) {
        const Stroke& stroke = strokes[i];
        // As polyline() with the colour, whose own sweep turns a line back
        // to run left to right: such a stroke, one far out, or one laid over
        // a pending run goes that way.
        if (sweepable && stroke.count >= 2 && _run.isEmpty() && _areaRun.isEmpty()) {
            const QRgb source = qPremultiply(stroke.colour.rgba());
            if (!qAlpha(source))
                continue;
            const QPointF* line = _strokePoints.data() + stroke.first;
            const bool fits = _strokeFaults[std::size_t(stroke.first + stroke.count - 1)]
                    == _strokeFaults[std::size_t(stroke.first)]
                && std::abs(line[0].x()) < far && std::abs(line[0].y()) < far;
            if (fits && sweepLine(line, stroke.count, half, &source))
                continue;
        }
        polyline(points + stroke.first, stroke.count, width, stroke.colour);
    }
}

void NativeCoverageLayer::polylineInBands(
    const QPointF* points, qsizetype count, double width, const QColor& colour, bool roundEnds)
{
    const double half = width * _scale / 2;
    const QRgb source = qPremultiply(colour.rgba());
    const auto ends = [this, points, count, width] {
        circle(points[0], width / 2);
        circle(points[count - 1], width / 2);
    };
    // Behind a pending run the line joins that run's union: as the calls it
    // stands for.
    if (count < 2 || !(half > 0) || half > coverageLayerLargestRadius || !_run.isEmpty() || !_areaRun.isEmpty()) {
        if (!roundEnds) {
            polyline(points, count, width, colour);
            return;
        }
        polyline(points, count, width);
        if (count > 0)
            ends();
        flush(colour);
        return;
    }
    if (!qAlpha(source))
        return;
    // A line the sweep takes is swept as polyline() sweeps it.
    if (!roundEnds && sweep(points, count, half, &source))
        return;
    if (roundEnds && sweep(points, count, half)) {
        ends();
        flush(colour);
        return;
    }
    // Each segment's rows, reaching as far as any of segment()'s reaches.
    const int height = _bounds.height();
    const double far = 1e6;
    const double reach = half + 1;
    std::vector<QPointF>& line = _strokePoints;
    if (line.size() < std::size_t(count))
        line.resize(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        line[std::size_t(i)] = toLayer(points[i]);
    constexpr int bandRows = 16;
    const int bands = (height + bandRows - 1) / bandRows;
    _bandStarts.assign(std::size_t(bands) + 1, 0);
    _bandedSegments.resize(std::size_t(count));
    for (qsizetype i = 1; i < count; ++i) {
        const QPointF a = line[std::size_t(i - 1)];
        const QPointF b = line[std::size_t(i)];
        BandedSegment& rows = _bandedSegments[std::size_t(i)];
        rows = { 0, -1 };
        if (!(std::abs(a.x()) < far && std::abs(a.y()) < far && std::abs(b.x()) < far && std::abs(b.y()) < far))
            continue;
        rows.top = std::max(pixelFloor(std::min(a.y(), b.y()) - reach), 0);
        rows.bottom = std::min(pixelCeil(std::max(a.y(), b.y()) + reach), height - 1);
        for (int band = rows.top / bandRows; rows.top <= rows.bottom && band <= rows.bottom / bandRows; ++band)
            ++_bandStarts[std::size_t(band) + 1];
    }
    for (int band = 0; band < bands; ++band)
        _bandStarts[std::size_t(band) + 1] += _bandStarts[std::size_t(band)];
    _bandSegments.resize(std::size_t(_bandStarts[std::size_t(bands)]));
    // Filled from each band's start, which then holds the next band's.
    for (qsizetype i = 1; i < count; ++i) {
        const BandedSegment& rows = _bandedSegments[std::size_t(i)];
        for (int band = rows.top / bandRows; rows.top <= rows.bottom && band <= rows.bottom / bandRows; ++band)
            _bandSegments[std::size_t(_bandStarts[std::size_t(band)]++)] = int(i);
    }
    for (int band = bands; band > 0; --band)
        _bandStarts[std::size_t(band)] = _bandStarts[std::size_t(band) - 1];
    _bandStarts[0] = 0;
    // The end circles go into the mask; each band takes their shares over
    // its rows before it is laid.
    QRect circles[2];
    if (roundEnds) {
        circle(points[0], width / 2);
        circles[0] = std::exchange(_run, QRect(0, 0, -1, -1));
        circle(points[count - 1], width / 2);
        circles[1] = _run;
        // A circle wholly off the layer (a stroke starting beyond its left
        // edge) leaves the empty run, whose corners united() would take in,
        // reaching left of the rows' first pixel.
        if (!circles[0].isEmpty())
            coverageLayerUnite(_run, circles[0]);
    }
    const int columns = _bounds.width();
    // The pixels a band lays are rarely still in the cache (the frame has
    // painted the whole image since): they are asked for once the band's
    // shares are known, and laid while the next band's are worked out, which
    // therefore has a mask of its own.
    const auto lay = [this, source, columns](int top, int bottom, float* band, bool fetch) {
        if (_run.isEmpty() || top > _run.bottom() || bottom < _run.top())
            return;
        const int from = std::max(top, _run.top());
        const int to = std::min(bottom, _run.bottom());
        if (fetch)
            fetchRunRows(from, to);
        else
            layRunRows(from, to, source, band + std::size_t(from - top) * std::size_t(columns));
    };
    if (_bandMask.size() < 2 * std::size_t(bandRows) * std::size_t(columns))
        _bandMask.resize(2 * std::size_t(bandRows) * std::size_t(columns));
    for (int band = 0; band < bands; ++band) {
        const int top = band * bandRows;
        const int bottom = std::min(top + bandRows, height) - 1;
        float* const shares = _bandMask.data() + std::size_t(band % 2) * std::size_t(bandRows) * std::size_t(columns);
        for (int k = _bandStarts[std::size_t(band)]; k < _bandStarts[std::size_t(band) + 1]; ++k) {
            const qsizetype i = _bandSegments[std::size_t(k)];
            segment(line[std::size_t(i - 1)], line[std::size_t(i)], half, i == 1, i == count - 1, top, bottom, shares);
        }
        for (const QRect& end : circles) {
            for (int y = std::max(top, end.top()); y <= std::min(bottom, end.bottom()); ++y) {
                float* from = _mask.get() + std::size_t(y) * std::size_t(columns);
                float* into = shares + std::size_t(y - top) * std::size_t(columns);
                for (int x = end.left(); x <= end.right(); ++x) {
                    into[x] = std::max(into[x], from[x]);
                    from[x] = 0;
                }
            }
        }
        lay(top, bottom, shares, true);
        if (band > 0)
            lay(top - bandRows, top - 1,
                _bandMask.data() + std::size_t((band - 1) % 2) * std::size_t(bandRows) * std::size_t(columns), false);
    }
    if (bands > 0)
        lay((bands - 1) * bandRows, height - 1,
            _bandMask.data() + std::size_t((bands - 1) % 2) * std::size_t(bandRows) * std::size_t(columns), false);
    if (!_run.isEmpty() && !_target)
        _drawn = _drawn.isEmpty() ? _run : _drawn.united(_run);
    _run = QRect(0, 0, -1, -1);
}

void NativeCoverageLayer::flush(const QColor& colour)
{
    const QRgb source = qPremultiply(colour.rgba());
    if (!_areaRun.isEmpty() && _run.isEmpty()) {
        layArea(source);
        return;
    }
    if (!_areaRun.isEmpty()) {
        // Summed into the mask with the run's other shapes and laid with them.
        const int lastColumn = _bounds.width() - 1;
        _run = _run.united(QRect(QPoint(std::min(_areaRun.left(), lastColumn), _areaRun.top()),
            QPoint(std::min(_areaRun.right(), lastColumn), _areaRun.bottom())));
        const std::size_t stride = std::size_t(_bounds.width() + 2);
        const int width = _bounds.width();
        const int end = _areaRun.right();
        for (int y = _areaRun.top(); y <= _areaRun.bottom(); ++y) {
            float* row = _area.get() + std::size_t(y) * stride;
            float* mask = _mask.get() + std::size_t(y) * std::size_t(width);
            quint8* flags = _touched.data() + std::size_t(y) * std::size_t(_stretches);
            float sum = 0;
            for (int x = _areaRun.left(); x <= end;) {
                const int stretch = x >> 4;
                const int stop = std::min(end, stretch * 16 + 15);
                // Outside the shapes and with no edge in it, a stretch
                // holds nothing: what is left of the sum is rounding.
                if (stretch < _stretches && !flags[stretch] && std::abs(sum) < 1e-6f) {
                    sum = 0;
                    x = stop + 1;
                    continue;
                }
                bool any = false;
                for (; x <= stop; ++x) {
                    sum += row[x];
                    row[x] = 0;
                    if (x < width && sum != 0.0f) {
                        mask[x] = std::max(mask[x], std::min(std::abs(sum), 1.0f));
                        any = true;
                    }
                }
                if (any)
                    flags[stretch] = 1;
            }
        }
        _areaRun = QRect(0, 0, -1, -1);
    }
    if (_run.isEmpty())
        return;
    layRunRows(_run.top(), _run.bottom(), source);
    if (!_target)
        _drawn = _drawn.isEmpty() ? _run : _drawn.united(_run);
    _run = QRect(0, 0, -1, -1);
}

QRgb* NativeCoverageLayer::runRowLine(int y, int& from, int& to)
{
    from = 0;
    to = -1;
    if (!_target) {
        to = _bounds.width() - 1;
        return reinterpret_cast<QRgb*>(_layer.bits() + _layer.bytesPerLine() * y);
    }
    if (y < _targetClip.top() || y > _targetClip.bottom())
        return nullptr;
    from = _targetClip.left();
    to = _targetClip.right();
    return reinterpret_cast<QRgb*>(_target + _targetStride * (_bounds.top() + y)) + _bounds.left();
}

void NativeCoverageLayer::layRunRows(int top, int bottom, QRgb source, float* band)
{
    for (int y = top; y <= bottom; ++y) {
        int from = 0;
        int to = -1;
        QRgb* line = runRowLine(y, from, to);
        blendRow(y, line, qAlpha(source) ? source : 0, from, to,
            band ? band + std::size_t(y - top) * std::size_t(_bounds.width()) : nullptr);
    }
}

void NativeCoverageLayer::fetchRunRows(int top, int bottom)
{
#ifdef __SSE2__
    for (int y = top; y <= bottom; ++y) {
        int from = 0;
        int to = -1;
        const QRgb* line = runRowLine(y, from, to);
        if (!line)
            continue;
        const quint8* flags = _touched.data() + std::size_t(y) * std::size_t(_stretches);
        const int last = std::min(_run.right() >> 4, to >> 4);
        for (int stretch = std::max(_run.left(), from) >> 4; stretch <= last; ++stretch) {
            if (!flags[stretch])
                continue;
            _mm_prefetch(reinterpret_cast<const char*>(line + stretch * 16), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(line + stretch * 16 + 15), _MM_HINT_T0);
        }
    }
#else
    Q_UNUSED(top);
    Q_UNUSED(bottom);
#endif
}

// A run of polygons alone needs no mask: the share of a pixel is the row's
// sum of edge areas up to it, taken as the row is walked. Between edges the
// sum holds, so the inside of a shape is laid a stretch at a time at one
// cover.
void NativeCoverageLayer::layArea(QRgb source)
{
    const std::size_t stride = std::size_t(_bounds.width() + 2);
    const int width = _bounds.width();
    const int end = _areaRun.right();
    const Pixels target = pixels();
    const QRgb opaque = _targetOpaque ? 0xff000000u : 0u;
    const int from = std::max(target.clip.left(), 0);
    const int to = std::min(target.clip.right(), width - 1);
    for (int y = _areaRun.top(); y <= _areaRun.bottom(); ++y) {
        float* row = _area.get() + std::size_t(y) * stride;
        quint8* flags = _touched.data() + std::size_t(y) * std::size_t(_stretches);
        QRgb* line = qAlpha(source) && from <= to && y >= target.clip.top() && y <= target.clip.bottom()
            ? target.first + target.stride * y
            : nullptr;
        float sum = 0;
        for (int x = _areaRun.left(); x <= end;) {
            const int stretch = x >> 4;
            const int stop = std::min(end, stretch * 16 + 15);
            if (stretch < _stretches && !flags[stretch]) {
                // No edge in the stretch: outside the shapes what is left
                // of the sum is rounding, inside it holds across.
                if (std::abs(sum) < 1e-6f) {
                    sum = 0;
                } else {
                    const float share = std::min(std::abs(sum), 1.0f);
                    const int first = std::max(x, from);
                    const int last = std::min(stop, to);
                    if (line && share > coverageLayerFaint && first <= last)
                        coverageLayerOverSpan(
                            line + first, last - first + 1, source, coverageLayerCover(share), opaque);
                }
                x = stop + 1;
                continue;
            }
            if (stretch < _stretches)
                flags[stretch] = 0;
#ifdef __SSE2__
            // A whole stretch in the target: its sums first, then laid four
            // pixels at a time.
            if (line && stop == x + 15 && x >= from && stop <= to) {
                float shares[16];
                for (int i = 0; i < 16; ++i, ++x) {
                    sum += row[x];
                    row[x] = 0;
                    shares[i] = std::abs(sum);
                }
                coverageLayerBlendSixteen(line + stop - 15, shares, coverageLayerCovered(shares), source, opaque);
                continue;
            }
#endif
            for (; x <= stop; ++x) {
                sum += row[x];
                row[x] = 0;
                if (!line || x < from || x > to || sum == 0.0f)
                    continue;
                const float share = std::min(std::abs(sum), 1.0f);
                if (share > coverageLayerFaint)
                    line[x] = coverageLayerOver(line[x], source, coverageLayerCover(share), opaque);
            }
        }
    }
    if (qAlpha(source))
        laid(QRect(QPoint(std::min(_areaRun.left(), width - 1), _areaRun.top()),
            QPoint(std::min(end, width - 1), _areaRun.bottom())));
    _areaRun = QRect(0, 0, -1, -1);
}

void NativeCoverageLayer::columns(const QRectF* rects, qsizetype count, const QColor& colour)
{
    const double width = _bounds.width();
    const double height = _bounds.height();
    std::vector<Piece>& pieces = _pieces;
    pieces.clear();
    // Laid at once only with nothing else pending and the columns in order
    // and apart: then a pixel column's shares come from a few neighbours.
    bool apart = _run.isEmpty() && _areaRun.isEmpty();
    // Held in locals: each column set up is a store that could reach the
    // members, which would then be read again for every column.
    const double scale = _scale;
    const double shiftX = _shift.x();
    const double shiftY = _shift.y();
    const double left = _bounds.left();
    const double top = _bounds.top();
    const int lastX = _bounds.width() - 1;
    const int lastY = _bounds.height() - 1;
    pieces.reserve(std::size_t(count));
    double previousX1 = -1;
    for (qsizetype i = 0; i < count && apart; ++i) {
        // A histogram's columns come upright already: normalized() is a
        // call per column.
        const QRectF& given = rects[i];
        const QRectF r = given.width() >= 0 && given.height() >= 0 ? given : given.normalized();
        const double x0 = std::clamp(r.left() * scale + shiftX - left, 0.0, width);
        const double x1 = std::clamp(r.right() * scale + shiftX - left, 0.0, width);
        const double y0 = std::clamp(r.top() * scale + shiftY - top, 0.0, height);
        const double y1 = std::clamp(r.bottom() * scale + shiftY - top, 0.0, height);
        if (!(x1 > x0) || !(y1 > y0))
            continue;
        if (x0 < previousX1) {
            apart = false;
            break;
        }
        previousX1 = x1;
        // Clamped to the layer, the starts are not negative: truncating
        // them is their floor.
        pieces.push_back(Piece {
            x0, x1, y0, y1, int(x0), std::min(pixelCeil(x1) - 1, lastX), int(y0), std::min(pixelCeil(y1) - 1, lastY) });
    }
    if (!apart) {
        for (qsizetype i = 0; i < count; ++i)
            column(rects[i]);
        flush(colour);
        return;
    }
    const QRgb source = qPremultiply(colour.rgba());
    if (pieces.empty() || !qAlpha(source))
        return;
    const Pixels target = pixels();
    stripSized();
    // The rows each strip writes, so that the rows between are laid as one.
    const std::size_t markWords = std::size_t(_bounds.height() + 2 + 63) / 64;
    if (_stripMarks.size() < markWords)
        _stripMarks.assign(markWords, 0);
    quint64* const marks = _stripMarks.data();
    const auto marked = [marks](int y) { marks[y >> 6] |= quint64(1) << (y & 63); };
    // The columns run left to right: what they touch is kept as bounds,
    // not united one by one.
    int touchedTop = pieces.front().top;
    int touchedBottom = pieces.front().bottom;
    const int clipTop = target.clip.top();
    const int clipBottom = target.clip.bottom();
    const int firstColumn = std::max(target.clip.left(), 0);
    const int lastColumn = target.clip.right();
    float* const strips = _strip.data();
    float* const stripSpans = _stripSpans.data();
    // Taken a column at a time rather than a pixel column at a time: a
    // column's rows, their shares down and their marks are the same in every
    // pixel column it crosses. A pixel column under two columns still takes
    // them in their order, each cell summing its shares as column() sums them
    // in the mask, and a share too faint to show adds nothing that shows.
    for (const Piece& piece : pieces) {
        touchedTop = std::min(touchedTop, piece.top);
        touchedBottom = std::max(touchedBottom, piece.bottom);
        const int from = std::max(piece.left, firstColumn);
        const int to = std::min(piece.right, lastColumn);
        const int rowsFrom = std::max(piece.top, clipTop);
        const int rowsTo = std::min(piece.bottom, clipBottom);
        if (from > to || rowsFrom > rowsTo)
            continue;
        // Between its first and last row a column covers a row whole.
        const auto down
            = [&piece](int y) { return float(std::min(y + 1.0, piece.y1) - std::max(double(y), piece.y0)); };
        const bool topIn = piece.top >= clipTop;
        const bool bottomIn = piece.bottom > piece.top && piece.bottom <= clipBottom;
        const float downTop = down(piece.top);
        const float downBottom = down(piece.bottom);
        // The inside as a span: summed down the strip from 0, the rows take
        // the share itself and the row below it 0.
        const int insideFrom = std::max(piece.top + 1, clipTop);
        const int insideTo = std::min(piece.bottom - 1, clipBottom);
        const bool inside = insideFrom <= insideTo;
        // Marks and rows are noted once for each strip the column reaches.
        int markedLeft = -coverageLayerStrip;
        double at = from;
        for (int x = from; x <= to; ++x, at += 1.0) {
            float* const strip = stripColumn(target, x, source, true);
            float* const spans = stripSpans + (strip - strips);
            const float share = float(std::min(at + 1.0, piece.x1) - std::max(at, piece.x0));
            if (topIn)
                strip[coverageLayerStrip * piece.top] += share * downTop;
            if (inside) {
                spans[coverageLayerStrip * insideFrom] += share;
                spans[coverageLayerStrip * (insideTo + 1)] -= share;
            }
            if (bottomIn)
                strip[coverageLayerStrip * piece.bottom] += share * downBottom;
            if (_stripLeft == markedLeft)
                continue;
            markedLeft = _stripLeft;
            // A column's top row and its first inside row mostly share a
            // word, and the end of its inside is mostly its bottom row.
            if (topIn && inside && (piece.top & 63) != 63) {
                marks[piece.top >> 6] |= quint64(3) << (piece.top & 63);
            } else {
                if (topIn)
                    marked(piece.top);
                if (inside)
                    marked(insideFrom);
            }
            if (inside)
                marked(insideTo + 1);
            if (bottomIn && !(inside && insideTo + 1 == piece.bottom))
                marked(piece.bottom);
            stripRows(rowsFrom, rowsTo);
        }
    }
    layMarkedStrip(target, source);
    laid(QRect(QPoint(pieces.front().left, touchedTop), QPoint(pieces.back().right, touchedBottom)));
}

void NativeCoverageLayer::stripSized()
{
    // A row more than the layer's: a span may end below its last row.
    const std::size_t size = coverageLayerStrip * (std::size_t(_bounds.height()) + 1);
    if (_strip.size() < size)
        _strip.assign(size, 0.0f);
    if (_stripSpans.size() < size)
        _stripSpans.assign(size, 0.0f);
}

inline float* NativeCoverageLayer::stripColumn(const Pixels& target, int x, QRgb source, bool marked)
{
    const int left = x - x % coverageLayerStrip;
    if (left != _stripLeft) {
        if (marked)
            layMarkedStrip(target, source);
        else
            layStrip(target, source);
        _stripLeft = left;
    }
    return _strip.data() + (x - left);
}

inline void NativeCoverageLayer::stripRows(int top, int bottom)
{
    if (_stripTop > _stripBottom) {
        _stripTop = top;
        _stripBottom = bottom;
        return;
    }
    _stripTop = std::min(_stripTop, top);
    _stripBottom = std::max(_stripBottom, bottom);
}

// The strip holds each column's shares of single rows (an area's edges, a
// column's ends) and `_stripSpans` the runs of rows with one share as
// differences: a column's share of a row is its spans summed down to the row
// plus the row's own, the sums of the four columns taken side by side. Above
// and below a column's rows its spans are zero, so its sum is what summing
// its own rows alone gives; below them what is left is rounding, far under a
// faint share.
void NativeCoverageLayer::layStrip(const Pixels& target, QRgb source)
{
    if (_stripTop > _stripBottom)
        return;
    const QRgb opaque = _targetOpaque ? 0xff000000u : 0u;
    const int from = std::max(target.clip.left(), 0);
    const int to = std::min(target.clip.right(), _bounds.width() - 1);
    const int left = _stripLeft;
    const int top = _stripTop;
    // The spans of a column's last row end on the row below it.
    const int bottom = std::min(_stripBottom + 1, _bounds.height());
    const int layFrom = std::max(top, target.clip.top());
    const int layTo = std::min({ bottom, target.clip.bottom(), _bounds.height() - 1 });
    float* shares = _strip.data() + coverageLayerStrip * std::size_t(top);
    float* spans = _stripSpans.data() + coverageLayerStrip * std::size_t(top);
    _stripTop = 0;
    _stripBottom = -1;
    const qsizetype stride = target.stride;
    QRgb* line = target.first + stride * top + left;
#ifdef __SSE2__
    static_assert(coverageLayerStrip == 4);
    const CoverageStripRows rows { .shares = shares,
        .spans = spans,
        .line = line,
        .stride = stride,
        .top = top,
        .bottom = bottom,
        .layFrom = layFrom,
        .layTo = layTo,
        .from = from - left,
        .to = to - left,
        .source = source,
        .opaque = opaque };
    layCoverageStripRows(rows, coverageStripBestLanes());
#else
    float whole[coverageLayerStrip] = {};
    for (int row = top; row <= bottom;
         ++row, shares += coverageLayerStrip, spans += coverageLayerStrip, line += stride) {
        for (int i = 0; i < coverageLayerStrip; ++i) {
            whole[i] += spans[i];
            spans[i] = 0;
            const float share = std::min(std::abs(whole[i] + shares[i]), 1.0f);
            shares[i] = 0;
            if (share > coverageLayerFaint && row >= layFrom && row <= layTo && left + i >= from && left + i <= to)
                line[i] = coverageLayerOver(line[i], source, coverageLayerCover(share), opaque);
        }
    }
#endif
}

// layStrip() for a strip whose written rows are marked in `_stripMarks`.
void NativeCoverageLayer::layMarkedStrip(const Pixels& target, QRgb source)
{
    if (_stripTop > _stripBottom)
        return;
#ifdef __SSE2__
    const int left = _stripLeft;
    const int top = _stripTop;
    const int bottom = std::min(_stripBottom + 1, _bounds.height());
    const int from = std::max(target.clip.left(), 0);
    const int to = std::min(target.clip.right(), _bounds.width() - 1);
    _stripTop = 0;
    _stripBottom = -1;
    const CoverageStripRows rows { .shares = _strip.data() + coverageLayerStrip * std::size_t(top),
        .spans = _stripSpans.data() + coverageLayerStrip * std::size_t(top),
        .line = target.first + target.stride * top + left,
        .stride = target.stride,
        .top = top,
        .bottom = bottom,
        .layFrom = std::max(top, target.clip.top()),
        .layTo = std::min({ bottom, target.clip.bottom(), _bounds.height() - 1 }),
        .from = from - left,
        .to = to - left,
        .source = source,
        .opaque = _targetOpaque ? 0xff000000u : 0u };
    layCoverageStripMarkedRows(rows, _stripMarks.data(), coverageStripBestLanes());
#else
    const int bottom = std::min(_stripBottom + 1, _bounds.height());
    for (int word = _stripTop >> 6; word <= bottom >> 6; ++word)
        _stripMarks[std::size_t(word)] = 0;
    layStrip(target, source);
#endif
}

// Lays the touched stretches of row `y` in `source` over `line` between
// `from` and `to`, clearing them for the next run.
void NativeCoverageLayer::blendRow(int y, QRgb* line, QRgb source, int from, int to, float* rowShares)
{
    float* row = rowShares ? rowShares : _mask.get() + std::size_t(y) * std::size_t(_bounds.width());
    quint8* flags = _touched.data() + std::size_t(y) * std::size_t(_stretches);
    const QRgb opaque = _targetOpaque ? 0xff000000u : 0u;
    const bool laying = line && source && from <= to;
    for (int stretch = _run.left() >> 4; stretch <= _run.right() >> 4; ++stretch) {
        if (!flags[stretch])
            continue;
        flags[stretch] = 0;
        const int first = stretch * 16;
        const int count = std::min(16, _bounds.width() - first);
        float* shares = row + first;
        // Which of the stretch's pixels hold any coverage, then cleared.
        uint covered = 0;
        if (count == 16) {
            covered = coverageLayerCovered(shares);
        } else {
            for (int i = 0; i < count; ++i)
                covered |= uint(shares[i] > coverageLayerFaint) << i;
        }
        if (!laying) {
            std::fill_n(shares, count, 0.0f);
            continue;
        }
#ifdef __SSE2__
        // Whole stretches inside the target are laid four pixels at a time
        // (an untouched pixel under a share of 0 keeps its value exactly).
        if (count == 16 && first >= from && first + 15 <= to) {
            coverageLayerBlendSixteen(line + first, shares, covered, source, opaque);
            std::fill_n(shares, count, 0.0f);
            continue;
        }
#endif
        float taken[16];
        std::copy_n(shares, count, taken);
        std::fill_n(shares, count, 0.0f);
        while (covered) {
            const int i = std::countr_zero(covered);
            covered &= covered - 1;
            const int x = first + i;
            if (x < from || x > to)
                continue;
            line[x] = coverageLayerOver(line[x], source, coverageLayerCover(taken[i]), opaque);
        }
    }
}

void NativeCoverageLayer::paint(QPainter& painter)
{
    if (_drawn.isEmpty() || _layer.isNull())
        return;
    const QPointF target((_bounds.left() + _drawn.left() - _shift.x()) / _scale,
                         (_bounds.top() + _drawn.top() - _shift.y()) / _scale);
    painter.drawImage(target, _layer, QRectF(_drawn));
    _drawn = QRect(0, 0, -1, -1);
}

} // namespace velk::ui
