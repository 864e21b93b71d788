korvale_test(tst_packetlog SOURCES tst_packetlog.cpp LIBS korvale_packetlog)
korvale_test(tst_enginecaptures SOURCES tst_enginecaptures.cpp LIBS korvale_packetlog)
korvale_test(tst_dailylog SOURCES tst_dailylog.cpp testsupport.h scratchfilesystem.h LIBS korvale_packetlog Qt6::Network)
