// One received frame, made once when it arrives and handed to every part
// that takes packets: the log, the monitor, the capture, the station list.
#pragma once

#include "aprs.h"
#include "ax25.h"
#include "datetime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <span>

namespace korvale {

// The engine's kind of a frame it delivers: only ax25::RadioFrameKind is a
// received radio frame; the engine may send others unasked ('H' heard
// stations, 'y' outstanding frames, 'X' registrations, ...). Those are
// logged and counted like any frame, but are not AX.25: they are never
// decoded as AX.25, written into a capture or taken for stations.
using ax25::RadioFrameKind;

class Packet
{
public:
    Packet() = default;
    // A packet whose payload is part of a block shared by all packets of one
    // read: a burst then costs one allocation, not one per packet.
    Packet(DateTime utc, int port, QByteArray payloadBlock, qsizetype payloadOffset, qsizetype payloadSize,
           char kind = RadioFrameKind);
    // A packet of its own, as read back from a file.
    Packet(DateTime utc, int port, QByteArray payload);

    // The frame's data after its first byte: the AX.25 frame without its FCS.
    QByteArrayView payload() const { return QByteArrayView(m_payloadBlock.constData() + m_offset, m_size); }
    // Two upper-case hex digits per payload byte, made when asked: the log
    // writes them straight from the payload, and the monitor asks only for
    // the packets it draws.
    QByteArray hexText() const;
    // Its frame decoded; the views in it point into the payload. A blank
    // frame (no addresses, no flags) when it is not a radio frame.
    const ax25::DecodedFrame &decoded() const { return m_decoded; }
    // Its APRS packet, decoded with the frame; Type::None for a frame that
    // carries none. Its views, too, point into the payload.
    const aprs::Packet &aprs() const { return m_aprs; }
    // The engine's kind of frame, RadioFrameKind for a received radio frame.
    char kind() const { return m_kind; }
    bool isRadioFrame() const { return m_kind == RadioFrameKind; }
    // Adds what the engine's link found wrong with the frame (a bad CRC,
    // say) to its decoded flags, where the notation, the filter and the
    // views find every fault of a frame. Only for a radio frame.
    void addLinkFlags(ax25::Flags flags)
    {
        if (isRadioFrame())
            m_decoded.flags |= flags;
    }

    DateTime utc;            // the one UTC reading of its log record and its header line
    int port = -1;           // radio port, 0 for the first; -1 when not known (a log file)
    int engine = 0;          // the engine it came from: an index into the run's engine list; -1 in a file
    qint64 byteCount = 0;    // the payload byte count

private:
    QByteArray m_payloadBlock; // shared by the packets of one read
    qsizetype m_offset = 0;
    qsizetype m_size = 0;
    char m_kind = RadioFrameKind;
    ax25::DecodedFrame m_decoded;
    aprs::Packet m_aprs;
};

// A part that takes received packets: the packets of one read, in order,
// once each. The intake hands every batch to its sinks in the order they
// were added, so the log has written a read's records before any of its
// packets is counted or shown.
class PacketSink
{
public:
    virtual ~PacketSink() = default;
    virtual void take(std::span<const Packet> packets) = 0;
};

} // namespace korvale
