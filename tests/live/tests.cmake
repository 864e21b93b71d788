# The run alone, with no window: a QCoreApplication, engines on loopback,
# the log, the capture (read by tshark) and the station database.
korvale_test(tst_liverun SOURCES tst_liverun.cpp capturesupport.h testsupport.h LIBS korvale_live Qt6::Sql)
