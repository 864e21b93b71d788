korvale_test(tst_viewgate SOURCES tst_viewgate.cpp LIBS korvale_pipeline)
