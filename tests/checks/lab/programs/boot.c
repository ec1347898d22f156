/* A boot loader, linked to start at 0x7000. */
#include <avr/io.h>

int main(void) {
    DDRB = 0x20;
    for (;;) PORTB ^= 0x20;
}
