#!/usr/bin/env bash
# korvaled.service as systemd reads it, where no systemd runs (CI):
# "systemd-analyze verify" in a root of its own (the machine's units, the
# unit, the program at /usr/bin/korvaled) must print nothing, and
# "systemd-analyze security --offline=true" must rate it OK, SAFE or
# PERFECT.
#
#   check-unit.sh UNIT KORVALED
#
# Exit status: 0 when both hold, 1 when one does not, 77 without
# systemd-analyze.
set -euo pipefail
unit=$1 program=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed" >&2; exit 77; }
units=/usr/lib/systemd/system
[ -d "$units" ] || units=/lib/systemd/system
root=$(mktemp -d "${TMPDIR:-/tmp}/korvaled-unit.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/lib/systemd" "$root/usr/bin" "$root/bin" "$root/etc"
cp -a "$units" "$root/usr/lib/systemd/system"
cp "$unit" "$root/usr/lib/systemd/system/korvaled.service"
cp "$program" "$root/usr/bin/korvaled"
# ExecReload= names /bin/kill (procps), which verify looks for too.
for kill in /bin/kill /usr/bin/kill; do
    [ ! -x "$kill" ] || { cp "$kill" "$root/bin/kill"; break; }
done

status=0
# The manual page is checked with the package (check-package.sh).
if ! out=$(systemd-analyze verify --man=no --root="$root" korvaled.service 2>&1) || [ -n "$out" ]; then
    echo "FAIL systemd-analyze verify:" >&2
    printf '%s\n' "$out" >&2
    status=1
else
    echo "ok   systemd-analyze verify finds nothing"
fi
security=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1 | tail -n 1)
case "$security" in
    *"exposure level"*" OK"* | *"exposure level"*" SAFE"* | *"exposure level"*" PERFECT"*)
        echo "ok   systemd-analyze security: ${security#→ }" ;;
    *)
        echo "FAIL systemd-analyze security: $security" >&2
        status=1 ;;
esac
exit $status
