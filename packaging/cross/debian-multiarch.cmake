# The part every Debian multiarch toolchain shares: the cross compiler of
# KORVALE_TRIPLET, the target's libraries and Qt from the foreign
# architecture's packages in the usual multiarch folders (so the sysroot is
# the machine's own /), and Qt's code generators (moc, uic, rcc) from the
# build machine's own Qt, which QT_HOST_PATH points at.
#
# Included by the per-architecture files beside it, which set
# KORVALE_TRIPLET and CMAKE_SYSTEM_PROCESSOR first.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KORVALE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVALE_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KORVALE_TRIPLET})

# Programs come from the build machine, libraries and headers only from the
# target's folders: nothing of the build machine's architecture links in.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config of the target: its .pc files, never the build machine's.
find_program(KORVALE_CROSS_PKG_CONFIG ${KORVALE_TRIPLET}-pkg-config)
if(KORVALE_CROSS_PKG_CONFIG)
    set(PKG_CONFIG_EXECUTABLE ${KORVALE_CROSS_PKG_CONFIG} CACHE FILEPATH "pkg-config of the target")
else()
    set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KORVALE_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
endif()

# Qt's tools run on the build machine: the build machine's Qt (qt6-base-dev
# and qt6-base-dev-tools) holds them and the CMake files that find them.
if(NOT QT_HOST_PATH)
    execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
        OUTPUT_VARIABLE korvale_build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(QT_HOST_PATH /usr CACHE PATH "prefix of the build machine's Qt")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${korvale_build_multiarch}/cmake
        CACHE PATH "CMake files of the build machine's Qt")
endif()

# Tests and other programs of the target run under qemu-user. -L names the
# folder where the target's dynamic loader and libraries are found: with
# multiarch, the machine's own root.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(KORVALE_QEMU qemu-${KORVALE_QEMU_CPU}-static)
    if(KORVALE_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVALE_QEMU} -L / CACHE STRING "runs the target's programs")
    endif()
endif()
