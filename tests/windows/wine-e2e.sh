#!/usr/bin/env bash
# End to end under Wine, after packaging/cross-build.sh windows has made the
# zip and the installer:
#
#   tests/windows/wine-e2e.sh --build build-windows --linux-build build \
#       --zip FILE.zip --installer FILE-setup.exe [--out DIR]
#
# 1. The zip, unpacked into a folder whose name has a blank and an umlaut:
#    korvale.exe on the windows platform in a Wine virtual desktop on Xvfb,
#    and the Linux korvale beside it, both watching the simulator (a Linux
#    process on 127.0.0.1) through engine-tee.py, which hands both the same
#    bytes at the same moment: over AGWPE, then over KISS TCP. Each time the
#    two logs must be equal byte for byte, and tshark must read the same
#    frames from both captures.
# 2. korvale-convert.exe against the Linux converter on the same log and
#    capture, to text, csv, json and pcap, into a file and to standard
#    output: the same bytes.
# 3. korvale.exe --version and --help print what the Linux program prints.
# 4. Every DLL the programs import and the zip does not hold is one of
#    Windows' own (Wine's system folder has it).
# 5. The installer, run silently: the files, the Start-menu entry and the
#    uninstall entry are there; the installed korvale.exe keeps its log in
#    AppData and writes nothing beside itself; the uninstaller takes away
#    what was installed and leaves the log.
# 6. Pictures of the main window at scales 1 and 2 (main-1.png, main-2.png
#    in --out, build-windows/screenshots by default).
# Exit status 0 when every check holds; each failure is named.
set -euo pipefail

build="" linux="" zip="" installer="" out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$(realpath "$2"); shift ;;
        --linux-build) linux=$(realpath "$2"); shift ;;
        --zip) zip=$(realpath "$2"); shift ;;
        --installer) installer=$(realpath "$2"); shift ;;
        --out) out=$(realpath -m "$2"); shift ;;
        *) echo "wine-e2e.sh: unknown option \"$1\"" >&2; exit 2 ;;
    esac
    shift
done
for v in build linux zip installer; do
    [ -n "${!v}" ] || { echo "wine-e2e.sh: --${v/linux/linux-build} is needed" >&2; exit 2; }
done
out=${out:-$build/screenshots}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wineprefix.sh"
make_wine_prefix "$build/wineprefix"

scratch=$(mktemp -d /tmp/korvale-wine-e2e.XXXXXX)
pids=()
failures=0
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_wine
    rm -rf "$scratch"
}
trap cleanup EXIT

say() { echo "wine-e2e: $*" >&2; }
fail() { say "FAIL: $*"; failures=$((failures + 1)); }
pass() { say "ok: $*"; }
# Asks korvale.exe to close, as its close button does: taskkill sends
# WM_CLOSE to the program's windows. It runs in the Wine desktop $1 the
# program is in: from another desktop it finds none of its windows.
close_korvale() {
    wine explorer /desktop="$1" taskkill /im korvale.exe >/dev/null 2>&1 || true
}

# Waits for the Windows programs of this script (the installer, the
# uninstaller, which runs again as Au_.exe from the temporary folder, and
# korvale.exe) to end. The prefix's server is kept running for the whole
# script (wineprefix.sh), so wineserver -w would wait for ever.
wait_for_programs() {
    # A Windows program's command line starts with its own path or name;
    # this script's, which names the installer too, starts with bash.
    local programs='^([A-Za-z]:\\.*)?(setup|uninstall|Au_|korvale)\.exe'
    wait_for "! pgrep -f -i '$programs' >/dev/null" 60 || say "still running: $(pgrep -a -f -i "$programs" | tr '\n' ' ')"
}

# A Unix path as Windows programs under Wine name it (drive Z: is /).
win() { echo "Z:${1//\//\\}"; }

# Waits up to $2 seconds for the command in $1 to succeed.
wait_for() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        eval "$1" && return 0
        sleep 0.1
    done
    return 1
}

