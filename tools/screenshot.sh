#!/usr/bin/env bash
# Takes pictures of Korvale's windows as they look with traffic coming in:
# runs korvale on a virtual X display (Xvfb) in a scratch folder, with
# korvale-engine-sim on a free port as its engine, waits until packets are
# logged and saves the main window, and on request the about box, the
# settings dialog and the Engines window, as PNGs whose paths it prints. Each scale factor asked
# for is a run of its own with QT_SCALE_FACTOR set.
#
# The program gives its menus no keyboard shortcuts, so the dialogs are
# opened the way a user does: with clicks on the menu bar (xdotool).
#
# Exit status: 0 with the pictures taken, 1 when a window or the packets
# never show up (or a step fails), 2 on bad usage, 77 when Xvfb, ImageMagick
# or (for the dialogs) xdotool is missing (CTest reports the test as skipped).

set -euo pipefail

usage() {
    cat <<EOF
Usage: $0 [--korvale PATH] [--sim PATH] [--out FILE.png] [--out-dir DIR]
          [--windows LIST] [--scale LIST] [--readme]
          [--title TEXT] [--packets N] [--timeout SECONDS] [--filter TEXT]
          [--theme light|dark]

  --korvale    korvale executable (default: build/bin/korvale of this repository)
  --sim        korvale-engine-sim executable (default: beside korvale)
  --out        where to save the main window at the first scale (default, when
               neither --out-dir nor --readme is given: screenshot.png beside korvale)
  --out-dir    folder for one picture per window and scale, WINDOW-SCALE.png:
               main-1.png, about-1.png, settings-1.png, main-2.png ...
  --windows    comma-separated windows for --out-dir: main, about, settings,
               engines, views (default: main). engines is a run of its own:
               File > Engines... with three engines configured, the second
               and third (KISS TCP, KISS serial) disabled (engines-SCALE.png),
               and its editor on engine 3 (engine-editor-SCALE.png). views is a run of its own: the main window
               at 1200 x 760 started with --filter, the station list and the
               traffic chart shown (views-SCALE.png), then with the find bar
               open on "WIDE" (find-SCALE.png); aprs is a run of its own too: the
               main window at 1200 x 760 with the hex lines off, showing the
               decoded and APRS lines (aprs-SCALE.png), then the same with a filter
               that leaves the positions out (aprs-types-SCALE.png); messages is
               a run of its own too: the main window at 1200 x 760 with my station
               N0CALL-7 and the Messages dock shown (messages-SCALE.png);
               several is a run of its own too: the main window at 1200 x 760
               watching three engines given by --engine, the simulator over
               AGWPE, a second one over KISS TCP and a third as a serial TNC
               on a pseudo-terminal, with the traffic chart shown
               (several-SCALE.png);
               stations is a run of its own too: two runs in one folder, the
               second with the Stations dock on "All time", showing the first
               run's stations from the station database with its own
               (stations-SCALE.png); alerts is a run of its own too: File >
               Alerts... with my station and a watch list of three entries
               (alerts-SCALE.png); map is a run of its own too, fed by a second
               simulator with three stations that drive round circles (--movers
               3): the main window at 1200 x 900 with my station at 49N 72.1W
               and the Map dock shown over the grid, no tiles asked for
               (map-SCALE.png);
               stationlist is a run of its own too: the main window at 1840 x
               1000 with my position set, the station list alone
               (stationlist-SCALE.png), then with a station selected, its APRS
               columns and its details below (station-details-SCALE.png);
               mystation is a run of its own too: File > My station... with
               nothing set, its fields showing their examples (mystation-SCALE.png);
               mapsettings is a run of its own too: the map as in map, over
               plain tiles of OpenStreetMap's land colour from a folder
               (map-tiles-SCALE.png), then View > Map settings...
               (mapsettings-SCALE.png)
  --scale      comma-separated QT_SCALE_FACTOR values, one run each (default: 1)
  --readme     also save the main window at scale 1 as docs/main-window.png of
               this repository, the README's picture
  --title      title of the main window (default: "Korvale Velmora [v0.2] x64")
  --packets    records to wait for in the log first (default: 5)
  --timeout    seconds to wait for each window, and for the packets (default: 30)
  --filter     the filter of the views pictures (default: "call:N0CALL-*")
  --theme      the theme the program starts with, as View > Theme stores it
               (default: light)
EOF
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
korvale="$here/../build/bin/korvale"
sim=""
out=""
out_dir=""
windows="main"
scales="1"
readme=0
title="Korvale Velmora [v0.2] x64"
packets=5
timeout=30
filter_text="call:N0CALL-*"
theme="light"

arguments=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
        --korvale) korvale=$2; shift 2 ;;
        --sim) sim=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --out-dir) out_dir=$2; shift 2 ;;
        --windows) windows=$2; shift 2 ;;
        --scale) scales=$2; shift 2 ;;
        --readme) readme=1; shift ;;
        --theme) theme=$2; shift 2 ;;
        --title) title=$2; shift 2 ;;
        --packets) packets=$2; shift 2 ;;
        --timeout) timeout=$2; shift 2 ;;
        --filter) filter_text=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "screenshot.sh: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
    esac
