#include "desktopalerts.h"

#ifdef KORVALE_DBUS_NOTIFICATIONS
#include "desktopnotifications.h"
#endif

namespace korvale::alerts {

DesktopAlerts::DesktopAlerts(QIcon icon, TrayFallback::NoTray noTray, QObject *parent)
    : QObject(parent)
    , m_tray(std::move(icon), std::move(noTray))
{
}

void DesktopAlerts::show(const Notification &notification)
{
#ifndef KORVALE_DBUS_NOTIFICATIONS
    // Windows has no session bus: its notifications are the tray's messages.
    m_tray.show(notification);
#else
    if (!m_bus) {
        m_bus = new DesktopNotifications(QDBusConnection::sessionBus(),
                                         [this](const Notification &n) { m_tray.show(n); }, this);
    }
    m_bus->show(notification);
#endif
}

} // namespace korvale::alerts
