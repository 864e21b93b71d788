#include "tcpengineconnection.h"

#include "enginelink.h"
#include "socketerrors.h"

#include <QTcpSocket>
#include <QTimer>

namespace korvale {

namespace {

// At most one chunk of a link's read: Qt then reads at most that much from
// the system at a time, a chunk is taken whole without a copy, and the
// bounded buffer pushes back on an engine that sends faster than we take.
constexpr qint64 SocketBufferLimit = EngineReadChunk;

} // namespace

TcpEngineConnection::TcpEngineConnection(QObject &owner, Handler &handler, QAbstractSocket::NetworkLayerProtocol protocol)
    : m_owner(owner)
    , m_handler(handler)
    , m_protocol(protocol)
{
}

TcpEngineConnection::~TcpEngineConnection()
{
    if (m_socket) {
        m_socket->disconnect(&m_owner);
        m_socket->abort();
        delete m_socket;
    }
}

void TcpEngineConnection::connectTo(const QString &host, quint16 port)
{
    if (m_state == State::Connected)
        return;
    if (m_state == State::Pending && std::chrono::milliseconds(m_attemptAge.elapsed()) < m_pendingLimit)
        return;

    dropSocket();

    if (host.isEmpty()) {
        m_handler.connectionStatus(Status::NotConnected);
        m_handler.connectionError(QStringLiteral("No address specified"));
        return;
    }

    m_socket = new QTcpSocket(&m_owner);
    m_socket->setReadBufferSize(SocketBufferLimit);
    QObject::connect(m_socket, &QAbstractSocket::hostFound, &m_owner, [this] { m_handler.connectionStatus(Status::Connecting); });
    QObject::connect(m_socket, &QAbstractSocket::connected, &m_owner, [this] { onConnected(); });
    QObject::connect(m_socket, &QAbstractSocket::disconnected, &m_owner, [this] { onDisconnected(); });
    QObject::connect(m_socket, &QIODevice::readyRead, &m_owner, [this] { onReadyRead(); });
    QObject::connect(m_socket, &QAbstractSocket::errorOccurred, &m_owner, [this](QAbstractSocket::SocketError error) { onError(error); });
    m_state = State::Pending;
    m_attemptAge.start();
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, m_protocol);
}

void TcpEngineConnection::close()
{
    const bool wasConnected = m_state == State::Connected;
    dropSocket();
    if (wasConnected)
        m_handler.connectionStatus(Status::NotConnected);
}

void TcpEngineConnection::dropSocket()
{
    m_state = State::Idle;
    m_handler.connectionDropped();
    if (!m_socket)
        return;
    // None of the old socket's later events may reach the link.
    QTcpSocket *old = std::exchange(m_socket, nullptr);
    old->disconnect(&m_owner);
    old->abort();
    old->deleteLater();
}

void TcpEngineConnection::onConnected()
{
    m_state = State::Connected;
    const QByteArray first = m_handler.connectionOpened();
    if (!first.isEmpty() && (!m_socket || m_socket->write(first) != first.size()))
        return; // the send failed and the link is already closed
    if (m_state == State::Connected)
        m_handler.connectionStatus(Status::Connected);
}

void TcpEngineConnection::onDisconnected()
{
    drainSocket(); // every whole frame that arrived before the close counts
    close();
}

void TcpEngineConnection::onReadyRead()
{
    if (m_handler.isDraining() || !m_socket)
        return;
    const QTcpSocket *socket = m_socket;
    if (!m_handler.takeChunk(*m_socket))
        return;
    // More than one chunk waiting: take the rest on the next turn.
    if (m_socket == socket && socket->bytesAvailable() > 0)
        QTimer::singleShot(0, &m_owner, [this, socket] {
            if (m_socket == socket)
                onReadyRead();
        });
}

void TcpEngineConnection::drainSocket()
{
    while (m_socket && !m_handler.isDraining() && m_socket->bytesAvailable() > 0 && m_handler.takeChunk(*m_socket)) {
    }
}

void TcpEngineConnection::onError(QAbstractSocket::SocketError error)
{
    const bool wasConnected = m_state == State::Connected;
    const QString systemText = m_socket->errorString();
    const int number = socketErrorNumber(error, systemText);

    if (isAbsorbedSocketError(number) || error == QAbstractSocket::RemoteHostClosedError) {
        // No engine there, or it went away: keep every whole frame it sent,
        // close quietly and let the next attempt try again.
        drainSocket();
        dropSocket();
        m_handler.connectionStatus(Status::NotConnected);
        return;
    }
    if (error == QAbstractSocket::HostNotFoundError) {
        dropSocket();
        m_handler.connectionStatus(Status::NotConnected);
        m_handler.connectionError(socketErrorMessage(systemText, number, QStringLiteral("ASync Lookup")));
        return;
    }
    if (wasConnected) {
        drainSocket();
        close();
        m_handler.connectionError(socketErrorMessage(systemText, number, QStringLiteral("recv")));
        return;
    }
    // A failed attempt: the label keeps what it showed; the next tick tries again.
    dropSocket();
    m_handler.connectionError(asyncSocketErrorMessage(number));
}

} // namespace korvale
