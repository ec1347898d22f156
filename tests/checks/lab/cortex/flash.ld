/* 32 KB of flash at 0x08000000 and 8 KB of RAM, as on a small Cortex-M part. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 32K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 8K
}
ENTRY(reset)
SECTIONS
{
    .vectors : { KEEP(*(.vectors)) } > FLASH
    .text : { *(.text*) *(.rodata*) _data_image = ALIGN(4); } > FLASH
    .data : AT(_data_image) { _data = .; *(.data*) _data_end = .; } > RAM
    .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
}
