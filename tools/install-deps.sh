#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# when any is missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-charts-dev qt6-serialport-dev libgl-dev  # Qt Serial Port: KISS TNCs on a serial line
    libqt6sql6-sqlite             # Qt SQL's SQLite driver: the station database
    fonts-dejavu-core fonts-liberation2   # metric stand-ins for the Windows fonts
)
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

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
