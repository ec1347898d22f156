// The HEX reader of the merge tool.
#pragma once

#include <cstdint>

#include "dostext.h"

// The filler byte: the value an empty place of the image holds.
extern std::uint8_t uFillByte;

// How the reader reads: every field through the general scanner, or whole common records
// through the portable or the vector form of the fast path first (readhex_fast.h). All three
// give the same answers. The tool picks one once and passes it in.
enum ReadHexPath { kReadHexGeneral, kReadHexPortable, kReadHexVector };

// The fastest path this build and CPU run: the vector form where the CPU has AVX2.
ReadHexPath ReadHexBestPath();

// The line ends an input stream hands the reader on a path: CR and LF are both white space to
// it, so the fast paths take the blocks' CR LF pairs as they stand.
inline DosLineEnds ReadHexLineEnds(ReadHexPath path) {
    return path == kReadHexGeneral ? kDosTranslate : kDosKeepCRLF;
}

// What went wrong in a file, in the order the reader meets the checks of a record (see
// ReadHex); kReadHexReadError wins over whatever the reading made of the data before.
enum ReadHexFault {
    kReadHexOk,
    kReadHexCannotOpen,
    kReadHexBadHead,      // no ':' or a head field without a digit
    kReadHexUnknownType,  // a type above 01
    kReadHexBadData,      // a data byte without a digit
    kReadHexOutsideRom,   // a byte whose place lies outside the ROM
    kReadHexConflict,     // a byte for a place that holds data already
    kReadHexBadChecksum,  // a checksum field without a digit
    kReadHexChecksum,     // a checksum that does not add up
    kReadHexReadError,
};

// A file's outcome: the number of data bytes read, or what went wrong, with the HEX address of
// the byte for a conflict.
struct ReadHexOutcome {
    std::int64_t lCount;
    ReadHexFault fault;
    std::uint16_t uAddress;
};

// Reads the HEX records of the stream f and merges their data bytes into lpbData (Size bytes,
// whose first byte has HEX address uOffset), and closes the stream. Prints nothing: the caller
// tells a fault; bytes stored before a failure stay in the image.
ReadHexOutcome ReadHex(DosIn& f, unsigned char* lpbData, std::int32_t Size, std::uint16_t uOffset,
                       ReadHexPath path);
// The same for the HEX file Name, opened here: kReadHexCannotOpen when it cannot be.
ReadHexOutcome ReadHex(const char* Name, unsigned char* lpbData, std::int32_t Size,
                       std::uint16_t uOffset, ReadHexPath path);
