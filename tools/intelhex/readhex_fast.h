// Whole-record fast path of the HEX reader.
//
// What it takes: at the read position of a stream, one record after another that stands whole
// in the block: ":", a byte count of 10 or 20 (hex), four address digits, type "00", the data
// digits and the checksum, all hexadecimal digits with nothing between them, then LF or CR LF,
// whose checksum adds up and whose bytes all lie inside the ROM, on places that all hold the
// filler. Such a record is stored in the image and the read position moves past its line end.
//
// What it leaves: everything else, untouched (white space inside a record, a lone CR, a record
// cut by the end of the block or by a Ctrl-Z, other byte counts, any other type, a byte outside
// the ROM, a place that holds data already, any error). It stops at the ":" of the first record it
// does not take whole, with nothing of that record stored, so the general scanner of readhex.cpp
// reads it from there and gives every message, count and image byte.
//
// The two must agree on every input: the fuzz target for the reader holds them to it.
#pragma once

#include <cstdint>

#include "dostext.h"
#include "readhex.h"

// The image as the fast path sees it, made once a file.
struct FastImage {
    unsigned char* lpbData;
    std::int32_t Size;  // at most 65536: a record that would wrap past 0xFFFF is left
    std::uint16_t uOffset;
    std::uint64_t uFillWord;  // the filler byte in every byte
};

inline FastImage MakeFastImage(unsigned char* lpbData, std::int32_t Size, std::uint16_t uOffset,
                               std::uint8_t uFill) {
    return FastImage{lpbData, Size < 65536 ? Size : 65536, uOffset, uFill * 0x0101010101010101ull};
}

// Takes whole records as above from the stream's current block (DosInView) and returns the
// number of data bytes they held (0 when it took none), by the portable form or, for
// kReadHexVector, the vector form: a path that only ReadHexBestPath gives, on a CPU that has it.
std::int64_t ReadHexFast(DosIn& f, const FastImage& image, ReadHexPath path);
