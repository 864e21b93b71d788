#include "packetmonitor.h"

#include "hextext.h"

#include <charconv>

namespace korvale {

QString headerLine(DateTime utc, qint64 byteCount, QChar timeSeparator)
{
    return HeaderLines().line(utc, byteCount, timeSeparator);
}

QString HeaderLines::line(DateTime utc, qint64 byteCount, QChar timeSeparator)
{
    if (m_prefix.isEmpty() || utc != m_utc || timeSeparator != m_separator) {
        m_prefix = formatDateTime(u"yyyy-mm-dd", utc, timeSeparator) + QLatin1Char('T')
                + formatDateTime(u"hh:mm:ss", utc, timeSeparator) + QStringLiteral("UTC>Packet: ");
        m_utc = utc;
        m_separator = timeSeparator;
    }
    QString line = m_prefix;
    line += QString::number(byteCount);
    line += QLatin1String(" byte(s).");
    return line;
}

namespace {

qsizetype decimalDigits(qint64 value)
{
    qsizetype digits = value < 0 ? 2 : 1;
    for (qint64 v = value < 0 ? -(value / 10) : value / 10; v != 0; v /= 10)
        ++digits;
    return digits;
}

} // namespace

namespace {

// What stands for a frame of the engine's own instead of the notation:
// "engine frame 'H', not a radio frame"; a kind that is no printable
// character shows as <0xNN>.
constexpr QByteArrayView EngineFramePrefix = "engine frame ";
constexpr QByteArrayView EngineFrameSuffix = ", not a radio frame";

bool printableKind(char kind)
{
    return kind > 0x20 && kind < 0x7F;
}

void appendEngineFrameText(QByteArray &line, char kind)
{
    line.append(EngineFramePrefix);
    if (printableKind(kind)) {
        line.append('\'').append(kind).append('\'');
    } else {
        static constexpr char Digits[] = "0123456789abcdef";
        const auto byte = quint8(kind);
        line.append("<0x").append(Digits[byte >> 4]).append(Digits[byte & 0xF]).append('>');
    }
    line.append(EngineFrameSuffix);
}

qsizetype engineFrameTextLength(char kind)
{
    return EngineFramePrefix.size() + (printableKind(kind) ? 3 : 6) + EngineFrameSuffix.size();
}

// A packet whose port is not known (a log records none) shows no port:
// "Port -:" would read as a port named "-".
void appendDecodedLine(QByteArray &line, const Packet &packet, QStringView portLabel)
{
    const bool named = portLabel != PortLabel;
    if (packet.port >= 0) {
        if (named) {
            line.append(portLabel.toUtf8());
            line.append(' ');
        } else {
            line.append("Port ");
        }
        // No number object per packet: the history measures every line.
        char text[16];
        char *end = std::to_chars(text, text + sizeof text - 2, packet.port + 1).ptr;
        *end++ = ':';
        *end++ = ' ';
        line.append(text, end - text);
    } else if (named) {
        line.append(portLabel.toUtf8());
        line.append(": ");
    }
    if (packet.isRadioFrame())
        ax25::appendNotation(line, packet.decoded());
    else
        appendEngineFrameText(line, packet.kind());
}

// The decoded line's length without building it: the history measures
// every packet of a burst it may keep.
qsizetype decodedLineLength(const Packet &packet, QStringView portLabel)
{
    const bool named = portLabel != PortLabel;
    const qsizetype prefix = packet.port >= 0 ? portLabel.size() + 3 + decimalDigits(packet.port + 1) // "Port 1: "
                           : named           ? portLabel.size() + 2                                  // "VHF: "
                                             : 0;
    return prefix
            + (packet.isRadioFrame() ? ax25::notationLength(packet.decoded()) : engineFrameTextLength(packet.kind()));
}

} // namespace

QString decodedLine(const Packet &packet, qsizetype *flagsLength, QStringView portLabel)
{
    QByteArray line;
    appendDecodedLine(line, packet, portLabel);
    const QString text = QString::fromUtf8(line);
    if (flagsLength)
        *flagsLength = packet.decoded().flags ? ax25::flagNames(packet.decoded().flags).size() + 3 : 0; // " [" ... "]"
    return text;
}

namespace {

// The innermost error of a packet and the packets it carries.
aprs::Error innermostError(const aprs::Packet &packet)
{
    if (packet.error != aprs::Error::None || packet.type != aprs::Type::ThirdParty)
        return packet.error;
    return innermostError(aprs::decodeInner(packet));
}

// Characters the UTF-8 text takes in a QString: one per sequence, two for
// those beyond the Basic Multilingual Plane.
qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype length = 0;
    for (const char c : utf8) {
        const auto byte = quint8(c);
        if ((byte & 0xC0) != 0x80)
            length += byte >= 0xF0 ? 2 : 1;
    }
    return length;
}

// The APRS line in UTF-8, made in a buffer that keeps its room until the
// next call: grown from nothing (or after clear(), which frees it), the
// line was reallocated several times for every packet.
const QByteArray &aprsLineUtf8(const Packet &packet, aprs::Units units)
{
    thread_local QByteArray line;
    line.resize(0);
    aprs::appendLine(line, packet.aprs(), units);
    return line;
}

// The APRS line's length: the history measures every packet of a burst it
// may keep, and the line is made again only for those drawn.
qsizetype aprsLineLength(const Packet &packet, aprs::Units units)
{
    return utf16Length(aprsLineUtf8(packet, units));
}

} // namespace

QString aprsLine(const Packet &packet, aprs::Units units, qsizetype *reasonLength)
{
    const QByteArray &line = aprsLineUtf8(packet, units);
    if (reasonLength)
        *reasonLength = line.isEmpty() ? 0 : aprs::errorText(innermostError(packet.aprs())).size();
    return QString::fromUtf8(line);
}

namespace {

constexpr qsizetype FixedHeader = 10 + 1 + 8 + 12 + 9; // date T time "UTC>Packet: " " byte(s)."
constexpr qsizetype AsciiLine = 6;                      // "ASCII:"

} // namespace

qsizetype leastBlockLength(const Packet &packet, const BlockLayout &layout)
{
    // The byte count and the port have a digit each at least.
    qsizetype length = FixedHeader + 1 + layout.lines(packet);
    if (layout.decodedLine)
        length += layout.portLabel(packet).size() + 3 + 1; // the label, " " and ": " around the port
    if (layout.hexAndText)
        length += 2 * packet.payload().size() + AsciiLine;
    return length;
}

qsizetype blockLength(const Packet &packet, QChar timeSeparator, const BlockLayout &layout)
{
    Q_UNUSED(timeSeparator); // one character whatever it is
    qsizetype length = FixedHeader + decimalDigits(packet.byteCount) + layout.lines(packet);
    if (layout.decodedLine)
        length += decodedLineLength(packet, layout.portLabel(packet));
    if (layout.showsAprsLine(packet))
        length += aprsLineLength(packet, layout.units);
    if (layout.hexAndText)
        length += 2 * packet.payload().size() + AsciiLine + printableLengthOf(packet.payload());
    return length;
}

void MonitorHistory::clear()
{
    m_lengths.clear();
    m_total = 0;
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
