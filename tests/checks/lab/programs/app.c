/* An application with data in every memory space of the part: EEPROM, fuses, lock bits and
   the signature, beside its program and its initialised data (.data, whose load address is in
   flash after the program); and a section of its own (.lab_marker), which the link puts in
   flash. */
#include <avr/eeprom.h>
#include <avr/io.h>
#include <avr/lock.h>
#include <avr/signature.h>
#include <stdint.h>

FUSES = {.low = 0xFF, .high = 0xDA, .extended = 0xFD};
LOCKBITS = LB_MODE_1;
uint8_t EEMEM settings[8] = {1, 2, 3, 4, 5, 6, 7, 8};
static volatile uint8_t pattern[4] = {0x5A, 0xA5, 0x3C, 0xC3};
const char marker[] __attribute__((section(".lab_marker"), used)) = "lab marker";

int main(void) {
    DDRB = eeprom_read_byte(&settings[3]);
    for (uint8_t n = 0;; n = (n + 1) % 4) PORTB = pattern[n];
}
