// The fast path's digits converted 32 at a time with AVX2. Everything in this file after the
// target switch below is compiled for AVX2, the shared record logic included (its functions
// have internal linkage, so no other file can end up calling this copy); the file is only
// entered after ReadHexVectorUsable() has said yes.
#include "readhex_vector.h"

#if HEX_VECTOR

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

bool ReadHexVectorUsable() { return __builtin_cpu_supports("avx2"); }

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "readhex_records.h"

namespace {

// 32 digits at p as 16 bytes in two words; false when any of them is not a digit.
inline bool Decode32(const unsigned char* p, std::uint64_t* aw) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Signed compares: bytes from 0x80 up are negative and fall outside both ranges.
    const __m256i fDigit = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
    const __m256i uFolded = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
    const __m256i fLetter = _mm256_and_si256(_mm256_cmpgt_epi8(uFolded, _mm256_set1_epi8('a' - 1)),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), uFolded));
    if (_mm256_movemask_epi8(_mm256_or_si256(fDigit, fLetter)) != -1) return false;
    const __m256i uNibbles = _mm256_add_epi8(_mm256_and_si256(c, _mm256_set1_epi8(0x0F)),
                                             _mm256_and_si256(fLetter, _mm256_set1_epi8(9)));
    // Each pair: first digit times 16 plus the second, in a 16-bit lane, then packed to bytes.
    const __m256i uPairs = _mm256_maddubs_epi16(uNibbles, _mm256_set1_epi16(0x0110));
    const __m256i uPacked = _mm256_permute4x64_epi64(_mm256_packus_epi16(uPairs, uPairs), 0x08);
    const __m128i uBytes = _mm256_castsi256_si128(uPacked);
    aw[0] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(uBytes));
    aw[1] = static_cast<std::uint64_t>(_mm_extract_epi64(uBytes, 1));
    return true;
}

struct DecodeVector {
    template <unsigned kWords>
    bool Words(const unsigned char* p, std::uint64_t* aw) const {
        bool fDigits = true;
        for (unsigned i = 0; i < kWords / 2; ++i) fDigits &= Decode32(p + 32 * i, aw + 2 * i);
        return fDigits;
    }
};

}  // namespace

std::int64_t ReadHexFastVector(DosIn& f, unsigned char* Data, std::int32_t Size, std::uint16_t uOffset,
                               std::uint8_t uFill) {
    return TakeRecords(f, FastImage{Data, Size, uOffset, uFill * kOnes}, DecodeVector{});
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
