// What the two KISS links share: the reader of the TNC's byte stream, the
// counters of what it held besides traffic, the retry schedule, and the
// signals of an engine link (status, errors, the frames of each read).
#pragma once

#include "enginelink.h"
#include "kiss.h"
#include "radioframe.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class QIODevice;

namespace korvale {

class KissLink : public QObject
{
    Q_OBJECT

public:
    using Status = EngineLink::Status;

    // What the stream held that is not traffic, or traffic with a fault:
    // for the engine's tooltip.
    struct Counters
    {
        quint64 dataFrames = 0;    // handed on, faulty ones included
        quint64 otherCommands = 0; // command frames other than data: never traffic
        quint64 badCrc = 0;
        quint64 badEscapes = 0;
        quint64 oversized = 0;
        // Before the first FEND of each connection or opening: no whole
        // frame, so not taken for one.
        quint64 bytesBeforeFirstFend = 0;
    };

    // An engine gone or not there yet is tried again this often.
    static constexpr std::chrono::milliseconds RetryInterval{5000};

    explicit KissLink(QObject *parent = nullptr);

    // True from the open notification to the close notification.
    virtual bool isActive() const = 0;
    // One attempt to reach the TNC, unless open or an attempt is under way.
    virtual void open() = 0;
    // Closes (statusChanged(NotConnected) once, before this returns, when
    // it was open) and abandons a pending attempt.
    virtual void close() = 0;

    // Opens now and again every retry interval while not open.
    void start();
    // Closes and stops retrying.
    void stop();
    void setRetryInterval(std::chrono::milliseconds interval) { m_retry.setInterval(interval); }

    // Bytes sent once on every opening, for TNCs that start in command
    // mode; nothing else is ever sent.
    void setInitBytes(const QByteArray &bytes) { m_initBytes = bytes; }
    const QByteArray &initBytes() const { return m_initBytes; }

    const Counters &counters() const { return m_counters; }
    // The last failure, for a tooltip; empty after a successful opening.
    const QString &lastError() const { return m_lastError; }

signals:
    void statusChanged(korvale::EngineLink::Status status);
    // A failure the operator should see, once: the same failure on every
    // retry of a vanished device is reported the first time only.
    void errorOccurred(const QString &message);
    // The data frames of one read, in order. As with EngineLink, the views
    // are valid only during the emission; most point into block, which
    // receivers may keep and share.
    void framesReceived(const korvale::RadioFrameBatch &frames, const QByteArray &block);

protected:
    // Reads one chunk from device and hands on its frames; false when the
    // device had nothing or the link closed meanwhile.
    bool takeChunk(QIODevice &device);
    // Drops a partial frame: a new connection starts clean, its bytes
    // before the first FEND dropped, and learns SMACK anew.
    void resetStream() { m_deframer.reset(); }
    // Reports message unless it is the last one reported; opened() forgets it.
    void reportOnce(const QString &message);
    void opened() { m_lastError.clear(); m_reported.clear(); }
    bool isDraining() const { return m_draining; }

private:
    void takeFrame(const kiss::Frame &frame);

    kiss::Deframer m_deframer;
    QByteArray m_readBuffer;
    RadioFrameBatch m_frames;
    Counters m_counters;
    QByteArray m_initBytes;
    QString m_lastError;
    QString m_reported;
    QTimer m_retry;
    bool m_draining = false; // a nested read must not reuse the buffer under the views
};

} // namespace korvale
