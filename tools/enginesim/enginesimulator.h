// An AGWPE engine of our own for tests, the demo and benchmarks. It serves
// any number of clients on one thread; each client that turns raw frames
// on with 'k' receives the traffic as 'K' frames, paced or as fast as it
// reads, and can be sent malformed streams on request.
#pragma once

#include "simulatoroptions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;

namespace korvale::enginesim {

class ClientSession;

class EngineSimulator : public QObject
{
    Q_OBJECT

public:
    explicit EngineSimulator(SimulatorOptions options, QObject *parent = nullptr);
    ~EngineSimulator() override;

    // Starts listening on the host and port of the options; on failure
    // errorString() tells why.
    bool listen();
    QString errorString() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;

    // Every 'K' frame of the traffic, header included, in the order a client
    // receives them (from the first again when looping).
    const QList<QByteArray> &rawFrames() const { return m_rawFrames; }

    int activeClientCount() const;
    // Bytes waiting in the sockets of all clients, for watching backpressure.
    qint64 queuedBytes() const;

signals:
    // One line for the console about a client's progress.
    void message(const QString &text);
    // A client will get nothing more: it had all its frames (and they have
    // left the socket), was cut off on purpose, or went away.
    void clientDone(int clientId, qint64 framesSent);
    // A client became done and no connected client is still being served.
    void allClientsDone();

private:
    void acceptClients();
    void onSessionDone(ClientSession *session);

    SimulatorOptions m_options;
    QList<QByteArray> m_rawFrames;
    QTcpServer *m_server = nullptr;
    QList<ClientSession *> m_sessions;
    int m_nextClientId = 1;
};

} // namespace korvale::enginesim
