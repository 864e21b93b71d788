// One client of the engine simulator: reads its requests and feeds it the
// traffic once it asked for raw frames (AGWPE), or from the start (KISS,
// over TCP or on a pseudo-terminal).
#pragma once

#include "simulatoroptions.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class QIODevice;
class QTcpSocket;

namespace korvale::enginesim {

class ClientSession : public QObject
{
    Q_OBJECT

public:
    // Takes the device (a TCP socket or a pseudo-terminal) over. rawFrames
    // must outlive the session.
    ClientSession(int id, QIODevice *device, const SimulatorOptions &options,
                  const QList<QByteArray> &rawFrames, QObject *parent = nullptr);

    // A KISS client gets traffic from the start, unasked; an AGWPE client
    // waits for its 'k'.
    void start();

    int id() const { return m_id; }
    qint64 framesSent() const { return m_sent; }
    bool isDone() const { return m_state == State::Done; }
    qint64 queuedBytes() const;

signals:
    void message(const QString &text);
    void done();

private:
    enum class State {
        Serving,  // sends frames while raw frames are on
        Draining, // nothing more to send; waits until the socket has sent all
        Closing,  // closes the connection once the socket has sent all
        Done,
    };

    void readRequests();
    bool isConnected() const;
    void flushDevice();
    void closeConnection();
    void handleRequest(char kind);
    void setRaw(bool on);
    void pump();
    bool stopIfDue();
    qint64 framesBeforeStop() const;
    bool waitForRate(qint64 frames);
    bool waitForRecordedPace(qint64 frames);
    bool waitUntil(qint64 dueMs);
    qint64 recordedOffsetMs(qint64 index) const;
    QByteArray takeFrames(qint64 maxFrames, qsizetype maxBytes, QList<qsizetype> *frameStarts);
    QList<QByteArray> cutIntoPieces(const QByteArray &bytes, const QList<qsizetype> &frameStarts) const;
    void writeNextPiece();
    void closeMidFrame();
    void sendOversizedHeader();
    void finish(const QString &why);
    void checkDrained();
    void markDone();
    QString prefix() const;

    const int m_id;
    QIODevice *const m_device;
    QTcpSocket *const m_tcp; // m_device when it is a TCP socket
    const SimulatorOptions &m_options;
    const QList<QByteArray> &m_rawFrames;

    State m_state = State::Serving;
    bool m_raw = false;
    bool m_sendAtOnce = false; // the first write after raw frames go on leaves before more is queued
    QByteArray m_incoming;
    qint64 m_ignoredBytes = 0; // what a KISS host sent: nothing a TNC needs to answer
    qsizetype m_next = 0; // index in m_rawFrames of the next frame to send
    qint64 m_sent = 0;    // whole frames handed to the socket

    // Pacing: frames are due at rate per second from the moment raw frames
    // were turned on.
    QElapsedTimer m_clock;
    qint64 m_sentAtClockStart = 0;
    qsizetype m_nextAtClockStart = 0;
    // Recorded pace: when each recorded frame is due, in ms after the first
    // (never earlier than the frame before), and one cycle of the loop.
    QList<qint64> m_recordedDueMs;
    qint64 m_recordedCycleMs = 0;
    QTimer m_rateTimer;

    // A split write in progress: pieces still to send, one per pause.
    QList<QByteArray> m_pieces;
    QTimer m_pieceTimer;
};

} // namespace korvale::enginesim
