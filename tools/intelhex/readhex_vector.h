// The fast path on the vector unit of x86-64 CPUs that have AVX2, chosen at run time.
// HEX_VECTOR is 1 where the compiler can build it (GCC or clang on x86-64) and the build has not
// turned it off (-DHEX_VECTOR=0); the portable path serves everywhere else.
#pragma once

#include <cstdint>

#include "dostext.h"

#if !defined(HEX_VECTOR)
#if defined(__x86_64__) && defined(__GNUC__)
#define HEX_VECTOR 1
#else
#define HEX_VECTOR 0
#endif
#endif

#if HEX_VECTOR
// True when this CPU runs AVX2.
bool ReadHexVectorUsable();
struct FastImage;
// ReadHexFast on AVX2; only to be called when ReadHexVectorUsable() is true.
std::int64_t ReadHexFastVector(DosIn& f, const FastImage& image);
#endif
