#!/usr/bin/env bash
# Builds Korvale's packages for another machine, on this one:
#
#   packaging/cross-build.sh arm64    Debian arm64: Raspberry Pi OS 64-bit, Debian on a Pi 3, 4 or 5
#   packaging/cross-build.sh armhf    Debian armhf (ARMv7): Raspberry Pi OS 32-bit on a Pi 2 or later
#
# Each target installs what it needs (through sudo when not root), builds
# in build-TARGET/, runs the tests it can there and leaves the packages in
# build-TARGET/package/. Further options go to the target's script
# (packaging/cross/debian.sh --help); another target is a script of its own
# in packaging/cross/, named after it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
    sed -n '2,12s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
    echo "targets: arm64 armhf$(cd "$here/cross" && ls *.sh 2>/dev/null | sed -n 's/^\(.*\)\.sh$/ \1/p' |
        grep -v '^ debian$' | tr -d '\n')"
}

target=${1:-}
case "$target" in
    arm64|armhf) exec "$here/cross/debian.sh" "$@" ;;
    -h|--help) usage; exit 0 ;;
    "") usage >&2; exit 2 ;;
esac
if [ "$target" != debian ] && [ -f "$here/cross/$target.sh" ]; then
    shift
    exec bash "$here/cross/$target.sh" "$@"
fi
echo "cross-build.sh: unknown target \"$target\"" >&2
usage >&2
exit 2
