#!/bin/sh
# The sample firmware project of examples/firmware, built through the CMake package, one way
# a call:
#   firmware.sh build GENERATOR SOURCE EXAMPLE [WHERE]  the package from SOURCE: "tree:DIR" (a
#                     build tree), "prefix:BUILD" (BUILD installed into a prefix), "deb:DIR"
#                     (the package in DIR, unpacked), "add_subdirectory:SRC" or
#                     "FetchContent:SRC" (hextools' source, built as a part of the firmware)
#   firmware.sh compilers GENERATOR BUILD EXAMPLE       BUILD installed, and the inputs built
#                     from their C sources with avr-gcc and sdcc, through the sample's own
#                     toolchain file
#   firmware.sh badsize BUILD EXAMPLE                   a bad ROM_SIZE stops the configure
# Every build is made in a copy of the sample in a folder whose path holds spaces, and checks:
# the images are the expected bytes; a second build does no work; touching one input
# rebuilds that image alone; an input with a conflict fails the build with hexjoin's message
# in the build's output, keeps the old image, and the next build runs the merge again.
set -eu
. "$(dirname "$0")/need.sh"
need cmake cmp
fail() { echo "firmware: $*"; exit 1; }

how=$1
generator="Unix Makefiles"
case "$how" in
build|compilers) [ $# -eq 4 ] || exit 2; generator=$2 source=$3 example=$4 ;;
badsize) [ $# -eq 3 ] || exit 2; source=$2 example=$3 ;;
*) echo "usage: firmware.sh build|compilers|badsize ..." >&2; exit 2 ;;
esac
case "$generator" in Ninja) need ninja ;; *) need make ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample="$work/firmware sample"
build="$work/build of it"
cp -R "$example" "$sample"

# The package: the CMake argument that finds it, or the vendoring project that builds it;
# and the folder the images are written to.
project=$sample
out=$build
install_into() {
    cmake --install "$1" --prefix "$2" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install failed"; }
}
case "$how:$source" in
build:tree:*) with="-Dhextools_DIR=${source#tree:}" ;;
build:prefix:*)
    install_into "${source#prefix:}" "$work/the prefix"
    # The install writes into the folders that the README names, and no other.
    wrote=$(cd "$work/the prefix" && find . -type f | sed 's|^\./||; s|/[^/]*$||' | sort -u)
    named=$(tr '\n' ' ' <"$(dirname "$0")/../../README.md" | grep -o 'From source, into a prefix of your choice ([^)]*)' |
            grep -o '`[^`]*`' | tr -d '`' | sort -u)
    [ "$wrote" = "$named" ] || fail "the install writes into $(echo $wrote), the README names $(echo $named)"
    with="-DCMAKE_PREFIX_PATH=$work/the prefix" ;;
build:deb:*)
    need dpkg-deb
    set -- "${source#deb:}"/hextools_*.deb
    [ $# -eq 1 ] && [ -f "$1" ] || fail "not one package: $*"
    dpkg-deb -x "$1" "$work/unpacked deb"
    with="-DCMAKE_PREFIX_PATH=$work/unpacked deb/usr" ;;
build:add_subdirectory:*|build:FetchContent:*)
    project="$(cd "$(dirname "$0")" && pwd)/vendored"
    out="$build/firmware"
    with="-DVENDOR=${source%%:*}" ;;
compilers:*)
    need avr-gcc avr-objcopy sdcc
    install_into "$source" "$work/the prefix"
    with="-DCMAKE_PREFIX_PATH=$work/the prefix" ;;
badsize:*) with="-Dhextools_DIR=$source" ;;
*) fail "unknown package source $source" ;;
esac

