#include "desktopalerts.h"

#include "desktopnotifications.h"

namespace korvale::alerts {

DesktopAlerts::DesktopAlerts(QIcon icon, TrayFallback::NoTray noTray, QObject *parent)
    : QObject(parent)
    , m_tray(std::move(icon), std::move(noTray))
{
}

void DesktopAlerts::show(const Notification &notification)
{
    if (!m_bus) {
        m_bus = new DesktopNotifications(QDBusConnection::sessionBus(),
                                         [this](const Notification &n) { m_tray.show(n); }, this);
    }
    m_bus->show(notification);
}

} // namespace korvale::alerts
