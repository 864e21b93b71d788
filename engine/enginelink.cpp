#include "enginelink.h"

#include "socketerrors.h"

#include <QTcpSocket>
#include <QTimer>

namespace korvale {

namespace {

// Bytes taken from the socket per event-loop turn. Larger bursts are worked
// off over several turns so clocks and the window stay responsive, and the
// socket's bounded buffer pushes back on an engine that sends faster than
// we can take.
constexpr qint64 ReadChunk = 256 * 1024;
// At most one chunk: Qt then reads at most that much from the system at a
// time, and a chunk is taken whole, without a copy.
constexpr qint64 SocketBufferLimit = ReadChunk;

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

void EngineLink::connectTo(const QString &host, quint16 port)
{
    if (m_state == State::Connected)
        return;
    if (m_state == State::Pending && std::chrono::milliseconds(m_attemptAge.elapsed()) < m_pendingLimit)
        return;

    dropSocket();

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
    m_state = State::Pending;
    m_attemptAge.start();
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

void EngineLink::close()
{
    const bool wasConnected = m_state == State::Connected;
    dropSocket();
    if (wasConnected)
        emit statusChanged(Status::NotConnected);
}

void EngineLink::dropSocket()
{
    m_state = State::Idle;
    m_engineVersion.reset();
    m_radioPorts.clear();
    // The engine may have closed in the middle of a frame: that part is lost
    // with the connection, never logged, and nothing of it is carried over.
    m_assembler.reset();
    if (!m_socket)
        return;
    // None of the old socket's later events may reach the link.
    QTcpSocket *old = std::exchange(m_socket, nullptr);
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

void EngineLink::onHostFound()
{
    emit statusChanged(Status::Connecting);
}

void EngineLink::onConnected()
{
    m_state = State::Connected;
    // The registration, then what the engine is and which ports it has; in
    // one write, so an engine that reads its first frame and closes still
    // gets all three whole.
    const QByteArray frame = agwpe::registrationFrame() + agwpe::requestFrame('R') + agwpe::requestFrame('G');
    if (m_socket->write(frame) != frame.size() || m_state != State::Connected)
        return; // the send failed and the link is already closed
    emit statusChanged(Status::Connected);
}

void EngineLink::onDisconnected()
{
    drainSocket(); // every whole frame that arrived before the close counts
    close();
}

void EngineLink::onReadyRead()
{
    if (m_draining)
        return;
    const QTcpSocket *socket = m_socket;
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

// Reads one chunk and hands on its complete frames; false when the socket
// has nothing more for now or the link closed meanwhile.
bool EngineLink::takeChunk()
{
    const qint64 available = std::min(m_socket->bytesAvailable(), ReadChunk);
    if (available <= 0)
        return false;
    // Asking for exactly what the socket holds lets Qt hand over its own
    // buffer instead of copying it, as long as it holds one piece. The block
    // is replaced, never written to: packets may share it.
    m_readBuffer = m_socket->read(available);
    if (m_readBuffer.isEmpty())
        return false;

    m_frames.clear();
    bool described = false;
    const auto result = m_assembler.feed(QByteArrayView(m_readBuffer), [this, &described](QByteArrayView frame) {
        if (takeReply(frame))
            described = true;
        else
            m_frames.push_back(frame);
    });
    if (!m_frames.empty()) {
        m_draining = true;
        emit framesReceived(m_frames, m_readBuffer);
        m_draining = false;
    }
    if (described)
        emit engineDescribed();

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

// The answers to the requests sent on connecting; true when frame is one.
bool EngineLink::takeReply(QByteArrayView frame)
{
    const char kind = frame[agwpe::DataKindOffset];
    if (kind != 'R' && kind != 'G')
        return false;
    const QByteArrayView data = frame.sliced(agwpe::HeaderSize);
    if (kind == 'R') {
        if (const auto version = agwpe::parseVersionReply(data))
            m_engineVersion = *version;
    } else if (const auto list = agwpe::parsePortListReply(data)) {
        m_radioPorts = list->ports;
    }
    return true;
}

void EngineLink::onError(QAbstractSocket::SocketError error)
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
        emit errorOccurred(socketErrorMessage(systemText, number, QStringLiteral("ASync Lookup")));
        return;
    }
    if (wasConnected) {
        drainSocket();
        close();
        emit errorOccurred(socketErrorMessage(systemText, number, QStringLiteral("recv")));
        return;
    }
    // A failed attempt: the label keeps what it showed; the next tick tries again.
    dropSocket();
    emit errorOccurred(asyncSocketErrorMessage(number));
}

} // namespace korvale
