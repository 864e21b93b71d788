#!/usr/bin/env bash
# Korvale benchmarks: builds korvale, the engine simulator and the bench
# tools in Release (build-bench), measures each figure in turn on this
# machine and prints them with their targets.
#
# The targets of the program's own pace are a floor, far above any real
# channel (a busy 1200-baud channel carries about a frame a second, a
# 9600-baud one under fifty, the worldwide APRS-IS feed a few hundred): they
# keep the speed within a factor of two of what it was when they were set,
# and catch a slip beyond that. The converter's targets are against its
# peers (wc -l, decode_aprs, tshark), a real load.
#
#   bench/run.sh [--no-build] [PART...]
#
# PART is any of drain log full latency memory startup idle convert open views json peers kiss engines map stations
# daemon month (default:
# all, in that order). Nothing runs at the same time as a measurement but the
# simulator feeding it. Every process started here is ended by its id.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KORVALE_BENCH_BUILD:-$ROOT/build-bench}
BIN=$BUILD/bin

DRAIN_FRAMES=10000000
LOG_FRAMES=500000
FULL_FRAMES=200000
LATENCY_RATE=2000
LATENCY_SECONDS=20
MEMORY_FRAMES=1000000
MEMORY_MARK=500000
STARTUP_RUNS=3
IDLE_SECONDS=60
CONVERT_RECORDS=1200000
OPEN_RECORDS=1000000
OPEN_KEEP=10000
VIEWS_FILTER='call:N0CALL-* -flag:any'
# This machine's figures swing by a third from run to run: the raw drain, the
# full program and the window's bursts are each the median of this many runs.
RUNS=3
VIEWS_STATIONS=20000
JSON_RECORDS=300000
PEERS_RECORDS=300000
# Several engines at once: this many simulators, half over AGWPE and half
# over KISS TCP, each at the latency rate, then a million frames in all.
ENGINES=4
# korvaled, and a month of its run in a minute under a fast clock.
MONTH_RATE=2000
MONTH_SECONDS=60
MONTH_DAYS=31.5

# The floor (see above), as ratios to the raw drain of the same run.
FULL_FLOOR=0.05 # the whole program, 3, and with every view shown, 9
LOG_FLOOR=0.1   # the log path, 2
MEMORY_LIMIT_MB=120
# Start-up and idle CPU are held to what they were when the floor was set
# (the median of three runs on a shared 15-core machine, Debian 12, January
# 2027), no worse, give or take the third by which they swing from run to run.
STARTUP_BEFORE_S=0.053
IDLE_BEFORE_PERCENT=0.17
STARTUP_LIMIT_S=$(awk -v b=$STARTUP_BEFORE_S 'BEGIN { printf "%.3f", b * 4 / 3 }')
IDLE_LIMIT_PERCENT=$(awk -v b=$IDLE_BEFORE_PERCENT 'BEGIN { printf "%.2f", b * 4 / 3 }')

build=1
parts=()
for arg in "$@"; do
    case $arg in
    --no-build) build=0 ;;
    drain | log | full | latency | memory | startup | idle | convert | open | views | json | peers | kiss | engines | map | stations | daemon | month) parts+=("$arg") ;;
    *)
        echo "usage: bench/run.sh [--no-build] [drain|log|full|latency|memory|startup|idle|convert|open|views|json|peers|kiss|engines|map|stations|daemon|month]..." >&2
        exit 2
        ;;
    esac
