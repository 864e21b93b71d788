#!/usr/bin/env bash
# Runs a Windows program under Wine (wine64), as CTest's emulator in a Windows
# build (CMAKE_CROSSCOMPILING_EMULATOR) and for the end-to-end checks:
#
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]
#
# Wine drops every QT_* variable on its way to the program, but turns
# WINEQT_* into QT_*: each QT_* given is passed on that way. A Qt Test
# program with no console writes its results through OutputDebugString;
# QT_FORCE_STDERR_LOGGING brings them to standard error. The prefix is
# KORVALE_WINEPREFIX (made on first use, see windows.sh); no dialog of
# Wine's own (Mono, Gecko) is ever asked for.
set -euo pipefail

export WINEPREFIX=${KORVALE_WINEPREFIX:?KORVALE_WINEPREFIX names the Wine prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export QT_FORCE_STDERR_LOGGING=1
# A test program finds the Linux tools it checks files with on its PATH
# (tests/windows/unixtool.cpp), beside the build's bin folder.
tools=$(cd "$(dirname "$1")/.." 2>/dev/null && pwd)/unixtools
if [ -d "$tools" ]; then
    export WINEPATH="Z:${tools//\//\\}"
fi
# Qt's offscreen platform on Windows takes its fonts from one folder.
fonts=$(dirname "$tools")/fonts
if [ -d "$fonts" ] && [ -z "${QT_QPA_FONTDIR:-}" ]; then
    export QT_QPA_FONTDIR="Z:${fonts//\//\\}"
fi
# The offscreen and minimal platforms need no display; Wine itself opens
# one only for the windows platform.
case "${QT_QPA_PLATFORM:-}" in
    offscreen | minimal) unset DISPLAY ;;
esac
while IFS='=' read -r name _; do
    export "WINE$name=${!name}"
done < <(env | grep -E '^QT_[A-Za-z0-9_]*=' || true)
exec wine "$@"
