/* The application of an ATmega328P, at address 0: it sends the banner that the ROM holds at
 * 0x6F00 (written by hexscribe) over the UART, 9600 baud at 16 MHz, then idles. */
#include <avr/io.h>
#include <avr/pgmspace.h>

#define BANNER ((const char *)0x6F00)

int main(void)
{
    UBRR0 = 103;
    UCSR0B = _BV(TXEN0);
    for (const char *p = BANNER; pgm_read_byte(p) != 0; ++p) {
        while (!(UCSR0A & _BV(UDRE0))) {
        }
        UDR0 = pgm_read_byte(p);
    }
    for (;;) {
    }
}
