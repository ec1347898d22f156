#!/bin/sh
# release.sh SOURCE BUILD DEB_DIR MAINTAINER: the release files that scripts/release makes of
# the commit checked out in SOURCE, made in BUILD/release-check (emptied first) with the
# maintainer of BUILD's package, and checked: the four files and SHA256SUMS; the package the
# same bytes as the one package_build made and the tree tested, in DEB_DIR; the zip's files
# and folders those of package/zip-files, its texts with CR LF line ends, its CMake package
# leading to its programs, and its programs writing the bundled example's bytes under wine64
# (with a wine prefix in BUILD); the tarball holding every file git tracks and nothing more,
# each as it is in SOURCE, and, unpacked on its own, building and passing the tools' tests.
# A tree whose tracked files have changes is skipped: scripts/release makes files of commits.
set -eu
checks=$(cd "$(dirname "$0")" && pwd)
. "$checks/need.sh"
fail() { echo "release: $*"; exit 1; }
[ $# -eq 4 ] || { echo "usage: release.sh SOURCE BUILD DEB_DIR MAINTAINER" >&2; exit 2; }
source=$1 build=$2 deb_dir=$3 maintainer=$4
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
need bash git cmake cpack ctest make dpkg dpkg-deb gzip groff x86_64-w64-mingw32-g++-posix zip unzip \
    sha256sum tar cmp diff "$wine64" "$wineserver"
[ -e "$source/.git" ] || skip "$source is not a git checkout, and scripts/release makes its files of one"
changes=$(git -C "$source" --no-optional-locks status --porcelain --untracked-files=no)
[ -z "$changes" ] || skip "tracked files have changes that are not committed, and scripts/release makes" \
    "its files of a commit alone: $(printf '%s\n' "$changes" | head -n 5 | tr '\n' ' ')"

version=$(cat "$source/VERSION")
name=hextools-$version
check=$build/release-check
dist=$check/dist
rm -rf "$check"
mkdir -p "$check"
umask 022
# Runs a step with its output in release-check/STEP.log, the end of which is shown when it fails.
step() {
    log="$check/$1.log"
    shift
    "$@" >"$log" 2>&1 || { tail -n 60 "$log"; fail "failed: $* (its output is in $log)"; }
}
# Nothing is installed from a test: the programs that scripts/release needs are checked above.
# The release's builds for this machine use the compiler of this tree (CXX, which CMake takes
# where nothing else names one), so that its package is made as the one tested here was: a tree
# built with clang++ is held to a release built with clang++.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$compiler" ] || fail "$build/CMakeCache.txt names no C++ compiler"
step release env HEX_NO_INSTALL=1 CXX="$compiler" "$source/scripts/release" --maintainer "$maintainer" \
    --work "$check/work" "$dist"

deb=hextools_${version}_$(dpkg --print-architecture).deb
files=$(printf '%s\n' SHA256SUMS "$name-win64.zip" "$name.tar.gz" "$deb" | LC_ALL=C sort)
[ "$(cd "$dist" && LC_ALL=C ls -A)" = "$files" ] || fail "wrong files made: $(ls -A "$dist" | tr '\n' ' ')"
[ "$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort)" = "$(printf '%s\n' "$files" | grep -vx SHA256SUMS)" ] ||
    fail "SHA256SUMS does not list the three other files: $(cat "$dist/SHA256SUMS")"
(cd "$dist" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not hold"
set -- "$deb_dir"/hextools_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "not one package in $deb_dir: $*"
cmp "$dist/$deb" "$1" || fail "the release's package, built with $compiler, is not the one this tree built and tested ($1)"

# The zip: the files package/zip-files names, under one top folder, and no other entry.
grep -v -e '^#' -e '^$' "$source/package/zip-files" | sed "s|^|$name-win64/|" | LC_ALL=C sort >"$check/zip.want"
unzip -Z1 "$dist/$name-win64.zip" | LC_ALL=C sort >"$check/zip.made"
diff "$check/zip.want" "$check/zip.made" || fail "the zip's entries (>) are not those of package/zip-files (<)"
unzip -q "$dist/$name-win64.zip" -d "$check/zip"
zip=$check/zip/$name-win64
# The zip's CMake package, found through its folder, names the zip's programs.
step zip-package cmake -S "$checks/functions" -B "$check/zip-package" -DCMAKE_PREFIX_PATH="$zip"
grep -rqF "$zip/hexjoin.exe" "$check/zip-package/CMakeFiles" ||
    fail "the zip's CMake package does not lead to its programs"
cr=$(printf '\r')
backspace=$(printf '\b')
for text in "$zip"/*.txt; do
    if [ ! -s "$text" ] || LC_ALL=C grep -q -v "$cr\$" "$text" || LC_ALL=C grep -q "$backspace" "$text"; then
        fail "$(basename "$text") is empty, has a line without CR LF, or overstrikes"
    fi
done
tr -d '\r' <"$zip/README.txt" | cmp - "$source/README.md" || fail "README.txt is not README.md with CR LF"
tr -d '\r' <"$zip/LICENSE.txt" | cmp - "$source/LICENSE" || fail "LICENSE.txt is not LICENSE with CR LF"
for tool in hexjoin hexscribe; do
    grep -q "^SYNOPSIS$cr\$" "$zip/$tool.txt" || fail "$tool.txt is not its page"
done

# wine64 with the address space laid out the same each run where the host allows it, as the
# Windows build's test emulator does, in a prefix of this tree's own, set up once. Its server
# and background programs are started here with their output away from this test's, whose
# pipe they would hold open until they end, and are ended with the test.
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
# $wine is a command with its arguments, split where it is used.
wine=$wine64
if command -v setarch >/dev/null && setarch -R true 2>/dev/null; then wine="setarch -R $wine64"; fi
[ -f "$WINEPREFIX/system.reg" ] || $wine wineboot --init >/dev/null 2>&1 </dev/null
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wineserver" -p </dev/null >/dev/null 2>&1
$wine wineboot >/dev/null 2>&1 </dev/null
step example sh "$checks/example.sh" "$source/examples" "$zip/hexjoin.exe" "$zip/hexscribe.exe" $wine
"$wineserver" -k 2>/dev/null || true
trap - EXIT
echo "release: the zip's programs write and print the example's bytes under wine64"

# The tarball: every file git tracks, each as it is here, but the source date that git
# archive writes into package/source-date-epoch, which is the commit's.
tarball=$check/tarball
mkdir -p "$tarball"
tar -xzf "$dist/$name.tar.gz" -C "$tarball"
[ "$(ls -A "$tarball")" = "$name" ] || fail "the tarball has not the one top folder $name: $(ls -A "$tarball" | tr '\n' ' ')"
unpacked=$tarball/$name
(cd "$unpacked" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$check/tarball.made"
git -C "$source" ls-files -z | tr '\0' '\n' | LC_ALL=C sort >"$check/tarball.want"
diff "$check/tarball.want" "$check/tarball.made" || fail "the tarball's files (>) are not those git tracks (<)"
while IFS= read -r file; do
    [ "$file" = package/source-date-epoch ] || cmp -s "$unpacked/$file" "$source/$file" || echo "$file"
done <"$check/tarball.want" >"$check/tarball.differ"
[ ! -s "$check/tarball.differ" ] || fail "files in the tarball differ from the source's: $(cat "$check/tarball.differ")"
[ "$(cat "$unpacked/package/source-date-epoch")" = "$(git -C "$source" log -1 --format=%ct)" ] ||
    fail "the tarball's package/source-date-epoch is not the commit's date: $(cat "$unpacked/package/source-date-epoch")"
# On its own: no git repository above it is seen, as none is where the tarball is unpacked.
export GIT_CEILING_DIRECTORIES="$tarball"
jobs=$(nproc)
step tarball-configure cmake -S "$unpacked" -B "$check/tarball-build" -DCMAKE_BUILD_TYPE=Release -DHEX_TESTS=ON \
    -DHEX_WERROR=ON
# The tools and the tools' tests alone: the rest is built and run from the source tree.
step tarball-build cmake --build "$check/tarball-build" -j "$jobs" --target hex_tools_tests
step tarball-ctest ctest --test-dir "$check/tarball-build" -L "unit|tools" -j "$jobs" --no-tests=error \
    --output-on-failure
echo "release: the tarball holds what git tracks, and builds and passes the tools' tests on its own:" \
    "$(grep 'tests passed' "$check/tarball-ctest.log")"
