// The streams' rooms and the image's place in one (dosroom.h, DosTakeImage in dostext.h).
#include "dosroom.h"

#include <cstring>
#include <utility>

#include "memory.h"

namespace {

unsigned char* pSpareRoom = nullptr;
unsigned char* pImageRoom = nullptr;  // the room that holds the image, never moved nor given back

}  // namespace

bool DosTakeRoom(DosMemory& memory) {
    if (memory.p) return true;
    std::swap(memory.p, pSpareRoom);
    if (!memory.p) memory.p = TakeMemory(kDosRoom);
    memory.uSize = memory.p ? kDosRoom : 0;
    return memory.p != nullptr;
}

bool DosGrowRoom(DosMemory& memory, std::size_t uKeep, std::size_t uWant) {
    unsigned char* p = nullptr;
    if (memory.p != pImageRoom) {
        p = GrowMemory(memory.p, memory.uSize, uWant);
    } else if ((p = TakeMemory(uWant)) != nullptr) {
        std::memcpy(p, memory.p, uKeep);  // the image's room stays, the spare one again
        if (!pSpareRoom) std::swap(pSpareRoom, memory.p);
    }
    if (!p) return false;
    memory.p = p;
    memory.uSize = uWant;
    return true;
}

DosMemory::~DosMemory() {
    if (uSize != kDosRoom) {
        GiveMemory(p, uSize);
        return;
    }
    // The image's room is the one kept whenever it comes back.
    if (pSpareRoom && p == pImageRoom) std::swap(p, pSpareRoom);
    if (!pSpareRoom)
        pSpareRoom = p;
    else
        GiveMemory(p, uSize);
}

unsigned char* DosTakeImage(std::size_t uSize, std::size_t uOutput) {
    const std::size_t uAt = uOutput > kDosBlockSize + uSize ? uOutput - uSize : kDosBlockSize;
    if (uAt + uSize <= kDosRoom && !pImageRoom) {
        if (!pSpareRoom) pSpareRoom = TakeMemory(kDosRoom);
        pImageRoom = pSpareRoom;
        if (pImageRoom) return pImageRoom + uAt;
    }
    return TakeMemory(uSize);
}
