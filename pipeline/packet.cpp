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
{
    if (isRadioFrame()) {
        m_decoded = ax25::decode(payload());
        m_aprs = aprs::decode(m_decoded);
    }
}

Packet::Packet(DateTime utc, int port, QByteArray payload)
    : Packet(utc, port, payload, 0, payload.size())
{
}

QByteArray Packet::hexText() const
{
    return toHexText(payload());
}

} // namespace korvale
