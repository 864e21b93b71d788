#include "frameintake.h"

#include "agwpe.h"
#include "hextext.h"
#include "packetlog.h"
#include "packetmonitor.h"

#include <array>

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
    static constexpr auto shown = [] {
        std::array<quint8, 256> table{};
        table[0] = 1;
        for (int v = 32; v <= 223; ++v)
            table[v] = 1;
        return table;
    }();
    qsizetype length = 0;
    for (char c : payload)
        length += shown[static_cast<quint8>(c)];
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
    bool logFailed = false;
    for (QByteArrayView frame : frames) {
        const QByteArrayView payload = framePayload(frame);
        QByteArray hex = toHexText(payload);
        // The record is written before the packet is counted or shown.
        if (!m_log.WriteLogTo(hex))
            logFailed = true;
        m_monitor.AddPacketToMonitor(std::move(hex), payloadByteCount(frame), printableLength(payload));
    }
    m_monitor.flush();
    // One report per read: a failing disk must not flood the operator.
    if (logFailed)
        emit logWriteFailed();
}

} // namespace korvale
