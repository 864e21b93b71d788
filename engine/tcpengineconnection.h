// The TCP connection under an engine link (AGWPE, KISS over TCP): the
// attempts and their age, the connection state, the socket's failures and
// which of them pass quietly, and the chunked reading. What goes over the
// connection is the link's: it comes in through the Handler.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <chrono>

class QObject;
class QTcpSocket;

namespace korvale {

class TcpEngineConnection
{
public:
    enum class Status { NotConnected, Connecting, Connected };

    // A slow name server can take several seconds: an attempt gets this long
    // before a new one may replace it.
    static constexpr std::chrono::milliseconds PendingAttemptLimit{20'000};

    // What the link does with the connection's events. Each call may close
    // the connection; the connection checks its state afterwards.
    class Handler
    {
    public:
        virtual void connectionStatus(Status status) = 0;
        virtual void connectionError(const QString &message) = 0;
        // The connection is up: returns the bytes to send first, in one
        // write (none when empty).
        virtual QByteArray connectionOpened() = 0;
        // Reads one chunk from socket and hands on its frames; false when the
        // socket had nothing or the connection closed meanwhile.
        virtual bool takeChunk(QTcpSocket &socket) = 0;
        // True while frames are being handed on: a nested read must wait.
        virtual bool isDraining() const = 0;
        // The connection has ended or been abandoned: whatever was kept of
        // it (a partial frame, what the engine said of itself) goes.
        virtual void connectionDropped() = 0;

    protected:
        ~Handler() = default;
    };

    // owner is the socket's parent and the context of its signals; handler
    // lives as long as this connection (usually both are the link).
    TcpEngineConnection(QObject &owner, Handler &handler, QAbstractSocket::NetworkLayerProtocol protocol);
    ~TcpEngineConnection();
    TcpEngineConnection(const TcpEngineConnection &) = delete;
    TcpEngineConnection &operator=(const TcpEngineConnection &) = delete;

    bool isConnected() const { return m_state == State::Connected; }
    bool hasSocket() const { return m_socket != nullptr; }

    // One attempt to reach host and port, unless connected or an attempt
    // younger than the pending limit is still under way. An older pending
    // attempt is abandoned first (none of its events reach the handler).
    // An empty host fails at once with "No address specified".
    void connectTo(const QString &host, quint16 port);

    // Closes an established connection (Status::NotConnected is reported
    // once, before this returns) and abandons a pending attempt.
    void close();

    void setPendingAttemptLimit(std::chrono::milliseconds limit) { m_pendingLimit = limit; }

private:
    enum class State { Idle, Pending, Connected };

    void onConnected();
    void onDisconnected();
    void onReadyRead();
    void drainSocket();
    void onError(QAbstractSocket::SocketError error);
    void dropSocket();

    QObject &m_owner;
    Handler &m_handler;
    QAbstractSocket::NetworkLayerProtocol m_protocol = QAbstractSocket::AnyIPProtocol;
    State m_state = State::Idle;
    QTcpSocket *m_socket = nullptr;
    QElapsedTimer m_attemptAge;
    std::chrono::milliseconds m_pendingLimit = PendingAttemptLimit;
};

} // namespace korvale
