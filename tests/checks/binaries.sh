#!/bin/sh
# binaries.sh PROGRAM...: each program needs the C library and the loader alone.
set -eu
. "$(dirname "$0")/need.sh"
need ldd
for program in "$@"; do
    libraries=$(ldd "$program")
    others=$(printf '%s\n' "$libraries" | grep -v -E '^\s*(linux-vdso\.so|libc\.so\.6 |/lib(64)?/ld-linux)' || true)
    [ -z "$others" ] || { echo "$program needs more than libc:"; echo "$others"; exit 1; }
    case "$libraries" in *"libc.so.6 "*) ;; *) echo "$program is not linked with libc.so.6"; exit 1 ;; esac
done
