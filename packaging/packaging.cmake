# Installation and the Debian package. Included at the end of the top
# CMakeLists.txt, once every program's target exists:
#   cmake --install build --prefix /usr    the same files as the package
#   cpack -G DEB (in build)                korvale_<version>_<arch>.deb
# tests/package/check-package.sh builds, checks, installs and runs the package.

include(GNUInstallDirs)

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/windows.cmake)
endif()

set(KORVALE_APP_ID example.korvale.Korvale)
set(korvale_packaging_dir ${CMAKE_CURRENT_LIST_DIR})

# korvale-convert joins when its target exists.
foreach(program korvale korvale-convert korvale-engine-sim)
    if(TARGET ${program})
        install(TARGETS ${program}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            BUNDLE DESTINATION .)
    endif()
endforeach()

install(FILES ${korvale_packaging_dir}/${KORVALE_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${korvale_packaging_dir}/${KORVALE_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 48 64 128 256)
    install(FILES ${korvale_packaging_dir}/icons/${size}x${size}/${KORVALE_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${korvale_packaging_dir}/icons/scalable/${KORVALE_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages carry the project's version and are compressed as Debian's
# policy asks (gzip -9n: no name or time stamp, so builds are reproducible).
set(korvale_man_pages korvale.1 korvale-convert.1 korvale-engine-sim.1)
set(korvale_man_gz)
foreach(page ${korvale_man_pages})
    set(configured ${CMAKE_BINARY_DIR}/man/${page})
    configure_file(${korvale_packaging_dir}/man/${page} ${configured} @ONLY)
    add_custom_command(OUTPUT ${configured}.gz
        COMMAND gzip -9nkf ${configured}
        DEPENDS ${configured}
        COMMENT "Compressing manual page ${page}"
        VERBATIM)
    list(APPEND korvale_man_gz ${configured}.gz)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND gzip -9nc ${korvale_packaging_dir}/debian/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${korvale_packaging_dir}/debian/changelog
    COMMENT "Compressing the changelog")
add_custom_target(korvale_man_pages ALL DEPENDS ${korvale_man_gz} ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${korvale_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's policy wants both in every package; the changelog names each
# release, newest first (check-package.sh compares it with the version).
install(FILES ${korvale_packaging_dir}/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Every option a program's --help lists is described in its manual page. A
# program whose target does not exist yet has no test; Windows has no
# manual pages.
if(BUILD_TESTING AND NOT WIN32)
    foreach(program korvale korvale-convert korvale-engine-sim)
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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor and logger for AGWPE packet radio engines")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Korvale developers <korvale@korvale.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvale.example/")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Korvale connects to a packet engine that speaks the AGWPE TCP/IP API, such
as Direwolf or SoundModem, asks it for every received frame in raw form and
shows each frame as it arrives, as hexadecimal text and printable
characters. It counts packets and bytes and appends every frame, with a UTC
time stamp, to a log file per run.
.
The package also holds korvale-convert, which turns the logs into text, pcap
or CSV, and korvale-engine-sim, an AGWPE engine sending made-up traffic.")
# Library dependencies come from dpkg-shlibdeps; the fonts the window is
# laid out for and Qt's Wayland platform are welcome but not needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its SQLite driver as a plugin, which dpkg-shlibdeps cannot see:
# the station database needs it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-dejavu-core, qt6-wayland")

include(CPack)
