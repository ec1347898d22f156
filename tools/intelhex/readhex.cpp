// The HEX reader of the merge tool: checks every record and merges its data bytes into the
// ROM image.
#include "readhex.h"

#include "hexrecord.h"
#include "readhex_fast.h"
#include "readhex_rules.h"

namespace {

inline int HexDigit(int c) { return c < 0 ? -1 : kHexDigits.anValue[c]; }

inline bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void SkipSpace(DosIn& f) {
    for (;;) {
        std::size_t uAvail = 0;
        const unsigned char* p = DosInView(f, uAvail);
        std::size_t n = 0;
        while (n < uAvail && IsSpace(p[n])) ++n;
        DosInSkip(f, n);
        if (n < uAvail || !DosFillIn(f)) return;
    }
}

// A hexadecimal field as a formatted-input conversion of the given width reads it: white
// space in front is skipped, then up to uWidth digits are taken and the first other character
// is left unread. Only 0-9, A-F and a-f are digits. False when no digit is found.
bool ReadFieldSlow(DosIn& f, unsigned uWidth, unsigned& uValue) {
    SkipSpace(f);
    unsigned uDigits = 0;
    uValue = 0;
    for (int d; uDigits < uWidth && (d = HexDigit(DosPeekc(f))) >= 0; ++uDigits) {
        uValue = uValue << 4 | static_cast<unsigned>(d);
        DosInSkip(f, 1);
    }
    return uDigits > 0;
}

// On a fast path, the common case first: two digits right at the read position, without the
// general scanner's checks; it gives the same answer as ReadFieldSlow.
inline bool ReadByteField(DosIn& f, unsigned& uValue, ReadHexPath path) {
    std::size_t uAvail = 0;
    const unsigned char* p = DosInView(f, uAvail);
    if (path != kReadHexGeneral && uAvail >= 2) {
        // -1 for a character that is not a digit: the sign is meant.
        int nHigh = kHexDigits.anValue[p[0]];  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
        int nLow = kHexDigits.anValue[p[1]];   // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
        if ((nHigh | nLow) >= 0) {
            uValue = static_cast<unsigned>(nHigh << 4 | nLow);
            DosInSkip(f, 2);
            return true;
        }
    }
    return ReadFieldSlow(f, 2, uValue);
}

}  // namespace

std::uint8_t uFillByte = 255;

ReadHexOutcome ReadHex(const char* Name, unsigned char* lpbData, std::int32_t Size,
                       std::uint16_t uOffset, ReadHexPath path) {
    DosIn f;
    if (!DosOpenIn(f, Name, ReadHexLineEnds(path))) return ReadHexOutcome{0, kReadHexCannotOpen, 0};
    return ReadHex(f, lpbData, Size, uOffset, path);
}

// The checks of a record stand in the order that decides which message a record with more
// than one fault gets: the head, the type, then byte by byte its digits, its place and the
// conflict rule, then the checksum's digits and its sum. A read error wins over all of them.
ReadHexOutcome ReadHex(DosIn& f, unsigned char* lpbData, std::int32_t Size, std::uint16_t uOffset,
                       ReadHexPath path) {
    ReadHexOutcome outcome{0, kReadHexOk, 0};
    const FastImage image = MakeFastImage(lpbData, Size, uOffset, uFillByte);
    for (;;) {
        // Whole common records go through the fast path; it stops at the mark of the first
        // record it does not take, which the general scanner below then reads.
        if (path != kReadHexGeneral) {
            while (DosPeekc(f) != EOF) {  // bytes in this block or the next
                std::int64_t lTaken = ReadHexFast(f, image, path);
                if (lTaken == 0) break;
                outcome.lCount += lTaken;
                SkipSpace(f);
            }
        }
        unsigned Length, AddressField, Type;
        if (DosGetc(f) != kHexMark || !ReadByteField(f, Length, path) ||
            !ReadFieldSlow(f, 4, AddressField) || !ReadByteField(f, Type, path)) {
            outcome.fault = kReadHexBadHead;
            break;
        }
        if (Type > kHexTypeEnd) {
            outcome.fault = kReadHexUnknownType;
            break;
        }
        auto Address = static_cast<std::uint16_t>(AddressField);
        unsigned Checksum = HexHeadSum(Length, Address, Type);
        for (; Length != 0; --Length) {
            unsigned Byte;
            if (!ReadByteField(f, Byte, path)) {
                outcome.fault = kReadHexBadData;
                break;
            }
            const std::int32_t lPlace = RomPlace(Address, uOffset);
            if (!IsInsideRom(lPlace, Size)) {
                outcome.fault = kReadHexOutsideRom;
                break;
            }
            if (!MergeByte(lpbData[lPlace], Byte, uFillByte)) {
                outcome.fault = kReadHexConflict;
                outcome.uAddress = Address;
                break;
            }
            Checksum += Byte;
            ++Address;
            ++outcome.lCount;
        }
        if (outcome.fault != kReadHexOk) break;
        unsigned Byte;
        if (!ReadByteField(f, Byte, path)) {
            outcome.fault = kReadHexBadChecksum;
            break;
        }
        SkipSpace(f);
        if (!IsHexSumRight(Checksum + Byte)) {
            outcome.fault = kReadHexChecksum;
            break;
        }
        if (Type == kHexTypeEnd) break;
    }
    if (f.hasError) outcome.fault = kReadHexReadError;
    DosCloseIn(f);
    return outcome;
}
