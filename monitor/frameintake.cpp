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

qsizetype printableLength(QByteArrayView payload)
{
    // 0 shows as a space, 32..223 as themselves, the rest as nothing.
    // Written without branches or tables so the compiler can vectorise it:
    // it runs over every received byte.
    qsizetype length = 0;
    for (char c : payload) {
        const auto v = static_cast<quint8>(c);
        length += (v == 0) | (quint8(v - 32) <= 191);
    }
    return length;
}

FrameIntake::FrameIntake(PacketLog &log, PacketMonitor &monitor, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_monitor(monitor)
{
}

void FrameIntake::takeFrames(const EngineLink::FrameBatch &frames)
{
    // Every record of the read is written, with one call, before any of its
    // packets is counted or shown.
    m_packets.clear();
    m_packets.reserve(frames.size());
    const Clock &clock = m_monitor.clock();
    for (QByteArrayView frame : frames) {
        const QByteArrayView payload = framePayload(frame);
        QByteArray hex = toHexText(payload);
        // One reading per packet: its log record and its monitor line agree.
        const DateTime utc = clock.utcNow();
        m_log.addRecord(hex, utc);
        m_packets.push_back({std::move(hex), payloadByteCount(frame), printableLength(payload), utc});
    }
    const bool logged = m_log.writePending();

    for (Pending &packet : m_packets)
        m_monitor.AddPacketToMonitor(std::move(packet.hexText), packet.byteCount, packet.printableLength, packet.utc);
    m_packets.clear();
    m_monitor.flush();

    // One report per read: a failing disk must not flood the operator.
    if (!logged)
        emit logWriteFailed();
}

} // namespace korvale
