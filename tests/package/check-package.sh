#!/usr/bin/env bash
# Builds the Debian packages in a build tree and proves them on this
# machine: korvale (the desktop program) and korvaled (the programs without
# a desktop, which must need no Qt Gui, Qt Widgets or X library), their file
# lists, together the same files as "cmake --install", lintian, both
# validators on the installed desktop entry and AppStream data, then
# /usr/bin/korvale run offscreen from / with an empty HOME against the
# engine simulator, keeping its settings and logs in the XDG folders and
# nothing beside itself, and /usr/bin/korvale-convert on its log. The
# packages are removed again at the end, also after a failure.
#
#   tests/package/check-package.sh [--build DIR] [--capture] [--timeout SECONDS]
#
#   --build     the configured and built tree (default: build)
#   --capture   also expect a .pcap capture beside the log
#   --timeout   seconds to wait for logged packets (default: 40)
#
# Installing needs root, as on CI's throwaway machine. Packages of another
# architecture (a cross build's) are checked but not installed. Exit status:
# 0 when everything holds, 1 when something does not, 2 on bad usage, 77 when
# not root (the packages are then built and checked but not installed).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$here/../../build"
expect_capture=0
timeout=40
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --capture) expect_capture=1; shift ;;
        --timeout) timeout=$2; shift 2 ;;
        -h|--help) sed -n '2,22s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "check-package.sh: unknown argument \"$1\"" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd)

app_id=example.korvale.Korvale
work=$(mktemp -d "${TMPDIR:-/tmp}/korvale-package.XXXXXX")
installed=0
sim_pid=""
korvale_pid=""
korvale_started=""
# What korvale must never make beside itself or in its working folder, and
# which of these were there before it ran (those are left alone).
strays=(/usr/bin/settings.ini /usr/bin/log /settings.ini /log)
strays_before=""
beside_exe() { ls -d "${strays[@]}" 2>/dev/null || true; }

cleanup() {
    [ -z "$korvale_pid" ] || kill "$korvale_pid" 2>/dev/null || true
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    if [ -n "$korvale_started" ]; then
        for path in "${strays[@]}"; do
            grep -qxF "$path" <<<"$strays_before" || rm -rf "$path"
        done
    fi
    if [ "$installed" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq korvale korvaled >/dev/null 2>&1 ||
            dpkg --purge korvale korvaled >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "check-package.sh: FAIL: $*" >&2
    for f in korvale.out sim.out; do
        if [ -s "$work/$f" ]; then
            echo "--- $f:" >&2
            tail -n 20 "$work/$f" >&2
        fi
    done
    exit 1
}
step() { echo "== $* ($SECONDS s)"; }

# --- The packages and their contents --------------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt; configure the build first"

step "cpack -G DEB in $build"
rm -f "$build"/package/korvale_"${version}"_*.deb "$build"/package/korvaled_"${version}"_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.out" 2>&1) || { cat "$work/cpack.out" >&2; fail "cpack failed"; }
deb=$(ls "$build"/package/korvale_"${version}"_*.deb 2>/dev/null || true)
[ "$(wc -w <<<"$deb")" -eq 1 ] || fail "cpack made no single korvale_${version}_*.deb: $(ls "$build/package" 2>/dev/null)"
arch=$(dpkg-deb -f "$deb" Architecture)
headless_deb="$build/package/korvaled_${version}_${arch}.deb"
[ -f "$headless_deb" ] || fail "cpack made no $headless_deb: $(ls "$build/package" 2>/dev/null)"
foreign=0
[ "$arch" = "$(dpkg --print-architecture)" ] || foreign=1
echo "$deb"
echo "$headless_deb"

step "file lists and control fields"
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort; }
files_of "$deb" >"$work/deb-files"
files_of "$headless_deb" >"$work/headless-files"
headless_programs=(korvale-engine-sim)
if [ -x "$build/bin/korvale-convert" ]; then
    headless_programs+=(korvale-convert)
else
    echo "(korvale-convert is not built in this tree; not expected in the package)"
fi
service=0
if [ -x "$build/bin/korvaled" ]; then
    headless_programs+=(korvaled)
    service=1
fi
programs=(korvale "${headless_programs[@]}")
expected=(
    "/usr/bin/korvale"
    "/usr/share/applications/$app_id.desktop"
    "/usr/share/metainfo/$app_id.metainfo.xml"
    /usr/share/man/man1/korvale.1.gz
    /usr/share/doc/korvale/copyright /usr/share/doc/korvale/changelog.gz
)
for size in 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
expected+=("/usr/share/icons/hicolor/scalable/apps/$app_id.svg")
headless_expected=(/usr/share/man/man1/korvale-convert.1.gz /usr/share/doc/korvaled/copyright
                   /usr/share/doc/korvaled/changelog.gz)
