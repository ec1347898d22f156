#!/bin/sh
# analysis.sh clang-tidy BUILD_DIR SOURCE_DIR FILE: clang-tidy's bugprone, cert, clang-analyzer
#   and performance checks on FILE and the headers of SOURCE_DIR/tools it includes, with the
#   build's own compile commands; any finding fails.
# analysis.sh cppcheck SOURCE_DIR: cppcheck on everything in tools/, the Windows half too.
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
    for part in "$tools"/*/; do set -- "$@" -I "${part%/}"; done
    cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr --quiet \
        --error-exitcode=1 "$@" "$tools"
    ;;
*) echo "usage: analysis.sh clang-tidy BUILD_DIR SOURCE_DIR FILE | cppcheck SOURCE_DIR" >&2; exit 2 ;;
esac
