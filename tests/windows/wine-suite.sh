#!/usr/bin/env bash
# The test suite of a Windows build (packaging/cross-build.sh windows), run
# under Wine on this machine by CTest, tests side by side:
#
#   tests/windows/wine-suite.sh --build build-windows [--jobs N]
#
# Each test program runs through packaging/cross/wine-run.sh (the build's
# CMAKE_CROSSCOMPILING_EMULATOR) on the offscreen platform, in the build's
# own Wine prefix, made here when missing. Prints what passed and every
# test function skipped with its reason, as Qt Test gave it.
set -euo pipefail

build=""
jobs=$(nproc)
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$(realpath "$2"); shift ;;
        --jobs) jobs=$2; shift ;;
        *) echo "wine-suite.sh: unknown option \"$1\"" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$build" ] || { echo "wine-suite.sh: --build DIR is needed" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wineprefix.sh"
make_wine_prefix "$build/wineprefix"
trap stop_wine EXIT

start=$(date +%s)
# Under Wine, on a loaded machine, a program started by a test now and then
# takes longer than the test waits for it (seen: korvale.exe registering
# with direwolf, on two cores). A test that fails is run once more; those
# that needed it are named below, so that a test failing for a reason of
# its own still shows.
output=$build/Testing/wine-suite.out
mkdir -p "$(dirname "$output")"
set +e
ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$jobs" --repeat until-pass:2 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
set -e
echo "wine-suite: $(($(date +%s) - start)) s under Wine" >&2
retried=$(sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*\*\*\*(Failed|Timeout|Exception).*/\1/p' "$output" | sort -u)
if [ -n "$retried" ]; then
    echo "wine-suite: failed once, then run again:" $retried >&2
fi

# Qt Test writes "SKIP   : TestX::name(row) reason", then its location.
log=$build/Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
    echo "wine-suite: skipped test functions and why:" >&2
    grep -E '^SKIP   : ' "$log" | sed 's/^SKIP   : /  /' | sort -u >&2 || true
fi
exit "$status"
