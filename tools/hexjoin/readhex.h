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

// Reads the HEX file Name and merges its data bytes into Data (Size bytes, whose first byte
// has HEX address uOffset). Returns the number of data bytes read, or -1 when the file failed
// after its message was printed (a conflict on standard output, all others on standard
// error); bytes stored before a failure stay in the image.
std::int64_t ReadHex(const char* Name, unsigned char* Data, std::int32_t Size, std::uint16_t uOffset,
                     ReadHexPath path);
// The same for a stream already open, with either kind of line ends; Name is used in
// messages. The stream is closed.
std::int64_t ReadHex(DosIn& f, const char* Name, unsigned char* Data, std::int32_t Size, std::uint16_t uOffset,
                     ReadHexPath path);
