#include "intelhex.h"

namespace {

const char kDigits[] = "0123456789ABCDEF";

char* PutByte(char* p, unsigned uByte) {
    p[0] = kDigits[(uByte >> 4) & 0xF];
    p[1] = kDigits[uByte & 0xF];
    return p + 2;
}

}  // namespace

bool WriteHex(DosOut& fOutput, const unsigned char* Data, std::int32_t Count, std::uint16_t uOffset) {
    // Whole records are formatted here and handed to the stream in batches of lines.
    char szBatch[64 * 44];
    char* p = szBatch;
    std::uint16_t Address = 0;
    while (Count > 0) {
        unsigned RecordSize = Count > 16 ? 16 : static_cast<unsigned>(Count);
        auto RecordAddress = static_cast<std::uint16_t>(Address + uOffset);
        *p++ = ':';
        p = PutByte(p, RecordSize);
        p = PutByte(p, RecordAddress >> 8);
        p = PutByte(p, RecordAddress & 0xFF);
        p = PutByte(p, 0);
        unsigned Checksum = (RecordAddress >> 8) + RecordSize + (RecordAddress & 0xFF);
        for (unsigned i = 0; i < RecordSize; ++i) {
            unsigned uByte = Data[static_cast<std::uint16_t>(Address + i)];
            p = PutByte(p, uByte);
            Checksum += uByte;
        }
        p = PutByte(p, (0u - Checksum) & 0xFF);
        *p++ = '\n';
        if (p - szBatch > static_cast<long>(sizeof szBatch) - 44) {
            DosWrite(fOutput, szBatch, static_cast<std::size_t>(p - szBatch));
            p = szBatch;
        }
        Count -= static_cast<std::int32_t>(RecordSize);
        Address = static_cast<std::uint16_t>(Address + RecordSize);
    }
    static const char szEnd[] = ":00000001FF\n";
    for (const char* q = szEnd; *q; ++q) *p++ = *q;
    return DosWrite(fOutput, szBatch, static_cast<std::size_t>(p - szBatch));
}

bool WriteHex(const char* Name, const unsigned char* Data, std::int32_t Count, std::uint16_t uOffset) {
    static DosOut fOutput;
    bool fOk = DosCreateOut(fOutput, Name);
    if (fOk) {
        WriteHex(fOutput, Data, Count, uOffset);
        fOk = DosCloseOut(fOutput);
    }
    if (!fOk) DosPrintf(DosStderr(), "%s: unable to write file\n", Name);
    return fOk;
}
