#!/bin/sh
# example.sh [--in DIR] EXAMPLES HEXJOIN HEXSCRIBE [RUNNER ...]: runs both tools, under RUNNER
# when one is given (wine64 for the Windows programs), on the bundled example as the README
# shows it, prints each command and what it printed, and compares the files the tools write
# and the lines they print with those in EXAMPLES/expected. A tool that fails, or any
# difference, fails the check.
# The run is made in a fresh folder, removed when all is well and kept (its name is printed)
# when not; with --in DIR, in DIR, which is made afresh and always kept.
set -eu
keep=
if [ "${1:-}" = --in ]; then keep=$2; shift 2; fi
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }
examples=$(absolute "$1") hexjoin=$(absolute "$2") hexscribe=$(absolute "$3")
shift 3
if [ -n "$keep" ]; then
    work=$(absolute "$keep")
    rm -rf "$work"
    mkdir -p "$work"
else
    work=$(mktemp -d)
fi
fail() { echo "example: $*; the run is in $work"; exit 1; }
cp "$examples"/*.hex "$examples"/*.txt "$work"
cd "$work"
show() { echo "\$ $*"; }
show hexjoin -s32k -o32k -f0 rom.hex boot.hex app.hex
"$@" "$hexjoin" -s32k -o32k -f0 rom.hex boot.hex app.hex >join.out || { cat join.out; fail "$hexjoin failed"; }
cat join.out
show hexscribe -a0x7F00 banner.txt banner.hex
"$@" "$hexscribe" -a0x7F00 banner.txt banner.hex >scribe.out || { cat scribe.out; fail "$hexscribe failed"; }
cat scribe.out
for file in rom.hex banner.hex join.out scribe.out; do
    cmp "$file" "$examples/expected/$file" || fail "$file is not examples/expected/$file"
done
[ -n "$keep" ] || { cd /; rm -rf "$work"; }
echo "example: the files written and the lines printed are those in examples/expected"
