#!/bin/sh
# recipes.sh README PAGE FIRMWARE BUILD: the build recipes of the README, run as printed on
# the sample firmware's files in FIRMWARE, with the tools and package of the build tree
# BUILD.
#   - The Make recipe (the make block after its marker; hexjoin's page PAGE prints the same)
#     makes the expected image; a second make does nothing; touching the banner text
#     rebuilds the banner and the image; a merge that fails keeps the old image and the next
#     make runs it again; where avr-gcc is installed, an application given as an ELF file
#     goes through the recipe's objcopy rule into the same image, and one with initialised
#     data and data in the other memory spaces goes in with the one and without the others,
#     its EEPROM image as avr-objcopy writes it; a program past the 64 KB space stops the rule;
#     with standard output hidden, make shows the line the README prints; where sdcc is
#     installed, the 8051 image from its .ihx file is the sample's.
#   - The CMake example (the cmake block after its marker) makes the expected image; where
#     avr-gcc is installed, the cross-compiled example with its toolchain file builds, with
#     the boot loader in the image and the EEPROM image as avr-objcopy writes it.
set -eu
. "$(dirname "$0")/need.sh"
need make cmake cmp
fail() { echo "recipes: $*"; exit 1; }
readme=$1 page=$2 firmware=$3 build=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The fenced block of LANGUAGE that follows the line MARKER.
block() {
    awk -v marker="$2" -v fence="\`\`\`$3" '
        $0 == marker { armed = 1; next }
        armed && $0 == fence { inside = 1; next }
        inside && $0 == "```" { exit }
        inside { print }' "$1"
}
block "$readme" '<!-- The Make recipe; a test runs it as printed. -->' make >"$work/Makefile"
[ -s "$work/Makefile" ] || fail "no Make recipe in $readme"
# The page's copy, with the roff escapes undone.
awk '/^\.\\" The recipe, as the README prints it too/ { armed = 1; next }
     armed && /^\.EX$/ { inside = 1; next }
     inside && /^\.EE$/ { exit }
     inside { print }' "$page" | sed 's/\\-/-/g; s/\\e/\\/g' >"$work/page.mk"
cmp "$work/Makefile" "$work/page.mk" || fail "$page prints another Make recipe than $readme"

# Make, with the tools of the build tree.
mkdir "$work/make"
cp "$work/Makefile" "$firmware/app.hex" "$firmware/boot.hex" "$firmware/banner.txt" "$work/make/"
tools="HEXJOIN=$build/tools/hexjoin HEXSCRIBE=$build/tools/hexscribe"
domake() { (cd "$work/make" && make $tools "$@") >"$work/make.log" 2>&1; }
domake || { cat "$work/make.log"; fail "make failed"; }
cmp "$work/make/rom.hex" "$firmware/expected/rom.hex" || fail "make's image is not the expected one"
domake || { cat "$work/make.log"; fail "the second make failed"; }
grep -q "'rom.hex' is up to date" "$work/make.log" || { cat "$work/make.log"; fail "the second make did work"; }
touch "$work/make/banner.txt"
domake || { cat "$work/make.log"; fail "make after a touch failed"; }
[ "$(grep -c 'hexscribe\|hexjoin' "$work/make.log")" -eq 2 ] || { cat "$work/make.log"; fail "a touched banner did not rebuild both images"; }
cp -p "$work/make/rom.hex" "$work/rom.before"
cp "$work/make/app.hex" "$work/app.hex"
{ head -n 1 "$work/app.hex"; printf ':016F0000AAE6\r\n'; tail -n +2 "$work/app.hex"; } >"$work/make/app.hex"
for attempt in first second; do
    if domake; then fail "the $attempt make with a conflict succeeded"; fi
    grep -q 'banner.hex: conflict at address 0x6F00' "$work/make.log" || { cat "$work/make.log"; fail "no conflict message"; }
    cmp "$work/make/rom.hex" "$work/rom.before" || fail "the $attempt failed make changed rom.hex"
