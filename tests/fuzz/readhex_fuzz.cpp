// The HEX reader on any bytes, with a ROM size, offset and filler taken from the first five.
// It must never touch memory outside the image (the image is allocated to its exact size).
// The general scanner alone, on translated blocks as the text layer hands them to everyone,
// gives the reference; the reader with its fast paths (portable, and the vector one where the
// CPU has it) on raw blocks of several sizes, some that split every record and some that hold
// whole ones, must give the same count, fault and image, and so must the plain model of the
// record rules, with the fault told as the merge tool tells it. An accepted file written out by the
// record writer and read back must give the same image, and the same records must come out when
// they are written over their own image in a held output, as the tools write them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "hexmodel.h"
#include "intelhex.h"
#include "readhex.h"
#include "readhex_fast.h"

namespace {

struct Outcome {
    std::int64_t lCount;  // data bytes read, or -1 when the file failed
    ReadHexOutcome read;
    std::vector<unsigned char> image;
};

// The message the merge tool prints for a failed file, for the model's comparison: the
// reader hands back what went wrong, and the driver says it.
std::string Message(const char* szName, const ReadHexOutcome& outcome) {
    char szAddress[8];
    std::snprintf(szAddress, sizeof szAddress, "0x%04X", static_cast<unsigned>(outcome.uAddress));
    const char* szText = "";
    switch (outcome.fault) {
    case kReadHexOk: return "";
    case kReadHexCannotOpen: szText = "unable to open file"; break;
    case kReadHexBadHead: szText = "bad .HEX file format (1)"; break;
    case kReadHexUnknownType: szText = "unknown record type"; break;
    case kReadHexBadData: szText = "bad .HEX file format (2)"; break;
    case kReadHexOutsideRom: szText = "address outside ROM"; break;
    case kReadHexConflict:
        return std::string(szName) + ": conflict at address " + szAddress + "\r\n";
    case kReadHexBadChecksum: szText = "bad .HEX file format (3)"; break;
    case kReadHexChecksum: szText = "checksum error"; break;
    case kReadHexReadError: szText = "unable to read file"; break;
    }
    return std::string(szName) + ": " + szText + "\r\n";
}

// Reads by the path given, with the line ends that path is opened with by the tool.
Outcome Read(const unsigned char* pData, std::size_t uSize, std::int32_t lSize,
             std::uint16_t uOffset, ReadHexPath path, std::size_t uBlock = kDosBlockSize) {
    Outcome outcome;
    auto* lpbImage = new unsigned char[static_cast<std::size_t>(lSize)];
    std::memset(lpbImage, uFillByte, static_cast<std::size_t>(lSize));
    DosIn f;
    std::FILE* file = OpenBytes(pData, uSize);
    DosAttachIn(f, file, ReadHexLineEnds(path));
    DosSetBlock(f, uBlock);
    outcome.read = ReadHex(f, lpbImage, lSize, uOffset, path);
    outcome.lCount = outcome.read.fault == kReadHexOk ? outcome.read.lCount : -1;
    std::fclose(file);
    outcome.image.assign(lpbImage, lpbImage + lSize);
    delete[] lpbImage;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t uSize) {
    if (uSize < 5) return 0;
    Silence();
    std::int32_t lSize = ((pData[0] << 8 | pData[1]) & 0xFFFF) + 1;  // 1 .. 65536
    auto uOffset = static_cast<std::uint16_t>(pData[2] << 8 | pData[3]);
    uFillByte = pData[4];
    pData += 5;
    uSize -= 5;

    Outcome slow = Read(pData, uSize, lSize, uOffset, kReadHexGeneral);
    // A 7-byte block splits every record; the others let whole records fit, with block ends
    // that fall at places that vary with the input.
    const std::size_t auBlocks[] = {7, 44 + uSize % 61, kDosBlockSize};
    Outcome fast;
    // The vector form where the CPU has it (twice the portable one where it has not).
    for (ReadHexPath path : {kReadHexPortable, ReadHexBestPath()}) {
        for (std::size_t uBlock : auBlocks) {
            fast = Read(pData, uSize, lSize, uOffset, path, uBlock);
            FUZZ_CHECK(fast.lCount == slow.lCount);
            FUZZ_CHECK(fast.read.fault == slow.read.fault);
            FUZZ_CHECK(fast.read.fault != kReadHexConflict ||
                       fast.read.uAddress == slow.read.uAddress);
            FUZZ_CHECK(fast.image == slow.image);
        }
    }

    std::string image(static_cast<std::size_t>(lSize), static_cast<char>(uFillByte));
    HexModelResult model =
        ReadHexModel("fuzz.hex", std::string(reinterpret_cast<const char*>(pData), uSize), image,
                     uOffset, uFillByte);
    FUZZ_CHECK(fast.lCount == model.lCount);
    FUZZ_CHECK(Message("fuzz.hex", fast.read) == model.message);
    FUZZ_CHECK(model.isOnStdout == (fast.read.fault == kReadHexConflict));
    FUZZ_CHECK(std::memcmp(fast.image.data(), image.data(), image.size()) == 0);
    if (fast.lCount < 0) return 0;

    // Written out and read back, the image is the same.
    std::string text;
    {
        MemoryFile memory;
        DosOut fOut;
        AttachToMemory(fOut, memory);
        FUZZ_CHECK(WriteHex(fOut, fast.image.data(), lSize, uOffset));
        FUZZ_CHECK(DosFlush(fOut));
        text = memory.Take();
    }
    Outcome again = Read(reinterpret_cast<const unsigned char*>(text.data()), text.size(), lSize,
                         uOffset, ReadHexBestPath());
    FUZZ_CHECK(again.lCount == lSize);
    FUZZ_CHECK(again.image == fast.image);

    // Written over its own image, as the tools write: the image in the pages of the output held
    // for a file, placed once for the largest (so at or past the place any smaller one needs).
    // The stream goes unclosed, so nothing reaches the disk.
    static unsigned char* const lpbRoomImage = DosTakeImage(65536, WriteHexLength(65536));
    FUZZ_CHECK(lpbRoomImage != nullptr);
    std::memcpy(lpbRoomImage, fast.image.data(), fast.image.size());
    DosOut fHeld;
    FUZZ_CHECK(DosCreateOut(fHeld, "fuzz-never-written.hex"));
    FUZZ_CHECK(lpbRoomImage > fHeld.ab && lpbRoomImage < fHeld.ab + fHeld.uBlock);
    FUZZ_CHECK(WriteHex(fHeld, lpbRoomImage, lSize, uOffset));
    FUZZ_CHECK(text.compare(0, std::string::npos, reinterpret_cast<const char*>(fHeld.ab),
                            fHeld.uPos) == 0);
    return 0;
}
