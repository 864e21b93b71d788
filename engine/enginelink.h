// The one TCP connection to the packet engine: connection attempts on
// request, the registration frame, the connection state, socket failures,
// the engine's answers to our own requests, and the frames it delivers.
#pragma once

#include "agwpe.h"
#include "agwpereplies.h"
#include "tcpengineconnection.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <vector>

class QTcpSocket;

namespace korvale {

// Bytes taken from an engine per event-loop turn, over any link. Larger
// bursts are worked off over several turns so clocks and the window stay
// responsive, and the link's bounded buffer (one chunk for a socket, see
// TcpEngineConnection) pushes back on an engine or TNC that sends faster
// than we can take.
inline constexpr qint64 EngineReadChunk = 256 * 1024;

class EngineLink : public QObject, private TcpEngineConnection::Handler
{
    Q_OBJECT

public:
    enum class Status {
        NotConnected, // "not connected", red
        Connecting,   // "connection...", olive: the host is resolved, the request is out
        Connected,    // "connected", green: the registration frame has gone out
    };
    Q_ENUM(Status)

    using FrameBatch = std::vector<QByteArrayView>;

    // How long an attempt may be pending before a new one replaces it.
    static constexpr std::chrono::milliseconds PendingAttemptLimit = TcpEngineConnection::PendingAttemptLimit;

    // The same state in the link's terms.
    static Status statusOf(TcpEngineConnection::Status status);

    explicit EngineLink(QObject *parent = nullptr);
    ~EngineLink() override;

    // True from the connect notification to the disconnect notification.
    bool isActive() const { return m_connection.isConnected(); }

    // One attempt to reach the engine at host and port, unless connected or
    // an attempt younger than the pending limit is still under way. An older
    // pending attempt is abandoned first (none of its events reach the link).
    void connectTo(const QString &host, quint16 port);

    // Closes an established connection (statusChanged(NotConnected) is
    // emitted once, before this returns) and abandons a pending attempt.
    void close();

    // Tests shorten the limit instead of waiting 20 s.
    void setPendingAttemptLimit(std::chrono::milliseconds limit) { m_connection.setPendingAttemptLimit(limit); }

    // How long a new connection waits for an answer to 'R' or 'G' before
    // the peer is taken for something that is not an AGWPE engine. Direwolf
    // answers within milliseconds; a few seconds leave room for a loaded host.
    static constexpr std::chrono::milliseconds DefaultAnswerLimit{5000};
    void setAnswerLimit(std::chrono::milliseconds limit) { m_answerTimer.setInterval(limit); }

    // True once the peer of this connection has answered 'R' or 'G', or sent
    // a raw frame as the registration asks: only then is it known to be an
    // engine and not just any TCP listener.
    bool answersAsEngine() const { return m_answered; }
    // Why the peer of this connection is taken for no engine, as emitted by
    // noEngineAnswers(); empty while it may still answer, and once it has.
    const QString &noEngineReason() const { return m_noEngineReason; }

    // What the engine said of itself in its answers to the 'R' and 'G'
    // requests of this connection; nothing until it answers, and nothing
    // again once the connection has ended.
    const std::optional<agwpe::EngineVersion> &engineVersion() const { return m_engineVersion; }
    const QList<agwpe::RadioPort> &radioPorts() const { return m_radioPorts; }

signals:
    void statusChanged(korvale::EngineLink::Status status);
    // The connection stands, but the peer has not answered as an AGWPE
    // engine within the answer limit, or sent bytes that cannot begin an
    // AGWPE frame; reason says which, in plain text. Once per connection.
    // The link stays: a late answer still counts (engineDescribed()).
    void noEngineAnswers(const QString &reason);
    // A failure the operator should see; the link has already recovered
    // (closed, and the next connectTo() tries again).
    void errorOccurred(const QString &message);
    // An answer to 'R' or 'G' arrived; an answer that does not parse leaves
    // what an earlier one said.
    void engineDescribed();
    // The complete frames of one read that carry traffic, in order: the
    // answers to our own requests are the link's and never among them. The views are valid only
    // during the emission, so receivers connect with Qt::DirectConnection.
    // Most of them point into block, the bytes of that read, which receivers
    // may keep and share (the link never writes to it again); a frame that
    // began in an earlier read lies in the link's own storage instead.
    void framesReceived(const korvale::EngineLink::FrameBatch &frames, const QByteArray &block);

private:
    void connectionStatus(TcpEngineConnection::Status status) override;
    void connectionError(const QString &message) override;
    QByteArray connectionOpened() override;
    bool takeChunk(QTcpSocket &socket) override;
    bool isDraining() const override { return m_draining; }
    void connectionDropped() override;
    bool takeReply(QByteArrayView frame);
    bool takeRawFrameAsAnswer(QByteArrayView frame);
    void judgeOpening(QByteArrayView bytes);
    void judgeNoEngine(const QString &reason);

    bool m_draining = false; // a nested read must not reuse the buffer under the views
    agwpe::FrameAssembler m_assembler;
    QByteArray m_readBuffer;
    FrameBatch m_frames;
    std::optional<agwpe::EngineVersion> m_engineVersion;
    QList<agwpe::RadioPort> m_radioPorts;
    QTimer m_answerTimer;
    QByteArray m_opening; // the connection's first bytes, until a header's worth is judged
    bool m_answered = false;
    bool m_judged = false;
    QString m_noEngineReason;
    // Last, so that its socket goes first and nothing of it outlives the rest.
    TcpEngineConnection m_connection{*this, *this, QAbstractSocket::IPv4Protocol};
};

} // namespace korvale
