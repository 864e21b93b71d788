#!/usr/bin/env bash
# Builds Qt 6.4.2 for 64-bit Windows (qtbase, qtserialport, qtcharts) from
# Debian's own source packages, with Debian's mingw-w64 (posix threads) and
# Debian's amd64 Qt as the host Qt (its moc, rcc and uic), and installs it
# in a cache folder outside the tree, named after its version:
#
#   ${XDG_CACHE_HOME:-~/.cache}/korvale/qt-<version>-mingw64/
#       qt/                      the Windows Qt (prefix: bin, lib, plugins, ...,
#                                licenses/ with the modules' licence texts)
#       mingw-w64-x86_64.cmake   the toolchain file its CMake files refer to
#       build-info.txt           written last: what it was built from
#
# A folder without build-info.txt, or one built from other sources, is
# built again; a whole one is left alone, so a second run takes seconds.
# Prints the Qt prefix on its last line. Called by windows.sh; JOBS (nproc
# unless set) is the build's parallelism.
set -euo pipefail

jobs=${JOBS:-$(nproc)}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The host Qt's version is the one the sources must have: Qt's cross build
# runs the host's moc and rcc, which must be the same release.
arch=$(dpkg --print-architecture)
host_version=$(dpkg-query -W -f='${Version}' "qt6-base-dev:$arch")
upstream=${host_version%%[+-]*}
cache=${KORVALE_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvale/qt-$upstream-mingw64}
prefix=$cache/qt
toolchain=$cache/mingw-w64-x86_64.cmake
work=$cache.work
gcc_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

# What the cache was built from; its first lines decide whether it is used.
# Raise the recipe's number when the way Qt is configured changes.
key() {
    cat <<KEY
recipe 2
qt6-base $host_version
g++-mingw-w64-x86-64-posix $gcc_version
KEY
}

if [ -f "$cache/build-info.txt" ] && [ "$(head -n 3 "$cache/build-info.txt")" = "$(key)" ]; then
    echo "$prefix"
    exit 0
fi

log() { echo "windows-qt: $*" >&2; }

# A fresh Debian has deb entries only; apt-get source needs deb-src ones.
# They are made from the machine's own Debian entries (the same URIs,
# suites and components), so the sources match the installed binaries.
# $1: the folder of apt's sources (/etc/apt). Prints what it derives.
derive_deb_src() {
    local dir=$1
    # One-line entries: "deb [options] URI suite components".
    if [ -f "$dir/sources.list" ] || compgen -G "$dir/sources.list.d/*.list" >/dev/null; then
        cat "$dir/sources.list" "$dir"/sources.list.d/*.list 2>/dev/null |
            sed -n -E 's,^[[:space:]]*deb[[:space:]]+((\[[^]]*\][[:space:]]+)?[a-z]+://[^[:space:]]*/debian(-security)?/?[[:space:]].*),deb-src \1,p' |
            sed 's/^/#list /'
    fi
    # deb822 stanzas: each with "Types: deb" is repeated as deb-src.
    for file in "$dir"/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'function flush() {
                 if (stanza != "" && types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && uris ~ /\/debian(-security)?\/?([[:space:]]|$)/ && enabled != "no")
                     printf "%s\n", stanza
                 stanza = ""; types = ""; uris = ""; enabled = ""
             }
             /^[[:space:]]*$/ { flush(); next }
             /^#/ { next }
             /^Types:/ { types = $0; sub(/^Types:[[:space:]]*/, "", types); stanza = stanza "Types: deb-src\n"; next }
             /^URIs:/ { uris = $0 " " }
             /^Enabled:/ { enabled = tolower($2) }
             { stanza = stanza $0 "\n" }
             END { flush() }' "$file" | sed 's/^/#sources /'
    done
}

have_deb_src() {
    apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources
}

add_deb_src() {
    have_deb_src && return 0
    local derived
    derived=$(derive_deb_src /etc/apt)
    if [ -z "$derived" ]; then
        log "no Debian deb entry in /etc/apt to derive a deb-src entry from; add one for qt6-base's suite"
        exit 1
    fi
    log "adding deb-src entries derived from the deb entries in /etc/apt"
    if grep -q '^#list ' <<<"$derived"; then
        sed -n 's/^#list //p' <<<"$derived" | $sudo tee /etc/apt/sources.list.d/korvale-deb-src.list >/dev/null
    fi
    if grep -q '^#sources ' <<<"$derived"; then
        sed -n 's/^#sources //p' <<<"$derived" | $sudo tee /etc/apt/sources.list.d/korvale-deb-src.sources >/dev/null
    fi
    $sudo apt-get update -qq
}

# Unpacks one source package at the version given ($1=name, $2=version)
# into the current folder.
fetch_source() {
    apt-get source -qq --only-source "$1=$2" >/dev/null 2>&1 || apt-get source --only-source "$1=$2"
}

# Debian's +dfsg qtbase drops src/3rdparty/sqlite: the amalgamation Qt's
# SQLite driver compiles is made from Debian's sqlite3 source (needs tcl).
add_sqlite() {
    local base=$1 dir
    [ -f "$base/src/3rdparty/sqlite/sqlite3.c" ] && return 0
    fetch_source sqlite3 "$(apt-cache showsrc sqlite3 | sed -n 's/^Version: //p' | head -1)"
    dir=$(ls -d sqlite3-*/ | head -1)
    mkdir -p sqlite-amalgamation
    (cd sqlite-amalgamation && "../$dir/configure" >/dev/null && make -j"$jobs" sqlite3.c >/dev/null)
    mkdir -p "$base/src/3rdparty/sqlite"
    cp sqlite-amalgamation/sqlite3.c sqlite-amalgamation/sqlite3.h "$base/src/3rdparty/sqlite/"
}

