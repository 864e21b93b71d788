// An AGWPE engine or a KISS TNC of our own for tests, the demo and
// benchmarks. It serves any number of clients on one thread; each AGWPE
// client that turns raw frames on with 'k' receives the traffic as 'K'
// frames, each KISS client receives it as KISS frames from the start,
// paced or as fast as it reads, and can be sent malformed streams on
// request. As a KISS TNC it can also serve a pseudo-terminal, as a serial
// TNC does its cable.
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

    // Creates a pseudo-terminal and serves KISS on it to whoever opens its
    // other end; returns that end's path, or an empty string with error
    // set. The terminal stays until the simulator ends.
    QString servePty(QString *error);

    // Every frame of the traffic as a client receives it, in order (from
    // the first again when looping): a 'K' frame, header included, or a
    // KISS frame from FEND to FEND.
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
    void addSession(QIODevice *device, const QString &where);
    void onSessionDone(ClientSession *session);

    SimulatorOptions m_options;
    QList<QByteArray> m_rawFrames;
    QTcpServer *m_server = nullptr;
    QList<ClientSession *> m_sessions;
    int m_nextClientId = 1;
};

} // namespace korvale::enginesim
