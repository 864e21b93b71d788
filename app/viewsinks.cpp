#include "viewsinks.h"

#include "trafficdock.h"

namespace korvale {

void StationsAndTrafficSink::take(std::span<const Packet> packets)
{
    m_heard.clear();
    // The packets of one read share their reading, and mostly their port:
    // the chart counts each run of them at once.
    quint32 run = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Packet &packet = packets[i];
        m_heard.push_back({packet.utc, packet.port, &packet.decoded(), packet.byteCount});
        ++run;
        const bool runEnds = i + 1 == packets.size() || packets[i + 1].utc != packet.utc
                             || packets[i + 1].port != packet.port;
        if (runEnds) {
            m_traffic.add(packet.utc, packet.port, run);
            run = 0;
        }
    }
    m_stations.add(m_heard);
}

} // namespace korvale
