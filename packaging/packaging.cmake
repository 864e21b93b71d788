# Installation and the Debian packages. Included at the end of the top
# CMakeLists.txt, once every program's target exists:
#   cmake --install build --prefix /usr    the files of both packages
#   cpack -G DEB (in build)                korvale_<version>_<arch>.deb and
#                                          korvaled_<version>_<arch>.deb
# tests/package/check-package.sh builds, checks, installs and runs them.
#
# Two packages, so that a machine without a desktop (a Pi in a shed) takes
# the programs it can use without Qt Gui, Qt Widgets or any X library:
#   korvaled  the programs without a window (the converter, the engine
#             simulator, and the service where it is built), Qt Core,
#             Network and Serial Port only;
#   korvale   the desktop program, its desktop entry, icons, AppStream data
#             and manual page; it depends on korvaled of the same version.
# Each is a CPack component of the same name; an install() rule that names
# no component goes to the desktop package.

include(GNUInstallDirs)

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/windows.cmake)
endif()

set(KORVALE_APP_ID example.korvale.Korvale)
set(korvale_packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME korvale)

# The programs of each package; korvale-convert and korvaled join when their
# targets exist.
set(korvale_desktop_programs korvale)
set(korvale_headless_programs korvale-convert korvale-engine-sim korvaled)
foreach(component korvale korvaled)
    if(component STREQUAL korvale)
        set(programs ${korvale_desktop_programs})
    else()
        set(programs ${korvale_headless_programs})
    endif()
    foreach(program ${programs})
        if(TARGET ${program})
            install(TARGETS ${program}
                RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component}
                BUNDLE DESTINATION . COMPONENT ${component})
        endif()
    endforeach()
endforeach()

