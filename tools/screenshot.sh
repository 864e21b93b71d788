#!/usr/bin/env bash
# Takes a picture of Korvale's main window as it looks with traffic coming
# in: runs korvale on a virtual X display (Xvfb) in a scratch folder, with
# korvale-engine-sim on a free port as its engine, waits until packets are
# logged and saves the window as a PNG, whose path it prints.
#
# Exit status: 0 with the picture taken, 1 when the window or the packets
# never show up (or a step fails), 2 on bad usage, 77 when Xvfb or
# ImageMagick's import is missing (CTest reports the test as skipped).

set -euo pipefail

usage() {
    cat <<EOF
Usage: $0 [--korvale PATH] [--sim PATH] [--out FILE.png] [--title TEXT] [--packets N] [--timeout SECONDS]

  --korvale    korvale executable (default: build/bin/korvale of this repository)
  --sim        korvale-engine-sim executable (default: beside korvale)
  --out        where to save the picture (default: screenshot.png beside korvale)
  --title      title of the window to take (default: "Korvale Velmora [v0.2] x64")
  --packets    records to wait for in the log first (default: 5)
  --timeout    seconds to wait for the window, and again for the packets (default: 30)
EOF
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
korvale="$here/../build/bin/korvale"
sim=""
out=""
title="Korvale Velmora [v0.2] x64"
packets=5
timeout=30

while [ $# -gt 0 ]; do
    case "$1" in
        --korvale) korvale=$2; shift 2 ;;
        --sim) sim=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --title) title=$2; shift 2 ;;
        --packets) packets=$2; shift 2 ;;
        --timeout) timeout=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "screenshot.sh: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
    esac
done

[ -n "$sim" ] || sim="$(dirname "$korvale")/korvale-engine-sim"
[ -n "$out" ] || out="$(dirname "$korvale")/screenshot.png"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

for tool in xvfb-run import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "screenshot.sh: skipped: $tool is not installed (packages xvfb, imagemagick)" >&2
        exit 77
    fi
done
for program in "$korvale" "$sim"; do
    if [ ! -x "$program" ]; then
        echo "screenshot.sh: $program is missing; build the project first" >&2
        exit 1
    fi
done

# The rest runs on the virtual display that xvfb-run starts for it.
if [ -z "${KORVALE_SCREENSHOT_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" \
        env KORVALE_SCREENSHOT_DISPLAY=1 bash "${BASH_SOURCE[0]}" \
        --korvale "$korvale" --sim "$sim" --out "$out" --title "$title" \
        --packets "$packets" --timeout "$timeout"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvale-screenshot.XXXXXX")
sim_pid=""
korvale_pid=""
cleanup() {
    [ -z "$korvale_pid" ] || kill "$korvale_pid" 2>/dev/null || true
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "screenshot.sh: $*" >&2
    if [ -s "$scratch/korvale.out" ]; then
        echo "--- korvale's output:" >&2
        tail -n 20 "$scratch/korvale.out" >&2
    fi
    exit 1
}

# The simulator picks a free port and names it on its first line.
"$sim" --host 127.0.0.1 --port 0 --rate 5 --quiet >"$scratch/sim.out" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\)$/\1/p' "$scratch/sim.out")
    [ -n "$port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || fail "the engine simulator did not start: $(cat "$scratch/sim.out")"

# korvale keeps settings.ini and log/ beside its executable, so it runs as
# a copy in the scratch folder.
cp "$korvale" "$scratch/korvale"
printf '[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=%s\r\n' "$port" >"$scratch/settings.ini"
(cd "$scratch" && exec env QT_QPA_PLATFORM=xcb ./korvale >"$scratch/korvale.out" 2>&1) &
korvale_pid=$!

window_shown() {
    xwininfo -name "$title" >/dev/null 2>&1
}
if ! command -v xwininfo >/dev/null 2>&1; then
    # Without xwininfo, import itself tells whether the window is there.
    window_shown() {
        import -window "$title" "$scratch/probe.png" >/dev/null 2>&1
    }
fi

deadline=$((SECONDS + timeout))
until window_shown; do
    kill -0 "$korvale_pid" 2>/dev/null || fail "korvale ended before its window appeared"
    [ "$SECONDS" -lt "$deadline" ] || fail "no window titled \"$title\" appeared within ${timeout} s"
    sleep 0.2
done

# korvale connects at its first attempt, about five seconds after it starts.
records() {
    local log
    log=$(ls "$scratch"/log/*.log 2>/dev/null | head -n 1)
    [ -n "$log" ] || { echo 0; return; }
    grep -c 'UTC'$'\r''$' "$log" || true
}
deadline=$((SECONDS + timeout))
until [ "$(records)" -ge "$packets" ]; do
    kill -0 "$korvale_pid" 2>/dev/null || fail "korvale ended before $packets packets were logged"
    [ "$SECONDS" -lt "$deadline" ] || fail "fewer than $packets packets logged within ${timeout} s"
    sleep 0.2
done

# Let the window paint the latest packets and counters.
sleep 1
import -window "$title" "$out" || fail "import could not save the window to $out"
[ -s "$out" ] || fail "$out is empty"

kill -TERM "$korvale_pid"
wait "$korvale_pid" || fail "korvale did not end cleanly on SIGTERM"
korvale_pid=""
echo "$out"
