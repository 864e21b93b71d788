korvale_test(tst_aprs SOURCES tst_aprs.cpp LIBS korvale_aprs)
