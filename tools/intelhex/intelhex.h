// Intel HEX record writer: 16-bit data records of at most 16 bytes, then the end record (the
// record itself: hexrecord.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dostext.h"

// Writes lpbData[0..Count) as records starting at load address uOffset (wrapping at 0xFFFF),
// then ":00000001FF". A Count of 0 or less writes the end record alone. The stream is neither
// opened nor closed; the result is false once a write on it has failed.
bool WriteHex(DosOut& fOutput, const unsigned char* lpbData, std::int32_t Count,
              std::uint16_t uOffset);

// The same, with the full records in the vector form where isVector (only on a CPU that has it,
// HexVectorUsable) or in the portable one: both give the same bytes. WriteHex takes the vector
// form wherever it can.
bool WriteHexRecords(DosOut& fOutput, const unsigned char* lpbData, std::int32_t Count,
                     std::uint16_t uOffset, bool isVector);

// The bytes that WriteHex writes for Count bytes, its CR LF line ends included.
std::size_t WriteHexLength(std::int32_t Count);

// The same records into the file Name, which they replace whole (see DosCreateOut), and what
// its close found: not isOk when it cannot be created, or a write, the close or the replacement
// fails, with the old file as it was and no partial file behind. Prints nothing; onWait is
// called as DosCloseOut calls it.
DosClosed WriteHex(const char* Name, const unsigned char* lpbData, std::int32_t Count,
                   std::uint16_t uOffset, OutFileOnWait onWait);
