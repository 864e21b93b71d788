korvale_test(tst_map SOURCES tst_map.cpp tileserver.h LIBS korvale_map)
korvale_test(tst_mapdock SOURCES tst_mapdock.cpp reportersupport.h LIBS korvale_ui)
korvale_test(tst_tilestore SOURCES tst_tilestore.cpp tileserver.h LIBS korvale_map)
korvale_test(tst_mapsettingsdialog SOURCES tst_mapsettingsdialog.cpp filesupport.h reportersupport.h LIBS korvale_map_settings)
