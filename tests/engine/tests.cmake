korvale_test(tst_enginelink SOURCES tst_enginelink.cpp testsupport.h LIBS korvale_engine korvale_core Qt6::Network)
korvale_test(tst_agwpe SOURCES tst_agwpe.cpp LIBS korvale_engine)
korvale_test(tst_kiss SOURCES tst_kiss.cpp LIBS korvale_engine)
korvale_test(tst_kisslink SOURCES tst_kisslink.cpp testsupport.h LIBS korvale_engine korvale_core Qt6::Network
    $<$<NOT:$<PLATFORM_ID:Windows>>:util>) # openpty, for the serial tests
korvale_test(tst_enginelinks SOURCES tst_enginelinks.cpp testsupport.h LIBS korvale_engine korvale_core Qt6::Network)
korvale_test(tst_agwpereplies SOURCES tst_agwpereplies.cpp LIBS korvale_engine)
korvale_test(tst_frameintake SOURCES tst_frameintake.cpp testsupport.h LIBS korvale_engine korvale_monitor korvale_packetlog
    korvale_stations korvale_filter)
