// The HEX reader of the merge tool: checks every record and merges its data bytes into the
// ROM image.
#include "readhex.h"

#include "hexdigits.h"
#include "readhex_fast.h"
#include "readhex_rules.h"

namespace {

inline int HexDigit(int c) { return c < 0 ? -1 : kHexDigits.a[c]; }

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
        int nHigh = kHexDigits.a[p[0]];  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
        int nLow = kHexDigits.a[p[1]];   // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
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

std::int64_t ReadHex(const char* Name, unsigned char* Data, std::int32_t Size,
                     std::uint16_t uOffset, ReadHexPath path) {
    DosIn f;
    if (!DosOpenIn(f, Name, ReadHexLineEnds(path))) {
        PrintReadHexFault(Name, {0, kReadHexCannotOpen, 0});
        return -1;
    }
    return ReadHex(f, Name, Data, Size, uOffset, path);
}

std::int64_t ReadHex(DosIn& f, const char* Name, unsigned char* Data, std::int32_t Size,
                     std::uint16_t uOffset, ReadHexPath path) {
    const ReadHexOutcome outcome = ReadHexStream(f, Data, Size, uOffset, path);
    if (outcome.fault == kReadHexOk) return outcome.lCount;
    PrintReadHexFault(Name, outcome);
    return -1;
}

void PrintReadHexFault(const char* Name, const ReadHexOutcome& outcome) {
    DosOut& err = DosStderr();
    switch (outcome.fault) {
    case kReadHexOk: break;
    case kReadHexCannotOpen: DosPrintf(err, "%s: unable to open file\n", Name); break;
    case kReadHexBadHead: DosPrintf(err, "%s: bad .HEX file format (1)\n", Name); break;
    case kReadHexUnknownType: DosPrintf(err, "%s: unknown record type\n", Name); break;
    case kReadHexBadData: DosPrintf(err, "%s: bad .HEX file format (2)\n", Name); break;
    case kReadHexOutsideRom: DosPrintf(err, "%s: address outside ROM\n", Name); break;
    case kReadHexConflict:
        DosPrintf(DosStdout(), "%s: conflict at address 0x%04X\n", Name,
                  static_cast<unsigned>(outcome.uAddress));
        break;
    case kReadHexBadChecksum: DosPrintf(err, "%s: bad .HEX file format (3)\n", Name); break;
    case kReadHexChecksum: DosPrintf(err, "%s: checksum error\n", Name); break;
    case kReadHexReadError: DosPrintf(err, "%s: unable to read file\n", Name); break;
    }
}

// The checks of a record stand in the order that decides which message a record with more
// than one fault gets: the head, the type, then byte by byte its digits, its place and the
// conflict rule, then the checksum's digits and its sum. A read error wins over all of them.
ReadHexOutcome ReadHexStream(DosIn& f, unsigned char* Data, std::int32_t Size,
                             std::uint16_t uOffset, ReadHexPath path) {
    ReadHexOutcome outcome{0, kReadHexOk, 0};
    const FastImage image = MakeFastImage(Data, Size, uOffset, uFillByte);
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
        if (DosGetc(f) != ':' || !ReadByteField(f, Length, path) ||
            !ReadFieldSlow(f, 4, AddressField) || !ReadByteField(f, Type, path)) {
            outcome.fault = kReadHexBadHead;
            break;
        }
        if (Type > 1) {
            outcome.fault = kReadHexUnknownType;
            break;
        }
        auto Address = static_cast<std::uint16_t>(AddressField);
        unsigned Checksum = (Address >> 8) + Length + (Address & 0xFF) + Type;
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
            if (!MergeByte(Data[lPlace], Byte, uFillByte)) {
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
        if (((Checksum + Byte) & 0xFF) != 0) {
            outcome.fault = kReadHexChecksum;
            break;
        }
        if (Type == 1) break;
    }
    if (f.hasError) outcome.fault = kReadHexReadError;
    DosCloseIn(f);
    return outcome;
}
