/* A Cortex-M program: its vector table at the start of flash, and data that its start copies
   from flash to RAM. */
#include <stdint.h>

extern uint32_t _data, _data_end, _data_image;
void reset(void);

static volatile uint32_t pattern[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
__attribute__((section(".vectors"), used)) static void (*const vectors[2])(void) = {
    (void (*)(void))0x20002000, reset};

void reset(void) {
    const uint32_t* from = &_data_image;
    for (uint32_t* to = &_data; to < &_data_end;) *to++ = *from++;
    volatile uint32_t* const out = (volatile uint32_t*)0x40010C0C;
    for (unsigned n = 0;; n = (n + 1) % 4) *out = pattern[n];
}
