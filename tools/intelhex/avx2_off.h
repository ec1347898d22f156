// Ends what avx2_on.h began: the functions that follow are compiled for the build's own CPU.
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
