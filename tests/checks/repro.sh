#!/bin/sh
# repro.sh SOURCE BUILD DEB_DIR WORK PROGRAM... -- CMAKE_ARG...: two builds of the same source,
# in two folders and at two times, give the same bytes. The first is BUILD, the tree tested:
# its PROGRAMs and the package that package_build made in DEB_DIR under umask 077. The second
# is made now in WORK/build-two (WORK is emptied first), configured with the CMAKE_ARGs that
# build it as BUILD was built, and packed under umask 022. Every time stamp in the package is
# the source date, and no source or build path is in the package's texts or the programs.
set -eu
. "$(dirname "$0")/need.sh"
need cmake cpack dpkg-deb tar ar gzip cmp date
fail() { echo "repro: $*"; exit 1; }
usage() { echo "usage: repro.sh SOURCE BUILD DEB_DIR WORK PROGRAM... -- CMAKE_ARG..." >&2; exit 2; }
[ $# -ge 5 ] || usage
source=$1 one=$2 deb_dir=$3 work=$4
shift 4
# The programs by their place in the tree, which is the same in both.
programs=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    case "$1" in "$one"/*) ;; *) fail "$1 is not in $one" ;; esac
    programs="$programs
${1#"$one"/}"
    shift
done
[ $# -gt 0 ] && [ -n "$programs" ] || usage
shift
two=$work/build-two

rm -rf "$work"
mkdir -p "$work"
umask 022
# Runs a step with its output in WORK/STEP.log, shown when it fails.
step() {
    log="$work/$1.log"
    shift
    "$@" >"$log" 2>&1 || { cat "$log"; fail "failed: $*"; }
}
step configure cmake -S "$source" -B "$two" -DHEX_TESTS=OFF "$@"
step build cmake --build "$two" -j "$(nproc)"
step cpack sh -c 'cd "$1" && cpack -G DEB -B "$1"' sh "$two"

while IFS= read -r program; do
    [ -z "$program" ] || cmp "$one/$program" "$two/$program" || fail "two builds differ in $program"
done <<EOF
$programs
EOF
set -- "$deb_dir"/hextools_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "not one package in $deb_dir: $*"
tested=$1
set -- "$two"/hextools_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "not one package in $two: $*"
deb=$1
cmp "$deb" "$tested" ||
    fail "two builds differ in the package ($tested made under umask 077, $deb under 022)"

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    epoch=$SOURCE_DATE_EPOCH
elif [ -e "$source/.git" ]; then
    need git
    epoch=$(git -C "$source" log -1 --format=%ct)
else
    epoch=$(cat "$source/package/source-date-epoch")
fi
want=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
# The members go to files first: tar may stop reading at the archive's end, and a writer cut
# short by that fails the pipe.
dpkg-deb --fsys-tarfile "$deb" >"$work/data.tar"
dpkg-deb --ctrl-tarfile "$deb" >"$work/control.tar"
for member in data control; do
    TZ=UTC tar -tv --full-time -f "$work/$member.tar" >"$work/$member.list"
done
awk '{print $4, $5}' "$work/data.list" "$work/control.list" >"$work/stamps"
# ar shows its members' times to the minute: the seconds are taken from the source date.
TZ=UTC ar tv "$deb" >"$work/ar.list"
awk '{print $4, $5, $7, $6}' "$work/ar.list" | while read -r month day year time; do
    date -u -d "$month $day $year $time" '+%Y-%m-%d %H:%M:'"${want##*:}"
done >>"$work/stamps"
[ "$(sort -u "$work/stamps")" = "$want" ] ||
    fail "package time stamps are not the source date $want: $(sort -u "$work/stamps" | tr '\n' ' ')"

dpkg-deb -x "$deb" "$work/unpacked"
zcat "$work/unpacked"/usr/share/man/man1/*.gz "$work/unpacked"/usr/share/doc/hextools/changelog.gz >"$work/texts"
# grep's status: 0, a path was found; 1, none was; anything else, the file could not be read.
no_paths() {
    for file in "$@"; do
        found=0
        grep -a -q -F -e "$source" -e "$one" -e "$two" -e build-two "$file" || found=$?
        [ "$found" -eq 1 ] || fail "a source or build path is in $file (grep status $found)"
    done
}
no_paths "$work/texts" "$work/unpacked"/usr/bin/*
while IFS= read -r program; do
    [ -z "$program" ] || no_paths "$two/$program"
done <<EOF
$programs
EOF
echo "repro: two builds give the same programs and package, dated $want"
