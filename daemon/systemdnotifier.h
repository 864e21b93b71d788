// Telling systemd how the service is doing, by the notification protocol
// of sd_notify(3): one datagram of "KEY=value" lines to the socket systemd
// names in $NOTIFY_SOCKET (a path, or "@name" for the abstract namespace).
// Started any other way, or on a system without systemd, there is no
// socket and every call does nothing. Written against the documented
// protocol rather than libsystemd, so the service needs no library a Pi
// image might lack and builds where there is no systemd at all.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace korvale::service {

class SystemdNotifier
{
public:
    // No socket: notify() does nothing.
    SystemdNotifier() = default;
    // socketPath as $NOTIFY_SOCKET gives it; watchdog as $WATCHDOG_USEC
    // gives it, zero for none.
    SystemdNotifier(QString socketPath, std::chrono::microseconds watchdog);
    ~SystemdNotifier();
    SystemdNotifier(const SystemdNotifier &) = delete;
    SystemdNotifier &operator=(const SystemdNotifier &) = delete;

    // $NOTIFY_SOCKET, and $WATCHDOG_USEC when $WATCHDOG_PID is unset or
    // this process.
    static SystemdNotifier fromEnvironment();

    bool isActive() const { return !m_path.isEmpty(); }
    // How often systemd wants WATCHDOG=1; zero when it does not.
    std::chrono::microseconds watchdogInterval() const { return m_watchdog; }

    // Sends the lines ("READY=1\nSTATUS=..."); false when there is no
    // socket or the send failed.
    bool notify(const QByteArray &state);

private:
    QString m_path;
    std::chrono::microseconds m_watchdog{0};
    int m_fd = -1;
};

} // namespace korvale::service
