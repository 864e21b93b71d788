// The station list and the traffic chart as takers of received packets.
#pragma once

#include "packet.h"
#include "stationmodel.h"

#include <functional>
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

// Passes packets on while `open` says so: live traffic is held back from
// the views while they show an opened file.
class GatedSink : public PacketSink
{
public:
    GatedSink(PacketSink &target, std::function<bool()> open)
        : m_target(target)
        , m_open(std::move(open))
    {
    }
    void take(std::span<const Packet> packets) override
    {
        if (m_open())
            m_target.take(packets);
    }

private:
    PacketSink &m_target;
    std::function<bool()> m_open;
};

} // namespace korvale
