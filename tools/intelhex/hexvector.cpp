// Whether the vector forms can run (hexvector.h), asked once a run.
#include "hexvector.h"

#if HEX_VECTOR
// The GNU C library (2.33 and later) tells what it found of the CPU at its start.
#if defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define HEX_LIBC_CPU_FEATURES 1
#endif
#endif
#if !defined(HEX_LIBC_CPU_FEATURES)
#include <cpuid.h>
#endif
#endif

namespace {

bool IsAvx2Usable() {
#if HEX_VECTOR && defined(HEX_LIBC_CPU_FEATURES)
    // Active: the CPU has it and the system saves the vector registers. No CPUID of our own,
    // which a virtual machine may trap, and slowly.
    return CPU_FEATURE_ACTIVE(AVX2);
#elif HEX_VECTOR
    // AVX2 needs the CPU to have it and the system to save the vector registers (OSXSAVE, then
    // XCR0's SSE and AVX state). Not the compiler runtime's CPU model (__builtin_cpu_supports),
    // whose constructor would run at every start.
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
