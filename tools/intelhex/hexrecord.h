// What an Intel HEX record is, written once for the reader (readhex*), its fast and vector
// paths and the writer (intelhex.cpp):
//
//   ":" count(2) address(4) type(2) data(2 per byte) checksum(2), then the line end
//
// with every field in hexadecimal digits; the writer puts uppercase ones, the reader takes
// either case. The checksum is the byte that makes the sum of all the record's bytes (count,
// address high and low, type, data, checksum) 0 modulo 256. Only data records and the end
// record exist; the end record as written is kHexEndRecord.
#pragma once

#include <cstddef>
#include <cstring>

constexpr char kHexMark = ':';
constexpr unsigned kHexTypeData = 0;
constexpr unsigned kHexTypeEnd = 1;
// The most data bytes the writer puts in one record.
constexpr unsigned kHexRecordBytes = 16;
// A record's characters but its data's (the mark, the head, the checksum and CR LF), and a
// record of kHexRecordBytes bytes, as the writer puts them.
constexpr std::size_t kHexRecordFrame = 1 + 8 + 2 + 2;
constexpr std::size_t kHexFullRecord = kHexRecordFrame + std::size_t{2} * kHexRecordBytes;
// The end record with its line end, which the text stream writes as CR LF.
constexpr char kHexEndRecord[] = ":00000001FF\n";

// The digits the writer puts, by value; its vector form looks them up 32 at a time.
alignas(16) inline constexpr char kHexDigitChars[17] = "0123456789ABCDEF";

// The digit table, made from them as the program compiles: the value of each byte as a
// hexadecimal digit (0-9, A-F and a-f), or -1, for reading; each byte's two uppercase digits,
// high one first, for writing.
struct HexDigits {
    signed char anValue[256];
    unsigned char abPair[256][2];
    constexpr HexDigits() : anValue(), abPair() {
        for (int c = 0; c < 256; ++c) {
            anValue[c] = -1;
            abPair[c][0] = static_cast<unsigned char>(kHexDigitChars[c >> 4]);
            abPair[c][1] = static_cast<unsigned char>(kHexDigitChars[c & 0xF]);
        }
        for (int c = '0'; c <= '9'; ++c) anValue[c] = static_cast<signed char>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) anValue[c] = static_cast<signed char>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) anValue[c] = static_cast<signed char>(c - 'a' + 10);
    }
};
inline constexpr HexDigits kHexDigits;

// The checksum. The sum of a record's head: its count, its address's two bytes and its type;
// each data byte is added to it as it is read or written.
inline unsigned HexHeadSum(unsigned uCount, unsigned uAddress, unsigned uType) {
    return uCount + (uAddress >> 8 & 0xFF) + (uAddress & 0xFF) + uType;
}
// The checksum byte that the writer puts after the data whose sum, head included, is uSum.
inline unsigned HexChecksum(unsigned uSum) { return (0u - uSum) & 0xFF; }
// Whether a record adds up: uSum is the sum of all its bytes, its checksum byte included.
inline bool IsHexSumRight(unsigned uSum) { return (uSum & 0xFF) == 0; }

// The writer's pieces, each returning the end of what it put at p: a byte as its two digits,
// and the head of a data record of uCount bytes at load address uAddress (":nnaaaa00").
inline unsigned char* PutHexByte(unsigned char* p, unsigned uByte) {
    std::memcpy(p, kHexDigits.abPair[uByte & 0xFF], 2);
    return p + 2;
}
inline unsigned char* PutHexHead(unsigned char* p, unsigned uCount, unsigned uAddress) {
    *p++ = kHexMark;
    p = PutHexByte(p, uCount);
    p = PutHexByte(p, uAddress >> 8);
    p = PutHexByte(p, uAddress);
    return PutHexByte(p, kHexTypeData);
}
