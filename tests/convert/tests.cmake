# Captures and korvale-convert: tshark and capinfos read what we write;
# tests that need them skip without them.
korvale_test(tst_convert SOURCES tst_convert.cpp capturesupport.h LIBS korvale_ax25)
if(TARGET tst_convert)
    # openpty(), for the terminal the converter refuses to write a capture to.
    if(NOT WIN32)
        target_link_libraries(tst_convert PRIVATE util)
    endif()
    # Runs the converter's executable as a user does.
    target_compile_definitions(tst_convert PRIVATE KORVALE_CONVERT="$<TARGET_FILE:korvale-convert>"
        KORVALE_VERSION_TEXT="${PROJECT_VERSION}")
    add_dependencies(tst_convert korvale-convert)
endif()
korvale_test(tst_convert_json SOURCES tst_convert_json.cpp capturesupport.h LIBS korvale_ax25)
if(TARGET tst_convert_json)
    target_compile_definitions(tst_convert_json PRIVATE KORVALE_CONVERT="$<TARGET_FILE:korvale-convert>")
    add_dependencies(tst_convert_json korvale-convert)
endif()
