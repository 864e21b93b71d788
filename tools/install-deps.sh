#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# when any is missing. Uses sudo when not run as root.
#
#   tools/install-deps.sh              building and running
#   tools/install-deps.sh --test       and every test
#   tools/install-deps.sh --cross ARCH and cross-building for ARCH (arm64,
#                                      armhf) with Debian's multiarch, its
#                                      tests under qemu-user and its packages
#                                      checked (packaging/cross-build.sh)
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-charts-dev qt6-serialport-dev libgl-dev  # Qt Serial Port: KISS TNCs on a serial line
    libqt6sql6-sqlite             # Qt SQL's SQLite driver: the station database
    fonts-dejavu-core fonts-liberation2   # metric stand-ins for the Windows fonts
)
cross=""
if [ "${1:-}" = "--cross" ]; then
    cross=${2:?"usage: $0 --cross ARCH"}
fi
if [ "${1:-}" = "--test" ]; then
    packages+=(
        direwolf                      # a real engine for the end-to-end test
        tshark                        # captures checked by the tool people read them with (also capinfos)
        xvfb xauth x11-apps x11-utils imagemagick  # the screenshot check and start-up figure
        xdotool                       # opens the dialogs for their pictures
        clang-14 libclang-rt-14-dev   # sanitizers and fuzzing
        dpkg-dev file lintian         # cpack -G DEB, its dpkg-shlibdeps, Debian's package checker
        desktop-file-utils appstream  # validators of the desktop entry and AppStream data
        dbus-daemon                   # a private session bus for the alerts' notification test
    )
fi

# The target's libraries and headers, beside this machine's: Debian's Qt
# development packages are Multi-Arch "same", and the code generators
# (qt6-base-dev-tools) come from this machine's architecture. Qt Charts
# needs Qt OpenGL's CMake files, which nothing pulls in without Recommends.
target_packages=()
if [ -n "$cross" ]; then
    packages+=(
        crossbuild-essential-"$cross"  # the cross compiler and the target's C library
        qemu-user-static               # the target's tests, run under emulation
        dpkg-dev file lintian          # cpack -G DEB, its dpkg-shlibdeps, Debian's package checker
        tshark                         # tests read captures with it
    )
    for p in qt6-base-dev qt6-charts-dev qt6-serialport-dev libqt6opengl6-dev libgl-dev \
             libqt6sql6-sqlite; do
        target_packages+=("$p:$cross")
    done
fi

missing_from() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}
mapfile -t missing < <(missing_from "${packages[@]}")
mapfile -t missing_target < <(missing_from "${target_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_target[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing_target[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx "$cross"; then
    echo "Adding the architecture $cross"
    $sudo dpkg --add-architecture "$cross"
fi
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# Without Recommends: the target needs no fonts, themes or documentation.
if [ ${#missing_target[@]} -gt 0 ]; then
    echo "Installing: ${missing_target[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_target[@]}"
fi
