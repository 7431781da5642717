# Sourced by the set-up scripts: installs the Debian packages given as arguments when any of
# them is missing (apt-get, through sudo when not root). Only the missing ones are installed.
#
# When another run of apt or dpkg holds the package database (an unattended upgrade, another
# set-up), apt-get waits for it instead of failing at once, for at most VEXAL_APT_LOCK_TIMEOUT
# seconds (600 unless set) over the whole installation; then it fails as apt-get does.

# Runs apt-get with ARGS, waiting for the package locks until DEADLINE (a value of SECONDS).
# apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout); the lock of the package lists
# that "update" takes it does not wait for, so a run that failed on a lock is tried again.
apt_get_waiting() {
    local deadline=$1
    shift
    local log status left
    log=$(mktemp)
    while :; do
        left=$((deadline - SECONDS))
        [ "$left" -lt 0 ] && left=0
        status=0
        # Its messages in English, which the lock's message is looked for in; shown as they come.
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C \
            apt-get -o DPkg::Lock::Timeout="$left" "$@" 2> >(tee "$log" >&2) || status=$?
        wait $!
        if [ "$status" -ne 0 ] && [ "$left" -gt 0 ] && grep -q 'Could not get lock' "$log"; then
            echo "Waiting for another package manager run to finish (${left} s left)" >&2
            sleep $((left < 2 ? left : 2))
            continue
        fi
        rm -f "$log"
        return "$status"
    done
}

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing Debian packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    local deadline=$((SECONDS + ${VEXAL_APT_LOCK_TIMEOUT:-600}))
    apt_get_waiting "$deadline" update -qq &&
        apt_get_waiting "$deadline" install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the programs needs.
BUILD_PACKAGES=(cmake g++ make qt6-base-dev qt6-svg-dev libqt6opengl6-dev
                qt6-qpa-plugins libgl-dev help2man libqcustomplot-dev
                libcurl4-openssl-dev)
# What the package check runs (tools/check_package.sh): the checkers, the window under Xvfb.
PACKAGE_CHECK_PACKAGES=(dpkg-dev lintian desktop-file-utils appstream man-db shared-mime-info file
                        xvfb xauth)
