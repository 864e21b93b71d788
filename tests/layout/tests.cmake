korvale_test(tst_filelayout SOURCES tst_filelayout.cpp LIBS korvale_layout)
if(TARGET tst_filelayout)
    target_compile_definitions(tst_filelayout PRIVATE KORVALE_VERSION="${PROJECT_VERSION}")
endif()