done

usage_error() {
    echo "screenshot.sh: $*" >&2
    usage >&2
    exit 2
}
IFS=, read -r -a window_list <<<"$windows"
IFS=, read -r -a scale_list <<<"$scales"
[ ${#window_list[@]} -gt 0 ] || usage_error "--windows names no window"
[ ${#scale_list[@]} -gt 0 ] || usage_error "--scale names no scale factor"
for w in "${window_list[@]}"; do
    case "$w" in
        main|about|settings|engines|views|aprs|messages|several|stations|alerts|map|stationlist|mystation|mapsettings) ;;
        *) usage_error "--windows: unknown window \"$w\" (main, about, settings, engines, views, aprs, messages, several, stations, alerts, map, stationlist, mystation, mapsettings)" ;;
    esac
done
for s in "${scale_list[@]}"; do
    if ! [[ "$s" =~ ^[0-9]+(\.[0-9]+)?$ ]] || ! awk -v s="$s" 'BEGIN { exit !(s >= 0.5 && s <= 4) }'; then
        usage_error "--scale: \"$s\" is not a scale factor from 0.5 to 4"
    fi
done

case "$theme" in
    light) theme_line="" ;;
    dark) theme_line='Theme=Dark\r\n' ;;
    *) usage_error "--theme: \"$theme\" is neither light nor dark" ;;
esac

[ -n "$sim" ] || sim="$(dirname "$korvale")/korvale-engine-sim"
if [ -z "$out" ] && [ -z "$out_dir" ] && [ "$readme" -eq 0 ]; then
    out="$(dirname "$korvale")/screenshot.png"
fi
readme_out="$(dirname "$here")/docs/main-window.png"
# The README's picture is taken at scale 1 even when --scale leaves it out.
if [ "$readme" -eq 1 ] && ! printf '%s\n' "${scale_list[@]}" | grep -qx 1; then
    scale_list+=(1)
fi

listed() {
    local window=$1 w
    [ -n "$out_dir" ] || return 1
    for w in "${window_list[@]}"; do
        [ "$w" = "$window" ] && return 0
    done
    return 1
}
# Whether the run at that scale takes the main window.
main_wanted() {
    local scale=$1
    listed main && return 0
    [ -n "$out" ] && [ "$scale" = "${scale_list[0]}" ] && return 0
    [ "$readme" -eq 1 ] && [ "$scale" = 1 ] && return 0
    return 1
}

needed=(xvfb-run import convert)
if listed about || listed settings || listed engines || listed views || listed messages || listed several || listed alerts || listed map || listed stationlist || listed mystation || listed mapsettings; then
    needed+=(xdotool)
fi
for tool in "${needed[@]}"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "screenshot.sh: skipped: $tool is not installed (packages xvfb, imagemagick, xdotool)" >&2
        exit 77
    fi
done
for program in "$korvale" "$sim"; do
    if [ ! -x "$program" ]; then
        echo "screenshot.sh: $program is missing; build the project first" >&2
        exit 1
    fi
done

# The rest runs on the virtual display that xvfb-run starts for it, large
# enough for the main window at the largest scale. -noreset: by default the
# server resets when its last client leaves, and the next run's korvale,
# connecting during that reset, could not open the display.
if [ -z "${KORVALE_SCREENSHOT_DISPLAY:-}" ]; then
    screen=$(printf '%s\n' "${scale_list[@]}" |
        awk '{ if ($1 > m) m = $1 } END { if (m < 1) m = 1; printf "%dx%d", 1920 * m, 1080 * m }')
    exec xvfb-run -a -s "-screen 0 ${screen}x24 -noreset" \
        env KORVALE_SCREENSHOT_DISPLAY=1 bash "${BASH_SOURCE[0]}" "${arguments[@]}"