done
# With standard output hidden, make shows its own line alone, as the README prints it.
shown=$(grep -o 'make: \*\*\* \[Makefile:[0-9]*: rom.hex\] Error 1' "$readme" | head -n 1)
[ -n "$shown" ] || fail "the README shows no line of make for a failed merge"
(cd "$work/make" && make -s $tools >/dev/null 2>"$work/make.err") && fail "make -s with a conflict succeeded"
[ "$(cat "$work/make.err")" = "$shown" ] || { cat "$work/make.err"; fail "make -s does not show the README's line: $shown"; }
cp "$work/app.hex" "$work/make/app.hex"
if command -v avr-gcc >/dev/null && command -v avr-objcopy >/dev/null; then
    rm "$work/make/app.hex"
    avr-gcc -mmcu=atmega328p -Os -o "$work/make/app.elf" "$firmware/src/app.c"
    domake OBJCOPY=avr-objcopy OBJDUMP=avr-objdump || { cat "$work/make.log"; fail "make from app.elf failed"; }
    grep -q 'sections=$(avr-objdump -h app.elf) && removed=.* && avr-objcopy -O ihex --set-start 0 $removed app.elf app.hex' "$work/make.log" || { cat "$work/make.log"; fail "app.elf did not go through objcopy"; }
else
    echo "(avr-gcc is not installed: the objcopy rule is not tried)"
    domake
fi
cmp "$work/make/rom.hex" "$firmware/expected/rom.hex" || fail "make's image after the conflict is not the expected one"
# A program with data in the other memory spaces (EEPROM, fuses, lock bits, signature and a
# section of its own, all above 64 KB): its HEX file holds the program alone, as avr-objcopy
# writes it without those sections, and merges; its EEPROM image is avr-objcopy's.
if command -v avr-gcc >/dev/null && command -v avr-objcopy >/dev/null && command -v avr-objdump >/dev/null; then
    mkdir "$work/spaces"
    cp "$work/Makefile" "$work/make/boot.hex" "$work/make/banner.txt" "$work/spaces/"
    avr-gcc -mmcu=atmega328p -Os -o "$work/spaces/app.elf" "$(dirname "$0")/lab/programs/app.c"
    (cd "$work/spaces" && make $tools OBJCOPY=avr-objcopy OBJDUMP=avr-objdump rom.hex app.eep) >"$work/make.log" 2>&1 ||
        { cat "$work/make.log"; fail "make of a program with data in other memory spaces failed"; }
    avr-objcopy -O ihex --set-start 0 -R .eeprom -R .fuse -R .lock -R .signature -R .lab_marker \
        "$work/spaces/app.elf" "$work/spaces/app.want"
    cmp "$work/spaces/app.hex" "$work/spaces/app.want" || fail "the recipe's app.hex is not the program and its initialised data"
    grep -q '5AA53CC3' "$work/spaces/app.hex" || fail "the recipe's app.hex lacks the program's initialised data"
    avr-objcopy -j .eeprom --change-section-lma .eeprom=0 -O ihex "$work/spaces/app.elf" "$work/spaces/eep.want"
    cmp "$work/spaces/app.eep" "$work/spaces/eep.want" || fail "the recipe's app.eep is not avr-objcopy's EEPROM image"
    grep -q '^:08000000' "$work/spaces/app.eep" || fail "the program has no EEPROM data"
    # A program of 75 KB for an ATmega2560 stops the rule, naming the section and its
    # addresses, and leaves no HEX file for hexjoin to refuse.
    avr-gcc -mmcu=atmega2560 -Os -o "$work/spaces/big.elf" "$(dirname "$0")/lab/large/big.c"
    if (cd "$work/spaces" && make $tools OBJCOPY=avr-objcopy OBJDUMP=avr-objdump big.hex) >"$work/make.log" 2>&1; then
        fail "the recipe took a program past the 64 KB space"
    fi
    grep -q '^big.elf: the section .text spans 0x00000000 to 0x00012[0-9A-F]\{3\}, past the 64 KB program space that hexjoin serves$' "$work/make.log" ||
        { cat "$work/make.log"; fail "not the recipe's message for a program past the space"; }
    [ ! -e "$work/spaces/big.hex" ] || fail "the recipe left a HEX file of a program past the space"
    # Without its objdump, the rule fails instead of leaving the other spaces in.
    rm "$work/spaces/app.hex"
    if (cd "$work/spaces" && make $tools OBJCOPY=avr-objcopy OBJDUMP=no-such-objdump app.hex) >"$work/make.log" 2>&1; then
        fail "the recipe made app.hex without objdump"
    fi
fi

