#include "trayfallback.h"

namespace korvale::alerts {

TrayFallback::TrayFallback(QIcon icon, NoTray noTray, QObject *parent)
    : QObject(parent)
    , m_icon(std::move(icon))
    , m_noTray(std::move(noTray))
{
}

void TrayFallback::show(const Notification &notification)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        m_noTray(notification);
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(m_icon, this);
        m_tray->setToolTip(QStringLiteral("Korvale"));
        m_tray->show();
    }
    m_tray->showMessage(notification.summary, notification.body, QSystemTrayIcon::Information,
                        Notification::ExpireMs);
}

} // namespace korvale::alerts
