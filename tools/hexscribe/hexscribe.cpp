// hexscribe: turns a text into a NUL-terminated CR LF text image and writes it as Intel HEX
// at a chosen address.
#include <cstdint>
#include <cstring>

#include "cmdline.h"
#include "dostext.h"
#include "intelhex.h"
#include "numparse.h"
#include "readtext.h"

namespace {

constexpr std::uint16_t kImageSize = 65535;

std::uint16_t uROMAddress;

// ---- command line -----------------------------------------------------------------------

void Usage() {
    DosPrintf(DosStderr(),
              "Usage:\n"
              "hexscribe [-annnn] [input-file] [output-file]\n"
              "\t-annnn - set the address of the ROM image\n");
}

// Reads the options and returns the index of the first argument that is not one.
int ParseOptions(int argc, char** argv) {
    uROMAddress = 0;
    if (argc <= 1) {
        Usage();
        EndRun(0);
    }
    return ForEachOption(argc, argv, [](const char* szArg) {
        if (std::strncmp(szArg, "-a", 2) != 0) Fail("hexscribe: unknown option - \"%s\"\n", szArg);
        // Decimal, or hexadecimal after a lowercase x when nothing but 0 stands before it:
        // -a32768, -a0x8000 and -ax8000 are the same address.
        const char* psz;
        std::uint32_t uValue = StrToUL32(szArg + 2, &psz, 10);
        if (*psz == 'x' && uValue == 0) uValue = StrToUL32(psz + 1, &psz, 16);
        if (*psz != '\0' || uValue > 0xFFFF) Fail("hexscribe: illegal address: \"%s\"", szArg);
        uROMAddress = static_cast<std::uint16_t>(uValue);
    });
}

}  // namespace

int main(int argc, char** argv) {
    StartRun(argc, argv, "hexscribe: can't write standard output\n");
    int nArg = ParseOptions(argc, argv);

    const char* pszInput = "";
    const char* szOutput = nullptr;
    unsigned char* lpbData = nullptr;
    std::uint32_t uTextSize = 0;
    {
        // The input's stream goes, with its block, before the output is held whole.
        DosIn fInput;
        const char* szInputName = "standard input";
        if (nArg < argc) {
            pszInput = szInputName = argv[nArg++];
            if (!DosOpenIn(fInput, pszInput)) Fail("hexscribe: can't read %s\n", pszInput);
        } else {
            DosAttachIn(fInput, stdin);
        }
        szOutput = nArg < argc ? argv[nArg++] : nullptr;
        if (nArg < argc) Fail("hexscribe: extra arguments \"%s\"\n", argv[nArg]);

        // In the pages that the output is written over last: see DosTakeImage.
        lpbData = DosTakeImage(kImageSize, WriteHexLength(kImageSize));
        if (!lpbData) Fail("hexscribe: failed to allocate memory\n");
        std::memset(lpbData, 0xFF, kImageSize);

        // The whole text is read before the output is opened, so a failing input or a text
        // that is too long leaves the output untouched, and the output may be the input itself.
        uTextSize = ReadText(fInput, lpbData, kImageSize);
        if (uTextSize <= kImageSize && fInput.hasError)
            Fail("hexscribe: can't read %s\n", szInputName);
        DosCloseIn(fInput);
    }
    if (uTextSize > kImageSize) Fail("hexscribe: text exceeds 65535 bytes\n");

    DosOut fFile;
    DosOut* fOutput = &DosStdout();
    if (szOutput) {
        if (!DosCreateOut(fFile, szOutput)) Fail("hexscribe: can't write %s\n", szOutput);
        fOutput = &fFile;
    }
    WriteHex(*fOutput, lpbData, static_cast<std::int32_t>(uTextSize), uROMAddress);
    if (szOutput && !TellClosed(szOutput, DosCloseOut(fFile, SayWaiting)))
        Fail("hexscribe: can't write %s\n", szOutput);
    // Records that standard output could not take end the run with its message.
    if (!szOutput && !DosFlush(DosStdout())) EndRun(1);

    DosPrintf(DosStdout(), "%s: %u bytes from 0x%04X to 0x%04X\n", pszInput,
              static_cast<unsigned>(uTextSize), static_cast<unsigned>(uROMAddress),
              static_cast<unsigned>((uROMAddress + uTextSize - 1) & 0xFFFF));
    EndRun(0);
}
