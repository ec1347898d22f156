/* A program of 75 KB for an ATmega2560, whose flash of 256 KB runs past the 64 KB space
   that the tools serve: its .text spans 0 to past 0x12C00, and its .data follows. */
#include <avr/pgmspace.h>
#include <stdint.h>

#define BLOCK (25 * 1024)
const uint8_t first[BLOCK] PROGMEM = {1}, second[BLOCK] PROGMEM = {2}, third[BLOCK] PROGMEM = {3};

int main(void) {
    return pgm_read_byte_far(pgm_get_far_address(first)) + pgm_read_byte_far(pgm_get_far_address(second)) +
           pgm_read_byte_far(pgm_get_far_address(third));
}
