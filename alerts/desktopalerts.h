// Where the program's alerts go: the desktop's notification service on the
// session bus (Linux), else the tray icon's message (always on Windows), else the fallback given (the
// window's status bar). The bus is first asked at the first alert, so a
// run that never alerts never connects to it.
#pragma once

#include "alertcenter.h"
#include "trayfallback.h"

#include <QIcon>
#include <QObject>

namespace korvale::alerts {

class DesktopNotifications;

class DesktopAlerts : public QObject, public AlertOutput
{
    Q_OBJECT

public:
    DesktopAlerts(QIcon icon, TrayFallback::NoTray noTray, QObject *parent = nullptr);

    void show(const Notification &notification) override;

private:
    TrayFallback m_tray;
#ifdef KORVALE_DBUS_NOTIFICATIONS
    DesktopNotifications *m_bus = nullptr;
#endif
};

} // namespace korvale::alerts
