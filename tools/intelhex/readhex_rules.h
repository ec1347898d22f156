// The record rules of the HEX reader that concern the image, each written once: the general
// scanner (readhex.cpp) applies them to every byte, and the fast forms (readhex_records.h)
// ask the range rule of a whole record and take a record only where no byte can conflict,
// handing every other one back to the general scanner, which then gives the message.
#pragma once

#include <cstdint>

// The range rule. The byte at HEX address uAddress goes to the place of the address less the
// image's offset, modulo 2^16; it lies inside the ROM when that place is below the ROM size.
// Inside a record the address goes up by one a byte and wraps at 0xFFFF, and each byte is
// asked again. The fast forms ask it of a record's last place only, as if nothing wrapped: a
// record that does wrap then seems to end past 0xFFFF, outside, and goes to the general scanner.
inline std::int32_t RomPlace(std::uint16_t uAddress, std::uint16_t uOffset) {
    return static_cast<std::uint16_t>(uAddress - uOffset);
}
inline bool IsInsideRom(std::int32_t lPlace, std::int32_t Size) { return lPlace < Size; }

// The conflict rule. A place that holds the filler takes the byte; a place that holds data
// takes only the filler byte, which leaves it as it is. Any other byte there is a conflict,
// which the message names by the byte's HEX address; false then, with the place unchanged.
inline bool MergeByte(unsigned char& place, unsigned uByte, std::uint8_t uFill) {
    if (place == uFill) {
        place = static_cast<unsigned char>(uByte);
        return true;
    }
    return uByte == uFill;
}
