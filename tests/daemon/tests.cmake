# korvaled: the service in this process against engines on loopback, with
# a notification socket of the test's own; korvaled itself as systemd runs
# it, with no display at all; and its unit file as systemd reads it.
korvale_test(tst_service SOURCES tst_service.cpp capturesupport.h notifysupport.h testsupport.h
    LIBS korvale_service Qt6::Network)
korvale_test(tst_korvaled SOURCES tst_korvaled.cpp capturesupport.h notifysupport.h testsupport.h
    LIBS korvale_core Qt6::Network Qt6::Sql)
target_compile_definitions(tst_korvaled PRIVATE KORVALED="$<TARGET_FILE:korvaled>"
    KORVALE_ENGINE_SIM="$<TARGET_FILE:korvale-engine-sim>" KORVALE_CONVERT="$<TARGET_FILE:korvale-convert>")
add_dependencies(tst_korvaled korvaled korvale-engine-sim korvale-convert)
# As systemd starts a service: no display and no Qt platform of any kind.
set_tests_properties(tst_korvaled PROPERTIES
    ENVIRONMENT "QT_FATAL_WARNINGS=0"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:;QT_QPA_PLATFORM=unset:")

# The unit as systemd reads it: systemd-analyze verify finds nothing, and
# its security check rates it OK or better. Skipped without systemd-analyze.
add_test(NAME tst_korvaled_unit COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-unit.sh
    ${PROJECT_SOURCE_DIR}/packaging/systemd/korvaled.service $<TARGET_FILE:korvaled>)
set_tests_properties(tst_korvaled_unit PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
