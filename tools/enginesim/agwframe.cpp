#include "agwframe.h"

#include "ax25.h"

#include <QtEndian>

namespace korvale::enginesim {

QByteArray rawFrame(const ax25::UiFrame &frame, quint8 port)
{
    // The byte before the frame is reserved for the TNC and is always zero,
    // whatever the port; the port goes in the header.
    QByteArray data(1, '\0');
    data.append(ax25::encode(frame));
    agwpe::Header header;
    header.port = port;
    header.kind = 'K';
    header.callFrom = frame.source.text();
    header.callTo = frame.destination.text();
    return agwpe::encodeFrame(header, data);
}

QByteArray rawFrame(QByteArrayView ax25Frame, quint8 port)
{
    const ax25::DecodedFrame decoded = ax25::decode(ax25Frame);
    QByteArray data(1, '\0');
    data.append(ax25Frame);
    agwpe::Header header;
    header.port = port;
    header.kind = 'K';
    if (decoded.addressCount >= 2) {
        header.callFrom = ax25::callText(decoded.source());
        header.callTo = ax25::callText(decoded.destination());
    }
    return agwpe::encodeFrame(header, data);
}

QByteArray versionFrame(quint32 major, quint32 minor)
{
    QByteArray data(8, '\0');
    qToLittleEndian<quint32>(major, data.data());
    qToLittleEndian<quint32>(minor, data.data() + 4);
    agwpe::Header header;
    header.kind = 'R';
    return agwpe::encodeFrame(header, data);
}

} // namespace korvale::enginesim