fi

if [ -n "$out_dir" ]; then
    mkdir -p "$out_dir" || { echo "screenshot.sh: cannot create $out_dir" >&2; exit 1; }
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvale-screenshot.XXXXXX")
sim_pid=""
korvale_pid=""
run_dir=""
scale=1
extra_sim_pids=()
cleanup() {
    [ -z "$korvale_pid" ] || kill "$korvale_pid" 2>/dev/null || true
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    local pid
    for pid in "${extra_sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "screenshot.sh: at scale $scale: $*" >&2
    if [ -n "$run_dir" ] && [ -s "$run_dir/korvale.out" ]; then
        echo "--- korvale's output:" >&2
        tail -n 20 "$run_dir/korvale.out" >&2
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

main_window_shown() {
    xwininfo -name "$title" 2>/dev/null | grep -q 'Map State: IsViewable'
}
main_window_id() {
    xwininfo -name "$title" 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p'
}
if ! command -v xwininfo >/dev/null 2>&1; then
    # Without xwininfo, import itself tells whether the window is there.
    main_window_shown() {
        import -window "$title" "$scratch/probe.png" >/dev/null 2>&1
    }
    main_window_id() {
        echo "$title"
    }
fi

# korvale's visible window of exactly that title, if any.
visible_window() {
    xdotool search --all --onlyvisible --pid "$korvale_pid" --name "^$1\$" 2>/dev/null | head -n 1 || true
}

# The menu a click on the menu bar opened: korvale's one visible window
# besides the main window, waited for up to tries tenths of a second; empty
# when none opened.
menu_popup() {
    local main=$1 tries=$2 popup
    for _ in $(seq "$tries"); do
        popup=$(xdotool search --onlyvisible --pid "$korvale_pid" 2>/dev/null |
            grep -vx "$((main))" | head -n 1 || true)
        [ -n "$popup" ] && break
        sleep 0.1
    done
    echo "$popup"
}

# Sets X, Y, WIDTH and HEIGHT to the window's place on the screen.
window_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
}

# A length at scale 1 in pixels of the run's scale.
scaled() {
    awk -v n="$1" -v s="$scale" 'BEGIN { printf "%d", n * s + 0.5 }'
}

# Waits for korvale's dialog of that title and prints its window.
await_dialog() {
    local name=$1 id="" deadline=$((SECONDS + timeout))
    while id=$(visible_window "$name") && [ -z "$id" ]; do
        kill -0 "$korvale_pid" 2>/dev/null || fail "korvale ended before its \"$name\" window appeared"
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
    echo "$id"
}

take() {
    local window=$1 file=$2
    import -window "$window" "$file" || fail "import could not save the window to $file"
    [ -s "$file" ] || fail "$file is empty"
}

# Closes a dialog the way a user does: neither dialog closes on Escape, so
# with a click on its button (Cancel, OK), at the place the dialog's layout
# gives it from the bottom-right corner, or else from the keyboard, given to
# the dialog first as no window manager does it here.
close_dialog() {
    local name=$1 id=$2 from_right=$3 from_bottom=$4 keys=$5
    window_geometry "$id"
    xdotool mousemove "$((X + WIDTH - $(scaled "$from_right")))" "$((Y + HEIGHT - $(scaled "$from_bottom")))" click 1
    for _ in 1 2 3; do
        for _ in $(seq 20); do
            [ -n "$(visible_window "$name")" ] || return 0
            sleep 0.1
        done
        xdotool windowfocus --sync "$id" 2>/dev/null || true
        # shellcheck disable=SC2086 # a list of keys
        xdotool key --clearmodifiers $keys
    done
    fail "the \"$name\" window did not close"
}

# File > Settings: a click on "File", the leftmost item of the menu bar, and
# one on the first item of the menu that opens below it, which is korvale's
# only other visible window then.
open_settings() {
    local main=$1 popup id
    window_geometry "$main"
    local bar_x=$((X + $(scaled 20))) bar_y=$((Y + $(scaled 11)))
    for _ in 1 2 3; do
        xdotool mousemove "$bar_x" "$bar_y" click 1
        popup=$(menu_popup "$main" 20)
        [ -n "$popup" ] || continue
        # Settings is the first item: 15 px down (scaled) lies inside it,
        # clear of the menu's frame and of the items below.
        window_geometry "$popup"
        xdotool mousemove "$((X + WIDTH / 2))" "$((Y + $(scaled 15)))" click 1
        if id=$(await_dialog Settings); then
            echo "$id"
            return 0
        fi
    done
    fail "File > Settings did not open the \"Settings\" window"
}

