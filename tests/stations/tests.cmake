# The station list, its dock while the list moves, and the station database
# with real SQLite files (its test also runs itself as the writer that a
# test kills mid-batch).
korvale_test(tst_stationmodel SOURCES tst_stationmodel.cpp LIBS korvale_stations)
korvale_test(tst_stationaprs SOURCES tst_stationaprs.cpp richtextsupport.h LIBS korvale_stations Qt6::Gui)
korvale_test(tst_stationstore SOURCES tst_stationstore.cpp richtextsupport.h scratchfilesystem.h testsupport.h LIBS korvale_stationstore Qt6::Network Qt6::Gui)
korvale_test(tst_alltime SOURCES tst_alltime.cpp scratchfilesystem.h testsupport.h LIBS korvale_stations_ui Qt6::Network)
korvale_test(tst_stationsdock SOURCES tst_stationsdock.cpp LIBS korvale_stations_ui)
