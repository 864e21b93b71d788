// Frame intake: turns each frame the engine delivers into one packet that
// is logged first and then counted and shown.
#pragma once

#include "clock.h"
#include "enginelink.h"

#include <QByteArrayView>
#include <QObject>
#include <vector>

namespace korvale {

class PacketLog;
class PacketMonitor;

// Leading bytes of a frame that carry no payload: the 36-byte header and
// the port byte that starts a raw frame's data.
inline constexpr qsizetype FramePrefixSize = 37;

// Bytes of a frame after its leading 37 (empty for shorter frames).
QByteArrayView framePayload(QByteArrayView frame);
// Its payload byte count: the data length minus the port byte, 0 for a
// frame without data.
qint64 payloadByteCount(QByteArrayView frame);

class FrameIntake : public QObject
{
    Q_OBJECT

public:
    FrameIntake(PacketLog &log, PacketMonitor &monitor, QObject *parent = nullptr);

    // ClientSocketModem1Read: every frame of one read, in order.
    void takeFrames(const EngineLink::FrameBatch &frames);

signals:
    // A log record could not be written; the packet is still counted and shown.
    void logWriteFailed();

private:
    struct Pending
    {
        qsizetype offset = 0; // of its hex text in the read's block
        qsizetype size = 0;
        qint64 byteCount = 0;
        DateTime utc;
    };

    PacketLog &m_log;
    PacketMonitor &m_monitor;
    std::vector<Pending> m_packets; // the current read's packets; reused
};

} // namespace korvale
