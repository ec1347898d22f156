// hexjoin: merges Intel HEX files into one ROM image of a fixed size, filled with a filler
// byte, and writes the whole image as Intel HEX at a chosen base address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dostext.h"
#include "intelhex.h"
#include "numparse.h"

namespace {

std::int32_t lROMSize;
std::uint16_t uROMOffset;
std::uint8_t uFillByte;

[[noreturn]] void Finish(int nStatus) {
    DosOut& out = DosStdout();
    if (!DosCloseOut(out)) {
        DosPrintf(DosStderr(), "hexjoin: unable to write standard output\n");
        nStatus = 1;
    }
    std::exit(nStatus);
}

// ---- HEX reader -------------------------------------------------------------------------

// Value of each byte as a hexadecimal digit, or -1.
struct HexTable {
    signed char a[256];
    constexpr HexTable() : a() {
        for (int c = 0; c < 256; ++c) a[c] = -1;
        for (int c = '0'; c <= '9'; ++c) a[c] = static_cast<signed char>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) a[c] = static_cast<signed char>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) a[c] = static_cast<signed char>(c - 'a' + 10);
    }
};
constexpr HexTable kHex;

inline int HexDigit(int c) { return c < 0 ? -1 : kHex.a[c]; }

inline bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void SkipSpace(DosIn& f) {
    for (;;) {
        while (f.uPos < f.uEnd && IsSpace(f.ab[f.uPos])) ++f.uPos;
        if (f.uPos < f.uEnd || !DosFillIn(f)) return;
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
        ++f.uPos;
    }
    return uDigits > 0;
}

// The common case, digits right at the read position, without the general path's checks;
// it gives the same answer as ReadFieldSlow.
inline bool ReadByteField(DosIn& f, unsigned& uValue) {
    if (f.uEnd - f.uPos >= 2) {
        int nHigh = kHex.a[f.ab[f.uPos]];
        int nLow = kHex.a[f.ab[f.uPos + 1]];
        if ((nHigh | nLow) >= 0) {
            uValue = static_cast<unsigned>(nHigh << 4 | nLow);
            f.uPos += 2;
            return true;
        }
    }
    return ReadFieldSlow(f, 2, uValue);
}

