// String-to-number conversions with the rules of a C library whose long is 32 bits: leading
// white space and a sign are accepted, the number ends at the first character that is not a
// digit of the base, and a value that overflows saturates. When no digit is found the value
// is 0 and *ppszEnd is the start of the string, white space and sign included.
#pragma once

#include <cstdint>

// Unsigned: a minus sign negates the number modulo 2^32; an overflow gives 0xFFFFFFFF whatever
// the sign. For base 16 a "0x" or "0X" in front of the digits is skipped.
std::uint32_t StrToUL32(const char* psz, const char** ppszEnd, int nBase);
// Signed: an overflow gives 0x7FFFFFFF or, for a negative number, -0x80000000.
std::int32_t StrToL32(const char* psz, const char** ppszEnd, int nBase);
