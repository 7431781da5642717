# Sourced by the set-up scripts: installs the Debian packages given as arguments when any of
# them is missing (apt-get, through sudo when not root).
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
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# What building the programs needs.
BUILD_PACKAGES=(cmake g++ make qt6-base-dev libqcustomplot-dev qt6-svg-dev libqt6opengl6-dev
                qt6-qpa-plugins libgl-dev help2man)
