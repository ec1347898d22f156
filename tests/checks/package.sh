#!/bin/sh
# The Debian package, one check a call:
#   package.sh build BUILD_DIR DEB_DIR    makes it with cpack, under umask 077
#   package.sh contents DEB_DIR           its files, their modes and owners, its Depends
#   package.sh lintian DEB_DIR            no error or warning from lintian
#   package.sh depends BUILD_DIR DEB_DIR  a dpkg-shlibdeps that gives no dependencies makes
#                                         cpack fail, and no package is left
#   package.sh unpacked DEB_DIR EXAMPLES  unpacked into a folder of its own, the tools write
#                                         the examples' bytes and man finds both pages
#   package.sh installed DEB_DIR EXAMPLES installed with dpkg into a throwaway root in DEB_DIR,
#                                         used from there and removed again; the machine's own
#                                         packages are never touched
set -eu
. "$(dirname "$0")/need.sh"
fail() { echo "$*"; exit 1; }
the_deb() {
    set -- "$1"/hextools_*.deb
    [ $# -eq 1 ] && [ -f "$1" ] || fail "not one package in the folder: $*"
    deb=$1
}
# Runs both tools from BIN on the bundled examples, as example.sh beside this script does.
use_tools() {
    sh "$(dirname "$0")/example.sh" "$2" "$1/hexjoin" "$1/hexscribe" || fail "the tools in $1 failed on the examples"
}

check=$1
shift
case "$check" in
build)
    need cpack dpkg-deb
    rm -rf "$2"
    mkdir -p "$2"
    # A strict umask: the package sets the modes of what it holds itself.
    if ! (cd "$1" && umask 077 && cpack -G DEB -B "$2" >"$2/cpack.log" 2>&1); then
        cat "$2/cpack.log"
        fail "cpack failed"
    fi
    the_deb "$2"
    echo "made $deb"
    ;;
contents)
    need dpkg-deb
    the_deb "$1"
    listing=$(dpkg-deb -c "$deb")
    for file in ./usr/bin/hexjoin ./usr/bin/hexscribe ./usr/share/man/man1/hexjoin.1.gz \
                ./usr/share/man/man1/hexscribe.1.gz ./usr/share/doc/hextools/copyright \
                ./usr/share/doc/hextools/changelog.gz ./usr/share/cmake/hextools/hextools-config.cmake \
                ./usr/share/cmake/hextools/hextools-config-version.cmake \
                ./usr/share/cmake/hextools/hextools-functions.cmake \
                ./usr/share/cmake/hextools/hextools-objcopy.cmake \
                ./usr/share/cmake/hextools/hextools-targets.cmake \
                ./usr/share/cmake/hextools/hextools-targets-release.cmake; do
        printf '%s\n' "$listing" | awk '{print $6}' | grep -qxF "$file" || fail "$deb lacks $file"
    done
    # Folders and programs 755, other files 644, all root's, whatever the umask of the build.
    wrong=$(printf '%s\n' "$listing" | awk '
        $2 != "root/root" { print; next }
        $1 ~ /^d/ { if ($1 != "drwxr-xr-x") print; next }
        $6 ~ /^\.\/usr\/bin\// { if ($1 != "-rwxr-xr-x") print; next }
        $1 != "-rw-r--r--" { print }')
    [ -z "$wrong" ] || fail "wrong modes or owners in $deb:
$wrong"
    depends=$(dpkg-deb -f "$deb" Depends)
    printf '%s\n' "$depends" | grep -qE '^libc6 \(>= [0-9.]+\)$' || fail "the package depends on '$depends', not libc6 alone"
    echo "$deb: contents, modes and Depends ($depends) checked"
    ;;
depends)
    need cpack dpkg-deb
    rm -rf "$2"
    mkdir -p "$2/bin"
    printf '#!/bin/sh\nexit 0\n' >"$2/bin/dpkg-shlibdeps"
    chmod 755 "$2/bin/dpkg-shlibdeps"
    if (cd "$1" && PATH="$2/bin:$PATH" cpack -G DEB -B "$2" >"$2/cpack.log" 2>&1); then
        cat "$2/cpack.log"
        fail "cpack made a package whose dependencies dpkg-shlibdeps did not give"
    fi
    tr -s ' \n' '  ' <"$2/cpack.log" | grep -q 'declares the dependencies "", not the C library' ||
        { cat "$2/cpack.log"; fail "cpack failed without saying why"; }
    set -- "$2"/hextools_*.deb
    [ ! -e "$1" ] || fail "a package without dependencies is left: $1"
    echo "a package with no Depends fails cpack and is not left behind"
    ;;
