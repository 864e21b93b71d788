korvale_test(tst_packetmonitor SOURCES tst_packetmonitor.cpp testsupport.h LIBS korvale_monitor Qt6::Network)
korvale_test(tst_monitorview SOURCES tst_monitorview.cpp LIBS korvale_ui)
korvale_test(tst_findbar SOURCES tst_findbar.cpp LIBS korvale_monitorview)
