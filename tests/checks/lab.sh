#!/bin/sh
# lab.sh CPU PACKAGE GENERATOR BUILD SOURCE: the firmware project of lab/, cross-compiled for
# CPU (avr: an ATmega328P with avr-gcc; cortex: a Cortex-M3 with arm-none-eabi-gcc), with the
# package found in the build tree BUILD (PACKAGE found) or the tools' SOURCE vendored into it
# (add_subdirectory, FetchContent), and built with GENERATOR. It checks:
#   avr     every image against the same made by hand with avr-objcopy and the tools of BUILD:
#           the ROM of an application with EEPROM data, fuses, lock bits and a signature, a
#           banner and a boot loader, all defined after the call in another folder, and the
#           application's EEPROM image; under a generator of several configurations, the
#           Debug and the Release images apart; with one configuration, a second build that
#           does no work, an edited text that rebuilds its image and the ROM that merges it
#           (and an edited text that nothing merges, its image alone), OBJCOPY_FLAGS reaching
#           objcopy, a conflict named after the program's target, and the calls that the
#           configure refuses; vendored, a project that enables C++ with the target's CXX,
#           CXXFLAGS and CFLAGS in the environment, a host build of the programs alone, and an
#           edited source of a tool that rebuilds it;
#   cortex  the image at BASE 0x08000000 of the program and a HEX file at its place in flash,
#           against srec_cat's merge of the same with -fill 0xFF 0x08000000 0x08008000, as the
#           README prints it; a HEX file below BASE and a program of 70 KB at BASE 0x10000000
#           stop the build with their addresses; vendored, the host compiler by name;
#   atmega2560  a program of 75 KB stops the build, naming it, its section and its addresses.
set -eu
. "$(dirname "$0")/need.sh"
need cmake cmp
fail() { echo "lab: $*"; exit 1; }
[ $# -eq 5 ] || { echo "usage: lab.sh avr|cortex|atmega2560 found|add_subdirectory|FetchContent GENERATOR BUILD SOURCE" >&2; exit 2; }
cpu=$1 package=$2 generator=$3 tree=$4 source=$5
lab="$(cd "$(dirname "$0")" && pwd)/lab"
case "$generator" in Ninja*) need ninja ;; *) need make ;; esac
case "$cpu" in
avr) need avr-gcc avr-objcopy; toolchain="$source/examples/firmware/cmake/avr-gcc.cmake" ;;
cortex) need arm-none-eabi-gcc arm-none-eabi-objcopy srec_cat; toolchain="$lab/cortex/arm-none-eabi.cmake" ;;
atmega2560) need avr-gcc avr-objcopy; toolchain="$lab/large/atmega2560.cmake" ;;
*) fail "unknown CPU $cpu" ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$package" in
found) with="-Dhextools_DIR=$tree" ;;
add_subdirectory|FetchContent)
    # A copy of what a vendored tree holds of the tools, whose source is edited below.
    mkdir "$work/hextools"
    cp -R "$source/CMakeLists.txt" "$source/VERSION" "$source/cmake" "$source/tools" "$work/hextools/"
    with="-DHEXTOOLS_SOURCE=$work/hextools" ;;
*) fail "unknown package $package" ;;
esac
# A copy, whose texts are edited below.
cp -R "$lab" "$work/lab"
lab="$work/lab"
build="$work/build of the lab"
configure() {
    cmake -S "$lab" -B "$build" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLAB_CPU="$cpu" \
        -DLAB_PACKAGE="$package" "$with" "$@" >"$work/configure.log" 2>&1
}
configured() { configure "$@" || { cat "$work/configure.log"; fail "the configure failed"; }; }
run_build() { cmake --build "$build" "$@" >"$work/build.log" 2>&1; }
built() { run_build "$@" || { cat "$work/build.log"; fail "the build failed"; }; }
# The log's lines that make an image.
made() { grep -E 'Merging|Writing the (text|EEPROM) image|Converting' "$work/build.log" || true; }

# ninja -n ARGS in the build: no step to run.
no_step() {
    ninja -C "$build" -n "$@" >"$work/dry.log" 2>&1 || { cat "$work/dry.log"; fail "ninja -n $* failed"; }
    if grep -E '^\[' "$work/dry.log"; then fail "ninja -n $* after a build has steps to run"; fi
}
# A program past the space: building IMAGE fails with MESSAGE (the section's last address
# from the link), says what the tools serve, and hexjoin never sees a record it refuses.
past_the_space() {
    if run_build --target "$1"; then fail "a program past the space was taken"; fi
    tr -s ' \n' '  ' <"$work/build.log" | grep -qF "$2" || { cat "$work/build.log"; fail "not the message for a program past the space"; }
    tr -s ' \n' '  ' <"$work/build.log" | grep -qF "hexjoin serves a program space of at most 64 KB" ||
        { cat "$work/build.log"; fail "the message for a program past the space does not say what is served"; }
    if grep -E 'unknown record type|bytes read' "$work/build.log"; then fail "hexjoin ran on a program past the space"; fi
}

