# Debian arm64 (Raspberry Pi OS 64-bit, Debian on a Pi 3, 4 or 5), built on
# another Debian machine with the :arm64 packages: see cross-build.sh.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KORVALE_TRIPLET aarch64-linux-gnu)
set(KORVALE_QEMU_CPU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
