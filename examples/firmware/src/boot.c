/* The boot loader of an ATmega328P, linked at 0x7000, the start of the boot section: it
 * lights the LED on PB5 for a moment, then starts the application at address 0. */
#include <avr/io.h>
#include <util/delay.h>

int main(void)
{
    DDRB |= _BV(DDB5);
    PORTB |= _BV(PORTB5);
    _delay_ms(200);
    PORTB &= (unsigned char)~_BV(PORTB5);
    ((void (*)(void))0)();
    return 0;
}
