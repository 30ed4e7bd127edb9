#pragma once

// Pixel arithmetic shared by the painters that write premultiplied pixels
// straight into an image, rounded as the raster engine rounds its blends so
// their pixels match what the painter would have laid.

#include <QtGlobal>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Loops with an AVX2 body picked at run time, the build itself staying on
// the baseline instruction set. GCC only: clang refuses an always-inline AVX2
// step inside a baseline template instance, so its builds (the fuzz build)
// take the baseline loops, which lay the same pixels.
#if defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__)
#define VELK_PIXEL_WIDE 1
#include <immintrin.h>
#endif

namespace velk::ui {

// Floor and ceiling of values well inside int's range, without the library
// call the baseline instruction set needs for std::floor: paid for every
// pixel a slanted edge walks.
Q_ALWAYS_INLINE int pixelFloor(double value)
{
    const int whole = int(value);
    return whole - int(double(whole) > value);
}

Q_ALWAYS_INLINE int pixelCeil(double value)
{
    const int whole = int(value);
    return whole + int(double(whole) < value);
}

// All four channels of a premultiplied pixel times `alpha` / 255, rounded,
// two channels at a time.
Q_ALWAYS_INLINE uint32_t pixelTimes(uint32_t pixel, uint32_t alpha)
{
    uint32_t low = (pixel & 0xff00ffu) * alpha;
    low = ((low + ((low >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    uint32_t high = ((pixel >> 8) & 0xff00ffu) * alpha;
    high = (high + ((high >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return low | high;
}

#ifdef __SSE2__
// pixelTimes on channels already spread to 16-bit lanes.
Q_ALWAYS_INLINE __m128i pixelTimes16(__m128i channels, __m128i alpha)
{
    __m128i t = _mm_mullo_epi16(channels, alpha);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    t = _mm_add_epi16(t, _mm_set1_epi16(0x80));
    return _mm_srli_epi16(t, 8);
}

// pixelTimes on four packed pixels, `alpha` (0–255) in both halves of each
// pixel's lane.
Q_ALWAYS_INLINE __m128i pixelTimes4(__m128i pixels, __m128i alpha)
{
    const __m128i low = pixelTimes16(_mm_and_si128(pixels, _mm_set1_epi32(0x00ff00ff)), alpha);
    const __m128i high = _mm_slli_epi16(pixelTimes16(_mm_srli_epi16(pixels, 8), alpha), 8);
    return _mm_or_si128(low, high);
}

// Four premultiplied pixels `covered` over `target`, source over, as the
// engine blends them: full alpha replaces the target and none leaves it as
// it is, a byte product by 255 being exact.
Q_ALWAYS_INLINE __m128i pixelOver4(__m128i covered, __m128i target)
{
    __m128i rest = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(covered, 24));
    rest = _mm_or_si128(rest, _mm_slli_epi32(rest, 16));
    return _mm_add_epi32(covered, pixelTimes4(target, rest));
}
#endif

#ifdef VELK_PIXEL_WIDE
// pixelTimes16 on sixteen 16-bit lanes, for code built for AVX2, with
// `spread` holding alpha · 257: the product times 257 over 65536, rounded by
// its next bit, is the same number for every channel and alpha of 0–255, in
// one step fewer.
__attribute__((target("avx2"))) Q_ALWAYS_INLINE __m256i pixelTimes16Spread(__m256i channels, __m256i spread)
{
    return _mm256_add_epi16(
        _mm256_mulhi_epu16(channels, spread), _mm256_srli_epi16(_mm256_mullo_epi16(channels, spread), 15));
}
#endif

#ifdef VELK_PIXEL_WIDE
// pixelTimes16 on sixteen 16-bit lanes, for code built for AVX2.
__attribute__((target("avx2"))) Q_ALWAYS_INLINE __m256i pixelTimes16Wide(__m256i channels, __m256i alpha)
{
    __m256i t = _mm256_mullo_epi16(channels, alpha);
    t = _mm256_add_epi16(t, _mm256_srli_epi16(t, 8));
    t = _mm256_add_epi16(t, _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(t, 8);
}

// pixelOver4 on eight pixels, for code built for AVX2.
__attribute__((target("avx2"))) Q_ALWAYS_INLINE __m256i pixelOver8(__m256i covered, __m256i target)
{
    __m256i rest = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(covered, 24));
    rest = _mm256_or_si256(rest, _mm256_slli_epi32(rest, 16));
    const __m256i low = pixelTimes16Wide(_mm256_and_si256(target, _mm256_set1_epi32(0x00ff00ff)), rest);
    const __m256i high = _mm256_slli_epi16(pixelTimes16Wide(_mm256_srli_epi16(target, 8), rest), 8);
    return _mm256_add_epi32(covered, _mm256_or_si256(low, high));
}

__attribute__((target("avx"))) inline void pixelWideHalvesClear()
{
    _mm256_zeroupper();
}
#endif

// Clears the upper halves of the processor's wide registers, where it has
// them. Some of the raster engine's own wide loops (its solid fills among
// them) return with those halves still in use, and until something clears
// them every instruction of this build's baseline pixel loops waits on them:
// writers that follow the engine's work call this before they write.
inline void pixelBaselineLanes()
{
#ifdef VELK_PIXEL_WIDE
    if (__builtin_cpu_supports("avx"))
        pixelWideHalvesClear();
#endif
}

} // namespace velk::ui
