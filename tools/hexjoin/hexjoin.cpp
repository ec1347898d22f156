// hexjoin: merges Intel HEX files into one ROM image of a fixed size, filled with a filler
// byte, and writes the whole image as Intel HEX at a chosen base address.
#include <cstdint>
#include <cstring>

#include "cmdline.h"
#include "dostext.h"
#include "intelhex.h"
#include "numparse.h"
#include "readhex.h"

namespace {

std::int32_t lROMSize;
std::uint16_t uROMOffset;

// ---- command line -----------------------------------------------------------------------

void Usage() {
    DosPrintf(DosStderr(),
              "Usage:\n"
              "hexjoin [-snnnn] [-onnnn] [-fnn] output-file input-file-1 input-file-2 ...\n"
              "\t-snnnn - set the ROM size in bytes (e.g. -s32k or -s32768)\n"
              "\t-onnnn - set the offset for the output image (e.g. -o32768)\n"
              "\t-fnn   - set the filler byte to nn decimal (e.g. -f0 or -f255)\n");
}

// Reads the options into the settings and returns the index of the output file name.
int ParseOptions(int argc, char** argv) {
    lROMSize = 65536;
    uROMOffset = 0;
    uFillByte = 255;
    if (argc <= 1) {
        Usage();
        EndRun(0);
    }
    int nArg = ForEachOption(argc, argv, [](const char* szArg) {
        const char* psz;
        if (std::strncmp(szArg, "-o", 2) == 0) {
            std::uint64_t uValue = StrToUL32(szArg + 2, &psz, 10);
            if (*psz == 'k' || *psz == 'K') {
                uValue *= 1024;
                ++psz;
            }
            if (*psz != '\0' || uValue > 0xFFFF) Fail("hexjoin: illegal offset: \"%s\"", szArg);
            uROMOffset = static_cast<std::uint16_t>(uValue);
        } else if (std::strncmp(szArg, "-s", 2) == 0) {
            std::uint32_t uValue = StrToUL32(szArg + 2, &psz, 10);
            if (*psz == 'k' || *psz == 'K') {
                uValue *= 1024;
                ++psz;
            }
            // Above 64 KB the 16-bit addresses would repeat the image's data.
            if (*psz != '\0' || (uValue > 65536 && uValue <= 0x7FFFFFFF))
                Fail("hexjoin: invalid ROM size \"%s\"\n", szArg);
            lROMSize = static_cast<std::int32_t>(uValue);
        } else if (std::strncmp(szArg, "-f", 2) == 0) {
            std::int32_t nValue = StrToL32(szArg + 2, &psz, 10);
            if (*psz != '\0') Fail("hexjoin: invalid fill byte \"%s\"\n", szArg);
            uFillByte = static_cast<std::uint8_t>(nValue & 0xFF);
        } else {
            Fail("hexjoin: unknown option - \"%s\"\n", szArg);
        }
    });
    if (nArg >= argc) Fail("hexjoin: specify a file name\n");
    if (argc - nArg < 2) Fail("hexjoin: not enough file names\n");
    return nArg;
}

// A failed file's message: a conflict on standard output, all others on standard error.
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

}  // namespace

int main(int argc, char** argv) {
    StartRun(argc, argv, "hexjoin: unable to write standard output\n");
    int nFile = ParseOptions(argc, argv);
    const char* szOutputFile = argv[nFile];

    // In the pages that the output is written over last: see DosTakeImage.
    auto* lpbData = lROMSize > 0
                        ? DosTakeImage(static_cast<std::size_t>(lROMSize), WriteHexLength(lROMSize))
                        : nullptr;
    if (!lpbData) Fail("hexjoin: failed to allocate memory\n");
    std::memset(lpbData, uFillByte, static_cast<std::size_t>(lROMSize));

    // Every input is read and reported; any failure fails the run before the output is
    // touched, so a half-merged image is never written.
    std::int64_t lByteCount = 0;
    bool hasFailed = false;
    // The reader's fastest form for this CPU, chosen once.
    const ReadHexPath path = ReadHexBestPath();
    for (++nFile; nFile < argc; ++nFile) {
        const ReadHexOutcome outcome = ReadHex(argv[nFile], lpbData, lROMSize, uROMOffset, path);
        std::int64_t lBytes = outcome.lCount;
        if (outcome.fault != kReadHexOk) {
            PrintReadHexFault(argv[nFile], outcome);
            hasFailed = true;
            lBytes = 0;
        }
        DosPrintf(DosStdout(), "%s: %lld bytes read\n", argv[nFile],
                  static_cast<long long>(lBytes));
        lByteCount += lBytes;
    }
    if (hasFailed || lByteCount == 0) EndRun(1);

    if (!TellClosed(szOutputFile,
                    WriteHex(szOutputFile, lpbData, lROMSize, uROMOffset, SayWaiting)))
        Fail("%s: unable to write file\n", szOutputFile);
    DosPrintf(DosStdout(), "%s: %lld bytes written\n", szOutputFile,
              static_cast<long long>(lByteCount));
    EndRun(0);
}
