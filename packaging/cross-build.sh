#!/usr/bin/env bash
# Builds Korvale's packages for another machine, on this one:
#
#   packaging/cross-build.sh arm64    Debian arm64: Raspberry Pi OS 64-bit, Debian on a Pi 3, 4 or 5
#   packaging/cross-build.sh armhf    Debian armhf (ARMv7): Raspberry Pi OS 32-bit on a Pi 2 or later
#   packaging/cross-build.sh windows  64-bit Windows: a portable zip and an installer
#
# Each target installs what it needs (through sudo when not root), builds
# in build-TARGET/, runs the tests it can there (the Windows suite under
# Wine with --test) and leaves its packages in build-TARGET/package/ (the
# zip and the installer in build-windows/). Further options go to the
# target's script (packaging/cross/debian.sh --help, windows.sh --help).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
    sed -n '2,14s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
    echo "targets: arm64 armhf windows"
}

target=${1:-}
case "$target" in
    arm64|armhf) exec "$here/cross/debian.sh" "$@" ;;
    windows) shift; exec bash "$here/cross/windows.sh" "$@" ;;
    -h|--help) usage; exit 0 ;;
    "") usage >&2; exit 2 ;;
esac
echo "cross-build.sh: unknown target \"$target\"" >&2
usage >&2
exit 2
