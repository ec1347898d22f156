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

std::int64_t ReadHex(const char* Name, unsigned char* Data, std::int32_t Size, std::uint16_t uOffset,
                     ReadHexPath path) {
    static DosIn f;
    if (!DosOpenIn(f, Name, ReadHexLineEnds(path))) {
        DosPrintf(DosStderr(), "%s: unable to open file\n", Name);
        return -1;
    }
    return ReadHex(f, Name, Data, Size, uOffset, path);
}

std::int64_t ReadHex(DosIn& f, const char* Name, unsigned char* Data, std::int32_t Size, std::uint16_t uOffset,
                     ReadHexPath path) {
    std::int64_t Count = 0;
    const char* szError = nullptr;
    DosOut* lpErrorStream = &DosStderr();
    std::uint16_t uConflict = 0;
    const FastImage image = MakeFastImage(Data, Size, uOffset, uFillByte);
    for (;;) {
        // Whole common records go through the fast path; it stops at the mark of the first
        // record it does not take, which the general scanner below then reads.
        if (path != kReadHexGeneral) {
            while (DosPeekc(f) != EOF) {  // bytes in this block or the next
                std::int64_t lTaken = ReadHexFast(f, image, path);
                if (lTaken == 0) break;
                Count += lTaken;
                SkipSpace(f);
            }
        }
        unsigned Length, AddressField, Type;
        if (DosGetc(f) != ':' || !ReadByteField(f, Length, path) || !ReadFieldSlow(f, 4, AddressField) ||
            !ReadByteField(f, Type, path)) {
            szError = "%s: bad .HEX file format (1)\n";
            break;
        }
        if (Type > 1) {
            szError = "%s: unknown record type\n";
            break;
        }
        auto Address = static_cast<std::uint16_t>(AddressField);
        unsigned Checksum = (Address >> 8) + Length + (Address & 0xFF) + Type;
        for (; Length != 0; --Length) {
            unsigned Byte;
            if (!ReadByteField(f, Byte, path)) {
                szError = "%s: bad .HEX file format (2)\n";
                break;
            }
            const std::int32_t lPlace = RomPlace(Address, uOffset);
            if (!IsInsideRom(lPlace, Size)) {
                szError = "%s: address outside ROM\n";
                break;
            }
            if (!MergeByte(Data[lPlace], Byte, uFillByte)) {
                szError = "%s: conflict at address 0x%04X\n";
                lpErrorStream = &DosStdout();
                uConflict = Address;
                break;
            }
            Checksum += Byte;
            ++Address;
            ++Count;
        }
        if (szError) break;
        unsigned Byte;
        if (!ReadByteField(f, Byte, path)) {
            szError = "%s: bad .HEX file format (3)\n";
            break;
        }
        SkipSpace(f);
        if (((Checksum + Byte) & 0xFF) != 0) {
            szError = "%s: checksum error\n";
            break;
        }
        if (Type == 1) break;
    }
    // A read error is reported as such, whatever the reading made of the truncated data.
    if (f.hasError) {
        szError = "%s: unable to read file\n";
        lpErrorStream = &DosStderr();
    }
    DosCloseIn(f);
    if (!szError) return Count;
    DosPrintf(*lpErrorStream, szError, Name, static_cast<unsigned>(uConflict));
    return -1;
}
