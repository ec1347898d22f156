#!/bin/sh
# pages.sh lint PAGE: the page renders without a warning from groff or mandoc.
# pages.sh synopsis PROGRAM PAGE README: the page's synopsis and a line of the README are the
# program's usage line.
# pages.sh version VERSION README: the README names the version that the file VERSION holds.
set -eu
. "$(dirname "$0")/need.sh"
case "$1" in
lint)
    need groff mandoc
    warnings=$(groff -ww -z -man "$2" 2>&1)
    [ -z "$warnings" ] || { echo "groff warns about $2:"; echo "$warnings"; exit 1; }
    mandoc -T lint "$2"
    ;;
synopsis)
    need groff
    # The usage text goes to standard error, as a run without arguments prints it.
    usage=$("$2" 2>&1 | tr -d '\r' | sed -n 2p)
    [ -n "$usage" ] || { echo "$2 printed no usage line"; exit 1; }
    page=$(groff -man -Tascii -P-cbou -rcR=1 -rLL=200n "$3" | sed -n '/^SYNOPSIS/{n;p}' | sed 's/^ *//; s/  */ /g')
    [ "$page" = "$usage" ] || { echo "$3: synopsis '$page' is not the usage text '$usage'"; exit 1; }
    grep -qxF "$usage" "$4" || { echo "$4 lacks the usage line '$usage'"; exit 1; }
    ;;
version)
    version=$(cat "$2")
    grep -qxF "Version $version" "$3" || { echo "$3 lacks the line 'Version $version'"; exit 1; }
    ;;
*) echo "usage: pages.sh lint PAGE | synopsis PROGRAM PAGE README | version VERSION README" >&2; exit 2 ;;
esac
