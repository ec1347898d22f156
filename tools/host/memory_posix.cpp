// The POSIX half of memory.h: anonymous mappings, moved by mremap where Linux has it.
#include "memory.h"

#include <cstring>

#include <sys/mman.h>

unsigned char* TakeMemory(std::size_t uSize) {
    void* p = mmap(nullptr, uSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

unsigned char* GrowMemory(unsigned char* p, std::size_t uOld, std::size_t uNew) {
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
    // The kernel may move the mapping to another address without copying its bytes; on failure the
    // old mapping at p stays valid.
    void* pNew = mremap(p, uOld, uNew, MREMAP_MAYMOVE);
    return pNew == MAP_FAILED ? nullptr : static_cast<unsigned char*>(pNew);
#else
    unsigned char* pNew = TakeMemory(uNew);
    if (!pNew) return nullptr;
    std::memcpy(pNew, p, uOld);
    GiveMemory(p, uOld);
    return pNew;
#endif
}

void GiveMemory(unsigned char* p, std::size_t uSize) {
    // Unlike free, munmap must be told the length, so after a growth uSize has to be the new size.
    if (p) munmap(p, uSize);
}
