#!/bin/bash
# The logic of the test command (scripts/test) that its own runs cannot show, one check a call:
#   test_command.sh install SOURCE  install_missing (scripts/packages.sh) for a user who can
#                                   install nothing, with a dpkg-query of the test's own: the
#                                   one install line names exactly the packages that dpkg does
#                                   not show "ok installed", and the status is 2; with
#                                   HEX_NO_INSTALL the run goes on (status 0) naming them; with
#                                   all installed nothing is said
#   test_command.sh summary SOURCE  scripts/results.py on the JUnit reports of two stages,
#                                   made by ctest: the failed test with the last lines of its
#                                   output and its whole log, then the skips of both stages, each
#                                   with its reason
# Both run in a folder of their own, removed at the end; nothing is installed or run as root.
set -eu
. "$(dirname "$0")/need.sh"
fail() { echo "test command: $*"; exit 1; }
[ $# -eq 2 ] || { echo "usage: test_command.sh install|summary SOURCE" >&2; exit 2; }
check=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$check" in
install)
    # A dpkg-query that shows each package by its name's first word, and an id of a user
    # who is not root; no sudo, no apt-get on the PATH.
    mkdir "$work/bin"
    cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for package; do :; done
case "$package" in
have-*) printf 'install ok installed' ;;
gone-*) printf 'unknown ok not-installed' ;;
removed-*) printf 'deinstall ok config-files' ;;
half-*) printf 'install ok half-configured' ;;
*) echo "dpkg-query: no packages found matching $package" >&2; exit 1 ;;
esac
EOF
    printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
    chmod 755 "$work/bin/dpkg-query" "$work/bin/id"
    # install_missing PACKAGE...: its status, and what it printed in $work/out and $work/err.
    install() {
        local status=0
        env -u HEX_NO_INSTALL ${no_install:+HEX_NO_INSTALL=1} PATH="$work/bin" /bin/bash -c \
            '. "$0/scripts/packages.sh"; install_missing "$@"' "$source" "$@" \
            >"$work/out" 2>"$work/err" || status=$?
        return "$status"
    }
    status=0
    no_install= install have-a gone-b new-c have-d removed-e half-f || status=$?
    [ "$status" -eq 2 ] || fail "a user who can install nothing gets status $status, not 2: $(cat "$work/err")"
    line="  apt-get update && apt-get install -y --no-install-recommends gone-b new-c removed-e half-f"
    grep -qxF -- "$line" "$work/err" ||
        fail "the install line is not '$line':
$(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "it printed on its standard output: $(cat "$work/out")"
    status=0
    no_install=1 install have-a gone-b new-c || status=$?
    [ "$status" -eq 0 ] || fail "with HEX_NO_INSTALL the status is $status, not 0"
    grep -qxF "Not installing (--no-install): gone-b new-c; the checks that need them skip" "$work/out" ||
        fail "with HEX_NO_INSTALL it says: $(cat "$work/out" "$work/err")"
    status=0
    no_install= install have-a have-b || status=$?
    [ "$status" -eq 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ] ||
        fail "with everything installed: status $status, $(cat "$work/out" "$work/err")"
    echo "the install line names the packages dpkg does not show installed, and the status is 2"
    ;;
summary)
    need ctest python3
    # Two stages' trees: in the first a check that fails after 40 lines and one that skips; in
    # the second another that skips, as a GoogleTest test does, and one that passes.
    mkdir -p "$work/one" "$work/two" "$work/logs"
    cat >"$work/one/CTestTestfile.cmake" <<'EOF'
add_test(skipping_check sh -c "echo 'skipped: frobnicate is not installed'; exit 77")
set_tests_properties(skipping_check PROPERTIES SKIP_RETURN_CODE 77)
add_test(failing_check sh -c "seq 1 40; exit 1")
EOF
    cat >"$work/two/CTestTestfile.cmake" <<'EOF'
add_test(Suite.Skipping sh -c "printf '[ RUN      ] Suite.Skipping\nx.cpp:9: Skipped\nneeds a frob of its own\n\n[  SKIPPED ] Suite.Skipping\n'; exit 77")
set_tests_properties(Suite.Skipping PROPERTIES SKIP_RETURN_CODE 77)
add_test(passing true)
EOF
    for tree in one two; do
        ctest --test-dir "$work/$tree" --output-junit "$work/$tree.xml" >/dev/null 2>&1 || true
        [ -f "$work/$tree.xml" ] || fail "ctest wrote no report in $work/$tree"
    done
    python3 "$source/scripts/results.py" "$work/logs" first="$work/one.xml" second="$work/two.xml" >"$work/summary"
    log="$work/logs/failed/first.failing_check.log"
    {
        echo "failed, each with the last lines of its output:"
        echo "  first: failing_check (its whole output: $log)"
        seq 26 40 | sed 's/^/    /'
        echo "skipped, with why:"
        echo "  first: skipping_check: frobnicate is not installed"
        echo "  second: Suite.Skipping: needs a frob of its own"
    } >"$work/want"
    diff "$work/want" "$work/summary" || fail "the summary (>) is not the one wanted (<)"
    seq 1 40 | cmp -s - "$log" || fail "$log does not hold the failed test's whole output"
    echo "the summary shows the failed test's last lines and log, and the skips of both stages with their reasons"
    ;;
*) echo "usage: test_command.sh install|summary SOURCE" >&2; exit 2 ;;
esac
