// The vector unit that the format's fast forms use: AVX2 on x86-64, asked of the CPU at run
// time. HEX_VECTOR is 1 where the compiler can build those forms (GCC or clang on x86-64) and
// the build has not turned them off (-DHEX_VECTOR=0); the portable forms, which every build
// keeps, serve everywhere else.
#pragma once

#if !defined(HEX_VECTOR)
#if defined(__x86_64__) && defined(__GNUC__)
#define HEX_VECTOR 1
#else
#define HEX_VECTOR 0
#endif
#endif

// True when this CPU and its system run AVX2; false in a build without the vector forms.
bool HexVectorUsable();
