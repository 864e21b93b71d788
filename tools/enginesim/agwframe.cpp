#include "agwframe.h"

#include "ax25.h"

#include <QtEndian>

namespace korvale::enginesim {

namespace {

constexpr qsizetype PortOffset = 0;
constexpr qsizetype KindOffset = 4;
constexpr qsizetype PidOffset = 6;
constexpr qsizetype FromOffset = 8;
constexpr qsizetype ToOffset = 18;

void putCall(QByteArray &out, qsizetype offset, const QByteArray &call)
{
    const qsizetype n = std::min(call.size(), AgwCallSize);
    std::copy_n(call.constData(), n, out.data() + offset);
}

QByteArray takeCall(QByteArrayView bytes, qsizetype offset)
{
    const QByteArrayView field = bytes.sliced(offset, AgwCallSize);
    const qsizetype end = field.indexOf('\0');
    return (end < 0 ? field : field.first(end)).toByteArray();
}

} // namespace

QByteArray encodeHeader(const AgwHeader &header)
{
    QByteArray out(AgwHeaderSize, '\0');
    out[PortOffset] = char(header.port);
    out[KindOffset] = header.kind;
    out[PidOffset] = char(header.pid);
    putCall(out, FromOffset, header.from);
    putCall(out, ToOffset, header.to);
    qToLittleEndian<quint32>(header.dataLength, out.data() + AgwDataLengthOffset);
    return out;
}

std::optional<AgwHeader> decodeHeader(QByteArrayView bytes)
{
    if (bytes.size() < AgwHeaderSize)
        return std::nullopt;
    AgwHeader header;
    header.port = quint8(bytes[PortOffset]);
    header.kind = bytes[KindOffset];
    header.pid = quint8(bytes[PidOffset]);
    header.from = takeCall(bytes, FromOffset);
    header.to = takeCall(bytes, ToOffset);
    header.dataLength = qFromLittleEndian<quint32>(bytes.data() + AgwDataLengthOffset);
    return header;
}

QByteArray encodeFrame(AgwHeader header, QByteArrayView data)
{
    header.dataLength = quint32(data.size());
    QByteArray out = encodeHeader(header);
    out.append(data);
    return out;
}

QByteArray rawFrame(const ax25::UiFrame &frame, quint8 port)
{
    // The byte before the frame is reserved for the TNC and is always zero,
    // whatever the port; the port goes in the header.
    QByteArray data(1, '\0');
    data.append(ax25::encode(frame));
    AgwHeader header;
    header.port = port;
    header.kind = 'K';
    header.from = frame.source.text();
    header.to = frame.destination.text();
    return encodeFrame(header, data);
}

QByteArray rawFrame(QByteArrayView ax25Frame, quint8 port)
{
    const ax25::DecodedFrame decoded = ax25::decode(ax25Frame);
    QByteArray data(1, '\0');
    data.append(ax25Frame);
    AgwHeader header;
    header.port = port;
    header.kind = 'K';
    if (decoded.addressCount >= 2) {
        header.from = ax25::callText(decoded.source()).left(AgwCallSize);
        header.to = ax25::callText(decoded.destination()).left(AgwCallSize);
    }
    return encodeFrame(header, data);
}

QByteArray versionFrame(quint32 major, quint32 minor)
{
    QByteArray data(8, '\0');
    qToLittleEndian<quint32>(major, data.data());
    qToLittleEndian<quint32>(minor, data.data() + 4);
    AgwHeader header;
    header.kind = 'R';
    return encodeFrame(header, data);
}

} // namespace korvale::enginesim