# File > Engines...: the second item of the File menu, opened with a click
# on "File" as for Settings, then reached from the keyboard (Down, Down,
# Return), which holds at every scale and font.
open_engines() {
    local main=$1 popup id
    window_geometry "$main"
    local bar_x=$((X + $(scaled 20))) bar_y=$((Y + $(scaled 11)))
    for _ in 1 2 3; do
        xdotool mousemove "$bar_x" "$bar_y" click 1
        popup=$(menu_popup "$main" 20)
        [ -n "$popup" ] || continue
        xdotool key --clearmodifiers Down Down Return
        if id=$(await_dialog Engines); then
            echo "$id"
            return 0
        fi
    done
    fail "File > Engines... did not open the \"Engines\" window"
}

# "About" is the last item of the menu bar, one without a menu: clicks from
# the right end of the bar leftwards reach it before any other item, and the
# bar's empty stretch ignores them.
open_about() {
    local main=$1 x id
    window_geometry "$main"
    local bar_y=$((Y + $(scaled 11))) left=$X step
    step=$(scaled 8)
    for ((x = X + WIDTH - $(scaled 4); x > left; x -= step)); do
        xdotool mousemove "$x" "$bar_y" click 1
        sleep 0.05
        id=$(visible_window About)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
    done
    await_dialog About || fail "no click along the menu bar opened the \"About\" window"
}

# A dock's switch in the View menu. The menu bar's items have no keys, and
# their places follow the fonts: clicks from the right of "File" onwards
# open each menu in turn. The first menu they open is File's, however tall
# it has grown; the View menu is the next one, further right. In it, Up from
# nothing selected reaches the last item (Theme), then Messages, then
# Traffic: ups is how many Ups reach the switch.
show_dock() {
    local main=$1 ups=$2 x popup file_x=""
    window_geometry "$main"
    local bar_y=$((Y + $(scaled 11))) end=$((X + WIDTH / 2)) step
    step=$(scaled 6)
    for ((x = X + $(scaled 40); x < end; x += step)); do
        xdotool mousemove "$x" "$bar_y" click 1
        popup=$(menu_popup "$main" 5)
        [ -n "$popup" ] || continue
        window_geometry "$popup"
        [ -n "$file_x" ] || file_x=$X
        if [ "$X" -gt "$file_x" ] && [ "$HEIGHT" -gt "$(scaled 150)" ]; then
            # shellcheck disable=SC2046 # a list of keys
            xdotool key --clearmodifiers $(printf 'Up %.0s' $(seq "$ups")) Return
            sleep 0.5
            return 0
        fi
        xdotool key --clearmodifiers Escape
        sleep 0.2
        window_geometry "$main"
    done
    fail "no click along the menu bar opened the View menu"
}

# The APRS lines: a run of its own, the window larger and the hex lines off,
# so that the decoded and APRS lines of many packets show at once.
run_aprs_at_scale() {
    scale=$1
    run_dir="$scratch/aprs-$scale"
    launch_korvale "[VIEW]\r\nWidth=1200\r\nHeight=760\r\nHexAndText=0\r\n$theme_line" "$((packets * 2))"
    local main
    main=$(main_window_id)
    sleep 1
    take "$main" "$out_dir/aprs-$scale.png"
    echo "$out_dir/aprs-$scale.png"
    end_korvale
    # Positions are most of the traffic: a second picture leaves them out
    # so that the other kinds show together.
    run_dir="$scratch/aprs-types-$scale"
    launch_korvale "[VIEW]\r\nWidth=1200\r\nHeight=760\r\nHexAndText=0\r\n$theme_line" "$((packets * 2))" \
        --filter "aprs:weather,object,item,message,status,telemetry,query,capabilities,third-party,user-defined,other"
    main=$(main_window_id)
    sleep 1
    take "$main" "$out_dir/aprs-types-$scale.png"
    echo "$out_dir/aprs-types-$scale.png"
    end_korvale
}

# The Messages dock: a run of its own, with my station set so that the
# simulator's message to N0CALL-7 is mine.
run_messages_at_scale() {
    scale=$1
    run_dir="$scratch/messages-$scale"
    launch_korvale "[VIEW]\r\nWidth=1200\r\nHeight=760\r\n${theme_line}[MYSTATION]\r\nCall=N0CALL-7\r\n" \
        "$((packets * 8))"
    local main
    main=$(main_window_id)
    show_dock "$main" 2 # Messages
    sleep 1
    take "$main" "$out_dir/messages-$scale.png"
    echo "$out_dir/messages-$scale.png"
    end_korvale
}

