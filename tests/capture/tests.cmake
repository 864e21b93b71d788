# Reading logs and captures back; tshark and capinfos read what we write,
# and tests that need them skip without them.
korvale_test(tst_capture SOURCES tst_capture.cpp capturesupport.h LIBS korvale_capture korvale_ax25)
korvale_test(tst_fileloader SOURCES tst_fileloader.cpp capturesupport.h LIBS korvale_capture)