for program in "${headless_programs[@]}"; do
    headless_expected+=("/usr/bin/$program" "/usr/share/man/man1/$program.1.gz")
done
# The service's unit, its system user and its settings, a conffile.
[ "$service" = 0 ] || headless_expected+=(/usr/lib/systemd/system/korvaled.service
                                          /usr/lib/sysusers.d/korvaled.conf /etc/korvale/settings.ini)
for file in "${expected[@]}"; do
    grep -qxF "$file" "$work/deb-files" || fail "korvale lacks $file; it holds: $(tr '\n' ' ' <"$work/deb-files")"
done
for file in "${headless_expected[@]}"; do
    grep -qxF "$file" "$work/headless-files" ||
        fail "korvaled lacks $file; it holds: $(tr '\n' ' ' <"$work/headless-files")"
done
both=$(comm -12 "$work/deb-files" "$work/headless-files")
[ -z "$both" ] || fail "files in both packages, which dpkg refuses to install together: $both"
stray=$(cat "$work/deb-files" "$work/headless-files" | grep -v '^/usr/' | grep -vxF /etc/korvale/settings.ini || true)
[ -z "$stray" ] || fail "the packages put files outside /usr: $stray"
if [ "$service" = 1 ]; then
    dpkg-deb --ctrl-tarfile "$headless_deb" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null || true
    grep -qxF /etc/korvale/settings.ini "$work/conffiles" ||
        fail "korvaled's /etc/korvale/settings.ini is no conffile: $(cat "$work/conffiles")"
fi

field() { dpkg-deb -f "$deb" "$1"; }
headless_field() { dpkg-deb -f "$headless_deb" "$1"; }
[ "$(field Package)" = korvale ] || fail "package name \"$(field Package)\", not korvale"
[ "$(headless_field Package)" = korvaled ] || fail "package name \"$(headless_field Package)\", not korvaled"
for f in Version Section Architecture; do
    [ "$(headless_field "$f")" = "$(field "$f")" ] ||
        fail "korvaled's $f \"$(headless_field "$f")\" is not korvale's \"$(field "$f")\""
done
[ "$(field Version)" = "$version" ] || fail "package version \"$(field Version)\", not $version"
[ "$(field Section)" = hamradio ] || fail "section \"$(field Section)\", not hamradio"
case "$(field Depends)" in
    *libqt6widgets6*) ;;
    *) fail "Depends, from dpkg-shlibdeps, lacks libqt6widgets6: \"$(field Depends)\"" ;;
esac
case "$(field Depends)" in
    *libqt6sql6-sqlite*) ;;
    *) fail "Depends lacks libqt6sql6-sqlite, the station database's driver: \"$(field Depends)\"" ;;
esac
case ", $(field Depends)," in
    *", korvaled (= $version),"*) ;;
    *) fail "korvale's Depends lacks \"korvaled (= $version)\": \"$(field Depends)\"" ;;
esac
for f in Maintainer Description Homepage; do
    [ -n "$(field "$f")" ] || fail "korvale's control file has no $f"
    [ -n "$(headless_field "$f")" ] || fail "korvaled's control file has no $f"
done

# korvaled installs on a machine without a desktop: neither its programs
# nor any package it depends on, however deep, is Qt Gui, Qt Widgets, a
# platform plugin or an X, Wayland or OpenGL library.
step "korvaled needs no Qt Gui, Qt Widgets or X"
desktop_only='^(libqt6gui6|libqt6widgets6|libqt6opengl6|libqt6openglwidgets6|libqt6charts6|qt6-qpa-plugins|libx11-6|libxcb[a-z0-9-]*|libxkbcommon[a-z0-9-]*|libgl1|libglx0|libegl1|libopengl0|libwayland-[a-z0-9-]*)(:[a-z0-9]+)?$'
headless_depends=$(headless_field Depends)
[ -n "$headless_depends" ] || fail "korvaled has no Depends: dpkg-shlibdeps found no libraries"
mapfile -t depended < <(tr ',|' '\n\n' <<<"$headless_depends" | sed 's/([^)]*)//; s/^ *//; s/ *$//' | grep -v '^$')
for name in "${depended[@]}"; do
    ! grep -Eq "$desktop_only" <<<"$name" || fail "korvaled depends on $name: \"$headless_depends\""
