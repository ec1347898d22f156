#!/bin/sh
# start_record.sh HEXJOIN: a boot loader that ends in a start-address record (type 03, or type
# 05), or begins with an extended linear address record of 0 (type 04, as vendor IDEs write
# it), is refused, and the README's recipe, objcopy with --set-start 0, turns it into a file
# that hexjoin merges with an application, as if the record had never been there.
set -eu
. "$(dirname "$0")/need.sh"
need objcopy
hexjoin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
crlf() { printf '%s\r\n' "$@"; }
crlf :10700000000102030405060708090A0B0C0D0E0F08 :10701000101112131415161718191A1B1C1D1E1FF8 >data
crlf :1000000011111111111111111111111111111111E0 :00000001FF >app.hex
{ cat data; crlf :00000001FF; } >plain.hex
"$hexjoin" -s32k want.hex plain.hex app.hex >/dev/null
for record in :040000030000700089 :040000050000700087 :020000040000FA; do
    case $record in
    :020000040000FA) { crlf "$record"; cat data; crlf :00000001FF; } >boot.hex ;;
    *) { cat data; crlf "$record" :00000001FF; } >boot.hex ;;
    esac
    if "$hexjoin" -s32k rom.hex boot.hex app.hex >out 2>err; then
        echo "a boot loader with $record was taken as it is"; exit 1
    fi
    [ "$(cat err)" = "$(printf 'boot.hex: unknown record type\r')" ] || { echo "unexpected message:"; cat err; exit 1; }
    objcopy -I ihex -O ihex --set-start 0 boot.hex boot-clean.hex
    "$hexjoin" -s32k rom.hex boot-clean.hex app.hex >out
    [ "$(tr -d '\r' <out)" = "$(printf 'boot-clean.hex: 32 bytes read\napp.hex: 16 bytes read\nrom.hex: 48 bytes written')" ] ||
        { echo "unexpected report:"; cat out; exit 1; }
    cmp rom.hex want.hex
done
echo "objcopy --set-start 0 drops the start-address and extended address records; the merge then holds both files"
