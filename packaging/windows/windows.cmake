# Windows only, included by packaging.cmake: the program's icon and version
# resource. The zip and the installer are made by
# packaging/cross-build.sh windows (packaging/cross/windows.sh).
if(TARGET korvale)
    set(KORVALE_WINDOWS_ICON ${CMAKE_CURRENT_LIST_DIR}/korvale.ico)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/korvale.rc.in ${CMAKE_BINARY_DIR}/windows/korvale.rc @ONLY)
    target_sources(korvale PRIVATE ${CMAKE_BINARY_DIR}/windows/korvale.rc)
endif()
