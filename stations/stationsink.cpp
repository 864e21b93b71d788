#include "stationsink.h"

namespace korvale::stations {

void StationSink::take(std::span<const Packet> packets)
{
    m_heard.clear();
    for (const Packet &packet : packets) {
        if (packet.isRadioFrame())
            m_heard.push_back({packet.utc, packet.port, &packet.decoded(), packet.byteCount, packet.engine, &packet});
    }
    m_stations.add(m_heard);
}

} // namespace korvale::stations
