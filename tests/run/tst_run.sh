#!/usr/bin/env bash
# ./run builds every program the README names, and ended by a signal (kill,
# timeout, a closed terminal, Ctrl+C) it must end what it started: the
# engine simulator, whose orphan left on the engine's port would be taken
# for an engine by the next ./run, and the program. The script runs in a
# scratch copy of the tree whose build steps are stubs that note their
# arguments and whose korvale only waits.
# Usage: tst_run.sh SOURCE_DIR KORVALE_ENGINE_SIM
set -euo pipefail
source_dir=$1
sim=$2

scratch=$(mktemp -d)
run_pid=""
port=""
finish() {
    [ -z "$run_pid" ] || kill -KILL "$run_pid" 2>/dev/null || true
    [ -z "${port:-}" ] || pkill -f "korvale-engine-sim --host 127.0.0.1 --port $port" 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT

mkdir -p "$scratch/tools" "$scratch/build/bin" "$scratch/stubs"
cp "$source_dir/run" "$scratch/run"
printf '#!/bin/sh\nexit 0\n' >"$scratch/tools/install-deps.sh"
printf '#!/bin/sh\necho "$*" >>"%s"\nexit 0\n' "$scratch/cmake.calls" >"$scratch/stubs/cmake"
printf '#!/bin/sh\necho "$*" >"%s"\necho $$ >"%s"\nexec sleep 120\n' "$scratch/korvale.args" "$scratch/korvale.pid" >"$scratch/build/bin/korvale"
cp "$sim" "$scratch/build/bin/korvale-engine-sim"
chmod +x "$scratch/tools/install-deps.sh" "$scratch/stubs/cmake" "$scratch/build/bin/korvale"

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

port=""
for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 12000))
    if ! listening "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "FAIL: no free port"; exit 1; }
printf '[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=%s\r\n' "$port" >"$scratch/build/bin/settings.ini"

# Jobs of their own, so that a background ./run does not start with SIGINT
# ignored, as asynchronous commands of a script otherwise do.
set -m
failed=0
for signal in TERM INT HUP; do
    PATH="$scratch/stubs:$PATH" "$scratch/run" >"$scratch/run.out" 2>&1 &
    run_pid=$!
    for _ in $(seq 100); do listening "$port" && break; sleep 0.1; done
    if ! listening "$port"; then
        echo "FAIL: ./run started no simulator on port $port"; cat "$scratch/run.out"; exit 1
    fi
    for _ in $(seq 100); do [ -s "$scratch/korvale.pid" ] && break; sleep 0.1; done
    if [ "$signal" = TERM ]; then
        build=$(grep -e '--build' "$scratch/cmake.calls" || true)
        for program in korvale korvale-convert korvale-engine-sim korvaled; do
            if ! grep -Eq -- "--target( [^ ]+)* $program( |\$)" <<<"$build"; then
                echo "FAIL: ./run does not build $program: cmake $build"
                failed=1
            fi
        done
    fi
    kill -"$signal" "$run_pid"
    wait "$run_pid" || true
    run_pid=""
    korvale_pid=$(cat "$scratch/korvale.pid")
    rm -f "$scratch/korvale.pid"
    for _ in $(seq 50); do kill -0 "$korvale_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$korvale_pid" 2>/dev/null; then
        echo "FAIL: SIG$signal: the program still runs after ./run ended"
        kill "$korvale_pid"
        failed=1
    fi
    for _ in $(seq 50); do listening "$port" || break; sleep 0.1; done
    if listening "$port"; then
        echo "FAIL: SIG$signal: the simulator still listens on port $port after ./run ended"
        failed=1
        pkill -f "korvale-engine-sim --host 127.0.0.1 --port $port" || true
        sleep 0.5
    else
        echo "PASS: SIG$signal: ./run ended its simulator"
    fi
done

# A listener on the engine's port that is no AGWPE engine (here a KISS TNC)
# is not used as one: ./run says why, starts the simulator on a free port
# and points the program at it for this run.
"$sim" --protocol kiss --host 127.0.0.1 --port "$port" --quiet >/dev/null &
other_pid=$!
for _ in $(seq 100); do listening "$port" && break; sleep 0.1; done
rm -f "$scratch/korvale.args"
PATH="$scratch/stubs:$PATH" "$scratch/run" >"$scratch/run.out" 2>&1 &
run_pid=$!
for _ in $(seq 100); do [ -s "$scratch/korvale.pid" ] && break; sleep 0.1; done
args=$(cat "$scratch/korvale.args" 2>/dev/null || true)
sim_port=$(sed -n 's/^--engine agwpe:127\.0\.0\.1:\([0-9]*\)$/\1/p' <<<"$args")
if [ -z "$sim_port" ] || [ "$sim_port" = "$port" ]; then
    echo "FAIL: a listener that is no engine: korvale started with \"$args\""; cat "$scratch/run.out"; failed=1
elif ! grep -q "no AGWPE engine answers" "$scratch/run.out"; then
    echo "FAIL: a listener that is no engine: ./run does not say why"; cat "$scratch/run.out"; failed=1
elif ! "$sim" --probe --host 127.0.0.1 --port "$sim_port" >/dev/null; then
    echo "FAIL: no simulator answers on port $sim_port"; cat "$scratch/run.out"; failed=1
else
    echo "PASS: a listener that is no engine: the simulator on port $sim_port instead"
fi
kill -TERM "$run_pid"
wait "$run_pid" || true
run_pid=""
kill "$other_pid" 2>/dev/null || true
wait "$other_pid" 2>/dev/null || true
exit "$failed"
