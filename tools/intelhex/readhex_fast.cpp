// The fast path in plain C++, and the choice of the vector form where the CPU has it.
#include "readhex_fast.h"

#include "readhex_records.h"
#include "readhex_vector.h"

namespace {

// The data bytes of a record in 64-bit words, as TakeRecord's take.Bytes: eight digits at a time
// by HexWord, the decoder of the header fields too, the checksum from the words' byte sums, the
// store a word at a time.
template <unsigned kWords>
inline bool TakeDataPortable(const unsigned char* pDigits, unsigned uSum, unsigned char* lpbPlace,
                             std::uint64_t uFillWord) {
    std::uint64_t aw[kWords];
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint32_t uLow = 0, uHigh = 0;
        if (!HexWord(pDigits + 16 * i, uLow) || !HexWord(pDigits + 16 * i + 8, uHigh)) return false;
        aw[i] = std::uint64_t{uLow} | std::uint64_t{uHigh} << 32;
    }
    // The 16-bit lanes of the sums hold at most 2 * 255 per word, so all of them fit.
    std::uint64_t uLanes = 0;
    for (std::size_t i = 0; i < kWords; ++i)
        uLanes += (aw[i] & kLowBytes16) + (aw[i] >> 8 & kLowBytes16);
    uSum += static_cast<unsigned>((uLanes * 0x0001000100010001ull) >> 48);
    if (!IsHexSumRight(uSum)) return false;

    // Only over places that all hold the filler, the usual case; any other record goes back to
    // the general scanner, which holds the conflict rule.
    std::uint64_t uHeld = 0;
    for (std::size_t i = 0; i < kWords; ++i) uHeld |= Load64(lpbPlace + 8 * i) ^ uFillWord;
    if (uHeld != 0) return false;
    for (std::size_t i = 0; i < kWords; ++i) Store64(lpbPlace + 8 * i, aw[i]);
    return true;
}

struct TakePortable {
    template <unsigned kWords>
    bool Bytes(const unsigned char* pDigits, unsigned uSum, unsigned char* lpbPlace,
               std::uint64_t uFillWord) const {
        return TakeDataPortable<kWords>(pDigits, uSum, lpbPlace, uFillWord);
    }
};

}  // namespace

ReadHexPath ReadHexBestPath() {
#if HEX_VECTOR
    if (HexVectorUsable()) return kReadHexVector;
#endif
    return kReadHexPortable;
}

std::int64_t ReadHexFast(DosIn& f, const FastImage& image, ReadHexPath path) {
#if HEX_VECTOR
    if (path == kReadHexVector) return ReadHexFastVector(f, image);
#else
    (void)path;
#endif
    return TakeRecords(f, image, TakePortable{});
}
