#include "intelhex.h"

#include <cstring>

namespace {

const char kDigits[] = "0123456789ABCDEF";

unsigned char* PutByte(unsigned char* p, unsigned uByte) {
    p[0] = static_cast<unsigned char>(kDigits[(uByte >> 4) & 0xF]);
    p[1] = static_cast<unsigned char>(kDigits[uByte & 0xF]);
    return p + 2;
}

// Four bytes, the first in the lowest, as eight uppercase digits in memory order.
void PutWord(unsigned char* p, std::uint64_t uBytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    // Each byte into a 16-bit lane, then its high digit into the lane's first byte.
    std::uint64_t x = (uBytes | uBytes << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    std::uint64_t uNibbles = (x >> 4 & 0x000F000F000F000Full) | (x & 0x000F000F000F000Full) << 8;
    // '0' + n, and 7 more from 10 up to reach 'A'; no byte carries into the next.
    std::uint64_t uChars = uNibbles + '0' * kOnes + ((uNibbles + 6 * kOnes) >> 4 & kOnes) * 7;
    unsigned char ab[8];
    for (int i = 0; i < 8; ++i) ab[i] = static_cast<unsigned char>(uChars >> (8 * i));
    std::memcpy(p, ab, 8);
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
        unsigned i = 0;
        // Records start at multiples of 16 from position 0, so these never pass 0xFFFF.
        for (; i + 4 <= RecordSize; i += 4, p += 8) {
            const unsigned char* lpb = Data + static_cast<std::uint16_t>(Address + i);
            PutWord(p, std::uint64_t{lpb[0]} | std::uint64_t{lpb[1]} << 8 |
                           std::uint64_t{lpb[2]} << 16 | std::uint64_t{lpb[3]} << 24);
            Checksum += lpb[0] + lpb[1] + lpb[2] + lpb[3];
        }
        for (; i < RecordSize; ++i) {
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
