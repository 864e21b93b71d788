# Alerts: the limits, the watch list and the center without a bus; then
# against a private D-Bus of the test's own (dbus-daemon); then the dialog.
korvale_test(tst_alerts SOURCES tst_alerts.cpp testsupport.h LIBS korvale_alerts Qt6::Network)
# Windows has no D-Bus: the alerts go to the tray there, which tst_alerts covers.
if(TARGET Qt6::DBus)
    korvale_test(tst_alerts_dbus SOURCES tst_alerts_dbus.cpp testsupport.h LIBS korvale_alerts_desktop Qt6::Network)
endif()
korvale_test(tst_alertsdialog SOURCES tst_alertsdialog.cpp reportersupport.h richtextsupport.h LIBS korvale_alerts_ui)
