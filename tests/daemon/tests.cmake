# korvaled: the service in this process against engines on loopback, with
# a notification socket of the test's own; korvaled itself as systemd runs
# it, with no display at all; and its unit file as systemd reads it.
korvale_test(tst_service SOURCES tst_service.cpp capturesupport.h notifysupport.h testsupport.h
    LIBS korvale_service Qt6::Network)
