#!/bin/sh
# example.sh EXAMPLES HEXJOIN HEXSCRIBE [RUNNER ...]: runs both tools, under RUNNER when one is
# given (wine64 for the Windows programs), on the bundled example in a fresh folder, as the
# README shows it, and compares the files they write and what they print with those in
# EXAMPLES/expected. Any difference, or a tool that fails, fails the check.
set -eu
examples=$1 hexjoin=$2 hexscribe=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples"/*.hex "$examples"/*.txt "$work"
cd "$work"
"$@" "$hexjoin" -s32k -o32k -f0 rom.hex boot.hex app.hex >join.out || { echo "example: $hexjoin failed"; exit 1; }
"$@" "$hexscribe" -a0x7F00 banner.txt banner.hex >scribe.out || { echo "example: $hexscribe failed"; exit 1; }
for file in rom.hex banner.hex join.out scribe.out; do
    cmp "$file" "$examples/expected/$file" || { echo "example: $file is not examples/expected/$file"; exit 1; }
done
echo "example: $hexjoin and $hexscribe write and print what examples/expected holds"
