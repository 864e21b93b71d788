#include "systemdnotifier.h"


#include <QtGlobal>
#ifdef Q_OS_UNIX
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace korvale::service {

SystemdNotifier::SystemdNotifier(QString socketPath, std::chrono::microseconds watchdog)
    : m_path(std::move(socketPath))
    , m_watchdog(watchdog)
{
}

SystemdNotifier::~SystemdNotifier()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

SystemdNotifier SystemdNotifier::fromEnvironment()
{
    const QString path = qEnvironmentVariable("NOTIFY_SOCKET");
    std::chrono::microseconds watchdog{0};
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    bool ours = pid.isEmpty();
#ifdef Q_OS_UNIX
    ours = ours || pid.toLongLong() == qint64(::getpid());
#endif
    bool ok = false;
    const qint64 usec = qgetenv("WATCHDOG_USEC").toLongLong(&ok);
    if (ours && ok && usec > 0)
        watchdog = std::chrono::microseconds(usec);
    return SystemdNotifier(path, watchdog);
}

bool SystemdNotifier::notify(const QByteArray &state)
{
    if (m_path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    const QByteArray path = m_path.toLocal8Bit();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() < 2 || std::size_t(path.size()) >= sizeof address.sun_path
        || (path[0] != '/' && path[0] != '@'))
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    // "@name" is the abstract namespace, whose names begin with a NUL.
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(path.size()));
    if (m_fd < 0)
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    const ssize_t sent = ::sendto(m_fd, state.constData(), std::size_t(state.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr *>(&address), length);
    return sent == state.size();
#else
    Q_UNUSED(state)
    return false;
#endif
}

} // namespace korvale::service
