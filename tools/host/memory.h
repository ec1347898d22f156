// Memory for the streams' blocks and for a whole output held until its close, taken from the
// system in whole pages and given back to it when freed (memory_posix.cpp maps pages;
// memory_windows.cpp uses the C library's heap). An input's block that is freed once the input
// is read then costs no memory while the output is held, and a page never written to costs none.
#pragma once

#include <cstddef>

// uSize bytes, or nullptr when the system has none left.
unsigned char* TakeMemory(std::size_t uSize);
// The uOld bytes at p moved into uNew bytes (uNew > uOld), the first uOld of them kept; nullptr,
// with p as it was, when the system has no more.
unsigned char* GrowMemory(unsigned char* p, std::size_t uOld, std::size_t uNew);
// Gives back the uSize bytes at p that TakeMemory or GrowMemory gave; nothing for nullptr.
void GiveMemory(unsigned char* p, std::size_t uSize);
