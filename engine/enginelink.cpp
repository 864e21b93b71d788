#include "enginelink.h"

#include <QTcpSocket>

namespace korvale {

EngineLink::EngineLink(QObject *parent)
    : QObject(parent)
{
}

EngineLink::~EngineLink() = default;

EngineLink::Status EngineLink::statusOf(TcpEngineConnection::Status status)
{
    switch (status) {
    case TcpEngineConnection::Status::Connecting:
        return Status::Connecting;
    case TcpEngineConnection::Status::Connected:
        return Status::Connected;
    case TcpEngineConnection::Status::NotConnected:
        break;
    }
    return Status::NotConnected;
}

void EngineLink::connectTo(const QString &host, quint16 port)
{
    m_connection.connectTo(host, port);
}

void EngineLink::close()
{
    m_connection.close();
}

void EngineLink::connectionStatus(TcpEngineConnection::Status status)
{
    emit statusChanged(statusOf(status));
}

void EngineLink::connectionError(const QString &message)
{
    emit errorOccurred(message);
}

void EngineLink::connectionDropped()
{
    m_engineVersion.reset();
    m_radioPorts.clear();
    // The engine may have closed in the middle of a frame: that part is lost
    // with the connection, never logged, and nothing of it is carried over.
    m_assembler.reset();
}

QByteArray EngineLink::connectionOpened()
{
    // The registration, then what the engine is and which ports it has; in
    // one write, so an engine that reads its first frame and closes still
    // gets all three whole.
    return agwpe::registrationFrame() + agwpe::requestFrame('R') + agwpe::requestFrame('G');
}

// Reads one chunk and hands on its complete frames; false when the socket
// has nothing more for now or the link closed meanwhile.
bool EngineLink::takeChunk(QTcpSocket &socket)
{
    const qint64 available = std::min(socket.bytesAvailable(), EngineReadChunk);
    if (available <= 0)
        return false;
    // Asking for exactly what the socket holds lets Qt hand over its own
    // buffer instead of copying it, as long as it holds one piece. The block
    // is replaced, never written to: packets may share it.
    m_readBuffer = socket.read(available);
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
    return m_connection.hasSocket();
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

} // namespace korvale
