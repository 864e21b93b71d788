// The station list as a taker of received packets.
#pragma once

#include "packet.h"
#include "stationmodel.h"

#include <vector>

namespace korvale::stations {

class StationSink : public PacketSink
{
public:
    explicit StationSink(StationModel &stations) : m_stations(stations) {}

    // Counts each packet once; the list shows the change at its own pace,
    // not per packet.
    void take(std::span<const Packet> packets) override;

private:
    StationModel &m_stations;
    std::vector<HeardFrame> m_heard; // reused
};

} // namespace korvale::stations