if [ "$cpu" = atmega2560 ]; then
    configured
    past_the_space large "hextools_add_rom(large): the program big has data outside the image's program space, 0x00000000 to 0x0000FFFF: its section .text spans 0x00000000 to 0x00012"
    echo "atmega2560, $package, $generator: a program of 75 KB stops the build with its section's addresses"
    exit 0
fi

if [ "$cpu" = cortex ]; then
    # The host compiler by name, found on the PATH; one that cannot be found or run stops the
    # configure, naming the variable.
    if [ "$package" != found ]; then
        printf 'not a program\n' >"$work/not-a-compiler"
        while IFS='|' read -r compiler message; do
            if configure -DHEXTOOLS_HOST_CXX_COMPILER="$compiler"; then fail "the host compiler $compiler was taken"; fi
            tr -s ' \n' '  ' <"$work/configure.log" | grep -qF "HEXTOOLS_HOST_CXX_COMPILER \"$compiler\" $message" ||
                { cat "$work/configure.log"; fail "not the message for the host compiler $compiler"; }
        done <<CASES
no-such-c++|is not found on the PATH
$work/not-a-compiler|cannot be run
CASES
        need g++
        configured -DHEXTOOLS_HOST_CXX_COMPILER=g++
        built
        host_cache=$(find "$build" -path '*/host/CMakeCache.txt')
        [ -f "$host_cache" ] && grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$(command -v g++)" "$host_cache" ||
            fail "the host build did not take g++ from the PATH"
    fi
    configured
    built
    # A second build re-checks nothing, and Ninja has no step left.
    built
    if grep -E 'Re-checking|Re-running|for the host|Performing' "$work/build.log"; then fail "a second build re-checked or built the tools"; fi
    no_step
    # srec_cat's merge, the command as the README prints it, in a folder of the two files.
    peer=$(tr '\n' ' ' <"$source/README.md" | grep -o "the same data as \`srec_cat [^\`]*\`" | sed 's/^the same data as .//; s/.$//')
    [ -n "$peer" ] || fail "the README prints no srec_cat command for BASE"
    mkdir "$work/peer"
    arm-none-eabi-objcopy -O ihex "$build/cortex/blink" "$work/peer/blink.hex"
    cp "$lab/cortex/settings.hex" "$work/peer/"
    (cd "$work/peer" && eval "$peer -o ../want.hex -intel") || fail "the README's srec_cat command failed: $peer"
    for image in want:"$work/want.hex" made:"$build/cortex/flash.hex"; do
        srec_cat "${image#*:}" -intel -offset -0x08000000 -o "$work/${image%%:*}.bin" -binary ||
            fail "srec_cat cannot read ${image#*:}"
    done
    cmp "$work/made.bin" "$work/want.bin" || fail "the image at BASE differs from srec_cat's"
    head -n 1 "$build/cortex/flash.hex" | grep -q '^:020000040800F2' ||
        fail "the image does not start with the extended address of 0x08000000"
    # hexjoin's lines name the user's files and the OUTPUT, and a conflict its address in flash.
    touch "$lab/cortex/settings.hex"
    built
    grep -q "^$lab/cortex/settings.hex: 16 bytes read" "$work/build.log" &&
        grep -q "^$build/cortex/flash.hex: [0-9]* bytes written" "$work/build.log" ||
        { cat "$work/build.log"; fail "hexjoin's lines do not name the user's file and the OUTPUT"; }
    cp -p "$build/cortex/flash.hex" "$work/flash.before"
    configured -DLAB_CONFLICT=ON
    if run_build; then fail "a build with a conflict at BASE succeeded"; fi
    grep -q "^$lab/cortex/set_b.hex: conflict at address 0x08007F08" "$work/build.log" ||
        { cat "$work/build.log"; fail "the conflict is not told in the part's addresses"; }
    # (Ninja shows the failed command itself: its lines are left out.)
    if grep -vE '^(FAILED: |cd )' "$work/build.log" | grep -E '_inputs|CMake Error'; then
        fail "the conflict's lines show the package's own files"
    fi
    cmp "$build/cortex/flash.hex" "$work/flash.before" || fail "a build with a conflict changed flash.hex"
    configured -DLAB_CONFLICT=OFF
    # A HEX file below BASE fails the build, named as the user gave it, and keeps the image.
    configured -DLAB_LOW_SETTINGS=ON
    if run_build; then fail "a HEX file below BASE was taken"; fi
    tr -s ' \n' '  ' <"$work/build.log" |
        grep -qF "hextools_add_rom(flash): $lab/cortex/low_settings.hex: data at 0x00007F00 to 0x00007F0F lies outside the image's program space, 0x08000000 to 0x08007FFF" ||
        { cat "$work/build.log"; fail "not the message for a HEX file below BASE"; }
    cmp "$build/cortex/flash.hex" "$work/flash.before" || fail "a failed build changed flash.hex"
    configured -DLAB_LOW_SETTINGS=OFF -DLAB_LARGE=ON
    past_the_space large_flash "hextools_add_rom(large_flash): the program large has data outside the image's program space, 0x10000000 to 0x1000FFFF: its section .text spans 0x10000008 to 0x1001"
    echo "cortex, $package, $generator: the image at BASE 0x08000000 has srec_cat's data"
    exit 0
