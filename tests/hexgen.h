// Intel HEX text made by the tests themselves, independently of the record writer.
#pragma once

#include <random>

#include <string>

// One record, addresses taken modulo 65536, ended with szEnd.
std::string HexRecord(unsigned uAddress, const std::string& data, unsigned uType = 0,
                      const char* szEnd = "\r\n");
// data as records of uRecordSize bytes from uAddress on, without the end record.
std::string HexRecords(const std::string& data, unsigned uAddress, unsigned uRecordSize,
                       const char* szEnd = "\r\n");
// An image as the tools write it: 16-byte records, then the end record, CR LF line ends.
std::string HexImage(const std::string& image, unsigned uOffset);

// A number from uLow to uHigh, both included, for the seeded random tests.
inline unsigned Pick(std::mt19937& random, unsigned uLow, unsigned uHigh) {
    return std::uniform_int_distribution<unsigned>(uLow, uHigh)(random);
}