# The station list "All time": a first run fills the station database
# beside the executable, a second run in the same folder shows its
# stations with its own, as the dock's choice in settings.ini asks.
run_stations_at_scale() {
    scale=$1
    run_dir="$scratch/stations-$scale"
    launch_korvale "[VIEW]\r\nWidth=1200\r\nHeight=760\r\n$theme_line" "$((packets * 4))"
    end_korvale
    rm -rf "$run_dir/log"
    launch_korvale "[VIEW]\r\nWidth=1200\r\nHeight=760\r\n${theme_line}[STATIONSTORE]\r\nShow=all\r\n" "$packets"
    # This run's first batch reaches the list two seconds after its packets.
    sleep 2.5
    local main
    main=$(main_window_id)
    take "$main" "$out_dir/stations-$scale.png"
    echo "$out_dir/stations-$scale.png"
    end_korvale
}

# The station list with the APRS columns, then a station's details: a run
# of its own, with my position set so that distances show. The list is the
# dock at the right; a click in its upper rows selects a station, Home
# then Down picks the second row whatever the click hit, and End shows the
# APRS columns at the end of the row.
run_stationlist_at_scale() {
    scale=$1
    run_dir="$scratch/stationlist-$scale"
    launch_korvale "[VIEW]\r\nWidth=1840\r\nHeight=1000\r\n${theme_line}[MYSTATION]\r\nCall=N0CALL-7\r\nPosition=42.36 -71.06\r\n" \
        "$((packets * 8))"
    local main
    main=$(main_window_id)
    sleep 1
    take "$main" "$out_dir/stationlist-$scale.png"
    echo "$out_dir/stationlist-$scale.png"
    window_geometry "$main"
    xdotool mousemove "$((X + WIDTH - $(scaled 200)))" "$((Y + $(scaled 150)))" click 1
    sleep 0.3
    xdotool key --clearmodifiers Home Down
    sleep 0.3
    # To the last column: the list scrolls to the APRS columns.
    xdotool key --clearmodifiers End
    sleep 1
    take "$main" "$out_dir/station-details-$scale.png"
    echo "$out_dir/station-details-$scale.png"
    end_korvale
}

# The finding tools at work: a run of its own, as the filter is given on
# the command line and the window is larger.
run_views_at_scale() {
    scale=$1
    run_dir="$scratch/views-$scale"
    launch_korvale "[VIEW]\r\nWidth=1200\r\nHeight=760\r\n$theme_line" "$((packets * 4))" --filter "$filter_text"
    local main
    main=$(main_window_id)
    show_dock "$main" 3 # Traffic
    sleep 1
    take "$main" "$out_dir/views-$scale.png"
    echo "$out_dir/views-$scale.png"
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+f
    sleep 0.3
    xdotool type --delay 20 WIDE
    xdotool key --clearmodifiers Return
    sleep 1
    take "$main" "$out_dir/find-$scale.png"
    echo "$out_dir/find-$scale.png"
    end_korvale
}

# The Engines window: a run of its own, with engine 1 the simulator and two
# more engines of the other kinds, disabled so that nothing connects to
# them.
run_engines_at_scale() {
    scale=$1
    run_dir="$scratch/engines-$scale"
    local engines='[ENGINE2]\r\nKind=kiss-tcp\r\nName=VHF\r\nEnabled=0\r\nHost=127.0.0.1\r\nPort=8001\r\n'
    engines+='[ENGINE3]\r\nKind=kiss-serial\r\nName=TNC\r\nEnabled=0\r\nDevice=/dev/ttyUSB0\r\nSpeed=57600\r\n'
    engines+='Init=KISS ON\\r\r\n'
    launch_korvale "$engines${theme_line:+[VIEW]\r\n$theme_line}" 1
    local main dialog
    main=$(main_window_id)
    dialog=$(open_engines "$main")
    sleep 0.5
    take "$dialog" "$out_dir/engines-$scale.png"
    echo "$out_dir/engines-$scale.png"
    # A double click on engine 3, the list's third row, opens its editor.
    local editor
    window_geometry "$dialog"
    xdotool mousemove "$((X + $(scaled 40)))" "$((Y + $(scaled 73)))" click --repeat 2 --delay 80 1
    editor=$(await_dialog "Engine 3") || fail "Edit... did not open the \"Engine 3\" window"
    sleep 0.5
    take "$editor" "$out_dir/engine-editor-$scale.png"
    echo "$out_dir/engine-editor-$scale.png"
    close_dialog "Engine 3" "$editor" 34 21 Escape
    close_dialog Engines "$dialog" 52 22 Escape
    end_korvale
}

