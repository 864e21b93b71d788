#include "kisstcplink.h"

#include "socketerrors.h"

#include <QTcpSocket>

namespace korvale {

namespace {

constexpr qint64 SocketBufferLimit = 256 * 1024;

} // namespace

KissTcpLink::KissTcpLink(const QString &host, quint16 port, QObject *parent)
    : KissLink(parent)
    , m_host(host)
    , m_port(port)
{
}

KissTcpLink::~KissTcpLink()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void KissTcpLink::open()
{
    if (m_state == State::Connected)
        return;
    if (m_state == State::Pending && std::chrono::milliseconds(m_attemptAge.elapsed()) < m_pendingLimit)
        return;
    dropSocket();
    if (m_host.isEmpty()) {
        emit statusChanged(Status::NotConnected);
        reportOnce(QStringLiteral("No address specified"));
        return;
    }

    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(SocketBufferLimit);
    connect(m_socket, &QAbstractSocket::hostFound, this, [this] { emit statusChanged(Status::Connecting); });
    connect(m_socket, &QAbstractSocket::connected, this, &KissTcpLink::onConnected);
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        drainSocket(); // every whole frame that arrived before the close counts
        close();
    });
    connect(m_socket, &QIODevice::readyRead, this, &KissTcpLink::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &KissTcpLink::onError);
    m_state = State::Pending;
    m_attemptAge.start();
    m_socket->connectToHost(m_host, m_port);
}

void KissTcpLink::close()
{
    const bool wasConnected = m_state == State::Connected;
    dropSocket();
    if (wasConnected)
        emit statusChanged(Status::NotConnected);
}

void KissTcpLink::dropSocket()
{
    m_state = State::Idle;
    resetStream(); // a frame cut off by the close is lost with the connection
    if (!m_socket)
        return;
    QTcpSocket *old = std::exchange(m_socket, nullptr);
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

void KissTcpLink::onConnected()
{
    m_state = State::Connected;
    opened();
    if (!initBytes().isEmpty() && m_socket->write(initBytes()) != initBytes().size())
        return; // the send failed and the link is already closed
    if (m_state == State::Connected)
        emit statusChanged(Status::Connected);
}

void KissTcpLink::onReadyRead()
{
    if (isDraining() || !m_socket)
        return;
    const QTcpSocket *socket = m_socket;
    if (!takeChunk(*m_socket))
        return;
    // More than one chunk waiting: take the rest on the next turn.
    if (m_socket == socket && socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, socket] {
            if (m_socket == socket)
                onReadyRead();
        });
}

void KissTcpLink::drainSocket()
{
    while (m_socket && !isDraining() && m_socket->bytesAvailable() > 0 && takeChunk(*m_socket)) {
    }
}

void KissTcpLink::onError(QAbstractSocket::SocketError error)
{
    const bool wasConnected = m_state == State::Connected;
    const QString systemText = m_socket->errorString();
    const int number = socketErrorNumber(error, systemText);

    if (isAbsorbedSocketError(number) || error == QAbstractSocket::RemoteHostClosedError) {
        // No engine there, or it went away: keep every whole frame it sent,
        // close quietly and let the next attempt try again.
        drainSocket();
        dropSocket();
        emit statusChanged(Status::NotConnected);
        return;
    }
    if (error == QAbstractSocket::HostNotFoundError) {
        dropSocket();
        emit statusChanged(Status::NotConnected);
        reportOnce(socketErrorMessage(systemText, number, QStringLiteral("ASync Lookup")));
        return;
    }
    if (wasConnected) {
        drainSocket();
        close();
        reportOnce(socketErrorMessage(systemText, number, QStringLiteral("recv")));
        return;
    }
    dropSocket();
    reportOnce(asyncSocketErrorMessage(number));
}

} // namespace korvale
