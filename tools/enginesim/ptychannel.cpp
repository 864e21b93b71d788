#include "ptychannel.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace korvale::enginesim {

PtyChannel::PtyChannel(QObject *parent)
    : QIODevice(parent)
{
}

PtyChannel::~PtyChannel()
{
    close();
}

bool PtyChannel::create()
{
    char name[256] = {};
    int slave = -1;
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
        setErrorString(QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    m_path = QString::fromLocal8Bit(name);
    // Raw, as a TNC's line is: no echo, no line editing, 8 bits through.
    // The settings stay with the terminal after this end closes.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);

    m_writeNotifier = new QSocketNotifier(qintptr(m_master), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyChannel::onWritable);
    m_readNotifier = new QSocketNotifier(qintptr(m_master), QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyChannel::onReadable);
    // Linux raises no event when a host opens the terminal: look ten times
    // a second.
    m_hostCheck.setInterval(std::chrono::milliseconds(100));
    connect(&m_hostCheck, &QTimer::timeout, this, &PtyChannel::checkHost);
    m_hostCheck.start();
    return QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void PtyChannel::close()
{
    if (m_master < 0)
        return;
    QIODevice::close(); // aboutToClose first, while the terminal is still there
    m_hostCheck.stop();
    delete std::exchange(m_writeNotifier, nullptr);
    delete std::exchange(m_readNotifier, nullptr);
    ::close(std::exchange(m_master, -1));
    m_queue.clear();
    m_hostPresent = false;
}

// The master side reports a hang-up while no host has the other end open.
void PtyChannel::checkHost()
{
    pollfd poller{m_master, POLLOUT, 0};
    if (::poll(&poller, 1, 0) < 0)
        return;
    const bool present = (poller.revents & POLLHUP) == 0;
    if (present == m_hostPresent)
        return;
    m_hostPresent = present;
    // Without a host a read fails at once, again and again: no reading then.
    m_readNotifier->setEnabled(present);
    if (!present) {
        m_queue.clear(); // what the host did not take is lost, as on a cable
        m_writeNotifier->setEnabled(false);
    }
    emit hostChanged(present);
}

bool PtyChannel::flush()
{
    if (m_master < 0 || m_queue.isEmpty() || !m_hostPresent)
        return false;
    const ssize_t n = ::write(m_master, m_queue.constData(), size_t(m_queue.size()));
    if (n <= 0) {
        m_writeNotifier->setEnabled(true);
        return false;
    }
    m_queue.remove(0, n);
    m_writeNotifier->setEnabled(!m_queue.isEmpty());
    emit bytesWritten(n);
    return true;
}

void PtyChannel::onWritable()
{
    flush();
}

// What hosts send (an init text, KISS parameters) is taken at once, so
// that it never fills the terminal; the session reads and drops it.
void PtyChannel::onReadable()
{
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n > 0) {
        m_incoming.append(buffer, n);
        emit readyRead();
    } else if (n < 0 && errno == EIO) {
        checkHost(); // the host closed the terminal
    }
}

qint64 PtyChannel::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, m_incoming.size());
    std::memcpy(data, m_incoming.constData(), size_t(n));
    m_incoming.remove(0, n);
    return n;
}

qint64 PtyChannel::writeData(const char *data, qint64 size)
{
    if (m_master < 0)
        return -1;
    if (!m_hostPresent)
        return size; // nobody listening
    m_queue.append(data, size);
    // Written on the next turn, or when the terminal takes more.
    m_writeNotifier->setEnabled(true);
    return size;
}

} // namespace korvale::enginesim
