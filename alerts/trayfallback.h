// Where the desktop has no notification service: the alert as the tray
// icon's message. The icon is made on the first alert and stays (its
// messages need it shown); with no tray either, the alert goes to the
// window's status bar through the fallback given.
#pragma once

#include "alertcenter.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

namespace korvale::alerts {

class TrayFallback : public QObject
{
    Q_OBJECT

public:
    using NoTray = std::function<void(const Notification &)>;

    TrayFallback(QIcon icon, NoTray noTray, QObject *parent = nullptr);

    void show(const Notification &notification);
    // The icon, once made (for tests).
    QSystemTrayIcon *icon() const { return m_tray; }

private:
    QIcon m_icon;
    NoTray m_noTray;
    QPointer<QSystemTrayIcon> m_tray;
};

} // namespace korvale::alerts
