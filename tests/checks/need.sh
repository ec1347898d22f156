# Sourced by the checks beside it:
#   skip REASON      ends the check with status 77, which CTest shows as skipped
#   need PROGRAM...  skips the check when one of the programs is not installed
skip() { echo "skipped: $*"; exit 77; }
need() {
    for program in "$@"; do command -v "$program" >/dev/null || skip "$program is not installed"; done
}
