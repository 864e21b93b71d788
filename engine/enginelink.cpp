#include "enginelink.h"

#include "socketerrors.h"
#include "strtoint.h"

#include <QTcpSocket>
#include <QTimer>

namespace korvale {

namespace {

// Bytes taken from the socket per event-loop turn. Larger bursts are worked
// off over several turns so clocks and the window stay responsive, and the
// socket's bounded buffer pushes back on an engine that sends faster than
// we can take.
constexpr qint64 ReadChunk = 256 * 1024;
constexpr qint64 SocketBufferLimit = 1024 * 1024;

} // namespace

EngineLink::EngineLink(QObject *parent)
    : QObject(parent)
{
}

EngineLink::~EngineLink()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void EngineLink::connectTo(const QString &host, const QString &portText)
{
    if (m_connected)
        return;

    dropSocket();

    const std::optional<qint32> port = strictToInt(portText);
    if (!port) {
        emit errorOccurred(QStringLiteral("'%1' is not a valid integer value").arg(portText));
        return;
    }
    if (host.isEmpty()) {
        emit statusChanged(Status::NotConnected);
        emit errorOccurred(QStringLiteral("No address specified"));
        return;
    }

    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(SocketBufferLimit);
    connect(m_socket, &QAbstractSocket::hostFound, this, &EngineLink::onHostFound);
    connect(m_socket, &QAbstractSocket::connected, this, &EngineLink::onConnected);
    connect(m_socket, &QAbstractSocket::disconnected, this, &EngineLink::onDisconnected);
    connect(m_socket, &QIODevice::readyRead, this, &EngineLink::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &EngineLink::onError);
    // The port is the low 16 bits of the number, as the text may be any
    // 32-bit value.
    const auto port16 = static_cast<quint16>(static_cast<quint32>(*port) & 0xFFFFu);
    m_socket->connectToHost(host, port16, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

void EngineLink::close()
{
    if (m_connected)
        m_socket->abort(); // emits disconnected() synchronously
    dropSocket();
}

void EngineLink::dropSocket()
{
    if (!m_socket)
        return;
    // None of the old socket's later events may reach the link.
    QTcpSocket *old = std::exchange(m_socket, nullptr);
    old->disconnect(this);
    old->abort();
    old->deleteLater();
    m_connected = false;
}

void EngineLink::onHostFound()
{
    emit statusChanged(Status::Connecting);
}

void EngineLink::onConnected()
{
    m_connected = true;
    m_assembler.reset(); // nothing of an earlier connection is carried over
    QTcpSocket *socket = m_socket;
    const QByteArray frame = agwpe::registrationFrame();
    if (socket->write(frame) != frame.size() || socket != m_socket || !m_connected)
        return; // the send failed and the link is already closed
    emit statusChanged(Status::Connected);
}

void EngineLink::onDisconnected()
{
    if (sender() == m_socket)
        drainSocket();
    m_connected = false;
    emit statusChanged(Status::NotConnected);
    // The engine may have closed in the middle of a frame: that part is lost
    // with the connection, never logged.
    m_assembler.reset();
    if (m_socket && sender() == m_socket)
        dropSocket();
}

void EngineLink::onReadyRead()
{
    if (!m_socket || m_draining)
        return;
    QTcpSocket *socket = m_socket;
    if (!takeChunk())
        return;
    // More than one chunk waiting: take the rest on the next turn.
    if (m_socket == socket && socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, socket] {
            if (m_socket == socket)
                onReadyRead();
        });
}

void EngineLink::drainSocket()
{
    while (m_socket && !m_draining && m_socket->bytesAvailable() > 0 && takeChunk()) {
    }
}

bool EngineLink::takeChunk()
{
    const qint64 available = std::min(m_socket->bytesAvailable(), ReadChunk);
    if (available <= 0)
        return false;
    m_readBuffer.resize(available);
    const qint64 got = m_socket->read(m_readBuffer.data(), available);
    if (got <= 0)
        return false;

    m_frames.clear();
    const auto result = m_assembler.feed(QByteArrayView(m_readBuffer.constData(), got),
                                         [this](QByteArrayView frame) { m_frames.push_back(frame); });
    if (!m_frames.empty()) {
        m_draining = true; // a nested read must not reuse the buffer under the views
        emit framesReceived(m_frames);
        m_draining = false;
    }

    if (result == agwpe::FrameAssembler::Result::Oversized) {
        const quint32 length = m_assembler.oversizedLength();
        close();
        emit errorOccurred(QStringLiteral("Engine frame with a data length of %1 bytes exceeds the limit of %2 bytes; connection closed")
                                   .arg(length)
                                   .arg(agwpe::MaxDataLength));
        return false;
    }
    return m_socket != nullptr;
}

void EngineLink::onError(QAbstractSocket::SocketError error)
{
    if (!m_socket || sender() != m_socket)
        return;
    const bool wasConnected = m_connected;

    if (isAbsorbedSocketError(error) || error == QAbstractSocket::RemoteHostClosedError) {
        // No engine there, or it went away: keep every whole frame it sent,
        // close quietly and let the next attempt try again.
        drainSocket();
        close();
        emit statusChanged(Status::NotConnected);
        return;
    }

    const QString systemText = m_socket->errorString();
    const int number = socketErrorNumber(error);
    if (error == QAbstractSocket::HostNotFoundError) {
        close();
        emit statusChanged(Status::NotConnected);
        emit errorOccurred(socketErrorMessage(systemText, number, QStringLiteral("ASync Lookup")));
        return;
    }
    if (wasConnected) {
        close();
        emit errorOccurred(socketErrorMessage(systemText, number, QStringLiteral("recv")));
        return;
    }
    // A failed attempt: the label keeps what it showed; the next tick tries again.
    dropSocket();
    emit errorOccurred(asyncSocketErrorMessage(number));
}

} // namespace korvale
