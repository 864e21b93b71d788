#include "frameintake.h"

#include "agwpe.h"

#include <algorithm>

namespace korvale {

namespace {

bool isReply(QByteArrayView frame)
{
    const char kind = frame[agwpe::DataKindOffset];
    return kind == 'R' || kind == 'G';
}

} // namespace

QByteArrayView framePayload(QByteArrayView frame)
{
    return frame.size() > FramePrefixSize ? frame.sliced(FramePrefixSize) : QByteArrayView();
}

int framePort(QByteArrayView frame)
{
    return frame.isEmpty() ? 0 : quint8(frame[0]);
}

FrameIntake::FrameIntake(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

void FrameIntake::takeFrames(const EngineLink::FrameBatch &frames)
{
    // The payloads of the whole read go into one block that the read's
    // packets share.
    qsizetype payloadSize = 0;
    for (QByteArrayView frame : frames) {
        if (!isReply(frame))
            payloadSize += framePayload(frame).size();
    }
    QByteArray payloads(payloadSize, Qt::Uninitialized);

    // The block is filled before any packet shares it: writing to a shared
    // block would copy it.
    char *end = payloads.data();
    for (QByteArrayView frame : frames) {
        if (isReply(frame))
            continue;
        const QByteArrayView payload = framePayload(frame);
        if (!payload.isEmpty()) // a frame without data has no data pointer to copy from
            end = std::copy_n(payload.data(), payload.size(), end);
    }

    // The frames of one read arrived together: they share the reading of
    // that moment, and each packet's log record, capture record and monitor
    // line carry that one reading.
    const DateTime utc = m_clock.utcNow();
    m_packets.clear();
    qsizetype offset = 0;
    for (QByteArrayView frame : frames) {
        if (isReply(frame)) {
            emit replyReceived(frame[agwpe::DataKindOffset], frame.sliced(agwpe::HeaderSize).toByteArray());
            continue;
        }
        const qsizetype size = framePayload(frame).size();
        m_packets.emplace_back(utc, framePort(frame), payloads, offset, size);
        offset += size;
    }
    if (m_packets.empty())
        return;
    for (PacketSink *sink : m_sinks)
        sink->take(m_packets);
}

} // namespace korvale