# Several engines at once: a run of its own, the simulator of every run over
# AGWPE, a second simulator over KISS TCP and a third as a serial TNC on a
# pseudo-terminal, all three given by --engine; the traffic chart shown.
# The two further simulators start once and serve every scale.
several_kiss_port=""
several_tty=""
start_several_sims() {
    [ -z "$several_kiss_port" ] || return 0
    "$sim" --host 127.0.0.1 --port 0 --protocol kiss --rate 3 --quiet >"$scratch/sim-kiss.out" 2>&1 &
    extra_sim_pids+=("$!")
    "$sim" --pty --pty-link "$scratch/tnc-pty" --rate 2 --quiet >"$scratch/sim-pty.out" 2>&1 &
    extra_sim_pids+=("$!")
    for _ in $(seq 100); do
        several_kiss_port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\)$/\1/p' "$scratch/sim-kiss.out")
        grep -q '^serial TNC on ' "$scratch/sim-pty.out" && [ -n "$several_kiss_port" ] && break
        sleep 0.1
    done
    [ -n "$several_kiss_port" ] || fail "the KISS simulator did not start: $(cat "$scratch/sim-kiss.out")"
    grep -q '^serial TNC on ' "$scratch/sim-pty.out" || fail "the serial TNC did not start: $(cat "$scratch/sim-pty.out")"
    several_tty="$scratch/tnc-pty"
}
run_several_at_scale() {
    scale=$1
    start_several_sims
    run_dir="$scratch/several-$scale"
    launch_korvale "[VIEW]\r\nWidth=1200\r\nHeight=760\r\n$theme_line" "$((packets * 3))" \
        --engine "agwpe:127.0.0.1:$port" --engine "kiss-tcp:127.0.0.1:$several_kiss_port" \
        --engine "kiss-serial:$several_tty@9600"
    local main
    main=$(main_window_id)
    show_dock "$main" 3 # Traffic
    sleep 1
    take "$main" "$out_dir/several-$scale.png"
    echo "$out_dir/several-$scale.png"
    end_korvale
}

# File > Alerts...: the fourth item of the File menu, reached from the
# keyboard as Engines is; a run of its own, with my station and a watch list.
run_alerts_at_scale() {
    scale=$1
    run_dir="$scratch/alerts-$scale"
    local alerts='[MYSTATION]\r\nCall=N0CALL-7\r\nPatterns=N0CALL-*\r\n'
    alerts+='[ALERTS]\r\nEnabled=1\r\nMessagesToMe=1\r\nReAlertMinutes=30\r\nSound=0\r\n'
    alerts+='Watch1=call W1AW-*\r\nWatch2=filter aprs:weather from:K1*\r\nWatch3=call N?ABC\r\n'
    launch_korvale "$alerts${theme_line:+[VIEW]\r\n$theme_line}" 1
    local main popup dialog=""
    main=$(main_window_id)
    window_geometry "$main"
    for _ in 1 2 3; do
        xdotool mousemove "$((X + $(scaled 20)))" "$((Y + $(scaled 11)))" click 1
        popup=$(menu_popup "$main" 20)
        [ -n "$popup" ] || continue
        xdotool key --clearmodifiers Down Down Down Down Return
        dialog=$(await_dialog Alerts) && break
    done
    [ -n "$dialog" ] || fail "File > Alerts... did not open the \"Alerts\" window"
    sleep 0.5
    take "$dialog" "$out_dir/alerts-$scale.png"
    echo "$out_dir/alerts-$scale.png"
    close_dialog Alerts "$dialog" 52 22 Escape
    end_korvale
}

