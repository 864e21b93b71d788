# Debian armhf: ARMv7 with hardware floating point (Raspberry Pi OS 32-bit or
# Debian on a Pi 2, a Pi Zero 2 or a later Pi), built on another Debian
# machine with the :armhf packages: see cross-build.sh. Debian's armhf
# starts at ARMv7, so the first Pi Zero and the Pi 1 (ARMv6) cannot run it.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(KORVALE_TRIPLET arm-linux-gnueabihf)
set(KORVALE_QEMU_CPU arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)

# gcc notes, for every std::vector iterator passed by value, that GCC 7.1
# changed how ARM passes such arguments; nothing here links code built
# before that.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
