#include "frameintake.h"

#include "agwpe.h"
#include "hextext.h"
#include "packetlog.h"
#include "packetmonitor.h"

namespace korvale {

QByteArrayView framePayload(QByteArrayView frame)
{
    return frame.size() > FramePrefixSize ? frame.sliced(FramePrefixSize) : QByteArrayView();
}

qint64 payloadByteCount(QByteArrayView frame)
{
    if (frame.size() < qsizetype(agwpe::HeaderSize))
        return 0;
    const quint32 length = agwpe::dataLength(frame.data());
    return length > 0 ? qint64(length) - 1 : 0;
}

FrameIntake::FrameIntake(PacketLog &log, PacketMonitor &monitor, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_monitor(monitor)
{
}

void FrameIntake::takeFrames(const EngineLink::FrameBatch &frames)
{
    // The hex texts of the whole read go into one block that the log copies
    // from and the monitor's packets share.
    qsizetype hexSize = 0;
    for (QByteArrayView frame : frames)
        hexSize += 2 * framePayload(frame).size();
    QByteArray block(hexSize, Qt::Uninitialized);

    // Every record of the read is written, with one call, before any of its
    // packets is counted or shown.
    const Clock &clock = m_monitor.clock();
    m_packets.clear();
    qsizetype offset = 0;
    for (QByteArrayView frame : frames) {
        const QByteArrayView payload = framePayload(frame);
        const qsizetype size = 2 * payload.size();
        writeHexText(block.data() + offset, payload);
        // One reading per packet: its log record and its monitor line agree.
        const DateTime utc = clock.utcNow();
        m_log.addRecord(QByteArrayView(block.constData() + offset, size), utc);
        m_packets.push_back({offset, size, payloadByteCount(frame), utc});
        offset += size;
    }
    const bool logged = m_log.writePending();

    for (const Pending &packet : m_packets)
        m_monitor.AddPacketToMonitor(block, packet.offset, packet.size, packet.byteCount, -1, packet.utc);
    m_monitor.flush();

    // One report per read: a failing disk must not flood the operator.
    if (!logged)
        emit logWriteFailed();
}

} // namespace korvale
