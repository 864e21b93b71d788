# Runs one fuzzer for SECONDS on a fresh copy of its seed corpus.
# cmake -DFUZZER=<exe> -DSEEDS=<seed dir> -DWORK=<dir> -DSECONDS=<n> -P runfuzzer.cmake
file(REMOVE_RECURSE ${WORK}/corpus)
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/crashes)
file(COPY ${SEEDS}/ DESTINATION ${WORK}/corpus)

execute_process(
    COMMAND ${FUZZER}
        -max_total_time=${SECONDS}
        -rss_limit_mb=2048
        -timeout=25
        -print_final_stats=1
        -artifact_prefix=${WORK}/crashes/
        ${WORK}/corpus
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${result}); the input that did it is in ${WORK}/crashes")
endif()
