#pragma once

// For benchmarks: keep freed memory in the heap, as a running program's warm
// heap does, so that the page faults of a fresh mapping for every large
// series do not drown what is measured. Call once at the start of main().

#include <malloc.h>

namespace velk::testing {

inline void keepHeapWarm()
{
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

} // namespace velk::testing
