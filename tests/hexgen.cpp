/*
 * Builds HEX text byte by byte: HexRecord packs length, address, type and data, appends the
 * checksum and prints the lot as hex digits; HexRecords cuts data into such records, and HexImage
 * adds the end record.
 */
#include "hexgen.h"

#include <cstdio>

std::string HexRecord(unsigned uAddress, const std::string& data, unsigned uType,
                      const char* szEnd) {
    std::string bytes;
    bytes.push_back(static_cast<char>(data.size()));
    bytes.push_back(static_cast<char>(uAddress >> 8 & 0xFF));
    bytes.push_back(static_cast<char>(uAddress & 0xFF));
    bytes.push_back(static_cast<char>(uType));
    bytes += data;
    unsigned uSum = 0;
    for (unsigned char c : bytes) uSum += c;
    // Makes the record add up to 0 modulo 256: 01 00 10 00 12 give 0x23, hence 0xDD. A sum of 0
    // gives 0x100, cut to 00.
    bytes.push_back(static_cast<char>(0x100 - (uSum & 0xFF)));
    std::string text = ":";
    char sz[4];
    for (unsigned char c : bytes) {
        std::snprintf(sz, sizeof sz, "%02X", c);
        text += sz;
    }
    return text + szEnd;
}

std::string HexRecords(const std::string& data, unsigned uAddress, unsigned uRecordSize,
                       const char* szEnd) {
    std::string text;
    for (std::size_t i = 0; i < data.size(); i += uRecordSize)
        text += HexRecord(static_cast<unsigned>(uAddress + i) & 0xFFFF, data.substr(i, uRecordSize),
                          0, szEnd);
    return text;
}

std::string HexImage(const std::string& image, unsigned uOffset) {
    return HexRecords(image, uOffset, 16) + ":00000001FF\r\n";
}
