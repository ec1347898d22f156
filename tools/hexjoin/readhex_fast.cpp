// The fast path in plain C++, and the choice of the vector form where the CPU has it.
#include "readhex_fast.h"

#include "readhex_records.h"
#include "readhex_vector.h"


namespace {

// The byte that two characters make as hexadecimal digits, indexed by the first plus 256
// times the second; 0x100 where either is not a digit.
struct HexPairs {
    std::uint16_t a[65536];
    constexpr HexPairs() : a() {
        for (unsigned i = 0; i < 65536; ++i) a[i] = 0x100;
        for (unsigned uFirst = 0; uFirst < 256; ++uFirst)
            for (unsigned uSecond = 0; uSecond < 256; ++uSecond)
                if (kHexDigits.a[uFirst] >= 0 && kHexDigits.a[uSecond] >= 0)
                    a[uFirst | uSecond << 8] = static_cast<std::uint16_t>(kHexDigits.a[uFirst] << 4 | kHexDigits.a[uSecond]);
    }
};
constexpr HexPairs kHexPairs;

// The data bytes of a record in 64-bit words, as TakeRecord's take.Data: digit pairs through
// the table, the checksum from the words' byte sums, the merge a word at a time.
template <unsigned kWords>
inline bool TakeDataPortable(const unsigned char* pDigits, unsigned uSum, unsigned char* lpb, std::uint64_t uFillWord) {
    std::uint64_t aw[kWords];
    unsigned uBad = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint64_t w = 0;
        for (std::size_t n = 0; n < 8; ++n) {
            const unsigned char* q = pDigits + 16 * i + 2 * n;
            unsigned uPair = kHexPairs.a[q[0] | q[1] << 8];
            uBad |= uPair;
            w |= std::uint64_t{uPair} << (8 * n);
        }
        aw[i] = w;
    }
    if (uBad & 0x100) return false;
    // The 16-bit lanes of the sums hold at most 2 * 255 per word, so all of them fit.
    std::uint64_t uLanes = 0;
    for (std::size_t i = 0; i < kWords; ++i) uLanes += (aw[i] & kLowBytes16) + (aw[i] >> 8 & kLowBytes16);
    uSum += static_cast<unsigned>((uLanes * 0x0001000100010001ull) >> 48);
    if ((uSum & 0xFF) != 0) return false;

    std::uint64_t awMerged[kWords];
    std::uint64_t uTakenAny = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
        awMerged[i] = Load64(lpb + 8 * i);
        uTakenAny |= awMerged[i] ^ uFillWord;
    }
    if (uTakenAny == 0) {
        // All filler so far, the usual case: the record's bytes go in as they are.
        for (std::size_t i = 0; i < kWords; ++i) Store64(lpb + 8 * i, aw[i]);
        return true;
    }
    // A byte goes where the image holds the filler; a non-filler byte onto a non-filler place
    // is a conflict, which the general scanner reports.
    std::uint64_t uConflicts = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint64_t uOld = awMerged[i];
        std::uint64_t uTaken = NonZeroBytes(uOld ^ uFillWord);
        uConflicts |= uTaken & NonZeroBytes(aw[i] ^ uFillWord);
        std::uint64_t uKeep = (uTaken >> 7) * 0xFF;
        awMerged[i] = (uOld & uKeep) | (aw[i] & ~uKeep);
    }
    if (uConflicts) return false;
    for (std::size_t i = 0; i < kWords; ++i) Store64(lpb + 8 * i, awMerged[i]);
    return true;
}

struct TakePortable {
    template <unsigned kWords>
    bool Data(const unsigned char* pDigits, unsigned uSum, unsigned char* lpb, std::uint64_t uFillWord) const {
        return TakeDataPortable<kWords>(pDigits, uSum, lpb, uFillWord);
    }
};

}  // namespace

ReadHexPath ReadHexBestPath() {
#if HEX_VECTOR
    if (ReadHexVectorUsable()) return kReadHexVector;
#endif
    return kReadHexPortable;
}

std::int64_t ReadHexFast(DosIn& f, const FastImage& image, ReadHexPath path) {
#if HEX_VECTOR
    // Never the vector unit on a CPU that lacks it, whatever the caller asks.
    static const bool fHasVector = ReadHexVectorUsable();
    if (path == kReadHexVector && fHasVector) return ReadHexFastVector(f, image);
#else
    (void)path;
#endif
    return TakeRecords(f, image, TakePortable{});
}
