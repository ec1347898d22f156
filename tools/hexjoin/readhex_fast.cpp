// The fast path in plain C++, and the choice of the vector form where the CPU has it.
#include "readhex_fast.h"

#include "readhex_records.h"
#include "readhex_vector.h"

bool fReadHexVector = true;

namespace {

// 16 * kWords digits at p as kWords words, eight digits at a time.
struct DecodePortable {
    template <unsigned kWords>
    bool Words(const unsigned char* p, std::uint64_t* aw) const {
        bool fDigits = true;
        for (unsigned i = 0; i < kWords; ++i) {
            std::uint32_t uLow = 0, uHigh = 0;
            fDigits &= HexWord(p + 16 * i, uLow) & HexWord(p + 16 * i + 8, uHigh);
            aw[i] = std::uint64_t{uHigh} << 32 | uLow;
        }
        return fDigits;
    }
};

}  // namespace

std::int64_t ReadHexFast(DosIn& f, unsigned char* Data, std::int32_t Size, std::uint16_t uOffset,
                         std::uint8_t uFill) {
#if HEX_VECTOR
    static const bool fHasVector = ReadHexVectorUsable();
    if (fHasVector && fReadHexVector) return ReadHexFastVector(f, Data, Size, uOffset, uFill);
#endif
    return TakeRecords(f, FastImage{Data, Size, uOffset, uFill * kOnes}, DecodePortable{});
}
