// The record logic of the HEX reader's fast path (see readhex_fast.h), shared by its portable
// and its vector form: each includes this into its own file. Everything here has internal
// linkage, so the copy that the vector file compiles for the vector unit is never the one the
// portable form calls. Data moves in 64-bit words whose lowest byte is the first in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dostext.h"
#include "hexrecord.h"
#include "readhex_fast.h"
#include "readhex_rules.h"

namespace {  // NOLINT(cert-dcl59-cpp): internal linkage is the point, see above

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x80 * kOnes;
constexpr std::uint64_t kLowBytes16 = 0x00FF00FF00FF00FFull;

inline std::uint64_t Load64(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

inline void Store64(unsigned char* p, std::uint64_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    std::memcpy(p, &w, 8);
}

// Eight hexadecimal digits at p as four bytes, the first pair in the lowest; false when any
// of the eight is not a digit of either case.
inline bool HexWord(const unsigned char* p, std::uint32_t& uValue) {
    std::uint64_t c = Load64(p);
    if (c & kHighBits) return false;
    // For bytes below 0x80 these sums never carry into the next byte; bit 7 of each byte then
    // tells whether it is at least the low bound, or more than the high bound.
    std::uint64_t uFolded = c | 0x20 * kOnes;  // 'A'-'F' become 'a'-'f'; no other byte does
    std::uint64_t uDigit = (c + (0x80 - '0') * kOnes) & ~(c + (0x7F - '9') * kOnes);
    std::uint64_t uLetter = (uFolded + (0x80 - 'a') * kOnes) & ~(uFolded + (0x7F - 'f') * kOnes);
    if (((uDigit | uLetter) & kHighBits) != kHighBits) return false;
    std::uint64_t uNibbles = (c & 0x0F * kOnes) + ((uLetter & kHighBits) >> 7) * 9;
    // Each 16-bit lane holds a digit pair: the first digit is the high nibble of its byte.
    std::uint64_t uPairs =
        ((uNibbles & kLowBytes16) << 4 | (uNibbles >> 8 & kLowBytes16)) & kLowBytes16;
    uPairs = (uPairs | uPairs >> 8) & 0x0000FFFF0000FFFFull;
    uValue = static_cast<std::uint32_t>(uPairs | uPairs >> 16);
    return true;
}

// The record at p (uAvail bytes of the block) if the fast path takes it: stores it and returns
// its length with its line end, and its data bytes in uBytes. Returns 0, with nothing
// stored, for a record it leaves. take.template Bytes<n>(pDigits, uSum, lpbPlace, uFillWord) takes
// the 8 * n data bytes: the 16 * n digits at pDigits, uSum the sum of the record's other
// bytes, lpbPlace the image place of its first byte (the whole record lies inside the image). It
// returns true when the digits and the checksum are right and every place holds the filler,
// so that no byte can conflict, and stores the bytes then, and only then.
template <typename Take>
inline std::size_t TakeRecord(const unsigned char* p, std::size_t uAvail, const FastImage& image,
                              Take take, unsigned& uBytes) {
    constexpr std::size_t kShortest = 1 + 8 + 2 * 16 + 2 + 1;
    std::uint32_t uHead;
    if (uAvail < kShortest || p[0] != kHexMark || !HexWord(p + 1, uHead)) return 0;
    uBytes = uHead & 0xFF;
    if ((uHead >> 24) != kHexTypeData || (uBytes != 16 && uBytes != 32)) return 0;
    const std::size_t uDigitsEnd = 9 + 2 * std::size_t{uBytes} + 2;
    std::size_t uLength;
    if (uAvail > uDigitsEnd && p[uDigitsEnd] == '\n')
        uLength = uDigitsEnd + 1;
    else if (uAvail > uDigitsEnd + 1 && p[uDigitsEnd] == '\r' && p[uDigitsEnd + 1] == '\n')
        uLength = uDigitsEnd + 2;
    else
        return 0;
    // -1 for a character that is not a digit: the sign is meant.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
    int nHigh = kHexDigits.anValue[p[uDigitsEnd - 2]];
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
    int nLow = kHexDigits.anValue[p[uDigitsEnd - 1]];
    if ((nHigh | nLow) < 0) return 0;

    auto uAddress = static_cast<std::uint16_t>((uHead >> 8 & 0xFF) << 8 | (uHead >> 16 & 0xFF));
    const std::int32_t lPlace = RomPlace(uAddress, image.uOffset);
    if (!IsInsideRom(lPlace + static_cast<std::int32_t>(uBytes) - 1, image.Size)) return 0;
    const unsigned uSum =
        HexHeadSum(uBytes, uAddress, kHexTypeData) + static_cast<unsigned>(nHigh << 4 | nLow);
    unsigned char* lpbPlace = image.lpbData + lPlace;
    bool isTaken = uBytes == 16 ? take.template Bytes<2>(p + 9, uSum, lpbPlace, image.uFillWord)
                                : take.template Bytes<4>(p + 9, uSum, lpbPlace, image.uFillWord);
    return isTaken ? uLength : 0;
}

template <typename Take>
inline std::int64_t TakeRecords(DosIn& f, const FastImage& image, Take take) {
    std::int64_t lCount = 0;
    for (;;) {
        unsigned uBytes = 0;
        std::size_t uAvail = 0;
        const unsigned char* p = DosInView(f, uAvail);
        std::size_t uLength = TakeRecord(p, uAvail, image, take, uBytes);
        if (uLength == 0) return lCount;
        DosInSkip(f, uLength);
        lCount += uBytes;
    }
}

}  // namespace
