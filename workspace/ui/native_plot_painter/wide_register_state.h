#pragma once

// The library's own image fills write with 256-bit registers and return
// without clearing their upper halves. While those halves are not clear,
// the processor makes every 128-bit instruction of the baseline build wait
// for the last one that wrote its register, so the writers that blend
// pixels straight into the image ran at less than half their speed after
// an image fill. Clearing them costs about a cycle; the writers do it as
// they start.

#include <QtGlobal>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace velk::ui {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Only where the processor has the wide registers: the instruction does
// not exist without them, and their halves cannot be dirty then.
__attribute__((target("avx"))) inline void pixelClearWideHalves()
{
    _mm256_zeroupper();
}
#endif

inline void pixelLeaveWideState()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool wide = __builtin_cpu_supports("avx");
    if (wide)
        pixelClearWideHalves();
#endif
}

} // namespace velk::ui
