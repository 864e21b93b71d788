// The one TCP connection to the packet engine: connection attempts on
// request, the registration frame, the connection state, socket failures,
// and the frames the engine delivers.
#pragma once

#include "agwpe.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <vector>

class QTcpSocket;

namespace korvale {

class EngineLink : public QObject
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

    explicit EngineLink(QObject *parent = nullptr);
    ~EngineLink() override;

    // True from the connect notification to the disconnect notification.
    bool isActive() const { return m_connected; }

    // One attempt to reach the engine at host and portText, unless connected.
    // An attempt still looking up or connecting is abandoned first, so an
    // attempt never hangs for longer than the caller's interval.
    void connectTo(const QString &host, const QString &portText);

    // Closes an established connection (statusChanged(NotConnected) is
    // emitted before this returns) and abandons a pending attempt.
    void close();

signals:
    void statusChanged(korvale::EngineLink::Status status);
    // A failure the operator should see; the link has already recovered
    // (closed, and the next connectTo() tries again).
    void errorOccurred(const QString &message);
    // The complete frames of one read, in order. The views are valid only
    // during the emission.
    void framesReceived(const korvale::EngineLink::FrameBatch &frames);

private:
    void onHostFound();
    void onConnected();
    void onDisconnected();
    void onReadyRead();
    bool takeChunk();
    void drainSocket();
    void onError(QAbstractSocket::SocketError error);
    void dropSocket();
    void fail(const QString &message);

    QTcpSocket *m_socket = nullptr;
    bool m_connected = false;
    bool m_draining = false;
    agwpe::FrameAssembler m_assembler;
    QByteArray m_readBuffer;
    FrameBatch m_frames;
};

} // namespace korvale