done
if command -v apt-cache >/dev/null; then
    qualified=()
    for name in "${depended[@]}"; do
        if [ "$foreign" = 1 ]; then qualified+=("$name:$arch"); else qualified+=("$name"); fi
    done
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
        --no-enhances "${qualified[@]}" 2>/dev/null | grep -v '^ ' | tr -d '<>' | sort -u >"$work/closure"
    [ -s "$work/closure" ] || fail "apt-cache knows none of korvaled's dependencies: ${qualified[*]}"
    pulled=$(grep -E "$desktop_only" "$work/closure" | tr '\n' ' ' || true)
    [ -z "$pulled" ] || fail "korvaled's dependencies pull in $pulled"
    echo "korvaled: $(wc -l <"$work/closure") packages in its dependencies, none of them for a desktop"
fi
mkdir -p "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
dpkg-deb -x "$headless_deb" "$work/deb"
for program in "${headless_programs[@]}"; do
    needed=$(readelf -d "$work/deb/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    [ -n "$needed" ] || fail "readelf finds no libraries that $program needs"
    ! grep -Eq 'libQt6(Gui|Widgets|OpenGL)|libX|libxcb|libGL|libEGL|libwayland' <<<"$needed" ||
        fail "$program links libraries of a desktop: $needed"
done
for page in "$work"/deb/usr/share/man/man1/*.gz; do
    gzip -t "$page" || fail "$(basename "$page") is not a sound gzip file"
    if command -v man >/dev/null; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
        [ -z "$warnings" ] || fail "man reports for $(basename "$page"): $warnings"
    fi
done

# Each names the release it ships with, so a new version needs a new entry.
for package in korvale korvaled; do
    changelog_version=$(zcat "$work/deb/usr/share/doc/$package/changelog.gz" | sed -n '1s/^korvale (\([^)]*\)).*/\1/p')
    [ "$changelog_version" = "$version" ] ||
        fail "$package's changelog's newest entry is \"$changelog_version\", not $version"
done
grep -q "<release version=\"$version\"" "$work/deb/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the AppStream metadata names no release $version"

# Errors and warnings fail; lintian's infos (hardening flags and the like) do not.
if command -v lintian >/dev/null; then
    step "lintian"
    lintian_status=0
    lintian --fail-on error,warning "$deb" "$headless_deb" >"$work/lintian.out" 2>&1 || lintian_status=$?
    grep -v 'running with root privileges' "$work/lintian.out" || true
    [ "$lintian_status" -eq 0 ] || fail "lintian finds errors or warnings"
fi

step "cmake --install installs the same files"
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >"$work/install.out" 2>&1 ||
    { cat "$work/install.out" >&2; fail "cmake --install failed"; }
(cd "$work/destdir" && find . ! -type d | sed 's|^\./|/|' | sort) >"$work/install-files"
sort -m "$work/deb-files" "$work/headless-files" >"$work/package-files"
if ! diff -u "$work/package-files" "$work/install-files" >"$work/files.diff"; then
    cat "$work/files.diff" >&2
    fail "the packages (-) and cmake --install (+) differ"
fi

# --- Installed on this machine --------------------------------------------
if [ "$foreign" = 1 ]; then
    echo "check-package.sh: packages for $arch, not this machine's $(dpkg --print-architecture): checked, not installed"
    echo "check-package.sh: all checks passed in $SECONDS s"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "check-package.sh: skipped installing and running the package: that needs root" >&2
    exit 77
fi
for package in korvale korvaled; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        fail "a $package package is installed already; remove it first (apt-get purge korvale korvaled)"
    fi
done

step "apt-get install $deb $headless_deb"
installed=1
# Recommends (fonts, Qt's Wayland platform) are left out: the test needs
# neither, and so it needs no package lists.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" "$headless_deb" \
    >"$work/apt.out" 2>&1 || { cat "$work/apt.out" >&2; fail "apt-get install failed"; }
for program in "${programs[@]}"; do
    [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program is missing after installing"
done

step "validators on the installed files"
desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli validate rejects the metainfo"
# The tree as a whole: the metainfo's launchable matches a desktop entry.
appstreamcli validate-tree --no-net "$work/deb" >"$work/tree.out" 2>&1 ||
    { cat "$work/tree.out" >&2; fail "appstreamcli validate-tree rejects the package's files"; }

step "/usr/bin/korvale against the simulator, from / with an empty HOME"
home="$work/home"
mkdir -p "$home"
clean_env=(env -i "HOME=$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen)

# The simulator picks a free port and names it on its first line.
(cd / && exec "${clean_env[@]}" /usr/bin/korvale-engine-sim --port 0 --rate 20 --quiet) >"$work/sim.out" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\)$/\1/p' "$work/sim.out")
    [ -n "$port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || fail "the engine simulator did not start"

# Only a program that reads ~/.config/korvale/settings.ini finds this port.
mkdir -p "$home/.config/korvale"
printf '[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=%s\r\n' "$port" >"$home/.config/korvale/settings.ini"

strays_before=$(beside_exe)
korvale_started=1
(cd / && exec "${clean_env[@]}" /usr/bin/korvale) >"$work/korvale.out" 2>&1 &
korvale_pid=$!

log_dir="$home/.local/share/korvale/log"
records() {
    local log
    log=$(ls "$log_dir"/*.log 2>/dev/null | head -n 1)
    [ -n "$log" ] || { echo 0; return; }
    grep -c 'UTC'$'\r''$' "$log" || true
}
deadline=$((SECONDS + timeout))
# korvale's first connection attempt comes about five seconds after start.
until [ "$(records)" -ge 3 ]; do
    kill -0 "$korvale_pid" 2>/dev/null || fail "korvale ended before logging packets"
    [ "$SECONDS" -lt "$deadline" ] ||
        fail "no log with 3 records under $log_dir within $timeout s; HOME holds: $(cd "$home" && find . | tr '\n' ' ')"
    sleep 0.2
done
if [ "$expect_capture" = 1 ]; then
    until ls "$log_dir"/*.pcap >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || fail "no .pcap capture in $log_dir within $timeout s"
        sleep 0.2
    done
fi

kill -TERM "$korvale_pid"
status=0
wait "$korvale_pid" || status=$?
korvale_pid=""
[ "$status" -eq 0 ] || fail "korvale ended with status $status on SIGTERM"

step "where the files went"
log=$(ls "$log_dir"/*.log | head -n 1)
head -c 200 "$log" | head -n 2 | tr -d '\r' >"$work/first-record"
grep -Eqx '[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}UTC' <(sed -n 1p "$work/first-record") ||
    fail "the first record's time stamp is malformed: $(sed -n 1p "$work/first-record")"
grep -Eqx '[0-9A-F]+' <(sed -n 2p "$work/first-record") ||
    fail "the first record's hex line is malformed: $(sed -n 2p "$work/first-record")"
echo "log: $log ($(records) records)"
[ -f "$home/.config/korvale/settings.ini" ] || fail "settings.ini is gone from $home/.config/korvale"
for pcap in "$log_dir"/*.pcap; do
    [ -e "$pcap" ] || continue
    echo "capture: $pcap"
    if command -v capinfos >/dev/null; then
        capinfos "$pcap" >"$work/capinfos.out" 2>&1 || { cat "$work/capinfos.out" >&2; fail "capinfos rejects $pcap"; }
    fi
done
after=$(beside_exe)
[ "$after" = "$strays_before" ] || fail "korvale wrote beside itself or in its working folder: $after"
unexpected=$(cd "$home" && find . ! -type d ! -path './.config/korvale/*' ! -path './.local/share/korvale/*' \
    ! -path './.cache/*' ! -path './.local/share/fonts/*' | sort)
[ -z "$unexpected" ] || fail "korvale wrote to unexpected places in HOME: $unexpected"

if [ -x /usr/bin/korvale-convert ]; then
    step "/usr/bin/korvale-convert on the log"
    (cd / && "${clean_env[@]}" /usr/bin/korvale-convert --to text "$log") >"$work/convert.out" 2>&1 ||
        { tail -n 5 "$work/convert.out" >&2; fail "korvale-convert failed on $log"; }
    converted=$(wc -l <"$work/convert.out")
    [ "$converted" -ge 3 ] || fail "korvale-convert wrote $converted lines for $log"
    echo "korvale-convert: $converted records"
fi

step "apt-get purge korvale korvaled"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq korvale korvaled >"$work/apt.out" 2>&1 ||
    { cat "$work/apt.out" >&2; fail "apt-get purge failed"; }
installed=0
for program in "${programs[@]}"; do
    [ ! -e "/usr/bin/$program" ] || fail "/usr/bin/$program is still there after removing the packages"
done

echo "check-package.sh: all checks passed in $SECONDS s"
