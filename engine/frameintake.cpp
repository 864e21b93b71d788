#include "frameintake.h"

#include <algorithm>

namespace korvale {

namespace {

// A link's faults as the frame's flags.
ax25::Flags linkFlags(kiss::Flags faults)
{
    ax25::Flags flags;
    if (faults & kiss::Flag::BadCrc)
        flags |= ax25::Flag::BadCrc;
    if (faults & kiss::Flag::BadEscape)
        flags |= ax25::Flag::BadEscape;
    if (faults & kiss::Flag::Oversized)
        flags |= ax25::Flag::TooLong;
    return flags;
}

} // namespace

QByteArrayView framePayload(QByteArrayView frame)
{
    return frame.size() > FramePrefixSize ? frame.sliced(FramePrefixSize) : QByteArrayView();
}

int framePort(QByteArrayView frame)
{
    return frame.isEmpty() ? 0 : quint8(frame[agwpe::PortOffset]);
}

char frameKind(QByteArrayView frame)
{
    return frame.size() > qsizetype(agwpe::DataKindOffset) ? frame[agwpe::DataKindOffset] : RadioFrameKind;
}

FrameIntake::FrameIntake(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

void FrameIntake::takeFrames(const EngineLink::FrameBatch &frames, const QByteArray &block, int engine)
{
    take(frames, block, engine, [](QByteArrayView frame) {
        return FrameParts{framePayload(frame), framePort(frame), frameKind(frame)};
    });
}

void FrameIntake::takeRadioFrames(const RadioFrameBatch &frames, const QByteArray &block, int engine)
{
    take(frames, block, engine, [](const RadioFrame &frame) {
        return FrameParts{frame.frame, frame.port, RadioFrameKind, frame.faults};
    });
}

template<typename Batch, typename Parts>
void FrameIntake::take(const Batch &frames, const QByteArray &block, int engine, Parts partsOf)
{
    // A block mostly empty (Qt reads a few bytes into a buffer of 16 KiB)
    // is not kept alive by its packets: their payloads are copied instead.
    const bool share = 2 * block.size() >= block.capacity();
    const auto begin = quintptr(block.constData());
    const auto end = share ? begin + quintptr(block.size()) : begin;
    const auto inBlock = [&](QByteArrayView payload) {
        const auto at = quintptr(payload.data());
        return !payload.isEmpty() && at >= begin && at + quintptr(payload.size()) <= end;
    };

    // Payloads outside the read's block (a frame that began in an earlier
    // read, or a caller without a block) go into one block of their own,
    // filled before any packet shares it: writing to a shared block would
    // copy it.
    qsizetype spareSize = 0;
    for (const auto &frame : frames) {
        const QByteArrayView payload = partsOf(frame).payload;
        if (!inBlock(payload))
            spareSize += payload.size();
    }
    QByteArray spare;
    if (spareSize > 0) {
        spare = QByteArray(spareSize, Qt::Uninitialized);
        char *to = spare.data();
        for (const auto &frame : frames) {
            const QByteArrayView payload = partsOf(frame).payload;
            if (!payload.isEmpty() && !inBlock(payload))
                to = std::copy_n(payload.data(), payload.size(), to);
        }
    }

    // The frames of one read arrived together: they share the reading of
    // that moment, and each packet's log record, capture record and monitor
    // line carry that one reading.
    const DateTime utc = m_clock.utcNow();
    m_packets.clear();
    qsizetype spareOffset = 0;
    for (const auto &frame : frames) {
        const FrameParts parts = partsOf(frame);
        const QByteArrayView payload = parts.payload;
        if (inBlock(payload)) {
            m_packets.emplace_back(utc, parts.port, block, qsizetype(quintptr(payload.data()) - begin),
                                   payload.size(), parts.kind);
        } else {
            m_packets.emplace_back(utc, parts.port, spare, spareOffset, payload.size(), parts.kind);
            spareOffset += payload.size();
        }
        m_packets.back().engine = engine;
        if (parts.faults)
            m_packets.back().addLinkFlags(linkFlags(parts.faults));
    }
    if (m_packets.empty())
        return;
    for (PacketSink *sink : m_sinks)
        sink->take(m_packets);
    // What a sink keeps of them shares the blocks; the rest go now.
    m_packets.clear();
}

} // namespace korvale
