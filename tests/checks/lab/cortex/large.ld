/* 128 KB of flash at 0x10000000 and 16 KB of RAM, for the program of 70 KB (large.c). */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x10000000, LENGTH = 128K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}
ENTRY(reset)
SECTIONS
{
    .vectors : { KEEP(*(.vectors)) } > FLASH
    .text : { *(.text*) *(.rodata*) } > FLASH
}