fi

# The images as made by hand from the programs of configuration folder CONFIG ("" or
# "Debug/"), with OBJCOPY_FLAGS $2, into $work/want.
by_hand() {
    rm -rf "$work/want"
    mkdir "$work/want"
    for program in app boot; do
        # shellcheck disable=SC2086 # the flags are words
        avr-objcopy -O ihex --set-start 0 -R .eeprom -R .fuse -R .lock -R .signature $2 \
            "$build/programs/$1$program" "$work/want/$program.hex"
    done
    "$tree/tools/hexscribe" -a0x6F00 "$lab/roms/banner.txt" "$work/want/banner.hex" >/dev/null
    "$tree/tools/hexjoin" -s32k "$work/want/rom.hex" "$work/want/app.hex" "$work/want/banner.hex" \
        "$work/want/boot.hex" "$lab/roms/version.in" >/dev/null
    avr-objcopy -j .eeprom --change-section-lma .eeprom=0 -O ihex "$build/programs/$1app" "$work/want/app.eep"
}
same_images() {
    by_hand "$1" "${2:-}"
    cmp "$build/roms/$1rom.hex" "$work/want/rom.hex" || fail "$1rom.hex is not the image made by hand"
    cmp "$build/roms/$1app.eep" "$work/want/app.eep" || fail "$1app.eep is not avr-objcopy's EEPROM image"
}

# Vendored tools with a firmware project that enables C++, with the target's compiler and
# flags in the environment, at the configure and at the build: the host build takes none of
# them, and it builds the programs alone, without the tests.
if [ "$package" = add_subdirectory ]; then
    need avr-g++
    export CXX=avr-g++ CXXFLAGS=-mmcu=atmega328p CFLAGS=-mcall-prologues
    configured -DLAB_CXX=ON
    grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*avr-g++$' "$build/CMakeCache.txt" || fail "the lab did not take CXX"
else
    configured
fi
if grep -q 'CMAKE_CONFIGURATION_TYPES:' "$build/CMakeCache.txt"; then
    for config in Debug Release; do
        built --config "$config"
        same_images "$config/"
    done
    cmp -s "$build/programs/Debug/app" "$build/programs/Release/app" && fail "Debug and Release made the same program"
    [ -z "$(find "$build" -name '*$<*')" ] || fail "a folder named after a generator expression: $(find "$build" -name '*$<*')"
    built --config Debug
    [ -z "$(made)" ] || { cat "$work/build.log"; fail "a second Debug build did work"; }
    # The switch of configuration runs no build step of the vendored tools, and nothing is
    # left to do in either.
    if grep -E 'for the host|Performing' "$work/build.log"; then fail "a switch of configuration built the vendored tools again"; fi
    for config in Debug Release; do
        no_step -f "build-$config.ninja"
    done
    echo "avr, $package, $generator: the Debug and the Release images apart, each as made by hand"
    exit 0
fi

built
same_images ""
grep -q '^:08000000' "$work/want/app.eep" || fail "the application has no EEPROM data"
# A second build does no work, nor re-checks or re-runs anything, and Ninja has no step left.
built
[ -z "$(made)" ] || { cat "$work/build.log"; fail "a second build did work"; }
if grep -E 'Re-checking|Re-running|for the host|Performing' "$work/build.log"; then fail "a second build re-checked or built the tools"; fi
case "$generator" in
Ninja) no_step ;;
*Makefiles)
    # make -q on the image's own rule, and the vendored tools' rule: nothing to do.
    (cd "$build" && make -q -f roms/CMakeFiles/rom.dir/build.make roms/rom.hex) || fail "make -q finds roms/rom.hex out of date after a build"
    if [ "$package" = add_subdirectory ]; then
        (cd "$build" && make -q -f package/hextools/CMakeFiles/hextools_host_build.dir/build.make package/hextools/host-built.stamp) ||
            fail "make -q finds the vendored tools out of date after a build"
    fi ;;
