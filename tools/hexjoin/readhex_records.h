// The record logic of the HEX reader's fast path (see readhex_fast.h), shared by its portable
// and its vector form: each includes this into its own file. Everything here has internal
// linkage, so the copy that the vector file compiles for the vector unit is never the one the
// portable form calls. Data moves in 64-bit words whose lowest byte is the first in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dostext.h"

namespace {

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

// Value of each byte as a hexadecimal digit, or -1.
struct HexDigits {
    signed char a[256];
    constexpr HexDigits() : a() {
        for (int c = 0; c < 256; ++c) a[c] = -1;
        for (int c = '0'; c <= '9'; ++c) a[c] = static_cast<signed char>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) a[c] = static_cast<signed char>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) a[c] = static_cast<signed char>(c - 'a' + 10);
    }
};
constexpr HexDigits kHexDigits;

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
    std::uint64_t uPairs = ((uNibbles & kLowBytes16) << 4 | (uNibbles >> 8 & kLowBytes16)) & kLowBytes16;
    uPairs = (uPairs | uPairs >> 8) & 0x0000FFFF0000FFFFull;
    uValue = static_cast<std::uint32_t>(uPairs | uPairs >> 16);
    return true;
}

// Bit 7 of every byte of w that is not zero.
inline std::uint64_t NonZeroBytes(std::uint64_t w) {
    return (((w & ~kHighBits) + ~kHighBits) | w) & kHighBits;
}

struct FastImage {
    unsigned char* Data;
    std::int32_t Size;
    std::uint16_t uOffset;
    std::uint64_t uFillWord;  // the filler byte in every byte
};

// The data, checksum and merge of a record of 8 * kWords bytes whose head uHead is read
// already; see TakeRecord. Of fixed size, so that its loops unroll into straight code.
template <unsigned kWords, typename Decode>
inline bool TakeData(const unsigned char* p, std::uint32_t uHead, const FastImage& image, Decode decode) {
    constexpr std::size_t kChecksumAt = 9 + 16 * kWords;
    std::uint64_t aw[kWords];
    int nHigh = kHexDigits.a[p[kChecksumAt]];
    int nLow = kHexDigits.a[p[kChecksumAt + 1]];
    if ((nHigh | nLow) < 0 || !decode(p + 9, aw)) return false;
    // The 16-bit lanes of the sums hold at most 2 * 255 per word, so all of them fit.
    std::uint64_t uLanes = (std::uint64_t{uHead} & kLowBytes16) + (std::uint64_t{uHead} >> 8 & kLowBytes16);
    for (unsigned i = 0; i < kWords; ++i) uLanes += (aw[i] & kLowBytes16) + (aw[i] >> 8 & kLowBytes16);
    unsigned uSum = static_cast<unsigned>((uLanes * 0x0001000100010001ull) >> 48) + static_cast<unsigned>(nHigh << 4 | nLow);
    if ((uSum & 0xFF) != 0) return false;

    auto uAddress = static_cast<std::uint16_t>((uHead >> 8 & 0xFF) << 8 | (uHead >> 16 & 0xFF));
    auto uPosition = static_cast<std::uint16_t>(uAddress - image.uOffset);
    if (static_cast<std::int32_t>(uPosition) + static_cast<std::int32_t>(8 * kWords) > image.Size) return false;
    // A byte goes where the image holds the filler; a non-filler byte onto a non-filler place
    // is a conflict, which the general scanner reports.
    unsigned char* lpb = image.Data + uPosition;
    std::uint64_t awMerged[kWords];
    std::uint64_t uTakenAny = 0;
    for (unsigned i = 0; i < kWords; ++i) {
        awMerged[i] = Load64(lpb + 8 * i);
        uTakenAny |= awMerged[i] ^ image.uFillWord;
    }
    if (uTakenAny == 0) {
        // All filler so far, the usual case: the record's bytes go in as they are.
        for (unsigned i = 0; i < kWords; ++i) Store64(lpb + 8 * i, aw[i]);
        return true;
    }
    std::uint64_t uConflicts = 0;
    for (unsigned i = 0; i < kWords; ++i) {
        std::uint64_t uOld = awMerged[i];
        std::uint64_t uTaken = NonZeroBytes(uOld ^ image.uFillWord);
        uConflicts |= uTaken & NonZeroBytes(aw[i] ^ image.uFillWord);
        std::uint64_t uKeep = (uTaken >> 7) * 0xFF;
        awMerged[i] = (uOld & uKeep) | (aw[i] & ~uKeep);
    }
    if (uConflicts) return false;
    for (unsigned i = 0; i < kWords; ++i) Store64(lpb + 8 * i, awMerged[i]);
    return true;
}

// The record at p (uAvail bytes of the block) if the fast path takes it: merges it and returns
// its length with its line end, and its data bytes in uBytes. Returns 0, with nothing
// stored, for a record it leaves. decode.template Words<n>(p, aw) turns the 16 * n digits at p
// into n words, false when any of them is not a digit.
template <typename Decode>
inline std::size_t TakeRecord(const unsigned char* p, std::size_t uAvail, const FastImage& image, Decode decode,
                              unsigned& uBytes) {
    constexpr std::size_t kShortest = 1 + 8 + 2 * 16 + 2 + 1;
    std::uint32_t uHead;
    if (uAvail < kShortest || p[0] != ':' || !HexWord(p + 1, uHead)) return 0;
    uBytes = uHead & 0xFF;
    if ((uHead >> 24) != 0 || (uBytes != 16 && uBytes != 32)) return 0;
    const std::size_t uDigitsEnd = 9 + 2 * std::size_t{uBytes} + 2;
    std::size_t uLength;
    if (uAvail > uDigitsEnd && p[uDigitsEnd] == '\n')
        uLength = uDigitsEnd + 1;
    else if (uAvail > uDigitsEnd + 1 && p[uDigitsEnd] == '\r' && p[uDigitsEnd + 1] == '\n')
        uLength = uDigitsEnd + 2;
    else
        return 0;
    bool fTaken = uBytes == 16 ? TakeData<2>(p, uHead, image, [&](const unsigned char* q, std::uint64_t* aw) {
        return decode.template Words<2>(q, aw);
    })
                               : TakeData<4>(p, uHead, image, [&](const unsigned char* q, std::uint64_t* aw) {
                                     return decode.template Words<4>(q, aw);
                                 });
    return fTaken ? uLength : 0;
}

template <typename Decode>
inline std::int64_t TakeRecords(DosIn& f, const FastImage& image, Decode decode) {
    std::int64_t lCount = 0;
    for (;;) {
        unsigned uBytes = 0;
        std::size_t uLength = TakeRecord(f.ab + f.uPos, f.uEnd - f.uPos, image, decode, uBytes);
        if (uLength == 0) return lCount;
        f.uPos += uLength;
        lCount += uBytes;
    }
}

}  // namespace
