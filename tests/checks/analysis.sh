#!/bin/sh
# analysis.sh clang-tidy BUILD_DIR SOURCE_DIR FILE: clang-tidy's bugprone, cert, clang-analyzer
#   and performance checks on FILE and the headers of SOURCE_DIR/tools it includes, with the
#   build's own compile commands; any finding fails.
# analysis.sh cppcheck SOURCE_DIR: cppcheck on everything in tools/, the Windows half too.
# analysis.sh clang-format SOURCE_DIR: every C++ file of tools/ and tests/ is as clang-format
#   makes it by the house style in SOURCE_DIR/.clang-format; the files that are not are named.
# A finding that is wrong for the code is suppressed where it stands, with its reason.
set -eu
. "$(dirname "$0")/need.sh"
case "$1" in
clang-tidy)
    need clang-tidy
    clang-tidy -p "$2" --quiet --header-filter="^$3/tools/" --warnings-as-errors='*' \
        --checks='-*,bugprone-*,cert-*,clang-analyzer-*,performance-*' "$4"
    ;;
cppcheck)
    need cppcheck
    tools="$2/tools"
    set --  # every part's folder is on the include path
    for part in "$tools"/*/ "$tools"/*/*/; do [ -d "$part" ] && set -- "$@" -I "${part%/}"; done
    cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr --quiet \
        --error-exitcode=1 "$@" "$tools"
    ;;
clang-format)
    need clang-format
    cd "$2"
    status=0
    for file in tools/*/*.h tools/*/*.cpp tools/*/*/*.h tools/*/*/*.cpp tests/*.h tests/*.cpp tests/*/*.h tests/*/*.cpp; do
        [ -f "$file" ] || continue
        clang-format --style=file "$file" | cmp -s - "$file" || { echo "not formatted: $file (clang-format -i $file)"; status=1; }
    done
    exit "$status"
    ;;
*) echo "usage: analysis.sh clang-tidy BUILD_DIR SOURCE_DIR FILE | cppcheck SOURCE_DIR | clang-format SOURCE_DIR" >&2; exit 2 ;;
esac
