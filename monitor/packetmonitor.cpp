#include "packetmonitor.h"

namespace korvale {

QString headerLine(DateTime utc, qint64 byteCount, QChar timeSeparator)
{
    return formatDateTime(u"yyyy-mm-dd", utc, timeSeparator) + QLatin1Char('T')
            + formatDateTime(u"hh:mm:ss", utc, timeSeparator) + QStringLiteral("UTC>Packet: ")
            + QString::number(byteCount) + QLatin1String(" byte(s).");
}

namespace {

// What stands for a frame of the engine's own instead of the notation:
// "engine frame 'H', not a radio frame"; a kind that is no printable
// character shows as <0xNN>.
void appendEngineFrameText(QByteArray &line, char kind)
{
    line.append("engine frame ");
    if (kind > 0x20 && kind < 0x7F) {
        line.append('\'').append(kind).append('\'');
    } else {
        static constexpr char Digits[] = "0123456789abcdef";
        const auto byte = quint8(kind);
        line.append("<0x").append(Digits[byte >> 4]).append(Digits[byte & 0xF]).append('>');
    }
    line.append(", not a radio frame");
}

// The innermost error of a packet and the packets it carries.
aprs::Error innermostError(const aprs::Packet &packet)
{
    if (packet.error != aprs::Error::None || packet.type != aprs::Type::ThirdParty)
        return packet.error;
    return innermostError(aprs::decodeInner(packet));
}

} // namespace

QString decodedLine(const Packet &packet, qsizetype *flagsLength, QStringView portLabel)
{
    // A packet whose port is not known (a log records none) shows no port:
    // "Port -:" would read as a port named "-"; an engine's name stays.
    QByteArray line;
    if (packet.port >= 0) {
        line = portLabel.toUtf8();
        line.append(' ');
        line.append(QByteArray::number(packet.port + 1));
        line.append(": ");
    } else if (portLabel != PortLabel) {
        line = portLabel.toUtf8();
        line.append(": ");
    }
    if (packet.isRadioFrame())
        ax25::appendNotation(line, packet.decoded());
    else
        appendEngineFrameText(line, packet.kind());
    if (flagsLength)
        *flagsLength = packet.decoded().flags ? ax25::flagNames(packet.decoded().flags).size() + 3 : 0; // " [" ... "]"
    return QString::fromUtf8(line);
}

QString aprsLine(const Packet &packet, aprs::Units units, qsizetype *reasonLength)
{
    QByteArray line;
    aprs::appendLine(line, packet.aprs(), units);
    if (reasonLength)
        *reasonLength = line.isEmpty() ? 0 : aprs::errorText(innermostError(packet.aprs())).size();
    return QString::fromUtf8(line);
}

PacketMonitor::PacketMonitor(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

void PacketMonitor::take(std::span<const Packet> packets)
{
    if (packets.empty())
        return;
    for (const Packet &packet : packets)
        AddPacketToMonitor(packet);
    // Every packet of the read resets the time of the last packet; only the
    // last reset can be seen.
    markStart();
    emit packetsAdded(packets);
    emit countersChanged(m_packetCount, m_totalBytes);
}

void PacketMonitor::AddPacketToMonitor(const Packet &packet)
{
    ++m_packetCount;
    m_totalBytes += packet.byteCount;
}

} // namespace korvale
