// Whole-record fast path of the HEX reader.
//
// What it takes: at the read position of a stream, one record after another that stands whole
// in the block: ":", a byte count of 10 or 20 (hex), four address digits, type "00", the data
// digits and the checksum, all hexadecimal digits with nothing between them, then LF or CR LF,
// whose checksum adds up and whose bytes all lie inside the ROM and merge without a conflict.
// Such a record is merged into the image and the read position moves past its line end.
//
// What it leaves: everything else, untouched (white space inside a record, a lone CR, a record
// cut by the end of the block or by a Ctrl-Z, other byte counts, any other type, a byte outside
// the ROM or a conflict, any error). It stops at the ":" of the first record it does not take
// whole, with nothing of that record stored, so the general scanner of readhex.cpp reads it
// from there and gives every message, count and image byte.
//
// The two must agree on every input: the fuzz target for the reader holds them to it.
#pragma once

#include <cstdint>

#include "dostext.h"

// Off, the portable path runs even on a CPU with vector instructions (for tests).
extern bool fReadHexVector;

// Takes whole records as above from f.ab[f.uPos..f.uEnd) and returns the number of data bytes
// they held (0 when it took none).
std::int64_t ReadHexFast(DosIn& f, unsigned char* Data, std::int32_t Size, std::uint16_t uOffset,
                         std::uint8_t uFill);