# Starts a copy of korvale in run_dir, with settings.ini naming the simulator
# and then the lines given, and the arguments after them; waits for its
# window and for that many records in its log. Sets korvale_pid.
launch_korvale() {
    local extra=$1 wanted=$2
    shift 2
    mkdir -p "$run_dir"
    cp "$korvale" "$run_dir/korvale"
    printf '[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=%s\r\n%b' "$port" "$extra" >"$run_dir/settings.ini"
    # A first attempt at the engine after half a second rather than five.
    (cd "$run_dir" && exec env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" KORVALE_CONNECT_INTERVAL_MS=500 \
        ./korvale "$@" >"$run_dir/korvale.out" 2>&1) &
    korvale_pid=$!
    local deadline=$((SECONDS + timeout))
    until main_window_shown; do
        kill -0 "$korvale_pid" 2>/dev/null || fail "korvale ended before its window appeared"
        [ "$SECONDS" -lt "$deadline" ] || fail "no window titled \"$title\" appeared within ${timeout} s"
        sleep 0.2
    done
    deadline=$((SECONDS + timeout))
    until [ "$(records)" -ge "$wanted" ]; do
        kill -0 "$korvale_pid" 2>/dev/null || fail "korvale ended before $wanted packets were logged"
        [ "$SECONDS" -lt "$deadline" ] || fail "fewer than $wanted packets logged within ${timeout} s"
        sleep 0.2
    done
}

end_korvale() {
    kill -TERM "$korvale_pid"
    wait "$korvale_pid" || fail "korvale did not end cleanly on SIGTERM"
    korvale_pid=""
}

# Records in the run's log so far; 0 until korvale has made it.
records() {
    local log
    log=$(ls "$run_dir"/log/*.log 2>/dev/null | head -n 1)
    [ -n "$log" ] || { echo 0; return; }
    grep -c 'UTC'$'\r''$' "$log" || true
}

# The README's picture goes into git: without the time stamps ImageMagick
# writes, so the same picture is the same file, and as 256 colours without
# dithering, which the flat window takes without visible loss at under half
# the size.
save_readme() {
    mkdir -p "$(dirname "$readme_out")"
    convert "$1" -strip +dither -colors 256 -define png:exclude-chunks=date,time \
        -define png:compression-level=9 "PNG8:$readme_out" || fail "could not save $readme_out"
    echo "$readme_out"
}

# One run of korvale at a scale factor: the main window with its packets,
# then each dialog, opened from the menu bar and closed again.
run_at_scale() {
    scale=$1
    # korvale keeps settings.ini and log/ beside its executable, so each run
    # is a copy in a fresh folder.
    run_dir="$scratch/scale-$scale"
    launch_korvale "${theme_line:+[VIEW]\r\n$theme_line}" "$packets"

    # Let the window paint the latest packets and counters.
    sleep 1
    local main dialog picture
    main=$(main_window_id)
    if main_wanted "$scale"; then
        picture="$run_dir/main.png"
        take "$main" "$picture"
        if [ -n "$out" ] && [ "$scale" = "${scale_list[0]}" ]; then
            cp "$picture" "$out"
            echo "$out"
        fi
        if listed main; then
            cp "$picture" "$out_dir/main-$scale.png"
            echo "$out_dir/main-$scale.png"
        fi
        if [ "$readme" -eq 1 ] && [ "$scale" = 1 ]; then
            save_readme "$picture"
        fi
    fi
    if listed settings; then
        dialog=$(open_settings "$main")
        sleep 0.5
        take "$dialog" "$out_dir/settings-$scale.png"
        echo "$out_dir/settings-$scale.png"
        close_dialog Settings "$dialog" 54 26 "Tab Tab Tab Return"
    fi
    if listed about; then
        dialog=$(open_about "$main")
        sleep 0.5
        take "$dialog" "$out_dir/about-$scale.png"
        echo "$out_dir/about-$scale.png"
        close_dialog About "$dialog" 164 21 Return
    fi

    end_korvale
}

# The Map dock: a run of its own, on a simulator of its own whose traffic
# has stations that move, so that their tracks show; my station in the
# middle of their circles, with its range rings. [MAP] TileUrl is empty:
# the grid, and no tile server is asked. View > Map is the fifth item
# from the menu's end (Theme, Messages, Traffic, Map settings..., Map).
run_map_at_scale() {
    scale=$1
    run_dir="$scratch/map-$scale"
    "$sim" --host 127.0.0.1 --port 0 --rate 20 --movers 3 --quiet >"$scratch/map-sim.out" 2>&1 &
    local map_sim=$!
    extra_sim_pids+=("$map_sim")
    local map_port="" sample_port=$port
    for _ in $(seq 100); do
        map_port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\)$/\1/p' "$scratch/map-sim.out")
        [ -n "$map_port" ] && break
        kill -0 "$map_sim" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$map_port" ] || fail "the movers' simulator did not start: $(cat "$scratch/map-sim.out")"
    port=$map_port
    launch_korvale "[VIEW]\r\nWidth=1200\r\nHeight=900\r\n${theme_line}[MYSTATION]\r\nCall=N0CALL-7\r\nPosition=49.0 -72.1\r\n[MAP]\r\nTileUrl=\r\n" \
        "$((packets * 40))"
    port=$sample_port
    local main
    main=$(main_window_id)
    show_dock "$main" 5 # Map
    sleep 1
    take "$main" "$out_dir/map-$scale.png"
    echo "$out_dir/map-$scale.png"
    end_korvale
    kill "$map_sim" 2>/dev/null || true
    wait "$map_sim" 2>/dev/null || true
}

# File > My station...: the third item of the File menu, reached from the
# keyboard as Alerts is; nothing set, so that the fields show their examples.
run_mystation_at_scale() {
    scale=$1
    run_dir="$scratch/mystation-$scale"
    launch_korvale "${theme_line:+[VIEW]\r\n$theme_line}" 1
    local main popup dialog=""
    main=$(main_window_id)
    window_geometry "$main"
    for _ in 1 2 3; do
        xdotool mousemove "$((X + $(scaled 20)))" "$((Y + $(scaled 11)))" click 1
        popup=$(menu_popup "$main" 20)
        [ -n "$popup" ] || continue
        xdotool key --clearmodifiers Down Down Down Return
        dialog=$(await_dialog "My station") && break
    done
    [ -n "$dialog" ] || fail "File > My station... did not open the \"My station\" window"
    sleep 0.5
    take "$dialog" "$out_dir/mystation-$scale.png"
    echo "$out_dir/mystation-$scale.png"
    close_dialog "My station" "$dialog" 52 22 Escape
    end_korvale
}

# The map over tiles: plain ones of OpenStreetMap's land colour, from a
# folder, round my station at the first view's zoom (9), so that its rings
# show as they do over the lightest tiles; then View > Map settings..., the
# fourth item from the menu's end.
run_mapsettings_at_scale() {
    scale=$1
    run_dir="$scratch/mapsettings-$scale"
    local tiles="$scratch/tiles" x y
    if [ ! -d "$tiles" ]; then
        convert -size 256x256 'xc:#f2efe9' "$scratch/land.png" || fail "could not make a tile"
        for x in $(seq 148 159); do
            mkdir -p "$tiles/9/$x"
            for y in $(seq 170 181); do
                cp "$scratch/land.png" "$tiles/9/$x/$y.png"
            done
        done
    fi
    launch_korvale "[VIEW]\r\nWidth=1200\r\nHeight=900\r\n${theme_line}[MYSTATION]\r\nCall=N0CALL-7\r\nPosition=49.0 -72.1\r\n[MAP]\r\nTileFolder=$tiles\r\n" 1
    local main dialog
    main=$(main_window_id)
    show_dock "$main" 5 # Map
    sleep 1
    take "$main" "$out_dir/map-tiles-$scale.png"
    echo "$out_dir/map-tiles-$scale.png"
    show_dock "$main" 4 # Map settings...
    dialog=$(await_dialog "Map settings") || fail "View > Map settings... did not open the \"Map settings\" window"
    sleep 0.5
    take "$dialog" "$out_dir/mapsettings-$scale.png"
    echo "$out_dir/mapsettings-$scale.png"
    close_dialog "Map settings" "$dialog" 52 22 Escape
    end_korvale
}

for s in "${scale_list[@]}"; do
    if main_wanted "$s" || listed about || listed settings; then
        run_at_scale "$s"
    fi
    if listed engines; then
        run_engines_at_scale "$s"
    fi
    if listed aprs; then
        run_aprs_at_scale "$s"
    fi
    if listed messages; then
        run_messages_at_scale "$s"
    fi
    if listed alerts; then
        run_alerts_at_scale "$s"
    fi
    if listed views; then
        run_views_at_scale "$s"
    fi
    if listed several; then
        run_several_at_scale "$s"
    fi
    if listed stations; then
        run_stations_at_scale "$s"
    fi
    if listed map; then
        run_map_at_scale "$s"
    fi
    if listed stationlist; then
        run_stationlist_at_scale "$s"
    fi
    if listed mystation; then
        run_mystation_at_scale "$s"
    fi
    if listed mapsettings; then
        run_mapsettings_at_scale "$s"
    fi
done
