// A small stand-in for systemd's end of the notification socket: a Unix
// datagram socket the test listens on, collecting what the service sends
// ("READY=1\nSTATUS=...") as systemd would read it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvale::test {

class NotifyListener : public QObject
{
public:
    // path: a file path, or "@name" for the abstract namespace.
    explicit NotifyListener(const QString &path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        if (name.startsWith('@'))
            address.sun_path[0] = '\0';
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name.size()));
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), length) != 0)
            qFatal("notify listener: cannot bind %s", name.constData());
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
                messages << QByteArray(buffer, qsizetype(got));
        });
    }
    ~NotifyListener() override
    {
        ::close(m_fd);
        if (!m_path.startsWith(u'@'))
            ::unlink(m_path.toLocal8Bit().constData());
    }

    const QString &path() const { return m_path; }
    // Messages holding the line, e.g. "READY=1" or "WATCHDOG=1".
    int count(const QByteArray &line) const
    {
        int n = 0;
        for (const QByteArray &message : messages)
            n += message.split('\n').contains(line);
        return n;
    }
    // The newest STATUS= text sent.
    QString lastStatus() const
    {
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            for (const QByteArray &line : it->split('\n')) {
                if (line.startsWith("STATUS="))
                    return QString::fromUtf8(line.mid(7));
            }
        }
        return QString();
    }

    QList<QByteArray> messages;

private:
    QString m_path;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace korvale::test