lintian)
    need lintian
    the_deb "$1"
    status=0
    # Its temporary files (mldbm-elf-*, which it leaves behind) go to a folder of its own here.
    tmp="$1/lintian-tmp"
    rm -rf "$tmp"
    mkdir -p "$tmp"
    log=$(TMPDIR=$tmp lintian --display-info --pedantic --fail-on error,warning "$deb" 2>&1) || status=$?
    rm -rf "$tmp"
    printf '%s\n' "$log" | grep -v '^running with root privileges' || true
    [ "$status" -eq 0 ] || fail "lintian finds errors or warnings in $deb (status $status)"
    ;;
unpacked)
    need dpkg-deb man
    the_deb "$1"
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    dpkg-deb -x "$deb" "$root"
    use_tools "$root/usr/bin" "$2"
    for tool in hexjoin hexscribe; do
        page=$(man -M "$root/usr/share/man" -w "$tool")
        [ "$page" = "$root/usr/share/man/man1/$tool.1.gz" ] || fail "man finds '$page' for $tool"
    done
    echo "$deb: unpacked into a folder of its own, the tools and pages work from there"
    ;;
installed)
    # Installed with dpkg into a throwaway root of its own in the build folder, used there and
    # removed again: the machine's own packages are never touched, and runs at once do not meet.
    need dpkg man
    the_deb "$1"
    root="$1/installed-root"
    rm -rf "$root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    # dpkg wants ldconfig and start-stop-daemon on the PATH, which for an ordinary user on
    # Debian holds neither /usr/sbin nor /sbin: each is looked for there too.
    path=$PATH
    for program in ldconfig start-stop-daemon; do
        command -v "$program" >/dev/null && continue
        for dir in /usr/local/sbin /usr/sbin /sbin; do
            [ -x "$dir/$program" ] && { path="$path:$dir"; break; }
        done
    done
    in_root() {
        PATH=$path dpkg --root="$root" --force-not-root --force-script-chrootless --force-depends --log=/dev/null "$@"
    }
    in_root -i "$deb" >"$root.log" 2>&1 || { cat "$root.log"; fail "dpkg could not install $deb into $root"; }
    dpkg-query --root="$root" -W -f='${Status}' hextools | grep -q 'ok installed' || fail "dpkg does not show hextools installed in $root"
    use_tools "$root/usr/bin" "$2"
    for tool in hexjoin hexscribe; do
        case "$(man -M "$root/usr/share/man" -w "$tool")" in "$root"/usr/share/man/man1/"$tool".1*) ;; *) fail "no $tool page in $root/usr/share/man" ;; esac
    done
    in_root -r hextools >>"$root.log" 2>&1 || { cat "$root.log"; fail "dpkg could not remove hextools from $root"; }
    for file in usr/bin/hexjoin usr/bin/hexscribe usr/share/man/man1/hexjoin.1.gz usr/share/man/man1/hexscribe.1.gz; do
        [ ! -e "$root/$file" ] || fail "$file is left in $root after removal"
    done
    rm -rf "$root" "$root.log"
    echo "$deb: installed into $root with dpkg, used and removed"
    ;;
*) echo "usage: package.sh build|contents|depends|lintian|unpacked|installed ..." >&2; exit 2 ;;
esac
