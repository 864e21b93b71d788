korvale_test(tst_filter SOURCES tst_filter.cpp LIBS korvale_filter)
