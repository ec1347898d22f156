// The writer's full records with AVX2: a record's 16 bytes turned into their 32 digits by one
// table lookup of their nibbles, and summed for the checksum at once. Everything after the
// target switch below is compiled for AVX2; the file is only entered after HexVectorUsable() has
// said yes.
#include "writehex_vector.h"

#if HEX_VECTOR

#include <immintrin.h>

// Before the target switch: its inline functions have external linkage, so the copy compiled
// here must not be one for AVX2 (the linker may keep either copy).
#include "hexrecord.h"

#include "avx2_on.h"  // the target switch

void PutRecordsVector(unsigned char* p, const unsigned char* pData, std::size_t uRecords,
                      unsigned uAddress) {
    const __m128i uDigits = _mm_load_si128(reinterpret_cast<const __m128i*>(kHexDigitChars));
    const __m256i uTable = _mm256_set_m128i(uDigits, uDigits);
    const __m128i uLowNibbles = _mm_set1_epi8(0x0F);
    for (std::size_t k = 0; k < uRecords; ++k, pData += kHexRecordBytes, p += kHexFullRecord) {
        const __m128i uBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pData));
        const __m128i uHigh = _mm_and_si128(_mm_srli_epi16(uBytes, 4), uLowNibbles);
        const __m128i uLow = _mm_and_si128(uBytes, uLowNibbles);
        // Each byte's high nibble, then its low one: the first 8 bytes, then the other 8.
        const __m256i uNibbles =
            _mm256_set_m128i(_mm_unpackhi_epi8(uHigh, uLow), _mm_unpacklo_epi8(uHigh, uLow));
        const __m128i uSums = _mm_sad_epu8(uBytes, _mm_setzero_si128());
        const unsigned uSum = HexHeadSum(kHexRecordBytes, uAddress, kHexTypeData) +
                              static_cast<unsigned>(_mm_cvtsi128_si32(uSums)) +
                              static_cast<unsigned>(_mm_extract_epi16(uSums, 4));

        unsigned char* pDigits = PutHexHead(p, kHexRecordBytes, uAddress);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDigits),
                            _mm256_shuffle_epi8(uTable, uNibbles));
        unsigned char* pEnd =
            PutHexByte(pDigits + std::size_t{2} * kHexRecordBytes, HexChecksum(uSum));
        pEnd[0] = '\r';
        pEnd[1] = '\n';
        uAddress = (uAddress + kHexRecordBytes) & 0xFFFF;
    }
}

#include "avx2_off.h"

#endif
