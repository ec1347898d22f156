#include "intelhex.h"

#include <cstring>

namespace {

// Each byte's two uppercase digits, high one first: 512 bytes, made as the program compiles.
struct DigitPairs {
    unsigned char ab[256][2];
    constexpr DigitPairs() : ab() {
        const char kDigits[] = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            ab[i][0] = static_cast<unsigned char>(kDigits[i >> 4]);
            ab[i][1] = static_cast<unsigned char>(kDigits[i & 0xF]);
        }
    }
};
constexpr DigitPairs kDigitPairs;

unsigned char* PutByte(unsigned char* p, unsigned uByte) {
    std::memcpy(p, kDigitPairs.ab[uByte & 0xFF], 2);
    return p + 2;
}

}  // namespace

bool WriteHex(DosOut& fOutput, const unsigned char* Data, std::int32_t Count,
              std::uint16_t uOffset) {
    // Each record is formatted with its CR LF straight into the stream's block.
    std::uint16_t Address = 0;
    while (Count > 0) {
        unsigned RecordSize = Count > 16 ? 16 : static_cast<unsigned>(Count);
        auto RecordAddress = static_cast<std::uint16_t>(Address + uOffset);
        const std::size_t uLength = 1 + 8 + 2 * RecordSize + 2 + 2;
        unsigned char* p = DosRawSpace(fOutput, uLength);
        *p++ = ':';
        p = PutByte(p, RecordSize);
        p = PutByte(p, RecordAddress >> 8);
        p = PutByte(p, RecordAddress & 0xFF);
        p = PutByte(p, 0);
        unsigned Checksum = (RecordAddress >> 8) + RecordSize + (RecordAddress & 0xFF);
        // Records start at multiples of 16 from position 0, so these never pass 0xFFFF.
        for (unsigned i = 0; i < RecordSize; ++i) {
            unsigned uByte = Data[static_cast<std::uint16_t>(Address + i)];
            p = PutByte(p, uByte);
            Checksum += uByte;
        }
        p = PutByte(p, (0u - Checksum) & 0xFF);
        *p++ = '\r';
        *p++ = '\n';
        Count -= static_cast<std::int32_t>(RecordSize);
        Address = static_cast<std::uint16_t>(Address + RecordSize);
    }
    static const char szEnd[] = ":00000001FF\n";
    return DosWrite(fOutput, szEnd, sizeof szEnd - 1);
}

bool WriteHex(const char* Name, const unsigned char* Data, std::int32_t Count,
              std::uint16_t uOffset) {
    DosOut fOutput;
    bool isOk = DosCreateOut(fOutput, Name);
    if (isOk) {
        WriteHex(fOutput, Data, Count, uOffset);
        isOk = DosCloseOut(fOutput);
    }
    if (!isOk) DosPrintf(DosStderr(), "%s: unable to write file\n", Name);
    return isOk;
}
