// The station list and the traffic chart as takers of received packets.
#pragma once

#include "packet.h"
#include "stationmodel.h"

#include <vector>

namespace korvale {

namespace traffic {
class TrafficDock;
}

class StationsAndTrafficSink : public PacketSink
{
public:
    StationsAndTrafficSink(stations::StationModel &stations, traffic::TrafficDock &traffic)
        : m_stations(stations)
        , m_traffic(traffic)
    {
    }

    // Counts each packet once in the station list and the chart; both show
    // the change at their own pace, not per packet.
    void take(std::span<const Packet> packets) override;

private:
    stations::StationModel &m_stations;
    traffic::TrafficDock &m_traffic;
    std::vector<stations::HeardFrame> m_heard; // reused
};

} // namespace korvale
