#!/bin/sh
# functions.sh BUILD HEXJOIN HEXSCRIBE: the package's functions, from the build tree BUILD,
# on the small project in functions/. Their values reach the tools as the tools' own
# decimal options (the image equals the one the tools write when run by hand), and every
# value or call that is wrong stops the configure with its message.
set -eu
. "$(dirname "$0")/need.sh"
need cmake make cmp
fail() { echo "functions: $*"; exit 1; }
build=$1 hexjoin=$2 hexscribe=$3
project="$(cd "$(dirname "$0")" && pwd)/functions"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

configure() {
    rm -rf "$work/build"
    cmake -S "$project" -B "$work/build" -Dhextools_DIR="$build" "$@" >"$work/log" 2>&1
}

# Values as a firmware project writes them, and the options that the tools take for them.
while IFS='|' read -r text_args rom_args scribe join; do
    configure -DTEXT_ARGS="$text_args" -DROM_ARGS="$rom_args" || { cat "$work/log"; fail "$text_args $rom_args refused"; }
    cmake --build "$work/build" >"$work/log" 2>&1 || { cat "$work/log"; fail "$text_args $rom_args: the build failed"; }
    # shellcheck disable=SC2086 # the options are words
    "$hexscribe" $scribe "$project/text.txt" "$work/text.hex" >/dev/null
    # shellcheck disable=SC2086
    "$hexjoin" $join "$work/rom.hex" "$work/text.hex" >/dev/null
    cmp "$work/build/rom.hex" "$work/rom.hex" || fail "$text_args $rom_args: not the image of $scribe, $join"
done <<'CASES'
ADDRESS;0x8010|SIZE;0x100;OFFSET;0x8000;FILL;0|-a32784|-s256 -o32768 -f0
ADDRESS;33800|SIZE;1k;OFFSET;33k;FILL;0xAA|-a33800|-s1024 -o33792 -f170
|SIZE;0x00000000000010000|-a0|-s65536
ADDRESS;0xFFF0|SIZE;16;OFFSET;65520;FILL;255|-a65520|-s16 -o65520 -f255
CASES

# Wrong values and calls; CMake wraps a message's lines, which are joined again here.
while IFS='|' read -r text_args rom_args elf message; do
    if configure -DTEXT_ARGS="$text_args" -DROM_ARGS="$rom_args" ${elf:+-DELF_INPUT="$elf"}; then
        fail "$text_args $rom_args was taken"
    fi
    tr -s ' \n' '  ' <"$work/log" | grep -qF "$message" || { cat "$work/log"; fail "$text_args $rom_args: not \"$message\""; }
done <<'CASES'
|OFFSET;0x10000||hextools_add_rom(rom): OFFSET "0x10000" is out of range: give 0 to 65535 (0xFFFF), decimal, 0x hex, or k for 1024 as in 32k
|OFFSET;64k||OFFSET "64k" is out of range
|OFFSET;-1||OFFSET "-1" is not a number
|FILL;256||hextools_add_rom(rom): FILL "256" is out of range: give 0 to 255 (0xFF), decimal or 0x hex
|FILL;0x100||FILL "0x100" is out of range
|FILL;1k||FILL "1k" is not a number (decimal or 0x hex)
|SIZE;0x10000000000000000||SIZE "0x10000000000000000" is out of range
|SIZE;99999999999||SIZE "99999999999" is out of range
ADDRESS;0x10000|||hextools_add_text_rom(text): ADDRESS "0x10000" is out of range: give 0 to 65535 (0xFFFF), decimal or 0x hex
ADDRESS;1k|||ADDRESS "1k" is not a number (decimal or 0x hex)
ADDRESS|||hextools_add_text_rom(text): no value given for ADDRESS
|SIZE;1k;STRAY||hextools_add_rom(rom): unknown arguments: STRAY
|SIZE;1k|/bin/true|hextools_add_rom(rom): the input elf is a target, and turning it into Intel HEX needs objcopy, which this project has not found
CASES
echo "the functions' values reach the tools as their own options; every wrong one stops the configure with its message"
