#include "frameintake.h"

#include "agwpe.h"
#include "hextext.h"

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
    // The payloads and hex texts of the whole read go into two blocks that
    // the read's packets share.
    qsizetype payloadSize = 0;
    for (QByteArrayView frame : frames) {
        if (!isReply(frame))
            payloadSize += framePayload(frame).size();
    }
    QByteArray payloads(payloadSize, Qt::Uninitialized);
    QByteArray hex(2 * payloadSize, Qt::Uninitialized);

    // Both blocks are filled before any packet shares them: writing to a
    // shared block would copy it.
    qsizetype offset = 0;
    for (QByteArrayView frame : frames) {
        if (isReply(frame))
            continue;
        const QByteArrayView payload = framePayload(frame);
        if (payload.isEmpty())
            continue; // a frame without data: nothing to copy (its view has no data pointer)
        memcpy(payloads.data() + offset, payload.data(), payload.size());
        writeHexText(hex.data() + 2 * offset, payload);
        offset += payload.size();
    }

    m_packets.clear();
    offset = 0;
    for (QByteArrayView frame : frames) {
        if (isReply(frame)) {
            emit replyReceived(frame[agwpe::DataKindOffset], frame.sliced(agwpe::HeaderSize).toByteArray());
            continue;
        }
        const qsizetype size = framePayload(frame).size();
        // One reading per packet: its log record and its monitor line agree.
        m_packets.emplace_back(m_clock.utcNow(), framePort(frame), payloads, offset, size, hex);
        offset += size;
    }
    if (m_packets.empty())
        return;
    for (PacketSink *sink : m_sinks)
        sink->take(m_packets);
}

} // namespace korvale
