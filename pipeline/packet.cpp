#include "packet.h"

#include "hextext.h"

namespace korvale {

Packet::Packet(DateTime utc, int port, QByteArray payloadBlock, qsizetype payloadOffset, qsizetype payloadSize,
               char kind)
    : Packet(utc, port, Block(std::move(payloadBlock)), payloadOffset, payloadSize, kind)
{
}

Packet::Packet(DateTime utc, int port, LentBlock payloadBlock, qsizetype payloadOffset, qsizetype payloadSize,
               char kind)
    : Packet(utc, port, Block(payloadBlock), payloadOffset, payloadSize, kind)
{
}

Packet::Packet(DateTime utc, int port, Block payloadBlock, qsizetype payloadOffset, qsizetype payloadSize, char kind)
    : utc(utc)
    , port(port)
    , byteCount(payloadSize)
    , m_payloadBlock(std::move(payloadBlock))
    , m_offset(payloadOffset)
    , m_size(payloadSize)
    , m_kind(kind)
    // Made in place: a burst makes hundreds of thousands of packets, and
    // the APRS packet alone is most of one's size.
    , m_decoded(isRadioFrame() ? ax25::decode(payload()) : ax25::DecodedFrame())
    , m_aprs(isRadioFrame() ? aprs::decode(m_decoded) : aprs::Packet())
{
}

Packet::Packet(DateTime utc, int port, QByteArray payload)
    : Packet(utc, port, payload, 0, payload.size())
{
    engine = -1; // a file's packets are of no engine of this run
}

Packet Packet::Undecoded::made() const
{
    Packet packet(m_utc, m_port, m_payloadBlock, m_offset, m_size, m_kind);
    packet.engine = m_engine;
    packet.byteCount = m_byteCount;
    // A decoded frame's own flags are among them: what is added is the link's.
    packet.addLinkFlags(m_flags);
    return packet;
}

QByteArray Packet::hexText() const
{
    return toHexText(payload());
}

} // namespace korvale
