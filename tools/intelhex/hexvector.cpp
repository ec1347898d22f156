// Whether the vector forms can run (hexvector.h), asked once a run: a virtual machine may trap
// CPUID, and slowly.
#include "hexvector.h"

#if HEX_VECTOR
#include <cpuid.h>
#endif

namespace {

// AVX2 needs the CPU to have it and the system to save the vector registers (OSXSAVE, then
// XCR0's SSE and AVX state). Asked of the CPU itself: the compiler runtime's CPU model
// (__builtin_cpu_supports) would add a constructor that runs at every start, used or not.
bool IsAvx2Usable() {
#if HEX_VECTOR
    unsigned uA = 0, uB = 0, uC = 0, uD = 0;
    if (!__get_cpuid(1, &uA, &uB, &uC, &uD) || !(uC & bit_OSXSAVE) || !(uC & bit_AVX)) return false;
    unsigned uLow = 0, uHigh = 0;
    __asm__("xgetbv" : "=a"(uLow), "=d"(uHigh) : "c"(0));
    if ((uLow & 6) != 6) return false;
    return __get_cpuid_count(7, 0, &uA, &uB, &uC, &uD) && (uB & bit_AVX2);
#else
    return false;
#endif
}

}  // namespace

bool HexVectorUsable() {
    static const bool isUsable = IsAvx2Usable();
    return isUsable;
}