# The desktop's own files.
install(FILES ${korvale_packaging_dir}/${KORVALE_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT korvale)
install(FILES ${korvale_packaging_dir}/${KORVALE_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT korvale)
foreach(size 48 64 128 256)
    install(FILES ${korvale_packaging_dir}/icons/${size}x${size}/${KORVALE_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT korvale)
endforeach()
install(FILES ${korvale_packaging_dir}/icons/scalable/${KORVALE_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT korvale)

# The service's own files, with its program: the systemd unit, the system
# user it runs as (systemd-sysusers, made by the maintainer script) and
# its settings, a conffile that an upgrade leaves as the operator edited it.
if(TARGET korvaled)
    install(FILES ${korvale_packaging_dir}/systemd/korvaled.service
        DESTINATION lib/systemd/system COMPONENT korvaled)
    install(FILES ${korvale_packaging_dir}/systemd/korvaled.sysusers
        DESTINATION lib/sysusers.d RENAME korvaled.conf COMPONENT korvaled)
    install(FILES ${korvale_packaging_dir}/systemd/korvaled-settings.ini
        DESTINATION /etc/korvale RENAME settings.ini COMPONENT korvaled)
    set(CPACK_DEBIAN_KORVALED_PACKAGE_CONTROL_EXTRA
        ${korvale_packaging_dir}/debian/korvaled/conffiles
        ${korvale_packaging_dir}/debian/korvaled/postinst
        ${korvale_packaging_dir}/debian/korvaled/prerm
        ${korvale_packaging_dir}/debian/korvaled/postrm)
    set(CPACK_DEBIAN_KORVALED_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # The station database's driver is a plugin that dpkg-shlibdeps cannot
    # see; systemd-sysusers, or a package standing in for it, makes the
    # system user.
    set(CPACK_DEBIAN_KORVALED_PACKAGE_DEPENDS
        "libqt6sql6-sqlite, systemd | systemd-standalone-sysusers | systemd-sysusers")
endif()

# Manual pages carry the project's version and are compressed as Debian's
# policy asks (gzip -9n: no name or time stamp, so builds are reproducible).
# Each goes in the package of its program.
set(korvale_man_gz)
foreach(component korvale korvaled)
    if(component STREQUAL korvale)
        set(programs ${korvale_desktop_programs})
    else()
        set(programs ${korvale_headless_programs})
    endif()
    foreach(program ${programs})
        set(page ${program}.1)
        if(NOT EXISTS ${korvale_packaging_dir}/man/${page})
            continue()
        endif()
        set(configured ${CMAKE_BINARY_DIR}/man/${page})
        configure_file(${korvale_packaging_dir}/man/${page} ${configured} @ONLY)
        add_custom_command(OUTPUT ${configured}.gz
            COMMAND gzip -9nkf ${configured}
            DEPENDS ${configured}
            COMMENT "Compressing manual page ${page}"
            VERBATIM)
        list(APPEND korvale_man_gz ${configured}.gz)
        install(FILES ${configured}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    endforeach()
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND gzip -9nc ${korvale_packaging_dir}/debian/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${korvale_packaging_dir}/debian/changelog
    COMMENT "Compressing the changelog")
add_custom_target(korvale_man_pages ALL DEPENDS ${korvale_man_gz} ${CMAKE_BINARY_DIR}/doc/changelog.gz)

# Debian's policy wants both in every package, under the package's own name;
# the changelog names each release, newest first (check-package.sh compares
# it with the version).
foreach(component korvale korvaled)
    install(FILES ${korvale_packaging_dir}/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
endforeach()

# Every option a program's --help lists is described in its manual page. A
# program whose target does not exist yet has no test; Windows has no
# manual pages.
if(BUILD_TESTING AND NOT WIN32)
    foreach(program ${korvale_desktop_programs} ${korvale_headless_programs})
        if(TARGET ${program})
            add_test(NAME manpage_${program}
                COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/check-manpages.sh
                    $<TARGET_FILE:${program}> ${korvale_packaging_dir}/man/${program}.1)
            set_tests_properties(manpage_${program} PROPERTIES
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 60)
        endif()
    endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvale developers")
set(CPACK_PACKAGE_CONTACT "The Korvale developers <korvale@korvale.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://korvale.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL korvale korvaled)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Korvale developers <korvale@korvale.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvale.example/")
# Library dependencies come from dpkg-shlibdeps, for each package apart.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build names the target's architecture, which dpkg-architecture
# gives for the compiler's triplet (aarch64-linux-gnu: arm64); dpkg-shlibdeps
# finds that architecture's libraries by the programs' own ELF headers.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
endif()

# The package without a desktop.
set(CPACK_DEBIAN_KORVALED_PACKAGE_NAME korvaled)
set(CPACK_DEBIAN_KORVALED_PACKAGE_SECTION hamradio)
set(korvaled_summary "packet radio monitor and logger, programs without a desktop")
set(korvaled_description "Korvale watches packet radio engines that speak the AGWPE TCP/IP API or
KISS, such as Direwolf or SoundModem, and logs and captures every frame
they receive.
.
This package holds the programs that need no desktop:")
if(TARGET korvaled)
    string(APPEND korvaled_description "
korvaled, the service that watches the engines, logs and captures;")
endif()
string(APPEND korvaled_description "
korvale-convert, which turns logs and captures into text, pcap, CSV or
JSON Lines; and korvale-engine-sim, an AGWPE or KISS engine sending
made-up traffic. They use Qt Core, Network and Serial Port, without Qt Gui,
Qt Widgets or any X library.")
set(CPACK_DEBIAN_KORVALED_DESCRIPTION "${korvaled_summary}\n${korvaled_description}")

# The desktop program.
set(CPACK_DEBIAN_KORVALE_PACKAGE_NAME korvale)
set(CPACK_DEBIAN_KORVALE_PACKAGE_SECTION hamradio)
set(CPACK_COMPONENT_KORVALE_DEPENDS korvaled)
set(CPACK_DEBIAN_KORVALE_DESCRIPTION "monitor and logger for AGWPE packet radio engines
Korvale connects to a packet engine that speaks the AGWPE TCP/IP API, such
as Direwolf or SoundModem, asks it for every received frame in raw form and
shows each frame as it arrives, as hexadecimal text and printable
characters. It counts packets and bytes and appends every frame, with a UTC
time stamp, to a log file per run.
.
This package holds the desktop program; korvaled, which it depends on,
holds korvale-convert and korvale-engine-sim.")
# Qt loads its SQLite driver as a plugin, which dpkg-shlibdeps cannot see:
# the station database needs it. The fonts the window is laid out for and
# Qt's Wayland platform are welcome but not needed.
set(CPACK_DEBIAN_KORVALE_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_KORVALE_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-dejavu-core, qt6-wayland")

include(CPack)
