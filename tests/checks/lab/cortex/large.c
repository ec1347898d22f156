/* A Cortex-M program of 70 KB for a flash at 0x10000000: more than the 64 KB space. */
#include <stdint.h>

void reset(void);
extern const uint8_t table[70 * 1024];
const uint8_t table[70 * 1024] = {1};
__attribute__((section(".vectors"), used)) static void (*const vectors[2])(void) = {
    (void (*)(void))0x20004000, reset};

void reset(void) {
    volatile uint32_t* const out = (volatile uint32_t*)0x40010C0C;
    for (unsigned n = 0;; n = (n + 1) % sizeof table) *out = table[n];
}
