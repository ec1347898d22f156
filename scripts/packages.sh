# Installs the Debian packages named as arguments that are not installed yet: with apt-get as
# root, through sudo otherwise. Sourced by the other scripts.
#
# Where neither can be done (not root, no sudo), or HEX_NO_INSTALL is set (--no-install), nothing
# is installed: without HEX_NO_INSTALL the script stops before anything is built with the one
# line that installs what is missing and status 2; with it, the run goes on with what is there,
# and the checks that need more skip, each saying what it lacks.
install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" == *'ok installed' ]] || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ -n "${HEX_NO_INSTALL:-}" ]; then
        echo "Not installing (--no-install): ${missing[*]}; the checks that need them skip"
        return 0
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "These Debian packages are missing, and this user can install nothing (not root, no sudo):" >&2
            echo "  ${missing[*]}" >&2
            echo "Install them as root, then run this again (or run it with --no-install):" >&2
            echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
            exit 2
        fi
        sudo=(sudo)
    fi
    echo "Installing from the Debian package archive: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