# The first line a background process printed to the file $1, once there.
first_line() {
    wait_for "[ -s '$1' ]" 30 || return 1
    head -n 1 "$1"
}

records() { # the number of records in the one log of folder $1
    local file
    file=$(ls "$1"/*.log 2>/dev/null | head -n 1)
    [ -n "$file" ] && echo $(($(wc -l < "$file") / 2)) || echo 0
}

display=57
while [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1700x1100x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=:$display
wait_for "[ -e /tmp/.X11-unix/X$display ]" 10 || { say "Xvfb did not start"; exit 1; }

unpacked="$scratch/Korvale test ä"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$zip")
win_dir=$(ls -d "$unpacked"/Korvale-*)
[ -f "$win_dir/settings.ini" ] && pass "the zip keeps settings.ini beside korvale.exe" || fail "no settings.ini in the zip"
linux_dir=$scratch/linux
mkdir -p "$linux_dir"
cp "$linux/bin/korvale" "$linux_dir/"
mkdir -p "$out"

# One run: the simulator with $1 (agwpe or kiss), both programs through the
# tee, $2 frames; leaves the logs and captures in $scratch/$1.
watch_both() {
    local protocol=$1 count=$2 kind
    kind=$([ "$protocol" = kiss ] && echo kiss-tcp || echo agwpe)
    rm -rf "$win_dir/log" "$linux_dir/log" "$win_dir/stations.sqlite"* "$linux_dir/stations.sqlite"*
    "$linux/bin/korvale-engine-sim" --port 0 --protocol "$protocol" --count "$count" --no-loop --rate 0 \
        --quiet > "$scratch/sim.out" &
    pids+=($!)
    local sim_port tee_port
    sim_port=$(first_line "$scratch/sim.out" | sed 's/.*://')
    python3 "$here/engine-tee.py" --upstream "127.0.0.1:$sim_port" --clients 2 > "$scratch/tee.out" 2> "$scratch/tee.err" &
    pids+=($!)
    tee_port=$(first_line "$scratch/tee.out" | sed 's/.*://')
    (cd "$win_dir" && wine explorer /desktop=korvale,1100x760 korvale.exe --engine "$kind:127.0.0.1:$tee_port") \
        > "$scratch/wine-korvale.out" 2>&1 &
    pids+=($!)
    QT_QPA_PLATFORM=offscreen "$linux_dir/korvale" --engine "$kind:127.0.0.1:$tee_port" > "$scratch/linux-korvale.out" 2>&1 &
    local linux_pid=$!
    pids+=($linux_pid)
    if ! wait_for "[ \$(records '$win_dir/log') -ge $count ] && [ \$(records '$linux_dir/log') -ge $count ]" 90; then
        fail "$protocol: logs with $count records: korvale.exe $(records "$win_dir/log"), Linux $(records "$linux_dir/log")"
        cat "$scratch/tee.err" "$scratch/wine-korvale.out" >&2
    fi
    sleep 1 # the monitor draws the last packets
    if [ "$protocol" = agwpe ]; then
        import -display ":$display" -window root "$out/main-1.png" && pass "picture at scale 1: $out/main-1.png"
    fi
    close_korvale korvale
    kill "$linux_pid"
    wait_for "! pgrep -f 'korvale.exe --engine' >/dev/null" 30 || fail "$protocol: korvale.exe did not end on taskkill"
    wait "$linux_pid" 2>/dev/null || true
    mkdir -p "$scratch/$protocol/win" "$scratch/$protocol/linux"
    cp "$win_dir"/log/* "$scratch/$protocol/win/"
    cp "$linux_dir"/log/* "$scratch/$protocol/linux/"
    local win_log linux_log
    win_log=$(ls "$scratch/$protocol/win"/*.log)
    linux_log=$(ls "$scratch/$protocol/linux"/*.log)
    if cmp -s "$win_log" "$linux_log"; then
        pass "$protocol: korvale.exe's log equals the Linux program's, byte for byte ($(wc -c < "$win_log") bytes, $count records)"
    else
        fail "$protocol: the logs differ"
        diff <(od -c "$win_log") <(od -c "$linux_log") | head -20 >&2 || true
    fi
    local fields=(-T fields -e frame.len -e ax25.src -e ax25.dst -e ax25.ctl -e ax25.pid)
    if [ -n "$(tshark -n -r "${win_log%.log}.pcap" "${fields[@]}" 2>&1 | head -n 1)" ] &&
        [ "$(tshark -n -r "${win_log%.log}.pcap" "${fields[@]}" 2>&1)" = "$(tshark -n -r "${linux_log%.log}.pcap" "${fields[@]}" 2>&1)" ]; then
        pass "$protocol: tshark reads the same $(tshark -n -r "${win_log%.log}.pcap" 2>/dev/null | wc -l) frames from both captures"
    else
        fail "$protocol: tshark reads korvale.exe's capture otherwise"
        tshark -n -r "${win_log%.log}.pcap" 2>&1 | head -5 >&2 || true
    fi
    kill "${pids[-3]}" "${pids[-4]}" 2>/dev/null || true # the simulator and the tee
}

say "1. korvale.exe and the Linux korvale watching one engine"
watch_both agwpe 40
watch_both kiss 40

say "2. korvale-convert.exe against the Linux converter"
log=$(ls "$scratch/agwpe/linux"/*.log)
pcap=${log%.log}.pcap
mkdir -p "$scratch/convert"
for format in text csv json pcap; do
    for input in "$log" "$pcap"; do
        what="$format from $(basename "$input")"
        rm -f "$scratch/convert/"*
        "$linux/bin/korvale-convert" --to "$format" -o "$scratch/convert/linux.$format" "$input"
        # A failure shows as a missing or different file below.
        wine "$win_dir/korvale-convert.exe" --to "$format" -o "$(win "$scratch/convert/win.$format")" "$(win "$input")" ||
            true
        wine "$win_dir/korvale-convert.exe" --to "$format" "$(win "$input")" > "$scratch/convert/stdout.$format" || true
        if cmp -s "$scratch/convert/linux.$format" "$scratch/convert/win.$format" &&
            cmp -s "$scratch/convert/linux.$format" "$scratch/convert/stdout.$format"; then
            pass "$what: the same $(wc -c < "$scratch/convert/linux.$format") bytes, into a file and to standard output"
        else
            fail "$what: korvale-convert.exe writes other bytes"
        fi
    done
done

say "3. --version and --help"
for option in --version --help; do
    expected=$(QT_QPA_PLATFORM=offscreen "$linux/bin/korvale" "$option")
    got=$(cd "$win_dir" && env -u DISPLAY wine korvale.exe "$option" 2>/dev/null | tr -d '\r')
    # The program's name in the usage line is the executable's own.
    if [ "$got" = "$(sed 's,^Usage: [^ ]*korvale ,Usage: korvale.exe ,' <<<"$expected")" ] || [ "$got" = "$expected" ]; then
        pass "korvale.exe $option prints what korvale $option prints"
    else
        fail "korvale.exe $option: $(head -n 2 <<<"$got")"
    fi
done

say "4. DLLs"
system32=$WINEPREFIX/drive_c/windows/system32
missing=()
while read -r dll; do
    [ -n "$dll" ] || continue
    # API sets (api-ms-win-*, ext-ms-*) are names Windows' loader maps to
    # its own DLLs; they are not files anyone ships.
    case "${dll,,}" in api-ms-win-* | ext-ms-*) continue ;; esac
    ls "$system32" | grep -qix "$dll" || missing+=("$dll")
done < "$build/bin/windows-dlls.txt"
if [ ${#missing[@]} -eq 0 ]; then
    pass "every DLL imported and not shipped is Windows' own: $(tr '\n' ' ' < "$build/bin/windows-dlls.txt")"
else
    fail "imported, not shipped and not Windows': ${missing[*]}"
fi

say "5. the installer"
program_files=$WINEPREFIX/drive_c/Program\ Files/Korvale
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Korvale"
# %LOCALAPPDATA%\Korvale: Windows' names match in any case, and the
# folder keeps the case of whoever made it first (Qt's cache folder is
# Korvale, the program's own files korvale).
local_appdata=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local
rm -rf "$local_appdata/korvale" "$local_appdata/Korvale"
appdata_of() { find "$local_appdata" -maxdepth 1 -iname korvale -print -quit; }
installed_records() {
    local dir
    dir=$(appdata_of)
    if [ -n "$dir" ]; then records "$dir/log"; else echo 0; fi
}
env -u DISPLAY wine "$installer" /S
wait_for_programs
[ -f "$program_files/korvale.exe" ] && [ -f "$program_files/platforms/qwindows.dll" ] &&
    [ -f "$program_files/uninstall.exe" ] && pass "installed into Program Files" || fail "not installed"
[ -f "$menu/Korvale.lnk" ] && pass "Start-menu entry" || fail "no Start-menu entry in $menu"
env -u DISPLAY wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvale' /v UninstallString \
    2>/dev/null | grep -q uninstall.exe && pass "uninstall entry" || fail "no uninstall entry"
"$linux/bin/korvale-engine-sim" --port 0 --count 5 --no-loop --quiet > "$scratch/sim.out" &
pids+=($!)
sim_port=$(first_line "$scratch/sim.out" | sed 's/.*://')
before=$(cd "$program_files" && find . | sort)
(cd "$scratch" && wine explorer /desktop=installed,900x600 "C:\\Program Files\\Korvale\\korvale.exe" \
    --engine "agwpe:127.0.0.1:$sim_port") > "$scratch/installed.out" 2>&1 &
pids+=($!)
if wait_for "[ \$(installed_records) -ge 5 ]" 90; then
    pass "the installed korvale.exe logs into AppData ($(ls "$(appdata_of)/log" | tr '\n' ' '))"
else
    fail "the installed korvale.exe wrote no log into $local_appdata/korvale/log"
fi
close_korvale installed
wait_for "! pgrep -f 'Korvale.korvale.exe' >/dev/null" 30 || true
wait_for_programs
[ "$(cd "$program_files" && find . | sort)" = "$before" ] && pass "nothing written beside the installed executable" ||
    fail "files written into Program Files: $(diff <(echo "$before") <(cd "$program_files" && find . | sort) | tr '\n' ' ')"
env -u DISPLAY wine "$program_files/uninstall.exe" /S
wait_for_programs
wait_for "[ ! -e '$program_files' ] && [ ! -e '$menu' ]" 30 || true
[ ! -e "$program_files" ] && [ ! -e "$menu" ] && pass "the uninstaller removed the program and its Start-menu entry" ||
    fail "left behind: $(find "$program_files" "$menu" 2>/dev/null | head -5 | tr '\n' ' ')"
env -u DISPLAY wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvale' >/dev/null 2>&1 &&
    fail "the uninstall entry stays" || pass "the uninstall entry is gone"
[ -n "$(appdata_of)" ] && [ -d "$(appdata_of)/log" ] && pass "the user's logs stay in AppData" || fail "the uninstaller removed the user's logs"

say "6. the main window at scale 2"
"$linux/bin/korvale-engine-sim" --port 0 --rate 5 --quiet > "$scratch/sim.out" &
pids+=($!)
sim_port=$(first_line "$scratch/sim.out" | sed 's/.*://')
rm -rf "$win_dir/log"
(cd "$win_dir" && WINEQT_SCALE_FACTOR=2 wine explorer /desktop=scale2,1700x1100 korvale.exe \
    --engine "agwpe:127.0.0.1:$sim_port") > "$scratch/scale2.out" 2>&1 &
pids+=($!)
if wait_for "[ \$(records '$win_dir/log') -ge 20 ]" 90; then
    import -display ":$display" -window root "$out/main-2.png" && pass "picture at scale 2: $out/main-2.png"
else
    fail "no traffic at scale 2"
fi
close_korvale scale2
wait_for_programs

if [ "$failures" -gt 0 ]; then
    say "$failures check(s) failed"
    exit 1
fi
say "every check passed"