done
((${#parts[@]})) || parts=(drain log full latency memory startup idle convert open views json peers kiss engines map stations daemon month)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvale-bench.XXXXXX")
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

note() { printf '  %s\n' "$*" >&2; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# Ends one process started here, politely first.
stop() {
    local pid=$1
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# key=value output of a tool: value KEY FILE
value() { sed -n "s/^$1=//p" "$2" | head -n1; }

# Starts the simulator on a free port: sets SIM_PID, SIM_PORT and SIM_ERR
# (its progress, which names the moment the first frame goes out).
start_sim() {
    local out=$WORK/sim.$RANDOM
    SIM_ERR=$out.err
    "$BIN/korvale-engine-sim" --port 0 "$@" >"$out.out" 2>"$SIM_ERR" &
    SIM_PID=$!
    PIDS+=("$SIM_PID")
    for _ in $(seq 100); do
        SIM_PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$out.out")
        [[ -n $SIM_PORT ]] && return 0
        sleep 0.05
    done
    echo "the simulator did not start" >&2
    exit 1
}

# A copy of the program in a folder of its own, with settings.ini naming
# the simulator: prints the folder.
program_dir() {
    local dir
    dir=$(mktemp -d "$WORK/korvale.XXXXXX")
    cp "$BIN/korvale" "$dir/"
    printf '[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=%s\r\n' "$1" >"$dir/settings.ini"
    echo "$dir"
}

# Starts the program from its folder, with any further arguments: sets
# K_PID. The platform comes from the caller's QT_QPA_PLATFORM / DISPLAY.
start_korvale() {
    local dir=$1
    shift
    "$dir/korvale" "$@" >"$dir/stdout.txt" 2>"$dir/stderr.txt" &
    K_PID=$!
    PIDS+=("$K_PID")
}

fmt() { printf '%.0f' "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
pass() { if awk "BEGIN { exit !($1) }"; then echo PASS; else echo MISS; fi; }

declare -A R # results

if ((build)); then
    echo "building in $BUILD ..." >&2
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVALE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$BUILD" -j2 --target korvale korvale-engine-sim korvale-bench-drain korvale-bench-logwatch \
        korvale-bench-intake korvale-convert korvale-bench-makelog korvale-bench-measure korvale-bench-load \
        korvaled korvale-bench-ready korvale-bench-month >/dev/null
    cmake --build "$BUILD" -j2 --target korvale-bench-map >/dev/null
fi
TITLE=$(sed -n 's/^KORVALE_MAIN_WINDOW_TITLE:INTERNAL=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
[ -n "$TITLE" ] || { echo "bench/run.sh: no configured build in $BUILD" >&2; exit 1; }

# Of runs given as "NUMBER MORE..." arguments, keeps the middle one by its
# number as R[name_field] for each field named, and the numbers alone, in
# order, as R[name_all].
keep_middle_run() { # name "field..." runs...
    local name=$1 fields=$2 field i=0
    shift 2
    local -a values
    read -r -a values <<<"$(printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p")"
    for field in $fields; do
        R[${name}_$field]=${values[i++]}
    done
    R[${name}_all]=$(printf '%s\n' "$@" | cut -d' ' -f1 | sort -n | paste -sd' ')
}

# 1. Raw drain: a plain-socket client that registers and throws bytes away.
bench_drain() {
    R[drain_load]=$(load)
    local i runs=()
    for ((i = 1; i <= RUNS; ++i)); do
        start_sim --rate 0 --count "$DRAIN_FRAMES" --quiet
        "$BIN/korvale-bench-drain" "$SIM_PORT" "$DRAIN_FRAMES" >"$WORK/drain.$i.txt"
        stop "$SIM_PID"
        runs+=("$(value frames_per_s "$WORK/drain.$i.txt") $(value mb_per_s "$WORK/drain.$i.txt")")
    done
    keep_middle_run drain "fps mbs" "${runs[@]}"
    # The same drain over a burst as short as those of 3 and 9: the feed
    # (the simulator and TCP's buffers) takes tens of milliseconds to reach
    # its pace, which a short burst cannot hide.
    local short=()
    for ((i = 1; i <= RUNS; ++i)); do
        start_sim --rate 0 --count "$FULL_FRAMES" --quiet
        "$BIN/korvale-bench-drain" "$SIM_PORT" "$FULL_FRAMES" >"$WORK/drain-short.$i.txt"
        stop "$SIM_PID"
        short+=("$(value frames_per_s "$WORK/drain-short.$i.txt")")
    done
    keep_middle_run drain_short fps "${short[@]}"
}

# 2. Log path: the real main window with the monitor's drawing off; the
# median of RUNS runs. The same with the capture off, as the log path ran
# before there was a capture.
log_runs() { # name intake-arguments...
    local name=$1 i runs=()
    shift
    for ((i = 1; i <= RUNS; ++i)); do
        start_sim --rate 0 --count "$LOG_FRAMES" --quiet
        QT_QPA_PLATFORM=offscreen "$BIN/korvale-bench-intake" --mode log --port "$SIM_PORT" --frames "$LOG_FRAMES" \
            "$@" >"$WORK/$name.$i.txt" 2>"$WORK/$name.$i.err"
        stop "$SIM_PID"
        runs+=("$(value frames_per_s "$WORK/$name.$i.txt") $(value frames_per_read "$WORK/$name.$i.txt") $(value cpu_ns_per_frame "$WORK/$name.$i.txt")")
    done
    keep_middle_run "$name" "fps fpr cpu" "${runs[@]}"
}
bench_log() {
    R[log_load]=$(load)
    log_runs log
    log_runs log_nocap --no-capture
}

# 3. Full program: the korvale executable, drawing and logging every frame.
# Timed from the simulator's "raw frames on" (it sends the first frame right
# after writing that line) to the moment the log holds every record; the
# median of RUNS runs, as its single runs swing as much as the drain's.
bench_full() {
    R[full_load]=$(load)
    local i s dir fps runs=()
    for ((i = 1; i <= RUNS; ++i)); do
        start_sim --rate 0 --count "$FULL_FRAMES"
        dir=$(program_dir "$SIM_PORT")
        QT_QPA_PLATFORM=offscreen start_korvale "$dir"
        "$BIN/korvale-bench-logwatch" --log-dir "$dir/log" --records "$FULL_FRAMES" --pid "$K_PID" \
            --sim-stderr "$SIM_ERR" --timeout 90 >"$WORK/full.$i.txt"
        stop "$K_PID"
        stop "$SIM_PID"
        s=$(value seconds_from_first_frame "$WORK/full.$i.txt")
        fps=$(awk -v n="$FULL_FRAMES" -v s="$s" 'BEGIN { printf "%.0f", n / s }')
        s=$(value seconds_from_log_nonempty "$WORK/full.$i.txt")
        runs+=("$fps $(awk -v n="$FULL_FRAMES" -v s="$s" 'BEGIN { printf "%.0f", (n - 1) / s }')")
    done
    keep_middle_run full "fps fps_log" "${runs[@]}"
}

# 4. Responsiveness: a 10 ms timer in the real window's event loop while the
# simulator sends a steady rate and the monitor draws.
bench_latency() {
    start_sim --rate "$LATENCY_RATE" --quiet
    R[latency_load]=$(load)
    QT_QPA_PLATFORM=offscreen "$BIN/korvale-bench-intake" --mode latency --port "$SIM_PORT" \
        --seconds "$LATENCY_SECONDS" >"$WORK/latency.txt" 2>"$WORK/latency.err"
    stop "$SIM_PID"
    for k in late_median_ms late_p99_ms late_max_ms frames_per_s cpu_percent late_own_p99_ms waited_for_cpu_percent; do
        R[latency_$k]=$(value "$k" "$WORK/latency.txt")
    done
}

# 5. Memory of the korvale process: at 500,000 and 1,000,000 records.
bench_memory() {
    start_sim --rate 0 --count "$MEMORY_FRAMES" --quiet
    local dir
    dir=$(program_dir "$SIM_PORT")
    R[memory_load]=$(load)
    QT_QPA_PLATFORM=offscreen start_korvale "$dir"
    "$BIN/korvale-bench-logwatch" --log-dir "$dir/log" --records "$MEMORY_FRAMES" --mark "$MEMORY_MARK" \
        --rss-every 25000 --pid "$K_PID" --timeout 150 >"$WORK/memory.txt"
    stop "$K_PID"
    stop "$SIM_PID"
    local mark last
    mark=$(value rss_mark_kib "$WORK/memory.txt")
    last=$(value rss_done_kib "$WORK/memory.txt")
    R[memory_mb]=$(awk -v k="$last" 'BEGIN { printf "%.1f", k / 1024 }')
    R[memory_growth_mb]=$(awk -v a="$last" -v b="$mark" 'BEGIN { printf "%.1f", (a - b) / 1024 }')
    # The resident size saws up and down by several MB as the monitor drops
    # and adds whole screens of text: the highest value of each half shows a
    # trend that one reading at each end can miss or invent.
    local series
    series=$(value rss_series_kib "$WORK/memory.txt" | tr ',' '\n')
    R[memory_series]=$(awk 'NR % 4 == 0 { printf "%s%.0f", (NR > 4 ? " " : ""), $1 / 1024 }' <<<"$series")
    R[memory_peak_growth_mb]=$(awk -v half=$((MEMORY_MARK / 25000)) '
        NR <= half && $1 > a { a = $1 }
        NR > half && $1 > b { b = $1 }
        END { printf "%.1f", (b - a) / 1024 }' <<<"$series")
}

# 9. Every view on: the window built as the program builds it, with every
# dock shown (the station list, the traffic chart, the messages and the
# map) and a filter in force.
#   a. the 200,000-frame burst, monitor drawing, without and with the views;
#   b. the event-loop delay at the latency rate from many stations;
#   c. memory after 1,000,000 frames from VIEWS_STATIONS distinct stations.
views_run() { # output-name intake-arguments...
    local name=$1
    shift
    QT_QPA_PLATFORM=offscreen "$BIN/korvale-bench-intake" --port "$SIM_PORT" "$@" >"$WORK/$name.txt" 2>"$WORK/$name.err"
    stop "$SIM_PID"
}
bench_views() {
    R[views_load]=$(load)
    local i plain=() views=()
    for ((i = 1; i <= RUNS; ++i)); do
        start_sim --rate 0 --count "$FULL_FRAMES" --quiet
        views_run burst.$i --mode burst --frames "$FULL_FRAMES"
        plain+=("$(value frames_per_s "$WORK/burst.$i.txt")")
        start_sim --rate 0 --count "$FULL_FRAMES" --quiet
        views_run views_burst.$i --mode burst --frames "$FULL_FRAMES" --views "$VIEWS_FILTER"
        views+=("$(value frames_per_s "$WORK/views_burst.$i.txt") $(value cpu_ns_per_frame "$WORK/views_burst.$i.txt") $(value minor_faults "$WORK/views_burst.$i.txt")")
    done
    keep_middle_run views_plain fps "${plain[@]}"
    keep_middle_run views "fps cpu faults" "${views[@]}"
    start_sim --rate "$LATENCY_RATE" --stations "$VIEWS_STATIONS" --quiet
    views_run views_latency --mode latency --seconds "$LATENCY_SECONDS" --views "$VIEWS_FILTER"
    for k in late_median_ms late_p99_ms late_max_ms; do
        R[views_$k]=$(value "$k" "$WORK/views_latency.txt")
    done
    start_sim --rate 0 --count "$MEMORY_FRAMES" --stations "$VIEWS_STATIONS" --quiet
    views_run views_memory --mode burst --frames "$MEMORY_FRAMES" --views "$VIEWS_FILTER" --timeout 300
    R[views_rss_mb]=$(awk -v k="$(value rss_kib "$WORK/views_memory.txt")" 'BEGIN { printf "%.1f", k / 1024 }')
    R[views_stations]=$(value stations_listed "$WORK/views_memory.txt")
}

# An X server of our own for the start-up and idle figures, on a display
# number far from the usual ones so that other X servers on this machine
# never meet it.
XVFB_PID=
start_xvfb() {
    command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || return 1
    local n
    for _ in 1 2 3 4 5; do
        n=$((300 + RANDOM % 600))
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        # -noreset: a start-up run must not meet the reset after the last one.
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null &
        XVFB_PID=$!
        PIDS+=("$XVFB_PID")
        for _ in $(seq 100); do
            if [[ -S /tmp/.X11-unix/X$n ]] && xwininfo -display ":$n" -root >/dev/null 2>&1; then
                export DISPLAY=:$n
                return 0
            fi
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.05
        done
        stop "$XVFB_PID"
    done
    return 1
}

# 6a. Start-up: from launch to the main window mapped on an X server
# (xwininfo reports it viewable). Median of a few launches; the last one is
# left running for the idle figure.
bench_startup() {
    if [[ -z $XVFB_PID ]] && ! start_xvfb; then
        note "start-up: needs Xvfb and xwininfo (x11-utils); skipped"
        return
    fi
    start_sim --rate 0 --count 1 --quiet
    R[startup_load]=$(load)
    local times=() i dir t0 t1
    for ((i = 1; i <= STARTUP_RUNS; ++i)); do
        dir=$(program_dir "$SIM_PORT")
        t0=$EPOCHREALTIME
        QT_QPA_PLATFORM=xcb start_korvale "$dir"
        t1=
        while kill -0 "$K_PID" 2>/dev/null && awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { exit !(b - a < 10) }'; do
            if xwininfo -name "$TITLE" 2>/dev/null | grep -q IsViewable; then
                t1=$EPOCHREALTIME
                break
            fi
        done
        if [[ -n $t1 ]]; then
            times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
        else
            note "start-up run $i: no window (see $dir/stderr.txt)"
        fi
        if ((i < STARTUP_RUNS)); then
            stop "$K_PID"
        fi
    done
    IDLE_DIR=$dir
    ((${#times[@]})) || return 0
    R[startup_all]=${times[*]}
    R[startup_s]=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
}

# 6b. Idle: the program connected to a simulator that sent one frame and
# then stays silent; CPU time (utime + stime) over IDLE_SECONDS.
bench_idle() {
    if [[ -z ${IDLE_DIR:-} ]] || ! kill -0 "${K_PID:-0}" 2>/dev/null; then
        # Without the start-up run: an offscreen program of its own.
        start_sim --rate 0 --count 1 --quiet
        IDLE_DIR=$(program_dir "$SIM_PORT")
        QT_QPA_PLATFORM=offscreen start_korvale "$IDLE_DIR"
    fi
    # Connected once the one frame is logged (the first attempt comes after 5 s).
    "$BIN/korvale-bench-logwatch" --log-dir "$IDLE_DIR/log" --records 1 --timeout 30 >/dev/null
    sleep 2
    R[idle_load]=$(load)
    local hz a b
    hz=$(getconf CLK_TCK)
    ticks() { awk '{ print $14 + $15 }' "/proc/$K_PID/stat"; }
    a=$(ticks)
    sleep "$IDLE_SECONDS"
    b=$(ticks)
    stop "$K_PID"
    stop "$SIM_PID"
    R[idle_pct]=$(awk -v d=$((b - a)) -v hz="$hz" -v s="$IDLE_SECONDS" 'BEGIN { printf "%.2f", d / hz / s * 100 }')
}

# 7. Conversion: korvale-convert --to pcap on a large log against wc -l on
# the same file, both from the page cache (each run once before to warm
# it); the best of three runs of each, so that a moment of load elsewhere
# does not decide the figure. Also the converter's peak resident size.
bench_convert() {
    local log=$WORK/convert.log
    "$BIN/korvale-bench-makelog" "$CONVERT_RECORDS" "$log"
    R[convert_mb]=$(awk -v b="$(stat -c %s "$log")" 'BEGIN { printf "%.0f", b / 1e6 }')
    R[convert_load]=$(load)
    "$BIN/korvale-bench-measure" wc -l "$log" >/dev/null
    "$BIN/korvale-bench-measure" "$BIN/korvale-convert" --to pcap -o /dev/null "$log" >/dev/null
    local i wc_s=999 conv_s=999 rss=0 s
    for i in 1 2 3; do
        "$BIN/korvale-bench-measure" wc -l "$log" >"$WORK/wc.txt"
        s=$(value seconds "$WORK/wc.txt")
        wc_s=$(awk -v a="$wc_s" -v b="$s" 'BEGIN { print (b < a ? b : a) }')
        "$BIN/korvale-bench-measure" "$BIN/korvale-convert" --to pcap -o /dev/null "$log" >"$WORK/conv.txt"
        [[ $(value exit "$WORK/conv.txt") == 0 ]] || note "convert: korvale-convert exited $(value exit "$WORK/conv.txt")"
        s=$(value seconds "$WORK/conv.txt")
        conv_s=$(awk -v a="$conv_s" -v b="$s" 'BEGIN { print (b < a ? b : a) }')
        s=$(value max_rss_kib "$WORK/conv.txt")
        ((s > rss)) && rss=$s
    done
    R[convert_wc_s]=$wc_s
    R[convert_s]=$conv_s
    R[convert_rss_mb]=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
    # Flat: the same peak on a log a tenth of the size.
    "$BIN/korvale-bench-makelog" $((CONVERT_RECORDS / 10)) "$log"
    "$BIN/korvale-bench-measure" "$BIN/korvale-convert" --to pcap -o /dev/null "$log" >"$WORK/conv.txt"
    R[convert_rss_small_mb]=$(awk -v k="$(value max_rss_kib "$WORK/conv.txt")" 'BEGIN { printf "%.1f", k / 1024 }')
    rm -f "$log"
}

# 8. Opening a large log and the same frames as a capture in the window's
# file loader: time, the longest the event loop waited for a turn, and the
# peak resident size with OPEN_KEEP packets held as a monitor's history.
bench_open() {
    local log=$WORK/open.log pcap=$WORK/open.pcap kind file
    "$BIN/korvale-bench-makelog" "$OPEN_RECORDS" "$log"
    "$BIN/korvale-convert" --to pcap -o "$pcap" "$log"
    R[open_load]=$(load)
    for kind in log pcap; do
        file=$WORK/open.$kind
        "$BIN/korvale-bench-load" "$file" "$OPEN_KEEP" >/dev/null
        "$BIN/korvale-bench-load" "$file" "$OPEN_KEEP" >"$WORK/open.txt"
        [[ $(value frames "$WORK/open.txt") == "$OPEN_RECORDS" ]] || note "open: not every frame of the $kind was loaded"
        R[open_${kind}_s]=$(value seconds "$WORK/open.txt")
        R[open_${kind}_turn_ms]=$(value longest_turn_ms "$WORK/open.txt")
        R[open_${kind}_rss_mb]=$(awk -v k="$(value max_rss_kib "$WORK/open.txt")" 'BEGIN { printf "%.1f", k / 1024 }')
    done
    rm -f "$log" "$pcap"
}

# 10. APRS to JSON: korvale-convert --to json on a log of JSON_RECORDS APRS
# packets (the simulator's sample) against Direwolf's decode_aprs on the
# same packets as monitor text lines, the form it reads. Both from the page
# cache, their output thrown away, the best of three runs of each. Compared
# by CPU time (user + system): on a shared machine the wall time swings
# with the other processes by a factor of two, the CPU time far less; the
# wall times are printed beside it.
bench_json() {
    if ! command -v decode_aprs >/dev/null; then
        note "json: needs decode_aprs (Debian's direwolf package); skipped"
        return
    fi
    local log=$WORK/aprs.log lines=$WORK/aprs.txt
    "$BIN/korvale-bench-makelog" --aprs "$JSON_RECORDS" "$log"
    # "TIME PORT NOTATION": the notation is the line Direwolf itself prints.
    "$BIN/korvale-convert" --to text "$log" | cut -d' ' -f3- >"$lines"
    R[json_lines]=$(wc -l <"$lines")
    R[json_load]=$(load)
    "$BIN/korvale-bench-measure" "$BIN/korvale-convert" --to json -o /dev/null "$log" >/dev/null
    "$BIN/korvale-bench-measure" sh -c 'decode_aprs "$1" >/dev/null 2>&1' sh "$lines" >/dev/null
    local i conv=999 conv_s=999 dw=999 dw_s=999 s
    least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }
    for i in 1 2 3; do
        "$BIN/korvale-bench-measure" "$BIN/korvale-convert" --to json -o /dev/null "$log" >"$WORK/json.txt"
        [[ $(value exit "$WORK/json.txt") == 0 ]] || note "json: korvale-convert exited $(value exit "$WORK/json.txt")"
        conv=$(least "$conv" "$(value cpu_seconds "$WORK/json.txt")")
        conv_s=$(least "$conv_s" "$(value seconds "$WORK/json.txt")")
        "$BIN/korvale-bench-measure" sh -c 'decode_aprs "$1" >/dev/null 2>&1' sh "$lines" >"$WORK/dw.txt"
        dw=$(least "$dw" "$(value cpu_seconds "$WORK/dw.txt")")
        dw_s=$(least "$dw_s" "$(value seconds "$WORK/dw.txt")")
    done
    R[json_cpu]=$conv
    R[json_s]=$conv_s
    R[json_dw_cpu]=$dw
    R[json_dw_s]=$dw_s
    # Each program's start-up, from a run on one packet: what per packet
    # is left once it is taken off (Qt's libraries take longer to load).
    "$BIN/korvale-bench-makelog" --aprs 1 "$log"
    "$BIN/korvale-convert" --to text "$log" | cut -d' ' -f3- >"$lines"
    local c1=999 d1=999
    for i in 1 2 3; do
        "$BIN/korvale-bench-measure" "$BIN/korvale-convert" --to json -o /dev/null "$log" >"$WORK/json.txt"
        c1=$(least "$c1" "$(value cpu_seconds "$WORK/json.txt")")
        "$BIN/korvale-bench-measure" sh -c 'decode_aprs "$1" >/dev/null 2>&1' sh "$lines" >"$WORK/dw.txt"
        d1=$(least "$d1" "$(value cpu_seconds "$WORK/dw.txt")")
    done
    R[json_start]=$c1
    R[json_dw_start]=$d1
    rm -f "$log" "$lines"
}

# 11. The converter beside tshark on one capture of PEERS_RECORDS frames of
# the simulator's sample traffic: one summary line per packet (--to text
# against tshark's default output) and the AX.25 fields (--to csv against
# tshark -T fields with the fields the CSV holds). CPU time, best of three,
# output thrown away; the wall times beside it.
TSHARK_FIELDS=(frame.time_epoch ax25.src ax25.dst ax25.via1 ax25.via2 ax25.via3 ax25.via4 ax25.via5 ax25.via6
    ax25.via7 ax25.via8 ax25.ctl ax25.ctl.n_s ax25.ctl.n_r ax25.ctl.p ax25.ctl.f ax25.pid frame.len)
bench_peers() {
    if ! command -v tshark >/dev/null; then
        note "peers: needs tshark; skipped"
        return
    fi
    local log=$WORK/peers.log pcap=$WORK/peers.pcap f
    "$BIN/korvale-bench-makelog" "$PEERS_RECORDS" "$log"
    "$BIN/korvale-convert" --to pcap -o "$pcap" "$log"
    rm -f "$log"
    local fields=()
    for f in "${TSHARK_FIELDS[@]}"; do fields+=(-e "$f"); done
    R[peers_load]=$(load)
    least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }
    local to i c=999 c_s=999 t=999 t_s=999
    for to in text csv; do
        c=999 c_s=999 t=999 t_s=999
        for i in 1 2 3; do
            "$BIN/korvale-bench-measure" "$BIN/korvale-convert" --to "$to" -o /dev/null "$pcap" >"$WORK/peer.txt"
            [[ $(value exit "$WORK/peer.txt") == 0 ]] || note "peers: korvale-convert --to $to exited $(value exit "$WORK/peer.txt")"
            c=$(least "$c" "$(value cpu_seconds "$WORK/peer.txt")")
            c_s=$(least "$c_s" "$(value seconds "$WORK/peer.txt")")
            if [[ $to == text ]]; then
                "$BIN/korvale-bench-measure" sh -c 'tshark -n -r "$1" >/dev/null 2>&1' sh "$pcap" >"$WORK/peer.txt"
            else
                "$BIN/korvale-bench-measure" sh -c 'f=$1; shift; tshark -n -r "$f" -T fields -E separator=, -E quote=d "$@" >/dev/null 2>&1' \
                    sh "$pcap" "${fields[@]}" >"$WORK/peer.txt"
            fi
            t=$(least "$t" "$(value cpu_seconds "$WORK/peer.txt")")
            t_s=$(least "$t_s" "$(value seconds "$WORK/peer.txt")")
        done
        R[peers_${to}_cpu]=$c
        R[peers_${to}_s]=$c_s
        R[peers_${to}_tshark_cpu]=$t
        R[peers_${to}_tshark_s]=$t_s
    done
    rm -f "$pcap"
}

# 12. The KISS TCP intake beside the AGWPE intake: the log path of 2 (the
# real window, drawing off) fed by the simulator over AGWPE, then by the
# simulator as a KISS TNC on TCP (--protocol kiss) taken through the same
# intake (--engine kiss-tcp:...). The two take turns, so that a spell of
# load elsewhere falls on both alike; the median of RUNS runs of each.
bench_kiss() {
    R[kiss_load]=$(load)
    local i agwpe=() kiss=()
    for ((i = 1; i <= RUNS; ++i)); do
        start_sim --rate 0 --count "$LOG_FRAMES" --quiet
        QT_QPA_PLATFORM=offscreen "$BIN/korvale-bench-intake" --mode log --port "$SIM_PORT" --frames "$LOG_FRAMES" \
            >"$WORK/kiss_agwpe.$i.txt" 2>"$WORK/kiss_agwpe.$i.err"
        stop "$SIM_PID"
        agwpe+=("$(value frames_per_s "$WORK/kiss_agwpe.$i.txt") $(value cpu_ns_per_frame "$WORK/kiss_agwpe.$i.txt")")
        start_sim --protocol kiss --rate 0 --count "$LOG_FRAMES" --quiet
        QT_QPA_PLATFORM=offscreen "$BIN/korvale-bench-intake" --mode log --port "$SIM_PORT" --frames "$LOG_FRAMES" \
            --engine "kiss-tcp:127.0.0.1:$SIM_PORT" >"$WORK/kiss_kiss.$i.txt" 2>"$WORK/kiss_kiss.$i.err"
        stop "$SIM_PID"
        kiss+=("$(value frames_per_s "$WORK/kiss_kiss.$i.txt") $(value cpu_ns_per_frame "$WORK/kiss_kiss.$i.txt")")
    done
    keep_middle_run kiss_agwpe "fps cpu" "${agwpe[@]}"
    keep_middle_run kiss_kiss "fps cpu" "${kiss[@]}"
}

# 13. Several engines at once: ENGINES simulators, every other one a KISS
# TNC on TCP, the rest AGWPE engines, each named by --engine.
#   a. each at LATENCY_RATE, the real window drawing: the event-loop delay
#      as in 4, the median of RUNS runs by the 99th percentile; beside it
#      the same percentile of each delay less the time the window's thread
#      waited, runnable, for a CPU meanwhile (the kernel's schedstat): on a
#      shared machine most of a long delay is another process's turn;
#   b. MEMORY_FRAMES in all, as fast as they go, into the korvale
#      executable: its resident memory as in 5, its log holding them all.
ENGINE_PIDS=()
start_engines() { # simulator-arguments...: sets ENGINE_SPECS and ENGINE_PIDS
    local n
    ENGINE_SPECS=()
    ENGINE_PIDS=()
    for ((n = 0; n < ENGINES; ++n)); do
        if ((n % 2)); then
            start_sim --protocol kiss "$@"
            ENGINE_SPECS+=(--engine "kiss-tcp:127.0.0.1:$SIM_PORT")
        else
            start_sim "$@"
            ENGINE_SPECS+=(--engine "agwpe:127.0.0.1:$SIM_PORT")
        fi
        ENGINE_PIDS+=("$SIM_PID")
    done
}
stop_engines() {
    local pid
    for pid in "${ENGINE_PIDS[@]}"; do
        stop "$pid"
    done
    ENGINE_PIDS=()
}
bench_engines() {
    R[engines_load]=$(load)
    local i runs=() f
    for ((i = 1; i <= RUNS; ++i)); do
        start_engines --rate "$LATENCY_RATE" --quiet
        f=$WORK/engines_latency.$i.txt
        QT_QPA_PLATFORM=offscreen "$BIN/korvale-bench-intake" --mode latency --port "$SIM_PORT" "${ENGINE_SPECS[@]}" \
            --seconds "$LATENCY_SECONDS" >"$f" 2>"$WORK/engines_latency.$i.err"
        stop_engines
        runs+=("$(value late_p99_ms "$f") $(value late_median_ms "$f") $(value late_max_ms "$f") $(value frames_per_s "$f") $(value cpu_percent "$f") $(value late_own_p99_ms "$f") $(value waited_for_cpu_percent "$f")")
    done
    keep_middle_run engines "p99 median max fps cpu own waited" "${runs[@]}"

    start_engines --rate 0 --count $((MEMORY_FRAMES / ENGINES)) --quiet
    local dir
    dir=$(program_dir "$SIM_PORT")
    R[engines_memory_load]=$(load)
    QT_QPA_PLATFORM=offscreen start_korvale "$dir" "${ENGINE_SPECS[@]}"
    "$BIN/korvale-bench-logwatch" --log-dir "$dir/log" --records "$MEMORY_FRAMES" --mark "$MEMORY_MARK" \
        --rss-every 25000 --pid "$K_PID" --timeout 150 >"$WORK/engines_memory.txt"
    stop "$K_PID"
    stop_engines
    R[engines_memory_mb]=$(awk -v k="$(value rss_done_kib "$WORK/engines_memory.txt")" 'BEGIN { printf "%.1f", k / 1024 }')
    R[engines_memory_mark_mb]=$(awk -v k="$(value rss_mark_kib "$WORK/engines_memory.txt")" 'BEGIN { printf "%.1f", k / 1024 }')
    R[engines_captures]=$(find "$dir/log" -name '*.pcap' | wc -l)
}

# 14. The map: 10,000 stations painted offscreen while panning and zooming
# (the grid behind them, no tiles), at scale 1 and 2. The CPU time per frame
# is what a frame costs; the wall time holds the waits for a core too. The
# worst frame is judged: one slow frame is a stutter that a median hides.
MAP_STATIONS=10000
bench_map() {
    R[map_load]=$(load)
    local scale l
    for scale in 1 2; do
        QT_QPA_PLATFORM=offscreen "$BIN/korvale-bench-map" "$MAP_STATIONS" "$scale" >"$WORK/map.$scale.txt"
        for k in median_ms worst_ms cpu_median_ms cpu_worst_ms setup_cpu_ms; do
            R[map_${k}_$scale]=$(value "$k" "$WORK/map.$scale.txt")
        done
        R[map_levels_$scale]=$(for l in continent country city; do
            printf '%s %s/%s ' "$l" "$(value "${l}_cpu_median_ms" "$WORK/map.$scale.txt")" \
                "$(value "${l}_cpu_worst_ms" "$WORK/map.$scale.txt")"
        done)
    done
}

# 15. The station list at its bound: 100,000 stations with positions, a sort
# on every column both ways, and the memory they take.
STATIONS_COUNT=100000
ALLTIME_COUNT=1000000
bench_stations() {
    if ((build)); then
        cmake --build "$BUILD" -j2 --target korvale-bench-stations >/dev/null
    fi
    R[stations_load]=$(load)
    "$BIN/korvale-bench-stations" "$STATIONS_COUNT" >"$WORK/stations.txt"
    for k in rows add_ms sort_worst_ms sort_worst_cpu_ms sort_worst_column rss_kb model_kb history_kb histories; do
        R[stations_$k]=$(value "$k" "$WORK/stations.txt")
    done
    # "All time" over a station database of ALLTIME_COUNT stations: the
    # list holds a page of 100,000 of them at a time.
    if ((build)); then
        cmake --build "$BUILD" -j2 --target korvale-bench-alltime >/dev/null
    fi
    "$BIN/korvale-bench-alltime" "$ALLTIME_COUNT" >"$WORK/alltime.txt"
    for k in stations file_mb make_s page_rows load_ms load_cpu_ms older_ms older_cpu_ms merge_ms sort_worst_ms \
             sort_worst_cpu_ms sort_worst_column rss_kb peak_rss_kb; do
        R[alltime_$k]=$(value "$k" "$WORK/alltime.txt")
    done
}

# 16. korvaled: start-up to systemd's READY=1 and its memory then (median
# of three); then 1,000,000 frames into korvaled and, in the same run, into
# the window (offscreen): the resident memory of korvaled at 500,000 and
# 1,000,000 records, and the CPU time per frame of each, from just before
# its first connection (five seconds after its start) to its last record;
# then korvaled connected to a simulator that sent one frame and stays
# silent, its CPU over IDLE_SECONDS.
daemon_dir() { # simulator-port: prints a folder with settings.ini
    local dir
    dir=$(mktemp -d "$WORK/korvaled.XXXXXX")
    printf '[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=%s\r\n' "$1" >"$dir/settings.ini"
    echo "$dir"
}
daemon_args() { echo --settings "$1/settings.ini" --log-dir "$1/log" --data-dir "$1"; }
ticks_of() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
bench_daemon() {
    R[daemon_load]=$(load)
    local i dir runs=() rss=()
    start_sim --rate 0 --count 1 --quiet
    for ((i = 1; i <= RUNS; ++i)); do
        dir=$(daemon_dir "$SIM_PORT")
        # shellcheck disable=SC2046
        "$BIN/korvale-bench-ready" "$BIN/korvaled" $(daemon_args "$dir") >"$WORK/ready.$i.txt" 2>/dev/null
        runs+=("$(value ready_s "$WORK/ready.$i.txt")")
        rss+=("$(value rss_after_start_kib "$WORK/ready.$i.txt")")
        R[daemon_stop_s]=$(value stop_s "$WORK/ready.$i.txt")
    done
    stop "$SIM_PID"
    R[daemon_ready_all]=${runs[*]}
    R[daemon_ready_s]=$(printf '%s\n' "${runs[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    R[daemon_start_rss_mb]=$(printf '%s\n' "${rss[@]}" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1024 }')

    local hz a b program
    hz=$(getconf CLK_TCK)
    for program in korvaled korvale; do
        start_sim --rate 0 --count "$MEMORY_FRAMES" --quiet
        if [[ $program == korvaled ]]; then
            dir=$(daemon_dir "$SIM_PORT")
            # shellcheck disable=SC2046
            "$BIN/korvaled" $(daemon_args "$dir") 2>"$dir/stderr.txt" &
            K_PID=$!
            PIDS+=("$K_PID")
        else
            dir=$(program_dir "$SIM_PORT")
            QT_QPA_PLATFORM=offscreen start_korvale "$dir"
        fi
        sleep 3 # started, not yet connected: the first attempt comes at 5 s
        a=$(ticks_of "$K_PID")
        "$BIN/korvale-bench-logwatch" --log-dir "$dir/log" --records "$MEMORY_FRAMES" --mark "$MEMORY_MARK" \
            --pid "$K_PID" --timeout 150 >"$WORK/daemon.$program.txt"
        b=$(ticks_of "$K_PID")
        stop "$K_PID"
        stop "$SIM_PID"
        R[daemon_${program}_cpu_us]=$(awk -v d=$((b - a)) -v hz="$hz" -v n="$MEMORY_FRAMES" \
            'BEGIN { printf "%.2f", d / hz / n * 1e6 }')
        R[daemon_${program}_mark_mb]=$(awk -v k="$(value rss_mark_kib "$WORK/daemon.$program.txt")" 'BEGIN { printf "%.1f", k / 1024 }')
        R[daemon_${program}_mb]=$(awk -v k="$(value rss_done_kib "$WORK/daemon.$program.txt")" 'BEGIN { printf "%.1f", k / 1024 }')
    done

    start_sim --rate 0 --count 1 --quiet
    dir=$(daemon_dir "$SIM_PORT")
    # shellcheck disable=SC2046
    "$BIN/korvaled" $(daemon_args "$dir") 2>"$dir/stderr.txt" &
    K_PID=$!
    PIDS+=("$K_PID")
    "$BIN/korvale-bench-logwatch" --log-dir "$dir/log" --records 1 --timeout 30 >/dev/null
    sleep 2
    R[daemon_idle_load]=$(load)
    a=$(ticks_of "$K_PID")
    sleep "$IDLE_SECONDS"
    b=$(ticks_of "$K_PID")
    stop "$K_PID"
    stop "$SIM_PID"
    R[daemon_idle_pct]=$(awk -v d=$((b - a)) -v hz="$hz" -v s="$IDLE_SECONDS" 'BEGIN { printf "%.3f", d / hz / s * 100 }')
}

# 17. A month in a minute: korvaled's run (korvale-bench-month: daily logs
# and captures, the station database) under a clock that runs MONTH_DAYS in
# MONTH_SECONDS, fed at MONTH_RATE frames/s: the logs and captures made,
# every record in the file of its day (the log's stamps, each capture's
# first and last times by capinfos), none lost or repeated (the records of
# all logs, and of all captures, against the frames sent), and the
# resident memory at each day's switch.
bench_month() {
    local frames dir out total=0 bad=0 f n first last day
    frames=$(awk -v r=$MONTH_RATE -v s=$MONTH_SECONDS 'BEGIN { print r * s }')
    start_sim --rate "$MONTH_RATE" --count "$frames" --quiet
    R[month_load]=$(load)
    dir=$(mktemp -d "$WORK/month.XXXXXX")
    out=$WORK/month.txt
    "$BIN/korvale-bench-month" --port "$SIM_PORT" --frames "$frames" --dir "$dir" --days "$MONTH_DAYS" \
        --seconds "$MONTH_SECONDS" >"$out"
    stop "$SIM_PID"
    for k in frames_taken seconds logs captures records misplaced first_log last_log rss_end_kib; do
        R[month_$k]=$(value "$k" "$out")
    done
    R[month_frames]=$frames
    local series
    series=$(value rss_at_switches_kib "$out" | tr ',' '\n')
    R[month_rss_first_mb]=$(head -n 1 <<<"$series" | awk '{ printf "%.1f", $1 / 1024 }')
    R[month_rss_growth_mb]=$(awk 'NR == 1 { a = $1 } { b = $1 } END { printf "%.2f", (b - a) / 1024 }' <<<"$series")
    if command -v capinfos >/dev/null; then
        for f in "$dir"/log/*.pcap; do
            read -r n first last < <(capinfos -c -a -e -T -r -S "$f" | awk -F'\t' '{ print $2, $3, $4 }')
            day=$(date -u -d "$(basename "$f" | cut -c1-10)" +%s)
            awk -v a="$first" -v b="$last" -v d="$day" 'BEGIN { exit !(a >= d && b < d + 86400) }' || bad=$((bad + 1))
            total=$((total + n))
        done
        R[month_capture_records]=$total
        R[month_capture_misplaced]=$bad
    fi
}

for part in "${parts[@]}"; do
    # The files earlier parts wrote reach the disk now rather than in the
    # kernel's background writeback, 30 s later, in the middle of a
    # measurement.
    sync
    echo "measuring $part ... (load $(load))" >&2
    # A failed step leaves its figure out of the table rather than ending the run.
    "bench_$part" || note "$part: a step failed; its figure may be missing"
done

# The table.
row() { printf '%-34s %-34s %-16s %s\n' "$@"; }
echo
echo "Korvale benchmarks on $(nproc) cores, $(date -u +%Y-%m-%dT%H:%MZ)"
row "figure" "value" "target" "result"
if [[ -n ${R[drain_fps]:-} ]]; then
    row "1 raw drain (median)" "$(fmt "${R[drain_fps]}") fr/s, ${R[drain_mbs]} MB/s" "-" "load ${R[drain_load]}"
    row "  (runs)" "${R[drain_all]}" "" ""
    row "  over $(fmt $FULL_FRAMES) frames only" "$(fmt "${R[drain_short_fps]}") fr/s (median of ${R[drain_short_all]})" "" ""
fi
if [[ -n ${R[log_fps]:-} ]]; then
    row "2 log path (drawing off, median)" "$(fmt "${R[log_fps]}") fr/s (${R[log_fpr]} fr/read, ${R[log_cpu]} ns CPU/frame)" "" "load ${R[log_load]}"
    row "  (runs)" "${R[log_all]}" "" ""
    row "  with the capture off" "$(fmt "${R[log_nocap_fps]}") fr/s (${R[log_nocap_cpu]} ns CPU/frame; runs ${R[log_nocap_all]})" "" ""
    if [[ -n ${R[drain_fps]:-} ]]; then
        r=$(ratio "${R[log_fps]}" "${R[drain_fps]}")
        row "  ratio 2/1" "$r" ">= $LOG_FLOOR" "$(pass "$r >= $LOG_FLOOR")"
    fi
fi
if [[ -n ${R[full_fps]:-} ]]; then
    row "3 full program, $(fmt $FULL_FRAMES) frames" "$(fmt "${R[full_fps]}") fr/s (median)" ">= 100,000 fr/s" \
        "$(pass "${R[full_fps]} >= 100000")  load ${R[full_load]}"
    row "  (runs)" "${R[full_all]}" "" ""
    row "  (from first log record)" "$(fmt "${R[full_fps_log]}") fr/s" "" ""
    if [[ -n ${R[drain_fps]:-} ]]; then
        r=$(ratio "${R[full_fps]}" "${R[drain_fps]}")
        row "  ratio 3/1" "$r" ">= $FULL_FLOOR" "$(pass "$r >= $FULL_FLOOR")"
        row "  (to the drain of as many frames)" "$(ratio "${R[full_fps]}" "${R[drain_short_fps]}")" "" ""
    fi
fi
if [[ -n ${R[latency_late_p99_ms]:-} ]]; then
    row "4 loop delay @ $LATENCY_RATE fr/s" \
        "med ${R[latency_late_median_ms]} p99 ${R[latency_late_p99_ms]} max ${R[latency_late_max_ms]} ms" \
        "p99 < 50 ms" "$(pass "${R[latency_late_p99_ms]} < 50")  load ${R[latency_load]}"
    row "  (frames taken, CPU)" "$(fmt "${R[latency_frames_per_s]}") fr/s, ${R[latency_cpu_percent]} % of one core" "" ""
    row "  (p99 less waits for a CPU)" "${R[latency_late_own_p99_ms]} ms (waited ${R[latency_waited_for_cpu_percent]} % of the time)" "" ""
fi
if [[ -n ${R[memory_mb]:-} ]]; then
    row "5 RSS after $(fmt $MEMORY_FRAMES) frames" "${R[memory_mb]} MiB" "< $MEMORY_LIMIT_MB MB" \
        "$(pass "${R[memory_mb]} < $MEMORY_LIMIT_MB")  load ${R[memory_load]}"
    row "  growth over last $(fmt $MEMORY_MARK)" "${R[memory_growth_mb]} MiB" "< 5 MB" \
        "$(pass "${R[memory_growth_mb]} < 5")"
    row "  growth of the peaks, same halves" "${R[memory_peak_growth_mb]} MiB" "< 5 MB" \
        "$(pass "${R[memory_peak_growth_mb]} < 5")"
    row "  (MiB at every 100,000)" "${R[memory_series]}" "" ""
fi
if [[ -n ${R[startup_s]:-} ]]; then
    row "6 start-up to window shown" "${R[startup_s]} s (runs: ${R[startup_all]})" "<= $STARTUP_LIMIT_S s" \
        "$(pass "${R[startup_s]} <= $STARTUP_LIMIT_S")  load ${R[startup_load]}"
    row "  (before: $STARTUP_BEFORE_S s)" "" "" ""
fi
if [[ -n ${R[idle_pct]:-} ]]; then
    row "  idle CPU, connected, ${IDLE_SECONDS} s" "${R[idle_pct]} % of one core" "<= $IDLE_LIMIT_PERCENT %" \
        "$(pass "${R[idle_pct]} <= $IDLE_LIMIT_PERCENT")  load ${R[idle_load]}"
    row "  (before: $IDLE_BEFORE_PERCENT %)" "" "" ""
fi
if [[ -n ${R[convert_s]:-} ]]; then
    r=$(ratio "${R[convert_wc_s]}" "${R[convert_s]}")
    row "7 convert --to pcap, $(fmt $CONVERT_RECORDS) rec" "${R[convert_s]} s (${R[convert_mb]} MB; wc -l ${R[convert_wc_s]} s)" "" \
        "load ${R[convert_load]}"
    row "  speed ratio to wc -l" "$r" ">= 0.25" "$(pass "$r >= 0.25")"
    row "  converter peak RSS" "${R[convert_rss_mb]} MiB (a tenth: ${R[convert_rss_small_mb]} MiB)" "flat" ""
fi
if [[ -n ${R[open_log_s]:-} ]]; then
    for kind in log pcap; do
        row "8 open a $kind, $(fmt $OPEN_RECORDS) rec" "${R[open_${kind}_s]} s, peak ${R[open_${kind}_rss_mb]} MiB" "" \
            "load ${R[open_load]}"
        row "  longest wait of the event loop" "${R[open_${kind}_turn_ms]} ms" "< 50 ms" \
            "$(pass "${R[open_${kind}_turn_ms]} < 50")"
    done
fi
if [[ -n ${R[views_fps]:-} ]]; then
    row "9 burst in the window, $(fmt $FULL_FRAMES)" "$(fmt "${R[views_plain_fps]}") fr/s views off (median)" "" "load ${R[views_load]}"
    row "  every view shown, filter" "$(fmt "${R[views_fps]}") fr/s (median of ${R[views_all]})" "" ""
    row "  (CPU, page faults while timed)" "${R[views_cpu]} ns CPU/frame, ${R[views_faults]} faults" "" ""
    if [[ -n ${R[drain_fps]:-} ]]; then
        r=$(ratio "${R[views_fps]}" "${R[drain_fps]}")
        # A busy channel carries 1-50 frames/s, the worldwide APRS-IS feed a
        # few hundred: a twentieth of the raw drain is thousands of times that.
        row "  ratio 9/1" "$r" ">= $FULL_FLOOR" "$(pass "$r >= $FULL_FLOOR")"
        row "  (to the drain of as many frames)" "$(ratio "${R[views_fps]}" "${R[drain_short_fps]}")" "" ""
    fi
    row "  loop delay @ $LATENCY_RATE fr/s, views" \
        "med ${R[views_late_median_ms]} p99 ${R[views_late_p99_ms]} max ${R[views_late_max_ms]} ms" \
        "p99 < 16 ms" "$(pass "${R[views_late_p99_ms]} < 16")"
    row "  RSS, $(fmt $MEMORY_FRAMES) fr, $(fmt $VIEWS_STATIONS) stations" \
        "${R[views_rss_mb]} MiB (${R[views_stations]} listed)" "< $MEMORY_LIMIT_MB MB" "$(pass "${R[views_rss_mb]} < $MEMORY_LIMIT_MB")"
fi
if [[ -n ${R[json_cpu]:-} ]]; then
    r=$(ratio "${R[json_dw_cpu]}" "${R[json_cpu]}")
    row "10 convert --to json, APRS" "${R[json_cpu]} s CPU, $(fmt "$(awk -v n="${R[json_lines]}" -v s="${R[json_cpu]}" 'BEGIN { print (s > 0 ? n / s : 0) }')") pk/s ($(fmt "${R[json_lines]}") packets)" "" \
        "load ${R[json_load]}"
    row "  decode_aprs, same packets" "${R[json_dw_cpu]} s CPU" "" ""
    row "  (wall: convert, decode_aprs)" "${R[json_s]} s, ${R[json_dw_s]} s" "" ""
    row "  speed ratio to decode_aprs (CPU)" "$r" ">= 5" "$(pass "$r >= 5")"
    row "  start-up (one packet), CPU" "${R[json_start]} s, decode_aprs ${R[json_dw_start]} s" "" ""
    row "  ratio per packet, start-up off" \
        "$(awk -v a="${R[json_dw_cpu]}" -v b="${R[json_dw_start]}" -v c="${R[json_cpu]}" -v d="${R[json_start]}" \
            'BEGIN { printf "%.3f", (c - d > 0 ? (a - b) / (c - d) : 0) }')" "" ""
fi
if [[ -n ${R[peers_text_cpu]:-} ]]; then
    row "11 convert a $(fmt $PEERS_RECORDS)-frame pcap" "" "" "load ${R[peers_load]}"
    r=$(ratio "${R[peers_text_tshark_cpu]}" "${R[peers_text_cpu]}")
    row "  --to text vs tshark -r (CPU)" "${R[peers_text_cpu]} s vs ${R[peers_text_tshark_cpu]} s: $r" ">= 5" "$(pass "$r >= 5")"
    row "  (wall)" "${R[peers_text_s]} s vs ${R[peers_text_tshark_s]} s" "" ""
    r=$(ratio "${R[peers_csv_tshark_cpu]}" "${R[peers_csv_cpu]}")
    row "  --to csv vs tshark -T fields (CPU)" "${R[peers_csv_cpu]} s vs ${R[peers_csv_tshark_cpu]} s: $r" ">= 10" "$(pass "$r >= 10")"
    row "  (wall)" "${R[peers_csv_s]} s vs ${R[peers_csv_tshark_s]} s" "" ""
fi
if [[ -n ${R[kiss_kiss_fps]:-} ]]; then
    r=$(ratio "${R[kiss_kiss_fps]}" "${R[kiss_agwpe_fps]}")
    row "12 intake, AGWPE (log path, median)" "$(fmt "${R[kiss_agwpe_fps]}") fr/s (${R[kiss_agwpe_cpu]} ns CPU/frame)" "" \
        "load ${R[kiss_load]}"
    row "  (runs)" "${R[kiss_agwpe_all]}" "" ""
    row "  KISS TCP, same intake (median)" "$(fmt "${R[kiss_kiss_fps]}") fr/s (${R[kiss_kiss_cpu]} ns CPU/frame)" "" ""
    row "  (runs)" "${R[kiss_kiss_all]}" "" ""
    row "  ratio KISS/AGWPE" "$r (CPU $(ratio "${R[kiss_agwpe_cpu]}" "${R[kiss_kiss_cpu]}"))" ">= 0.8" "$(pass "$r >= 0.8")"
fi
if [[ -n ${R[engines_p99]:-} ]]; then
    row "13 loop delay, $ENGINES engines @ $LATENCY_RATE" \
        "med ${R[engines_median]} p99 ${R[engines_p99]} max ${R[engines_max]} ms" \
        "p99 < 16 ms" "$(pass "${R[engines_p99]} < 16")  load ${R[engines_load]}"
    row "  (p99 of the runs)" "${R[engines_all]} ms" "" ""
    row "  (frames taken, CPU)" "$(fmt "${R[engines_fps]}") fr/s, ${R[engines_cpu]} % of one core" "" ""
    row "  (p99 less waits for a CPU)" "${R[engines_own]} ms (waited ${R[engines_waited]} % of the time)" "" ""
fi
if [[ -n ${R[engines_memory_mb]:-} ]]; then
    row "  RSS, $(fmt $MEMORY_FRAMES) fr from $ENGINES engines" \
        "${R[engines_memory_mb]} MiB (${R[engines_memory_mark_mb]} at $(fmt $MEMORY_MARK))" "< $MEMORY_LIMIT_MB MB" \
        "$(pass "${R[engines_memory_mb]} < $MEMORY_LIMIT_MB")  load ${R[engines_memory_load]}"
    row "  (captures written)" "${R[engines_captures]}" "" ""
fi
if [[ -n ${R[map_cpu_median_ms_1]:-} ]]; then
    row "14 map, $(fmt $MAP_STATIONS) stations, pan+zoom" \
        "CPU med ${R[map_cpu_median_ms_1]} worst ${R[map_cpu_worst_ms_1]} ms/frame" "worst < 16 ms" \
        "$(pass "${R[map_cpu_worst_ms_1]} < 16") load ${R[map_load]}"
    row "  (wall: median, worst)" "${R[map_median_ms_1]}, ${R[map_worst_ms_1]} ms" "" ""
    row "  (CPU med/worst by zoom)" "${R[map_levels_1]}" "" ""
    row "  (before the first frame, CPU)" "${R[map_setup_cpu_ms_1]} ms: fonts, the image" "" ""
    row "  same at scale 2" "CPU med ${R[map_cpu_median_ms_2]} worst ${R[map_cpu_worst_ms_2]} ms" "worst < 16 ms" \
        "$(pass "${R[map_cpu_worst_ms_2]} < 16")"
    row "  (CPU med/worst by zoom)" "${R[map_levels_2]}" "" ""
fi
if [[ -n ${R[stations_rows]:-} ]]; then
    row "15 station list, $(fmt $STATIONS_COUNT) stations" "${R[stations_rows]} rows, filled in ${R[stations_add_ms]} ms" "" \
        "load ${R[stations_load]}"
    row "  slowest sort (of every column)" "${R[stations_sort_worst_ms]} ms (${R[stations_sort_worst_column]})" "< 100 ms" \
        "$(pass "${R[stations_sort_worst_ms]} < 100")"
    row "  (its CPU time, slowest by CPU)" "${R[stations_sort_worst_cpu_ms]} ms" "" ""
    r=$(awk -v k="${R[stations_rss_kb]}" 'BEGIN { printf "%.1f", k / 1024 }')
    row "  RSS with them" "$r MiB (list $((R[stations_model_kb] / 1024)) MiB, details $((R[stations_history_kb] / 1024)) MiB)" \
        "< 200 MB" "$(pass "$r < 200")"
fi
if [[ -n ${R[alltime_page_rows]:-} ]]; then
    row "  All time, $(fmt "${R[alltime_stations]}") stored" \
        "page of ${R[alltime_page_rows]} read in ${R[alltime_load_ms]} ms (window ${R[alltime_load_cpu_ms]} ms)" "" \
        "file ${R[alltime_file_mb]} MB"
    row "  slowest sort of the page" "${R[alltime_sort_worst_ms]} ms (${R[alltime_sort_worst_column]})" "< 100 ms" \
        "$(pass "${R[alltime_sort_worst_ms]} < 100")"
    row "  next page, sorted by station" "${R[alltime_older_ms]} ms (window ${R[alltime_older_cpu_ms]} ms)" "" ""
    row "  a batch of 1,000 merged, sorted" "${R[alltime_merge_ms]} ms" "" ""
    r=$(awk -v k="${R[alltime_peak_rss_kb]}" 'BEGIN { printf "%.1f", k / 1024 }')
    row "  peak RSS" "$r MiB" "< 200 MB" "$(pass "$r < 200")"
fi
if [[ -n ${R[daemon_ready_s]:-} ]]; then
    row "16 korvaled start-up to READY=1" "${R[daemon_ready_s]} s (runs: ${R[daemon_ready_all]})" "< 0.5 s" \
        "$(pass "${R[daemon_ready_s]} < 0.5")  load ${R[daemon_load]}"
    row "  RSS after start" "${R[daemon_start_rss_mb]} MiB (SIGTERM to exit ${R[daemon_stop_s]} s)" "" ""
    row "  RSS after $(fmt $MEMORY_FRAMES) frames" "${R[daemon_korvaled_mb]} MiB (${R[daemon_korvaled_mark_mb]} at $(fmt $MEMORY_MARK))" \
        "< 40 MB" "$(pass "${R[daemon_korvaled_mb]} < 40")"
    row "  CPU per frame, korvaled" "${R[daemon_korvaled_cpu_us]} µs" "" ""
    row "  CPU per frame, the window" "${R[daemon_korvale_cpu_us]} µs (RSS ${R[daemon_korvale_mb]} MiB)" "" ""
    row "  idle CPU, connected, ${IDLE_SECONDS} s" "${R[daemon_idle_pct]} % of one core" "< 0.1 %" \
        "$(pass "${R[daemon_idle_pct]} < 0.1")  load ${R[daemon_idle_load]}"
fi
if [[ -n ${R[month_logs]:-} ]]; then
    row "17 a month in a minute" "${R[month_logs]} logs, ${R[month_captures]} captures, ${R[month_seconds]} s" "" \
        "load ${R[month_load]}"
    row "  (first, last)" "${R[month_first_log]}, ${R[month_last_log]}" "" ""
    row "  log records / frames sent" "${R[month_records]} / $(fmt "${R[month_frames]}"), ${R[month_misplaced]} in another day's file" \
        "all, 0" "$(pass "${R[month_records]} == ${R[month_frames]} && ${R[month_misplaced]} == 0")"
    if [[ -n ${R[month_capture_records]:-} ]]; then
        row "  capture records" "${R[month_capture_records]}, ${R[month_capture_misplaced]} captures out of their day" \
            "all, 0" "$(pass "${R[month_capture_records]} == ${R[month_frames]} && ${R[month_capture_misplaced]} == 0")"
    fi
    row "  RSS at the first switch, growth to the last" "${R[month_rss_first_mb]} MiB, ${R[month_rss_growth_mb]} MiB" \
        "flat (< 1 MB)" "$(pass "${R[month_rss_growth_mb]} < 1")"
fi
