korvale_test(tst_map SOURCES tst_map.cpp LIBS korvale_map)
korvale_test(tst_mapdock SOURCES tst_mapdock.cpp LIBS korvale_ui)