# The 8051 image, from sdcc's .ihx file as it is: the sample's image.
if command -v sdcc >/dev/null; then
    mkdir "$work/mcs51"
    cp "$work/Makefile" "$firmware/src/monitor.c" "$firmware/banner.txt" "$work/mcs51/"
    (cd "$work/mcs51" && make $tools mcs51.hex) >"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make mcs51.hex failed"; }
    cmp "$work/mcs51/mcs51.hex" "$firmware/expected/mcs51.hex" || fail "make's 8051 image is not the expected one"
else
    echo "(sdcc is not installed: the 8051 rules are not tried)"
fi

# The CMake example, with the package of the build tree.
mkdir "$work/cmake"
block "$readme" '<!-- The CMake example; a test builds it as printed. -->' cmake >"$work/cmake/CMakeLists.txt"
[ -s "$work/cmake/CMakeLists.txt" ] || fail "no CMake example in $readme"
cp "$firmware/app.hex" "$firmware/boot.hex" "$firmware/banner.txt" "$work/cmake/"
(cd "$work/cmake" && cmake -S . -B build -Dhextools_DIR="$build" && cmake --build build) >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "the CMake example failed"; }
cmp "$work/cmake/build/rom.hex" "$firmware/expected/rom.hex" || fail "the CMake example's image is not the expected one"

# The cross-compiled example and its toolchain file, with the package of the build tree, on an
# application with EEPROM data, fuses, lock bits and a signature: the image holds the
# application and the boot loader at 0x7000, and the EEPROM image is avr-objcopy's.
if command -v avr-gcc >/dev/null && command -v avr-objcopy >/dev/null; then
    mkdir "$work/cross"
    block "$readme" '<!-- The cross-compiled example; a test builds it as printed. -->' cmake >"$work/cross/CMakeLists.txt"
    block "$readme" '<!-- Its toolchain file; the test uses it as printed. -->' cmake >"$work/cross/avr-gcc.cmake"
    [ -s "$work/cross/CMakeLists.txt" ] && [ -s "$work/cross/avr-gcc.cmake" ] || fail "no cross-compiled example in $readme"
    cp "$(dirname "$0")/lab/programs/app.c" "$(dirname "$0")/lab/programs/boot.c" "$firmware/banner.txt" "$work/cross/"
    (cd "$work/cross" && cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=avr-gcc.cmake -Dhextools_DIR="$build" &&
        cmake --build build) >"$work/cross.log" 2>&1 || { cat "$work/cross.log"; fail "the cross-compiled example failed"; }
    grep -q '^:107000' "$work/cross/build/rom.hex" || fail "the cross-compiled example's image lacks the boot loader"
    avr-objcopy -j .eeprom --change-section-lma .eeprom=0 -O ihex "$work/cross/build/app" "$work/cross/eep.want"
    cmp "$work/cross/build/app.eep" "$work/cross/eep.want" || fail "the cross-compiled example's EEPROM image is not avr-objcopy's"
    # Without NO_CMAKE_FIND_ROOT_PATH, a package in a prefix of the host is not found, with
    # the message the README prints beside the example; with it, it is.
    mkdir "$work/rooted"
    sed 's/ NO_CMAKE_FIND_ROOT_PATH//' "$work/cross/CMakeLists.txt" >"$work/rooted/CMakeLists.txt"
    cp "$work/cross/avr-gcc.cmake" "$work/cross/app.c" "$work/cross/boot.c" "$work/cross/banner.txt" "$work/rooted/"
    (cd "$work/rooted" && cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=avr-gcc.cmake -DCMAKE_PREFIX_PATH="$build") >"$work/rooted.log" 2>&1 &&
        fail "the cross-compiled example found the package without NO_CMAKE_FIND_ROOT_PATH"
    sed -n '/^CMake Error at CMakeLists.txt:5 (find_package):$/,/^```$/p' "$readme" | sed '$d' >"$work/rooted.want"
    [ -s "$work/rooted.want" ] || fail "the README prints no message for a missing NO_CMAKE_FIND_ROOT_PATH"
    grep -A3 '^CMake Error' "$work/rooted.log" | diff "$work/rooted.want" - || fail "not the README's message without NO_CMAKE_FIND_ROOT_PATH"
    (cd "$work/cross" && cmake -S . -B prefixed -DCMAKE_TOOLCHAIN_FILE=avr-gcc.cmake -DCMAKE_PREFIX_PATH="$build") >"$work/rooted.log" 2>&1 ||
        { cat "$work/rooted.log"; fail "the cross-compiled example did not find the package in a prefix"; }
fi
echo "the README's Make recipe and CMake examples, run as printed, make the expected images"