esac
if [ "$package" != found ]; then
    [ -z "$(find "$build" -path '*/host/tests' -type d)" ] || fail "the host build configured the tests"
    # An edited source of a vendored tool builds it again, and the images that it makes.
    touch "$work/stamp"
    sleep 1
    printf '// edited\n' >>"$work/hextools/tools/hexjoin/hexjoin.cpp"
    built
    [ -n "$(find "$build" -path '*/host/bin/hexjoin' -newer "$work/stamp")" ] ||
        { cat "$work/build.log"; fail "an edited hexjoin.cpp did not rebuild hexjoin"; }
    made | grep -q 'Merging the ROM image roms/rom.hex' || { cat "$work/build.log"; fail "a rebuilt hexjoin did not merge again"; }
    same_images ""
fi

# An edited text rebuilds its image and the ROM that merges it; one that nothing merges, its
# image alone.
printf 'edited\n' >>"$lab/roms/banner.txt"
built
made | grep -q 'Writing the text image roms/banner.hex' || { cat "$work/build.log"; fail "an edited banner was not written again"; }
made | grep -q 'Merging the ROM image roms/rom.hex' || { cat "$work/build.log"; fail "an edited banner did not rebuild the ROM"; }
same_images ""
printf 'edited\n' >>"$lab/roms/app/notice.txt"
built
[ "$(made)" = "$(made | grep 'Writing the text image roms/notice.hex')" ] && [ -n "$(made)" ] ||
    { cat "$work/build.log"; fail "an edited notice did not rebuild its image alone"; }

# OBJCOPY_FLAGS reach objcopy: the application's own section at 0x6000 leaves the image.
marker=':106000006C6162206D61726B6572'
grep -q "^$marker" "$build/roms/rom.hex" || fail "the application's section at 0x6000 is not in the image"
configured "-DLAB_OBJCOPY_FLAGS=-R;.lab_marker"
built
same_images "" "-R .lab_marker"
if grep -q "^$marker" "$build/roms/rom.hex"; then fail "the section that OBJCOPY_FLAGS leave out is in the image"; fi
configured "-DLAB_OBJCOPY_FLAGS="
built

# A conflict fails the build with hexjoin's message, which names the program's target, and
# keeps the old image.
cp -p "$build/roms/rom.hex" "$work/rom.before"
configured -DLAB_CONFLICT=ON
if run_build; then fail "a build with a conflict succeeded"; fi
grep -q '^boot: conflict at address 0x0000' "$work/build.log" ||
    { cat "$work/build.log"; fail "the conflict is not named after the boot target"; }
cmp "$build/roms/rom.hex" "$work/rom.before" || fail "a failed merge changed rom.hex"
configured -DLAB_CONFLICT=OFF

# Calls that the configure refuses, with their messages (CMake wraps them: joined again).
while IFS='|' read -r option message; do
    if configure -DLAB_SELF_INPUT=OFF -DLAB_UNKNOWN_INPUT=OFF "$option=ON"; then fail "$option was taken"; fi
    tr -s ' \n' '  ' <"$work/configure.log" | grep -qF "$message" || { cat "$work/configure.log"; fail "not \"$message\""; }
done <<'CASES'
-DLAB_SELF_INPUT|hextools_add_rom(self): the input
-DLAB_SELF_INPUT|/roms/self.hex is the OUTPUT itself
-DLAB_UNKNOWN_INPUT|hextools_add_rom(unknown): the input no_such_program is neither a file nor a target
CASES
# A check at the end of the configure names the place of the call, file and line.
for call in 'hextools_add_rom(unknown|-DLAB_UNKNOWN_INPUT=ON|): the input' \
            'hextools_add_eeprom(unknown_eeprom|-DLAB_UNKNOWN_PROGRAM=ON|): the PROGRAM no_such_program is not'; do
    name=${call%%|*} rest=${call#*|}
    line=$(grep -n "$name " "$lab/roms/CMakeLists.txt" | cut -d: -f1)
    configure -DLAB_SELF_INPUT=OFF -DLAB_UNKNOWN_INPUT=OFF "${rest%%|*}" && fail "$name was taken"
    tr -s ' \n' '  ' <"$work/configure.log" | grep -qF "$lab/roms/CMakeLists.txt:$line: $name${rest#*|}" ||
        { cat "$work/configure.log"; fail "the message of $name does not name the call's line $line"; }
done
echo "avr, $package, $generator: the images as made by hand, a build with no work, edited texts," \
    "OBJCOPY_FLAGS, a conflict named after its program and the calls refused"
