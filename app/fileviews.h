// An opened file's own views: its stations, messages, traffic counts and
// map, made when the file is opened and dropped when the window returns to
// live traffic. The live views go on hearing the run meanwhile, so that
// returning finds them whole.
#pragma once

#include "mapstations.h"
#include "messagelog.h"
#include "packet.h"
#include "stationmodel.h"
#include "stationsink.h"
#include "trafficcounter.h"

namespace korvale {

class Clock;

struct FileViews final : PacketSink
{
    explicit FileViews(const Clock &clock);

    // The file's packets, to each view in turn.
    void take(std::span<const Packet> packets) override;

    stations::StationModel stations;
    stations::StationSink stationSink{stations};
    messages::MessageLog messages;
    traffic::TrafficCounter traffic;
    map::MapStations map;
};

} // namespace korvale
