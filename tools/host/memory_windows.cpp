// The Windows half of memory.h: the C library's heap, which keeps large blocks apart by itself.
#include "memory.h"

#include <cstdlib>

unsigned char* TakeMemory(std::size_t uSize) {
    return static_cast<unsigned char*>(std::malloc(uSize));
}

unsigned char* GrowMemory(unsigned char* p, std::size_t, std::size_t uNew) {
    return static_cast<unsigned char*>(std::realloc(p, uNew));
}

void GiveMemory(unsigned char* p, std::size_t) { std::free(p); }
