#include "intelhex.h"

#include <algorithm>

#include "hexrecord.h"
#include "hexvector.h"
#include "writehex_vector.h"

namespace {

// A data record of RecordSize bytes from pData at load address RecordAddress, with its CR LF,
// at p; returns its end. Each byte is read before its digits are written.
unsigned char* PutRecord(unsigned char* p, const unsigned char* pData, unsigned RecordSize,
                         unsigned RecordAddress) {
    p = PutHexHead(p, RecordSize, RecordAddress);
    unsigned Checksum = HexHeadSum(RecordSize, RecordAddress, kHexTypeData);
    for (unsigned i = 0; i < RecordSize; ++i) {
        unsigned uByte = pData[i];
        p = PutHexByte(p, uByte);
        Checksum += uByte;
    }
    p = PutHexByte(p, HexChecksum(Checksum));
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

// uRecords records of 16 bytes each, as PutRecordsVector puts them.
void PutRecords(unsigned char* p, const unsigned char* pData, std::size_t uRecords,
                unsigned uAddress) {
    for (std::size_t k = 0; k < uRecords; ++k, pData += kHexRecordBytes)
        p = PutRecord(p, pData, kHexRecordBytes, (uAddress + kHexRecordBytes * k) & 0xFFFF);
}

}  // namespace

bool WriteHex(DosOut& fOutput, const unsigned char* lpbData, std::int32_t Count,
              std::uint16_t uOffset) {
    return WriteHexRecords(fOutput, lpbData, Count, uOffset, HexVectorUsable());
}

bool WriteHexRecords(DosOut& fOutput, const unsigned char* lpbData, std::int32_t Count,
                     std::uint16_t uOffset, bool isVector) {
    // The records go straight into the stream's block: the full ones as many at a time as a
    // block takes and the image holds before its positions wrap, then the shorter last one.
    // Records start at multiples of 16 from position 0, so none passes position 0xFFFF.
#if !HEX_VECTOR
    static_cast<void>(isVector);
#endif
    std::uint16_t Address = 0;
    while (Count >= std::int32_t{kHexRecordBytes}) {
        std::size_t uRecords = static_cast<std::size_t>(Count) / kHexRecordBytes;
        uRecords = std::min({uRecords, kDosBlockSize / kHexFullRecord,
                             (std::size_t{65536} - Address) / kHexRecordBytes});
        unsigned char* p = DosRawSpace(fOutput, uRecords * kHexFullRecord);
        const unsigned uAddress = static_cast<std::uint16_t>(Address + uOffset);
#if HEX_VECTOR
        if (isVector)
            PutRecordsVector(p, lpbData + Address, uRecords, uAddress);
        else
#endif
            PutRecords(p, lpbData + Address, uRecords, uAddress);
        Count -= static_cast<std::int32_t>(uRecords * kHexRecordBytes);
        Address = static_cast<std::uint16_t>(Address + uRecords * kHexRecordBytes);
    }
    if (Count > 0) {
        const auto RecordSize = static_cast<unsigned>(Count);
        PutRecord(DosRawSpace(fOutput, kHexRecordFrame + std::size_t{2} * RecordSize),
                  lpbData + Address, RecordSize, static_cast<std::uint16_t>(Address + uOffset));
    }
    return DosWrite(fOutput, kHexEndRecord, sizeof kHexEndRecord - 1);
}

std::size_t WriteHexLength(std::int32_t Count) {
    const std::size_t uBytes = Count > 0 ? static_cast<std::size_t>(Count) : 0;
    const std::size_t uRecords = (uBytes + kHexRecordBytes - 1) / kHexRecordBytes;
    const std::size_t uEnd = sizeof kHexEndRecord - 1 + 1;  // its LF goes out as CR LF
    return uRecords * kHexRecordFrame + 2 * uBytes + uEnd;
}

DosClosed WriteHex(const char* Name, const unsigned char* lpbData, std::int32_t Count,
                   std::uint16_t uOffset, OutFileOnWait onWait) {
    DosOut fOutput;
    if (!DosCreateOut(fOutput, Name)) return DosClosed{false, {}};
    WriteHex(fOutput, lpbData, Count, uOffset);
    return DosCloseOut(fOutput, onWait);
}
