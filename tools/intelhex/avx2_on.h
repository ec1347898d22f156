// Compiles every function that follows for AVX2, up to avx2_off.h; for the vector forms' files
// alone, after all the headers whose inline functions must keep their plain copy. No include
// guard: it is meant to be included once a file, with avx2_off.h after it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
