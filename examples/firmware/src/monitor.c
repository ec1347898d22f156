/* An 8051 program, at address 0: it sends the banner that the ROM holds at 0x1F00 (written
 * by hexscribe) over the serial port, 9600 baud at 11.0592 MHz, then idles. */
#include <8051.h>

#define BANNER ((__code const char *)0x1F00)

void main(void)
{
    SCON = 0x50;
    TMOD = 0x20;
    TH1 = 0xFD;
    TR1 = 1;
    for (__code const char *p = BANNER; *p != 0; ++p) {
        SBUF = *p;
        while (!TI) {
        }
        TI = 0;
    }
    for (;;) {
    }
}
