#include "enginelink.h"

#include <QTcpSocket>

namespace korvale {

namespace {

// The bytes as plain printable ASCII, every other byte (and the characters
// that could start markup in a tooltip) as a dot.
QString plainBytes(QByteArrayView bytes)
{
    QString text;
    for (const char c : bytes) {
        const bool printable = c >= 0x20 && c < 0x7f && c != '<' && c != '>' && c != '&';
        text += printable ? QChar::fromLatin1(c) : QLatin1Char('.');
    }
    return text;
}

// Whether bytes can be the header an AGWPE engine sends: its data kind is a
// letter, and the bytes beside the port and the kind are zero.
bool isAgwpeHeader(QByteArrayView header)
{
    const char kind = header[agwpe::DataKindOffset];
    const bool letter = (kind >= 'A' && kind <= 'Z') || (kind >= 'a' && kind <= 'z');
    return letter && header[1] == 0 && header[2] == 0 && header[3] == 0 && header[5] == 0;
}

} // namespace

EngineLink::EngineLink(QObject *parent)
    : QObject(parent)
{
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(DefaultAnswerLimit);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        judgeNoEngine(QStringLiteral("no answer to the version and port requests within %1 s")
                              .arg(double(m_answerTimer.interval()) / 1000.0));
    });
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
    m_answerTimer.stop();
    m_answered = false;
    m_judged = false;
    m_opening.clear();
    m_noEngineReason.clear();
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
    m_answered = false;
    m_judged = false;
    m_opening.clear();
    m_noEngineReason.clear();
    m_answerTimer.start();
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

    if (!m_judged)
        judgeOpening(QByteArrayView(m_readBuffer));
    m_frames.clear();
    bool described = false;
    const auto result = m_assembler.feed(QByteArrayView(m_readBuffer), [this, &described](QByteArrayView frame) {
        if (takeReply(frame)) {
            described = true;
        } else {
            if (!m_answered && takeRawFrameAsAnswer(frame))
                described = true;
            m_frames.push_back(frame);
        }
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
    m_answered = true;
    m_judged = true;
    m_answerTimer.stop();
    m_noEngineReason.clear();
    const QByteArrayView data = frame.sliced(agwpe::HeaderSize);
    if (kind == 'R') {
        if (const auto version = agwpe::parseVersionReply(data))
            m_engineVersion = *version;
    } else if (const auto list = agwpe::parsePortListReply(data)) {
        m_radioPorts = list->ports;
    }
    return true;
}

// A raw frame ('K') answers the registration as only an engine can, so
// it settles the doubt as 'R' and 'G' do: a busy engine's answers to them
// may queue behind thousands of frames. True when it ended a doubt shown.
bool EngineLink::takeRawFrameAsAnswer(QByteArrayView frame)
{
    if (frame[agwpe::DataKindOffset] != 'K' || !isAgwpeHeader(frame))
        return false;
    m_answered = true;
    m_judged = true;
    m_answerTimer.stop();
    return !std::exchange(m_noEngineReason, QString()).isEmpty();
}

// The first bytes of a connection must be an AGWPE header; a web server's
// reply or a banner is not, and says at once that no engine is there.
void EngineLink::judgeOpening(QByteArrayView bytes)
{
    m_opening += bytes.first(std::min<qsizetype>(bytes.size(), agwpe::HeaderSize - m_opening.size()));
    if (m_opening.size() < qsizetype(agwpe::HeaderSize))
        return;
    if (isAgwpeHeader(m_opening)) {
        m_judged = true; // frames may come first; the answer limit still runs
        return;
    }
    judgeNoEngine(QStringLiteral("the bytes received are not an AGWPE frame: \"%1\"")
                          .arg(plainBytes(QByteArrayView(m_opening).first(24))));
}

void EngineLink::judgeNoEngine(const QString &reason)
{
    m_judged = true;
    m_answerTimer.stop();
    if (m_answered)
        return;
    m_noEngineReason = reason;
    emit noEngineAnswers(reason);
}

} // namespace korvale
