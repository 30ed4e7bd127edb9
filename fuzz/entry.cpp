// The libFuzzer entry of one target, chosen when scripts/fuzz compiles this
// file (VELK_FUZZ_ENTRY names the target's entry function).
#include "fuzz/targets/targets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        return velk::fuzz::VELK_FUZZ_ENTRY(data, size);
    } catch (const velk::fuzz::RuleViolation& violation) {
        std::fprintf(stderr, "rule broken: %s\n", violation.what());
        std::abort();
    }
}
