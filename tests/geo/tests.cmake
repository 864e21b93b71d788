korvale_test(tst_geo SOURCES tst_geo.cpp LIBS korvale_geo)
