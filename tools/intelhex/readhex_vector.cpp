// The fast path with AVX2: a record's data digits converted 32 at a time, its bytes summed and
// stored 16 or 32 at a time. Everything in this file after the target switch below is compiled
// for AVX2, the shared record logic included (its functions have internal linkage, so no other
// file can end up calling this copy); the file is only entered after HexVectorUsable() has said
// yes.
#include "readhex_vector.h"

#if HEX_VECTOR

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hexrecord.h"  // before the target switch: one table for every form
// Before it too: the stream's, the image's and the record rules' inline functions have external
// linkage, so the copy compiled here must not be one for AVX2 (the linker may keep either copy).
#include "dostext.h"
#include "readhex_fast.h"
#include "readhex_rules.h"

#include "avx2_on.h"  // the target switch

#include "readhex_records.h"

namespace {

// 32 digits at p as 16 bytes; hasOnlyDigits is cleared when any of them is not a digit.
inline __m128i Decode32(const unsigned char* p, bool& hasOnlyDigits) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Signed compares: bytes from 0x80 up are negative and fall outside both ranges.
    const __m256i mDigit = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
    const __m256i uFolded = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
    const __m256i mLetter = _mm256_and_si256(_mm256_cmpgt_epi8(uFolded, _mm256_set1_epi8('a' - 1)),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), uFolded));
    hasOnlyDigits &= _mm256_movemask_epi8(_mm256_or_si256(mDigit, mLetter)) == -1;
    const __m256i uNibbles = _mm256_add_epi8(_mm256_and_si256(c, _mm256_set1_epi8(0x0F)),
                                             _mm256_and_si256(mLetter, _mm256_set1_epi8(9)));
    // Each pair: first digit times 16 plus the second, in a 16-bit lane, then packed to bytes.
    const __m256i uPairs = _mm256_maddubs_epi16(uNibbles, _mm256_set1_epi16(0x0110));
    return _mm256_castsi256_si128(
        _mm256_permute4x64_epi64(_mm256_packus_epi16(uPairs, uPairs), 0x08));
}

// What TakeDataPortable does, on 16 or 32 bytes in one vector.
struct TakeVector {
    template <unsigned kWords>
    bool Bytes(const unsigned char* pDigits, unsigned uSum, unsigned char* lpbPlace,
               std::uint64_t uFillWord) const {
        bool hasOnlyDigits = true;
        const __m128i uLow = Decode32(pDigits, hasOnlyDigits);
        if (kWords == 2) {
            const __m128i uSums = _mm_sad_epu8(uLow, _mm_setzero_si128());
            uSum += static_cast<unsigned>(_mm_cvtsi128_si32(uSums) + _mm_extract_epi16(uSums, 4));
            if (!hasOnlyDigits || !IsHexSumRight(uSum)) return false;
            const __m128i uFill = _mm_set1_epi64x(static_cast<long long>(uFillWord));
            const __m128i uOld = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpbPlace));
            // Only over places that all hold the filler, as in the portable form.
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(uOld, uFill)) != 0xFFFF) return false;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lpbPlace), uLow);
            return true;
        }
        const __m256i uNew = _mm256_set_m128i(Decode32(pDigits + 32, hasOnlyDigits), uLow);
        const __m256i uSums = _mm256_sad_epu8(uNew, _mm256_setzero_si256());
        const __m128i uHalves =
            _mm_add_epi64(_mm256_castsi256_si128(uSums), _mm256_extracti128_si256(uSums, 1));
        uSum += static_cast<unsigned>(_mm_cvtsi128_si32(uHalves) + _mm_extract_epi16(uHalves, 4));
        if (!hasOnlyDigits || !IsHexSumRight(uSum)) return false;
        const __m256i uFill = _mm256_set1_epi64x(static_cast<long long>(uFillWord));
        const __m256i uOld = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lpbPlace));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(uOld, uFill)) != -1) return false;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lpbPlace), uNew);
        return true;
    }
};

}  // namespace

std::int64_t ReadHexFastVector(DosIn& f, const FastImage& image) {
    return TakeRecords(f, image, TakeVector{});
}

#include "avx2_off.h"

#endif
