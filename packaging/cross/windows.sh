#!/usr/bin/env bash
# Korvale for 64-bit Windows, built on this Debian machine:
#
#   packaging/cross-build.sh windows [--test] [--e2e] [--jobs N] [--build-dir DIR]
#
# Installs what it needs (through sudo when not root), builds Qt 6.4.2 for
# Windows from Debian's source packages when its cache is missing (see
# windows-qt.sh: about half an hour on two cores, once), cross-builds
# Korvale with Debian's mingw-w64 into build-windows/, and makes there
#
#   Korvale-VERSION-windows-x64.zip        portable: unpack anywhere and run
#                                          korvale.exe; settings.ini and log/
#                                          stay beside it
#   Korvale-VERSION-windows-x64-setup.exe  the installer (NSIS, 64-bit): into
#                                          Program Files, with a Start-menu
#                                          entry and an uninstaller; settings
#                                          and logs go to the user's AppData
#
# --test then runs the whole test suite under Wine (wine64), in parallel
# (what cannot exist on Windows skips, naming why); --e2e the end-to-end
# checks of tests/windows/wine-e2e.sh: korvale.exe on a virtual display
# against the simulator, its log and capture against the Linux program's,
# the converters against each other, the installer and the zip, pictures of
# the main window at scales 1 and 2. They need the Linux build in build/
# (./test makes it first).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$source_dir/build-windows
jobs=$(nproc)
run_tests=0
run_e2e=0

usage() { sed -n '2,26s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }

while [ $# -gt 0 ]; do
    case "$1" in

        --test) run_tests=1 ;;
        --e2e) run_e2e=1 ;;
        --jobs) jobs=$2; shift ;;
        --build-dir) build=$(realpath -m "$2"); shift ;;
        -h | --help) usage; exit 0 ;;
        *) echo "windows.sh: unknown option \"$1\"" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

log() { echo "windows: $*" >&2; }

gcc_dir=/usr/lib/gcc/x86_64-w64-mingw32/12-posix
mingw_lib=/usr/x86_64-w64-mingw32/lib

install_packages() {
    local packages=(
        g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64  # the compiler, objdump, strip
        cmake ninja-build dpkg-dev tcl                        # Qt's build; SQLite's amalgamation
        qt6-base-dev qt6-base-dev-tools                       # the host Qt: moc, rcc, uic
        nsis zip                                              # the installer and the zip
    )
    if [ "$run_tests" = 1 ] || [ "$run_e2e" = 1 ]; then
        packages+=(
            wine wine64               # runs the tests and the program
            xvfb xauth imagemagick    # the windows platform on a virtual display, pictures
            tshark                    # reads the captures korvale.exe writes
            python3                   # the end-to-end check's engine splitter
            fonts-liberation2 fonts-dejavu-core  # the fonts the offscreen tests measure text with
        )
    fi
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    log "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# The DLLs a program or library imports, by name, as objdump reads them.
imports_of() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'
}

