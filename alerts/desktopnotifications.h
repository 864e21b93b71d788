// Alerts as desktop notifications: org.freedesktop.Notifications' Notify
// over the session bus, the service every Linux desktop runs (GNOME, KDE,
// XFCE, dunst, mako...). Where no one owns that name on the bus and no one
// can be started for it (a bare window manager, no session bus at all),
// and where a call fails, the notification goes to the fallback instead:
// the window gives the tray icon's message.
#pragma once

#include "alertcenter.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace korvale::alerts {

class DesktopNotifications : public QObject, public AlertOutput
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView Service{"org.freedesktop.Notifications"};
    static constexpr QLatin1StringView Path{"/org/freedesktop/Notifications"};
    static constexpr int ExpireMs = Notification::ExpireMs;

    using Fallback = std::function<void(const Notification &)>;

    // bus: the session bus, or a private one (tests).
    DesktopNotifications(QDBusConnection bus, Fallback fallback, QObject *parent = nullptr);

    void show(const Notification &notification) override;

    // Whether the service is there now: its name has an owner, or the bus
    // can start one for it.
    bool serviceAvailable() const;

signals:
    // Each notification, once it went out one way or the other.
    void delivered(bool overBus);

private:
    bool serviceTakesMarkup();

    QDBusConnection m_bus;
    Fallback m_fallback;
    std::optional<bool> m_markup; // asked once per owner of the name
    QString m_owner;
};

} // namespace korvale::alerts
