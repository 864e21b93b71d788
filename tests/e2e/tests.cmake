# End to end: the korvale executable itself, copied into a scratch folder
# per run, against direwolf (skipped when it is not installed) and against
# the simulator's stream faults; the decoder's notation against direwolf's
# console; the KISS links against direwolf's KISS TCP port and
# pseudo-terminal; three engines of the three kinds at once in the main
# window. Labelled "e2e".

# Their helpers, built once for all of them.
add_library(korvale_e2esupport STATIC
    e2e/e2esupport.cpp e2e/e2esupport.h e2e/direwolfsupport.cpp e2e/direwolfsupport.h)
target_include_directories(korvale_e2esupport PUBLIC e2e PRIVATE ${KORVALE_TEST_SUPPORT})
target_link_libraries(korvale_e2esupport PUBLIC korvale_ax25 Qt6::Network Qt6::Test)
target_compile_definitions(korvale_e2esupport PRIVATE KORVALE_PROGRAM="$<TARGET_FILE:korvale>")
korvale_test(tst_direwolf_e2e SOURCES tst_direwolf_e2e.cpp
    LIBS korvale_e2esupport korvale_ax25 Qt6::Network TIMEOUT 300)
korvale_test(tst_program_faults SOURCES tst_program_faults.cpp capturesupport.h
    LIBS korvale_e2esupport korvale_ax25 korvale_capture Qt6::Network TIMEOUT 300)
if(TEST tst_direwolf_e2e)
    # A missing direwolf skips the whole suite in initTestCase.
    set_tests_properties(tst_direwolf_e2e PROPERTIES
        SKIP_REGULAR_EXPRESSION "SKIP   : TestDirewolfE2e::initTestCase\\(\\)")
endif()
foreach(e2e_test tst_direwolf_e2e tst_program_faults)
    if(TARGET ${e2e_test})
        target_include_directories(${e2e_test} PRIVATE e2e)
        target_compile_definitions(${e2e_test} PRIVATE
            KORVALE_ENGINE_SIM="$<TARGET_FILE:korvale-engine-sim>"
            KORVALE_CONVERT="$<TARGET_FILE:korvale-convert>")
        add_dependencies(${e2e_test} korvale korvale-engine-sim korvale-convert)
        set_tests_properties(${e2e_test} PROPERTIES LABELS e2e)
    endif()
endforeach()
korvale_test(tst_ax25_direwolf SOURCES tst_ax25_direwolf.cpp
    LIBS korvale_e2esupport korvale_ax25 korvale_engine Qt6::Network TIMEOUT 120)
if(TEST tst_ax25_direwolf)
    target_include_directories(tst_ax25_direwolf PRIVATE e2e)
    set_tests_properties(tst_ax25_direwolf PROPERTIES
        LABELS e2e
        SKIP_REGULAR_EXPRESSION "SKIP   : TestAx25Direwolf::initTestCase\\(\\)")
endif()
korvale_test(tst_kiss_direwolf SOURCES tst_kiss_direwolf.cpp
    LIBS korvale_e2esupport korvale_ax25 korvale_engine Qt6::Network TIMEOUT 120)
if(TEST tst_kiss_direwolf)
    target_include_directories(tst_kiss_direwolf PRIVATE e2e)
    set_tests_properties(tst_kiss_direwolf PROPERTIES
        LABELS e2e
        SKIP_REGULAR_EXPRESSION "SKIP   : TestKissDirewolf::initTestCase\\(\\)")
endif()
korvale_test(tst_engines_e2e SOURCES tst_engines_e2e.cpp capturesupport.h programsupport.h testsupport.h
    LIBS korvale_e2esupport korvale_ui korvale_capture korvale_ax25 Qt6::Network TIMEOUT 120)
if(TEST tst_engines_e2e)
    target_include_directories(tst_engines_e2e PRIVATE e2e)
    target_compile_definitions(tst_engines_e2e PRIVATE
        KORVALE_ENGINE_SIM="$<TARGET_FILE:korvale-engine-sim>")
    add_dependencies(tst_engines_e2e korvale-engine-sim)
    set_tests_properties(tst_engines_e2e PROPERTIES
        LABELS e2e
        SKIP_REGULAR_EXPRESSION "SKIP   : TestEnginesE2e::initTestCase\\(\\)")
endif()
