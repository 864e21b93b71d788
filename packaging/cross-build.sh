#!/usr/bin/env bash
# Builds Korvale for another system, on this Debian machine:
#
#   packaging/cross-build.sh windows [--test]   64-bit Windows: a portable zip
#                                                and an installer, in
#                                                build-windows/
#
# Each target installs what it needs (through sudo when not root) and is a
# script of its own in packaging/cross/, named after it; further options go
# to that script (packaging/cross/windows.sh --help).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
    sed -n '2,11s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
}

target=${1:-}
case "$target" in
    -h | --help) usage; exit 0 ;;
    "") usage >&2; exit 2 ;;
esac
if [ -f "$here/cross/$target.sh" ] && [[ "$target" =~ ^[a-z0-9]+$ ]]; then
    shift
    exec bash "$here/cross/$target.sh" "$@"
fi
echo "cross-build.sh: unknown target \"$target\"" >&2
usage >&2
exit 2