# ... and src/3rdparty/wintab, the tablet headers: Wine's LGPL wintab.h and
# pktdef.h serve, taken from libwine-dev unpacked here (never installed),
# with the A/W and API macros Wine's own headers would give them.
add_wintab() {
    local base=$1 dir=$1/src/3rdparty/wintab
    [ -f "$dir/wintab.h" ] && return 0
    mkdir -p winehdr "$dir"
    # As root, apt would warn that its sandbox user cannot write here.
    local sandbox=()
    [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
    (cd winehdr && apt-get download -qq "${sandbox[@]}" libwine-dev >/dev/null)
    dpkg-deb --fsys-tarfile winehdr/libwine-dev_*.deb |
        tar -x -C winehdr ./usr/include/wine/wine/windows/wintab.h ./usr/include/wine/wine/windows/pktdef.h
    cp winehdr/usr/include/wine/wine/windows/pktdef.h "$dir/"
    cp winehdr/usr/include/wine/wine/windows/wintab.h "$dir/wine_wintab.h"
    cat > "$dir/wintab.h" <<'EOH'
#pragma once
#include <windows.h>
#ifndef WINELIB_NAME_AW
# ifdef UNICODE
#  define WINELIB_NAME_AW(func) func##W
# else
#  define WINELIB_NAME_AW(func) func##A
# endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
# define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
# define API WINAPI
#endif
#include "wine_wintab.h"
EOH
}

write_toolchain() {
    cat > "$toolchain" <<'TC'
# Debian's mingw-w64 with posix threads (std::thread, std::mutex), for
# 64-bit Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC
}

# Qt's own copies of its third-party libraries, no D-Bus (alerts use the
# tray on Windows), SQLite built in for the station database, Schannel for
# TLS (the map's tiles over https).
build_qtbase() {
    local source=$1
    cmake -S "$source" -B "$work/build-qtbase" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_pkg_config=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
        -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF \
        -DINPUT_opengl=desktop \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_sqlite=OFF \
        -DFEATURE_sql_sqlite=ON -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF \
        -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
        > "$work/qtbase-configure.log" 2>&1 || { tail -40 "$work/qtbase-configure.log" >&2; exit 1; }
    ninja -C "$work/build-qtbase" -j"$jobs" > "$work/qtbase-build.log" 2>&1 ||
        { tail -40 "$work/qtbase-build.log" >&2; exit 1; }
    ninja -C "$work/build-qtbase" install > "$work/qtbase-install.log" 2>&1 ||
        { tail -40 "$work/qtbase-install.log" >&2; exit 1; }
}

build_module() { # $1: name, $2: source folder
    mkdir -p "$work/build-$1"
    (cd "$work/build-$1" && "$prefix/bin/qt-configure-module" "$2") > "$work/$1-configure.log" 2>&1 ||
        { tail -40 "$work/$1-configure.log" >&2; exit 1; }
    { ninja -C "$work/build-$1" -j"$jobs" && ninja -C "$work/build-$1" install; } > "$work/$1-build.log" 2>&1 ||
        { tail -40 "$work/$1-build.log" >&2; exit 1; }
}

log "building Qt $host_version for Windows in $cache (about half an hour on two cores)"
add_deb_src
rm -rf "$cache" "$work"
mkdir -p "$cache" "$work/src"
write_toolchain
cd "$work/src"
fetch_source qt6-base "$host_version"
fetch_source qt6-serialport "$(apt-cache showsrc qt6-serialport | sed -n 's/^Version: //p' | grep "^$upstream" | head -1)"
fetch_source qt6-charts "$(apt-cache showsrc qt6-charts | sed -n 's/^Version: //p' | grep "^$upstream" | head -1)"
base=$(ls -d "$work"/src/qt6-base-*/ | head -1)
source_version=$(dpkg-parsechangelog -l "$base/debian/changelog" -S Version)
if [ "$source_version" != "$host_version" ]; then
    log "qt6-base source $source_version differs from the host Qt $host_version"
    exit 1
fi
add_sqlite "$base"
add_wintab "$base"
build_qtbase "$base"
build_module serialport "$(ls -d "$work"/src/qt6-serialport-*/ | head -1)"
build_module charts "$(ls -d "$work"/src/qt6-charts-*/ | head -1)"
# The licences go with the DLLs: Qt Base and Serial Port are LGPL-3.0 (or
# GPL), Qt Charts GPL-3.0.
for module in base serialport charts; do
    mkdir -p "$prefix/licenses/qt$module"
    cp "$(ls -d "$work"/src/qt6-$module-*/ | head -1)"/LICENSES/*.txt "$prefix/licenses/qt$module/"
done
rm -f "$prefix"/licenses/*/LicenseRef-Qt-Commercial.txt
{ key; (cd "$work/src" && ls -d qt6-*/ sqlite3-*/ | sed "s,/\$,,; s/^/source /"); } > "$cache/build-info.txt"
cd /
rm -rf "$work"
log "done: $prefix"
echo "$prefix"