# Copies into the folder $1 (holding the executables) what they need that
# Windows does not have: Qt's DLLs and plugins, the MinGW runtime. What no
# folder here has is Windows' own; those names land in $1/windows-dlls.txt
# for the tests to check against Wine's system folder. $2: the Qt prefix.
deploy_runtime() {
    local dir=$1 qt=$2 kind plugin
    for kind in platforms sqldrivers styles imageformats tls networkinformation; do
        [ -d "$qt/plugins/$kind" ] || continue
        mkdir -p "$dir/$kind"
        for plugin in "$qt/plugins/$kind"/*.dll; do
            [ -e "$plugin" ] || continue
            case "$(basename "$plugin")" in
                *d.dll) [ -e "${plugin%d.dll}.dll" ] && continue ;; # a debug twin
            esac
            cp -u "$plugin" "$dir/$kind/"
        done
    done
    # The closure of the imports, found in Qt's bin folder and MinGW's.
    local -A seen=()
    local queue=() file name found system=()
    mapfile -t queue < <(find "$dir" -name '*.exe' -o -name '*.dll')
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        while read -r name; do
            [ -n "$name" ] || continue
            [ -z "${seen[${name,,}]:-}" ] || continue
            seen[${name,,}]=1
            found=""
            for candidate in "$qt/bin/$name" "$gcc_dir/$name" "$mingw_lib/$name"; do
                [ -f "$candidate" ] && { found=$candidate; break; }
            done
            if [ -n "$found" ]; then
                cp -u "$found" "$dir/"
                queue+=("$dir/$name")
            elif [ ! -f "$dir/$name" ]; then
                system+=("$name")
            fi
        done < <(imports_of "$file")
    done
    printf '%s\n' "${system[@]}" | sort -fu > "$dir/windows-dlls.txt"
}

install_packages
qt=$(JOBS=$jobs bash "$here/windows-qt.sh" | tail -n 1)
log "Qt for Windows: $qt"

# RelWithDebInfo with line tables only, as ./test builds; the shipped copy
# is stripped.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export KORVALE_WINEPREFIX=$build/wineprefix
"$qt/bin/qt-cmake" -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_UNITY_BUILD=ON "${launcher[@]}" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$here/wine-run.sh" >/dev/null
cmake --build "$build" -j"$jobs"
deploy_runtime "$build/bin" "$qt"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=Korvale-$version-windows-x64
dist=$build/dist/$name
log "packing $name"
rm -rf "$build/dist"
mkdir -p "$dist/licenses"
cp "$build/bin/korvale.exe" "$build/bin/korvale-convert.exe" "$build/bin/korvale-engine-sim.exe" "$dist/"
deploy_runtime "$dist" "$qt"
rm "$dist/windows-dlls.txt"
# Only the platforms a desktop uses, and offscreen for scripts.
find "$dist/platforms" -name '*.dll' ! -name qwindows.dll ! -name qoffscreen.dll ! -name qminimal.dll -delete
find "$dist" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
cp "$source_dir/packaging/debian/copyright" "$dist/licenses/korvale.txt"
cp -r "$qt"/licenses/* "$dist/licenses/"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$dist/licenses/mingw-w64-gcc-runtime.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$dist/licenses/mingw-w64-winpthreads.txt"
cp "$source_dir/packaging/windows/README.txt" "$dist/README.txt"

# The zip keeps settings.ini beside the executable: wherever it is
# unpacked, settings and logs stay in its folder.
portable=$build/dist/portable/$name
mkdir -p "$(dirname "$portable")"
cp -r "$dist" "$portable"
: > "$portable/settings.ini"
rm -f "$build/$name.zip"
(cd "$build/dist/portable" && zip -qr -9 -X "$build/$name.zip" "$name")

# The installer's uninstaller removes exactly the files it installed.
{
    (cd "$dist" && find . -type f | sed 's,^\./,,; s,/,\\,g' | sort) | sed 's/^/  Delete "$INSTDIR\\/; s/$/"/'
    (cd "$dist" && find . -mindepth 1 -type d | sed 's,^\./,,; s,/,\\,g' | sort -r) | sed 's/^/  RMDir "$INSTDIR\\/; s/$/"/'
} > "$build/dist/uninstall-files.nsh"
size_kb=$(du -sk "$dist" | cut -f1)
makensis -V2 -INPUTCHARSET UTF8 \
    -DVERSION="$version" -DSOURCE="$dist" -DOUTFILE="$build/$name-setup.exe" \
    -DUNINSTALL_FILES="$build/dist/uninstall-files.nsh" -DSIZE_KB="$size_kb" \
    -DICON="$source_dir/packaging/windows/korvale.ico" \
    "$source_dir/packaging/windows/korvale.nsi"

ls -l "$build/$name.zip" "$build/$name-setup.exe" >&2
if [ "$run_tests" = 1 ]; then
    bash "$source_dir/tests/windows/wine-suite.sh" --build "$build" --jobs "$jobs"
fi
if [ "$run_e2e" = 1 ]; then
    bash "$source_dir/tests/windows/wine-e2e.sh" --build "$build" --linux-build "$source_dir/build" \
        --zip "$build/$name.zip" --installer "$build/$name-setup.exe"
fi
