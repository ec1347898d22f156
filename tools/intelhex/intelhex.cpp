#include "intelhex.h"

#include <cstring>

#include "hexrecord.h"

namespace {

unsigned char* PutByte(unsigned char* p, unsigned uByte) {
    std::memcpy(p, kHexDigits.abPair[uByte & 0xFF], 2);
    return p + 2;
}

}  // namespace

bool WriteHex(DosOut& fOutput, const unsigned char* lpbData, std::int32_t Count,
              std::uint16_t uOffset) {
    // Each record is formatted with its CR LF straight into the stream's block.
    std::uint16_t Address = 0;
    while (Count > 0) {
        unsigned RecordSize =
            Count > std::int32_t{kHexRecordBytes} ? kHexRecordBytes : static_cast<unsigned>(Count);
        auto RecordAddress = static_cast<std::uint16_t>(Address + uOffset);
        const std::size_t uLength = 1 + 8 + 2 * RecordSize + 2 + 2;
        unsigned char* p = DosRawSpace(fOutput, uLength);
        *p++ = kHexMark;
        p = PutByte(p, RecordSize);
        p = PutByte(p, RecordAddress >> 8);
        p = PutByte(p, RecordAddress & 0xFF);
        p = PutByte(p, kHexTypeData);
        unsigned Checksum = HexHeadSum(RecordSize, RecordAddress, kHexTypeData);
        // Records start at multiples of 16 from position 0, so these never pass 0xFFFF.
        for (unsigned i = 0; i < RecordSize; ++i) {
            unsigned uByte = lpbData[static_cast<std::uint16_t>(Address + i)];
            p = PutByte(p, uByte);
            Checksum += uByte;
        }
        p = PutByte(p, HexChecksum(Checksum));
        *p++ = '\r';
        *p++ = '\n';
        Count -= static_cast<std::int32_t>(RecordSize);
        Address = static_cast<std::uint16_t>(Address + RecordSize);
    }
    return DosWrite(fOutput, kHexEndRecord, sizeof kHexEndRecord - 1);
}

std::size_t WriteHexLength(std::int32_t Count) {
    // A record of n bytes is 1 + 8 + 2 * n + 2 characters and its CR LF.
    const std::size_t uBytes = Count > 0 ? static_cast<std::size_t>(Count) : 0;
    const std::size_t uRecords = (uBytes + kHexRecordBytes - 1) / kHexRecordBytes;
    const std::size_t uEnd = sizeof kHexEndRecord - 1 + 1;  // its LF goes out as CR LF
    return uRecords * (1 + 8 + 2 + 2) + 2 * uBytes + uEnd;
}

DosClosed WriteHex(const char* Name, const unsigned char* lpbData, std::int32_t Count,
                   std::uint16_t uOffset, OutFileOnWait onWait) {
    DosOut fOutput;
    if (!DosCreateOut(fOutput, Name)) return DosClosed{false, {}};
    WriteHex(fOutput, lpbData, Count, uOffset);
    return DosCloseOut(fOutput, onWait);
}
