#!/usr/bin/env bash
# Cross-builds the Debian packages for ARCH with Debian's multiarch, runs
# the portable tests under qemu-user and checks the packages:
#
#   packaging/cross/debian.sh ARCH [--no-tests] [-- CMAKE_ARGUMENTS...]
#
#   ARCH        arm64 or armhf
#   --no-tests  build and check the packages only
#   -- ...      given to cmake when it configures build-ARCH/
#
# The target's libraries come from the :ARCH packages beside this machine's
# own (tools/install-deps.sh --cross ARCH), the compiler from
# crossbuild-essential-ARCH, Qt's code generators from this machine's Qt.
# The packages land in build-ARCH/package/: korvale_<version>_ARCH.deb and
# korvaled_<version>_ARCH.deb. Usually run as packaging/cross-build.sh ARCH.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

usage() { sed -n '2,15s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }

arch=${1:-}
case "$arch" in
    arm64|armhf) shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
esac
tests=1
cmake_arguments=()
while [ $# -gt 0 ]; do
    case "$1" in
        --no-tests) tests=0; shift ;;
        --) shift; cmake_arguments=("$@"); break ;;
        -h|--help) usage; exit 0 ;;
        *) echo "debian.sh: unknown argument \"$1\"" >&2; exit 2 ;;
    esac
done
build="build-$arch"
step() { echo "== $* ($SECONDS s)"; }

step "tools/install-deps.sh --cross $arch"
tools/install-deps.sh --cross "$arch"

# The same build type as ./test's own build, so that a failure here can be
# compared with one there.
step "configure $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/packaging/cross/$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_UNITY_BUILD=ON "${cmake_arguments[@]}"
step "build $build"
cmake --build "$build" -j"$(nproc)"

if [ "$tests" = 1 ]; then
    # The tests of the parts without Qt Gui, widgets or D-Bus, each under
    # qemu-user (the toolchain file names it as the test emulator).
    step "the portable tests under emulation"
    grep -q '^CMAKE_CROSSCOMPILING_EMULATOR:.*qemu' "$build/CMakeCache.txt" ||
        { echo "debian.sh: no qemu-user emulator in $build; install qemu-user-static" >&2; exit 1; }
    ctest --test-dir "$build" -L portable --output-on-failure --timeout 600 -j"$(nproc)"
fi

step "the packages"
tests/package/check-package.sh --build "$build"
ls -l "$build"/package/*.deb