// Reads one HEX file into Data. Returns the number of data bytes read, or -1 when the file
// failed (its message has been printed); bytes stored before a failure stay in the image.
std::int64_t ReadHex(const char* Name, unsigned char* Data, std::int32_t Size, std::uint16_t uOffset) {
    static DosIn f;
    if (!DosOpenIn(f, Name)) {
        DosPrintf(DosStderr(), "%s: unable to open file\n", Name);
        return -1;
    }
    std::int64_t Count = 0;
    const char* szError = nullptr;
    DosOut* lpErrorStream = &DosStderr();
    std::uint16_t uConflict = 0;
    for (;;) {
        unsigned Length, AddressField, Type;
        if (DosGetc(f) != ':' || !ReadByteField(f, Length) || !ReadFieldSlow(f, 4, AddressField) ||
            !ReadByteField(f, Type)) {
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
            if (!ReadByteField(f, Byte)) {
                szError = "%s: bad .HEX file format (2)\n";
                break;
            }
            auto uPosition = static_cast<std::uint16_t>(Address - uOffset);
            if (static_cast<std::int32_t>(uPosition) >= Size) {
                szError = "%s: address outside ROM\n";
                break;
            }
            if (Data[uPosition] == uFillByte) {
                Data[uPosition] = static_cast<unsigned char>(Byte);
            } else if (Byte != uFillByte) {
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
        if (!ReadByteField(f, Byte)) {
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
    if (f.fError) {
        szError = "%s: unable to read file\n";
        lpErrorStream = &DosStderr();
    }
    DosCloseIn(f);
    if (!szError) return Count;
    DosPrintf(*lpErrorStream, szError, Name, static_cast<unsigned>(uConflict));
    return -1;
}

// ---- command line -----------------------------------------------------------------------

void Usage() {
    DosPrintf(DosStderr(),
              "Usage:\n"
              "hexjoin [-snnnn] [-onnnn] [-fnn] output-file input-file-1 input-file-2 ...\n"
              "\t-snnnn - set the ROM size in bytes (e.g. -s32k or -s32768)\n"
              "\t-onnnn - set the offset for the output image (e.g. -o32768)\n"
              "\t-fnn   - set the filler byte to nn decimal (e.g. -f0 or -f255)\n");
}

[[noreturn]] void Refuse(const char* szFormat, const char* szArg) {
    DosPrintf(DosStderr(), szFormat, szArg);
    Finish(1);
}

// Reads the options into the settings and returns the index of the output file name.
int ParseOptions(int argc, char** argv) {
    lROMSize = 65536;
    uROMOffset = 0;
    uFillByte = 255;
    if (argc <= 1) {
        Usage();
        Finish(0);
    }
    int nArg = 1;
    for (; nArg < argc && argv[nArg][0] == '-'; ++nArg) {
        const char* szArg = argv[nArg];
        const char* psz;
        if (std::strncmp(szArg, "-o", 2) == 0) {
            std::uint64_t uValue = StrToUL32(szArg + 2, &psz, 10);
            if (*psz == 'k' || *psz == 'K') {
                uValue *= 1024;
                ++psz;
            }
            if (*psz != '\0' || uValue > 0xFFFF) Refuse("hexjoin: illegal offset: \"%s\"", szArg);
            uROMOffset = static_cast<std::uint16_t>(uValue);
        } else if (std::strncmp(szArg, "-s", 2) == 0) {
            std::uint32_t uValue = StrToUL32(szArg + 2, &psz, 10);
            if (*psz == 'k' || *psz == 'K') {
                uValue *= 1024;
                ++psz;
            }
            // Above 64 KB the 16-bit addresses would repeat the image's data.
            if (*psz != '\0' || (uValue > 65536 && uValue <= 0x7FFFFFFF))
                Refuse("hexjoin: invalid ROM size \"%s\"\n", szArg);
            lROMSize = static_cast<std::int32_t>(uValue);
        } else if (std::strncmp(szArg, "-f", 2) == 0) {
            std::int32_t nValue = StrToL32(szArg + 2, &psz, 10);
            if (*psz != '\0') Refuse("hexjoin: invalid fill byte \"%s\"\n", szArg);
            uFillByte = static_cast<std::uint8_t>(nValue & 0xFF);
        } else {
            Refuse("hexjoin: unknown option - \"%s\"\n", szArg);
        }
    }
    if (nArg >= argc) {
        DosPrintf(DosStderr(), "hexjoin: specify a file name\n");
        Finish(1);
    }
    if (argc - nArg < 2) {
        DosPrintf(DosStderr(), "hexjoin: not enough file names\n");
        Finish(1);
    }
    return nArg;
}

}  // namespace

int main(int argc, char** argv) {
    int nFile = ParseOptions(argc, argv);
    const char* szOutputFile = argv[nFile];

    unsigned char* lpbData = lROMSize > 0 ? new (std::nothrow) unsigned char[static_cast<std::size_t>(lROMSize)] : nullptr;
    if (!lpbData) {
        DosPrintf(DosStderr(), "hexjoin: failed to allocate memory\n");
        Finish(1);
    }
    std::memset(lpbData, uFillByte, static_cast<std::size_t>(lROMSize));

    // Every input is read and reported; any failure fails the run before the output is
    // touched, so a half-merged image is never written.
    std::int64_t lByteCount = 0;
    bool fFailed = false;
    for (++nFile; nFile < argc; ++nFile) {
        std::int64_t lBytes = ReadHex(argv[nFile], lpbData, lROMSize, uROMOffset);
        if (lBytes < 0) {
            fFailed = true;
            lBytes = 0;
        }
        DosPrintf(DosStdout(), "%s: %lld bytes read\n", argv[nFile], static_cast<long long>(lBytes));
        lByteCount += lBytes;
    }
    if (fFailed || lByteCount == 0) Finish(1);

    if (!WriteHex(szOutputFile, lpbData, lROMSize, uROMOffset)) Finish(1);
    DosPrintf(DosStdout(), "%s: %lld bytes written\n", szOutputFile, static_cast<long long>(lByteCount));
    Finish(0);
}