configure() {
    if [ "$project" = "$sample" ]; then
        cmake -S "$project" -B "$build" -G "$generator" "$with" "$@" >"$work/configure.log" 2>&1
    else
        cmake -S "$project" -B "$build" -G "$generator" "$with" -DHEXTOOLS_SOURCE="${source#*:}" \
            -DFIRMWARE="$sample" "$@" >"$work/configure.log" 2>&1
    fi
}
configured() { configure "$@" || { cat "$work/configure.log"; fail "configure failed"; }; }
# Builds, with what it printed in $work/build.log; fails when the build does.
run_build() { cmake --build "$build" >"$work/build.log" 2>&1; }
built() { run_build || { cat "$work/build.log"; fail "the build failed"; }; }
same_images() {
    for image in rom.hex mcs51.hex; do
        cmp "$out/$image" "$sample/expected/$image" || fail "$image differs from the expected image ($1)"
    done
}

case "$how" in
badsize)
    # CMake wraps a message's lines: they are joined again before they are looked at.
    over='more than 64 KB: the tools serve a program space of at most 64 KB (0x10000 bytes)'
    for case in '0:out of range: give 1 to 65536 (0x10000)' "65537:$over" "65k:$over" \
                "256k:$over, that of 8- and 16-bit parts; a part with a larger one, such as an ATmega2560 with 256 KB, is not served: make its image with its toolchain's objcopy and a tool of 32-bit addresses such as srec_cat. A part whose program space of at most 64 KB starts above 0xFFFF (a Cortex-M flash at 0x08000000) gives that start as BASE" \
                "0x10001:$over" \
                '32m:not a number (decimal, 0x hex, or k for 1024 as in 32k)' '0x:not a number'; do
        size=${case%%:*}
        if configure -DROM_SIZE="$size"; then fail "ROM_SIZE $size was taken"; fi
        tr -s ' \n' '  ' <"$work/configure.log" |
            grep -qF "hextools_add_rom(avr_rom): SIZE \"$size\" is ${case#*:}" ||
            { cat "$work/configure.log"; fail "not the message for ROM_SIZE $size"; }
    done
    configured -DROM_SIZE=0x8000
    built
    same_images "ROM_SIZE 0x8000"
    echo "a bad ROM_SIZE stops the configure with its message; 0x8000 is taken"
    exit 0 ;;
compilers) configured -DFIRMWARE_FROM_SOURCE=ON -DCMAKE_TOOLCHAIN_FILE="$sample/cmake/avr-gcc.cmake" ;;
build) configured ;;
esac

built
same_images "the first build"

# A second build does no work.
touch "$work/stamp"
built
if grep -E 'Merging|Writing the text image|Converting|Generating|Building|Linking' "$work/build.log"; then
    fail "a second build did work"
fi
[ "$(find "$out" -name '*.hex' -newer "$work/stamp")" = "" ] || fail "a second build wrote images"

# Touching one input rebuilds its image and nothing else.
if [ "$how" = compilers ]; then input="$sample/src/boot.c"; else input="$sample/boot.hex"; fi
touch "$input"
built
grep -q 'Merging the ROM image .*rom.hex' "$work/build.log" || { cat "$work/build.log"; fail "touching $input did not rebuild rom.hex"; }
if grep -E 'Merging the ROM image .*mcs51|Writing the text image' "$work/build.log"; then fail "touching $input rebuilt more than rom.hex"; fi

if [ "$how" = compilers ]; then
    echo "the inputs built from their sources by avr-gcc and sdcc give the expected images"
    exit 0
fi

# A conflict fails the build, shows the message, keeps the old image, and is tried again.
cp -p "$out/rom.hex" "$work/rom.before"
cp -p "$sample/app.hex" "$work/app.hex"
{ head -n 1 "$work/app.hex"; printf ':016F0000AAE6\r\n'; tail -n +2 "$work/app.hex"; } >"$sample/app.hex"
for attempt in first second; do
    if run_build; then cat "$work/build.log"; fail "the $attempt build with a conflict succeeded"; fi
    grep -q 'banner.hex: conflict at address 0x6F00' "$work/build.log" ||
        { cat "$work/build.log"; fail "the $attempt build's output lacks the conflict message"; }
    cmp "$out/rom.hex" "$work/rom.before" || fail "the $attempt failed build changed rom.hex"
done
cp "$work/app.hex" "$sample/app.hex"
built
same_images "the conflict mended"
echo "$generator, $source: the images, a build with no work, one input touched, a conflict kept out"
