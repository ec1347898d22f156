// Names for the Windows system calls: a UTF-8 name as UTF-16, in the \\?\ form when it is long
// enough that the plain form may fail (then made whole from the current folder), so that no
// name is cut at 260 characters. Bytes that are not UTF-8 are read in the ANSI code page, as a
// name from an older program may be.
#pragma once

#include <cstddef>
#include <string>

// The name for a wide call; empty when it cannot be converted.
std::wstring SystemName(const char* szName);

// The same into pwOut (uCap wide characters), with pwScratch (uScratch of them) to work in,
// without allocating, for the signal handler's thread; false when it does not fit.
bool SystemNameInto(const char* szName, wchar_t* pwOut, std::size_t uCap, wchar_t* pwScratch,
                    std::size_t uScratch);
