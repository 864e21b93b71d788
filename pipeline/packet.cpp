#include "packet.h"

#include "hextext.h"

namespace korvale {

Packet::Packet(DateTime utc, int port, QByteArray payloadBlock, qsizetype payloadOffset, qsizetype payloadSize,
               char kind)
    : utc(utc)
    , port(port)
    , byteCount(payloadSize)
    , m_payloadBlock(std::move(payloadBlock))
    , m_offset(payloadOffset)
    , m_size(payloadSize)
    , m_kind(kind)
    // Decoded once: every part that takes the packet shares the result.
    , m_decoded(isRadioFrame() ? ax25::decode(payload()) : ax25::DecodedFrame())
    , m_aprs(isRadioFrame() ? aprs::decode(m_decoded) : aprs::Packet())
{
}

Packet::Packet(DateTime utc, int port, QByteArray payload)
    : Packet(utc, port, payload, 0, payload.size())
{
    engine = -1; // a file's packets are of no engine of this run
}

QByteArray Packet::hexText() const
{
    return toHexText(payload());
}

} // namespace korvale
