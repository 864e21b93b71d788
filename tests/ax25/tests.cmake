korvale_test(tst_ax25 SOURCES tst_ax25.cpp LIBS korvale_ax25)
korvale_test(tst_ax25decode SOURCES tst_ax25decode.cpp LIBS korvale_ax25)
